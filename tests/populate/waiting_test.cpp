// Populate Database while a second station holds a write transaction on the
// data: the statement that waits shows the notice; on PostgreSQL and MariaDB
// the user stops each wait, the table that could not be rebuilt is named and
// not filled, and nothing is written to it; on SQLite the wait ends with the
// other station's lock.
#include "support.hpp"

#include "platform/odbc/connection.hpp"

#include <map>

using namespace qv;
using qv::test::PopulateTest;

namespace {

const char* const stateInp = "\"USA\",\"CA\",\"California\"\n\"USA\",\"NY\",\"New York\"\n";
const char* const locationInp = "1,1,\"Main Office\",\"USA\",\"CA\"\n";
const char* const employeeInp = "10,\"AA\",\"Alice Adams\",1,1\n";
const char* const personInp = "100,\"Smith, John\",\"Fresno\",\"USA\",\"CA\",10,\"AA\"\n";

} // namespace

class PopulateWaiting : public PopulateTest {
  protected:
    std::map<std::string, std::vector<std::string>> dumpAll() {
        std::map<std::string, std::vector<std::string>> out;
        for (rt::Table* t : dict::tables().all())
            if (t->decl().driver == rt::DriverKind::Odbc) out[std::string(t->label())] = rows(*t);
        return out;
    }
};

TEST_P(PopulateWaiting, AWriteLockedDatabaseShowsTheWaitEachStopFailsItsStatementNothingIsWritten) {
    write("State.inp", stateInp);
    write("Location.inp", locationInp);
    write("Employee.inp", employeeInp);
    write("person.inp", personInp);
    start([] { populate::PopulateDatabase(); });
    ASSERT_EQ(rt::runtime().notice(), nullptr) << "nothing holds a lock yet";
    closeAll();
    auto before = dumpAll();
    ASSERT_EQ(before["Person"].size(), 1u);

    // The second station changes a person and keeps its transaction open:
    // on SQLite the whole file is write-locked, on PostgreSQL the row.
    rt::Error e;
    auto other = odbc::Connection::get(test::sameNodeTwin(GetParam()), e); // a lock is a node's own
    ASSERT_TRUE(other) << e.driverText;
    ASSERT_EQ(other->begin(0).code, 0);
    ASSERT_EQ(other->run("UPDATE VexTestPer SET Name = 'Held' WHERE ID = 100").code, 0);

    for (int i = 0; i < 20; ++i)
        h.answer(rt::button::Ok); // the imports' own reports of the rows they could not add
    h.showWaitNotices(true);
    start([] { populate::PopulateDatabase(); });
    if (test::isCluster(GetParam())) {
        // A cluster node runs a DROP in the cluster's total order: it ends
        // the transactions that hold the table instead of waiting on them.
        EXPECT_EQ(rt::runtime().notice(), nullptr);
        EXPECT_FALSE(rt::runtime().live()) << "the sequence ran to its end";
        rt::Error refused = other->run("UPDATE VexTestPer SET Name = 'Late' WHERE ID = 100");
        EXPECT_EQ(refused.code, rt::err::Changed) << refused.driverText;
        EXPECT_FALSE(refused.connectionLost);
        other->rollback();
        closeAll();
        EXPECT_EQ(dumpAll(), before) << "the tables as the files give them";
        return;
    }
    rt::Window* n = rt::runtime().notice();
    ASSERT_NE(n, nullptr) << "the first statement that waits shows the notice";
    EXPECT_TRUE(n->isOpen());
    EXPECT_EQ(n->control(rt::notice::What)->text, "Waiting for the database...");
    EXPECT_NE(n->control(rt::notice::Detail)->text.find(GetParam() + ": running a statement (DROP"),
              std::string::npos)
        << n->control(rt::notice::Detail)->text;
    EXPECT_FALSE(n->control(rt::notice::Stop)->disabled);
    EXPECT_NE(h.find("POPULATEDATABASE$WAITWINDOW"), nullptr) << "the call waits behind its window";

    if (GetParam() == "QvTestSqlite") {
        // The SQLite driver takes the cancel and goes on with its busy wait
        // to the data source's Timeout: the lock's end is what ends the wait.
        ASSERT_EQ(other->rollback().code, 0);
        h.run();
        EXPECT_EQ(rt::runtime().notice(), nullptr);
        EXPECT_FALSE(rt::runtime().live()) << "the sequence ran to its end";
        return;
    }
    int stops = 0;
    while (rt::Window* shown = rt::runtime().notice()) {
        ASSERT_LT(++stops, 20);
        h.click(*shown, rt::notice::Stop);
    }
    EXPECT_FALSE(rt::runtime().callOut());
    EXPECT_FALSE(rt::runtime().live()) << "the sequence ran to its end";
    bool reported = false;
    for (const auto& m : h.messages())
        reported = reported || (m.caption == "Table Not Rebuilt" &&
                                m.text.starts_with("VexTestPer was not rebuilt"));
    EXPECT_TRUE(reported) << "the table whose DROP was stopped is named";

    ASSERT_EQ(other->rollback().code, 0);
    closeAll();
    EXPECT_EQ(dumpAll(), before);
}

