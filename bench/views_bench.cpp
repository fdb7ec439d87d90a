// The eight view browses against table size: the first page, the last page,
// a tab change there and ten page downs from the top, on 1,000 and on 1,000,000
// persons, side by side in one run, for every join type the database
// accepts (with the nesting the driver takes by default), with statistics
// gathered as a real database has them. The parents grow with the persons:
// two fifths as many employees (so that the grandparent views, which list
// employees, have their ten pages at 1,000 too), a fifth of those locations,
// and a twentieth as many states as persons (but at most 676 two-letter
// states in the one-part family). Every tenth person has a blank state,
// every seventh a salesman that is not there and every tenth employee a
// location that is not there, so that the inner join has rows to leave
// out; no run of equal keys grows with the table. Neighbours share
// parents in the same way at either size, so that a page reads as many
// parents at 1,000 as at 1,000,000. It runs the real view browses on
// threads of their own, fed by the headless front-end, with a list of 30
// rows. The tab change picks the salesman tab (the location tab of the
// grandparent views), whose runs of equal keys keep their length, from the
// last row of the last page, which lands in the middle of that order.
//
// It works on the program's own tables: it REPLACES the eight SQL tables in
// every data source named in QV_TEST_DSNS. Give it the test data sources only.
//
//   source tests/support/databases.sh start
//   /tmp/build-views/bench/views_bench [persons [rounds [view [join type]]]]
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
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace qv;
using qv::benchenv::median;
using qv::benchenv::ms;
namespace ev = rt::ev;

namespace {

constexpr int pageRows = 30;
constexpr int smallRows = 1000;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "views_bench: %s\n", why.c_str());
    std::exit(1);
}

std::vector<rt::Table*> sqlTables() {
    dict::Tables& t = dict::tables();
    return {&t.state,      &t.location,      &t.employee,      &t.person,
            &t.multiState, &t.multiLocation, &t.multiEmployee, &t.multiPerson};
}

