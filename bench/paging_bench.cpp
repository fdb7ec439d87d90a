// Paging cost against table size: the time to read one page of 30 records at
// the start, the middle and the end of a 1,000,000-row Person table, each
// as a ratio to the same read on a 1,000-row table, measured side by side in
// one run; and the peak memory while paging through the whole big table.
//
//   source tests/support/databases.sh start
//   ./build-odbc/bench/paging_bench [rows]
//   source tests/support/databases.sh stop
#include "support.hpp"
#include "dictionary/dictionary.hpp"
#include "platform/odbc/connection.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/runtime/file.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace qv;
using qv::benchenv::check;

namespace {

constexpr int pageSize = 30;
constexpr int repetitions = 200;

// Fills the table inside the database: the fixture only, not the driver.
void fill(const std::string& dsn, rt::Table& t, int rows) {
    auto c = benchenv::connect(dsn);
    // Fifty two-letter state codes, so that StaKey has long duplicate runs.
    std::string codes = "'ALAKAZARCACOCTDEFLGAHIIDILINIAKSKYLAMEMDMAMIMNMSMOMTNENVNHNJNMNYNC"
                        "NDOHOKORPARISCSDTNTXUTVTVAWAWVWIWY'";
    std::string values =
        "n, 'Name ' || n, 'Home', substr(" + codes + ", (n * 37 % 50) * 2 + 1, 2), n % 1000";
    std::string table = c->dialect().ident(t.decl().externalName);
    benchenv::fill(*c, table, values, rows);
    c->run(qv::benchenv::analyzeSql(c->dialect(), {table}));
}

// Person's layout under a name of the benchmark's own.
struct Fixture {
    benchenv::BenchTable person;
    rt::Table& table = person.table;
    rt::View view;
    Fixture(const std::string& name, const rt::FixedString<80>* connect,
            const rt::FixedString<80>* options)
        : person(dict::declarations()[0], name, connect, options), view({&table, {}, {}}) {}
};

enum class Where { Start, Middle, End };
const char* whereName(Where w) {
    return w == Where::Start ? "start" : w == Where::Middle ? "middle" : "end";
}

// One page the way the list engine reads it: open the view at its start or
// at a position, read 30 records, close the view.
double page(Fixture& f, const rt::Key& key, Where w, const std::string& middle) {
    return benchenv::timedPage(f.view, pageSize, w == Where::End, [&] {
        if (w == Where::Middle)
            f.view.openAt(key, middle);
        else
            f.view.open(key);
    });
}

void bench(const std::string& dsn, int bigRows) {
    // The keyset's own cost: with the primary key in ORDER BY no run of
    // equal keys is read whole (joins_bench measures that case).
    rt::FixedString<80> connect(dsn), options("/UsePrimary=TRUE");
    Fixture small("QvBench1k", &connect, &options), big("QvBench1m", &connect, &options);
    for (auto [f, rows] : {std::pair{&small, 1000}, std::pair{&big, bigRows}}) {
        auto t0 = std::chrono::steady_clock::now();
        f->table.create();
        check("create");
        fill(dsn, f->table, rows);
        f->table.open();
        check("open");
        std::printf("%-14s %8d rows filled in %.1f s\n", dsn.c_str(), rows,
                    benchenv::msSince(t0) / 1000);
    }
    std::printf("%-14s %-16s %-7s %12s %12s %7s\n", "database", "key", "where", "1k ms/page",
                "1M ms/page", "ratio");
    for (const char* keyName : {"PER:PerID", "PER:StaKey"}) {
        for (Where w : {Where::Start, Where::Middle, Where::End}) {
            std::string mid[2];
            Fixture* fs[2] = {&small, &big};
            for (int i = 0; i < 2; ++i) {
                rt::Table& t = fs[i]->table;
                t.field("ID").setNumber(i == 0 ? 500 : bigRows / 2);
                t.get(*t.primaryKey());
                check("middle");
                mid[i] = t.position(*t.key(keyName));
            }
            auto [a, b] = benchenv::sideBySide(
                repetitions, [&] { return page(small, *small.table.key(keyName), w, mid[0]); },
                [&] { return page(big, *big.table.key(keyName), w, mid[1]); });
            std::printf("%-14s %-16s %-7s %12.3f %12.3f %7.2f\n", dsn.c_str(), keyName,
                        whereName(w), a, b, b / a);
        }
    }
    // Peak memory while paging through the whole big table in a key order.
    benchenv::resetPeak();
    long before = benchenv::statusKib("VmRSS:");
    const rt::Key& sta = *big.table.key("PER:StaKey");
    big.view.open(sta);
    long rows = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (big.view.next(); rt::errorCode() == 0; big.view.next())
        ++rows;
    big.view.close();
    std::printf("%-14s paged %ld rows by PER:StaKey in %.1f s; RSS %ld MiB before, peak %ld MiB\n",
                dsn.c_str(), rows, benchenv::msSince(t0) / 1000, before / 1024,
                benchenv::statusKib("VmHWM:") / 1024);
    small.table.close();
    big.table.close();
}

} // namespace

int main(int argc, char** argv) {
    odbc::registerDriver();
    auto rows = static_cast<int>(qv::benchenv::rowsArgument(argc, argv, 1000000));
    return benchenv::overTestDsns([&](const std::string& dsn) { bench(dsn, rows); });
}
