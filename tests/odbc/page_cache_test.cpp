// SQLite keeps every page it reads in the connection's page cache up to its
// limit: the limit is a few MiB while the program reads (a browse paging
// through a million rows would otherwise keep them all) and large only
// while a transaction writes, and it goes back down at the transaction's
// end, whichever way it ends.
#include "fixture.hpp"

#include "platform/odbc/connection.hpp"

namespace qv::odbc::test {

namespace {

std::int64_t cacheSize(Connection& c) {
    Statement& st = c.statement("PRAGMA cache_size");
    std::vector<Row> rows;
    if (!st.execute({}) || !st.fetchAll({{}}, 1, rows) || rows.size() != 1) return 0;
    const auto* n = std::get_if<std::int64_t>(&rows[0][0]);
    return n ? *n : 0;
}

} // namespace

TEST_P(OdbcTest, SqliteKeepsALargePageCacheOnlyWhileATransactionWrites) {
    rt::Error e;
    auto c = Connection::get(dsn(), e);
    ASSERT_TRUE(c) << e.driverText;
    if (c->dialect().engine != Engine::Sqlite) GTEST_SKIP() << "SQLite's page cache";
    const std::int64_t reading = cacheSize(*c);
    EXPECT_LT(reading, 0) << "in KiB";
    EXPECT_GE(reading, -8192) << "a few MiB while reading";
    for (bool commit : {true, false}) {
        ASSERT_EQ(c->begin(0).code, 0);
        EXPECT_LE(cacheSize(*c), -65536) << "64 MiB for a transaction's writes";
        ASSERT_EQ((commit ? c->commit() : c->rollback()).code, 0);
        EXPECT_EQ(cacheSize(*c), reading) << (commit ? "after a commit" : "after a rollback");
    }
}

} // namespace qv::odbc::test
