// What every benchmark here shares: it runs over the data sources the test
// command starts (tests/support/databases.sh), named in QV_TEST_DSNS.
#pragma once

#include "platform/odbc/connection.hpp"
#include "platform/runtime/file.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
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

// The row count given on the command line, or the default.
inline long rowsArgument(int argc, char** argv, long fallback) {
    return argc > 1 ? std::strtol(argv[1], nullptr, 10) : fallback;
}

inline double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A benchmark whose fixture fails has nothing to measure: say why and stop.
inline void check(const char* what) {
    if (rt::errorCode() != 0) {
        std::fprintf(stderr, "%s: error %d %s %s\n", what, rt::errorCode(),
                     rt::lastError().driverCode.c_str(), rt::lastError().driverText.c_str());
        std::exit(1);
    }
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

// The statement that gathers the statistics of the tables (all of them where
// the database can say so).
inline std::string analyzeSql(const odbc::Dialect& d, const std::vector<std::string>& tables) {
    if (d.engine != odbc::Engine::MariaDb) return "ANALYZE";
    std::string s = "ANALYZE TABLE ";
    for (std::size_t i = 0; i < tables.size(); ++i)
        s += (i ? ", " : "") + tables[i];
    return s;
}

} // namespace qv::benchenv
