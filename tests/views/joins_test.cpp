// What the join options do to a view browse: the rows the driver lists under
// each join type are the rows the list shows, missing and blank parents
// included; the line under the list shows the SQL with its values, or the
// database's refusal; the options a window opened with stay its own.
#include "fixture.hpp"

#include "platform/runtime/queue.hpp"

#include <map>

using namespace qv;
using qv::test::ViewTest;
namespace ev = rt::ev;

class Joins : public ViewTest {
  protected:
    // The rows the driver lists for the view under the options in force, in
    // the order of the primary key, as the list would show their columns;
    // the database's message instead when it refuses them.
    static std::vector<std::string> driverRows(std::string_view procedure, std::string& refusal) {
        const views::Instance& in = *views::instance(procedure);
        for (std::string_view t : in.tables) dict::tables().byLabel(t)->open();
        rt::ViewDecl decl = views::viewDecl(views::joinedView(procedure));
        decl.options = dict::globals().driverOptions.trimmed();
        rt::View v(decl);
        std::vector<std::string> out;
        v.open(*decl.primary->primaryKey());
        if (rt::errorCode() == rt::err::Driver) refusal = v.sent().refusal;
        if (v.isOpen()) {
            for (v.next(); rt::errorCode() == 0; v.next()) {
                std::string line;
                for (std::string_view f : in.shown)
                    line += (line.empty() ? "" : "|") + views::tableOfField(f)->field(f).trimmed();
                out.push_back(line);
            }
            EXPECT_EQ(rt::errorCode(), rt::err::NoRecord) << rt::lastError().driverText;
            v.close();
        }
        for (std::string_view t : in.tables) dict::tables().byLabel(t)->close();
        return out;
    }
    static void options(std::string_view text) { dict::globals().driverOptions.assign(text); }
};

TEST_P(Joins, EveryJoinTypeShowsWhatTheDriverListsMissingAndBlankParentsIncluded) {
    singles(24);
    multis(24);
    h.listRows = 7;
    const std::map<std::string_view, std::size_t> primaryRows{
        {"Person", 24}, {"MultiPerson", 24}, {"Employee", 6}, {"MultiEmployee", 6}};
    int refused = 0;
    for (const char* type : {"DB2", "FirstSQL", "Inner", "Microsoft", "None", "Watcom"})
        for (const char* nesting : {"TRUE", "FALSE"}) {
            std::string text = std::string("/JoinType=") + type + " /Nesting=" + nesting;
            options(text);
            for (const views::Instance& in : views::instances()) {
                SCOPED_TRACE(text + " " + std::string(in.procedure));
                std::string refusal;
                std::vector<std::string> want = driverRows(in.procedure, refusal);
                std::size_t before = h.messages().size();
                if (!refusal.empty()) {
                    // Opening the view and then filling the first page.
                    h.answer(rt::button::Ok);
                    h.answer(rt::button::Ok);
                }
                rt::Window& w = open(in.procedure);
                if (!refusal.empty()) {
                    ASSERT_EQ(h.messages().size(), before + 2);
                    for (std::size_t m = before; m < h.messages().size(); ++m) {
                        EXPECT_EQ(h.messages()[m].caption, "View Open Error");
                        EXPECT_NE(h.messages()[m].text.find(refusal.substr(0, 20)),
                                  std::string::npos)
                            << h.messages()[m].text;
                    }
                    EXPECT_EQ(w.control(1)->queue->count(), 0u) << "the browse carries on, empty";
                    EXPECT_TRUE(sqlLine(w, in.procedure).starts_with("Refused by the database: "))
                        << sqlLine(w, in.procedure);
                    h.closeWindow(w);
                    ++refused;
                    continue;
                }
                EXPECT_EQ(h.messages().size(), before);
                std::vector<std::string> shown = allRows(w, in.procedure);
                EXPECT_EQ(shown, want);
                // Outer joins list every primary row; an inner join only those
                // whose every parent is there.
                std::size_t primary = primaryRows.at(in.tableName);
                if (std::string_view(type) == "Inner")
                    EXPECT_LT(shown.size(), primary);
                else
                    EXPECT_EQ(shown.size(), primary);
                h.closeWindow(w);
            }
        }
    EXPECT_GT(refused, 0) << "both databases refuse some of the stacked forms";
}

TEST_P(Joins, TheComplexViewsShowThePersonsStateAndTheSalesmansLocationsState) {
    singles(8);
    multis(8);
    struct Case {
        const char* procedure;
        const char *id, *own, *alias; // a person, the state fields of both joins
        const char *ownName, *aliasName;
    };
    const Case cases[] = {
        {"Complex", "PER:ID", "STA:NAME", "STAALIAS:NAME", "Florida", "Alabama"}, // person 1
        {"MultiComplex", "PER2:ID", "STA2:NAME", "STAALIAS2:NAME", "Ontario", "Florida"}, // 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        rt::Window& w = open(c.procedure);
        auto ids = column(w, c.id);
        auto at = static_cast<std::size_t>(
            std::find(ids.begin(), ids.end(), std::string(c.procedure) == "Complex" ? "1" : "6") -
            ids.begin());
        ASSERT_LT(at, ids.size());
        EXPECT_EQ(column(w, c.own)[at], c.ownName);
        EXPECT_EQ(column(w, c.alias)[at], c.aliasName);
        h.closeWindow(w);
    }
    rt::Window& m = open("MultiComplex");
    EXPECT_EQ(column(m, "PER2:HOME"), std::vector<std::string>{"no field PER2:HOME"})
        << "MultiComplex neither shows nor keeps the home";
}

