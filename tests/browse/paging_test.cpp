// Paging through a table: what each scroll event shows, where the highlight
// and the thumb go, at both ends, with fewer records than a page and none.
#include "fixture.hpp"

#include "platform/odbc/traffic.hpp"

using namespace qv;
using qv::test::BrowseTest;
namespace ev = rt::ev;

namespace {

constexpr const char* EmpId = "EMP:EMPID";

struct Step {
    int event;
    int first, last; // ids on the page
    int selected;
    int thumb; // -1: not checked
};

} // namespace

class Paging : public BrowseTest {};

TEST_P(Paging, ScrollEventsMoveThePageAndTheHighlight) {
    employees(95);
    rt::Window& w = start("BrowseEmployee");
    EXPECT_EQ(ids(w, EmpId), range(1, 10));
    EXPECT_EQ(selected(w), 1);
    const Step steps[] = {
        {ev::PageDown, 11, 20, 1, 50},
        {ev::ScrollDown, 11, 20, 2, 50},
        {ev::ScrollUp, 11, 20, 1, 50},
        {ev::ScrollUp, 10, 19, 1, 50},     // at the top edge: one record enters
        {ev::ScrollTop, 1, 10, 1, 0},
        {ev::ScrollUp, 1, 10, 1, 0},       // the first record: nothing moves
        {ev::PageUp, 1, 10, 1, 0},
        {ev::ScrollBottom, 86, 95, 10, 100},
        {ev::ScrollDown, 86, 95, 10, 100}, // the last record: nothing moves
        {ev::PageUp, 76, 85, 10, 50},
        {ev::PageDown, 86, 95, 10, 50},
        {ev::PageUp, 76, 85, 10, 50},
        {ev::ScrollUp, 76, 85, 9, 50},
        {ev::PageDown, 86, 95, 9, 50},
        {ev::ScrollTop, 1, 10, 1, 0},
    };
    for (const Step& s : steps) {
        h.scroll(w, 1, s.event);
        auto page = ids(w, EmpId);
        ASSERT_EQ(page.size(), 10u) << "after event " << s.event;
        EXPECT_EQ(page.front(), s.first) << "after event " << s.event;
        EXPECT_EQ(page.back(), s.last) << "after event " << s.event;
        EXPECT_EQ(selected(w), s.selected) << "after event " << s.event;
        if (s.thumb >= 0) {
            EXPECT_EQ(thumb(w), s.thumb) << "after event " << s.event;
        }
    }
    for (int i = 0; i < 8; ++i) h.scroll(w, 1, ev::PageDown);
    EXPECT_EQ(ids(w, EmpId), range(81, 90));
    h.scroll(w, 1, ev::ScrollDown);
    h.scroll(w, 1, ev::ScrollDown);
    EXPECT_EQ(selected(w), 3);
    h.scroll(w, 1, ev::PageDown); // five left: five enter, the highlight moves by the shortfall
    EXPECT_EQ(ids(w, EmpId), range(86, 95));
    EXPECT_EQ(selected(w), 8);
    EXPECT_EQ(thumb(w), 100);
    h.scroll(w, 1, ev::PageDown);
    EXPECT_EQ(selected(w), 10) << "stops at the last row";
}

TEST_P(Paging, FewerRecordsThanAPageShowAllWithoutAScrollBar) {
    employees(4);
    rt::Window& w = start("BrowseEmployee");
    EXPECT_EQ(ids(w, EmpId), range(1, 4));
    EXPECT_FALSE(w.control(1)->vscroll);
    for (int e : {ev::PageDown, ev::ScrollBottom}) {
        h.scroll(w, 1, ev::ScrollTop);
        h.scroll(w, 1, e);
        EXPECT_EQ(ids(w, EmpId), range(1, 4));
        EXPECT_EQ(selected(w), 4) << "event " << e;
        EXPECT_EQ(thumb(w), 0);
    }
}

TEST_P(Paging, AFullPageShowsTheScrollBar) {
    employees(30);
    rt::Window& w = start("BrowseEmployee");
    h.scroll(w, 1, ev::ScrollDown);
    EXPECT_TRUE(w.control(1)->vscroll);
}

