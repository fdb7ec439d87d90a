// What the instance tables of the windows (browses, forms, view browses)
// share: finding a row by its procedure, and the texts of the window
// definitions built from the rows.
#pragma once

#include "platform/runtime/field.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qv::common {

// A text a window definition points into, kept for the program's life.
std::string_view keep(std::string s);

// The window of a procedure's instance: "BROWSEPERSON$QUICKWINDOW".
inline std::string windowId(std::string_view procedure) {
    return rt::upper(procedure) + "$QUICKWINDOW";
}

// The row of an instance table whose procedure has this name, or nullptr.
template <typename Row>
const Row* byProcedure(const std::vector<Row>& rows, std::string_view procedure) {
    for (const Row& r : rows)
        if (rt::equalsNoCase(r.procedure, procedure)) return &r;
    return nullptr;
}

} // namespace qv::common