TEST_P(Joins, TheLineUnderTheListShowsTheLastPageReadWithItsValues) {
    singles(30);
    options("/JoinType=DB2 /Nesting=TRUE");
    rt::Window& w = open("ChildParentParent");
    views::Controls n = controls("ChildParentParent");
    std::string first = sqlLine(w, "ChildParentParent");
    EXPECT_TRUE(first.starts_with("SELECT ")) << first;
    EXPECT_NE(first.find("LEFT OUTER JOIN"), std::string::npos) << first;
    EXPECT_EQ(first.find("-- values"), std::string::npos) << "the first page has no seek";
    h.scroll(w, 1, ev::PageDown); // read on from the last row of the first page, person 10
    std::string next = sqlLine(w, "ChildParentParent");
    EXPECT_NE(next.find("-- values: 10"), std::string::npos) << next;
    EXPECT_NE(w.control(n.sql)->tip.find("Values, in order: 10"), std::string::npos)
        << w.control(n.sql)->tip;
    // Whatever the user types into the line, it shows the SQL again.
    w.control(n.sql)->text = "DROP TABLE VexTestPer";
    w.post(ev::Accepted, n.sql);
    h.run();
    EXPECT_EQ(sqlLine(w, "ChildParentParent"), next);
    h.closeWindow(w);

    options("/JoinType=None");
    rt::Window& none = open("ChildParentParent");
    std::string line = sqlLine(none, "ChildParentParent");
    EXPECT_EQ(line.find(" JOIN "), std::string::npos) << line;
    EXPECT_NE(line.find("-- then each parent by its key: SELECT "), std::string::npos) << line;
}

TEST_P(Joins, AWindowKeepsTheOptionsItOpenedWithAndANewOneTakesTheNewOnes) {
    singles(30);
    options("/JoinType=Microsoft /Nesting=TRUE");
    rt::Window& before = open("Complex");
    h.scroll(before, 1, ev::ScrollBottom);
    std::string outer = sqlLine(before, "Complex");
    ASSERT_NE(outer.find("{oj "), std::string::npos) << outer;
    std::size_t all = column(before, "PER:ID").size();

    options("/JoinType=Inner /Nesting=TRUE"); // what Set Join Type writes
    rt::Window& after = open("Complex");
    h.scroll(after, 1, ev::ScrollBottom);
    std::string inner = sqlLine(after, "Complex");
    EXPECT_EQ(inner.find("OUTER"), std::string::npos) << inner;
    // The inner join as each database reads it in the written order.
    const std::map<std::string, std::string> innerJoin{{"QvTestSqlite", "CROSS JOIN"},
                                                       {"QvTestPg", "INNER JOIN"},
                                                       {"QvTestMaria", "STRAIGHT_JOIN"}};
    EXPECT_NE(inner.find(innerJoin.at(qv::test::engineDsn(GetParam()))), std::string::npos) << inner;
    EXPECT_NE(column(after, "PER:ID"), column(before, "PER:ID"))
        << "persons without a state or a salesman: the inner join leaves them out";

    // Back to the first window: its page is rebuilt, still under its own options.
    h.activate(before);
    h.scroll(before, 1, ev::ScrollTop);
    h.scroll(before, 1, ev::ScrollBottom);
    EXPECT_NE(sqlLine(before, "Complex").find("{oj "), std::string::npos)
        << sqlLine(before, "Complex");
    EXPECT_EQ(column(before, "PER:ID").size(), all);
}

TEST_P(Joins, ARefusedJoinShowsTheDatabasesMessageAndTheStatementItRefused) {
    singles(12);
    options("/JoinType=FirstSQL /Nesting=FALSE"); // two parents of one child: no chain
    h.answer(rt::button::Ok);
    h.answer(rt::button::Ok);
    rt::Window& w = open("ChildParentParent");
    ASSERT_EQ(h.messages().size(), 2u);
    const std::string& text = h.messages()[0].text;
    EXPECT_TRUE(text.starts_with("Error: (")) << text;
    // What each database says of an ON clause that names a table joined after it.
    const std::map<std::string, std::string> says{{"QvTestSqlite", "syntax error"},
                                                  {"QvTestPg", "invalid reference"},
                                                  {"QvTestMaria", "Unknown column"}};
    EXPECT_NE(text.find(says.at(qv::test::engineDsn(GetParam()))), std::string::npos) << text;
    std::string line = sqlLine(w, "ChildParentParent");
    EXPECT_TRUE(line.starts_with("Refused by the database: ")) << line;
    EXPECT_NE(line.find(" -- SELECT "), std::string::npos) << line;
    EXPECT_NE(line.find(" ON "), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line";
    const std::string& tip = w.control(controls("ChildParentParent").sql)->tip;
    EXPECT_TRUE(tip.starts_with("Refused by the database:\n")) << tip;
    for (int e : {ev::PageDown, ev::ScrollDown}) h.scroll(w, 1, e); // an empty list: no reads
    EXPECT_EQ(h.messages().size(), 2u);
    // Ctrl+Home reads the first page again, as after a populate: the same
    // refusal, told again.
    h.answer(rt::button::Ok);
    h.scroll(w, 1, ev::ScrollTop);
    ASSERT_EQ(h.messages().size(), 3u);
    EXPECT_EQ(h.messages()[2].text, h.messages()[0].text);
    EXPECT_EQ(w.control(1)->queue->count(), 0u);
    h.closeWindow(w);
    EXPECT_EQ(dict::tables().person.useCount, 0);

    options("/JoinType=FirstSQL /Nesting=TRUE"); // the same chosen with nesting: accepted
    rt::Window& nested = open("ChildParentParent");
    EXPECT_EQ(h.messages().size(), 3u);
    EXPECT_EQ(column(nested, "PER:ID").size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Databases, Joins, ::testing::ValuesIn(qv::test::testDsns));
