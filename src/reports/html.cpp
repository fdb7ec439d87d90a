// The report as one HTML page with nothing outside it: inline style, no
// script, every text from the database escaped. A cell's details open in
// place (<details>), floating over the matrix.
#include "reports/page.hpp"

#include "views/view_browse.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv::reports {

namespace page {

// Works one character at a time, so an ampersand it has written is never escaped again; calling it
// twice on a text would turn a less-than sign into visible entity code. Both kinds of quote are
// replaced, which lets the result stand inside an attribute such as title as well as between tags.
// Bytes outside ASCII pass through unchanged, so UTF-8 text survives.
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

// Two decimals below 10 and none from there up: 3.456 becomes 3.46 ms and 123.4 becomes 123 ms.
// The result is plain text with nothing to escape, so callers join it to markup as it is.
std::string ms(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 10 ? "%.2f ms" : "%.0f ms", v);
    return buf;
}

// The order of the tests is the rule: each line relies on the ones before having failed, so a cell
// whose reading broke off with an error is marked err whatever its rowsEqual says, and part is
// reached only when the rows read so far are equal. The symbol is ready HTML and must not be
// escaped, while words is plain text. The cls values are matched by the style sheet and by the
// counts in html(), so a new mark needs an entry in both.
Mark markOf(const Cell& c) {
    if (!c.accepted) return {"no", "&#x2717;", "refused"};
    if (!c.readError.empty()) return {"err", "!", "accepted, reading failed"};
    if (!c.rowsEqual) return {"diff", "&#x2260;", "accepted, rows differ from the reference"};
    if (!c.readToEnd)
        return {"part", "&#x2713;&#x2026;",
                "accepted, the rows read equal the reference, but reading stopped at the time limit"};
    return {"ok", "&#x2713;", "accepted, rows equal the reference"};
}

std::string head(const std::string& corner, const std::vector<std::string>& sources) {
    const std::vector<OptionSet>& sets = optionSets();
    // An empty list still means one column per option set, which is how a page of one data source
    // asks for the plain three-row header. All the column spans below are multiples of n.
    const std::size_t n = std::max<std::size_t>(1, sources.size());
    const bool several = sources.size() > 1;
    std::string out = "<thead><tr><th rowspan=\"" + std::to_string(several ? 4 : 3) + "\">" +
                      corner + "</th>";
    // Relies on the order optionSets() builds: six neighbouring sets share a join type, three
    // nestings times the primary key off and on. With two data sources each such header spans 6 *
    // 2 = 12 columns. Another nesting in the list would need this step and span changed.
    for (std::size_t i = 0; i < sets.size(); i += 6)
        out += "<th colspan=\"" + std::to_string(6 * n) + "\">" +
               esc(sets[i].joinType.empty() ? "(Default)" : sets[i].joinType) + "</th>";
    out += "</tr><tr>";
    // Within a join type the sets come in pairs that differ only in the primary key, so every
    // second set starts a new nesting and its header spans both.
    for (std::size_t i = 0; i < sets.size(); i += 2)
        out += "<th colspan=\"" + std::to_string(2 * n) + "\"><small>" +
               (sets[i].nesting == "TRUE" ? "Full" : sets[i].nesting == "Partial" ? "Partial" : "None") +
               "</small></th>";
    out += "</tr><tr>";
    for (const OptionSet& o : sets)
        out += (several ? "<th colspan=\"" + std::to_string(n) + "\"><small>" : std::string("<th><small>")) +
               (o.usePrimary ? "pk" : "&ndash;") + "</small></th>";
    out += "</tr>";
    if (several) {
        out += "<tr>";
        // The fourth row has one column per data source inside each set, numbered from 1, with the
        // full name in the tooltip. The class g on the first of them draws the heavier line
        // between sets, and html() puts it on the same columns of the body.
        for (std::size_t i = 0; i < sets.size(); ++i)
            for (std::size_t s = 0; s < n; ++s)
                out += std::string("<th") + (s == 0 ? " class=\"g\"" : "") + " title=\"" +
                       esc(sources[s]) + "\"><small>" + std::to_string(s + 1) + "</small></th>";
        out += "</tr>";
    }
    return out + "</thead>";
}