// A second station reads Location inside an open transaction; the DROP that
// would rebuild it waits, and the user stops the wait. Location keeps the rows
// it had, none of the new file's rows are mixed into them, the user is told
// which table was not rebuilt, and every other table is rebuilt from the new
// files. (SQLite's driver takes no cancel: its wait ends only at its timeout.)
TEST_P(PopulateWaiting,
       ADropHeldByAnotherStationAndStoppedLeavesThatTableAsItWasAndTheRestRebuilt) {
    if (GetParam() == "QvTestSqlite") GTEST_SKIP() << "the SQLite driver does not stop a wait";
    const char* const newLocations = "1,1,\"New Main Office\",\"USA\",\"CA\"\n"
                                     "7,1,\"New Depot\",\"USA\",\"NY\"\n"
                                     "8,1,\"New Annex\",\"USA\",\"CA\"\n";
    const char* const newStates = "\"USA\",\"CA\",\"Calif.\"\n\"USA\",\"WA\",\"Washington\"\n";
    auto writeNew = [&] {
        write("State.inp", newStates);
        write("Location.inp", newLocations);
        write("Employee.inp", "20,\"AA\",\"Zoe New\",7,1\n");
        write("person.inp", "200,\"New Person\",\"Seattle\",\"USA\",\"WA\",20,\"AA\"\n");
    };
    // What the new files give when nothing is in the way.
    writeNew();
    start([] { populate::PopulateDatabase(); });
    closeAll();
    auto rebuilt = dumpAll();
    ASSERT_EQ(rebuilt["Location"].size(), 3u);

    write("State.inp", stateInp);
    write("Location.inp", locationInp);
    write("Employee.inp", employeeInp);
    write("person.inp", personInp);
    start([] { populate::PopulateDatabase(); });
    closeAll();
    auto old = dumpAll();
    ASSERT_EQ(old["Location"], std::vector<std::string>{"1|Main Office|CA"});

    rt::Error e;
    auto other = odbc::Connection::get(test::sameNodeTwin(GetParam()), e); // a lock is a node's own
    ASSERT_TRUE(other) << e.driverText;
    ASSERT_EQ(other->begin(0).code, 0);
    ASSERT_EQ(other->run("SELECT LocID, Name FROM VexTestLoc").code, 0);

    writeNew();
    h.answer(rt::button::Ok);
    h.showWaitNotices(true);
    std::size_t shownBefore = h.messages().size();
    start([] { populate::PopulateDatabase(); });
    if (test::isCluster(GetParam())) {
        // A cluster node's DROP ends the transaction that holds the table
        // instead of waiting on it: every table is rebuilt.
        EXPECT_EQ(rt::runtime().notice(), nullptr);
        EXPECT_FALSE(rt::runtime().live()) << "the sequence ran to its end";
        EXPECT_EQ(h.messages().size(), shownBefore);
        other->rollback();
        closeAll();
        EXPECT_EQ(dumpAll(), rebuilt);
        return;
    }
    int stops = 0;
    while (rt::Window* n = rt::runtime().notice()) {
        ASSERT_LT(++stops, 5);
        EXPECT_NE(n->control(rt::notice::Detail)->text.find("(DROP TABLE IF EXISTS "),
                  std::string::npos)
            << n->control(rt::notice::Detail)->text;
        EXPECT_NE(rt::upper(n->control(rt::notice::Detail)->text).find("VEXTESTLOC"),
                  std::string::npos)
            << n->control(rt::notice::Detail)->text;
        h.click(*n, rt::notice::Stop);
    }
    EXPECT_EQ(stops, 1) << "only the held table made the sequence wait";
    EXPECT_FALSE(rt::runtime().live()) << "the sequence ran to its end";
    ASSERT_EQ(h.messages().size(), shownBefore + 1) << "one message, and no rows refused";
    const auto& told = h.messages().back();
    EXPECT_EQ(told.caption, "Table Not Rebuilt");
    EXPECT_NE(told.text.find("VexTestLoc"), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("was not rebuilt"), std::string::npos) << told.text;

    ASSERT_EQ(other->rollback().code, 0);
    closeAll();
    auto after = dumpAll();
    EXPECT_EQ(after["Location"], old["Location"]) << "neither replaced nor mixed with the new file";
    for (auto& [label, r] : rebuilt) {
        if (label == "Location") continue;
        EXPECT_EQ(after[label], r) << label << " is rebuilt";
    }
}

INSTANTIATE_TEST_SUITE_P(DataSources, PopulateWaiting, ::testing::ValuesIn(qv::test::testDsns),
                         [](const auto& p) { return p.param; });
