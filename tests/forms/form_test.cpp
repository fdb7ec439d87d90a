// The form template through the real forms, called from the real browses on
// the headless front-end: the save paths, the toolbar's moves, ditto, the
// window's place, and inserts and deletes with their confirmations.
#include "fixture.hpp"

using namespace qv;
using qv::test::FormTest;
namespace ev = rt::ev;
namespace key = rt::key;
namespace tb = common::toolbar;
namespace b = rt::button;

namespace {

// Each test starts with employees 1 to 5 and persons 1 to 6, drives the browses and forms as a
// user would, and reads the outcome back through the second station.
class Form : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        // A skip in the base SetUp returns from that function only, so this one has to stop by
        // itself before it touches the tables.
        if (IsSkipped()) return;
        employees(5);
        // Persons get salesman i % 3 + 1, which is 1 to 3, so each one points at an employee that
        // exists.
        persons(6);
    }
    // Opens UpdateEmployee for change on the employee in row `row`.
    rt::Window& change(rt::Window& browse, int row) {
        // The key acts on the selected row, so the selection comes first. Employees are numbered
        // from 1 without gaps, so row 2 is employee 2.
        h.selectRow(browse, 1, row);
        h.key(browse, key::CtrlEnter);
        return h.get(id("UpdateEmployee"));
    }
    std::vector<std::string> names() { return stored("SELECT NAME FROM VexTestEmp ORDER BY EmpID"); }
    // Initialised with the fixture object, before SetUp registers the forms, so the lookup must
    // work without that registration. In this form firstEntry is the employee's number, entries[1]
    // the name and entries[2] the location.
    const forms::Controls n = controls("UpdateEmployee");
};

TEST_P(Form, ChangeRequestsEndAsTheUserLeavesThem) {
    struct Case {
        const char* what;
        const char* typed; // into the name, nullptr for none
        // 0 stands for Cancel and 1 for OK. Any other value goes to toolbar() as a button number.
        int leave;         // OK, Cancel or a toolbar button
        const char* stored;
        bool formAgain;    // the browse calls the form again on the next record
    };
    const Case cases[] = {
        {"edited, then Cancel", "Changed", 0, "Emp 2", false},
        {"edited, then OK", "Changed", 1, "Changed", false},
        {"OK without edits", nullptr, 1, "Emp 2", false},
        {"next record without edits", nullptr, tb::Down, "Emp 2", true},
        {"next record after edits", "Moved on", tb::Down, "Moved on", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier rounds store "Changed" or "Moved on", so the name is put back before the browse
        // loads its page.
        sql("UPDATE VexTestEmp SET NAME = 'Emp 2' WHERE EmpID = 2");
        rt::Window& w = start("BrowseEmployee");
        rt::Window& f = change(w, 2);
        EXPECT_EQ(f.title, "Changing a Employee Record");
        // Proves that the form opened on the selected record before anything is typed into it.
        EXPECT_EQ(f.control(n.firstEntry)->var.number(), 2);
        if (c.typed) h.type(f, n.entries[1], c.typed);
        if (c.leave == 0)
            h.click(f, n.cancel);
        else if (c.leave == 1)
            h.click(f, n.ok);
        else
            toolbar(c.leave);
        // For the two "next record" rounds this is read while the following form is already open,
        // so the save has to be committed before the move.
        EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID = 2"),
                  std::vector<std::string>{c.stored});
        if (c.formAgain) {
            // The browse has called the form a second time, now for employee 3, so the window is
            // looked up again instead of using f.
            rt::Window& again = h.get(id("UpdateEmployee"));
            EXPECT_EQ(again.control(n.firstEntry)->var.number(), 3) << "on the next record";
            h.click(again, n.cancel);
        }
        EXPECT_FALSE(isOpen("UpdateEmployee"));
        if (c.leave == 0) {
            // at(1) counts from zero, so it is the second row, employee 2.
            EXPECT_EQ(column(w, "EMP:NAME").at(1), "Emp 2")
                << "the browse re-reads its page after a cancelled form";
        }
        h.closeWindow(w);
    }
}

