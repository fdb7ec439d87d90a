// The reference the report compares with, against rows checked by hand: on
// the fixture's tables (parents there, missing, or named by blank links)
// and on the sample input files as Populate Database loads them.
#include "fixture.hpp"

#include "platform/text/text.hpp"
#include "populate/populate.hpp"
#include "reports/reference.hpp"

#include <climits>
#include <filesystem>
#include <map>

namespace qv::test {
namespace {

class ReferenceTest : public ReportTest {
  protected:
    // The view's rows in the order of its second tab, each as its shown
    // fields joined by "|".
    std::vector<std::string> rows(std::string_view view, bool inner, std::vector<std::string_view> fields = {}) {
        dict::Tables& d = dict::tables();
        reports::Reference ref;
        for (rt::Table* t : {&d.person, &d.employee, &d.location, &d.state, &d.multiPerson,
                             &d.multiEmployee, &d.multiLocation, &d.multiState}) {
            t->open();
            EXPECT_FALSE(ref.readTable(*t));
        }
        const views::Instance& in = *views::instance(view);
        if (fields.empty()) fields = in.shown;
        auto nodes = reports::nodesOf(views::joinedView(view));
        std::vector<reports::Record> primary;
        EXPECT_FALSE(ref.readOrder(*nodes[0].table, *nodes[0].table->key(in.tabs[1].key), primary));
        std::vector<std::string> out;
        for (const reports::ExpectedRow& row : ref.expected(nodes, primary, inner)) {
            std::string line;
            for (std::string_view f : fields) {
                std::string value = "?";
                for (std::size_t n = 0; n < nodes.size(); ++n) {
                    int i = nodes[n].table->fieldIndex(f);
                    if (i < 0 || !rt::equalsNoCase(nodes[n].table->decl().prefix, f.substr(0, f.find(':'))))
                        continue;
                    const reports::Record* r = row[n] ? row[n] : ref.blank(*nodes[n].table);
                    const reports::Value& v = (*r)[static_cast<std::size_t>(i)];
                    value = std::holds_alternative<std::string>(v)
                                ? std::get<std::string>(v)
                                : std::to_string(std::get<std::int64_t>(v));
                }
                line += (line.empty() ? "" : "|") + value;
            }
            out.push_back(line);
        }
        closeAll();
        return out;
    }
    using Rows = std::vector<std::string>;
};

TEST_P(ReferenceTest, ParentsFoundByKeyBlankWhenMissingAndLeftOutByInner) {
    fill(8);
    std::vector<std::string_view> f{"PER:NAME", "STA:NAME", "EMP:NAME"};
    // In the order of the state, then the person: blank, FL, GA, ZZ (no such state).
    EXPECT_EQ(rows("ChildParentParent", false, f),
              (Rows{"Per 4||", "Per 8||", "Per 1|Florida|Emp 1", "Per 5|Florida|Emp 1",
                    "Per 2|Georgia|Emp 2", "Per 6|Georgia|Emp 1", "Per 3||", "Per 7||Emp 2"}));
    EXPECT_EQ(rows("ChildParentParent", true, f),
              (Rows{"Per 1|Florida|Emp 1", "Per 5|Florida|Emp 1", "Per 2|Georgia|Emp 2",
                    "Per 6|Georgia|Emp 1"}));
    // The salesman's location's state, through the alias table.
    EXPECT_EQ(rows("Complex", true, {"PER:ID", "STA:NAME", "LOC:NAME", "STAALIAS:NAME"}),
              (Rows{"1|Florida|Airport|Alabama", "5|Florida|Airport|Alabama",
                    "2|Georgia|Harbour|Florida", "6|Georgia|Airport|Alabama"}));
    // Employees in the order of their location: 0 (blank), 1 .. 4, 99 (none).
    EXPECT_EQ(rows("ChildParentGP", false),
              (Rows{"6|Emp 6||", "1|Emp 1|Airport|Alabama", "2|Emp 2|Harbour|Florida",
                    "3|Emp 3|Depot|", "4|Emp 4|Annex|", "5|Emp 5||"}));
    EXPECT_EQ(rows("ChildParentGP", true),
              (Rows{"1|Emp 1|Airport|Alabama", "2|Emp 2|Harbour|Florida"}));
    // Two-part keys: blank, (CA, ON), (US, FL), (XX, YY) (no such state).
    EXPECT_EQ(rows("MultiChildParent", false, {"PER2:ID", "STA2:NAME"}),
              (Rows{"4|", "8|", "2|Ontario", "6|Ontario", "1|Florida", "5|Florida", "3|", "7|"}));
    EXPECT_EQ(rows("MultiChildParent", true, {"PER2:ID", "STA2:NAME"}),
              (Rows{"2|Ontario", "6|Ontario", "1|Florida", "5|Florida"}));
}

TEST_P(ReferenceTest, SampleDataAsPopulateDatabaseLoadsIt) {
    std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(QV_SOURCE_DIR "/data");
    populate::registerWindows();
    text::registerDriver();
    rt::runtime().start("frame", [] { populate::PopulateDatabase(); }, 50000);
    h.run(INT_MAX);
    std::filesystem::current_path(here);
    ASSERT_FALSE(rt::runtime().halted());
    closeAll();

    std::vector<std::string_view> gp{"EMP:EmpID", "EMP:NAME", "LOC:NAME", "STAALIAS:NAME"};
    Rows outer = rows("ChildParentGP", false, gp), inner = rows("ChildParentGP", true, gp);
    ASSERT_GE(outer.size(), 2u);
    // Location 1 is Airport Newport in DC; employee 3 works at its second office.
    EXPECT_EQ(outer[0], "1|Richard White|Airport Newport|District of Columbia");
    EXPECT_EQ(outer[1], "7|Susan \"Sus\" Jackson|Airport Newport|District of Columbia");
    EXPECT_EQ(inner[0], outer[0]);
    std::map<std::string, std::string> byId, innerById;
    for (const std::string& r : outer) byId[r.substr(0, r.find('|'))] = r;
    for (const std::string& r : inner) innerById[r.substr(0, r.find('|'))] = r;
    // Location 7 lies in XX, a state the file does not have; location 13 is not there.
    EXPECT_EQ(byId["11"], "11|O'White, T.|Westgate Oxford|");
    EXPECT_EQ(byId["4"], "4|Joseph Thomas||");
    for (const char* id : {"11", "26", "29", "32", "4", "6", "15"}) {
        EXPECT_TRUE(byId.count(id)) << id;
        EXPECT_FALSE(innerById.count(id)) << id;
    }
    Rows persons = rows("ChildParent", false, {"PER:ID", "PER:NAME", "STA:NAME"});
    std::map<std::string, std::string> person;
    for (const std::string& r : persons) person[r.substr(0, r.find('|'))] = r;
    EXPECT_EQ(person["1"], "1|James Rodriguez|Alaska");
    EXPECT_EQ(person["9"], "9|Linda Smith|");       // XX
    EXPECT_EQ(person["5"], "5|Matthew Hernandez|"); // blank state
}

std::vector<reports::Cell> childParentCells() { return childParent().views.at(0).cells; }

// Another tool wrote a key that a LONG field cannot hold: 2^32 + 6 would be
// 6 in the record buffer. The reference keeps it whole, and every cell that
// lists the row names the value, whatever the view made of it.
TEST_P(ReferenceTest, ANumberBeyondItsFieldIsNamedNeverComparedWrapped) {
    if (!sqlite()) GTEST_SKIP() << "the INTEGER columns here hold 32 bits, as the field does";
    fill(8);
    sql("UPDATE VexTestPer SET ID = 4294967302 WHERE ID = 6");
    // Person 6 is in GA: after person 2 in the order of the state.
    EXPECT_EQ(rows("ChildParent", false, {"PER:ID", "PER:NAME", "STA:NAME"}),
              (Rows{"4|Per 4|", "8|Per 8|", "1|Per 1|Florida", "5|Per 5|Florida",
                    "2|Per 2|Georgia", "4294967302|Per 6|Georgia", "3|Per 3|", "7|Per 7|"}));
    std::vector<reports::Cell> cells = childParentCells();
    ASSERT_EQ(cells.size(), reports::optionSets().size());
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const reports::Cell& c = cells[i];
        SCOPED_TRACE(reports::optionSets()[i].label());
        if (!c.accepted) continue;
        ++accepted;
        EXPECT_FALSE(c.rowsEqual);
        EXPECT_NE((c.difference + c.readError).find("4294967302"), std::string::npos)
            << c.difference << c.readError;
        if (!c.difference.empty()) {
            EXPECT_NE(c.difference.find("which the field (LONG, -2147483648 to 2147483647) cannot hold"),
                      std::string::npos) << c.difference;
        }
    }
    EXPECT_GT(accepted, 0u);
}

// PostgreSQL's and MariaDB's CHAR(2) hold two characters, four bytes here,
// and SQLite's any length: a two-byte field shows the first character
// alone. The database joins by the whole key; so must the reference, and a
// cell whose view shows the key cut says so.
TEST_P(ReferenceTest, ATextLongerThanItsFieldFindsTheParentTheDatabaseJoins) {
    fill(8);
    // Two states alike in their first character, the second one's persons
    // 3 and 7 (in ZZ before: no such state).
    sql("INSERT INTO VexTestSta (ID, NAME) VALUES ('\u00c4\u00d6', 'First'), ('\u00c4\u00dc', 'Second')");
    sql("UPDATE VexTestPer SET State = '\u00c4\u00dc' WHERE ID IN (3, 7)");
    Rows want{"4||", "8||", "1|Florida|FL", "5|Florida|FL", "2|Georgia|GA", "6|Georgia|GA",
              "3|Second|\u00c4\u00dc", "7|Second|\u00c4\u00dc"};
    EXPECT_EQ(rows("ChildParent", false, {"PER:ID", "STA:NAME", "STA:ID"}), want);
    reports::Report r = childParent();
    const std::vector<reports::Cell>& cells = r.views.at(0).cells;
    ASSERT_EQ(cells.size(), reports::optionSets().size());
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const reports::Cell& c = cells[i];
        SCOPED_TRACE(reports::optionSets()[i].label());
        if (!c.accepted) continue;
        ++accepted;
        EXPECT_TRUE(c.rowsEqual) << c.difference << c.readError;
        EXPECT_NE(c.cut.find("shows \"\u00c4\" of the stored \"\u00c4\u00dc\" (4 bytes; the field holds 2)"),
                  std::string::npos) << c.cut;
        // The database's parent, shown beside the cut key.
        ASSERT_FALSE(c.last.rows.empty());
        EXPECT_EQ(c.last.rows.back(), (std::vector<std::string>{"Per 7", "Home 7", "Second"}));
    }
    EXPECT_GT(accepted, 0u);
    // The page and the file say it too.
    EXPECT_NE(reports::html(r).find("shown cut to its field (the database joins by the whole value): row 7"),
              std::string::npos);
    EXPECT_NE(reports::csv(r).find(",\"row 7 (expected key 3): PER:State shows \"\"\u00c4\"\" of the "
                                   "stored \"\"\u00c4\u00dc\"\" (4 bytes; the field holds 2)\",\""),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dsn, ReferenceTest, ::testing::ValuesIn(testDsns));

} // namespace
} // namespace qv::test
