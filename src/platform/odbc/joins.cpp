#include "platform/odbc/joins.hpp"

namespace qv::odbc {

namespace {

std::string condition(const JoinNode& n) {
    std::string s;
    for (const auto& [mine, theirs] : n.on)
        s += (s.empty() ? "" : " AND ") + mine + " = " + theirs;
    return s;
}

} // namespace

// Every join goes through the parent's primary key, so a left-deep chain of
// LEFT OUTER JOINs keeps one row per primary row and lists primary rows
// whose parent is missing, with blank parent fields.
std::string fromClause(const std::vector<JoinNode>& nodes, const Options& /*options*/) {
    if (nodes.empty()) return {};
    std::string s = nodes[0].table + " " + nodes[0].alias;
    for (std::size_t i = 1; i < nodes.size(); ++i)
        s += " LEFT OUTER JOIN " + nodes[i].table + " " + nodes[i].alias + " ON " +
             condition(nodes[i]);
    return s;
}

} // namespace qv::odbc
