// Sort orders and what picks them: the tabs, the locator on the first key
// component, and the record and SQL filters of the Person browse.
#include "fixture.hpp"

#include <algorithm>

using namespace qv;
using qv::test::BrowseTest;
namespace ev = rt::ev;

// Fills a table with known records, opens its browse, then types characters, picks tabs or sends
// events and checks which record ends up highlighted and which ids are on the page. A table is
// filled before the browse on it starts, because the first page is read as the browse opens. The
// steps within a test build on each other: a locator or a tab change works from the highlight the
// previous step left, so reordering them changes the expected records.
class Sorting : public BrowseTest {
  protected:
    // Employees with exactly these ids, at location id % 5.
    static void employeesWith(const std::vector<int>& idList) {
        make(dict::tables().employee, static_cast<int>(idList.size()), [&](rt::Table& t, int i) {
            // make counts records from 1, the vector from 0.
            int id = idList[static_cast<std::size_t>(i - 1)];
            t.field("EmpID").setNumber(id);
            t.field("NAME").setText("Emp " + std::to_string(id));
            t.field("Location").setNumber(id % 5);
        });
        make(dict::tables().location, 0, {});
    }
    static std::string highlighted(rt::Window& w, std::string_view field) {
        auto c = column(w, field);
        // Rows count from 1 and an empty list has 0 selected, so the range check yields an empty
        // string instead of reading outside the column.
        int s = selected(w);
        return s >= 1 && s <= static_cast<int>(c.size()) ? c[static_cast<std::size_t>(s - 1)] : "";
    }
};

TEST_P(Sorting, ANumberLocatorWalksTheRecordsThatStartWithTheDigit) {
    employeesWith({1, 3, 30, 31, 35, 40, 52});
    rt::Window& w = start("BrowseEmployee");
    // From 1, the digit 3 steps through 3, 30, 31 and 35; 40 follows, so it returns to 3. Ids
    // compare as numbers, not text: 4 leads to 30, the first id not below 4, and not to 40.
    const std::pair<char, const char*> typed[] = {
        {'3', "3"}, {'3', "30"}, {'3', "31"}, {'3', "35"},
        {'3', "3"}, // the next record no longer starts with 3: back to the first that does
        {'4', "30"}, {'9', "30"}, // a number: the first id of 4 (of 9) or more
    };
    for (auto [ch, id] : typed) {
        h.key(w, ch, ch);
        EXPECT_EQ(highlighted(w, "EMP:EMPID"), id) << "typed " << ch;
    }
    h.scroll(w, 1, ev::ScrollBottom);
    // The first id of 5 or more is 30, so a fresh search from here would leave 52.
    h.key(w, '5', '5');
    EXPECT_EQ(highlighted(w, "EMP:EMPID"), "52") << "at the very end the highlight stays";
}

TEST_P(Sorting, ALocatorOnASecondaryKeyDoesNothing) {
    employees(30);
    rt::Window& w = start("BrowseEmployee");
    // This tab orders by location first, so the typed digit must not be taken for an employee id.
    h.chooseTab(w, 5, 2);
    auto before = column(w, "EMP:EMPID");
    h.key(w, '3', '3');
    EXPECT_EQ(column(w, "EMP:EMPID"), before);
}

TEST_P(Sorting, TextLocatorsClearTheFurtherKeyComponents) {
    make(dict::tables().state, 5, [](rt::Table& t, int i) {
        const char* ids[] = {"AL", "CA", "FL", "FM", "NY"};
        t.field("ID").setText(ids[i - 1]);
        t.field("NAME").setText(std::string("State ") + ids[i - 1]);
    });
    rt::Window& w = start("BrowseState");
    // No state starts with Z or sorts after it, so the highlight lands on the last one, NY.
    for (auto [ch, id] : {std::pair{'F', "FL"}, {'F', "FM"}, {'F', "FL"}, {'Z', "NY"}, {'C', "CA"}}) {
        h.key(w, ch, ch);
        EXPECT_EQ(highlighted(w, "STA:ID"), id) << "typed " << ch;
    }

    make(dict::tables().multiState, 6, [](rt::Table& t, int i) {
        const char* rows[][2] = {{"CAN", "ON"}, {"CAN", "QC"}, {"MEX", "JAL"},
                                 {"USA", "CA"}, {"USA", "NY"}, {"USA", "TX"}};
        t.field("COUNTRY").setText(rows[i - 1][0]);
        t.field("STATE").setText(rows[i - 1][1]);
        t.field("NAME").setText(rows[i - 1][1]);
    });
    rt::Window& m = start("BrowseMultiState");
    h.key(m, 'U', 'U');
    EXPECT_EQ(highlighted(m, "STA2:COUNTRY") + "/" + highlighted(m, "STA2:STATE"), "USA/CA")
        << "the state is cleared: the first state of the country";
    // No country starts with D; the next one in key order is MEX.
    h.key(m, 'D', 'D');
    EXPECT_EQ(highlighted(m, "STA2:COUNTRY"), "MEX");
}