TEST_P(Form, InsertsNumberThemselvesAndACancelGivesTheRowBack) {
    // Replaces the six persons of SetUp with an empty table, so that numbering starts again at 1.
    make(dict::tables().person, 0, {});
    rt::Window& w = start("BrowsePerson");
    h.key(w, key::Insert);
    rt::Window& f = h.get(id("UpdatePerson"));
    EXPECT_EQ(f.title, "Adding a Person Record");
    EXPECT_EQ(stored("SELECT ID FROM VexTestPer"), std::vector<std::string>{"1"})
        << "an empty table numbers from 1, and the row is reserved at once";
    h.click(f, controls("UpdatePerson").cancel);
    // The row reserved when the form opened has to be deleted by the cancel, or an unfinished
    // person would stay in the table.
    EXPECT_TRUE(stored("SELECT ID FROM VexTestPer").empty());

    h.key(w, key::Insert);
    rt::Window& g = h.get(id("UpdatePerson"));
    forms::Controls p = controls("UpdatePerson");
    // The entries are laid out differently here than in UpdateEmployee: entries[0] is the name and
    // entries[2] the state.
    h.type(g, p.entries[0], "New");
    h.type(g, p.entries[2], "FL");
    h.click(g, p.ok);
    EXPECT_EQ(stored("SELECT NAME FROM VexTestPer"), std::vector<std::string>{"New"});
    // The list has to show the new row without the browse being opened again.
    EXPECT_EQ(column(w, "PER:NAME"), std::vector<std::string>{"New"});
}

TEST_P(Form, ADuplicateNumberTypedOnInsertIsToldAndTheFormStays) {
    rt::Window& w = start("BrowseEmployee");
    h.key(w, key::Insert);
    rt::Window& f = h.get(id("UpdateEmployee"));
    // The highest existing number is 5, so the insert takes 6.
    EXPECT_EQ(f.control(n.firstEntry)->var.number(), 6) << "the number it assigned shows";
    h.type(f, n.firstEntry, "2");
    // The message comes up while the click is being handled, so its answer has to be lined up
    // beforehand.
    h.answer(b::Ok);
    h.click(f, n.ok);
    EXPECT_EQ(caption(), "Duplicate Key Error");
    EXPECT_EQ(h.messages().back().text,
              "Adding this record creates a duplicate entry for the key:EMP:PK");
    ASSERT_TRUE(isOpen("UpdateEmployee"));
    // The focus goes back to the entry that caused the refusal, ready for another number.
    EXPECT_EQ(f.focus(), n.firstEntry);
    h.type(f, n.firstEntry, "6");
    h.type(f, n.entries[1], "Sixth");
    h.click(f, n.ok);
    EXPECT_FALSE(isOpen("UpdateEmployee"));
    // Six names and not seven: the row reserved as number 6 became "Sixth", and the refused
    // attempt with number 2 left nothing behind and did not touch "Emp 2".
    EXPECT_EQ(names(), (std::vector<std::string>{"Emp 1", "Emp 2", "Emp 3", "Emp 4", "Emp 5",
                                                 "Sixth"}));
}

TEST_P(Form, ADeleteAsksFirstAndNeverShowsTheForm) {
    rt::Window& w = start("BrowseEmployee");
    h.selectRow(w, 1, 2);
    // The first round declines, so all five employees must remain. The second, below, accepts on
    // the same row without selecting it again.
    h.answer(b::Cancel);
    h.key(w, key::Delete);
    EXPECT_EQ(caption(), "Confirm Delete");
    EXPECT_EQ(h.messages().back().defaultButton, b::Cancel);
    EXPECT_EQ(names().size(), 5u);
    h.answer(b::Ok);
    h.key(w, key::Delete);
    EXPECT_EQ(names(), (std::vector<std::string>{"Emp 1", "Emp 3", "Emp 4", "Emp 5"}));
    // The list is checked as well as the table, since the browse has to drop the deleted row from
    // its page.
    EXPECT_EQ(ids(w, "EMP:EMPID"), (std::vector<int>{1, 3, 4, 5}));
    for (rt::Window* o : h.openWindows()) EXPECT_NE(o->id(), id("UpdateEmployee"));
}

TEST_P(Form, AnotherStationsChangeIsShownAndDittoBringsTheUsersValuesBack) {
    rt::Window& w = start("BrowseEmployee");
    rt::Window& f = change(w, 2);
    h.type(f, n.entries[1], "Mine");
    h.type(f, n.entries[2], "9");
    // Comes after the form has read the record and before OK, so the save finds a stored record
    // that differs from the one it read.
    sql("UPDATE VexTestEmp SET NAME = 'Theirs', Location = 7 WHERE EmpID = 2");
    h.answer(b::Ok);
    h.click(f, n.ok);
    EXPECT_EQ(caption(), "Record Was Not Updated");
    ASSERT_TRUE(isOpen("UpdateEmployee"));
    // The refused save replaces what was typed with the stored values. "Mine" and 9 are kept aside
    // for ditto.
    EXPECT_EQ(f.control(n.entries[1])->var.trimmed(), "Theirs");
    EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID = 2"),
              std::vector<std::string>{"Theirs"});
    h.type(f, n.entries[1], "Theirs"); // the focus on the name entry
    // Ditto works on the entry with the focus and brings back the value of the refused save,
    // "Mine", not the "Theirs" just typed over it.
    h.key(f, key::Ditto);
    EXPECT_EQ(f.control(n.entries[1])->var.trimmed(), "Mine");
    EXPECT_EQ(f.control(n.entries[2])->var.number(), 7) << "one field at a time";
    // No answer is lined up, because this save should go through without a message: the form now
    // holds the record as the other station left it. The location is written as 7, not as the 9
    // typed earlier.
    h.click(f, n.ok);
    EXPECT_FALSE(isOpen("UpdateEmployee"));
    EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID = 2"),
              std::vector<std::string>{"Mine"});
    EXPECT_EQ(stored("SELECT Location FROM VexTestEmp WHERE EmpID = 2"),
              std::vector<std::string>{"7"});
}

