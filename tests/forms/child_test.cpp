// Forms with a child list, nested three deep, the State lookup of the
// Location form, the State form called from the MultiState browse, what an
// entry lets the user type, and numbering under contention.
#include "fixture.hpp"

using namespace qv;
using qv::test::FormTest;
namespace ev = rt::ev;
namespace key = rt::key;
namespace tb = common::toolbar;
namespace b = rt::button;

namespace {

// The counts fix the ids the tests expect. Employee 1 sells to persons 3 and 6, employee 2 to 1
// and 4, employee 3 to 2 and 5. Location 1 has employee 1 alone, and employee 5 gets location 0,
// for which no record is made.
class Child : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        // A skip in the base set-up returns only from that function, so it must be checked here
        // before any records are made.
        if (IsSkipped()) return;
        employees(5); // employee i at location i % 5
        persons(6);   // person i sold by employee i % 3 + 1
        make(dict::tables().location, 2, [](rt::Table& t, int i) {
            t.field("LocID").setNumber(i);
            t.field("NAME").setText("Loc " + std::to_string(i));
            // Both locations get a stored state, so a Location form passes its State check until a
            // test changes the value.
            t.field("State").setText("FL");
        });
        make(dict::tables().state, 2, [](rt::Table& t, int i) {
            t.field("ID").setText(i == 1 ? "FL" : "GA");
            t.field("NAME").setText(i == 1 ? "Florida" : "Georgia");
        });
    }
    const forms::Controls emp = controls("UpdateEmployee");
    const forms::Controls loc = controls("UpdateLocation");
    const forms::Controls per = controls("UpdatePerson");
};

// Goes down from location 1 to employee 1 to person 6, then back up, closing the forms with OK,
// Cancel and OK. The different answers show whether one form's result leaks into the form that
// called it.
TEST_P(Child, ThreeFormsNestAndEachAnswersTheListThatCalledIt) {
    rt::Window& w = start("BrowseLocation");
    h.key(w, key::CtrlEnter);
    rt::Window& l = h.get(id("UpdateLocation"));
    h.chooseTab(l, loc.sheet, 2);
    EXPECT_EQ(ids(l, loc.list, "EMP:EMPID"), std::vector<int>{1}) << "the employees at location 1";
    h.selectRow(l, loc.list, 1);
    h.key(l, key::CtrlEnter);
    rt::Window& e = h.get(id("UpdateEmployee"));
    h.chooseTab(e, emp.sheet, 2);
    EXPECT_EQ(ids(e, emp.list, "PER:ID"), (std::vector<int>{3, 6})) << "the persons employee 1 sells to";
    // Row 2 of the list 3, 6 is person 6.
    h.selectRow(e, emp.list, 2);
    h.key(e, key::CtrlEnter);
    rt::Window& p = h.get(id("UpdatePerson"));
    EXPECT_EQ(p.control(per.firstEntry)->var.trimmed(), "Per 6");
    h.type(p, per.firstEntry, "Renamed");
    h.click(p, per.ok);
    EXPECT_FALSE(isOpen("UpdatePerson"));
    EXPECT_EQ(column(e, emp.list, "PER:NAME"), (std::vector<std::string>{"Per 3", "Renamed"}))
        << "the employee's list rebuilt after its form";
    EXPECT_EQ(e.control(emp.entries[1])->var.trimmed(), "Emp 1")
        << "the child form's response is not the employee form's";
    // Cancelling the Employee form does not take back the rename, which the Person form has
    // already saved on its own.
    h.click(e, emp.cancel);
    EXPECT_FALSE(isOpen("UpdateEmployee"));
    ASSERT_TRUE(isOpen("UpdateLocation"));
    h.click(l, loc.ok);
    EXPECT_FALSE(isOpen("UpdateLocation"));
    EXPECT_EQ(stored("SELECT NAME FROM VexTestPer WHERE ID = 6"),
              std::vector<std::string>{"Renamed"});
}

