// The populate sequence: create the eight SQL tables behind a small wait
// window, then run the eight imports one after the other.
#include "populate/populate.hpp"
#include "populate/import.hpp"

#include "platform/runtime/events.hpp"
#include "platform/runtime/runtime.hpp"

#include <stdexcept>

namespace qv::populate {

namespace {

// The single-component family first, each family child before parent.
std::vector<rt::Table*> creationOrder() {
    dict::Tables& t = dict::tables();
    return {&t.person,      &t.employee,      &t.location,      &t.state,
            &t.multiPerson, &t.multiEmployee, &t.multiLocation, &t.multiState};
}

} // namespace

void PopulateDatabase() {
    const rt::WindowDef* def = rt::findWindowDef("POPULATEDATABASE$WAITWINDOW");
    if (!def) throw std::logic_error("the populate windows are not registered");
    rt::Window wait(*def);
    wait.open();
    while (wait.accept()) {
        if (wait.event() != rt::ev::OpenWindow) continue;
        rt::runtime().setCursor(rt::Cursor::Wait);
        // No outcome is examined here: a table that cannot be created or
        // opened is met, and reported, by the import that uses it.
        for (rt::Table* t : creationOrder())
            t->create();
        // Not counted in the use counters: each import opens its table again
        // through the use protocol, which accepts a table already open.
        for (rt::Table* t : creationOrder())
            t->open(rt::access::ReadWriteDenyWrite);
        rt::runtime().setCursor(rt::Cursor::Arrow);
        wait.post(rt::ev::CloseWindow);
    }
    wait.close();
    rt::runtime().setCursor(rt::Cursor::Arrow);

    for (const Instance& i : instances())
        runImport(i);
}

} // namespace qv::populate