// PostgreSQL: a trigger deferred to COMMIT ends the form's session there,
// once. The user keeps the form open, another station saves, OK again.
TEST_P(Form, ASaveAfterACommitThatFailedMeetsAnotherStationsSave) {
    if (GetParam() != "QvTestPg") GTEST_SKIP() << "a trigger that ends its session at COMMIT";
    // A sequence is used because nextval is not undone by a rollback. The first save draws 1 and
    // loses its session; the other station's update further down draws a later number and goes
    // through.
    sql("CREATE SEQUENCE qv_once");
    sql("CREATE FUNCTION qv_end() RETURNS trigger AS $$ BEGIN "
        "IF nextval('qv_once') = 1 THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF; "
        "RETURN NULL; END $$ LANGUAGE plpgsql");
    sql("CREATE CONSTRAINT TRIGGER qv_end AFTER UPDATE ON VexTestEmp DEFERRABLE INITIALLY "
        "DEFERRED FOR EACH ROW EXECUTE FUNCTION qv_end()");
    rt::Window& w = start("BrowseEmployee");
    rt::Window& f = change(w, 2);
    h.type(f, n.entries[1], "Mine");
    h.answer(b::Ok);     // the warning
    h.answer(b::Cancel); // "try to save again?": not now, the form stays
    h.click(f, n.ok);
    // Exactly the warning and the question, so the single failure is not reported a second time.
    ASSERT_EQ(h.messages().size(), 2u);
    EXPECT_EQ(h.messages()[0].caption, "Update Operation Error");
    // The session ended before the commit completed, so the server discarded the write.
    EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID = 2"),
              std::vector<std::string>{"Emp 2"});
    sql("UPDATE VexTestEmp SET NAME = 'Theirs' WHERE EmpID = 2");
    h.answer(b::Ok);
    h.click(f, n.ok);
    EXPECT_EQ(caption(), "Record Was Not Updated");
    // The retry has to compare with the stored record again. If the first attempt's write counted
    // as done, "Mine" would overwrite the other station's save.
    EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID = 2"),
              std::vector<std::string>{"Theirs"});
    ASSERT_TRUE(isOpen("UpdateEmployee"));
    EXPECT_EQ(f.control(n.entries[1])->var.trimmed(), "Theirs");
    h.click(f, n.cancel);
    // The trigger depends on the function, so it has to be dropped first. All three objects go,
    // since the next run creates them under the same names.
    sql("DROP TRIGGER qv_end ON VexTestEmp");
    sql("DROP FUNCTION qv_end()");
    sql("DROP SEQUENCE qv_once");
}

// SQLite only: PostgreSQL's wait limit for a save (lock_timeout, 2 s) ends the
// wait as the notice comes due.
TEST_P(Form, ASaveThatWaitsOnAnotherStationsLockShowsTheWaitAndFailsAsASaveDoes) {
    if (GetParam() != "QvTestSqlite") GTEST_SKIP() << "the wait limit of a save is the notice's delay";
    // The notice has to be turned on before the save, as it is the window this test looks at.
    h.showWaitNotices(true);
    rt::Window& w = start("BrowseEmployee");
    rt::Window& f = change(w, 2);
    h.type(f, n.entries[1], "Mine");
    rt::Error e;
    auto other = odbc::Connection::get(GetParam() + "2", e);
    ASSERT_TRUE(other) << e.driverText;
    ASSERT_EQ(other->begin(0).code, 0);
    // SQLite locks the whole database for writing, not single rows, so an open change to employee
    // 3 is enough to hold up the save of employee 2.
    ASSERT_EQ(other->run("UPDATE VexTestEmp SET NAME = 'Held' WHERE EmpID = 3").code, 0);
    h.answer(b::Ok);
    h.answer(b::No);
    h.answer(b::Ok);
    // Control comes back here while the save is still waiting, which is why the notice can be
    // examined and clicked below.
    h.click(f, n.ok);
    rt::Window* shown = rt::runtime().notice();
    ASSERT_NE(shown, nullptr) << "the save waits behind the notice";
    EXPECT_NE(shown->control(rt::notice::Detail)->text.find("QvTestSqlite: running a statement"),
              std::string::npos)
        << shown->control(rt::notice::Detail)->text;
    h.click(*shown, rt::notice::Stop); // the SQLite driver goes on to its Timeout
    EXPECT_EQ(rt::runtime().notice(), nullptr);
    std::string captions;
    // The captions are joined so that the check depends neither on the position of the error nor
    // on how many messages came with it.
    for (const auto& m : h.messages()) captions += m.caption + "; ";
    EXPECT_NE(captions.find("Update Operation Error"), std::string::npos) << captions;
    // Releases the lock and throws away "Held" before the stored name of employee 2 is read back.
    ASSERT_EQ(other->rollback().code, 0);
    EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID = 2"), std::vector<std::string>{"Emp 2"});
}