// Tries the same position first, since reports with the same list of views agree there, and
// searches the whole report only when that misses. The view and the tab decide the match, not the
// text of the order. The pointer leads into r, so it holds only while r and its views stay
// unchanged.
const ViewResult* viewLike(const Report& r, const ViewResult& like, std::size_t at) {
    if (at < r.views.size() && r.views[at].view == like.view && r.views[at].tab == like.tab)
        return &r.views[at];
    for (const ViewResult& v : r.views)
        if (v.view == like.view && v.tab == like.tab) return &v;
    return nullptr;
}

} // namespace page

namespace {

using page::esc;
using page::Mark;
using page::markOf;
using page::ms;

// A number as the page writes it: 10, 0.5.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Goes unescaped into the style element of the page. The td classes ok, part, diff, no and err are
// the cls values of markOf(). The relative position on td is what the absolutely placed .pop is
// measured from, so that an open cell's details appear right under it without moving the matrix.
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
.matrix td.g,.matrix th.g{border-left:2px solid #666}
)";

// The last page's time as a stripe along the bottom of a cell, pale to dark
// on a log scale from the fastest to the slowest last page of the page (a
// span of at least ten times, so that noise among equal times stays pale).
constexpr const char* scaleColours[] = {"#eff3ff", "#c6dbef", "#9ecae1",
                                        "#6baed6", "#3182bd", "#08519c"};
constexpr std::size_t scaleSteps = std::size(scaleColours);

// Maps a time to one of scaleSteps colours by equal ratios, not equal differences. From 1 ms to 10
// ms each of the six steps is about 1.47 times the one before: 5 ms gives log 5 / log 10 * 6 =
// 4.19, so step 4, which runs from bound(4) = 4.64 ms to bound(5) = 6.81 ms.
struct Scale {
    double low = 0, high = 0; // ms
    std::size_t step(double v) const {
        // Also keeps the logarithms below defined: past this line v / low and high / low are both
        // above 1, provided low is positive, which scaleOf() sees to.
        if (v <= low || high <= low) return 0;
        double at = std::log(v / low) / std::log(high / low) * static_cast<double>(scaleSteps);
        // The slowest time gives exactly scaleSteps, one past the last colour, so it is held to
        // the last step.
        return std::min(scaleSteps - 1, static_cast<std::size_t>(at));
    }
    double bound(std::size_t i) const { // the lower end of step i
        return low * std::pow(high / low, static_cast<double>(i) / static_cast<double>(scaleSteps));
    }
};

// One scale for every data source of the page, so that a dark stripe means
// the same time whichever database it stands under.
Scale scaleOf(const Reports& all) {
    Scale s;
    // Tells the first time found from the later ones. Without it the starting low of 0 would win
    // every comparison with min.
    bool any = false;
    for (const Report& r : all.sources)
      for (const ViewResult& v : r.views)
        for (const Cell& c : v.cells) {
            // Refused cells and those whose reading failed have no say in the scale; cellHtml()
            // leaves the stripe off the same cells, and the two conditions must stay in step.
            if (!c.accepted || !c.readError.empty()) continue;
            s.low = any ? std::min(s.low, c.last.ms) : c.last.ms;
            s.high = any ? std::max(s.high, c.last.ms) : c.last.ms;
            any = true;
        }
    // The floor comes first because the next line builds on it: a low of 0 would make the ratio in
    // step() a division by zero. Times from 2 to 8 ms then give a scale from 2 to 20 ms. With no
    // cell counted the scale runs from 0.001 to 0.01 ms, so the legend can still be written.
    s.low = std::max(s.low, 0.001);
    s.high = std::max(s.high, s.low * 10);
    return s;
}

std::string scaleLegend(const Scale& s) {
    std::string out = "<p class=\"scale\">Time of the last page (the stripe under each cell):";
    // The outer steps are worded as open-ended, since step() puts whatever lies at or below low
    // into the first and whatever lies at or beyond high into the last.
    for (std::size_t i = 0; i < scaleSteps; ++i)
        out += std::string(" <span style=\"border-color:") + scaleColours[i] + "\">" +
               (i == 0 ? "up to " + ms(s.bound(1))
                : i + 1 == scaleSteps ? ms(s.bound(i)) + " and more"
                                      : ms(s.bound(i)) + " to " + ms(s.bound(i + 1))) +
               "</span>";
    return out + "</p>\n";
}

// Three outcomes: the reason when the plan failed, nothing at all when there are no columns, or
// else the table. The plan is that of the last page's statement, which is why its lookups decide
// whether the note on the parents' reads is added. The class plan keeps the spaces inside the
// values, so an indented plan keeps its shape.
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

// Shows the statement with its values apart, then each lookup in a block of its own. The values
// are joined first and escaped once as a whole.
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

// The headings come from the view and the rows from one of its pages, so p must be a page of a
// cell of v for the columns to line up.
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

// `dsn` names the data source on a page of several; empty on a page of one.
std::string details(const ViewResult& v, const OptionSet& o, const Cell& c, std::size_t pageRows,
                    const std::string& dsn) {
    Mark m = markOf(c);
    std::string out = "<div class=\"pop\"><b>" + esc(v.view) + "</b> under " + esc(o.label()) +
                      (dsn.empty() ? std::string() : " on <b>" + esc(dsn) + "</b>") + "<br>options <code>" + esc(o.options()) + "</code><br><b>" + m.words + "</b>";
    // A refused cell has no pages to show, only the error and the refused statement. This branch
    // closes the pop div itself before it returns early.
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
    // Stands outside the refused branch: here the statement was accepted and the error came later,
    // while reading, so the times and statements of both pages still follow.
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

// The pages of the first cells whose rows equal the reference, outer and
// inner, of each data source (named on a page of several).
std::string referenceRows(const std::vector<std::pair<std::string, const ViewResult*>>& of,
                          std::size_t pageRows) {
    // The list must not be empty and its first entry must not be null. html() keeps to this: the
    // first entry is looked up in the report the view itself came from, at its own position. Later
    // entries may be null, and are skipped below.
    const ViewResult& first = *of.front().second;
    std::string out = "<div class=\"pop\"><b>" + esc(first.view) + "</b> in the order of " +
                      esc(first.order) + ", as the reference has it";
    const std::vector<OptionSet>& sets = optionSets();
    for (const auto& [dsn, view] : of) {
        if (!view) continue;
        const ViewResult& v = *view;
        // Inner and outer sets are sought apart because the reference differs between them: with
        // the Inner type the rows that miss a parent are left out. Each pass takes the first cell
        // that fits and stops, so a data source adds at most two blocks, and none for a kind where
        // no cell has equal rows.
        for (bool inner : {false, true})
            for (std::size_t i = 0; i < v.cells.size() && i < sets.size(); ++i) {
                const Cell& c = v.cells[i];
                if (sets[i].inner() != inner || !c.accepted || !c.rowsEqual) continue;
                out += std::string("<div><b>") + (dsn.empty() ? "" : esc(dsn) + ", ") +
                       (inner ? "with the Inner type" : "with outer joins") + "</b>: " +
                       std::to_string(c.rowsRead) + " rows; the first " + std::to_string(pageRows) +
                       "</div>" + rowsTable(v, c.first) + "<div>the last " +
                       std::to_string(pageRows) + "</div>" + rowsTable(v, c.last);
                break;
            }
    }
    return out + "</div>";
}

// The data sources as a list in words: "A", "A and B", "A, B and C".
std::string inWords(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + esc(names[i]);
    return out;
}

// Where a data source's cells were made: when, how long, on what, and its tables.
std::string madeOn(const Report& r) {
    // Parts with nothing to say are left out: an empty database or driver, and a repeat count of
    // 0. Adding 0.5 before the cast rounds the seconds to the nearest whole, so 12.6 is written as
    // 13.
    std::string out = "<p>Made " + esc(r.started) + " in " +
                      std::to_string(static_cast<long>(r.seconds + 0.5)) + " s";
    if (!r.database.empty()) out += " on " + esc(r.database);
    if (!r.driver.empty()) out += " through " + esc(r.driver);
    if (r.repeated)
        out += " (" + std::to_string(r.repeated) + (r.repeated == 1 ? " check was" : " checks were") +
               " made again after the connection was lost or a lock wait ran out)";
    out += ". Time by phase: " + esc(phasesText(r));
    out += ". Rows in the tables:";
    for (std::size_t i = 0; i < r.tableRows.size(); ++i)
        out += std::string(i ? ", " : " ") + esc(r.tableRows[i].first) + " " +
               std::to_string(r.tableRows[i].second);
    return out + ".</p>\n";
}

// One cell of the matrix: colour, symbol and tooltip from markOf(), the time as a stripe, and the
// details folded inside. The index i picks the option set unchecked, so it must be below
// optionSets().size(). An empty dsn means a page of one data source and leaves the name out.
std::string cellHtml(const ViewResult& v, std::size_t i, const Cell& c, std::size_t pageRows,
                     const Scale& scale, const std::string& dsn, bool firstOfSet) {
    const OptionSet& o = optionSets()[i];
    Mark m = markOf(c);
    // The tooltip is collected as plain text and escaped once where it enters the attribute, so
    // dsn and the label must be added unescaped here.
    std::string title = (dsn.empty() ? std::string() : dsn + ", ") + o.label() + ": " + m.words;
    if (c.accepted) title += ", first page " + ms(c.first.ms) + ", last page " + ms(c.last.ms);
    if (!c.cut.empty()) title += ", a value shown cut to its field";
    else title += " (" + c.sqlState + ")";
    std::string stripe;
    // The same condition as in scaleOf(), so a time that gets a stripe has been counted in the
    // scale.
    if (c.accepted && c.readError.empty())
        stripe = std::string(" style=\"box-shadow:inset 0 -6px 0 ") +
                 scaleColours[scale.step(c.last.ms)] + "\"";
    return std::string("<td class=\"") + m.cls + (firstOfSet ? " g" : "") + "\"" + stripe +
           " title=\"" + esc(title) + "\"><details><summary>" + m.symbol + "</summary>" +
           details(v, o, c, pageRows, dsn) + "</details></td>";
}

} // namespace

// Puts the page together in reading order. The scale is computed over all data sources before the
// first cell is written, and the views of the first data source decide the rows of the matrix; the
// others are matched to them by viewLike().
std::string html(const Reports& all) {
    const std::vector<OptionSet>& sets = optionSets();
    const std::vector<Report>& src = all.sources;
    const bool several = src.size() > 1;
    // checked holds the data sources that have a report and so a column; named adds the unreached
    // ones for the title and heading. With one checked and one unreached the heading is in the
    // plural, yet the matrix keeps its plain form with a single column per option set.
    std::vector<std::string> checked, named;
    for (const Report& r : src) checked.push_back(r.dsn);
    named = checked;
    for (const Unreached& u : all.unreached) named.push_back(u.dsn);
    std::size_t counts[5] = {};
    // The order ties each count to its place in the legend further down, which reads counts[0] to
    // counts[4] by number: equal, differ, refused, failed, equal as far as read.
    const std::string_view classes[] = {"ok", "diff", "no", "err", "part"};
    for (const Report& r : src)
        for (const ViewResult& v : r.views)
            for (const Cell& c : v.cells)
                for (std::size_t k = 0; k < 5; ++k)
                    if (classes[k] == markOf(c).cls) ++counts[k];
    std::string names;
    for (const std::string& n : named) names += (names.empty() ? "" : ", ") + esc(n);
    const bool one = named.size() == 1;
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                      "<title>Join compatibility: " + names + "</title><style>" + style +
                      "</style></head><body>\n<h1>Join compatibility of the data source" +
                      (one ? " " : "s ") + inWords(named) + "</h1>\n";
    if (several) {
        // One block per data source, numbered as the columns of each option set.
        for (std::size_t s = 0; s < src.size(); ++s)
            out += "<h2>" + std::to_string(s + 1) + ". " + esc(src[s].dsn) + "</h2>\n" + madeOn(src[s]);
    } else if (!src.empty()) {
        out += madeOn(src[0]);
    }
    if (!all.unreached.empty()) {
        out += "<h2>Not in the report</h2>\n<ul>";
        for (const Unreached& u : all.unreached)
            out += "<li><b>" + esc(u.dsn) + "</b>: " +
                   (u.why.why == NotReady::Why::NotPopulated ? "not populated" : "not reached") +
                   ": " + esc(u.why.message) + "</li>";
        out += "</ul>\n";
    }
    // The explanation below names one limit and one page size for the whole page, taken from the
    // first data source, or from the defaults of Checker when none was reached.
    const double readLimit = src.empty() ? Checker::DefaultReadLimit : src[0].readLimit;
    const std::size_t pageRows = src.empty() ? Checker::PageRows : src[0].pageRows;
    out += "<p>Every joined view under every set of join options, read to its end in the "
           "order of each tab of its browse, one row per tab with the key named under its name (a "
           "key with duplicates has its ties put in primary key order by the database with the "
           "primary key in ORDER BY, by the driver without). The reference is computed by the "
           "program from single-table reads: the "
           "primary table's rows in that order, each parent found by its primary key and blank "
           "where it is missing; with the Inner type the rows that miss a parent are left out. "
           "A view that takes longer than " + number(readLimit) +
           " s to read is compared as far as it was read. A page is " + std::to_string(pageRows) +
           " rows; its time is that of opening the view and reading them, from the start "
           "(first page) or back from the end (last page). Click a cell for its details, a view's name for its rows.";
    if (several)
        out += " Each option set has a column per data source, numbered as above, side by side.";
    out += "</p>\n";
    if (several) out += page::portable(all);
    out += "<p class=\"legend\"><span class=\"ok\" style=\"background:#d8f0d8\">&#x2713; rows equal: " +
           std::to_string(counts[0]) + "</span><span style=\"background:#fde6b8\">&#x2260; rows differ: " +
           std::to_string(counts[1]) + "</span><span style=\"background:#f6d0d0\">&#x2717; refused: " +
           std::to_string(counts[2]) + "</span><span style=\"background:#e4d4f4\">! reading failed: " +
           std::to_string(counts[3]) + "</span><span style=\"background:#e8f4c0\">&#x2713;&#x2026; equal as far as read in " +
           number(readLimit) + " s: " + std::to_string(counts[4]) + "</span></p>\n";
    const Scale scale = scaleOf(all);
    out += scaleLegend(scale);
    // Headers: join type, then nesting, then the primary key in ORDER BY.
    out += "<table class=\"matrix\">" +
           page::head("View<br><small>tab: order</small>", several ? checked : std::vector<std::string>{}) +
           "<tbody>\n";
    for (std::size_t at = 0; at < (src.empty() ? 0 : src[0].views.size()); ++at) {
        const ViewResult& v = src[0].views[at];
        std::vector<std::pair<std::string, const ViewResult*>> of;
        // Adds an entry for every data source, null where it lacks the view, so that position s
        // here is column s in the header.
        for (const Report& r : src) of.emplace_back(several ? r.dsn : std::string(), page::viewLike(r, v, at));
        out += "<tr><th class=\"view\"><details><summary>" + esc(v.view) + "</summary>" +
               referenceRows(of, pageRows) + "</details><small>tab " + std::to_string(v.tab) +
               ": " + esc(v.order) + "</small></th>";
        // Option sets outside, data sources inside: the order of the header's last row, which puts
        // the data sources side by side under each set.
        for (std::size_t i = 0; i < sets.size(); ++i)
            for (std::size_t s = 0; s < of.size(); ++s) {
                const ViewResult* sv = of[s].second;
                if (!sv || i >= sv->cells.size()) {
                    // With several data sources an empty cell holds the place, otherwise the cells
                    // after it would slide under the wrong headers. On a page of one the missing
                    // cells are at the end of the row, so nothing needs to be written.
                    if (i < v.cells.size() || several)
                        out += std::string("<td") + (several && s == 0 ? " class=\"g\"" : "") + "></td>";
                    continue;
                }
                out += cellHtml(*sv, i, sv->cells[i], pageRows, scale, of[s].first, several && s == 0);
            }
        out += "</tr>\n";
    }
    out += "</tbody></table>\n<p><small>Columns: the join type, the nesting, and whether the "
           "primary key is in ORDER BY (pk) or not (&ndash;)";
    if (several) {
        out += "; under each, a column per data source:";
        for (std::size_t s = 0; s < src.size(); ++s)
            out += (s ? ", " : " ") + std::to_string(s + 1) + " " + esc(src[s].dsn);
    }
    out += ".</small></p>\n</body></html>\n";
    return out;
}

// Wraps the report as a list of one with nothing unreached, which gives the page without source
// numbers or names in the cells.
std::string html(const Report& r) { return html(Reports{{r}, {}}); }

} // namespace qv::reports