// The list follows the number in the entry, not the one in the database: typing 2 over 1 brings up
// persons 1 and 4 although employee 1 has not been saved.
TEST_P(Child, ATypedKeyReloadsTheListAndAnInsertThereIsLinkedToIt) {
    rt::Window& w = start("BrowseEmployee");
    h.key(w, key::CtrlEnter); // employee 1
    rt::Window& e = h.get(id("UpdateEmployee"));
    h.type(e, emp.firstEntry, "2");
    h.chooseTab(e, emp.sheet, 2);
    EXPECT_EQ(ids(e, emp.list, "PER:ID"), (std::vector<int>{1, 4})) << "the persons of the typed salesman";
    h.selectRow(e, emp.list, 1);
    h.key(e, key::Insert);
    rt::Window& p = h.get(id("UpdatePerson"));
    EXPECT_EQ(p.control(per.entries[3])->var.number(), 2) << "primed from the list's range";
    h.type(p, per.firstEntry, "Linked");
    h.click(p, per.ok);
    EXPECT_EQ(column(e, emp.list, "PER:NAME"), (std::vector<std::string>{"Per 1", "Per 4", "Linked"}));
    // Cancel drops the typed number, so employee 1 stays as it was, but the person inserted from
    // the list stays stored with salesman 2.
    h.click(e, emp.cancel);
    EXPECT_EQ(stored("SELECT Salesman FROM VexTestPer WHERE NAME = 'Linked'"),
              std::vector<std::string>{"2"});
    EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID = 1"),
              std::vector<std::string>{"Emp 1"});
}

TEST_P(Child, TheChildListShowsItsStatementWithTheParentsKeyOnItsTab) {
    rt::Window& w = start("BrowseEmployee");
    h.key(w, key::CtrlEnter); // employee 1
    rt::Window& e = h.get(id("UpdateEmployee"));
    h.chooseTab(e, emp.sheet, 2);
    ASSERT_EQ(ids(e, emp.list, "PER:ID"), (std::vector<int>{3, 6}));
    // Kept as a reference, so the same control can be read again after the list reloads.
    const rt::Control& sql = *e.control(emp.sql);
    EXPECT_TRUE(sql.readOnly);
    EXPECT_EQ(sql.parent, emp.tab) << "under the list, on its tab";
    EXPECT_EQ(e.control(emp.sqlPrompt)->text, "&SQL:");
    // A copy of the statement for the first range, since the control's text changes when the key
    // does.
    std::string first = sql.text;
    EXPECT_TRUE(first.starts_with("SELECT ")) << first;
    // Upper-cased before the search so that the test does not depend on how the statement writes
    // its names.
    EXPECT_NE(rt::upper(first).find("VEXTESTPER"), std::string::npos) << first;
    EXPECT_NE(rt::upper(first).find("SALESMAN"), std::string::npos) << first;
    EXPECT_NE(first.find("  -- values: 1"), std::string::npos) << "the range, bound: " << first;

    // The key entry is on the first tab, so the test goes back there to type. Choosing the second
    // tab again shows the list for the new key.
    h.chooseTab(e, emp.sheet, 1);
    h.type(e, emp.firstEntry, "2");
    h.chooseTab(e, emp.sheet, 2);
    ASSERT_EQ(ids(e, emp.list, "PER:ID"), (std::vector<int>{1, 4}));
    EXPECT_NE(sql.text.find("  -- values: 2"), std::string::npos) << sql.text;

    // At any size the line stays under the list and inside the sheet.
    const rt::Rect opening = e.at;
    // Grows the window to twice its size and then returns it to the opening size, so that errors
    // in moving the controls back show up too.
    for (auto [wide, high] : {std::pair{2 * opening.w, 2 * opening.h}, {opening.w, opening.h}}) {
        h.resize(e, wide, high);
        const rt::Rect& list = e.control(emp.list)->at;
        const rt::Rect& sheet = e.control(emp.sheet)->at;
        const rt::Rect& ok = e.control(emp.ok)->at;
        EXPECT_GE(sql.at.y, list.y + list.h) << wide << " x " << high;
        EXPECT_LE(sql.at.y + sql.at.h, sheet.y + sheet.h) << wide << " x " << high;
        EXPECT_LE(sql.at.x + sql.at.w, sheet.x + sheet.w) << wide << " x " << high;
        EXPECT_GE(ok.y, sheet.y + sheet.h) << "OK stays below the sheet";
        // The limit is the window's height alone, since control positions count from the window's
        // own top edge.
        EXPECT_LE(ok.y + ok.h, e.at.h) << "and inside the window";
    }
    h.click(e, emp.cancel);
    EXPECT_FALSE(isOpen("UpdateEmployee"));
}

