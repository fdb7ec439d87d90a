// The row an insert form reserves, with a second station around it: the
// form writes over it or gives it back only while it is still the blank row
// it reserved, and where another station took or changed it the new record
// is saved under a fresh number and the user is told. A number an open form
// holds is never handed out again by this program.
#include "fixture.hpp"

using namespace qv;
using qv::test::FormTest;
namespace key = rt::key;
namespace b = rt::button;

namespace {

class Reserved : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        if (IsSkipped()) return;
        employees(5);
        persons(5);
        make(dict::tables().location, 5, [](rt::Table& t, int i) {
            t.field("LocID").setNumber(i);
            t.field("NAME").setText("Loc " + std::to_string(i));
            t.field("State").setText("FL");
        });
        make(dict::tables().state, 1, [](rt::Table& t, int) {
            t.field("ID").setText("FL");
            t.field("NAME").setText("Florida");
        });
    }
    std::vector<std::string> captions(std::size_t from) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < h.messages().size(); ++i)
            out.push_back(h.messages()[i].caption);
        return out;
    }
};

// The three tables that number their records themselves, and how the test
// fills each form's entries and writes as the other station.
struct Numbered {
    const char* browse;
    const char* form;
    const char* table;  // as stored
    const char* key;    // the number column
    int name;           // the entry of the name, by index
    const char* theirs; // the other station's own record under number 6
};
const Numbered numbered[] = {
    {"BrowsePerson", "UpdatePerson", "VexTestPer", "ID", 0,
     "(ID, NAME, HOME, State, Salesman) VALUES (6, 'Theirs', '', 'FL', 0)"},
    {"BrowseEmployee", "UpdateEmployee", "VexTestEmp", "EmpID", 1,
     "(EmpID, NAME, Location) VALUES (6, 'Theirs', 0)"},
    {"BrowseLocation", "UpdateLocation", "VexTestLoc", "LocID", 1,
     "(LocID, NAME, State) VALUES (6, 'Theirs', 'FL')"},
};

TEST_P(Reserved, AnotherStationsRecordUnderTheReservedNumberIsNeverLost) {
    struct Case {
        const char* what;
        bool changes;                    // the other station saves its values over the blank row 6
        bool replaces;                   // it deletes the blank row 6 and inserts its own under 6
        bool deletes;                    // it deletes the blank row 6
        bool saves;                      // this station's form ends with OK, else with Cancel
        std::vector<std::string> stored; // the names of numbers 6 and up
        bool told;                       // the user hears of a fresh number
    };
    const Case cases[] = {
        {"untouched, then Cancel", false, false, false, false, {}, false},
        {"untouched, then OK", false, false, false, true, {"Mine"}, false},
        {"changed there, then Cancel", true, false, false, false, {"Theirs"}, false},
        {"changed there, then OK", true, false, false, true, {"Theirs", "Mine"}, true},
        {"deleted and numbered again there, then OK",
         false,
         true,
         false,
         true,
         {"Theirs", "Mine"},
         true},
        {"deleted and numbered again there, then Cancel",
         false,
         true,
         false,
         false,
         {"Theirs"},
         false},
        {"deleted there, then OK", false, false, true, true, {"Mine"}, false},
    };
    for (const Numbered& t : numbered) {
        SCOPED_TRACE(t.form);
        forms::Controls n = controls(t.form);
        rt::Window& w = start(t.browse);
        std::string above5 = std::string("SELECT NAME FROM ") + t.table + " WHERE " + t.key +
                             " > 5 ORDER BY " + t.key;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            sql(std::string("DELETE FROM ") + t.table + " WHERE " + t.key + " > 5");
            h.key(w, key::Insert);
            rt::Window& f = h.get(id(t.form));
            ASSERT_EQ(stored(std::string("SELECT ") + t.key + " FROM " + t.table + " WHERE " +
                             t.key + " > 5"),
                      std::vector<std::string>{"6"})
                << "number 6 is reserved as the form opens";
            h.type(f, n.entries[static_cast<std::size_t>(t.name)], "Mine");
            if (std::string_view(t.form) == "UpdateLocation") h.type(f, n.entries[2], "FL");
            std::string six = std::string(" WHERE ") + t.key + " = 6";
            if (c.changes) sql(std::string("UPDATE ") + t.table + " SET NAME = 'Theirs'" + six);
            if (c.replaces || c.deletes) sql(std::string("DELETE FROM ") + t.table + six);
            if (c.replaces) sql(std::string("INSERT INTO ") + t.table + " " + t.theirs);
            std::size_t before = h.messages().size();
            if (c.told) h.answer(b::Ok);
            h.click(f, c.saves ? n.ok : n.cancel);
            EXPECT_FALSE(isOpen(t.form));
            EXPECT_EQ(stored(above5), c.stored);
            if (c.told) {
                ASSERT_EQ(captions(before),
                          std::vector<std::string>{"Record Saved Under Another Number"});
                EXPECT_EQ(h.messages().back().text,
                          "Another station took or changed record 6 while you were adding this "
                          "one.  Your record was saved as number 7.");
            } else {
                EXPECT_EQ(captions(before), std::vector<std::string>{});
            }
        }
        h.closeWindow(w);
    }
}

