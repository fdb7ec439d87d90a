// The top of a page of several data sources: which option sets give the
// right rows on all of them (the phrasings a program can use whatever
// database it meets), view by view and in every view, and where and why the
// others fail.
#include "reports/page.hpp"

#include <algorithm>
#include <map>

namespace qv::reports::page {

namespace {

// Views by name, in the report's order; each name stands for every tab's order.
std::vector<std::string> viewNames(const Report& r) {
    std::vector<std::string> out;
    for (const ViewResult& v : r.views)
        if (std::find(out.begin(), out.end(), v.view) == out.end()) out.push_back(v.view);
    return out;
}

// Whether set i gives the right rows on the data source in every order of
// the view (every view when `view` is empty).
bool rightIn(const Report& r, std::size_t i, const std::string& view) {
    bool any = false;
    for (const ViewResult& v : r.views) {
        if (!view.empty() && v.view != view) continue;
        if (i >= v.cells.size() || !right(v.cells[i])) return false;
        any = true;
    }
    return any;
}

// Why a cell is not right, in words that cells failing alike share.
std::string failure(const Cell& c) {
    auto state = [&] { return "SQLSTATE " + (c.sqlState.empty() ? std::string("(none)") : c.sqlState); };
    if (!c.accepted) return "refused (" + state() + ": " + c.message + ")";
    if (!c.readError.empty()) return "reading failed (" + state() + ": " + c.message + ")";
    return "rows differ from the reference";
}

// The failures of set i on one data source: each reason once, with the
// views in whose orders it failed and, for rows that differ, the first one.
std::string failuresOn(const Report& r, std::size_t i) {
    struct Group {
        std::string reason, example;
        std::vector<std::string> where;
    };
    std::vector<Group> groups;
    std::size_t orders = 0, failed = 0;
    for (const ViewResult& v : r.views) {
        if (i >= v.cells.size()) continue;
        ++orders;
        const Cell& c = v.cells[i];
        if (right(c)) continue;
        ++failed;
        std::string reason = failure(c);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.reason == reason; });
        if (g == groups.end()) {
            groups.push_back({reason, c.accepted && c.readError.empty() ? c.difference : "", {}});
            g = groups.end() - 1;
        }
        g->where.push_back(v.view + " tab " + std::to_string(v.tab));
    }
    std::string out = "on <b>" + esc(r.dsn) + "</b> " + std::to_string(failed) + " of " +
                      std::to_string(orders) + " view orders fail:";
    for (const Group& g : groups) {
        std::string where;
        for (const std::string& w : g.where) where += (where.empty() ? "" : ", ") + w;
        out += "<div>" + esc(g.reason) + " in " + esc(where);
        if (!g.example.empty()) out += " (in " + esc(g.where.front()) + ": " + esc(g.example) + ")";
        out += "</div>";
    }
    return out;
}

std::string mark(bool ok, const std::vector<std::string>& failing, const std::string& title,
                 const std::vector<std::string>& numbers) {
    if (ok)
        return "<td class=\"ok\" title=\"" + esc(title + ": the right rows on every data source") +
               "\">&#x2713;</td>";
    std::string on, nums;
    for (std::size_t k = 0; k < failing.size(); ++k) {
        on += (k ? ", " : "") + failing[k];
        nums += (k ? "," : "") + numbers[k];
    }
    return "<td class=\"no\" title=\"" + esc(title + ": not right on " + on) + "\">&#x2717;<small>" +
           esc(nums) + "</small></td>";
}

} // namespace

std::string portable(const Reports& all) {
    const std::vector<OptionSet>& sets = optionSets();
    const std::vector<Report>& src = all.sources;
    if (src.size() < 2) return {};
    std::vector<std::string> dsns;
    for (const Report& r : src) dsns.push_back(r.dsn);
    std::vector<std::string> views = viewNames(src[0]);
    views.insert(views.begin(), std::string()); // first: every view

    // A row per view, and first one for every view: each option set right on
    // every data source, or the numbers of those it is not right on.
    std::string table = "<table class=\"matrix\">" + head("Right on every data source", {}) + "<tbody>\n";
    std::vector<std::size_t> portableSets;
    for (const std::string& view : views) {
        table += "<tr><th class=\"view\">" +
                 (view.empty() ? std::string("<b>every view</b>") : esc(view)) + "</th>";
        for (std::size_t i = 0; i < sets.size(); ++i) {
            std::vector<std::string> failing, numbers;
            for (std::size_t s = 0; s < src.size(); ++s)
                if (!rightIn(src[s], i, view)) {
                    failing.push_back(src[s].dsn);
                    numbers.push_back(std::to_string(s + 1));
                }
            if (view.empty() && failing.empty()) portableSets.push_back(i);
            table += mark(failing.empty(), failing,
                          (view.empty() ? std::string("every view") : view) + ", " + sets[i].label(),
                          numbers);
        }
        table += "</tr>\n";
    }
    table += "</tbody></table>\n";

    std::string out = "<h2>Portable phrasings</h2>\n<p>";
    if (portableSets.empty()) {
        out += "No option set gives the right rows in every view on every data source of this "
               "report. The table shows, view by view, the option sets that do (&#x2713;), and "
               "under &#x2717; the numbers of the data sources where they do not.";
    } else {
        out += std::to_string(portableSets.size()) + " of " + std::to_string(sets.size()) +
               " option sets give the right rows in every view, in the order of each tab, on "
               "every data source of this report; by join type, with their options:</p>\n<ul>";
        for (std::size_t k = 0; k < portableSets.size(); ++k) {
            const OptionSet& o = sets[portableSets[k]];
            bool first = k == 0 || sets[portableSets[k - 1]].joinType != o.joinType;
            bool last = k + 1 == portableSets.size() || sets[portableSets[k + 1]].joinType != o.joinType;
            std::string options = o.options();
            options.erase(0, options.find_first_not_of(' '));
            if (first) out += "<li><b>" + esc(o.joinType.empty() ? "(Default)" : o.joinType) + "</b>:";
            out += std::string(first ? " " : ", ") + "<code>" + esc(options) + "</code>";
            if (last) out += "</li>";
        }
        out += "</ul>\n<p>The table shows the same view by view (&#x2713;), and under &#x2717; the "
               "numbers of the data sources where an option set does not.";
    }
    out += "</p>\n" + table;

    // Every other option set: where it is right, where it fails and why.
    std::string rest;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (std::find(portableSets.begin(), portableSets.end(), i) != portableSets.end()) continue;
        std::vector<std::string> rightOn;
        std::string fails;
        for (const Report& r : src) {
            if (rightIn(r, i, {}))
                rightOn.push_back(esc(r.dsn));
            else
                fails += "<div>" + failuresOn(r, i) + "</div>";
        }
        std::string on;
        for (std::size_t k = 0; k < rightOn.size(); ++k) on += (k ? ", " : "") + rightOn[k];
        std::string options = sets[i].options();
        options.erase(0, options.find_first_not_of(' '));
        rest += "<li><b>" + esc(sets[i].label()) + "</b> <code>" + esc(options) +
                "</code>: right in every view on " + (on.empty() ? std::string("no data source") : on) +
                fails + "</li>\n";
    }
    if (!rest.empty())
        out += "<h2>Phrasings that fail somewhere</h2>\n<p>Each option set that is not right in "
               "every view on every data source, with where it is right, and where it fails and "
               "why.</p>\n<ul class=\"fails\">\n" + rest + "</ul>\n";
    return out;
}

} // namespace qv::reports::page
