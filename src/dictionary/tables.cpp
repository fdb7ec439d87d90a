/*
 * Builds the program's tables once, on first request, and counts the users of each. A procedure
 * takes a table through TableUse, which runs the installed open check for the first user and
 * closes the table after the last. A check installed later affects only later openings; until then
 * the check is a plain open.
 */
#include "dictionary/dictionary.hpp"

#include "platform/runtime/binding.hpp"
#include "dictionary/globals.hpp"

#include <algorithm>
#include <stdexcept>

namespace qv::dict {

namespace {

OpenCheck& openCheck() {
    static OpenCheck check = [](rt::Table& t) { t.open(); };
    return check;
}


} // namespace

// ODBC tables get pointers to the global strings, not copies, so the strings can still be filled
// after construction; others get null.
#define QV_TABLE(i)                                                                            \
    declarations()[i],                                                                         \
        declarations()[i].driver == rt::DriverKind::Odbc ? &dict::globals().connectString     \
                                                         : nullptr,                            \
        declarations()[i].driver == rt::DriverKind::Odbc ? &dict::globals().driverOptions     \
                                                         : nullptr

Tables::Tables()
    : person(QV_TABLE(0)), multiPerson(QV_TABLE(1)), employee(QV_TABLE(2)),
      multiEmployee(QV_TABLE(3)), location(QV_TABLE(4)), multiLocation(QV_TABLE(5)),
      state(QV_TABLE(6)), multiState(QV_TABLE(7)), personInput(QV_TABLE(8)),
      employeeInput(QV_TABLE(9)), locationInput(QV_TABLE(10)), stateInput(QV_TABLE(11)),
      multiStateAlias(QV_TABLE(12)), locState(QV_TABLE(13)) {}

#undef QV_TABLE

// byLabel searches this list, so a table left out here cannot be found by label.
std::vector<rt::Table*> Tables::all() {
    return {&person,        &multiPerson,   &employee,   &multiEmployee,   &location,
            &multiLocation, &state,         &multiState, &personInput,     &employeeInput,
            &locationInput, &stateInput,    &multiStateAlias, &locState};
}

rt::Table* Tables::byLabel(std::string_view label) {
    for (rt::Table* t : all())
        if (rt::equalsNoCase(t->label(), label)) return t;
    return nullptr;
}

Tables& tables() {
    static Tables t;
    return t;
}

void setOpenCheck(OpenCheck check) { openCheck() = std::move(check); }

void TableUse::use(rt::Table& t) {
    // The check runs before anything is counted: if it throws, the count stays 0 and this
    // procedure holds nothing.
    if (t.useCount == 0) openCheck()(t);
    ++t.useCount;
    held_.push_back(&t);
    rt::bindRecord(t.layout(), t.record());
}

bool TableUse::holds(const rt::Table& t) const {
    return std::find(held_.begin(), held_.end(), &t) != held_.end();
}

void TableUse::releaseAll() {
    // With two users the first release leaves the count at 1 and the table open.
    for (rt::Table* t : held_)
        if (--t->useCount == 0) t->close();
    held_.clear();
}

} // namespace qv::dict
