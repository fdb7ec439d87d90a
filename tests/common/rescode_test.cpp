// The window resizer as a window procedure uses it: attached after opening,
// run on every sized event, released at close-down.
#include "common/rescode.hpp"
#include "platform/headless/headless.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace qv::rt {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}
} // namespace qv::rt

using namespace qv;
using rt::ControlType;
using rt::Rect;

namespace {

// 208 x 170, one control of each kind the strategy tells apart.
const rt::WindowDef resizeDef{
    .id = "TEST$RESIZE",
    .title = "Resize",
    .at = {rt::DefaultPos, rt::DefaultPos, 208, 170},
    .resizable = true,
    .controls = {
        {.number = 1, .type = ControlType::List, .at = {8, 8, 192, 100}, .format = "80L~Name~"},
        {.number = 2, .type = ControlType::Button, .text = "Close", .at = {155, 134, 45, 14}},
        {.number = 3, .type = ControlType::Entry, .at = {8, 116, 60, 10}, .picture = "@s20"},
        // Exactly centred: 80 units on either side.
        {.number = 4, .type = ControlType::Button, .text = "Help", .at = {80, 20, 48, 14}},
        {.number = 5, .type = ControlType::Check, .text = "Sorted", .at = {8, 150, 50, 10}},
        {.number = 6, .type = ControlType::Line, .at = {100, 112, 1, 40}},
        {.number = 7, .type = ControlType::Item, .at = {10, 10, 10, 10}},
        {.number = 8, .type = ControlType::Sheet, .at = {4, 4, 200, 120}},
    }};

// A window procedure with a resizer; it notes the list's item capacity right
// after each layout, before anything is redisplayed.
struct Resizing {
    std::int16_t strategy = 2;
    rt::Window* window = nullptr;
    common::Resizer resizer;
    std::vector<int> capacities;
    bool released = false;

    void run() {
        rt::Window w(resizeDef);
        w.open();
        w.minWidth = w.at.w;
        w.minHeight = w.at.h;
        common::AttachResizer(resizer, strategy);
        window = &w;
        while (w.accept()) {
            if (w.event() == rt::ev::Sized || w.event() == rt::ev::Moved) {
                common::ResizeControls(resizer);
                capacities.push_back(w.control(1)->itemCapacity);
            }
            if (w.event() == rt::ev::CloseDown) {
                common::ReleaseResizer(resizer);
                released = true;
            }
        }
        window = nullptr;
    }
};

class ResizerTest : public ::testing::Test {
  protected:
    rt::Headless h;
    Resizing proc;

    void open(std::int16_t strategy = 2) {
        rt::registerWindows(std::span(&resizeDef, 1));
        proc.strategy = strategy;
        rt::runtime().start(
            "resizing", [this] { proc.run(); }, 50000);
        h.run();
        ASSERT_TRUE(proc.window);
    }
    Rect at(int control) const { return proc.window->control(control)->at; }
};

struct SizeCase {
    const char* what;
    std::int16_t strategy;
    int width, height;
    std::map<int, Rect> expected; // controls not named keep their opening place
};

// clang-format off
const SizeCase sizeCases[] = {
    {"twice as wide", 2, 416, 170,
     {{1, {16, 8, 384, 100}},   // the list scales
      {2, {363, 134, 45, 14}},  // the button keeps its size and its 8 units to the right edge
      {3, {16, 116, 120, 10}},  // the entry keeps its height
      {4, {80, 20, 48, 14}},    // centred counts as nearer the left: it stays
      {5, {16, 150, 50, 10}},   // the check box keeps its size, its place scales
      {6, {200, 112, 1, 40}},   // a one-unit rule keeps its width
      {8, {8, 4, 400, 120}}}},
    {"twice as high", 2, 208, 340,
     {{1, {8, 16, 192, 200}},
      {2, {155, 304, 45, 14}},  // 22 units from the bottom, as before
      {3, {8, 232, 60, 10}},
      {4, {80, 20, 48, 14}},    // nearer the top: stays
      {5, {8, 300, 50, 10}},
      {6, {100, 224, 1, 80}},
      {8, {4, 8, 200, 240}}}},
    {"by a third, rounded to the nearest unit", 2, 277, 226,
     {{1, {11, 11, 256, 133}},
      {2, {224, 190, 45, 14}},
      {3, {11, 154, 80, 10}},
      {5, {11, 199, 50, 10}},
      {6, {133, 149, 1, 53}},
      {8, {5, 5, 266, 160}}}},
    {"another strategy scales everything", 1, 416, 340,
     {{1, {16, 16, 384, 200}},
      {2, {310, 268, 90, 28}},
      {3, {16, 232, 120, 20}},
      {4, {160, 40, 96, 28}},
      {5, {16, 300, 100, 20}},
      {6, {200, 224, 1, 80}},   // the rule still keeps its width
      {8, {8, 8, 400, 240}}}},
};
// clang-format on

} // namespace

