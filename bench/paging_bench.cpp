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
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace qv;
using qv::benchenv::check;
using qv::benchenv::median;
using qv::benchenv::ms;

namespace {

constexpr int pageSize = 30;
constexpr int repetitions = 200;

// Person's layout under names of the benchmark's own; index names are
// per schema, so each table has its own.
struct BenchDecl {
    std::string external, pk, staKey, salesmanKey;
    rt::TableDecl decl;
    explicit BenchDecl(const std::string& name)
        : external(name), pk(name + "PK"), staKey(name + "StaKey"), salesmanKey(name + "SalKey") {
        const rt::TableDecl& person = dict::declarations()[0];
        decl = person;
        decl.externalName = external;
        decl.keys[0].sqlName = pk;
        decl.keys[1].sqlName = staKey;
        decl.keys[2].sqlName = salesmanKey;
    }
};

long kib(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

// Fills the table inside the database: the fixture only, not the driver.
void fill(const std::string& dsn, rt::Table& t, int rows) {
    rt::Error e;
    auto c = odbc::Connection::get(dsn, e);
    if (!c) {
        std::fprintf(stderr, "%s: %s\n", dsn.c_str(), e.driverText.c_str());
        std::exit(1);
    }
    // Fifty two-letter state codes, so that StaKey has long duplicate runs.
    std::string codes = "'ALAKAZARCACOCTDEFLGAHIIDILINIAKSKYLAMEMDMAMIMNMSMOMTNENVNHNJNMNYNC"
                        "NDOHOKORPARISCSDTNTXUTVTVAWAWVWIWY'";
    std::string values =
        "n, 'Name ' || n, 'Home', substr(" + codes + ", (n * 37 % 50) * 2 + 1, 2), n % 1000";
    std::string table = c->dialect().ident(t.decl().externalName);
    c->begin(0);
    if (rt::Error r = qv::benchenv::fillNumbered(*c, table, values, rows)) {
        std::fprintf(stderr, "fill: %s\n", r.driverText.c_str());
        std::exit(1);
    }
    c->commit();
    c->run(qv::benchenv::analyzeSql(c->dialect(), {table}));
}

struct Fixture {
    BenchDecl decl;
    rt::Table table;
    rt::View view;
    Fixture(const std::string& name, const rt::FixedString<80>* connect,
            const rt::FixedString<80>* options)
        : decl(name), table(decl.decl, connect, options), view({&table, {}, {}}) {}
};

enum class Where { Start, Middle, End };
const char* whereName(Where w) {
    return w == Where::Start ? "start" : w == Where::Middle ? "middle" : "end";
}

// One page the way the list engine reads it: open the view at its start or
// at a position, read 30 records, close the view.
double page(Fixture& f, const rt::Key& key, Where w, const std::string& middle) {
    auto t0 = std::chrono::steady_clock::now();
    if (w == Where::Middle)
        f.view.openAt(key, middle);
    else
        f.view.open(key);
    for (int i = 0; i < pageSize; ++i) {
        w == Where::End ? f.view.previous() : f.view.next();
        check("read");
    }
    f.view.close();
    return ms(std::chrono::steady_clock::now() - t0);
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
                    ms(std::chrono::steady_clock::now() - t0) / 1000);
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
            std::vector<double> times[2];
            for (int r = 0; r < repetitions; ++r)
                for (int i = 0; i < 2; ++i)
                    times[i].push_back(page(*fs[i], *fs[i]->table.key(keyName), w, mid[i]));
            double a = median(times[0]), b = median(times[1]);
            std::printf("%-14s %-16s %-7s %12.3f %12.3f %7.2f\n", dsn.c_str(), keyName,
                        whereName(w), a, b, b / a);
        }
    }
    // Peak memory while paging through the whole big table in a key order.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = kib("VmRSS:");
    const rt::Key& sta = *big.table.key("PER:StaKey");
    big.view.open(sta);
    long rows = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (big.view.next(); rt::errorCode() == 0; big.view.next())
        ++rows;
    big.view.close();
    std::printf("%-14s paged %ld rows by PER:StaKey in %.1f s; RSS %ld MiB before, peak %ld MiB\n",
                dsn.c_str(), rows, ms(std::chrono::steady_clock::now() - t0) / 1000, before / 1024,
                kib("VmHWM:") / 1024);
    small.table.close();
    big.table.close();
}

} // namespace

int main(int argc, char** argv) {
    odbc::registerDriver();
    auto rows = static_cast<int>(qv::benchenv::rowsArgument(argc, argv, 1000000));
    auto dsns = qv::benchenv::testDsns();
    for (const std::string& dsn : dsns) bench(dsn, rows);
    return dsns.empty() ? 1 : 0;
}
