// The Person browse against table size: what each thing a user does costs
// (opening it, the two ends, pages, a row at each edge, the locator, the
// tabs, coming back to the window) on a 1,000-row and on a 1,000,000-row
// Person table, side by side in one run, with the rows each fetched and the
// statements each sent; then the peak memory while paging down through the
// whole big table. It runs the real browse on a thread of its own, fed by the
// headless front-end, with a list of 30 rows; once with the program's own
// driver options (none) and once with the primary key in ORDER BY. Rounds of
// their own call the Person form from the browse as a user does: an insert
// (numbered from the highest number, read through the primary key), saved and
// then changed and deleted again, and an insert cancelled, so that every round
// finds the table as it was.
//
// It works on the program's own tables: it REPLACES VexTestPer in every data
// source named in QV_TEST_DSNS (and creates VexTestEmp and VexTestState
// there if missing). Give it the test data sources only.
//
//   source tests/support/databases.sh start
//   /tmp/build-bench/bench/browse_bench [rows [rounds]]
//   source tests/support/databases.sh stop
#include "support.hpp"

#include "browse/browse.hpp"
#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "forms/forms.hpp"
#include "platform/headless/headless.hpp"
#include "platform/odbc/connection.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/odbc/traffic.hpp"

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
constexpr int sheet = 5; // BrowsePerson's tabs: PER:PerID, PER:StaKey, PER:SalesmanKey
constexpr std::string_view windowId = "BROWSEPERSON$QUICKWINDOW";
constexpr std::string_view formId = "UPDATEPERSON$QUICKWINDOW";

// What one operation took: its time and what it asked of the database.
struct Sample {
    double ms;
    double rows, statements;
};

template <typename Act> Sample measure(Act&& act) {
    odbc::Traffic before = odbc::traffic();
    double took = benchenv::timed(act);
    odbc::Traffic after = odbc::traffic();
    return {took, static_cast<double>(after.rows - before.rows),
            static_cast<double>(after.statements - before.statements)};
}

// The browse on its thread, as the frame starts it, and what its list shows.
class Browse {
  public:
    explicit Browse(rt::Headless& h) : h_(h) {}
    rt::Window& start() {
        rt::runtime().start("BrowsePerson", browse::procedure("BrowsePerson"), 50000);
        h_.run();
        w_ = &h_.get(windowId);
        return *w_;
    }
    void close() {
        h_.closeWindow(*w_);
        if (h_.find(windowId)) benchenv::fail("the browse did not close");
        w_ = nullptr;
    }
    rt::Window& w() { return *w_; }
    int rows() { return static_cast<int>(w_->control(1)->queue->count()); }
    int highlighted() { return id(w_->control(1)->selected); }
    int id(int row) { return static_cast<int>(cell(row, "PER:ID").number()); }
    std::string name(int row) { return cell(row, "PER:NAME").trimmed(); }

  private:
    rt::Var cell(int row, std::string_view field) {
        rt::Queue& q = *w_->control(1)->queue;
        const rt::Field& f = q.layout()[static_cast<std::size_t>(q.layout().find(field))];
        return rt::Var::of(const_cast<std::byte*>(q.at(static_cast<std::size_t>(row))), f);
    }

    rt::Headless& h_;
    rt::Window* w_ = nullptr;
};

// The 1K and the 1M Person table take turns under the one name the browse
// reads. Each is made as the program makes it (Table::create: the table and
// its indexes) and filled inside the database: all in Florida, which the
// browse's SQL filter keeps; ten records per salesman at either size, so
// that the Salesman tab has runs of equal keys.
void fillPerson(odbc::Connection& c, int count) {
    std::string person = c.dialect().ident(dict::tables().person.decl().externalName);
    // The row count comes from the command line: bound, as every value is.
    benchenv::fill(c, person, "n, 'Name ' || n, 'Home ' || n, 'FL', n % ?", count,
                   {odbc::Param::integer(count / 10)});
    // Autovacuum would gather these within the minute, InnoDB within
    // seconds; the benchmark does not wait. SQLite keeps none unless
    // asked, and the program never asks.
    std::string analyze = c.dialect().engine == odbc::Engine::Postgres  ? "ANALYZE " + person
                          : c.dialect().engine == odbc::Engine::MariaDb ? "ANALYZE TABLE " + person
                                                                        : "";
    if (analyze.empty()) return;
    if (rt::Error e = c.run(analyze)) benchenv::fail(analyze + ": " + e.driverText);
}

// Each operation's samples under its name; the names in the order of the round.
using Samples = std::map<std::string, std::vector<Sample>>;

// What a round notes down, and the check that it did what it measured.
struct Notes {
    int rows;
    std::vector<std::string>& names;
    Samples& out;
    void note(const std::string& name, Sample s) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        out[name].push_back(s);
    }
    void expect(bool ok, const char* what) const {
        if (!ok) benchenv::fail(std::string(what) + " at " + std::to_string(rows) + " rows");
    }
};