// A number the user typed over the reserved one is the record's own: it is
// kept whatever became of the reserved row, which is given back while blank.
TEST_P(Reserved, ANumberTypedOverTheReservedOneIsKept) {
    struct Case {
        const char* what;
        bool changes;                    // the other station saves its values over the blank row 6
        std::vector<std::string> stored; // the numbers and names above 5
    };
    const Case cases[] = {
        {"untouched", false, {"9 Mine"}},
        {"changed there", true, {"6 Theirs", "9 Mine"}},
    };
    forms::Controls n = controls("UpdateEmployee");
    rt::Window& w = start("BrowseEmployee");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM VexTestEmp WHERE EmpID > 5");
        h.key(w, key::Insert);
        rt::Window& f = h.get(id("UpdateEmployee"));
        h.type(f, n.firstEntry, "9");
        h.type(f, n.entries[1], "Mine");
        if (c.changes) sql("UPDATE VexTestEmp SET NAME = 'Theirs' WHERE EmpID = 6");
        h.click(f, n.ok);
        EXPECT_FALSE(isOpen("UpdateEmployee"));
        std::vector<std::string> rows;
        for (const std::string& id :
             stored("SELECT EmpID FROM VexTestEmp WHERE EmpID > 5 ORDER BY EmpID"))
            rows.push_back(id + " " +
                           stored("SELECT NAME FROM VexTestEmp WHERE EmpID = " + id).at(0));
        EXPECT_EQ(rows, c.stored);
        EXPECT_TRUE(h.messages().empty());
    }
}

// Two forms of this program insert at once while the other station deletes
// the first one's blank row: the second form is not given its number.
TEST_P(Reserved, ANumberAnOpenFormHoldsIsNotHandedOutAgain) {
    forms::Controls emp = controls("UpdateEmployee");
    forms::Controls loc = controls("UpdateLocation");
    rt::Window& employees = start("BrowseEmployee");
    h.key(employees, key::Insert);
    rt::Window& first = h.get(id("UpdateEmployee"));
    EXPECT_EQ(first.control(emp.firstEntry)->var.number(), 6);
    sql("DELETE FROM VexTestEmp WHERE EmpID = 6");

    // The Location form's list of employees inserts one too.
    rt::Window& locations = start("BrowseLocation");
    h.key(locations, key::CtrlEnter);
    rt::Window& l = h.get(id("UpdateLocation"));
    h.chooseTab(l, loc.sheet, 2);
    h.selectRow(l, loc.list, 1);
    h.key(l, key::Insert);
    rt::Window* second = nullptr;
    for (rt::Window* o : h.openWindows())
        if (o->id() == id("UpdateEmployee") && o != &first) second = o;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->control(emp.firstEntry)->var.number(), 7)
        << "6 is held by the first form, though its row is gone";
    h.type(*second, emp.entries[1], "Second");
    h.click(*second, emp.ok);
    h.type(first, emp.entries[1], "First");
    h.click(first, emp.ok);
    EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID > 5 ORDER BY EmpID"),
              (std::vector<std::string>{"First", "Second"}));
    EXPECT_TRUE(h.messages().empty()) << h.messages().front().caption;
    h.click(l, loc.cancel);
}

INSTANTIATE_TEST_SUITE_P(Databases, Reserved, ::testing::ValuesIn(qv::test::testDsns));

} // namespace
