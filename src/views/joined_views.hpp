// The eight joined views: a primary table and a tree of joins to parent
// tables through their primary keys, each node with its projected fields.
// Data only; the ODBC file driver phrases them under the join options.
#pragma once

#include "platform/runtime/file.hpp"

#include <functional>
#include <string_view>
#include <vector>

namespace qv::views {

struct JoinSpec {
    std::string_view parent;             // table label
    std::string_view key;                // the parent's primary key
    std::vector<std::string_view> links; // fields of the node above, in key component order
    std::vector<std::string_view> shows;
    std::vector<JoinSpec> joins;
};

struct JoinedView {
    std::string_view name; // the procedure that browses it
    std::string_view primary;
    std::vector<std::string_view> shows;
    std::vector<JoinSpec> joins;
};

// ChildParent, ChildParentParent, ChildParentGP, Complex, then the four
// Multi views in the same order.
const std::vector<JoinedView>& joinedViews();
const JoinedView& joinedView(std::string_view name); // throws for an unknown name

// The view over the tables that `table` gives by label (the program's own
// tables by default). Throws when a table is missing or a join's key is
// not its parent's primary key.
using TableOf = std::function<rt::Table*(std::string_view label)>;
rt::ViewDecl viewDecl(const JoinedView& view, const TableOf& table);
rt::ViewDecl viewDecl(const JoinedView& view);

} // namespace qv::views
