// The populate sequence: create the eight SQL tables behind a small wait
// window, then run the eight imports one after the other.
#include "populate/populate.hpp"
#include "populate/import.hpp"

#include "common/warnings.hpp"
#include "platform/runtime/events.hpp"
#include "platform/runtime/runtime.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace qv::populate {

namespace {

// The single-component family first, each family child before parent.
std::vector<rt::Table*> creationOrder() {
    dict::Tables& t = dict::tables();
    return {&t.person,      &t.employee,      &t.location,      &t.state,
            &t.multiPerson, &t.multiEmployee, &t.multiLocation, &t.multiState};
}

// Every input file there is must be one its import can read, before any
// table is emptied: otherwise the warning its import would give comes now,
// and the tables stay as they are. A missing file is left to its import,
// which creates it empty or ends the program.
bool inputsReadable() {
    dict::Tables& t = dict::tables();
    for (rt::Table* input : {&t.stateInput, &t.locationInput, &t.employeeInput, &t.personInput}) {
        if (input->isOpen()) continue;
        input->open();
        if (rt::errorCode() == rt::err::None) {
            input->close();
            continue;
        }
        if (rt::errorCode() == rt::err::NotFound) continue;
        common::showWarning(common::warning::FileAccessError, input->name());
        return false;
    }
    return true;
}

} // namespace

void PopulateDatabase() {
    if (!inputsReadable()) return;
    const rt::WindowDef* def = rt::findWindowDef("POPULATEDATABASE$WAITWINDOW");
    if (!def) throw std::logic_error("the populate windows are not registered");
    rt::Window wait(*def);
    std::optional<std::pair<std::string, rt::Error>> lost;
    wait.open();
    while (wait.accept()) {
        if (wait.event() != rt::ev::OpenWindow) continue;
        rt::runtime().setCursor(rt::Cursor::Wait);
        // No other outcome is examined here: a table that cannot be created
        // or opened is met, and reported, by the import that uses it. A lost
        // connection ends the sequence there, with one message.
        for (rt::Table* t : creationOrder()) {
            t->create();
            if (rt::lastError().connectionLost) {
                lost.emplace(t->name(), rt::lastError());
                break;
            }
        }
        // Not counted in the use counters: each import opens its table again
        // through the use protocol, which accepts a table already open.
        if (!lost)
            for (rt::Table* t : creationOrder())
                t->open(rt::access::ReadWriteDenyWrite);
        rt::runtime().setCursor(rt::Cursor::Arrow);
        wait.post(rt::ev::CloseWindow);
    }
    wait.close();
    rt::runtime().setCursor(rt::Cursor::Arrow);
    if (lost) return tellConnectionLost(lost->first, lost->second);

    for (const Instance& i : instances())
        if (runImport(i) == Ended::ConnectionLost) return;
}

} // namespace qv::populate