TEST_P(Paging, AnEmptyTableOffersOnlyInsert) {
    employees(0);
    auto& form = scriptForm("UpdateEmployee", "EMP:EmpID");
    rt::Window& w = start("BrowseEmployee");
    browse::Controls n = browse::controlsOf(*browse::instance("BrowseEmployee"));
    EXPECT_TRUE(column(w, EmpId).empty());
    EXPECT_EQ(selected(w), 0);
    EXPECT_TRUE(w.control(n.change)->disabled);
    EXPECT_TRUE(w.control(n.erase)->disabled);
    for (int e : {ev::PageDown, ev::ScrollBottom, ev::ScrollUp}) h.scroll(w, 1, e);
    EXPECT_EQ(thumb(w), 0);
    for (int k : {rt::key::Delete, rt::key::CtrlEnter}) h.key(w, k);
    h.key(w, '5', '5'); // the locator has nothing to find
    EXPECT_TRUE(form.calls.empty()) << "Change and Delete do nothing";

    h.answer(1); // Insert
    h.rightClick(w, 1, 0);
    ASSERT_EQ(h.popups().size(), 1u);
    EXPECT_EQ(h.popups()[0], "&Insert|~&Change|~&Delete");
    h.key(w, rt::key::Insert);
    ASSERT_EQ(form.calls.size(), 2u);
    for (auto& c : form.calls) {
        EXPECT_EQ(c.request, dict::request::Insert);
        EXPECT_EQ(c.record, "0") << "an empty record";
    }
}

TEST_P(Paging, ThumbDraggedToAnEndJumpsThere) {
    employees(50);
    rt::Window& w = start("BrowseEmployee");
    const std::pair<int, int> drops[] = {{100, 41}, {50, 41}, {1, 1}, {100, 41}, {0, 1}};
    for (auto [dropped, first] : drops) {
        w.control(1)->thumb = dropped;
        h.scroll(w, 1, ev::ScrollDrag);
        EXPECT_EQ(ids(w, EmpId).front(), first) << "dropped at " << dropped;
    }
}

TEST_P(Paging, AResizedWindowKeepsTheHighlightOnItsRow) {
    employees(80);
    h.listRows = 0; // rows that fit the list's height
    rt::Window& w = start("BrowseEmployee");
    ASSERT_EQ(ids(w, EmpId), range(1, 16));
    h.scroll(w, 1, ev::PageDown);
    h.selectRow(w, 1, 4); // 20
    const int high = w.at.h;
    struct Case {
        int height;      // of the window
        int highlight;   // the row highlighted before; 0: as it was
        int first, last; // ids on the page after it
        int selected;
    };
    const Case cases[] = {
        {2 * high, 0, 17, 50, 4}, // twice as high: the rows it gains come after the page
        {high, 0, 17, 32, 4},     // back to the opening size: record 20 kept its row
        {2 * high, 0, 17, 50, 4},
        {high, 30, 31, 46, 16},   // record 46 no longer fits its row: the last one
    };
    for (const Case& c : cases) {
        if (c.highlight) h.selectRow(w, 1, c.highlight);
        h.resize(w, 208, c.height);
        EXPECT_EQ(ids(w, EmpId), range(c.first, c.last)) << "height " << c.height;
        EXPECT_EQ(selected(w), c.selected) << "height " << c.height;
    }
    // At the end of the data the page grows upwards: the highlight stays on its record.
    h.scroll(w, 1, ev::ScrollBottom);
    EXPECT_EQ(ids(w, EmpId), range(65, 80)) << "the page size is read every time";
    h.selectRow(w, 1, 6); // 70
    h.resize(w, 208, 2 * high);
    EXPECT_EQ(ids(w, EmpId), range(47, 80));
    EXPECT_EQ(ids(w, EmpId)[static_cast<std::size_t>(selected(w)) - 1], 70);
}

TEST_P(Paging, ABurstOfSizedEventsRebuildsThePageOnce) {
    employees(200);
    h.listRows = 0;
    rt::Window& w = start("BrowseEmployee");
    h.scroll(w, 1, ev::PageDown);
    h.selectRow(w, 1, 3); // 19
    const int high = w.at.h;
    auto statements = [] { return odbc::traffic().statements; };
    // One resize to the final size, and back, for what one costs.
    auto before = statements();
    h.resize(w, 208, high + 200);
    const auto once = statements() - before;
    const std::vector<int> grown = ids(w, EmpId);
    const int listHeight = w.control(1)->at.h;
    EXPECT_EQ(selected(w), 3);
    h.resize(w, 208, high);
    ASSERT_EQ(ids(w, EmpId), range(17, 32));
    // A drag: fifty sizes posted before the window's thread takes any.
    before = statements();
    for (int step = 1; step <= 50; ++step) {
        w.at.h = high + 4 * step;
        w.post(ev::Sized);
    }
    h.run();
    EXPECT_EQ(statements() - before, once) << "one rebuild, for the last size";
    EXPECT_EQ(w.control(1)->at.h, listHeight);
    EXPECT_EQ(ids(w, EmpId), grown);
    EXPECT_EQ(selected(w), 3);
}

INSTANTIATE_TEST_SUITE_P(Databases, Paging, ::testing::ValuesIn(qv::test::testDsns));
