// Moving through a view: empty primary tables, tabs that keep the highlight,
// coming back after another station changed the tables, the locator of the
// default order, the toolbar, the keys and the right button, copies side by
// side, and a read that fails.
#include "fixture.hpp"

using namespace qv;
using qv::test::ViewTest;
namespace ev = rt::ev;
namespace tb = common::toolbar;

class Browsing : public ViewTest {
  protected:
    // A click on a toolbar button, which the frame hands to the active child.
    void toolbar(int button) {
        rt::runtime().postToThread(rt::runtime().activeThread, ev::Accepted, button);
        h.run();
    }
};

TEST_P(Browsing, AnEmptyPrimaryTableListsNothingAndKeysOnlySelect) {
    singles(0, {});
    multis(0, {});
    for (const views::Instance& in : views::instances()) {
        SCOPED_TRACE(in.procedure);
        rt::Window& w = open(in.procedure);
        EXPECT_EQ(w.control(1)->queue->count(), 0u);
        EXPECT_EQ(selected(w), 0);
        EXPECT_EQ(thumb(w), 0);
        for (int e : {ev::PageDown, ev::ScrollBottom, ev::ScrollUp}) h.scroll(w, 1, e);
        h.key(w, '3', '3');
        h.doubleClick(w, 1, 1);
        h.rightClick(w, 1, 1); // no menu comes up: the headless front-end would throw
        EXPECT_EQ(w.control(1)->queue->count(), 0u);
        EXPECT_EQ(thumb(w), 0);
        EXPECT_EQ(h.openWindows().size(), 1u) << "no form, no menu, no message";
        h.closeWindow(w);
    }
    EXPECT_TRUE(h.popups().empty());
    EXPECT_TRUE(h.messages().empty());
}

TEST_P(Browsing, TabsKeepTheHighlightedRowInTheirOrder) {
    singles(40);
    sql("UPDATE VexTestPer SET State = 'AL' WHERE ID = 14"); // the only one in its state
    rt::Window& w = open("ChildParent");
    h.scroll(w, 1, ev::PageDown);
    h.selectRow(w, 1, 4);
    ASSERT_EQ(highlighted(w, "PER:ID"), "14");
    // A tab starts its page at the first row whose key is not below the
    // highlighted row's: that row itself where its key value is its own, the
    // first of them where others share it (salesman 0 of 4, 9, 14, ...).
    const std::pair<int, const char*> steps[] = {
        {2, "14"}, {1, "14"}, {2, "14"}, {3, "4"}, {1, "4"}, {3, "4"}, {2, "4"}, {1, "4"}};
    for (auto [tab, id] : steps) {
        h.chooseTab(w, 2, tab);
        EXPECT_EQ(highlighted(w, "PER:ID"), id) << "tab " << tab;
    }
    h.selectRow(w, 1, 2); // person 5
    h.chooseTab(w, 2, 2); // by state: blank, AL, FL, GA, ZZ
    auto states = column(w, "PER:STATE");
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
    EXPECT_EQ(highlighted(w, "STA:NAME"), "Florida");
    EXPECT_EQ(column(w, "PER:ID").front(), "1") << "the first person in FL";
}

TEST_P(Browsing, ComingBackRebuildsThePageFromWhatTheTablesHoldNow) {
    singles(30);
    rt::Window& a = open("ChildParentParent");
    h.selectRow(a, 1, 5); // person 5, in FL, salesman 1
    rt::Window& b = open("ChildParentParent");
    ASSERT_EQ(highlighted(b, "PER:ID"), "1");
    sql("UPDATE VexTestSta SET NAME = 'Sunshine' WHERE ID = 'FL'");
    sql("UPDATE VexTestEmp SET NAME = 'New Salesman' WHERE EmpID = 1");
    sql("DELETE FROM VexTestPer WHERE ID = 6");
    h.activate(a);
    EXPECT_EQ(highlighted(a, "PER:ID"), "5") << "the highlighted row stays";
    EXPECT_EQ(highlighted(a, "STA:NAME"), "Sunshine");
    EXPECT_EQ(highlighted(a, "EMP:NAME"), "New Salesman");
    auto ids = column(a, "PER:ID");
    EXPECT_EQ(ids.front(), "5") << "the page starts at the highlighted row";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "6"), 0);
    EXPECT_EQ(column(b, "STA:NAME")[0], "Florida") << "a window not come back to stays as it was";
}

