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

class Form : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        if (IsSkipped()) return;
        employees(5);
        persons(6);
    }
    // Opens UpdateEmployee for change on the employee in row `row`.
    rt::Window& change(rt::Window& browse, int row) {
        h.selectRow(browse, 1, row);
        h.key(browse, key::CtrlEnter);
        return h.get(id("UpdateEmployee"));
    }
    std::vector<std::string> names() { return stored("SELECT NAME FROM VexTestEmp ORDER BY EmpID"); }
    const forms::Controls n = controls("UpdateEmployee");
};

TEST_P(Form, ChangeRequestsEndAsTheUserLeavesThem) {
    struct Case {
        const char* what;
        const char* typed; // into the name, nullptr for none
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
        sql("UPDATE VexTestEmp SET NAME = 'Emp 2' WHERE EmpID = 2");
        rt::Window& w = start("BrowseEmployee");
        rt::Window& f = change(w, 2);
        EXPECT_EQ(f.title, "Changing a Employee Record");
        EXPECT_EQ(f.control(n.firstEntry)->var.number(), 2);
        if (c.typed) h.type(f, n.entries[1], c.typed);
        if (c.leave == 0)
            h.click(f, n.cancel);
        else if (c.leave == 1)
            h.click(f, n.ok);
        else
            toolbar(c.leave);
        EXPECT_EQ(stored("SELECT NAME FROM VexTestEmp WHERE EmpID = 2"),
                  std::vector<std::string>{c.stored});
        if (c.formAgain) {
            rt::Window& again = h.get(id("UpdateEmployee"));
            EXPECT_EQ(again.control(n.firstEntry)->var.number(), 3) << "on the next record";
            h.click(again, n.cancel);
        }
        EXPECT_FALSE(isOpen("UpdateEmployee"));
        if (c.leave == 0) {
            EXPECT_EQ(dict::tables().employee.field("NAME").trimmed(), "Emp 2")
                << "the browse reloads its row after a cancelled form";
        }
        h.closeWindow(w);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, Form, ::testing::Values("QvTestSqlite", "QvTestPg"));

} // namespace
