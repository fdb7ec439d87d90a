// The database server stopped and started again under the program, through
// the real driver manager: during a populate, while a browse pages, during a
// form's save, and inside a transaction; and a cluster node cut off from the
// others. Each meets one warning, leaves nothing half-written, and the next
// use connects again.
#include "forms/fixture.hpp"
#include "populate/support.hpp"
#include "support/private_server.hpp"

#include <cstdio>

using namespace qv;
using qv::test::PrivateServers;
namespace ev = rt::ev;
namespace b = rt::button;

namespace {

auto& servers =
    *static_cast<PrivateServers*>(::testing::AddGlobalTestEnvironment(new PrivateServers));

// A shutdown and a crash of the server.
const char* const stopModes[] = {"fast", "immediate"};

std::size_t count(const std::vector<std::string>& v, std::string_view s) {
    return static_cast<std::size_t>(std::count(v.begin(), v.end(), s));
}

class PopulateRestart : public test::PopulateTest {};

TEST_P(PopulateRestart, TheImportStopsAtTheLostConnectionOnceAndTheNextPopulateRebuildsAll) {
    write("State.inp", "\"USA\",\"CA\",\"California\"\n\"USA\",\"NY\",\"New York\"\n");
    write("Location.inp", "1,1,\"Main Office\",\"USA\",\"CA\"\n");
    write("Employee.inp", "10,\"AA\",\"Alice Adams\",1,1\n");
    std::string persons;
    for (int i = 1; i <= 3000; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%d,\"Person %05d\",\"Home\",\"USA\",\"CA\",10,\"AA\"\n",
                      i, i);
        persons += line;
    }
    write("person.inp", persons);
    for (const char* mode : stopModes) {
        SCOPED_TRACE(mode);
        std::size_t before = h.messages().size();
        h.windows.clear();
        start([] { populate::PopulateDatabase(); }, 0);
        for (int r = 0; !h.find("BUILDMULTIPERSON$PROGRESSWINDOW") && r < 1000; ++r)
            h.run(1);
        h.run(30); // a few blocks of persons are in
        ASSERT_NE(h.find("BUILDMULTIPERSON$PROGRESSWINDOW"), nullptr) << "still importing";
        servers.stop(GetParam(), mode);
        h.answer(b::Ok);
        h.run();

        ASSERT_EQ(h.messages().size(), before + 1) << "told once";
        EXPECT_EQ(h.messages().back().caption, "Connection Lost");
        EXPECT_NE(h.messages().back().text.find("(table Vex2TestPer)"), std::string::npos)
            << h.messages().back().text;
        EXPECT_FALSE(rt::runtime().halted());
        EXPECT_TRUE(h.openWindows().empty());
        EXPECT_EQ(count(h.windows, "open BUILDSTATE$PROGRESSWINDOW"), 0u)
            << "the sequence ends at the lost connection";

        // Chosen again while the server is still down: told once, nothing begun.
        h.windows.clear();
        h.answer(b::Ok);
        start([] { populate::PopulateDatabase(); });
        ASSERT_EQ(h.messages().size(), before + 2);
        EXPECT_EQ(h.messages().back().caption, "Connection Lost");
        EXPECT_EQ(count(h.windows, "open BUILDMULTISTATE$PROGRESSWINDOW"), 0u);
        EXPECT_FALSE(rt::runtime().halted());

        servers.restart(GetParam());
        EXPECT_TRUE(rows(dict::tables().multiPerson).empty())
            << "the cut import's rows went with its transaction";
        start([] { populate::PopulateDatabase(); });
        EXPECT_EQ(h.messages().size(), before + 2) << "the next populate connects again";
        EXPECT_EQ(rows(dict::tables().multiPerson).size(), 3000u);
        EXPECT_EQ(rows(dict::tables().person).size(), 3000u);
        EXPECT_EQ(rows(dict::tables().state).size(), 2u);
    }
}

class Restart : public test::FormTest {
  protected:
    rt::Window& change(rt::Window& browse, int row) {
        h.selectRow(browse, 1, row);
        h.key(browse, rt::key::CtrlEnter);
        return h.get(id("UpdateEmployee"));
    }
    std::vector<std::string> name(int id) {
        return stored("SELECT NAME FROM VexTestEmp WHERE EmpID = " + std::to_string(id));
    }
    const forms::Controls n = controls("UpdateEmployee");
};

