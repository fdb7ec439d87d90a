// The test data sources that the test command starts (tests/support/databases.sh).
// Their names are fixed, so that the tests a build discovers do not depend on
// its environment; a data source the command did not start is skipped.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

inline const std::vector<std::string> testDsns{"QvTestSqlite", "QvTestPg", "QvTestMaria",
                                               "QvTestGalera"};

// The single-server data source of the same database engine: the cluster's
// nodes are MariaDB servers, and a test that expects what MariaDB says
// expects it of them too.
inline std::string engineDsn(std::string_view dsn) {
    if (dsn.starts_with("QvTestGalera")) return "QvTestMaria";
    if (dsn.ends_with('2')) dsn.remove_suffix(1);
    return std::string(dsn);
}

inline bool isCluster(std::string_view dsn) {
    return dsn.starts_with("QvTestGalera");
}

// A second station on the same server as the first. On the cluster the
// usual twin works on another node, where nothing waits on the first
// node's locks and no session of it can be ended.
inline std::string sameNodeTwin(std::string_view dsn) {
    return isCluster(dsn) ? "QvTestGaleraLocal" : std::string(dsn) + "2";
}

// Whether the test command started this data source (QV_TEST_DSNS).
inline bool haveDsn(std::string_view dsn) {
    const char* env = std::getenv("QV_TEST_DSNS");
    std::istringstream in(env ? env : "");
    for (std::string s; in >> s;)
        if (s == dsn) return true;
    return false;
}

// A statement that ends every other session over the test database, so that
// the program's connection is gone under it; empty where the database has none.
// Run it through sameNodeTwin().
inline std::string endOtherSessions(std::string_view dsn) {
    if (dsn.starts_with("QvTestPg"))
        return "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
               "WHERE pid <> pg_backend_pid() AND datname = current_database()";
    if (engineDsn(dsn) == "QvTestMaria")
        return "BEGIN NOT ATOMIC DECLARE done INT DEFAULT 0; DECLARE victim BIGINT; "
               "DECLARE c CURSOR FOR SELECT ID FROM information_schema.PROCESSLIST "
               "WHERE ID <> CONNECTION_ID() AND DB = DATABASE(); "
               "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
               "OPEN c; l: LOOP FETCH c INTO victim; IF done THEN LEAVE l; END IF; "
               "KILL CONNECTION victim; END LOOP; CLOSE c; END";
    return {};
}

} // namespace qv::test
