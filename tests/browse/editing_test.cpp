// The browse around its list: calling the record form and moving between
// forms through the toolbar, the pages after an insert or a delete, the popup
// menu, the frame toolbar, a second station at work, and a failed read.
#include "fixture.hpp"

#include <set>

using namespace qv;
using qv::test::BrowseTest;
using qv::test::ScriptedForm;
namespace ev = rt::ev;
namespace tb = common::toolbar;
using dict::request::Change;
using dict::request::Insert;
using dict::response::Completed;

// Record forms are scripted here: each answer holds the form's response, the toolbar button that
// ended it and an action to run while it is up. The form notes each call, and the tests compare
// those calls with the rows the list shows afterwards.
class Editing : public BrowseTest {
  protected:
    // What a form leaves in the record buffer after saving employee `id`.
    static std::function<void()> saved(int id) {
        // The id is captured by value because the action runs later, when the form plays its
        // answer. It sets only the key in the record buffer and writes nothing to the database.
        return [id] { dict::tables().employee.field("EmpID").setNumber(id); };
    }
    // A click on a toolbar button, which the frame hands to the active child.
    void toolbar(int button) {
        // The frame must have been opened first. A failed assertion leaves just this helper, and
        // the calling test goes on.
        ASSERT_FALSE(frame_->control(button)->disabled) << button;
        // Posted to the active thread, so the button acts on whichever browse is active at that
        // moment; run then lets the event be handled before the test looks at the result.
        rt::runtime().postToThread(rt::runtime().activeThread, ev::Accepted, button);
        h.run();
    }
    static std::vector<std::string> seen(const ScriptedForm& f) {
        // Each call reads as request:record. "2:3" is a change of record 3, and "1:0" an insert,
        // whose key is still zero.
        std::vector<std::string> out;
        for (auto& c : f.calls) out.push_back(std::to_string(c.request) + ":" + c.record);
        return out;
    }
};

TEST_P(Editing, TheToolbarsNextRecordMovesTheFormOn) {
    employees(30);
    auto& form = scriptForm("UpdateEmployee", "EMP:EmpID");
    rt::Window& w = start("BrowseEmployee");
    h.selectRow(w, 1, 3);
    // The form opens on 3, Down leads to 4, Down to 5 and Up back to 4, where button 0 ends the
    // chain. Each saved id is the record the form was on, which is where the next move starts
    // from.
    form.answers = {{Completed, tb::Down, saved(3)}, {Completed, tb::Down, saved(4)},
                    {Completed, tb::Up, saved(5)}, {Completed, 0, saved(4)}};
    h.key(w, rt::key::CtrlEnter);
    EXPECT_EQ(seen(form), (std::vector<std::string>{"2:3", "2:4", "2:5", "2:4"}));
    EXPECT_EQ(ids(w, "EMP:EMPID"), range(4, 13)) << "the page starts at the saved record";

    // The calls add up over a test, so they are cleared before the second sequence.
    form.calls.clear();
    h.scroll(w, 1, ev::ScrollBottom);
    // No record follows 30, so Down opens 30 again; PageUp then goes ten back to 20, and the empty
    // answer ends the chain there.
    form.answers = {{Completed, tb::Down, saved(30)}, {Completed, tb::PageUp, saved(30)}, {}};
    h.key(w, rt::key::CtrlEnter);
    EXPECT_EQ(seen(form), (std::vector<std::string>{"2:30", "2:30", "2:20"}))
        << "on the last record the form reopens on it; a page up moves ten";
}