TEST_P(Child, AStateThatIsNotStoredStopsOKButNotTheToolbar) {
    rt::Window& w = start("BrowseLocation");
    h.key(w, key::CtrlEnter);
    rt::Window& l = h.get(id("UpdateLocation"));
    int state = loc.entries[2];
    // Answers are queued before the action that brings up the message and are used in order.
    h.answer(b::Ok);
    h.type(l, state, "ZZ");
    EXPECT_EQ(h.messages().back().text, "The value for LOC:State must be found in the LocState file.");
    h.answer(b::Ok);
    // OK checks the state again although the entry has already complained, so a second answer is
    // needed. The form stays open with the focus on the faulty entry.
    h.click(l, loc.ok);
    EXPECT_EQ(caption(), "Field Contents Error");
    ASSERT_TRUE(isOpen("UpdateLocation")) << "no save";
    EXPECT_EQ(l.focus(), state);
    EXPECT_EQ(stored("SELECT State FROM VexTestLoc WHERE LocID = 1"),
              std::vector<std::string>{"FL"});
    h.type(l, state, "GA");
    // Down saves the record on show and goes on to the next one, which is why GA is stored and
    // location 2 is expected below.
    toolbar(tb::Down);
    EXPECT_EQ(stored("SELECT State FROM VexTestLoc WHERE LocID = 1"),
              std::vector<std::string>{"GA"});
    // Looked up again by id after the move, not reached through the earlier reference.
    rt::Window& again = h.get(id("UpdateLocation"));
    EXPECT_EQ(again.control(loc.firstEntry)->var.number(), 2);
    std::size_t shown = h.messages().size();
    // Set directly on the variable, because typing it would run the entry's own check and bring up
    // the message.
    again.control(state)->var.setText("ZZ"); // an invalid value saved through the toolbar
    toolbar(tb::Up);
    EXPECT_EQ(h.messages().size(), shown) << "the toolbar skips the validation pass";
    EXPECT_EQ(stored("SELECT State FROM VexTestLoc WHERE LocID = 2"),
              std::vector<std::string>{"ZZ"});
    h.click(h.get(id("UpdateLocation")), loc.cancel);
}