TEST_P(Sorting, ANumberLocatorOnATwoPartKeyLocatesOnTheFirstPart) {
    make(dict::tables().multiEmployee, 6, [](rt::Table& t, int i) {
        t.field("EmpID1").setNumber(i <= 3 ? 2 : i);
        // Records 1 to 3 share EmpID1 2 with EmpID2 B, C and D, so B is the lowest second part.
        t.field("EmpID2").setText(std::string(1, static_cast<char>('A' + i)));
        t.field("NAME").setText("E" + std::to_string(i));
    });
    make(dict::tables().multiLocation, 0, {});
    rt::Window& w = start("BrowseMultiEmployee");
    h.key(w, '3', '3');
    EXPECT_EQ(highlighted(w, "EMP2:EMPID1"), "4") << "the first with EmpID1 of 3 or more";
    h.key(w, '2', '2');
    EXPECT_EQ(highlighted(w, "EMP2:EMPID2"), "B") << "the first of EmpID1 2, whatever its EmpID2";
}

TEST_P(Sorting, ANewTabStartsAtTheHighlightedRecordsKey) {
    employees(100);
    rt::Window& w = start("BrowseEmployee");
    h.scroll(w, 1, ev::PageDown);
    h.scroll(w, 1, ev::PageDown);
    h.scroll(w, 1, ev::PageDown);
    // Three pages down from 1 to 10 show 31 to 40, whose seventh row is 37.
    h.selectRow(w, 1, 7); // employee 37, at location 2
    ASSERT_EQ(highlighted(w, "EMP:EMPID"), "37");
    h.chooseTab(w, 5, 2);
    // Ordered by location, then id: the first employee at location 2 is 2.
    EXPECT_EQ(ids(w, "EMP:EMPID"), (std::vector<int>{2, 7, 12, 17, 22, 27, 32, 37, 42, 47}));
    EXPECT_EQ(highlighted(w, "EMP:EMPID"), "2");
    // Row 8 of the location order is 37 again, which the way back to the first tab then starts
    // from.
    h.selectRow(w, 1, 8);
    h.chooseTab(w, 5, 1);
    EXPECT_EQ(ids(w, "EMP:EMPID"), range(37, 46)) << "unique key: the record itself";
    EXPECT_EQ(selected(w), 1);
}

TEST_P(Sorting, NearTheEndARebuiltPageIsToppedUpFromBefore) {
    employees(100);
    rt::Window& w = start("BrowseEmployee");
    h.key(w, '9', '9'); // 9 and the ones after it: a page starting at 9
    h.scroll(w, 1, ev::ScrollBottom);
    h.selectRow(w, 1, 8); // 98
    // Only 98, 99 and 100 remain from the highlight on, so seven earlier records fill the page and
    // 98 lands on row 8. The post only queues the event; run lets the window handle it.
    w.post(ev::GainFocus); // coming back to the window rebuilds the page at the highlight
    h.run();
    EXPECT_EQ(ids(w, "EMP:EMPID"), range(91, 100));
    EXPECT_EQ(highlighted(w, "EMP:EMPID"), "98");
}

TEST_P(Sorting, PersonBrowseFiltersFloridaOnEveryTab) {
    // Indexed by i % 6: remainders 0, 2 and 4 give FL, 30 of the 60 persons. The ten in lower case
    // must stay out, so the filter is case-sensitive.
    const char* states[] = {"FL", "GA", "FL", "NY", "FL", "fl"};
    make(dict::tables().person, 60, [&](rt::Table& t, int i) {
        t.field("ID").setNumber(i);
        t.field("NAME").setText("P" + std::to_string(i));
        t.field("State").setText(states[i % 6]);
        t.field("Salesman").setNumber(100 - i);
    });
    make(dict::tables().employee, 0, {});
    make(dict::tables().state, 0, {});
    // More rows than the 30 matches, so one page holds the whole result and its size counts it.
    h.listRows = 40;
    rt::Window& w = start("BrowsePerson");
    for (int tab : {1, 2, 3, 1}) {
        h.chooseTab(w, 5, tab);
        auto st = column(w, "PER:STATE");
        EXPECT_EQ(st.size(), 30u) << "tab " << tab;
        EXPECT_TRUE(std::all_of(st.begin(), st.end(), [](auto& s) { return s == "FL"; }))
            << "tab " << tab;
    }
    h.chooseTab(w, 5, 3);
    auto ids3 = ids(w, "PER:ID");
    // Salesman falls as the id rises, so ascending salesman order means descending ids, hence the
    // reverse iterators.
    EXPECT_TRUE(std::is_sorted(ids3.rbegin(), ids3.rend())) << "by salesman: 100 - id";
}

// Each test runs once per listed data source; SetUp skips those that are not available.
INSTANTIATE_TEST_SUITE_P(Databases, Sorting, ::testing::ValuesIn(qv::test::testDsns));
