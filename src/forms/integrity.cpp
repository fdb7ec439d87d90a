#include "forms/integrity.hpp"

#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"

#include <stdexcept>
#include <string>

namespace qv::forms {

namespace {

namespace warning = common::warning;

const std::vector<Integrity> rows{
    {"IntegrityUpdatePerson", "IntegrityDeletePerson", "Person", "Person"},
    {"IntegrityUpdateEmployee", "IntegrityDeleteEmployee", "Employee", "Employee"},
    {"IntegrityUpdateLocation", "IntegrityDeleteLocation", "Location", "Location"},
    {"IntegrityUpdateState", "IntegrityDeleteState", "State", "State"},
    {"IntegrityUpdateMultiPerson", "IntegrityDeleteMultiPerson", "MultiPerson", "MultiPerson"},
    {"IntegrityUpdateMultiEmployee", "IntegrityDeleteMultiEmployee", "MultiEmployee",
     "MultiEmployee"},
    {"IntegrityUpdateMultiLocation", "IntegrityDeleteMultiLocation", "MultiLocation",
     "MultiLocation"},
};

rt::Table& tableOf(const Integrity& in) {
    rt::Table* t = dict::tables().byLabel(in.table);
    if (!t) throw std::logic_error("no table " + std::string(in.table));
    return *t;
}

// The transaction on the one table; false after telling the user why not.
bool frame(rt::Table& t, const Integrity& in, std::string_view operation) {
    t.begin(WaitLimit);
    if (!rt::errorCode()) return true;
    // Nothing began, so nothing of ours is there to roll back.
    common::keepError();
    common::showWarning(warning::TransactionFramingError, operation, in.name);
    return false;
}

// The one buffer of the saved position the update procedures share; only
// one call uses it at a time, from the write to the re-read.
std::string& savedPosition() {
    static std::string p;
    return p;
}

} // namespace

const std::vector<Integrity>& integrities() { return rows; }

const Integrity* integrityOf(std::string_view table) {
    for (const Integrity& in : rows)
        if (rt::equalsNoCase(in.table, table)) return &in;
    return nullptr;
}

std::int32_t IntegrityUpdate(const Integrity& in) {
    rt::Table& t = tableOf(in);
    if (!frame(t, in, "Update")) return integrity::Failed;
    // The record read, not what the buffer's key fields hold now: the user
    // may have typed another key.
    savedPosition() = t.currentPosition();
    t.put();
    if (!rt::errorCode()) {
        t.commit();
        if (!rt::errorCode()) return integrity::Done;
    }
    common::saveError(t);
    if (common::savedError().code == rt::err::Changed) {
        std::string position = savedPosition();
        t.watch();
        t.reget(*t.primaryKey(), position);
        if (!rt::errorCode()) {
            common::showWarning(warning::RecordNotUpdated);
            return integrity::Changed;
        }
        // Deleted meanwhile: there is nothing to show; the saved error says
        // that another station changed it.
    }
    common::showWarning(warning::UpdateOperationError, in.name);
    return integrity::Failed;
}

std::int32_t IntegrityDelete(const Integrity& in) {
    rt::Table& t = tableOf(in);
    const rt::Key& pk = *t.primaryKey();
    std::string position = t.position(pk);
    if (!frame(t, in, "Delete")) return integrity::Failed;
    // The stored record the position names, now, inside the transaction; if
    // another station deleted it there is nothing to delete.
    t.reget(pk, position);
    if (!rt::errorCode()) t.erase();
    if (!rt::errorCode()) t.commit();
    if (!rt::errorCode()) return integrity::Done;
    common::saveError(t);
    common::showWarning(warning::DeleteOperationError, in.name);
    return integrity::Failed;
}

std::function<std::int32_t()> integrityProcedure(std::string_view name) {
    for (const Integrity& in : rows) {
        if (rt::equalsNoCase(in.update, name)) return [&in] { return IntegrityUpdate(in); };
        if (rt::equalsNoCase(in.erase, name)) return [&in] { return IntegrityDelete(in); };
    }
    return {};
}

} // namespace qv::forms