TEST_P(Editing, InsertFromAFormGoesOnInserting) {
    employees(5);
    auto& form = scriptForm("UpdateEmployee", "EMP:EmpID");
    rt::Window& w = start("BrowseEmployee");
    h.selectRow(w, 1, 2);
    // After an insert, both Down and Insert lead to another empty form, hence three calls with key
    // 0. The last, empty answer cancels and so stops the chain.
    form.answers = {{Completed, tb::Down, saved(7)}, {Completed, tb::Insert, saved(8)}, {}};
    h.key(w, rt::key::Insert);
    EXPECT_EQ(seen(form), (std::vector<std::string>{"1:0", "1:0", "1:0"}));

    form.calls.clear();
    form.answers = {{Completed, tb::Insert, saved(2)}, {}};
    // Nothing is selected anew before this key: the change is expected on record 2, although the
    // buffer held 7 and 8 during the inserts.
    h.key(w, rt::key::CtrlEnter);
    EXPECT_EQ(seen(form), (std::vector<std::string>{"2:2", "1:0"})) << "insert after a change";
}

TEST_P(Editing, AnInsertedRecordStartsThePageAndADeletedOneLeavesIt) {
    employees(100);
    auto& form = scriptForm("UpdateEmployee", "EMP:EmpID");
    rt::Window& w = start("BrowseEmployee");
    // This action really inserts the row, then puts its key in the buffer, where the browse finds
    // the record to start the page at.
    form.answers = {{Completed, 0, [this] {
                         sql("INSERT INTO VexTestEmp (EmpID, NAME, Location) VALUES (1000, 'New', 1)");
                         dict::tables().employee.field("EmpID").setNumber(1000);
                     }}};
    h.key(w, rt::key::Insert);
    auto page = ids(w, "EMP:EMPID");
    EXPECT_EQ(page.back(), 1000) << "topped up with the records before it";
    // A page has ten rows. Nothing follows 1000, so the nine records before it, 92 to 100, fill
    // the page and 1000 lands on row 10.
    EXPECT_EQ(page.front(), 92);
    EXPECT_EQ(selected(w), 10);

    // An empty answer stands for a cancelled form.
    form.answers = {{}};
    h.key(w, rt::key::Insert);
    EXPECT_EQ(ids(w, "EMP:EMPID"), page) << "a cancelled insert leaves the page as it was";

    // Deleting the last row highlights the new last row.
    form.answers = {{Completed, 0, [this] { sql("DELETE FROM VexTestEmp WHERE EmpID = 1000"); }}};
    // With 1000 gone, the page is filled again from the front by 91, and the highlight stays on
    // row 10, now 100.
    h.key(w, rt::key::Delete);
    EXPECT_EQ(ids(w, "EMP:EMPID"), range(91, 100));
    EXPECT_EQ(selected(w), 10);

    // Deleting from the middle highlights the record that followed.
    h.selectRow(w, 1, 4); // 94
    form.answers = {{Completed, 0, [this] { sql("DELETE FROM VexTestEmp WHERE EmpID = 94"); }}};
    h.key(w, rt::key::Delete);
    // No record follows 100 to fill the gap, so 90 comes in at the front. Four rows, 90 to 93, now
    // stand before 95, which puts it on row 5.
    EXPECT_EQ(ids(w, "EMP:EMPID"), (std::vector<int>{90, 91, 92, 93, 95, 96, 97, 98, 99, 100}));
    EXPECT_EQ(selected(w), 5) << "95";
}

TEST_P(Editing, ThePopupMenuFollowsTheListAndTheSelectCapability) {
    employees(3);
    make(dict::tables().state, 2, [](rt::Table& t, int i) {
        t.field("ID").setText(i == 1 ? "AK" : "AZ");
    });
    auto& form = scriptForm("UpdateEmployee", "EMP:EmpID");
    rt::Window& w = start("BrowseEmployee");
    // The answer is queued before the click because the menu asks for it while the click is being
    // handled.
    h.answer(2); // Change
    h.rightClick(w, 1, 2);
    EXPECT_EQ(h.popups().back(), "&Insert|&Change|&Delete");
    EXPECT_EQ(seen(form), (std::vector<std::string>{"2:2"}));
    h.scroll(w, 1, ev::PageDown); // a later selection of the engine's own opens no menu
    // The count still includes the menu from the right click, so 1 means that the page down added
    // none.
    EXPECT_EQ(h.popups().size(), 1u);

    rt::Window& s = start("BrowseState");
    browse::Controls n = browse::controlsOf(*browse::instance("BrowseState"));
    EXPECT_TRUE(s.control(n.select)->hidden && s.control(n.select)->disabled)
        << "started from the menu, not to select";
    h.answer(0);
    h.rightClick(s, 1, 1);
    // The tilde marks Select as disabled. A browse that was called to select shows the same menu
    // without it.
    EXPECT_EQ(h.popups().back(), "&Insert|&Change|&Delete|-|~&Select");
}

