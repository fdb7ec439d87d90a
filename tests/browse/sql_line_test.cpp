// The line under a table browse's list: the statement of its last page read
// with its filters and values, the database's refusal first, and a window
// that makes room for it at any size.
#include "fixture.hpp"

#include "common/instances.hpp"

#include <functional>

using namespace qv;
using qv::test::BrowseTest;
namespace ev = rt::ev;

namespace {

class SqlLine : public BrowseTest {
  protected:
    // Persons 1..count, the odd ones in Florida, the even ones in Georgia.
    static void persons(int count) {
        make(dict::tables().person, count, [](rt::Table& t, int i) {
            t.field("ID").setNumber(i);
            t.field("NAME").setText("P" + std::to_string(i));
            t.field("State").setText(i % 2 ? "FL" : "GA");
            t.field("Salesman").setNumber(i % 3);
        });
        make(dict::tables().state, 0, {});
    }
    static browse::Controls controls(std::string_view procedure) {
        return browse::controlsOf(*browse::instance(procedure));
    }
    static const rt::Control& line(rt::Window& w, std::string_view procedure) {
        return *w.control(controls(procedure).sql);
    }
};

bool contains(std::string_view text, std::string_view part) {
    return rt::upper(text).find(rt::upper(part)) != std::string::npos;
}

bool inside(const rt::Rect& inner, const rt::Rect& outer) {
    return inner.x >= 0 && inner.y >= 0 && inner.x + inner.w <= outer.w &&
           inner.y + inner.h <= outer.h;
}

bool overlap(const rt::Rect& a, const rt::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

} // namespace

TEST_P(SqlLine, ThePersonBrowseShowsItsFloridaFilterAndTheValuesOfEachPage) {
    make(dict::tables().employee, 0, {});
    persons(30);
    h.listRows = 5;
    rt::Window& w = start("BrowsePerson");
    ASSERT_EQ(ids(w, "PER:ID"), (std::vector<int>{1, 3, 5, 7, 9}));
    std::string first = line(w, "BrowsePerson").text;
    EXPECT_TRUE(first.starts_with("SELECT ")) << first;
    EXPECT_TRUE(contains(first, "VexTestPer")) << first;
    EXPECT_NE(first.find("State = 'FL'"), std::string::npos) << "the filter in sight: " << first;

    h.scroll(w, 1, ev::PageDown); // read on from person 9
    ASSERT_EQ(ids(w, "PER:ID"), (std::vector<int>{11, 13, 15, 17, 19}));
    std::string next = line(w, "BrowsePerson").text;
    EXPECT_NE(next.find("State = 'FL'"), std::string::npos) << next;
    EXPECT_NE(next.find("  -- values: 9"), std::string::npos) << next;
    EXPECT_NE(line(w, "BrowsePerson").tip.find("Values, in order: 9"), std::string::npos)
        << line(w, "BrowsePerson").tip;

    // The State tab's record filter goes to the database with its value bound.
    h.chooseTab(w, controls("BrowsePerson").sheet, 2);
    std::string byState = line(w, "BrowsePerson").text;
    EXPECT_NE(byState.find("-- values: "), std::string::npos) << byState;
    EXPECT_NE(byState.substr(byState.find("-- values: ")).find("'FL'"), std::string::npos)
        << byState;
    EXPECT_EQ(byState.find('\n'), std::string::npos) << "one line";
}

// A table that changed its shape while the program had it open (the Person
// browse opens the employees too) is refused when a list of it first opens;
// a statement the database accepted once is not checked again.
TEST_P(SqlLine, AStatementTheDatabaseRefusesStartsTheLineWithItsMessage) {
    employees(30);
    persons(4);
    rt::Window& persons = start("BrowsePerson");
    sql("ALTER TABLE VexTestEmp RENAME COLUMN NAME TO NAME2"); // another program's doing
    // The shape put back however the test ends: the tests after it share the table.
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[this] { sql("ALTER TABLE VexTestEmp RENAME COLUMN NAME2 TO NAME"); }};
    // Opening the view and then filling the first page.
    h.answer(rt::button::Ok);
    h.answer(rt::button::Ok);
    rt::Window& w = start("BrowseEmployee");
    ASSERT_EQ(h.messages().size(), 2u);
    for (const auto& m : h.messages()) EXPECT_EQ(m.caption, "View Open Error") << m.text;
    EXPECT_EQ(w.control(1)->queue->count(), 0u) << "the browse carries on, empty";
    std::string refused = line(w, "BrowseEmployee").text;
    EXPECT_TRUE(refused.starts_with("Refused by the database: ")) << refused;
    EXPECT_NE(refused.find(" -- SELECT "), std::string::npos) << "then the statement: " << refused;
    EXPECT_EQ(refused.find('\n'), std::string::npos) << "one line";
    EXPECT_TRUE(line(w, "BrowseEmployee").tip.starts_with("Refused by the database:\n"))
        << line(w, "BrowseEmployee").tip;
    h.closeWindow(w);
    h.closeWindow(persons);
}

// The line stands under the list, inside the window, over nothing else, and
// stays so when the resizer lays the window out larger and back.
TEST_P(SqlLine, EveryBrowseWindowMakesRoomForTheLineAtAnySize) {
    for (const browse::Instance& in : browse::instances())
        make(common::table(in.primary), 0, {});
    for (const browse::Instance& in : browse::instances()) {
        SCOPED_TRACE(in.procedure);
        rt::Window& w = start(in.procedure);
        browse::Controls n = controls(in.procedure);
        const rt::Rect opening = w.at;
        for (auto [wide, high] : {std::pair{opening.w, opening.h}, {2 * opening.w, 2 * opening.h},
                                  {opening.w + 40, opening.h + 7}, {opening.w, opening.h}}) {
            h.resize(w, wide, high);
            SCOPED_TRACE(std::to_string(wide) + " x " + std::to_string(high));
            const rt::Control& sql = *w.control(n.sql);
            const rt::Control& prompt = *w.control(n.sqlPrompt);
            const rt::Control& sheet = *w.control(n.sheet);
            EXPECT_TRUE(sql.readOnly);
            EXPECT_FALSE(sql.hidden);
            EXPECT_EQ(prompt.text, "&SQL:");
            EXPECT_TRUE(inside(sql.at, w.at)) << sql.at.y << " in " << w.at.h;
            EXPECT_GE(sql.at.y, sheet.at.y + sheet.at.h) << "under the sheet and its list";
            for (const auto& [number, c] : w.controls()) {
                if (number == n.sql || number == n.sqlPrompt || c.hidden ||
                    c.type == rt::ControlType::Tab)
                    continue;
                EXPECT_FALSE(overlap(c.at, sql.at) || overlap(c.at, prompt.at))
                    << "control " << number;
            }
        }
        EXPECT_EQ(w.at, opening);
        h.closeWindow(w);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, SqlLine, ::testing::ValuesIn(qv::test::testDsns));
