// The report as one HTML page with nothing outside it: inline style, no
// script, every text from the database escaped. A cell's details open in
// place (<details>), floating over the matrix.
#include "reports/report.hpp"

#include "views/view_browse.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv::reports {

namespace {

std::string esc(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    return out;
}

std::string ms(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 10 ? "%.2f ms" : "%.0f ms", v);
    return buf;
}

constexpr const char* style = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222}
h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.5em}
table{border-collapse:collapse}
.matrix th,.matrix td{border:1px solid #bbb;padding:2px 4px;text-align:center}
.matrix th.view{text-align:left;white-space:nowrap}
th details[open]>.pop{width:60em}
.matrix small{color:#555;font-weight:normal}
td.ok{background:#d8f0d8}td.part{background:#e8f4c0}td.diff{background:#fde6b8}td.no{background:#f6d0d0}td.err{background:#e4d4f4}
td{position:relative}
summary{cursor:pointer;list-style:none;font-weight:bold}
summary::-webkit-details-marker{display:none}
details[open]>.pop{position:absolute;z-index:10;left:0;top:100%;width:48em;background:#fff;
 border:1px solid #888;box-shadow:0 2px 8px #0004;padding:.6em;text-align:left;font-weight:normal}
.pop pre{white-space:pre-wrap;word-break:break-word;background:#f4f4f4;padding:.3em;margin:.2em 0}
.pop table td,.pop table th{border:1px solid #ccc;padding:1px 4px;font-size:12px;text-align:left}
.legend span{padding:0 .4em;margin-right:.6em}
.scale span{display:inline-block;padding:0 .5em;border-bottom:6px solid}
.pop table.plan td{white-space:pre}
)";

// The last page's time as a stripe along the bottom of a cell, pale to dark
// on a log scale from the fastest to the slowest last page of the page (a
// span of at least ten times, so that noise among equal times stays pale).
constexpr const char* scaleColours[] = {"#eff3ff", "#c6dbef", "#9ecae1",
                                        "#6baed6", "#3182bd", "#08519c"};
constexpr std::size_t scaleSteps = std::size(scaleColours);

struct Scale {
    double low = 0, high = 0; // ms
    std::size_t step(double v) const {
        if (v <= low || high <= low) return 0;
        double at = std::log(v / low) / std::log(high / low) * static_cast<double>(scaleSteps);
        return std::min(scaleSteps - 1, static_cast<std::size_t>(at));
    }
    double bound(std::size_t i) const { // the lower end of step i
        return low * std::pow(high / low, static_cast<double>(i) / static_cast<double>(scaleSteps));
    }
};

Scale scaleOf(const Report& r) {
    Scale s;
    bool any = false;
    for (const ViewResult& v : r.views)
        for (const Cell& c : v.cells) {
            if (!c.accepted || !c.readError.empty()) continue;
            s.low = any ? std::min(s.low, c.last.ms) : c.last.ms;
            s.high = any ? std::max(s.high, c.last.ms) : c.last.ms;
            any = true;
        }
    s.low = std::max(s.low, 0.001);
    s.high = std::max(s.high, s.low * 10);
    return s;
}

std::string scaleLegend(const Scale& s) {
    std::string out = "<p class=\"scale\">Time of the last page (the stripe under each cell):";
    for (std::size_t i = 0; i < scaleSteps; ++i)
        out += std::string(" <span style=\"border-color:") + scaleColours[i] + "\">" +
               (i == 0 ? "up to " + ms(s.bound(1))
                : i + 1 == scaleSteps ? ms(s.bound(i)) + " and more"
                                      : ms(s.bound(i)) + " to " + ms(s.bound(i + 1))) +
               "</span>";
    return out + "</p>\n";
}

std::string planBlock(const Cell& c) {
    if (!c.planError.empty())
        return "<div>the database gave no plan for it: " + esc(c.planError) + "</div>";
    if (c.plan.columns.empty()) return {};
    std::string out = std::string("<div>its plan, as the database explains it with those values") +
                      (c.last.sql.lookups.empty() ? ""
                                                  : " (the parents' reads by key are not in it)") +
                      ":</div><table class=\"plan\"><tr>";
    for (const std::string& h : c.plan.columns) out += "<th>" + esc(h) + "</th>";
    out += "</tr>";
    for (const auto& row : c.plan.rows) {
        out += "<tr>";
        for (const std::string& v : row) out += "<td><code>" + esc(v) + "</code></td>";
        out += "</tr>";
    }
    return out + "</table>";
}

struct Mark {
    const char* cls;
    const char* symbol;
    const char* words;
};

Mark markOf(const Cell& c) {
    if (!c.accepted) return {"no", "&#x2717;", "refused"};
    if (!c.readError.empty()) return {"err", "!", "accepted, reading failed"};
    if (!c.rowsEqual) return {"diff", "&#x2260;", "accepted, rows differ from the reference"};
    if (!c.readToEnd)
        return {"part", "&#x2713;&#x2026;",
                "accepted, the rows read equal the reference, but reading stopped at the time limit"};
    return {"ok", "&#x2713;", "accepted, rows equal the reference"};
}

std::string sqlBlock(const rt::SentSql& s) {
    std::string out = "<pre>" + esc(s.text) + "</pre>";
    if (!s.params.empty()) {
        std::string v;
        for (const std::string& p : s.params) v += (v.empty() ? "" : ", ") + p;
        out += "<div>values: <code>" + esc(v) + "</code></div>";
    }
    for (const std::string& l : s.lookups)
        out += "<div>then each parent by its key:</div><pre>" + esc(l) + "</pre>";
    return out;
}

std::string rowsTable(const ViewResult& v, const Page& p) {
    std::string out = "<table><tr>";
    for (const std::string& c : v.columns) out += "<th>" + esc(c) + "</th>";
    out += "</tr>";
    for (const auto& row : p.rows) {
        out += "<tr>";
        for (const std::string& c : row) out += "<td>" + esc(c) + "</td>";
        out += "</tr>";
    }
    return out + "</table>";
}

std::string details(const ViewResult& v, const OptionSet& o, const Cell& c, std::size_t pageRows) {
    Mark m = markOf(c);
    std::string out = "<div class=\"pop\"><b>" + esc(v.view) + "</b> under " + esc(o.label()) +
                      "<br>options <code>" + esc(o.options()) + "</code><br><b>" + m.words + "</b>";
    if (!c.accepted) {
        out += "<div>SQLSTATE <code>" + esc(c.sqlState.empty() ? "(none)" : c.sqlState) +
               "</code>: " + esc(c.message) + "</div><div>statement refused:</div>" +
               sqlBlock(c.refusedSql) + "</div>";
        return out;
    }
    out += "<div>rows read " + std::to_string(c.rowsRead) +
           (c.readToEnd ? std::string() : " (then the time limit stopped the reading)") +
           ", in the reference " + std::to_string(c.rowsExpected) + "</div>";
    if (!c.sharedWith.empty())
        out += "<div>rows compared once with " + esc(c.sharedWith) + ": the same statements</div>";
    if (!c.difference.empty()) out += "<div>first difference: " + esc(c.difference) + "</div>";
    if (!c.cut.empty())
        out += "<div>shown cut to its field (the database joins by the whole value): " +
               esc(c.cut) + "</div>";
    if (!c.readError.empty())
        out += "<div>SQLSTATE <code>" + esc(c.sqlState) + "</code>: " + esc(c.readError) + "</div>";
    out += "<div>first page (" + std::to_string(pageRows) + " rows from the start): " +
           ms(c.first.ms) + "</div>" + sqlBlock(c.first.sql);
    out += "<div>last page (" + std::to_string(pageRows) + " rows back from the end): " +
           ms(c.last.ms) + "</div>" + sqlBlock(c.last.sql) + planBlock(c);
    // Rows that equal the reference are shown once per view, beside its name.
    if (!c.rowsEqual)
        out += "<details><summary>rows of the first page</summary>" + rowsTable(v, c.first) +
               "</details><details><summary>rows of the last page</summary>" +
               rowsTable(v, c.last) + "</details>";
    return out + "</div>";
}

// The pages of the first cells whose rows equal the reference, outer and inner.
std::string referenceRows(const ViewResult& v, std::size_t pageRows) {
    std::string out = "<div class=\"pop\"><b>" + esc(v.view) + "</b> in the order of " +
                      esc(v.order) + ", as the reference has it";
    const std::vector<OptionSet>& sets = optionSets();
    for (bool inner : {false, true})
        for (std::size_t i = 0; i < v.cells.size() && i < sets.size(); ++i) {
            const Cell& c = v.cells[i];
            if (sets[i].inner() != inner || !c.accepted || !c.rowsEqual) continue;
            out += std::string("<div><b>") + (inner ? "with the Inner type" : "with outer joins") +
                   "</b>: " + std::to_string(c.rowsRead) + " rows; the first " +
                   std::to_string(pageRows) + "</div>" + rowsTable(v, c.first) + "<div>the last " +
                   std::to_string(pageRows) + "</div>" + rowsTable(v, c.last);
            break;
        }
    return out + "</div>";
}

} // namespace

std::string html(const Report& r) {
    const std::vector<OptionSet>& sets = optionSets();
    std::size_t counts[5] = {};
    const std::string_view classes[] = {"ok", "diff", "no", "err", "part"};
    for (const ViewResult& v : r.views)
        for (const Cell& c : v.cells)
            for (std::size_t k = 0; k < 5; ++k)
                if (classes[k] == markOf(c).cls) ++counts[k];
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                      "<title>Join compatibility: " + esc(r.dsn) + "</title><style>" + style +
                      "</style></head><body>\n<h1>Join compatibility of the data source " +
                      esc(r.dsn) + "</h1>\n";
    out += "<p>Made " + esc(r.started) + " in " + std::to_string(static_cast<long>(r.seconds + 0.5)) +
           " s";
    if (!r.database.empty()) out += " on " + esc(r.database);
    if (!r.driver.empty()) out += " through " + esc(r.driver);
    if (r.repeated)
        out += " (" + std::to_string(r.repeated) + (r.repeated == 1 ? " check was" : " checks were") +
               " made again after the connection was lost)";
    out += ". Time by phase: " + esc(phasesText(r));
    out += ". Rows in the tables:";
    for (std::size_t i = 0; i < r.tableRows.size(); ++i)
        out += std::string(i ? ", " : " ") + esc(r.tableRows[i].first) + " " +
               std::to_string(r.tableRows[i].second);
    out += ".</p>\n<p>Every joined view under every set of join options, read to its end in the "
           "order of each tab of its browse, one row per tab with the key named under its name (a "
           "key with duplicates has its ties put in primary key order by the database with the "
           "primary key in ORDER BY, by the driver without). The reference is computed by the "
           "program from single-table reads: the "
           "primary table's rows in that order, each parent found by its primary key and blank "
           "where it is missing; with the Inner type the rows that miss a parent are left out. "
           "A view that takes longer than " + std::to_string(static_cast<long>(r.readLimit)) +
           " s to read is compared as far as it was read. A page is " + std::to_string(r.pageRows) +
           " rows; its time is that of opening the view and reading them, from the start "
           "(first page) or back from the end (last page). Click a cell for its details, a view's name for its rows.</p>\n";
    out += "<p class=\"legend\"><span class=\"ok\" style=\"background:#d8f0d8\">&#x2713; rows equal: " +
           std::to_string(counts[0]) + "</span><span style=\"background:#fde6b8\">&#x2260; rows differ: " +
           std::to_string(counts[1]) + "</span><span style=\"background:#f6d0d0\">&#x2717; refused: " +
           std::to_string(counts[2]) + "</span><span style=\"background:#e4d4f4\">! reading failed: " +
           std::to_string(counts[3]) + "</span><span style=\"background:#e8f4c0\">&#x2713;&#x2026; equal as far as read in " +
           std::to_string(static_cast<long>(r.readLimit)) + " s: " + std::to_string(counts[4]) +
           "</span></p>\n";
    const Scale scale = scaleOf(r);
    out += scaleLegend(scale);
    // Headers: join type, then nesting, then the primary key in ORDER BY.
    out += "<table class=\"matrix\"><thead><tr><th rowspan=\"3\">View<br><small>tab: "
           "order</small></th>";
    for (std::size_t i = 0; i < sets.size(); i += 6)
        out += "<th colspan=\"6\">" + esc(sets[i].joinType.empty() ? "(Default)" : sets[i].joinType) + "</th>";
    out += "</tr><tr>";
    for (std::size_t i = 0; i < sets.size(); i += 2)
        out += std::string("<th colspan=\"2\"><small>") +
               (sets[i].nesting == "TRUE" ? "Full" : sets[i].nesting == "Partial" ? "Partial" : "None") +
               "</small></th>";
    out += "</tr><tr>";
    for (const OptionSet& o : sets)
        out += std::string("<th><small>") + (o.usePrimary ? "pk" : "&ndash;") + "</small></th>";
    out += "</tr></thead><tbody>\n";
    for (const ViewResult& v : r.views) {
        out += "<tr><th class=\"view\"><details><summary>" + esc(v.view) + "</summary>" +
               referenceRows(v, r.pageRows) + "</details><small>tab " + std::to_string(v.tab) +
               ": " + esc(v.order) + "</small></th>";
        for (std::size_t i = 0; i < v.cells.size() && i < sets.size(); ++i) {
            const Cell& c = v.cells[i];
            Mark m = markOf(c);
            std::string title = sets[i].label() + ": " + m.words;
            if (c.accepted) title += ", first page " + ms(c.first.ms) + ", last page " + ms(c.last.ms);
            if (!c.cut.empty()) title += ", a value shown cut to its field";
            else title += " (" + c.sqlState + ")";
            std::string stripe;
            if (c.accepted && c.readError.empty())
                stripe = std::string(" style=\"box-shadow:inset 0 -6px 0 ") +
                         scaleColours[scale.step(c.last.ms)] + "\"";
            out += std::string("<td class=\"") + m.cls + "\"" + stripe + " title=\"" + esc(title) +
                   "\"><details><summary>" + m.symbol + "</summary>" +
                   details(v, sets[i], c, r.pageRows) + "</details></td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody></table>\n<p><small>Columns: the join type, the nesting, and whether the "
           "primary key is in ORDER BY (pk) or not (&ndash;).</small></p>\n</body></html>\n";
    return out;
}

} // namespace qv::reports