TEST_P(Browsing, TheLocatorOfTheGrandParentViewWalksAndJumps) {
    singles(0, {1, 2, 3, 5, 8, 10, 11, 12, 13, 19, 20, 21, 30, 31, 40, 50, 60, 70});
    rt::Window& w = open("ChildParentGP");
    struct Step {
        const char* from; // the highlighted EMP:EmpID before the key
        char typed;
        const char* highlighted;
        const char* top; // first row of the page after it; nullptr: as it was
    };
    const Step steps[] = {
        {"12", '3', "3", "3"},     // to the first employee of 3 or more
        {"12", '1', "13", nullptr}, // the next row starts with 1 too: one row down
        {"19", '1', "1", "1"},     // the next (20) does not: the first of 1 or more
        {"70", '7', "70", nullptr}, // the last record: the highlight stays
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string("from ") + s.from + " typed " + s.typed);
        h.scroll(w, 1, ev::ScrollTop);
        auto ids = column(w, "EMP:EMPID");
        if (std::find(ids.begin(), ids.end(), s.from) == ids.end()) {
            h.scroll(w, 1, ev::ScrollBottom);
            ids = column(w, "EMP:EMPID");
        }
        auto at = std::find(ids.begin(), ids.end(), s.from);
        ASSERT_NE(at, ids.end());
        h.selectRow(w, 1, static_cast<int>(at - ids.begin()) + 1);
        std::string top = column(w, "EMP:EMPID").front();
        h.key(w, s.typed, s.typed);
        EXPECT_EQ(highlighted(w, "EMP:EMPID"), s.highlighted);
        EXPECT_EQ(column(w, "EMP:EMPID").front(), s.top ? s.top : top);
    }
    h.chooseTab(w, 2, 2); // by location: no locator there
    auto before = column(w, "EMP:EMPID");
    int row = selected(w);
    h.key(w, '5', '5');
    EXPECT_EQ(column(w, "EMP:EMPID"), before);
    EXPECT_EQ(selected(w), row);
}

TEST_P(Browsing, ATwoPartLocatorFindsTheFirstPartWithTheSecondCleared) {
    multis(0, {1, 2, 3, 4, 5, 6, 7, 8});
    rt::Window& w = open("MultiChildParentGP");
    h.scroll(w, 1, ev::ScrollBottom);
    h.key(w, '3', '3');
    EXPECT_EQ(highlighted(w, "EMP2:EMPID1") + highlighted(w, "EMP2:EMPID2"), "3A");
    EXPECT_EQ(column(w, "EMP2:EMPID1").front(), "3");
    h.key(w, '3', '3');
    EXPECT_EQ(highlighted(w, "EMP2:EMPID1") + highlighted(w, "EMP2:EMPID2"), "3B");
    h.key(w, '3', '3');
    EXPECT_EQ(highlighted(w, "EMP2:EMPID1") + highlighted(w, "EMP2:EMPID2"), "3A")
        << "4A does not start with 3: back to the first of 3";
}

TEST_P(Browsing, ToolbarButtonsWithoutAMeaningHereDoNothing) {
    singles(30);
    openFrame();
    rt::Window& f = *frame_;
    start("BrowseEmployee"); // a table browse enables Insert, Change and Delete first
    rt::Window& w = open("ChildParent");
    for (int b = tb::Bottom; b <= tb::Locate; ++b) EXPECT_FALSE(f.control(b)->disabled) << b;
    EXPECT_TRUE(f.control(tb::History)->disabled);
    EXPECT_FALSE(f.control(tb::Help)->disabled) << "as the window's own Help button";
    for (int b : {tb::Insert, tb::Change, tb::Delete, tb::Select})
        EXPECT_TRUE(f.control(b)->disabled) << b << ": not left enabled by the table browse";
    EXPECT_EQ(f.control(tb::Down)->tip, "Go to the Next Record");
    h.scroll(w, 1, ev::PageDown);
    h.selectRow(w, 1, 3);
    auto page = column(w, "PER:ID");
    for (int b : {tb::Insert, tb::Change, tb::Delete, tb::Select, tb::History, tb::Locate}) {
        toolbar(b);
        EXPECT_EQ(column(w, "PER:ID"), page) << b;
        EXPECT_EQ(selected(w), 3) << b;
        EXPECT_EQ(h.openWindows().size(), 3u) << "no form for " << b;
    }
    h.helpTopics.clear();
    toolbar(tb::Help);
    EXPECT_EQ(h.helpTopics, std::vector<std::string>{"CHILDPARENT$QUICKWINDOW"})
        << "Help opens the window's page, as F1 does";
    const std::pair<int, const char*> moves[] = {
        {tb::Bottom, "30"}, {tb::Top, "1"}, {tb::PageDown, "11"}, {tb::Down, "12"},
        {tb::Up, "11"}, {tb::PageUp, "1"}};
    for (auto [b, id] : moves) {
        toolbar(b);
        EXPECT_EQ(highlighted(w, "PER:ID"), id) << b;
    }
    EXPECT_TRUE(h.messages().empty());
}

