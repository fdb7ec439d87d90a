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

INSTANTIATE_TEST_SUITE_P(Dsn, ReferenceTest, ::testing::ValuesIn(testDsns));

} // namespace
} // namespace qv::test
