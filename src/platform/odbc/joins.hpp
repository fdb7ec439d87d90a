// How a view's joins are phrased in SQL under the driver options. What each
// option produces is one table in joins.cpp; the generator below follows it
// for any view tree.
#pragma once

#include "platform/odbc/dialect.hpp"
#include "platform/odbc/options.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::odbc {

// The words of the options string and of the driver's answers, as written
// in the string ("Microsoft", "Partial"); the answers are upper-cased.
std::optional<JoinType> joinTypeNamed(std::string_view word);
std::string_view wordOf(JoinType type); // Default has none: ""
std::optional<Nesting> nestingNamed(std::string_view word);
std::string_view wordOf(Nesting nesting);

// A view's tables in SQL terms: each node a table under an alias, each join
// the equalities of the link columns of the node above with this node's
// primary key columns.
struct SqlNode {
    std::string table; // quoted SQL name
    std::string alias;
    std::vector<std::pair<std::string, std::string>> on; // (link column, key column), qualified
    std::vector<SqlNode> joins;
};

// Whether the SQL carries the joins; with None only the primary table is
// named and the driver reads every parent by its primary key itself.
bool joinsInSql(JoinType type);

// The FROM clause (without the word) for the tree. `type` is the join type
// in force, never Default. Where the database's planner would read the whole
// join for one page, the same rows are asked for in a form it reads page by
// page: inner joins in a form read in the written order (CROSS JOIN ... ON,
// STRAIGHT_JOIN ... ON), and outer joins of ANSI form
// without the parentheses of nesting (a chain of left joins through primary
// keys lists the same rows either way).
std::string phraseFrom(const SqlNode& root, JoinType type, Nesting nesting,
                       JoinPlanner planner = {});

} // namespace qv::odbc