TEST_P(Browsing, DoubleClicksAndTheRightButtonOpenNothing) {
    singles(12);
    rt::Window& w = open("Complex");
    h.selectRow(w, 1, 4);
    auto page = column(w, "PER:ID");
    h.doubleClick(w, 1, 4);
    EXPECT_EQ(column(w, "PER:ID"), page);
    EXPECT_EQ(highlighted(w, "PER:ID"), "4");
    h.answer(1); // whatever comes back from the empty menu is ignored
    h.rightClick(w, 1, 4);
    ASSERT_EQ(h.popups().size(), 1u);
    EXPECT_EQ(h.popups().back(), "");
    EXPECT_EQ(h.openWindows().size(), 1u);
    h.scroll(w, 1, ev::ScrollDown); // the engine's own selection opens no menu again
    EXPECT_EQ(h.popups().size(), 1u);
}

TEST_P(Browsing, CopiesOfOneViewPageOnTheirOwnBesideATableBrowse) {
    singles(50);
    rt::Window& table = start("BrowsePerson");
    rt::Window& a = open("Complex");
    rt::Window& b = open("Complex");
    ASSERT_NE(&a, &b);
    h.scroll(a, 1, ev::ScrollBottom);
    h.scroll(b, 1, ev::PageDown);
    EXPECT_EQ(column(a, "PER:ID").back(), "50");
    EXPECT_EQ(column(b, "PER:ID").front(), "11");
    EXPECT_EQ(column(table, "PER:ID").front(), "1");
    EXPECT_EQ(dict::tables().person.useCount, 3);
    h.closeWindow(a);
    h.closeWindow(b);
    EXPECT_EQ(dict::tables().person.useCount, 1);
    EXPECT_EQ(dict::tables().locState.useCount, 0);
}

TEST_P(Browsing, AFailedReadNamesThePrimaryTableAndClosesTheWindow) {
    std::string endSessions = qv::test::endOtherSessions(GetParam());
    if (endSessions.empty()) GTEST_SKIP() << "needs a server that can drop the connection";
    singles(40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    multis(40);
    const std::pair<const char*, const char*> cases[] = {
        {"ChildParentGP", "Employee"}, {"Complex", "Person"}, {"MultiComplex", "MultiPerson"}};
    for (auto [procedure, label] : cases) {
        SCOPED_TRACE(procedure);
        rt::Window& w = open(procedure);
        h.scroll(w, 1, ev::PageDown);
        sql(endSessions, true);
        std::size_t before = h.messages().size();
        h.answer(rt::button::Ok);
        h.scroll(w, 1, ev::ScrollBottom);
        ASSERT_EQ(h.messages().size(), before + 1) << "reported once";
        EXPECT_EQ(h.messages().back().caption, "Record Retrieval Error");
        EXPECT_NE(h.messages().back().text.find(std::string("from the ") + label + " file"),
                  std::string::npos)
            << h.messages().back().text;
        EXPECT_EQ(h.find(rt::upper(procedure) + "$QUICKWINDOW"), nullptr) << "closed";
    }
    EXPECT_FALSE(rt::runtime().live());
}

INSTANTIATE_TEST_SUITE_P(Databases, Browsing, ::testing::ValuesIn(qv::test::testDsns));