TEST_P(Editing, TheActiveBrowseDrivesTheFrameToolbar) {
    employees(3);
    openFrame();
    rt::Window& f = *frame_;
    auto enabled = [&](int b) { return !f.control(b)->disabled; };
    // With the frame open and no browse started, the whole toolbar has to be disabled.
    for (int b = tb::First; b <= tb::Last; ++b) EXPECT_FALSE(enabled(b)) << b;

    rt::Window& w = start("BrowseEmployee");
    // The loop relies on the navigation buttons having consecutive numbers from Bottom to Locate.
    for (int b = tb::Bottom; b <= tb::Locate; ++b) EXPECT_TRUE(enabled(b)) << b;
    for (int b : {tb::Insert, tb::Change, tb::Delete, tb::Help}) EXPECT_TRUE(enabled(b)) << b;
    EXPECT_FALSE(enabled(tb::Select));
    EXPECT_FALSE(enabled(tb::History));
    EXPECT_EQ(f.control(tb::Insert)->tip, "Insert a new Record");

    toolbar(tb::Bottom);
    EXPECT_EQ(selected(w), 3);
    toolbar(tb::Top);
    EXPECT_EQ(selected(w), 1);

    // With no records to make, no function to fill them is needed.
    make(dict::tables().state, 0, {});
    rt::Window& s = start("BrowseState");
    toolbar(tb::Down); // the new window is the active one: it claims the toolbar
    EXPECT_FALSE(enabled(tb::Change)) << "an empty list has nothing to change";
    EXPECT_FALSE(enabled(tb::Delete));
    h.closeWindow(s);
    // Activating the first browse makes it claim the toolbar again, which brings back the buttons
    // that the empty list had disabled.
    h.activate(w);
    EXPECT_TRUE(enabled(tb::Change));
    h.closeWindow(w);
    EXPECT_EQ(h.openWindows().size(), 1u) << "only the frame";
    for (int b = tb::First; b <= tb::Last; ++b) EXPECT_FALSE(enabled(b)) << "after the last child: " << b;
}

TEST_P(Editing, ASecondStationsChangesBetweenPagesSkipAndRepeatNothing) {
    // Keys ten apart leave room for a new record between two neighbours.
    make(dict::tables().employee, 100, [](rt::Table& t, int i) {
        t.field("EmpID").setNumber(i * 10);
        t.field("Location").setNumber(1);
    });
    make(dict::tables().location, 0, {});
    rt::Window& w = start("BrowseEmployee");
    std::set<int> deleted, inserted;
    std::vector<int> seenIds = ids(w, "EMP:EMPID");
    // With ten rows to a page, the first ends at 100. Then 110 is deleted and 105 inserted, so the
    // next page is 105 followed by 120 to 200. Each turn moves the end on by 100 and the tenth
    // reaches the end of the table; the bound of 12 only keeps a faulty browse from looping on.
    for (int page = 0; page < 12; ++page) {
        int last = seenIds.back();
        // Between two moves: the next record goes, one enters right after the page.
        sql("DELETE FROM VexTestEmp WHERE EmpID = " + std::to_string(last + 10));
        deleted.insert(last + 10);
        sql("INSERT INTO VexTestEmp (EmpID, NAME, Location) VALUES (" + std::to_string(last + 5) +
            ", 'new', 1)");
        inserted.insert(last + 5);
        h.scroll(w, 1, ev::PageDown);
        auto now = ids(w, "EMP:EMPID");
        ASSERT_FALSE(now.empty());
        // At the end the page is topped up with earlier records, so it starts at or before the
        // last one seen. It is not added, as those rows would count as repeats.
        if (now.front() <= last) break; // the end of the table: a partial last page
        seenIds.insert(seenIds.end(), now.begin(), now.end());
    }
    // The expected list runs only to the last record seen. The record inserted just before the
    // loop broke off lies beyond it and is left out.
    std::vector<int> expected;
    for (int id = 10; id <= seenIds.back(); id += 5)
        if ((id % 10 == 0 && !deleted.count(id)) || inserted.count(id)) expected.push_back(id);
    EXPECT_EQ(seenIds, expected);
}

