// Lists opened before Populate Database rebuilt their tables under them:
// the next rebuild reads the table again, in a table browse, a view browse
// and a form's child list, whatever the list showed before.
#include "fixture.hpp"

#include "populate/populate.hpp"
#include "platform/text/text.hpp"
#include "browse/browse.hpp"
#include "views/view_browse.hpp"
#include "platform/runtime/queue.hpp"
#include "shell/shell.hpp"

#include "../support/scratch_dir.hpp"

#include <fstream>

using namespace qv;
using qv::test::FormTest;
namespace ev = rt::ev;
namespace key = rt::key;

namespace {

// Three states, two locations, three employees and four persons.
const char* const inputs[][2] = {
    {"State.inp", "\"USA\",\"FL\",\"Florida\"\n\"USA\",\"GA\",\"Georgia\"\n"
                  "\"USA\",\"AL\",\"Alabama\"\n"},
    {"Location.inp", "1,1,\"Airport\",\"USA\",\"FL\"\n2,1,\"Harbour\",\"USA\",\"GA\"\n"},
    {"Employee.inp", "1,\"AA\",\"Ann\",1,1\n2,\"AA\",\"Bob\",1,1\n3,\"AA\",\"Cy\",2,1\n"},
    {"person.inp", "1,\"Pat\",\"Here\",\"USA\",\"FL\",1,\"AA\"\n"
                   "2,\"Quinn\",\"There\",\"USA\",\"GA\",1,\"AA\"\n"
                   "3,\"Remy\",\"Near\",\"USA\",\"FL\",2,\"AA\"\n"
                   "4,\"Sam\",\"Far\",\"USA\",\"AL\",3,\"AA\"\n"},
};

class Refresh : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        if (IsSkipped()) return;
        scratch_.SetUp();
        text::registerDriver();
        populate::registerWindows();
        views::registerWindows();
    }
    void TearDown() override {
        FormTest::TearDown();
        if (!IsSkipped()) scratch_.TearDown();
    }
    // Populate Database, run in a thread of its own as the frame runs it.
    void populate() {
        for (auto [name, text] : inputs) write(name, text);
        rt::runtime().start("frame", [] { populate::PopulateDatabase(); }, 50000);
        h.run();
        ASSERT_FALSE(rt::runtime().halted());
    }
    static void write(const char* name, std::string_view text) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << text;
    }
    rt::Window& view(std::string_view procedure) {
        rt::runtime().start(std::string(procedure), views::procedure(procedure), 25000);
        h.run();
        return h.get(rt::upper(procedure) + "$QUICKWINDOW");
    }
    struct Scratch : test::ScratchDir {
        void TestBody() override {}
        using ScratchDir::SetUp;
        using ScratchDir::TearDown;
    } scratch_;
};

} // namespace