TEST_P(Form, DittoBeforeAnySaveIsBlankAndOnAButtonDoesNothing) {
    make(dict::tables().multiEmployee, 1, [](rt::Table& t, int) {
        t.field("EmpID1").setNumber(4);
        t.field("EmpID2").setText("B");
        t.field("NAME").setText("Multi");
    });
    make(dict::tables().multiPerson, 0, {});
    rt::Window& w = start("BrowseMultiEmployee");
    h.key(w, key::CtrlEnter);
    rt::Window& f = h.get(id("UpdateMultiEmployee"));
    forms::Controls m = controls("UpdateMultiEmployee");
    // A button has no field to restore, so neither the key nor the toolbar's History button may
    // change an entry from here.
    f.setFocusFromUser(m.ok);
    h.key(f, key::Ditto);
    EXPECT_EQ(f.control(m.entries[2])->var.trimmed(), "Multi");
    toolbar(tb::History); // with the focus on OK
    EXPECT_EQ(f.control(m.entries[2])->var.trimmed(), "Multi");
    h.type(f, m.entries[2], "Typed");
    // Typing has moved the focus to the name, so ditto now has a field to work on. With no earlier
    // save to recall, it replaces "Typed" with blank.
    h.key(f, key::Ditto);
    EXPECT_EQ(f.control(m.entries[2])->var.trimmed(), "") << "nothing saved yet in this run";
    // Leaves through Cancel so that the blank name is not stored.
    h.click(f, m.cancel);
}

TEST_P(Form, TheFormReopensWhereItWasMoved) {
    rt::Window& w = start("BrowseEmployee");
    rt::Window& f = change(w, 1);
    f.at.x = 30;
    f.at.y = 12;
    // The new coordinates are set directly, and the event then tells the form that it was moved.
    // run() lets it handle that before it closes.
    f.post(ev::Moved);
    h.run();
    h.click(f, n.cancel);
    // Opened on another employee, to show that the place belongs to the form and not to the
    // record. It also survives the earlier form having been cancelled.
    rt::Window& g = change(w, 2);
    EXPECT_EQ(g.at.x, 30);
    EXPECT_EQ(g.at.y, 12);
    h.click(g, n.cancel);
}

TEST_P(Form, TheToolbarServesTheFormAndItsList) {
    rt::Window& w = start("BrowseEmployee");
    rt::Window& f = change(w, 1);
    rt::Window& tbar = *frame_;
    // Here and in the loops b is a button number and hides the namespace alias of the same name.
    auto enabled = [&](int b) { return !tbar.control(b)->disabled; };
    for (int b : {tb::Insert, tb::Bottom, tb::Top, tb::PageDown, tb::PageUp, tb::Down, tb::Up,
                  tb::History})
        EXPECT_TRUE(enabled(b)) << b;
    // These four act on a row of a list, so they stay disabled while the form itself has the
    // toolbar.
    for (int b : {tb::Change, tb::Delete, tb::Select, tb::Locate}) EXPECT_FALSE(enabled(b)) << b;
    EXPECT_EQ(tbar.control(tb::Down)->tip, "Save changes and go to next record");
    // The second tab holds a list, and choosing it hands the toolbar over: Change comes on,
    // History goes off and Down moves through the list instead of saving.
    h.chooseTab(f, n.sheet, 2);
    EXPECT_FALSE(enabled(tb::History)) << "list mode";
    EXPECT_TRUE(enabled(tb::Change));
    EXPECT_EQ(tbar.control(tb::Down)->tip, "Go to the Next Record");
    // Going back has to restore the form's own buttons, not just leave the list's.
    h.chooseTab(f, n.sheet, 1);
    EXPECT_TRUE(enabled(tb::History));
    h.click(f, n.cancel);
}

INSTANTIATE_TEST_SUITE_P(Databases, Form, ::testing::ValuesIn(qv::test::testDsns));

} // namespace