// One round of everything on one table size.
void round(rt::Headless& h, Browse& b, Notes& n) {
    auto note = [&](const std::string& name, Sample s) { n.note(name, s); };
    auto expect = [&](bool ok, const char* what) { n.expect(ok, what); };
    auto scroll = [&](int event) { return measure([&] { h.scroll(b.w(), 1, event); }); };
    const int rows = n.rows;

    note("open (first page)", measure([&] { b.start(); }));
    rt::Window& w = b.w();
    expect(b.rows() == pageRows && b.id(1) == 1, "the first page");
    note("row up on the first record", scroll(ev::ScrollUp));
    note("locate by a digit ('5')", measure([&] { h.key(w, '5', '5'); }));
    expect(b.id(1) == 5, "the locator");
    note("Ctrl+End (scroll bottom)", scroll(ev::ScrollBottom));
    expect(b.id(pageRows) == rows, "the last page");
    note("row down on the last record", scroll(ev::ScrollDown));
    for (int i = 0; i < 10; ++i)
        note("page up (x10)", scroll(ev::PageUp));
    expect(b.id(1) == rows - 11 * pageRows + 1, "ten pages up");
    note("row down on the page's last row", scroll(ev::ScrollDown));
    h.selectRow(w, 1, 1);
    note("row up on the page's first row", scroll(ev::ScrollUp));
    expect(b.id(1) == rows - 11 * pageRows + 1, "a row down and up");
    note("gain focus (rebuild)", measure([&] {
             w.post(ev::GainFocus);
             h.run();
         }));
    for (int i = 0; i < 10; ++i)
        note("page down (x10)", scroll(ev::PageDown));
    expect(b.id(pageRows) == rows, "ten pages down");
    note("Ctrl+Home (scroll top)", scroll(ev::ScrollTop));
    h.selectRow(w, 1, 7);
    note("tab 2 (PER:StaKey)", measure([&] { h.chooseTab(w, sheet, 2); }));
    expect(b.rows() == pageRows, "the State tab");
    note("page down on tab 2", scroll(ev::PageDown));
    note("tab 3 (PER:SalesmanKey)", measure([&] { h.chooseTab(w, sheet, 3); }));
    expect(b.rows() == pageRows, "the Salesman tab");
    note("page down on tab 3", scroll(ev::PageDown));
    note("tab 1 (PER:PerID)", measure([&] { h.chooseTab(w, sheet, 1); }));
    expect(b.rows() == pageRows, "back on the first tab");
    b.close();
}

// The Person form called from the browse, on the last record and past it:
// the new record is numbered from the highest, saved (the browse then shows
// it, the last record), changed and deleted again; then an insert is
// cancelled, which gives its reserved row back. The record buffers are the
// browse thread's, so the checks read what the list shows.
void formRound(rt::Headless& h, Browse& b, Notes& notes) {
    auto note = [&](const std::string& name, Sample s) { notes.note(name, s); };
    auto expect = [&](bool ok, const char* what) { notes.expect(ok, what); };
    const int rows = notes.rows;
    const forms::Controls n = forms::controlsOf(*forms::instance("UpdatePerson"));
    auto form = [&]() -> rt::Window& {
        rt::Window* f = h.find(formId);
        if (!f) benchenv::fail("the Person form did not open at " + std::to_string(rows) + " rows");
        return *f;
    };

    rt::Window& w = b.start();
    note("form for insert (Insert key)", measure([&] { h.key(w, rt::key::Insert); }));
    h.type(form(), n.entries[0], "Inserted");
    h.type(form(), n.entries[2], "FL");
    note("save the insert (OK)", measure([&] { h.click(form(), n.ok); }));
    expect(!h.find(formId) && b.highlighted() == rows + 1, "the inserted record highlighted");
    note("form for change (Ctrl+Enter)", measure([&] { h.key(w, rt::key::CtrlEnter); }));
    h.type(form(), n.entries[0], "Changed");
    note("save a change (OK)", measure([&] { h.click(form(), n.ok); }));
    expect(!h.find(formId) && b.highlighted() == rows + 1 &&
               b.name(w.control(1)->selected) == "Changed",
           "the changed record highlighted");
    h.answer(rt::button::Ok);
    note("delete (Delete key, OK)", measure([&] { h.key(w, rt::key::Delete); }));
    expect(b.highlighted() == rows, "the record before the deleted one highlighted");
    h.key(w, rt::key::Insert);
    note("cancel an insert (row given back)", measure([&] { h.click(form(), n.cancel); }));
    expect(!h.find(formId) && b.highlighted() == rows && b.id(b.rows()) == rows,
           "the last page after a cancelled insert");
    b.close();
}

double field(const std::vector<Sample>& v, double Sample::*f) {
    std::vector<double> x;
    for (const Sample& s : v)
        x.push_back(s.*f);
    return benchenv::median(x);
}

double most(const std::vector<Sample>& v, double Sample::*f) {
    double m = 0;
    for (const Sample& s : v)
        m = std::max(m, s.*f);
    return m;
}

