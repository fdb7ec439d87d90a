// Joined paging against table size: one page of 30 rows at the end of a
// 1,000,000-row MultiPerson table through the MultiComplex view, for each
// join type, as a ratio to the same read over 1,000 rows, measured side by
// side in one run. Then, without the primary key in ORDER BY, pages in the
// order of a key whose largest run of equal values holds a tenth of the
// table (100,000 rows of 1,000,000): the driver reads that run whole to
// order it.
//
//   source tests/support/databases.sh start
//   ./build-joins/bench/joins_bench [rows]
//   source tests/support/databases.sh stop
#include "support.hpp"
#include "dictionary/dictionary.hpp"
#include "platform/odbc/connection.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/runtime/file.hpp"
#include "views/joined_views.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qv;
using qv::benchenv::check;

namespace {

constexpr int pageSize = 30;

// The program's declaration of a table. An alias names the SQL table of
// another and shares its indexes.
const rt::TableDecl& layout(std::string_view label) {
    for (const rt::TableDecl& d : dict::declarations())
        if (d.label == label) return d;
    benchenv::fail("no table " + std::string(label));
}

// Rows generated inside the database from n = 1 .. rows: the fixture only,
// not the driver.
void fill(odbc::Connection& c, const rt::Table& t, int rows, const std::string& values) {
    benchenv::fill(c, c.dialect().ident(t.decl().externalName), values, rows);
}

// Fifty two-letter codes.
const std::string codes = "'ALAKAZARCACOCTDEFLGAHIIDILINIAKSKYLAMEMDMAMIMNMSMOMTNENVNHNJNMNYNC"
                          "NDOHOKORPARISCSDTNTXUTVTVAWAWVWIWY'";
std::string code(const std::string& of) {
    return "substr(" + codes + ", (" + of + ") % 50 * 2 + 1, 2)";
}

// Every tenth person lives in ("ZZ", "ZZ"), the last run in the order of
// PER2:StaKey and its largest; half of the salesmen are missing.
const std::string personValues =
    "n, 'Name ' || n, 'Home', CASE WHEN n % 10 = 0 THEN 'ZZ' ELSE 'US' END, "
    "CASE WHEN n % 10 = 0 THEN 'ZZ' ELSE " +
    code("n * 37") + " END, n % 1000, CASE WHEN n % 2 = 0 THEN 'A' ELSE 'B' END";

struct Station {
    rt::FixedString<80> connect, options;
    std::map<std::string, std::unique_ptr<benchenv::BenchTable>, std::less<>> tables;
    explicit Station(const std::string& dsn) : connect(dsn) {}
    rt::Table& add(std::string_view label, const std::string& name) {
        auto t = std::make_unique<benchenv::BenchTable>(layout(label), name, &connect, &options);
        rt::Table& out = t->table;
        tables[std::string(label) + name] = std::move(t);
        return out;
    }
};

struct Fixture {
    rt::Table& person;
    std::map<std::string, rt::Table*, std::less<>> parents;
    rt::View view;
    Fixture(rt::Table& p, std::map<std::string, rt::Table*, std::less<>> others)
        : person(p), parents(std::move(others)),
          view(views::viewDecl(views::joinedView("MultiComplex"), [this](std::string_view l) {
              return l == "MultiPerson" ? &person : parents.at(std::string(l));
          })) {}
};

// One page the way the list engine reads it: open the view at its start or
// at a position, read 30 rows, close the view.
double page(Fixture& f, const rt::Key& key, const std::string& at, bool backward) {
    return benchenv::timedPage(f.view, pageSize, backward, [&] { f.view.openAt(key, at); });
}

// The two sizes side by side, as many times as about two seconds allow
// (at least five, at most 200); the medians.
std::pair<double, double> sideBySide(Fixture& small, Fixture& big, const rt::Key& smallKey,
                                     const rt::Key& bigKey, const std::string& smallAt,
                                     const std::string& bigAt, bool backward) {
    auto a = [&] { return page(small, smallKey, smallAt, backward); };
    auto b = [&] { return page(big, bigKey, bigAt, backward); };
    double first = a() + b();
    return benchenv::sideBySide(std::clamp(static_cast<int>(2000 / std::max(first, 0.01)), 5, 200),
                                a, b);
}

// A position inside the run of ("ZZ", "ZZ"): the person in its middle.
std::string middleOfRun(rt::Table& person, int rows) {
    person.field("ID").setNumber(rows / 20 * 10);
    person.get(*person.primaryKey());
    check("middle");
    return person.position(*person.key("PER2:StaKey"));
}

// The database's message when it refuses the view's SQL, or nothing.
std::string refusal(Fixture& f, const rt::Key& key) {
    f.view.open(key); // the driver asks the database at the open
    std::string message = rt::errorCode() == rt::err::Driver ? rt::lastError().driverText : "";
    if (f.view.isOpen()) f.view.close();
    return message;
}

void bench(const std::string& dsn, int bigRows) {
    auto c = benchenv::connect(dsn);
    Station st(dsn);
    std::map<std::string, rt::Table*, std::less<>> parents{
        {"MultiEmployee", &st.add("MultiEmployee", "QvJbEmp")},
        {"MultiLocation", &st.add("MultiLocation", "QvJbLoc")},
        {"MultiState", &st.add("MultiState", "QvJbSta")}};
    rt::Table& small = st.add("MultiPerson", "QvJbPer1k");
    rt::Table& big = st.add("MultiPerson", "QvJbPer1m");
    auto t0 = std::chrono::steady_clock::now();
    for (rt::Table* t : {parents["MultiEmployee"], parents["MultiLocation"], parents["MultiState"],
                         &small, &big}) {
        t->create();
        check("create");
    }
    fill(*c, *parents["MultiEmployee"], 1000, "n - 1, 'A', 'Emp ' || n, (n - 1) % 100, 1");
    fill(*c, *parents["MultiLocation"], 100, "n - 1, 1, 'Loc ' || n, 'US', " + code("n - 1"));
    fill(*c, *parents["MultiState"], 50, "'US', " + code("n - 1") + ", 'State ' || n");
    fill(*c, small, 1000, personValues);
    fill(*c, big, bigRows, personValues);
    std::vector<std::string> names;
    for (rt::Table* t : {parents["MultiEmployee"], parents["MultiLocation"], parents["MultiState"],
                         &small, &big})
        names.push_back(c->dialect().ident(t->decl().externalName));
    c->run(qv::benchenv::analyzeSql(c->dialect(), names));
    // The alias names MultiState's SQL table and so its indexes.
    rt::Table& aliasTable = st.add("MultiStateAlias", "QvJbSta");
    parents["MultiStateAlias"] = &aliasTable;
    for (rt::Table* t : {parents["MultiEmployee"], parents["MultiLocation"], parents["MultiState"],
                         &aliasTable, &small, &big}) {
        t->open();
        check("open");
    }
    std::printf("%-14s %d and %d rows filled in %.1f s\n", dsn.c_str(), 1000, bigRows,
                benchenv::msSince(t0) / 1000);

    Fixture fs(small, parents), fb(big, parents);
    const rt::Key& byId = *small.primaryKey();
    const rt::Key& byIdBig = *big.primaryKey();
    std::printf("%-14s %-10s %-32s %12s %12s %8s\n", "database", "join type", "page", "1k ms",
                "1M ms", "1M/1k");
    for (const char* type : {"Microsoft", "DB2", "Watcom", "FirstSQL", "Inner", "None"})
        for (const char* nesting : {"TRUE", "FALSE"}) {
            std::string name = std::string("last, PER2:PerID, nesting ") + nesting;
            st.options.assign(std::string("/JoinType=") + type + " /Nesting=" + nesting +
                              " /UsePrimary=TRUE");
            if (std::string no = refusal(fs, byId); !no.empty()) {
                std::printf("%-14s %-10s %-32s refused: %s\n", dsn.c_str(), type, name.c_str(),
                            no.c_str());
                continue;
            }
            auto [a, b] = sideBySide(fs, fb, byId, byIdBig, {}, {}, true);
            std::printf("%-14s %-10s %-32s %12.3f %12.3f %8.2f\n", dsn.c_str(), type, name.c_str(),
                        a, b, b / a);
        }
    // The largest run of equal keys: 100 rows of 1,000, a tenth of the big table.
    const rt::Key& bySta = *small.key("PER2:StaKey");
    const rt::Key& byStaBig = *big.key("PER2:StaKey");
    std::string mid[2] = {middleOfRun(small, 1000), middleOfRun(big, bigRows)};
    std::printf("%-14s %-10s %-32s %12s %12s %8s %9s\n", "database", "UsePrimary", "page", "1k ms",
                "1M ms", "1M/1k", "off/on 1M");
    std::map<std::string, double> onBig;
    for (bool on : {true, false}) {
        st.options.assign(std::string("/JoinType=Microsoft /Nesting=TRUE") +
                          (on ? " /UsePrimary=TRUE" : ""));
        for (int where = 0; where < 2; ++where) {
            const char* name = where == 0 ? "last, PER2:StaKey" : "middle of the run, forward";
            auto [a, b] = sideBySide(fs, fb, bySta, byStaBig, where ? mid[0] : std::string(),
                                     where ? mid[1] : std::string(), where == 0);
            if (on) onBig[name] = b;
            std::printf("%-14s %-10s %-32s %12.3f %12.3f %8.2f", dsn.c_str(), on ? "TRUE" : "FALSE",
                        name, a, b, b / a);
            if (!on) std::printf(" %9.1f", b / onBig[name]);
            std::printf("\n");
        }
    }
    for (auto& [name, t] : st.tables)
        if (t->table.isOpen()) t->table.close();
}

} // namespace

int main(int argc, char** argv) {
    odbc::registerDriver();
    auto rows = static_cast<int>(qv::benchenv::rowsArgument(argc, argv, 1000000));
    return benchenv::overTestDsns([&](const std::string& dsn) { bench(dsn, rows); });
}