// A table browse, a view browse and a form's child list, each opened on an
// empty database, then Populate Database: the next rebuild of each reads
// the table again, whether the user presses Ctrl+Home or End on the empty
// list or comes back to its window.
TEST_P(Refresh, ListsOpenedOnAnEmptyDatabaseShowWhatPopulateWroteAtTheirNextRebuild) {
    const std::pair<const char*, int> rebuilds[] = {{"Ctrl+Home", ev::ScrollTop},
                                                    {"End", ev::ScrollBottom},
                                                    {"coming back", ev::GainFocus}};
    const forms::Controls emp = controls("UpdateEmployee");
    const browse::Controls per = browse::controlsOf(*browse::instance("BrowsePerson"));
    for (auto [what, event] : rebuilds) {
        SCOPED_TRACE(what);
        dict::Tables& t = dict::tables();
        for (rt::Table* sqlTable : {&t.person, &t.employee, &t.location, &t.state, &t.multiPerson,
                                    &t.multiEmployee, &t.multiLocation, &t.multiState})
            make(*sqlTable, 0, {});
        rt::Window& persons = start("BrowsePerson");
        rt::Window& joined = view("ChildParent");
        rt::Window& employees = start("BrowseEmployee");
        h.key(employees, key::Insert); // employee 1, whose persons the list shows
        rt::Window& form = h.get(id("UpdateEmployee"));
        h.chooseTab(form, emp.sheet, 2);
        const std::pair<rt::Window*, int> lists[] = {{&persons, 1}, {&joined, 1}, {&form, emp.list}};
        for (auto [w, list] : lists) ASSERT_TRUE(column(*w, list, "PER:ID").empty());
        EXPECT_TRUE(persons.control(per.change)->disabled);

        populate();
        for (auto [w, list] : lists) {
            if (event == ev::GainFocus) {
                w->post(ev::GainFocus);
                h.run();
            } else {
                h.scroll(*w, list, event);
            }
        }
        EXPECT_EQ(ids(persons, 1, "PER:ID"), (std::vector<int>{1, 3})) << "the persons in FL";
        EXPECT_EQ(ids(joined, 1, "PER:ID"), (std::vector<int>{1, 2, 3, 4})) << "by salesman";
        EXPECT_EQ(ids(form, emp.list, "PER:ID"), (std::vector<int>{1, 2})) << "sold by employee 1";
        EXPECT_FALSE(persons.control(per.change)->disabled) << "a row to change";
        EXPECT_TRUE(h.messages().empty()) << h.messages().front().text;
        rt::runtime().reset();
        closeAll();
    }
}

// The frame runs Populate Database and Set Join Type from its menu, in its
// own thread: when they return, the browse that stayed the active child
// shows what the table holds now, with no key pressed and no coming back.
TEST_P(Refresh, TheActiveBrowseShowsWhatTheTableHoldsWhenTheFramesCommandReturns) {
    constexpr int List = 2; // of the data source dialog
    frame_.reset();         // the program's own frame instead
    dict::Tables& t = dict::tables();
    for (rt::Table* sqlTable : {&t.person, &t.employee, &t.location, &t.state, &t.multiPerson,
                                &t.multiEmployee, &t.multiLocation, &t.multiState})
        make(*sqlTable, 0, {});
    for (auto [name, text] : inputs) write(name, text);
    rt::runtime().start("Main", [] { shell::Main(); }, 50000);
    h.run();
    rt::Window& dialog = h.get(shell::window::DataSource);
    rt::Queue& q = *dialog.control(List)->queue;
    int row = 0;
    for (std::size_t i = 1; i <= q.count(); ++i) {
        std::vector<std::byte> entry(q.at(i), q.at(i) + q.layout().size());
        if (rt::Var::of(entry.data(), q.layout()[1]).trimmed() == GetParam())
            row = static_cast<int>(i);
    }
    ASSERT_GT(row, 0) << GetParam() << " is not listed";
    h.doubleClick(dialog, List, row);
    h.get(shell::window::Frame);
    h.menu(-8); // Browse the Person file
    rt::Window& persons = h.get("BROWSEPERSON$QUICKWINDOW");
    ASSERT_TRUE(column(persons, 1, "PER:ID").empty());

    h.menu(shell::item::PopulateDatabase);
    ASSERT_FALSE(rt::runtime().halted());
    EXPECT_EQ(ids(persons, 1, "PER:ID"), (std::vector<int>{1, 3})) << "the persons in FL";

    // Another station adds a person in FL meanwhile; Set Join Type, OK.
    sql("INSERT INTO VexTestPer (ID, NAME, HOME, State, Salesman) VALUES (5, 'Tess', 'Away', 'FL', 1)");
    h.menu(shell::item::SetJoinType);
    h.click(h.get(shell::window::JoinSettings), 1);
    EXPECT_EQ(ids(persons, 1, "PER:ID"), (std::vector<int>{1, 3, 5}));
    EXPECT_TRUE(h.messages().empty()) << h.messages().front().text;
}

INSTANTIATE_TEST_SUITE_P(Databases, Refresh, ::testing::ValuesIn(qv::test::testDsns));
