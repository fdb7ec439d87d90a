// How a view's tables are joined in the FROM clause. The phrasing lives here
// alone, so that the join options can choose among phrasings.
#pragma once

#include "platform/odbc/options.hpp"

#include <string>
#include <utility>
#include <vector>

namespace qv::odbc {

struct JoinNode {
    std::string table; // quoted SQL name
    std::string alias; // "t0", "t1", ...
    int parent = -1;   // the node it hangs from; -1 for the primary table
    // Column pairs (parent key column of this node, link column of the node above).
    std::vector<std::pair<std::string, std::string>> on;
};

// The FROM clause (without the word) over the nodes in depth-first order,
// the primary table first.
std::string fromClause(const std::vector<JoinNode>& nodes, const Options& options);

} // namespace qv::odbc
