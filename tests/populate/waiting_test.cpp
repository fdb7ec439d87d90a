// Populate Database while a second station holds a write transaction on the
// data: the statement that waits shows the notice; on PostgreSQL the user
// stops each wait, the imports report what they could not add, and nothing
// is written; on SQLite the wait ends with the other station's lock.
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
        reported = reported || m.caption == "Rows Not Added";
    EXPECT_TRUE(reported) << "an import says which rows it could not add";

    ASSERT_EQ(other->rollback().code, 0);
    closeAll();
    EXPECT_EQ(dumpAll(), before);
}

INSTANTIATE_TEST_SUITE_P(DataSources, PopulateWaiting, ::testing::ValuesIn(qv::test::testDsns),
                         [](const auto& p) { return p.param; });