TEST_P(Restart, ABrowseThatLostItsConnectionIsToldOnceAndTheNextOneReadsAgain) {
    employees(300);
    for (const char* mode : stopModes) {
        SCOPED_TRACE(mode);
        std::size_t before = h.messages().size();
        rt::Window& w = start("BrowseEmployee");
        h.scroll(w, 1, ev::PageDown);
        servers.stop(GetParam(), mode);
        h.answer(b::Ok);
        h.scroll(w, 1, ev::ScrollBottom); // no block read before holds the last page
        ASSERT_EQ(h.messages().size(), before + 1) << "told once";
        EXPECT_EQ(h.messages().back().caption, "Record Retrieval Error");
        EXPECT_EQ(h.find("BROWSEEMPLOYEE$QUICKWINDOW"), nullptr) << "the browse closed";
        EXPECT_FALSE(rt::runtime().halted());

        servers.restart(GetParam());
        rt::Window& again = start("BrowseEmployee");
        EXPECT_EQ(ids(again, "EMP:EmpID"), range(1, 10));
        h.scroll(again, 1, ev::ScrollBottom);
        EXPECT_EQ(ids(again, "EMP:EmpID"), range(291, 300));
        EXPECT_EQ(h.messages().size(), before + 1);
        h.closeWindow(again);
    }
}

TEST_P(Restart, ABrowseStartedWhileTheServerIsDownIsToldOnceAndTheProgramGoesOn) {
    employees(20);
    make(dict::tables().state, 0, {});
    dict::tables().state.open(); // held as the frame holds it
    servers.stop(GetParam(), "fast");
    h.answer(b::Ok);
    rt::runtime().start("BrowseEmployee", browse::procedure("BrowseEmployee"), 50000);
    h.run();
    ASSERT_EQ(h.messages().size(), 1u);
    EXPECT_EQ(h.messages()[0].caption, "File Access Error");
    EXPECT_TRUE(h.messages()[0].text.starts_with("File (VexTestEmp) could not be opened."))
        << h.messages()[0].text;
    EXPECT_FALSE(rt::runtime().halted());
    EXPECT_FALSE(rt::runtime().live()) << "the browse ended, nothing else";
    EXPECT_EQ(dict::tables().employee.useCount, 0);

    servers.restart(GetParam());
    rt::Window& w = start("BrowseEmployee");
    EXPECT_EQ(ids(w, "EMP:EmpID"), range(1, 10));
    EXPECT_EQ(h.messages().size(), 1u);
    h.closeWindow(w);
}

TEST_P(Restart, ASaveThatMetAStoppedServerWroteNothingAndSavesOnceItIsBack) {
    employees(5);
    for (const char* mode : stopModes) {
        SCOPED_TRACE(mode);
        sql("UPDATE VexTestEmp SET NAME = 'Emp 2' WHERE EmpID = 2");
        std::size_t before = h.messages().size();
        rt::Window& w = start("BrowseEmployee");
        rt::Window& f = change(w, 2);
        h.type(f, n.entries[1], "Changed");
        servers.stop(GetParam(), mode);
        h.answer(b::Ok);     // the warning
        h.answer(b::Cancel); // "try to save again?": not now, the form stays
        h.click(f, n.ok);
        ASSERT_EQ(h.messages().size(), before + 2);
        EXPECT_EQ(h.messages()[before].caption, "Transaction Framing Error");
        EXPECT_EQ(h.messages()[before + 1].caption, "Record Update Error");
        ASSERT_TRUE(isOpen("UpdateEmployee")) << "the user's values stay in the form";
        // The other nodes of a cluster go on, and so do their stations.
        bool cluster = GetParam() == "QvPrivateGalera";
        if (cluster)
            sql(std::string("UPDATE VexTestEmp SET NAME = 'On node 2 ") + mode +
                "' WHERE EmpID = 3");

        servers.restart(GetParam());
        EXPECT_EQ(name(2), std::vector<std::string>{"Emp 2"}) << "nothing was written";
        h.click(h.get(id("UpdateEmployee")), n.ok);
        EXPECT_EQ(h.messages().size(), before + 2) << "saved without a word";
        EXPECT_FALSE(isOpen("UpdateEmployee"));
        EXPECT_EQ(name(2), std::vector<std::string>{"Changed"});
        EXPECT_EQ(column(w, "EMP:NAME").at(1), "Changed") << "the browse read its page again";
        if (cluster) {
            EXPECT_EQ(column(w, "EMP:NAME").at(2), std::string("On node 2 ") + mode)
                << "the node that came back has what the others wrote meanwhile";
        }
        h.closeWindow(w);
    }
}