TEST_P(Editing, AFailedReadNamesTheTableAndClosesTheBrowse) {
    // An empty string means that this database offers no way to end other sessions, and the test
    // is skipped.
    std::string endSessions = qv::test::endOtherSessions(GetParam());
    if (endSessions.empty()) GTEST_SKIP() << "needs a server that can drop the connection";
    employees(50);
    rt::Window& w = start("BrowseEmployee");
    // The server ends every other session: the browse's connection is gone.
    sql(endSessions, true);
    // The answer to the error message has to be waiting before the scroll that causes it.
    h.answer(rt::button::Ok);
    h.scroll(w, 1, ev::PageDown);
    ASSERT_FALSE(h.messages().empty());
    EXPECT_EQ(h.messages().back().caption, "Record Retrieval Error");
    EXPECT_NE(h.messages().back().text.find("from the Employee file"), std::string::npos)
        << h.messages().back().text;
    EXPECT_EQ(h.messages().size(), 1u) << "reported once";
    EXPECT_EQ(h.find("BROWSEEMPLOYEE$QUICKWINDOW"), nullptr) << "the browse closed";
    // No frame was opened in this test, so once the browse's thread has ended no other is left.
    EXPECT_FALSE(rt::runtime().live()) << "its thread ended; the program goes on";
}

TEST_P(Editing, AKeyBeyondItsFieldIsAFailedReadNeverAnotherNumber) {
    employees(5);
    // Another program stores a key the 32-bit field cannot hold: SQLite's
    // INTEGER holds 64 bits; elsewhere the column is widened first.
    if (GetParam().find("Pg") != std::string::npos)
        sql("ALTER TABLE VexTestEmp ALTER COLUMN EmpID TYPE BIGINT");
    if (test::engineDsn(GetParam()) == "QvTestMaria")
        sql("ALTER TABLE VexTestEmp MODIFY EmpID BIGINT NOT NULL");
    // 4294967302 is 2 to the power 32 plus 6. Cut to 32 bits it would read as 6, which looks like
    // an ordinary sixth employee after 1 to 5.
    sql("INSERT INTO VexTestEmp (EmpID, NAME, Location) VALUES (4294967302, 'Far', 1)");
    h.answer(rt::button::Ok);
    // Started directly and not through start, which returns an open window: six records fit on the
    // first page, so the read fails at once and no window remains.
    rt::runtime().start("BrowseEmployee", browse::procedure("BrowseEmployee"), 50000);
    h.run();
    ASSERT_FALSE(h.messages().empty()) << "the key was listed as another number";
    EXPECT_EQ(h.messages().back().caption, "Record Retrieval Error");
    EXPECT_NE(h.messages().back().text.find("4294967302"), std::string::npos)
        << h.messages().back().text;
    EXPECT_EQ(h.messages().size(), 1u) << "reported once";
    EXPECT_EQ(h.find("BROWSEEMPLOYEE$QUICKWINDOW"), nullptr) << "the browse closed";
}

