#include "platform/odbc/joins.hpp"

#include "platform/runtime/field.hpp"

namespace qv::odbc {

namespace {

// Where the ON clauses and the parentheses go.
enum class Shape {
    Ansi,      // "a LEFT OUTER JOIN b ON ..", parentheses around the sub-trees nesting keeps
    EveryJoin, // every join in parentheses, left-deep: "((a LOJ b ON ..) LOJ c ON ..)"
    Stacked,   // no parentheses: a join's ON follows the joins that hang below it
    Unjoined,  // no join in the SQL: the driver reads each parent by its key
};

struct Phrasing {
    JoinType type;
    std::string_view word; // in the options string; upper-cased in the answers
    std::string_view keyword;
    Shape shape;
    bool escape; // inside the ODBC outer-join escape "{oj ...}"
};

// What each join type produces.
constexpr Phrasing phrasings[] = {
    {JoinType::DB2, "DB2", "LEFT OUTER JOIN", Shape::Ansi, false},
    {JoinType::FirstSQL, "FirstSQL", "LEFT OUTER JOIN", Shape::Stacked, false},
    {JoinType::Inner, "Inner", "INNER JOIN", Shape::Ansi, false},
    {JoinType::Microsoft, "Microsoft", "LEFT OUTER JOIN", Shape::Ansi, true},
    {JoinType::None, "None", "", Shape::Unjoined, false},
    {JoinType::Watcom, "Watcom", "LEFT OUTER JOIN", Shape::EveryJoin, false},
};

// What each nesting keeps of the view's tree before it is phrased:
// Full every sub-tree; Partial the first-level branches, each flattened
// inside; Flat nothing, every table hanging from the primary table in
// depth-first order.
struct NestingWord {
    Nesting nesting;
    std::string_view word;
};
constexpr NestingWord nestingWords[] = {
    {Nesting::Full, "TRUE"}, {Nesting::Partial, "Partial"}, {Nesting::Flat, "FALSE"}};

const Phrasing& phrasing(JoinType t) {
    for (const Phrasing& p : phrasings)
        if (p.type == t) return p;
    return phrasings[3]; // Default is resolved before phrasing; Microsoft if not
}

std::string tableRef(const SqlNode& n) {
    return n.table + " " + n.alias;
}

std::string condition(const SqlNode& n) {
    std::string c;
    for (const auto& [link, key] : n.on)
        c += (c.empty() ? "" : " AND ") + link + " = " + key;
    return n.on.size() > 1 ? "(" + c + ")" : c;
}

void depthFirst(const SqlNode& n, std::vector<SqlNode>& out) {
    for (const SqlNode& c : n.joins) {
        SqlNode leaf = c;
        leaf.joins.clear();
        out.push_back(std::move(leaf));
        depthFirst(c, out);
    }
}

// A node with the tables below it hanging from it directly.
SqlNode flattened(const SqlNode& n) {
    SqlNode out = n;
    out.joins.clear();
    depthFirst(n, out.joins);
    return out;
}

// A node with the tables below it as one chain, each below the one before.
SqlNode chained(const SqlNode& n) {
    SqlNode out = flattened(n);
    std::vector<SqlNode> list = std::move(out.joins);
    out.joins.clear();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        SqlNode link = std::move(*it);
        if (!out.joins.empty()) link.joins.push_back(std::move(out.joins.front()));
        out.joins = {std::move(link)};
    }
    return out;
}

SqlNode shaped(const SqlNode& root, Nesting nesting, Shape shape) {
    switch (nesting) {
    case Nesting::Full:
        return root;
    case Nesting::Partial: {
        SqlNode out = root;
        for (SqlNode& branch : out.joins)
            branch = flattened(branch);
        return out;
    }
    case Nesting::Flat:
        // Stacked ON clauses are the only way that form joins one table to
        // the next, so without nesting it stacks them all after the list:
        // right for a chain of parents, refused where a table has two.
        return shape == Shape::Stacked ? chained(root) : flattened(root);
    }
    return root;
}

std::string phrase(const SqlNode& n, const Phrasing& p, std::string_view keyword) {
    std::string kw = " " + std::string(keyword) + " ";
    std::string sql = tableRef(n);
    for (const SqlNode& c : n.joins) {
        std::string joined = c.joins.empty() ? tableRef(c) : phrase(c, p, keyword);
        switch (p.shape) {
        case Shape::Ansi:
            sql += kw + (c.joins.empty() ? joined : "(" + joined + ")") + " ON " + condition(c);
            break;
        case Shape::EveryJoin: // a sub-tree already stands in parentheses
            sql = "(" + sql + kw + joined + " ON " + condition(c) + ")";
            break;
        case Shape::Stacked:
            sql += kw + joined + " ON " + condition(c);
            break;
        case Shape::Unjoined:
            break;
        }
    }
    return sql;
}

} // namespace

std::optional<JoinType> joinTypeNamed(std::string_view word) {
    for (const Phrasing& p : phrasings)
        if (rt::equalsNoCase(p.word, word)) return p.type;
    return std::nullopt;
}

std::string_view wordOf(JoinType type) {
    return type == JoinType::Default ? std::string_view() : phrasing(type).word;
}

std::optional<Nesting> nestingNamed(std::string_view word) {
    for (const NestingWord& w : nestingWords)
        if (rt::equalsNoCase(w.word, word)) return w.nesting;
    return std::nullopt;
}

std::string_view wordOf(Nesting nesting) {
    for (const NestingWord& w : nestingWords)
        if (w.nesting == nesting) return w.word;
    return {};
}

bool joinsInSql(JoinType type) {
    return phrasing(type).shape != Shape::Unjoined;
}

std::string phraseFrom(const SqlNode& root, JoinType type, Nesting nesting, JoinPlanner planner) {
    const Phrasing& p = phrasing(type);
    if (p.shape == Shape::Unjoined || root.joins.empty()) return tableRef(root);
    bool inner = type == JoinType::Inner;
    std::string_view keyword =
        inner && !planner.orderedInnerJoin.empty() ? planner.orderedInnerJoin : p.keyword;
    // The stacked form has no parentheses to leave out.
    if (!inner && p.shape != Shape::Stacked && planner.materialisesNestedOuterJoins)
        nesting = Nesting::Flat;
    std::string sql = phrase(shaped(root, nesting, p.shape), p, keyword);
    return p.escape ? "{oj " + sql + "}" : sql;
}

} // namespace qv::odbc
