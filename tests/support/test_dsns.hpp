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

inline const std::vector<std::string> testDsns{"QvTestSqlite", "QvTestPg", "QvTestMaria"};

// Whether the test command started this data source (QV_TEST_DSNS).
inline bool haveDsn(std::string_view dsn) {
    const char* env = std::getenv("QV_TEST_DSNS");
    std::istringstream in(env ? env : "");
    for (std::string s; in >> s;)
        if (s == dsn) return true;
    return false;
}

} // namespace qv::test
