// The populate sequence: create the eight SQL tables behind a small wait
// window, then run the eight imports one after the other.
#include "populate/populate.hpp"
#include "populate/import.hpp"

#include "common/warnings.hpp"
#include "platform/runtime/events.hpp"
#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qv::populate {

namespace {

// The single-component family first, each family child before parent.
std::vector<rt::Table*> creationOrder() {
    dict::Tables& t = dict::tables();
    return {&t.person,      &t.employee,      &t.location,      &t.state,
            &t.multiPerson, &t.multiEmployee, &t.multiLocation, &t.multiState};
}

// Every input file must be one its import can read, before any table is
// emptied: otherwise the warning its import would give comes now, and the
// tables stay as they are. A missing file is met as its import would meet
// it, now: created empty where that is allowed, and otherwise the end of
// the program. What is there but is no file to read (a directory, a link
// to nothing, a pipe, a device, a socket, a file without permission) is
// told, and the user can mend it and try again.
bool inputsReadable() {
    dict::Tables& t = dict::tables();
    for (rt::Table* input : {&t.stateInput, &t.locationInput, &t.employeeInput, &t.personInput}) {
        if (input->isOpen()) continue;
        input->open();
        if (rt::errorCode() == rt::err::NotFound) common::openCheck(*input);
        if (rt::errorCode() == rt::err::None) {
            input->close();
            continue;
        }
        common::showWarning(common::warning::FileAccessError, input->name());
        return false;
    }
    return true;
}

bool contains(const std::vector<rt::Table*>& tables, const rt::Table* t) {
    return std::find(tables.begin(), tables.end(), t) != tables.end();
}

// Told at once: the message box is also where the user is back from a
// stopped wait, so the tables after this one are not stopped with it.
void tellNotRebuilt(rt::Table& t, const rt::Error& e) {
    std::string text = std::string(t.name()) +
                       " was not rebuilt: it could not be dropped and created anew.  It is not "
                       "filled from the input files, so no new row is mixed with what it "
                       "holds; Populate Database goes on with the other tables.  Error: " +
                       describeError(e) + ".";
    rt::runtime().message(std::move(text), "Table Not Rebuilt", rt::Icon::Exclamation,
                          rt::button::Ok, rt::button::Ok);
}

} // namespace

void PopulateDatabase() {
    if (!inputsReadable()) return;
    const rt::WindowDef* def = rt::findWindowDef("POPULATEDATABASE$WAITWINDOW");
    if (!def) throw std::logic_error("the populate windows are not registered");
    rt::Window wait(*def);
    std::optional<std::pair<std::string, rt::Error>> lost;
    std::vector<rt::Table*> notRebuilt;
    wait.open();
    while (wait.accept()) {
        if (wait.event() != rt::ev::OpenWindow) continue;
        rt::runtime().setCursor(rt::Cursor::Wait);
        // A lost connection ends the sequence there, with one message. A
        // table that could not be dropped and created anew (another station
        // holds it, and the user stopped waiting) is told now and left out
        // of the rest, and the other tables go on. A table that cannot be
        // opened is met, and reported, by the import that uses it.
        for (rt::Table* t : creationOrder()) {
            t->create();
            if (rt::lastError().connectionLost) {
                lost.emplace(t->name(), rt::lastError());
                break;
            }
            if (rt::errorCode()) {
                notRebuilt.push_back(t);
                rt::Error e = rt::lastError();
                rt::runtime().setCursor(rt::Cursor::Arrow); // the message waits for the user
                tellNotRebuilt(*t, e);
                rt::runtime().setCursor(rt::Cursor::Wait);
            }
        }
        // Not counted in the use counters: each import opens its table again
        // through the use protocol, which accepts a table already open.
        if (!lost)
            for (rt::Table* t : creationOrder())
                if (!contains(notRebuilt, t)) t->open(rt::access::ReadWriteDenyWrite);
        rt::runtime().setCursor(rt::Cursor::Arrow);
        wait.post(rt::ev::CloseWindow);
    }
    wait.close();
    rt::runtime().setCursor(rt::Cursor::Arrow);
    if (lost) return tellConnectionLost(lost->first, lost->second);

    // An import into a table that was not created anew would add the new
    // rows to the old ones: neither the old table nor the new one.
    dict::Tables& tables = dict::tables();
    for (const Instance& i : instances()) {
        if (contains(notRebuilt, &(tables.*i.output))) continue;
        if (runImport(i) == Ended::ConnectionLost) return;
    }
}

} // namespace qv::populate