// Another client stores a state code of two two-byte characters, which
// the CHAR(2) holds and the two-byte field shows cut to its first one. The
// Location form's State check looks the parent up by what is stored, not by
// the cut text, and each list and form that shows such a value says so, once.
TEST_P(Child, AStateCodeShownCutIsCheckedByWhatIsStoredAndTheListSaysSo) {
    // Two bytes in UTF-8, which just fills the two-byte field. The longer key takes four bytes but
    // is still two characters, which is what CHAR(2) counts.
    const std::string shortKey = "\xC3\x84";        // one two-byte character
    const std::string longKey = "\xC3\x84\xC3\x96"; // two of them, stored whole
    // Writes over a connection of its own, so the forms meet the value as another client's data.
    // The text goes as a bound parameter and does not pass through the two-byte field that would
    // cut it.
    auto other = [&](const std::string& text, const std::vector<odbc::Param>& params) {
        rt::Error e;
        auto c = odbc::Connection::get(GetParam() + "2", e);
        ASSERT_TRUE(c) << e.driverText;
        rt::Error r = c->run(text, params);
        ASSERT_EQ(r.code, 0) << text << ": " << r.driverText;
    };
    struct Case {
        const char* what;
        std::string parent; // the one state stored beside FL and GA
        bool refused;       // OK meets "Field Not In File"
    };
    // The cases differ only in which parent exists. A check by the cut text would give the
    // opposite result in both: it would refuse the first and accept the second.
    const Case cases[] = {{"the parent stored under the whole code", longKey, false},
                          {"only a parent under the cut code", shortKey, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the parent left by the previous case, which would otherwise still be found.
        sql("DELETE FROM VexTestSta WHERE ID NOT IN ('FL', 'GA')");
        other("INSERT INTO VexTestSta (ID, NAME) VALUES (?, 'Cut')", {odbc::Param::string(c.parent)});
        other("UPDATE VexTestLoc SET State = ? WHERE LocID = 1", {odbc::Param::string(longKey)});
        // Messages pile up over both cases, so the counts below are relative to this one.
        std::size_t before = h.messages().size();
        h.answer(b::Ok);
        rt::Window& w = start("BrowseLocation");
        ASSERT_EQ(h.messages().size(), before + 1) << "told when the page shows the row";
        EXPECT_EQ(caption(), "Value Shown Cut");
        EXPECT_EQ(h.messages().back().text,
                  "LOC:State of a record in this list holds \"" + longKey +
                      "\", longer than the field can show: the list shows it as \"" + shortKey +
                      "\".  The record is still read, changed and deleted by the value the "
                      "database holds.");
        EXPECT_EQ(column(w, "LOC:State"), (std::vector<std::string>{shortKey, "FL"}));
        // Scrolling away and back, and then regaining the focus, gives the list reasons to show
        // the same row again. None of them may repeat the message.
        for (int event : {ev::ScrollBottom, ev::ScrollTop}) h.scroll(w, 1, event);
        w.post(ev::GainFocus);
        h.run();
        EXPECT_EQ(h.messages().size(), before + 1) << "once per window";

        // This answer is for the form's own message, which comes up while the form opens.
        h.answer(b::Ok);
        h.key(w, key::CtrlEnter);
        rt::Window& l = h.get(id("UpdateLocation"));
        EXPECT_EQ(l.control(loc.entries[2])->var.trimmed(), shortKey);
        ASSERT_EQ(h.messages().size(), before + 2) << "the form says so too";
        EXPECT_EQ(h.messages().back().text,
                  "LOC:STATE of this record holds \"" + longKey +
                      "\", longer than the field can show: the form shows it as \"" + shortKey +
                      "\".  Left as it is, the record keeps the value the database holds; what "
                      "you type in its place is stored.");
        // Queued only where a third message is due, since an unused answer would be left for a
        // later message.
        if (c.refused) h.answer(b::Ok);
        h.click(l, loc.ok);
        if (c.refused) {
            ASSERT_EQ(h.messages().size(), before + 3);
            EXPECT_EQ(h.messages().back().text,
                      "The value for LOC:State must be found in the LocState file.");
            ASSERT_TRUE(isOpen("UpdateLocation"));
            h.click(l, loc.cancel);
        } else {
            EXPECT_EQ(h.messages().size(), before + 2) << h.messages().back().text;
        }
        EXPECT_FALSE(isOpen("UpdateLocation"));
        // Saving with the entry untouched must not write the shown two bytes over the four that
        // are stored.
        EXPECT_EQ(stored("SELECT State FROM VexTestLoc WHERE LocID = 1"),
                  std::vector<std::string>{longKey})
            << "the stored code stays whole";
        // Closes everything so that the next case opens a new browse, for which the message is due
        // again.
        rt::runtime().reset();
        closeAll();
    }
}

// The browse lists MultiState records, but its form changes and deletes the State record with the
// same code. A row whose code has no State record, such as XX, therefore has nothing to act on.
TEST_P(Child, TheMultiStateBrowseReachesOnlyAStateItShows) {
    make(dict::tables().multiState, 2, [](rt::Table& t, int i) {
        t.field("COUNTRY").setText("US");
        t.field("STATE").setText(i == 1 ? "FL" : "XX");
        t.field("NAME").setText("Multi");
    });
    rt::Window& w = start("BrowseMultiState");
    forms::Controls s = controls("UpdateMultiState");
    h.selectRow(w, 1, 2); // XX: no State record
    h.answer(b::Ok);
    // Refused before any question about deleting is asked: the last message is the failed lookup,
    // and no form opens.
    h.key(w, key::Delete);
    EXPECT_EQ(h.messages().back().text, "The value for STA2:STATE must be found in the State file.");
    EXPECT_FALSE(isOpen("UpdateMultiState"));
    h.answer(b::Ok);
    h.key(w, key::CtrlEnter);
    EXPECT_FALSE(isOpen("UpdateMultiState"));
    EXPECT_EQ(stored("SELECT ID FROM VexTestSta ORDER BY ID"), (std::vector<std::string>{"FL", "GA"}));

    h.selectRow(w, 1, 1); // FL
    h.key(w, key::CtrlEnter);
    rt::Window& f = h.get(id("UpdateMultiState"));
    EXPECT_EQ(f.control(s.entries[1])->var.trimmed(), "Florida") << "the State it acts on shows";
    h.type(f, s.entries[1], "Sunshine");
    h.click(f, s.ok);
    EXPECT_EQ(stored("SELECT NAME FROM VexTestSta WHERE ID = 'FL'"),
              std::vector<std::string>{"Sunshine"});
    // Answers the delete confirmation.
    h.answer(b::Ok);
    h.key(w, key::Delete);
    EXPECT_EQ(caption(), "Confirm Delete");
    EXPECT_EQ(stored("SELECT ID FROM VexTestSta"), std::vector<std::string>{"GA"});
    // The delete took the State record only, so both MultiState rows remain, FL among them.
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Vex2TestSta"), std::vector<std::string>{"2"});
}

TEST_P(Child, EntriesTakeOnlyWhatTheirPictureAndFieldHold) {
    make(dict::tables().multiPerson, 0, {});
    rt::Window& w = start("BrowseMultiPerson");
    h.key(w, key::Insert);
    rt::Window& f = h.get(id("UpdateMultiPerson"));
    forms::Controls m = controls("UpdateMultiPerson");
    int country = m.entries[4], salesman = m.entries[6];
    struct Case {
        int entry;
        const char* typed;
        bool taken;
    };
    // The country field holds five characters, so USAXY fits and USAXYZ is one too long. The
    // salesman is a signed 32-bit number: its lowest value is taken, and one above its highest is
    // not.
    const Case cases[] = {{country, "US", true}, {country, "USA", true}, {country, "USAXY", true},
                          {country, "USAXYZ", false},
                          {salesman, "-2147483648", true}, {salesman, "2147483648", false},
                          {salesman, "99999999999", false}, {salesman, "12x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        int beeps = h.beeps;
        // The cases run in one form and build on each other. A refused text must leave what the
        // last accepted one put there, so after 2147483648 the entry still holds -2147483648.
        std::string before = f.control(c.entry)->var.trimmed();
        h.type(f, c.entry, c.typed);
        EXPECT_EQ(f.control(c.entry)->var.trimmed(), c.taken ? c.typed : before);
        EXPECT_EQ(f.focus(), c.entry);
        (void)beeps;
    }
    h.click(f, m.cancel);
}

// A number the field cannot hold, or no number at all, is refused where it
// was typed: a beep, the text kept on show with the reason, the focus left
// in the entry, and nothing stored; neither OK nor the toolbar's "save and
// go on" saves past it. Mended, it saves.
TEST_P(Child, ANumberOutOfRangeIsRefusedWhereItWasTyped) {
    rt::Window& w = start("BrowsePerson");
    h.key(w, key::CtrlEnter); // person 1, sold by employee 2
    rt::Window& f = h.get(id("UpdatePerson"));
    // Found by its use name, so the test does not rely on the position of the entry.
    const int salesman = f.byUse("?PER:SALESMAN")->number;
    // Queries the database at each call, so every round sees what is stored at that moment.
    auto storedSalesman = [&] { return stored("SELECT Salesman FROM VexTestPer WHERE ID = 1"); };
    const std::vector<std::string> before{"2"};
    // One far out of range, one just past each end of the range, one with a letter after digits
    // and one with no digits.
    const char* const typed[] = {"99999999999", "2147483648", "-2147483649", "12x", "x"};
    for (const char* text : typed) {
        SCOPED_TRACE(text);
        int beeps = h.beeps;
        h.type(f, salesman, text);
        const rt::Control& c = *f.control(salesman);
        EXPECT_EQ(h.beeps, beeps + 1);
        EXPECT_TRUE(c.showsRefused());
        // The refused text is kept apart from the variable, which still holds the last good
        // number, 2. The user can mend the text while nothing wrong can reach the record.
        EXPECT_EQ(c.refused.value_or(""), text) << "the text stays to be mended";
        EXPECT_EQ(c.refusal, "Type a whole number from -2147483648 to 2147483647.");
        EXPECT_EQ(c.var.number(), 2) << "never stored as another number";
        EXPECT_EQ(f.focus(), salesman);

        h.click(f, per.ok);
        ASSERT_TRUE(isOpen("UpdatePerson")) << "OK does not save past a refused entry";
        // One beep for the typing and one for OK.
        EXPECT_EQ(h.beeps, beeps + 2);
        EXPECT_EQ(f.focus(), salesman);
        toolbar(tb::Down);
        ASSERT_TRUE(isOpen("UpdatePerson")) << "nor does the toolbar";
        EXPECT_EQ(f.control(per.firstEntry)->var.trimmed(), "Per 1") << "still the same person";
        EXPECT_EQ(storedSalesman(), before);
    }
    EXPECT_TRUE(h.messages().empty()) << "told at the entry, not in a message box";
    // The highest number that fits clears the refusal and is saved, although no employee has it:
    // this form does not require the salesman to exist.
    h.type(f, salesman, "2147483647");
    EXPECT_FALSE(f.control(salesman)->showsRefused());
    h.click(f, per.ok);
    EXPECT_FALSE(isOpen("UpdatePerson"));
    EXPECT_EQ(storedSalesman(), std::vector<std::string>{"2147483647"});
    EXPECT_EQ(ids(w, "PER:ID").front(), 1) << "the browse stayed where it was, not moved on";
}

// While a thread runs a nested form, its earlier windows take nothing: a
// click on the Location form's OK, keys in its list, typing into it and
// its close box are dropped with a beep, and nothing of it is carried out
// when the nested form has gone; three deep, the Employee form is left out
// too while the Person form runs.
TEST_P(Child, AParentFormTakesNoInputWhileItsNestedFormRuns) {
    rt::Window& w = start("BrowseLocation");
    h.key(w, key::CtrlEnter);
    rt::Window& l = h.get(id("UpdateLocation"));
    // Leaves an unsaved change in the Location form. If the click on its OK were carried out after
    // all, the stored name would become Renamed, which the end of the test would notice.
    h.type(l, loc.entries[1], "Renamed"); // what an OK would save
    h.chooseTab(l, loc.sheet, 2);
    h.selectRow(l, loc.list, 1);
    h.key(l, key::CtrlEnter);
    rt::Window& e = h.get(id("UpdateEmployee"));
    EXPECT_TRUE(l.blocked());
    EXPECT_TRUE(w.blocked()) << "the browse too";
    EXPECT_FALSE(e.blocked());

    int beeps = h.beeps;
    h.click(l, loc.ok);
    h.key(l, key::Insert);
    h.scroll(l, loc.list, ev::ScrollBottom);
    h.type(l, loc.entries[1], "Typed meanwhile");
    h.closeWindow(l);
    h.key(w, key::CtrlEnter);
    // Six inputs, six beeps: the click, the Insert key, the scroll, the typing, the close box and
    // the key in the browse.
    EXPECT_EQ(h.beeps, beeps + 6) << "each one dropped with a beep";
    EXPECT_EQ(l.control(loc.entries[1])->var.trimmed(), "Renamed");

    h.chooseTab(e, emp.sheet, 2);
    h.selectRow(e, emp.list, 1);
    h.key(e, key::CtrlEnter);
    rt::Window& p = h.get(id("UpdatePerson"));
    EXPECT_TRUE(e.blocked());
    // The same rule one level down: with the Person form open, the Employee form is blocked too,
    // which makes the seventh beep.
    h.click(e, emp.ok);
    EXPECT_EQ(h.beeps, beeps + 7);
    h.click(p, per.cancel);
    EXPECT_FALSE(isOpen("UpdatePerson"));
    // Closing the nested form is the moment when an input that had been queued instead of dropped
    // would take effect.
    EXPECT_TRUE(isOpen("UpdateEmployee")) << "the Employee form's OK was not carried out later";
    h.click(e, emp.cancel);
    EXPECT_FALSE(isOpen("UpdateEmployee"));

    ASSERT_TRUE(isOpen("UpdateLocation")) << "neither OK nor the close box was carried out later";
    // The form takes input again once its nested form is gone, so the Cancel below works.
    EXPECT_FALSE(l.blocked());
    EXPECT_EQ(h.openWindows().size(), 3u) << "the frame, the browse and the Location form: "
                                             "no form of the browse's was opened late";
    EXPECT_EQ(stored("SELECT NAME FROM VexTestLoc WHERE LocID = 1"),
              std::vector<std::string>{"Loc 1"});
    h.click(l, loc.cancel);
    EXPECT_FALSE(isOpen("UpdateLocation"));
    EXPECT_EQ(stored("SELECT NAME FROM VexTestLoc WHERE LocID = 1"),
              std::vector<std::string>{"Loc 1"});
}

TEST_P(Child, TwoStationsNeverShareANumber) {
    rt::Window& w = start("BrowseEmployee");
    h.key(w, key::Insert);
    rt::Window& f = h.get(id("UpdateEmployee"));
    // The highest number is 5, so the form gets 6. The record is added when the form opens, not
    // when OK is pressed, and this holds the number.
    EXPECT_EQ(f.control(emp.firstEntry)->var.number(), 6);
    // The other station numbers its own insert meanwhile, the same way.
    sql("INSERT INTO VexTestEmp (EmpID, NAME, Location) "
        "SELECT MAX(EmpID) + 1, 'Theirs', 0 FROM VexTestEmp");
    h.type(f, emp.entries[1], "Mine");
    h.click(f, emp.ok);
    // With 6 already stored, the other station's MAX + 1 gives 7, so Mine comes first. Had the
    // number only been shown, both would have taken 6.
    EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID > 5 ORDER BY EmpID"),
              (std::vector<std::string>{"Mine", "Theirs"}));
}

TEST_P(Child, NumberingTriesThreeTimesThenAsks) {
    // Each engine gets a trigger in its own syntax that refuses every insert, so numbering cannot
    // succeed however often it is tried. PostgreSQL needs the trigger's function created first.
    if (GetParam().find("Pg") != std::string::npos) {
        sql("CREATE OR REPLACE FUNCTION qv_refuse() RETURNS trigger AS $$ BEGIN "
            "RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql");
        sql("CREATE TRIGGER qv_refuse BEFORE INSERT ON VexTestEmp FOR EACH ROW "
            "EXECUTE FUNCTION qv_refuse()");
    } else if (qv::test::engineDsn(GetParam()) == "QvTestMaria") {
        sql("CREATE TRIGGER qv_refuse BEFORE INSERT ON VexTestEmp FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    } else {
        sql("CREATE TRIGGER qv_refuse BEFORE INSERT ON VexTestEmp BEGIN "
            "SELECT RAISE(ABORT, 'refused'); END");
    }
    rt::Window& w = start("BrowseEmployee");
    // Retry starts the numbering over, which fails again and asks a second time; Cancel then gives
    // up. Hence two messages.
    h.answer(b::Retry);
    h.answer(b::Cancel);
    h.key(w, key::Insert);
    ASSERT_EQ(h.messages().size(), 2u);
    EXPECT_EQ(caption(), "Auto Increment Error");
    EXPECT_EQ(h.messages()[0].buttons, b::Retry + b::Cancel);
    EXPECT_FALSE(isOpen("UpdateEmployee")) << "cancelled: no window";
    // Only the five employees of the set-up are left, so the failed attempts added nothing.
    EXPECT_EQ(stored("SELECT COUNT(*) FROM VexTestEmp"), std::vector<std::string>{"5"});
}

// SQLite: a trigger plays the other station that takes the number between
// the read of the highest one and the add; the retry reads again.
TEST_P(Child, ANumberTakenMeanwhileIsSkipped) {
    if (GetParam() != "QvTestSqlite") GTEST_SKIP() << "a SQLite trigger";
    // FAIL stops the insert with an error but keeps what the trigger has already written, so
    // Theirs stays as number 6; ABORT would undo it. The inner insert does not fire the trigger
    // again, because SQLite leaves recursive triggers off by default.
    sql("CREATE TRIGGER qv_take BEFORE INSERT ON VexTestEmp WHEN NEW.EmpID = 6 BEGIN "
        "INSERT INTO VexTestEmp (EmpID, NAME, Location) VALUES (6, 'Theirs', 0); "
        "SELECT RAISE(FAIL, 'taken'); END");
    rt::Window& w = start("BrowseEmployee");
    h.key(w, key::Insert);
    rt::Window& f = h.get(id("UpdateEmployee"));
    // The first try with 6 fails, and the next read finds 6 as the highest number, so the form
    // gets 7.
    EXPECT_EQ(f.control(emp.firstEntry)->var.number(), 7);
    h.type(f, emp.entries[1], "Mine");
    h.click(f, emp.ok);
    // Theirs holds 6 and Mine 7, the reverse of the case where this station stores its number
    // first.
    EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID > 5 ORDER BY EmpID"),
              (std::vector<std::string>{"Theirs", "Mine"}));
}

// Runs every test of the fixture once for each data source name, which the tests read with
// GetParam.
INSTANTIATE_TEST_SUITE_P(Databases, Child, ::testing::ValuesIn(qv::test::testDsns));

} // namespace