// The eight tables at two sizes under the names the views read, taking turns
// within one run. PostgreSQL: the big set lives in a schema of its own, put
// first on the search path while it is in use. SQLite: the small set lives
// in an attached copy of the database, which the names reach while main's
// tables are renamed away. MariaDB: the set not in use waits under other
// names, and one RENAME TABLE swaps the two. The connection is held throughout.
class Sizes {
  public:
    Sizes(const std::string& dsn, int bigRows) : big_(bigRows) {
        rt::Error e;
        c_ = odbc::Connection::get(dsn, e);
        if (!c_) fail(dsn + ": " + e.driverText);
        if (postgres()) {
            path_ = text("SHOW search_path");
            run("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
            run("CREATE SCHEMA " + schema);
            setPath(schema + ", " + path_);
            make(big_);
            setPath(path_);
            make(smallRows);
            inUse_ = 0;
        } else if (maria()) {
            for (rt::Table* t : sqlTables())
                run("DROP TABLE IF EXISTS " + other(*t));
            make(smallRows);
            std::string renames;
            for (rt::Table* t : sqlTables())
                renames += (renames.empty() ? "" : ", ") + name(*t) + " TO " + other(*t);
            run("RENAME TABLE " + renames);
            make(big_);
            inUse_ = 1;
        } else {
            path_ = text("SELECT file FROM pragma_database_list WHERE name = 'main'") + ".views-1k";
            for (rt::Table* t : sqlTables())
                run("DROP TABLE IF EXISTS main." + away(*t));
            make(smallRows);
            std::filesystem::remove(path_);
            run("VACUUM INTO ?", {odbc::Param::string(path_)});
            make(big_);
            run("ATTACH DATABASE ? AS " + schema, {odbc::Param::string(path_)});
            inUse_ = 1;
        }
    }
    ~Sizes() {
        c_->forgetStatements();
        if (postgres()) {
            setPath(path_);
            run("DROP SCHEMA " + schema + " CASCADE");
        } else if (maria()) {
            use(1);
            for (rt::Table* t : sqlTables())
                run("DROP TABLE " + other(*t));
        } else {
            use(1);
            run("DETACH DATABASE " + schema);
            std::filesystem::remove(path_);
        }
    }
    int rows(int size) const { return size ? big_ : smallRows; }
    // 0: the 1K set, 1: the 1M set.
    void use(int size) {
        if (size == inUse_) return;
        c_->forgetStatements();
        if (postgres())
            setPath(size ? schema + ", " + path_ : path_);
        else if (maria())
            swap();
        else
            for (rt::Table* t : sqlTables())
                run(size ? "ALTER TABLE main." + away(*t) + " RENAME TO " + name(*t)
                         : "ALTER TABLE main." + name(*t) + " RENAME TO " + away(*t));
        inUse_ = size;
    }

  private:
    static inline const std::string schema = "qvviews";

    bool postgres() const { return c_->dialect().engine == odbc::Engine::Postgres; }
    bool maria() const { return c_->dialect().engine == odbc::Engine::MariaDb; }
    std::string name(const rt::Table& t) const {
        return c_->dialect().ident(t.decl().externalName);
    }
    std::string other(const rt::Table& t) const {
        return c_->dialect().ident("QvOther" + std::string(t.decl().externalName));
    }
    // The set in use and the one waiting change names, all in one statement.
    void swap() {
        std::string renames;
        for (rt::Table* t : sqlTables()) {
            std::string swapping =
                c_->dialect().ident("QvSwap" + std::string(t->decl().externalName));
            renames += (renames.empty() ? "" : ", ") + name(*t) + " TO " + swapping + ", " +
                       other(*t) + " TO " + name(*t) + ", " + swapping + " TO " + other(*t);
        }
        run("RENAME TABLE " + renames);
    }
    std::string away(const rt::Table& t) const {
        return c_->dialect().ident("QvBig" + std::string(t.decl().externalName));
    }
    void run(const std::string& sql, const std::vector<odbc::Param>& params = {}) {
        if (rt::Error e = c_->run(sql, params)) fail(sql + ": " + e.driverText);
    }
    std::string text(const std::string& sql) {
        odbc::Statement st(*c_, sql);
        std::vector<odbc::Row> out;
        if (!st.execute({}) || !st.fetchAll({{true, 1024}}, 1, out) || out.empty())
            fail(sql + ": " + st.diagnostic().message);
        return std::get<std::string>(out[0][0]);
    }
    void setPath(const std::string& path) {
        run("SELECT set_config('search_path', ?, false)", {odbc::Param::string(path)});
    }
    // n = 1 .. count inside the database; `values` uses n and the bound
    // numbers, in the order they stand in it.
    void fill(const rt::Table& t, int count, const std::string& values,
              const std::vector<int>& numbers) {
        std::vector<odbc::Param> params;
        for (int v : numbers)
            params.push_back(odbc::Param::integer(v));
        if (rt::Error e = qv::benchenv::fillNumbered(*c_, name(t), values, count, params))
            fail("fill " + name(t) + ": " + e.driverText);
    }
    // Two capital letters for 0 .. 675; `k` stands in it twice.
    std::string letters(const std::string& k) const {
        std::string chr = postgres() ? "chr" : "char";
        return chr + "(65 + (" + k + ") / 26) || " + chr + "(65 + (" + k + ") % 26)";
    }
    // Person n lives in state (n - 1) / 20 and has salesman (n - 1) % E;
    // employee n works at location (n - 1) / 5; location n lies in state
    // n - 1. Employees and locations are numbered 2, 4, 6 ...: a link that
    // finds nothing names the odd number just below, so that the rows an
    // inner join leaves out are spread through every order rather than
    // gathered in one run at its end (which any inner join has to read past).
    void make(int persons) {
        for (rt::Table* t : sqlTables()) {
            t->create();
            if (rt::errorCode()) fail("create: " + rt::lastError().driverText);
        }
        dict::Tables& d = dict::tables();
        const int states = std::min(persons / 20, 676), multiStates = persons / 20;
        const int employees = persons * 2 / 5, locations = employees / 5;
        c_->begin(0);
        fill(d.state, states, letters("n - 1") + ", 'State ' || n", {});
        fill(d.location, locations, "2 * n, 'Loc ' || n, " + letters("(n - 1) % ?"),
             {states, states});
        fill(d.employee, employees,
             "2 * n, 'Emp ' || n, 2 * ((n - 1) / 5 % ? + 1) - CASE WHEN n % 10 = 0 THEN 1 ELSE 0 "
             "END",
             {locations});
        fill(d.person, persons,
             "n, 'Name ' || n, 'Home ' || n, CASE WHEN n % 10 = 0 THEN '' ELSE " +
                 letters("(n - 1) / 20 % ?") +
                 " END, 2 * ((n - 1) % ? + 1) - CASE WHEN n % 7 = 0 THEN 1 ELSE 0 END",
             {states, states, employees});
        // State k of 0 .. is ('C' k / 100, 'S' k % 100); location k is
        // (k / 10 + 1, 2 (k % 10 + 1)); employee k is (k / 2 + 1, A or B),
        // and C names none.
        fill(d.multiState, multiStates,
             "'C' || ((n - 1) / 100), 'S' || ((n - 1) % 100), 'State ' || n", {});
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
        c_->commit();
        std::vector<std::string> names;
        for (rt::Table* t : sqlTables())
            names.push_back(name(*t));
        run(qv::benchenv::analyzeSql(c_->dialect(), names));
    }

    std::shared_ptr<odbc::Connection> c_;
    int big_;
    int inUse_ = 1;
    std::string path_; // PostgreSQL: the search path as it was; SQLite: the copy's file
};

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

template <typename Act> double measure(Act&& act) {
    auto t0 = std::chrono::steady_clock::now();
    act();
    return ms(std::chrono::steady_clock::now() - t0);
}

std::string firstColumn(rt::Window& w, bool last) {
    rt::Queue& q = *w.control(1)->queue;
    if (q.count() == 0) return {};
    const std::byte* row = q.at(last ? q.count() : 1);
    return rt::Var::of(const_cast<std::byte*>(row), q.layout()[0]).trimmed();
}

// One round of the four operations on one view at one size. The tab change
// starts at the last row of the last page: the salesman (or location) of
// the last person (employee) lies in the middle of the new order.
void round(rt::Headless& h, const views::Instance& in, Samples& out) {
    std::string id = rt::upper(in.procedure) + "$QUICKWINDOW";
    rt::Window* w = nullptr;
    auto expect = [&](bool ok, const char* what) {
        if (!ok) fail(std::string(in.procedure) + ": " + what);
    };
    out["first page"].push_back(measure([&] {
        rt::runtime().start(std::string(in.procedure), views::procedure(in.procedure), 25000);
        h.run();
        w = &h.get(id);
    }));
    expect(w->control(1)->queue->count() == pageRows, "no first page");
    std::string top = firstColumn(*w, false);
    out["last page"].push_back(measure([&] { h.scroll(*w, 1, ev::ScrollBottom); }));
    expect(w->control(1)->selected == pageRows, "not on the last row");
    int tab = in.tabs.size() == 3 ? 3 : 2; // the salesman tab, or the location tab
    out["tab change"].push_back(measure([&] { h.chooseTab(*w, 2, tab); }));
    expect(w->control(1)->queue->count() == pageRows, "no page on the new tab");
    h.chooseTab(*w, 2, 1);
    h.scroll(*w, 1, ev::ScrollTop);
    expect(firstColumn(*w, false) == top, "not back at the top");
    out["ten page downs"].push_back(measure([&] {
        for (int i = 0; i < 10; ++i) h.scroll(*w, 1, ev::PageDown);
    }));
    h.closeWindow(*w);
    expect(!h.find(id), "did not close");
}

void bench(rt::Headless& h, const std::string& dsn, int bigRows, int rounds,
           std::string_view onlyView, std::string_view onlyType) {
    dict::globals().reset();
    dict::globals().connectString.assign(dsn);
    auto t0 = std::chrono::steady_clock::now();
    Sizes sizes(dsn, bigRows);
    std::printf("\n%s: the eight tables filled for %d and %d persons in %.1f s; a list of %d "
                "rows, median of %d rounds\n",
                dsn.c_str(), smallRows, bigRows, ms(std::chrono::steady_clock::now() - t0) / 1000,
                pageRows, rounds);
    std::printf("%-24s %-10s %-15s %9s %9s %7s\n", "view", "join type", "operation", "1K ms",
                "1M ms", "1M/1K");
    const char* operations[] = {"first page", "last page", "tab change", "ten page downs"};
    double worst = 0;
    std::string worstAt;
    for (const views::Instance& in : views::instances())
        for (const char* type : {"DB2", "FirstSQL", "Inner", "Microsoft", "None", "Watcom"}) {
            if ((!onlyView.empty() && in.procedure != onlyView) ||
                (!onlyType.empty() && type != onlyType))
                continue;
            dict::globals().driverOptions.assign(std::string("/JoinType=") + type);
            sizes.use(0);
            if (std::string no = refusal(in); !no.empty()) {
                std::printf("%-24s %-10s refused: %s\n", std::string(in.procedure).c_str(), type,
                            no.substr(0, no.find('\n')).c_str());
                continue;
            }
            Samples s[2];
            for (int r = -1; r < rounds; ++r) // round -1 warms up and is not counted
                for (int size = 0; size < 2; ++size) {
                    sizes.use(size);
                    Samples once;
                    round(h, in, r < 0 ? once : s[size]);
                }
            for (const char* op : operations) {
                double a = median(s[0][op]), b = median(s[1][op]);
                if (b / a > worst) {
                    worst = b / a;
                    worstAt = std::string(in.procedure) + " " + type + " " + op;
                }
                std::printf("%-24s %-10s %-15s %9.3f %9.3f %7.2f%s\n",
                            std::string(in.procedure).c_str(), type, op, a, b, b / a,
                            b / a > 1.5 ? "  over 1.5" : "");
            }
        }
    std::printf("%s: the largest ratio is %.2f (%s)\n", dsn.c_str(), worst, worstAt.c_str());
    dict::globals().driverOptions.assign("");
    sizes.use(1);
}

} // namespace

int main(int argc, char** argv) {
    odbc::registerDriver();
    common::install();
    views::registerWindows();
    auto rows = static_cast<int>(qv::benchenv::rowsArgument(argc, argv, 1000000));
    int rounds = argc > 2 ? std::atoi(argv[2]) : 11;
    std::string_view onlyView = argc > 3 ? argv[3] : "", onlyType = argc > 4 ? argv[4] : "";
    auto dsns = qv::benchenv::testDsns();
    rt::Headless h;
    h.listRows = pageRows;
    for (const std::string& dsn : dsns)
        bench(h, dsn, rows, rounds, onlyView, onlyType);
    return dsns.empty() ? 1 : 0;
}
