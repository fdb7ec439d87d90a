// The eight view browses against table size: the first page, the last page,
// a change to each other tab from there, and ten page downs from the top of
// each tab, on 1,000 and on 1,000,000 persons, side by side in one run, for
// every join type the database accepts, with statistics gathered as a real
// database has them. By default each join type runs under the driver's
// default nesting (full) without the primary key in ORDER BY, and Inner
// also under the partial and the flat nesting and with the primary key:
// every tab and every nesting at least once. --full runs every nesting and
// both primary key settings under every join type (four times as long). The
// parents grow with the persons:
// two fifths as many employees (so that the grandparent views, which list
// employees, have their ten pages at 1,000 too), a fifth of those locations,
// and a twentieth as many states as persons (but at most 676 two-letter
// states in the one-part family). Every tenth person has a blank state,
// every seventh a salesman that is not there and every tenth employee a
// location that is not there, so that the inner join has rows to leave
// out. The runs of equal keys on the salesman and location tabs keep their
// length; those of the one-part state tab do not (20 persons a state at
// 1,000, about 1,480 at 1,000,000), which is what a long run of ties costs
// there. Neighbours share
// parents in the same way at either size, so that a page reads as many
// parents at 1,000 as at 1,000,000. It runs the real view browses on
// threads of their own, fed by the headless front-end, with a list of 30
// rows. Each tab change starts from the last row of the first tab's last
// page, which lands inside the new order.
//
// It works on the program's own tables: it REPLACES the eight SQL tables in
// every data source named in QV_TEST_DSNS. Give it the test data sources only.
//
//   source tests/support/databases.sh start
//   build/bench/views_bench [--full] [persons [rounds [view [join type]]]]
//   source tests/support/databases.sh stop
#include "support.hpp"

#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/headless/headless.hpp"
#include "platform/odbc/connection.hpp"
#include "platform/odbc/odbc.hpp"
#include "views/joined_views.hpp"
#include "views/view_browse.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace qv;
namespace ev = rt::ev;

