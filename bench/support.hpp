// What every benchmark here shares: it runs over the data sources the test
// command starts (tests/support/databases.sh), named in QV_TEST_DSNS.
#pragma once

#include "platform/odbc/connection.hpp"
#include "platform/runtime/file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qv::benchenv {

// The started data sources; none (and a hint on standard error) when the
// databases were not started.
inline std::vector<std::string> testDsns() {
    std::vector<std::string> dsns;
    if (const char* env = std::getenv("QV_TEST_DSNS")) {
        std::istringstream in(env);
        for (std::string d; in >> d;)
            dsns.push_back(d);
    }
    if (dsns.empty())
        std::fprintf(stderr, "QV_TEST_DSNS names no data source "
                             "(source tests/support/databases.sh start)\n");
    return dsns;
}

// Runs bench(dsn) over every started data source; the exit status.
template <typename Bench> int overTestDsns(Bench&& bench) {
    std::vector<std::string> dsns = testDsns();
    for (const std::string& dsn : dsns)
        bench(dsn);
    return dsns.empty() ? 1 : 0;
}

// The row count given on the command line, or the default.
inline long rowsArgument(int argc, char** argv, long fallback) {
    return argc > 1 ? std::strtol(argv[1], nullptr, 10) : fallback;
}

inline double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double msSince(std::chrono::steady_clock::time_point t0) {
    return ms(std::chrono::steady_clock::now() - t0);
}

// What one call of act took, in milliseconds.
template <typename Act> double timed(Act&& act) {
    auto t0 = std::chrono::steady_clock::now();
    act();
    return msSince(t0);
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The two sizes timed in turn, reps times each, so that a change in the
// machine's load falls on both alike; the medians.
template <typename Small, typename Big>
std::pair<double, double> sideBySide(int reps, Small&& small, Big&& big) {
    std::vector<double> a, b;
    for (int r = 0; r < reps; ++r) {
        a.push_back(small());
        b.push_back(big());
    }
    return {median(a), median(b)};
}

// A benchmark that cannot go on says why, under its own name, and stops.
[[noreturn]] inline void fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    std::exit(1);
}

// A benchmark whose fixture fails has nothing to measure: say why and stop.
inline void check(const char* what) {
    if (rt::errorCode() != 0) {
        std::fprintf(stderr, "%s: error %d %s %s\n", what, rt::errorCode(),
                     rt::lastError().driverCode.c_str(), rt::lastError().driverText.c_str());
        std::exit(1);
    }
}

inline std::shared_ptr<odbc::Connection> connect(const std::string& dsn) {
    rt::Error e;
    auto c = odbc::Connection::get(dsn, e);
    if (!c) fail(dsn + ": " + e.driverText);
    return c;
}