void report(const char* what, const std::string& dsn, const std::string& options, int bigRows,
            int rounds, const std::vector<std::string>& names, const Samples (&s)[2]) {
    std::printf("\n%s on %s, driver options \"%s\": %d and %d rows, a list of %d rows, median "
                "of %d rounds\n(rows: fetched from the driver, median, and the most at 1M; sql: "
                "statements executed)\n",
                what, dsn.c_str(), options.c_str(), smallRows, bigRows, pageRows, rounds);
    std::printf("%-32s %9s %9s %7s %9s %9s %8s %6s %6s\n", "operation", "1K ms", "1M ms", "1M/1K",
                "rows 1K", "rows 1M", "max 1M", "sql 1K", "sql 1M");
    for (const std::string& n : names) {
        double a = field(s[0].at(n), &Sample::ms), b = field(s[1].at(n), &Sample::ms);
        std::printf("%-32s %9.3f %9.3f %7.2f %9.0f %9.0f %8.0f %6.0f %6.0f%s\n", n.c_str(), a, b,
                    b / a, field(s[0].at(n), &Sample::rows), field(s[1].at(n), &Sample::rows),
                    most(s[1].at(n), &Sample::rows), field(s[0].at(n), &Sample::statements),
                    field(s[1].at(n), &Sample::statements), b / a > 1.5 ? "  over 1.5" : "");
    }
}

// Page down from the top to the last record of the big table; the peak
// memory is reset first, so that it shows what the paging itself took.
void pageThrough(rt::Headless& h, Browse& b, const std::string& dsn, int rows) {
    b.start();
    bool reset = benchenv::resetPeak();
    long before = benchenv::statusKib("VmHWM:");
    odbc::Traffic t0 = odbc::traffic();
    auto c0 = std::chrono::steady_clock::now();
    long pages = 0;
    double worst = 0;
    while (b.id(b.rows()) != rows) {
        Sample s = measure([&] { h.scroll(b.w(), 1, ev::PageDown); });
        worst = std::max(worst, s.rows);
        if (++pages > rows) benchenv::fail("paging down never reached the last record");
    }
    double took = benchenv::msSince(c0) / 1000;
    odbc::Traffic t1 = odbc::traffic();
    std::printf("%s: %ld page downs through %d rows in %.1f s: %llu rows fetched (at most %.0f "
                "per page), %llu statements; VmHWM %ld MiB before, %ld MiB after%s\n",
                dsn.c_str(), pages, rows, took, static_cast<unsigned long long>(t1.rows - t0.rows),
                worst, static_cast<unsigned long long>(t1.statements - t0.statements),
                before / 1024, benchenv::statusKib("VmHWM:") / 1024,
                reset ? "" : " (the peak could not be reset)");
    b.close();
}

void bench(rt::Headless& h, const std::string& dsn, int bigRows, int rounds) {
    dict::globals().reset();
    dict::globals().connectString.assign(dsn);
    auto t0 = std::chrono::steady_clock::now();
    auto held = benchenv::connect(dsn); // a data source that is not there is said so first
    for (rt::Table* t : {&dict::tables().employee, &dict::tables().state}) {
        common::openCheck(*t); // creates what is missing, as the browse would
        t->close();
    }
    // VexTestPer is left holding one of the two sizes.
    benchenv::TwoSizes sizes(dsn, "QvBench", {&dict::tables().person}, smallRows, bigRows,
                             fillPerson);
    std::printf("%s: Person filled with %d and %d rows in %.1f s\n", dsn.c_str(), smallRows,
                bigRows, benchenv::msSince(t0) / 1000);
    Browse b(h);
    // The form's rounds run on their own: as long as a change of tab reads
    // the whole table, it leaves the database's page cache cold for whatever
    // follows it, and that would be counted against the form.
    using Round = void (*)(rt::Headless&, Browse&, Notes&);
    const std::pair<const char*, Round> kinds[] = {{"The Person browse", round},
                                                   {"The Person form from the browse", formRound}};
    for (const char* options : {"", "/UsePrimary=TRUE"})
        for (const auto& [what, roundOf] : kinds) {
            Round one = roundOf; // a lambda may not capture a structured binding in Clang 14
            dict::globals().driverOptions.assign(options);
            std::vector<std::string> names;
            Samples s[2];
            sizes.rounds(rounds, s, [&](int rows, Samples& out) {
                Notes n{rows, names, out};
                one(h, b, n);
            });
            report(what, dsn, options, bigRows, rounds, names, s);
        }
    dict::globals().driverOptions.assign("");
    sizes.use(1);
    pageThrough(h, b, dsn, bigRows);
}

} // namespace

int main(int argc, char** argv) {
    odbc::registerDriver();
    common::install();
    browse::registerWindows();
    forms::registerForms();
    auto rows = static_cast<int>(qv::benchenv::rowsArgument(argc, argv, 1000000));
    int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    rt::Headless h;
    h.listRows = pageRows;
    return benchenv::overTestDsns([&](const std::string& dsn) { bench(h, dsn, rows, rounds); });
}
