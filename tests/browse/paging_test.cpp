// Paging through a table: what each scroll event shows, where the highlight
// and the thumb go, at both ends, with fewer records than a page and none.
#include "fixture.hpp"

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

TEST_P(Paging, AResizedWindowRebuildsItsPageAroundTheHighlight) {
    employees(80);
    h.listRows = 0; // rows that fit the list's height
    rt::Window& w = start("BrowseEmployee");
    ASSERT_EQ(ids(w, EmpId), range(1, 16));
    h.scroll(w, 1, ev::PageDown);
    h.selectRow(w, 1, 4); // 20
    const int high = w.at.h;
    h.resize(w, 208, 2 * high); // twice as high: the list doubles its height
    EXPECT_EQ(w.control(1)->at.h, 284);
    EXPECT_EQ(ids(w, EmpId), range(20, 53));
    EXPECT_EQ(selected(w), 1);
    h.resize(w, 208, high);
    EXPECT_EQ(ids(w, EmpId), range(20, 35)) << "back to the opening size";
    h.scroll(w, 1, ev::ScrollBottom);
    EXPECT_EQ(ids(w, EmpId), range(65, 80)) << "the page size is read every time";
}

INSTANTIATE_TEST_SUITE_P(Databases, Paging, ::testing::ValuesIn(qv::test::testDsns));