TEST_P(Editing, CalledToSelectItStartsAtTheCallersRecordAndHandsThePickBack) {
    const char* states[] = {"AL", "CA", "FL", "NY", "TX"};
    make(dict::tables().state, 5, [&](rt::Table& t, int i) { t.field("ID").setText(states[i - 1]); });
    struct Outcome {
        std::int32_t response = 0;
        std::string id;
    };
    // Runs a caller on its own thread, lets user act on the browse it opens and returns what the
    // caller got back. The thread writes to out by reference, so user must end the browse before
    // it returns; otherwise out is returned unfilled and the thread is left with a dangling
    // reference.
    auto pick = [&](const std::function<void(rt::Window&)>& user) {
        Outcome out;
        rt::runtime().start("caller", [&out] {
            // The caller's record buffer holds where to start.
            dict::tables().state.field("ID").setText("FL");
            dict::globals().request = dict::request::Select;
            browse::procedure("BrowseState")();
            // Read directly after the call, on the caller's own thread, before anything else can
            // alter the response or the buffer.
            out = {dict::globals().response, dict::tables().state.field("ID").trimmed()};
        }, 50000);
        h.run();
        rt::Window& w = h.get("BROWSESTATE$QUICKWINDOW");
        user(w);
        return out;
    };
    browse::Controls n = browse::controlsOf(*browse::instance("BrowseState"));
    Outcome picked = pick([&](rt::Window& w) {
        EXPECT_FALSE(w.control(n.select)->disabled) << "hidden like every button, but it works";
        // Rows are counted from 1 and the vector from 0, hence the subtraction.
        EXPECT_EQ(column(w, "STA:ID")[static_cast<std::size_t>(selected(w) - 1)], "FL");
        h.answer(0);
        h.rightClick(w, 1, 0);
        EXPECT_EQ(h.popups().back(), "&Insert|&Change|&Delete|-|&Select");
        // All five states fit on the page, so row 2 is CA. The double click picks it and closes
        // the browse.
        h.doubleClick(w, 1, 2);
    });
    EXPECT_EQ(picked.response, Completed);
    EXPECT_EQ(picked.id, "CA");

    Outcome closed = pick([&](rt::Window& w) {
        w.post(ev::Accepted, n.close); // what the close box does not: the Close button
        h.run();
    });
    EXPECT_EQ(closed.response, dict::response::Cancelled);
}

// A form waits for its user while the user works in another browse of the
// same table: what the form holds is its own browse's record all the while.
TEST_P(Editing, AnotherBrowseOfTheTableNeverChangesWhatAFormHolds) {
    employees(40);
    // Static, so that the lambda below can use it without a capture and it outlives the windows
    // made from it.
    static const rt::WindowDef pauseDef{.id = "TEST$FORMWAITS", .kind = rt::WindowKind::MdiChild};
    rt::registerWindows(std::span(&pauseDef, 1));
    auto& form = scriptForm("UpdateEmployee", "EMP:EmpID");
    rt::Window& a = start("BrowseEmployee");
    h.selectRow(a, 1, 3);
    // The form's action opens a window and stays in its event loop until that window closes, which
    // keeps the form in mid-call while the test goes on.
    form.answers = {{.act = [] {
        rt::Window pause(pauseDef);
        pause.open();
        while (pause.accept()) {
        }
    }}};
    h.key(a, rt::key::CtrlEnter);
    rt::Window& b = start("BrowseEmployee");
    // Moves the second browse to record 40, so a shared buffer would no longer hold 3.
    h.scroll(b, 1, ev::ScrollBottom);
    h.activate(b);
    // Ends the waiting loop, and only then does the form record what its buffer holds afterwards.
    h.closeWindow(h.get("TEST$FORMWAITS"));
    ASSERT_EQ(form.calls.size(), 1u);
    EXPECT_EQ(form.calls[0].record, "3");
    EXPECT_EQ(form.calls[0].after, "3") << "the other browse read into a buffer of its own";
}

// Runs each test once for each entry of testDsns; GetParam gives the entry, on which some tests
// choose their SQL or skip.
INSTANTIATE_TEST_SUITE_P(Databases, Editing, ::testing::ValuesIn(qv::test::testDsns));
