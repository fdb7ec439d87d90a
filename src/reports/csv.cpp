// The report as CSV: one line per cell, every field quoted (RFC 4180), so
// that commas, quotes and line breaks in the database's messages and the SQL
// stay inside their field.
#include "reports/report.hpp"

#include <cstdio>

namespace qv::reports {

namespace {

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

std::string sqlText(const rt::SentSql& s) {
    std::string out = s.text;
    if (!s.params.empty()) {
        out += " -- values:";
        for (std::size_t i = 0; i < s.params.size(); ++i) out += (i ? ", " : " ") + s.params[i];
    }
    for (const std::string& l : s.lookups) out += " -- then by key: " + l;
    return out;
}

// A line per row of the plan after a line of its columns' names, the
// values parted by " | "; or why there is none.
std::string planText(const Cell& c) {
    if (!c.planError.empty()) return "(no plan: " + c.planError + ")";
    if (c.plan.columns.empty()) return {};
    auto line = [](const std::vector<std::string>& values) {
        std::string out;
        for (std::size_t i = 0; i < values.size(); ++i) out += (i ? " | " : "") + values[i];
        return out;
    };
    std::string out = line(c.plan.columns);
    for (const auto& row : c.plan.rows) out += "\n" + line(row);
    return out;
}

// One line per cell of one data source, the data source in the first field.
void cellLines(const Report& r, std::string& out) {
    const std::vector<OptionSet>& sets = optionSets();
    for (const ViewResult& v : r.views)
        for (std::size_t i = 0; i < v.cells.size() && i < sets.size(); ++i) {
            const Cell& c = v.cells[i];
            const OptionSet& o = sets[i];
            std::vector<std::string> f{
                r.dsn, v.view, v.order, o.joinType.empty() ? "(Default)" : std::string(o.joinType),
                std::string(o.nesting), o.usePrimary ? "yes" : "no", o.options(),
                c.accepted ? "yes" : "no", c.sqlState,
                c.readError.empty() ? c.message : c.readError,
                c.accepted ? (c.rowsEqual ? "yes" : "no") : "",
                c.accepted ? (c.readToEnd ? "yes" : "no") : "",
                c.accepted ? std::to_string(c.rowsRead) : "", std::to_string(c.rowsExpected),
                c.difference, c.accepted ? number(c.first.ms) : "",
                c.accepted ? number(c.last.ms) : "",
                sqlText(c.accepted ? c.first.sql : c.refusedSql),
                c.accepted ? sqlText(c.last.sql) : "", c.cut, planText(c), std::to_string(v.tab),
                c.sharedWith};
            for (std::size_t k = 0; k < f.size(); ++k) out += (k ? "," : "") + quoted(f[k]);
            out += "\r\n";
        }
}

} // namespace

std::string csv(const Reports& r) {
    const char* header[] = {"data source", "view", "order", "join type", "nesting",
                            "primary key in order by", "options", "accepted", "sqlstate",
                            "message", "rows equal", "read to the end", "rows read", "rows expected",
                            "first difference", "first page ms", "last page ms",
                            "first page sql", "last page sql", "shown cut", "last page plan",
                            "tab", "rows shared with"};
    std::string out;
    for (std::size_t i = 0; i < std::size(header); ++i) out += (i ? "," : "") + quoted(header[i]);
    out += "\r\n";
    for (const Report& source : r.sources) cellLines(source, out);
    return out;
}

std::string csv(const Report& r) { return csv(Reports{{r}, {}}); }

} // namespace qv::reports
