// The eight view browse windows as their data lays them out: window, list,
// sheet and tabs, the hidden buttons, and the row queue entry of each.
#include "fixture.hpp"

using namespace qv;
using qv::test::ViewTest;

namespace {

struct Expected {
    const char* procedure;
    int width, height; // as specified; the SQL line adds to the height
    std::vector<const char*> tabs;
    int close;
    std::size_t mark, entry; // offset of the one-byte field, size of an entry
};

const Expected expected[] = {
    {"ChildParent", 252, 170, {"PER:PerID", "PER:StaKey", "PER:SalesmanKey"}, 6, 82, 595},
    {"ChildParentParent", 355, 170, {"PER:PerID", "PER:StaKey", "PER:SalesmanKey"}, 6, 106, 619},
    {"ChildParentGP", 393, 171, {"EMP:PK", "EMP:LocationKey"}, 5, 84, 597},
    {"Complex", 464, 172, {"PER:PerID", "PER:StaKey", "PER:SalesmanKey"}, 6, 162, 675},
    {"MultiChildParent", 358, 170, {"PER2:PerID", "PER2:StaKey", "PER2:SalesmanKey"}, 6, 103,
     616},
    {"MultiChildParentParent", 429, 170, {"PER2:PerID", "PER2:StaKey", "PER2:SalesmanKey"}, 6,
     132, 645},
    {"MultiChildParentGP", 466, 170, {"EMP2:PK", "EMP2:LocationKey"}, 5, 105, 618},
    {"MultiComplex", 469, 170, {"PER2:PerID", "PER2:StaKey", "PER2:SalesmanKey"}, 6, 180, 693},
};

} // namespace

class Windows : public ViewTest {};

TEST_P(Windows, EachViewBrowseIsLaidOutFromItsRow) {
    singles(3);
    multis(3);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.procedure);
        rt::Window& w = open(e.procedure);
        views::Controls n = controls(e.procedure);
        EXPECT_EQ(w.title, views::instance(e.procedure)->title);
        EXPECT_EQ(w.at.w, e.width);
        EXPECT_GT(w.at.h, e.height) << "the line with the SQL below the sheet";
        EXPECT_EQ(w.control(1)->at, (rt::Rect{8, 20, e.width - 16, 142}));
        EXPECT_EQ(w.control(1)->text, "Browsing Records");
        EXPECT_EQ(w.control(2)->type, rt::ControlType::Sheet);
        std::vector<std::string> tabs;
        for (int t : w.tabsOf(2)) tabs.push_back(w.control(t)->text);
        EXPECT_EQ(tabs, std::vector<std::string>(e.tabs.begin(), e.tabs.end()));
        EXPECT_EQ(n.close, e.close);
        EXPECT_EQ(w.control(n.close)->text, "Close");
        EXPECT_EQ(w.control(n.help)->text, "Help");
        EXPECT_TRUE(w.control(n.close)->hidden && w.control(n.help)->hidden);
        EXPECT_EQ(w.control(n.close)->at.y, 152);
        const rt::Control* sql = w.control(n.sql);
        EXPECT_FALSE(sql->hidden);
        EXPECT_GE(sql->at.y, 166) << "under the sheet";
        // The row queue entry of the Part's table: fields, mark, position.
        const rt::Layout& row = w.control(1)->queue->layout();
        EXPECT_EQ(row.size(), e.entry);
        EXPECT_EQ(row[row.count() - 2].offset, e.mark);
        EXPECT_EQ(row[row.count() - 1].width, 512u);
        EXPECT_EQ(w.minWidth, w.at.w);
        h.closeWindow(w);
    }
    for (rt::Table* t : dict::tables().all()) EXPECT_EQ(t->useCount, 0) << t->label();
}

INSTANTIATE_TEST_SUITE_P(Databases, Windows, ::testing::ValuesIn(qv::test::testDsns));