// A field of /proc/self/status ("VmRSS:", "VmHWM:"), in KiB.
inline long statusKib(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

// Sets the peak (VmHWM) back to the present size, so that it shows what
// follows; false where the kernel refused.
inline bool resetPeak() {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    return static_cast<bool>(reset);
}

// Fills a fixture table inside the database, not through the driver: INSERT
// INTO table SELECT values for n = 1 .. count, where `values` uses n and the
// bound numbers in the order they stand in it. Fixture SQL is written as
// SQLite and PostgreSQL read it, integer division with " / " and texts
// joined with ||; MariaDB divides integers with DIV, and joins texts with ||
// only under PIPES_AS_CONCAT, set for the statement alone.
inline rt::Error fillNumbered(odbc::Connection& c, const std::string& table,
                              const std::string& values, int count,
                              std::vector<odbc::Param> numbers = {}) {
    const odbc::Dialect& d = c.dialect();
    std::string insert = "INSERT INTO " + table + " SELECT " + values + " FROM ";
    switch (d.engine) {
    case odbc::Engine::Postgres:
        numbers.push_back(odbc::Param::integer(count));
        return c.run(insert + "generate_series(1, ?) AS g(n)", numbers);
    case odbc::Engine::MariaDb: {
        for (std::size_t at = 0; (at = insert.find(" / ", at)) != std::string::npos;)
            insert.replace(at, 3, " DIV ");
        numbers.push_back(odbc::Param::integer(count));
        if (rt::Error e = c.run("SET @qv_fixture_mode = @@SESSION.sql_mode, SESSION sql_mode = "
                                "CONCAT(@@SESSION.sql_mode, ',PIPES_AS_CONCAT')"))
            return e;
        // The sequence engine's numbers; unsigned, so n - 1000 could not go below 0.
        rt::Error e = c.run(insert + "(SELECT CAST(seq AS SIGNED) AS n FROM "
                                     "seq_1_to_4294967295 WHERE seq <= ?) AS g",
                            numbers);
        rt::Error back = c.run("SET SESSION sql_mode = @qv_fixture_mode");
        return e ? e : back;
    }
    default:
        numbers.insert(numbers.begin(), odbc::Param::integer(count));
        return c.run(
            "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < ?) " +
                insert + "g",
            numbers);
    }
}

// fillNumbered in a transaction of its own; a fixture that fails stops the
// benchmark.
inline void fill(odbc::Connection& c, const std::string& table, const std::string& values,
                 int count, std::vector<odbc::Param> numbers = {}) {
    c.begin(0);
    if (rt::Error e = fillNumbered(c, table, values, count, std::move(numbers)))
        fail("fill " + table + ": " + e.driverText);
    c.commit();
}

// The statement that gathers the statistics of the tables (all of them where
// the database can say so).
inline std::string analyzeSql(const odbc::Dialect& d, const std::vector<std::string>& tables) {
    if (d.engine != odbc::Engine::MariaDb) return "ANALYZE";
    std::string s = "ANALYZE TABLE ";
    for (std::size_t i = 0; i < tables.size(); ++i)
        s += (i ? ", " : "") + tables[i];
    return s;
}

// A table of the program's layout under a name of the benchmark's own;
// index names are per schema, so each gets its own. The declaration points
// into the names held here, so it stays where it was made.
struct BenchTable {
    std::string external;
    std::vector<std::string> indexes;
    rt::TableDecl decl;
    rt::Table table;
    BenchTable(const rt::TableDecl& layout, std::string name, const rt::FixedString<80>* connect,
               const rt::FixedString<80>* options)
        : external(std::move(name)), decl(named(layout, external, indexes)),
          table(decl, connect, options) {}
    BenchTable(const BenchTable&) = delete;
    BenchTable& operator=(const BenchTable&) = delete;

  private:
    static rt::TableDecl named(rt::TableDecl d, const std::string& name,
                               std::vector<std::string>& indexes) {
        d.externalName = name;
        for (std::size_t k = 0; k < d.keys.size(); ++k)
            indexes.push_back(name + "K" + std::to_string(k));
        for (std::size_t k = 0; k < d.keys.size(); ++k)
            d.keys[k].sqlName = indexes[k];
        return d;
    }
};

// One page the way the list engine reads it: the view opened (by `open`),
// `rows` records read forward or backward, the view closed; the
// milliseconds it took.
template <typename Open> double timedPage(rt::View& view, int rows, bool backward, Open&& open) {
    return timed([&] {
        open();
        check("open");
        for (int i = 0; i < rows; ++i) {
            backward ? view.previous() : view.next();
            check("read");
        }
        view.close();
    });
}

// The program's tables at two sizes under the names it reads, taking turns
// within one run, so that both are measured side by side. PostgreSQL: the
// big set lives in a schema of its own, put first on the search path while
// it is in use. SQLite: the small set lives in an attached copy of the
// database, which the names reach while main's tables are renamed away.
// MariaDB: the set not in use waits under other names, and one RENAME
// TABLE swaps the two. The connection is held throughout: the path and the
// attachment are its own.
class TwoSizes {
  public:
    // Fills the tables, just created, with so many rows.
    using Fill = std::function<void(odbc::Connection&, int rows)>;

    // `tag` names what is the benchmark's own: the schema, the attached
    // file and the names the waiting tables take.
    TwoSizes(const std::string& dsn, std::string tag, std::vector<rt::Table*> tables, int smallRows,
             int bigRows, Fill fill)
        : c_(connect(dsn)), tag_(std::move(tag)), schema_(lower(tag_)),
          tables_(std::move(tables)), rows_{smallRows, bigRows}, fill_(std::move(fill)) {
        if (postgres()) {
            path_ = text("SHOW search_path");
            run("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
            run("CREATE SCHEMA " + schema_);
            setPath(schema_ + ", " + path_);
            make(1);
            setPath(path_);
            make(0);
            inUse_ = 0;
        } else if (maria()) {
            for (rt::Table* t : tables_)
                run("DROP TABLE IF EXISTS " + renamed(*t, "Other")); // left by a run that failed
            make(0);
            std::string renames;
            for (rt::Table* t : tables_)
                renames += (renames.empty() ? "" : ", ") + name(*t) + " TO " + renamed(*t, "Other");
            run("RENAME TABLE " + renames);
            make(1);
            inUse_ = 1;
        } else {
            path_ = text("SELECT file FROM pragma_database_list WHERE name = 'main'") + "." +
                    schema_ + "-1k";
            for (rt::Table* t : tables_)
                run("DROP TABLE IF EXISTS main." + renamed(*t, "Big")); // left by a run that failed
            make(0);
            std::filesystem::remove(path_);
            run("VACUUM INTO ?", {odbc::Param::string(path_)});
            make(1);
            run("ATTACH DATABASE ? AS " + schema_, {odbc::Param::string(path_)});
            // An attached file starts with SQLite's defaults, not with what
            // the data source set for main: writes to either set must cost
            // the same syncs and journal.
            for (const char* pragma : {"synchronous", "journal_mode"})
                run("PRAGMA " + schema_ + "." + pragma + " = " +
                    text(std::string("PRAGMA main.") + pragma));
            inUse_ = 1;
        }
    }
    // The tables are left holding one of the two sets.
    ~TwoSizes() {
        c_->forgetStatements();
        if (postgres()) {
            setPath(path_);
            run("DROP SCHEMA " + schema_ + " CASCADE");
        } else if (maria()) {
            use(1);
            for (rt::Table* t : tables_)
                run("DROP TABLE " + renamed(*t, "Other"));
        } else {
            use(1);
            run("DETACH DATABASE " + schema_);
            std::filesystem::remove(path_);
        }
    }
    TwoSizes(const TwoSizes&) = delete;
    TwoSizes& operator=(const TwoSizes&) = delete;

    int rows(int size) const { return rows_[size]; }
    // 0: the small set, 1: the big set. Statements prepared over the other
    // set are dropped first, whatever the database would make of them.
    void use(int size) {
        if (size == inUse_) return;
        c_->forgetStatements();
        if (postgres()) {
            setPath(size ? schema_ + ", " + path_ : path_);
        } else if (maria()) {
            // The set in use and the one waiting change names, all in one statement.
            std::string renames;
            for (rt::Table* t : tables_)
                renames += (renames.empty() ? "" : ", ") + name(*t) + " TO " + renamed(*t, "Swap") +
                           ", " + renamed(*t, "Other") + " TO " + name(*t) + ", " +
                           renamed(*t, "Swap") + " TO " + renamed(*t, "Other");
            run("RENAME TABLE " + renames);
        } else {
            for (rt::Table* t : tables_)
                run(size ? "ALTER TABLE main." + renamed(*t, "Big") + " RENAME TO " + name(*t)
                         : "ALTER TABLE main." + name(*t) + " RENAME TO " + renamed(*t, "Big"));
        }
        inUse_ = size;
    }
    // Rounds of the two sizes in turn, the small first; round -1 warms up
    // and is not counted. one(rows, out) runs a round on the set in use and
    // adds its samples to out.
    template <typename Samples, typename Round>
    void rounds(int count, Samples (&out)[2], Round&& one) {
        for (int r = -1; r < count; ++r)
            for (int size = 0; size < 2; ++size) {
                use(size);
                Samples once;
                one(rows(size), r < 0 ? once : out[size]);
            }
    }

  private:
    static std::string lower(std::string s) {
        for (char& ch : s)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    }
    bool postgres() const { return c_->dialect().engine == odbc::Engine::Postgres; }
    bool maria() const { return c_->dialect().engine == odbc::Engine::MariaDb; }
    std::string name(const rt::Table& t) const {
        return c_->dialect().ident(t.decl().externalName);
    }
    std::string renamed(const rt::Table& t, const char* as) const {
        return c_->dialect().ident(tag_ + as + std::string(t.decl().externalName));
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
    void make(int size) {
        for (rt::Table* t : tables_) {
            t->create();
            if (rt::errorCode()) fail("create: " + rt::lastError().driverText);
        }
        fill_(*c_, rows_[size]);
    }

    std::shared_ptr<odbc::Connection> c_;
    std::string tag_, schema_;
    std::vector<rt::Table*> tables_;
    int rows_[2];
    Fill fill_;
    int inUse_ = 1;
    std::string path_; // PostgreSQL: the search path as it was; SQLite: the copy's file
};

} // namespace qv::benchenv