// A cluster node cut off from the others (a network partition) keeps its
// sessions but is alone, without quorum, and refuses every statement; the
// other two nodes go on, and their stations with them. A save on the cut-off
// node writes nothing, and once the node is back among the others the change
// check sees what another node's station wrote meanwhile: nothing is lost.
TEST_P(Restart, ASaveOnANodeCutOffFromItsClusterNeverLosesAnotherNodesChange) {
    if (GetParam() != "QvPrivateGalera") GTEST_SKIP() << "a cluster's partition";
    employees(5);
    sql("UPDATE VexTestEmp SET NAME = 'Emp 2' WHERE EmpID = 2");
    std::size_t before = h.messages().size();
    rt::Window& w = start("BrowseEmployee");
    rt::Window& f = change(w, 2);
    h.type(f, n.entries[1], "Changed");
    servers.isolate(GetParam());
    sql("UPDATE VexTestEmp SET NAME = 'On node 2' WHERE EmpID = 2"); // the cluster goes on
    for (int i = 0; i < 4; ++i) h.answer(b::Cancel); // whatever it asks: not now
    h.click(f, n.ok);
    // What went wrong first depends on when the node learns it is alone (a
    // statement refused, or one that outwaits the form's wait limit); the
    // save always ends in its own error, with a retry offered.
    ASSERT_GT(h.messages().size(), before) << "the user is told";
    EXPECT_EQ(h.messages().back().caption, "Record Update Error");
    ASSERT_TRUE(isOpen("UpdateEmployee")) << "the user's values stay in the form";
    EXPECT_EQ(name(2), std::vector<std::string>{"On node 2"});

    servers.rejoin(GetParam());
    std::size_t told = h.messages().size();
    h.answer(b::Ok);
    h.click(h.get(id("UpdateEmployee")), n.ok);
    ASSERT_EQ(h.messages().size(), told + 1);
    EXPECT_EQ(h.messages().back().caption, "Record Was Not Updated") << h.messages().back().text;
    EXPECT_EQ(name(2), std::vector<std::string>{"On node 2"}) << "the other node's change stays";
    ASSERT_TRUE(isOpen("UpdateEmployee"));
    h.click(h.get(id("UpdateEmployee")), n.cancel);
    h.closeWindow(w);
}

// The driver's side, where a driver may say yes to a commit on a dead
// connection: nothing of the transaction is written, neither inside it nor
// after the server is back, and its commit fails.
TEST_P(Restart, ATransactionThatDiedWithItsConnectionNeverCommits) {
    rt::Table& t = dict::tables().state;
    make(t, 0, {});
    t.open();
    auto add = [&](const char* id) {
        t.clear();
        t.field("ID").setText(id);
        t.add();
        return rt::lastError();
    };
    t.begin(0);
    ASSERT_EQ(rt::errorCode(), 0);
    EXPECT_EQ(add("AA").code, 0);
    servers.stop(GetParam(), "fast");
    EXPECT_TRUE(add("BB").connectionLost);
    servers.restart(GetParam());
    EXPECT_TRUE(add("CC").connectionLost) << "not outside the transaction either";
    t.commit();
    EXPECT_NE(rt::errorCode(), 0);
    EXPECT_TRUE(rt::lastError().connectionLost);

    EXPECT_EQ(add("DD").code, 0) << "the next use connects again";
    EXPECT_EQ(stored("SELECT ID FROM VexTestSta ORDER BY ID"), std::vector<std::string>{"DD"});
    t.close();
}

auto dsnName = [](const auto& p) { return p.param; };
INSTANTIATE_TEST_SUITE_P(PrivateServers, PopulateRestart,
                         ::testing::ValuesIn(PrivateServers::dsns()), dsnName);
INSTANTIATE_TEST_SUITE_P(PrivateServers, Restart, ::testing::ValuesIn(PrivateServers::dsns()),
                         dsnName);

} // namespace