TEST_F(ResizerTest, LaysControlsOutByTheirTypeFromTheirOpeningPlace) {
    for (const SizeCase& c : sizeCases) {
        SCOPED_TRACE(c.what);
        open(c.strategy);
        h.resize(*proc.window, c.width, c.height);
        for (const auto& [n, def] : proc.window->controls()) {
            auto want = c.expected.find(n);
            Rect expected = want != c.expected.end() ? want->second : resizeDef.controls[n - 1].at;
            EXPECT_EQ(at(n), expected) << "control " << n;
        }
        h.closeWindow(*proc.window);
        EXPECT_TRUE(proc.released);
        proc = Resizing{};
    }
}

TEST_F(ResizerTest, MenuItemsAreNotInTheControlList) {
    open();
    std::vector<int> numbers;
    for (const common::ResizeEntry& e : proc.resizer.controls)
        numbers.push_back(e.number);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
}

TEST_F(ResizerTest, TheListsCapacityFitsAsSoonAsTheLayoutIsDone) {
    open();
    int before = proc.window->control(1)->itemCapacity;
    h.resize(*proc.window, 208, 340);
    ASSERT_EQ(proc.capacities.size(), 1u);
    EXPECT_GT(proc.capacities[0], 2 * before) << "the list is twice as high";
    h.resize(*proc.window, 208, 170);
    EXPECT_EQ(proc.capacities.back(), before);
}

TEST_F(ResizerTest, AWindowThatOnlyMovedIsNotLaidOutAgain) {
    open();
    h.resize(*proc.window, 416, 170);
    std::uint64_t version = proc.window->version();
    proc.window->at.x = 40;
    proc.window->at.y = 30;
    proc.window->post(rt::ev::Moved);
    h.run();
    EXPECT_EQ(proc.window->version(), version) << "the front-end was told nothing";
    EXPECT_EQ(at(2), (Rect{363, 134, 45, 14}));
}

TEST_F(ResizerTest, BackAtTheOpeningSizeEveryControlIsExactlyWhereItBegan) {
    open();
    // Sizes whose ratios round differently on the way.
    for (auto [w, h2] : {std::pair{311, 199}, {209, 171}, {633, 517}, {208, 170}})
        h.resize(*proc.window, w, h2);
    for (const rt::ControlDef& def : resizeDef.controls)
        EXPECT_EQ(at(def.number), def.at) << "control " << def.number;
}

TEST_F(ResizerTest, AWindowAttachedWithoutAWidthScalesOnlyItsHeight) {
    rt::WindowDef unsized = resizeDef;
    unsized.id = "TEST$UNSIZED";
    unsized.at.w = 0;
    rt::Window w(unsized);
    w.open();
    common::Resizer r;
    common::AttachResizer(r, 2, w);
    w.at.w = 300;
    w.at.h = 340;
    common::ResizeControls(r);
    EXPECT_EQ(w.control(1)->at, (Rect{8, 16, 192, 200})) << "no ratio from a width of 0";
    EXPECT_EQ(w.control(2)->at, (Rect{155, 304, 45, 14}));
}