namespace {

constexpr int pageRows = 30;
constexpr int smallRows = 1000;

std::vector<rt::Table*> sqlTables() {
    dict::Tables& t = dict::tables();
    return {&t.state,      &t.location,      &t.employee,      &t.person,
            &t.multiState, &t.multiLocation, &t.multiEmployee, &t.multiPerson};
}

// Two capital letters for 0 .. 675; `k` stands in it twice.
std::string letters(const odbc::Connection& c, const std::string& k) {
    std::string chr = c.dialect().engine == odbc::Engine::Postgres ? "chr" : "char";
    return chr + "(65 + (" + k + ") / 26) || " + chr + "(65 + (" + k + ") % 26)";
}

// The eight tables filled inside the database for so many persons, with
// statistics gathered. Person n lives in state (n - 1) / 20 and has
// salesman (n - 1) % E; employee n works at location (n - 1) / 5; location
// n lies in state n - 1. Employees and locations are numbered 2, 4, 6 ...: a
// link that finds nothing names the odd number just below, so that the rows
// an inner join leaves out are spread through every order rather than
// gathered in one run at its end (which any inner join has to read past).
void fillViews(odbc::Connection& c, int persons) {
    auto name = [&](const rt::Table& t) { return c.dialect().ident(t.decl().externalName); };
    // n = 1 .. count; `values` uses n and the bound numbers, in the order
    // they stand in it.
    auto fill = [&](const rt::Table& t, int count, const std::string& values,
                    const std::vector<int>& numbers) {
        std::vector<odbc::Param> params;
        for (int v : numbers)
            params.push_back(odbc::Param::integer(v));
        benchenv::fill(c, name(t), values, count, params);
    };
    dict::Tables& d = dict::tables();
    const int states = std::min(persons / 20, 676), multiStates = persons / 20;
    const int employees = persons * 2 / 5, locations = employees / 5;
    fill(d.state, states, letters(c, "n - 1") + ", 'State ' || n", {});
    fill(d.location, locations, "2 * n, 'Loc ' || n, " + letters(c, "(n - 1) % ?"),
         {states, states});
    fill(d.employee, employees,
         "2 * n, 'Emp ' || n, 2 * ((n - 1) / 5 % ? + 1) - CASE WHEN n % 10 = 0 THEN 1 ELSE 0 "
         "END",
         {locations});
    fill(d.person, persons,
         "n, 'Name ' || n, 'Home ' || n, CASE WHEN n % 10 = 0 THEN '' ELSE " +
             letters(c, "(n - 1) / 20 % ?") +
             " END, 2 * ((n - 1) % ? + 1) - CASE WHEN n % 7 = 0 THEN 1 ELSE 0 END",
         {states, states, employees});
    // State k of 0 .. is ('C' k / 100, 'S' k % 100); location k is
    // (k / 10 + 1, 2 (k % 10 + 1)); employee k is (k / 2 + 1, A or B),
    // and C names none.
    fill(d.multiState, multiStates, "'C' || ((n - 1) / 100), 'S' || ((n - 1) % 100), 'State ' || n",
         {});
    fill(d.multiLocation, locations,
         "(n - 1) / 10 + 1, 2 * ((n - 1) % 10 + 1), 'Loc ' || n, 'C' || ((n - 1) % ? / 100), "
         "'S' || ((n - 1) % ? % 100)",
         {multiStates, multiStates});
    fill(d.multiEmployee, employees,
         "(n - 1) / 2 + 1, CASE WHEN n % 2 = 1 THEN 'A' ELSE 'B' END, 'Emp ' || n, "
         "(n - 1) / 5 % ? / 10 + 1, "
         "2 * ((n - 1) / 5 % ? % 10 + 1) - CASE WHEN n % 10 = 0 THEN 1 ELSE 0 END",
         {locations, locations});
    fill(d.multiPerson, persons,
         "n, 'Name ' || n, 'Home ' || n, "
         "CASE WHEN n % 10 = 0 THEN '' ELSE 'C' || ((n - 1) / 20 % ? / 100) END, "
         "CASE WHEN n % 10 = 0 THEN '' ELSE 'S' || ((n - 1) / 20 % ? % 100) END, "
         "(n - 1) % ? / 2 + 1, "
         "CASE WHEN n % 7 = 0 THEN 'C' WHEN (n - 1) % ? % 2 = 0 THEN 'A' ELSE 'B' END",
         {multiStates, multiStates, employees, employees});
    std::vector<std::string> names;
    for (rt::Table* t : sqlTables())
        names.push_back(name(*t));
    std::string analyze = benchenv::analyzeSql(c.dialect(), names);
    if (rt::Error e = c.run(analyze)) benchenv::fail(analyze + ": " + e.driverText);
}

// The database's message when it refuses the view under the options in force.
std::string refusal(const views::Instance& in) {
    for (std::string_view t : in.tables) common::openCheck(*dict::tables().byLabel(t));
    rt::ViewDecl decl = views::viewDecl(views::joinedView(in.procedure));
    rt::View v(decl);
    v.open(*decl.primary->primaryKey());
    std::string message = rt::errorCode() == rt::err::Driver ? v.sent().refusal : "";
    if (v.isOpen()) v.close();
    for (std::string_view t : in.tables) dict::tables().byLabel(t)->close();
    return message;
}

using Samples = std::map<std::string, std::vector<double>>;

// One set of join options: a join type, a nesting (the driver's word) and
// the primary key in ORDER BY or not.
struct OptionSet {
    const char* type;
    const char* nesting;
    bool primary;
    std::string driverOptions() const {
        return std::string("/JoinType=") + type + " /Nesting=" + nesting +
               (primary ? " /UsePrimary=TRUE" : "");
    }
};

constexpr const char* joinTypes[] = {"DB2", "FirstSQL", "Inner", "Microsoft", "None", "Watcom"};
constexpr const char* nestings[] = {"TRUE", "Partial", "FALSE"};

const char* nestingLabel(std::string_view n) {
    return n == "TRUE" ? "Full" : n == "Partial" ? "Partial" : "None";
}

// The full set: every join type under every nesting, the primary key off
// and on. The default set: every join type under the driver's default
// (full nesting, no primary key), and Inner, whose phrase keeps its
// parentheses on every database, under the other two nestings and with the
// primary key; every tab of every view either way.
std::vector<OptionSet> optionSets(bool full) {
    std::vector<OptionSet> out;
    for (const char* type : joinTypes)
        for (const char* nesting : nestings)
            for (bool primary : {false, true})
                if (full || (std::string_view(nesting) == "TRUE" && !primary) ||
                    (std::string_view(type) == "Inner" &&
                     (std::string_view(nesting) == "TRUE") == primary))
                    out.push_back({type, nesting, primary});
    return out;
}

// The name a tab goes by here: its key's, without the table's prefix.
std::string tabName(const views::Tab& tab) {
    return std::string(tab.key.substr(tab.key.find(':') + 1));
}

// The operations of a round on this view, in the order they are printed.
std::vector<std::string> operations(const views::Instance& in) {
    std::vector<std::string> ops{"first page", "last page"};
    for (std::size_t t = 1; t < in.tabs.size(); ++t)
        ops.push_back("change to " + tabName(in.tabs[t]));
    for (const views::Tab& tab : in.tabs)
        ops.push_back(tabName(tab) + ": ten page downs");
    return ops;
}

std::string firstColumn(rt::Window& w, bool last) {
    rt::Queue& q = *w.control(1)->queue;
    if (q.count() == 0) return {};
    const std::byte* row = q.at(last ? q.count() : 1);
    return rt::Var::of(const_cast<std::byte*>(row), q.layout()[0]).trimmed();
}

// One round of the operations on one view at one size. Each tab change
// starts at the last row of the first tab's last page: the state, salesman
// or location of the last person (employee) lies inside the new order. Ten
// page downs run from the top of each tab.
void round(rt::Headless& h, const views::Instance& in, Samples& out) {
    std::string id = rt::upper(in.procedure) + "$QUICKWINDOW";
    rt::Window* w = nullptr;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) benchenv::fail(std::string(in.procedure) + ": " + what);
    };
    out["first page"].push_back(benchenv::timed([&] {
        rt::runtime().start(std::string(in.procedure), views::procedure(in.procedure), 25000);
        h.run();
        w = &h.get(id);
    }));
    expect(w->control(1)->queue->count() == pageRows, "no first page");
    std::string top = firstColumn(*w, false);
    out["last page"].push_back(benchenv::timed([&] { h.scroll(*w, 1, ev::ScrollBottom); }));
    expect(w->control(1)->selected == pageRows, "not on the last row");
    const int tabs = static_cast<int>(in.tabs.size());
    for (int tab = 2; tab <= tabs; ++tab) {
        if (tab > 2) {
            h.chooseTab(*w, 2, 1);
            h.scroll(*w, 1, ev::ScrollBottom);
            expect(w->control(1)->selected == pageRows, "not back on the last row");
        }
        std::string op = "change to " + tabName(in.tabs[tab - 1]);
        out[op].push_back(benchenv::timed([&] { h.chooseTab(*w, 2, tab); }));
        expect(w->control(1)->queue->count() == pageRows, "no page after " + op);
    }
    for (int tab = 1; tab <= tabs; ++tab) {
        h.chooseTab(*w, 2, tab);
        h.scroll(*w, 1, ev::ScrollTop);
        if (tab == 1) expect(firstColumn(*w, false) == top, "not back at the top");
        out[tabName(in.tabs[tab - 1]) + ": ten page downs"].push_back(benchenv::timed([&] {
            for (int i = 0; i < 10; ++i)
                h.scroll(*w, 1, ev::PageDown);
        }));
        expect(w->control(1)->queue->count() == pageRows, "no page after the page downs");
    }
    h.closeWindow(*w);
    expect(!h.find(id), "did not close");
}

