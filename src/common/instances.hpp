// What the instance tables of the windows (browses, forms, view browses)
// share: finding a row by its procedure, the tables a row names, the texts of
// the window definitions built from the rows, their registration and the
// procedure that runs a row.
#pragma once

#include "platform/runtime/field.hpp"
#include "platform/runtime/window.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::rt {
class Table;
}

namespace qv::common {

// A text a window definition points into, kept for the program's life.
std::string_view keep(std::string s);

// The window of a procedure's instance: "BROWSEPERSON$QUICKWINDOW".
inline std::string windowId(std::string_view procedure) {
    return rt::upper(procedure) + "$QUICKWINDOW";
}

// The dictionary's table of a label an instance row names. The rows name
// only declared tables, so a missing one is a fault of the program.
rt::Table& table(std::string_view label);

// The row of an instance table whose procedure has this name, or nullptr.
template <typename Row>
const Row* byProcedure(const std::vector<Row>& rows, std::string_view procedure) {
    for (const Row& r : rows)
        if (rt::equalsNoCase(r.procedure, procedure)) return &r;
    return nullptr;
}

// Makes the windows of an instance table known to the runtime, built from its
// rows once: the runtime keeps pointers into the definitions.
template <auto windowOf, typename Row> void registerWindows(const std::vector<Row>& rows) {
    static const std::vector<rt::WindowDef> defs = [&rows] {
        std::vector<rt::WindowDef> out;
        for (const Row& r : rows) out.push_back(windowOf(r));
        return out;
    }();
    rt::registerWindows(defs);
}

// The procedure of an instance row, to start on a thread: the procedure
// template's class made from the row and run. Empty for no row, so that a
// name that is no such procedure starts nothing.
template <typename Template, typename Row> std::function<void()> procedureOf(const Row* in) {
    if (!in) return {};
    return [in] {
        Template p(*in);
        p.run();
    };
}

} // namespace qv::common
