// The table-open check: open, retry once after recovery, create what may be
// created, offer to rebuild broken keys, and otherwise end the program with
// the reason, naming the table as its driver knows it.
#include "common/procedure.hpp"
#include "common/warnings.hpp"

#include "dictionary/dictionary.hpp"

namespace qv::common {

namespace {

// A warning that ends the program; should it ever come back, the program ends anyway.
[[noreturn]] void fatal(int number, rt::Table& t) {
    showWarning(number, t.name());
    stop(findWarning(number)->stopText);
}

} // namespace

void openCheck(rt::Table& t, bool skipCreate, bool createAllowed, bool standardMode,
               int accessMode) {
    const int mode = standardMode ? rt::access::ReadWriteDenyNone : accessMode;
    t.open(mode);
    if (rt::errorCode() == rt::err::Locked) {
        t.send("Recover=10"); // the reply tells nothing the second open does not
        t.open(mode);
    }
    switch (rt::errorCode()) {
    case rt::err::None:
    case rt::err::AlreadyOpen:
        return;
    case rt::err::NotFound:
        if (skipCreate) break;
        if (!createAllowed) fatal(warning::FileCreationError, t);
        t.create();
        if (rt::errorCode()) fatal(warning::FileCreationError, t);
        t.open(mode);
        if (rt::errorCode()) fatal(warning::CreatedFileOpenError, t);
        return;
    case rt::err::InvalidTable:
        fatal(warning::InvalidFile, t);
    case rt::err::InvalidKeys:
        showWarning(warning::InvalidKey, t.name()); // only Yes comes back
        t.buildKeys();
        if (rt::errorCode()) fatal(warning::KeyRebuildError, t);
        t.open(mode);
        break;
    default:
        break;
    }
    if (rt::errorCode()) {
        bool lost = rt::lastError().connectionLost;
        showWarning(warning::FileAccessError, t.name());
        // A server that went away costs the procedure that needed the
        // table, not the program: it opens again once the server is back.
        if (lost) throw TableUnavailable{};
        stop("Disk Error");
    }
}

void openCheck(rt::Table& t) {
    openCheck(t, false, t.decl().createAllowed);
}

void install() {
    dict::setOpenCheck([](rt::Table& t) { openCheck(t); });
}

} // namespace qv::common