struct Choice {
    bool full = false;
    std::string_view view, type; // empty: all
};

void bench(rt::Headless& h, const std::string& dsn, int bigRows, int rounds, const Choice& only) {
    dict::globals().reset();
    dict::globals().connectString.assign(dsn);
    auto t0 = std::chrono::steady_clock::now();
    benchenv::TwoSizes sizes(dsn, "QvViews", sqlTables(), smallRows, bigRows, fillViews);
    std::printf("\n%s: the eight tables filled for %d and %d persons in %.1f s; a list of %d "
                "rows, median of %d rounds, %s\n",
                dsn.c_str(), smallRows, bigRows, benchenv::msSince(t0) / 1000, pageRows, rounds,
                only.full ? "every option set"
                          : "the default option sets (--full for every nesting and primary key "
                            "setting under every join type)");
    std::printf("%-24s %-10s %-7s %-3s %-28s %9s %9s %7s\n", "view", "join type", "nesting", "pk",
                "operation", "1K ms", "1M ms", "1M/1K");
    double worst = 0;
    std::string worstAt;
    for (const views::Instance& in : views::instances())
        for (const OptionSet& set : optionSets(only.full)) {
            if ((!only.view.empty() && in.procedure != only.view) ||
                (!only.type.empty() && set.type != only.type))
                continue;
            std::string label = std::string(in.procedure);
            char head[80];
            std::snprintf(head, sizeof head, "%-24s %-10s %-7s %-3s", label.c_str(), set.type,
                          nestingLabel(set.nesting), set.primary ? "on" : "off");
            dict::globals().driverOptions.assign(set.driverOptions());
            sizes.use(0);
            if (std::string no = refusal(in); !no.empty()) {
                std::printf("%s refused: %s\n", head, no.substr(0, no.find('\n')).c_str());
                continue;
            }
            Samples s[2];
            sizes.rounds(rounds, s, [&](int, Samples& out) { round(h, in, out); });
            for (const std::string& op : operations(in)) {
                double a = benchenv::median(s[0][op]), b = benchenv::median(s[1][op]);
                if (b / a > worst) {
                    worst = b / a;
                    worstAt = std::string(head) + " " + op;
                }
                std::printf("%s %-28s %9.3f %9.3f %7.2f%s\n", head, op.c_str(), a, b, b / a,
                            b / a > 1.5 ? "  over 1.5" : "");
            }
        }
    // Runs of blanks collapsed, so that the worst case reads as one phrase.
    std::string at;
    for (char ch : worstAt)
        if (ch != ' ' || (!at.empty() && at.back() != ' ')) at += ch;
    std::printf("%s: the largest ratio is %.2f (%s)\n", dsn.c_str(), worst, at.c_str());
    dict::globals().driverOptions.assign("");
    sizes.use(1);
}

} // namespace

int main(int argc, char** argv) {
    odbc::registerDriver();
    common::install();
    views::registerWindows();
    Choice only;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i)
        std::string_view(argv[i]) == "--full" ? void(only.full = true) : args.push_back(argv[i]);
    const int n = static_cast<int>(args.size());
    auto rows = static_cast<int>(qv::benchenv::rowsArgument(n, args.data(), 1000000));
    int rounds = n > 2 ? std::atoi(args[2]) : 11;
    if (rows < smallRows || rounds <= 0) {
        std::fprintf(stderr, "usage: views_bench [--full] [persons [rounds [view [join type]]]]"
                             " (persons at least %d)\n", smallRows);
        return 2;
    }
    only.view = n > 3 ? args[3] : "";
    only.type = n > 4 ? args[4] : "";
    rt::Headless h;
    h.listRows = pageRows;
    return benchenv::overTestDsns(
        [&](const std::string& dsn) { bench(h, dsn, rows, rounds, only); });
}
