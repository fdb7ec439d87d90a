// A resizable MDI child resized through Qt: the model learns the client size
// in dialog units, the resizer lays the controls out, and the widgets and the
// list's item capacity follow before the procedure reads them.
#include "qt_fixture.hpp"

#include "common/rescode.hpp"
#include "platform/qt/view.hpp"
#include "platform/runtime/queue.hpp"

#include <QHeaderView>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>
#include <QWindow>

using namespace qvtest;
namespace ev = qv::rt::ev;
using rt::ControlType;

namespace {

// Two procedures run here, a frame and a browse inside it, while the test resizes the browse
// through Qt. A new size reaches the browse as a Sized event; it lays out the controls, records
// the list's capacity and refills the page. The test waits for `capacities` to grow, which tells
// it that the layout has run, and then compares model and widgets. `child` points to a window
// local to its procedure, so it is valid only while that procedure's loop runs.
const rt::WindowDef frameDef{.id = "TEST$RESIZEFRAME",
                             .title = "Frame",
                             .kind = rt::WindowKind::Frame,
                             .at = {rt::DefaultPos, rt::DefaultPos, 600, 400}};
// The button ends at 155 + 45 = 200 of 208 and 134 + 14 = 148 of 170, which leaves the margins of
// 8 and 22 that the first test expects to be kept.
const rt::WindowDef browseDef{
    .id = "TEST$RESIZEBROWSE",
    .title = "Browse",
    .at = {rt::DefaultPos, rt::DefaultPos, 208, 170},
    .resizable = true,
    .controls = {
        {.number = 1, .type = ControlType::List, .at = {8, 20, 192, 100}, .format = "80L(2)~Name~"},
        {.number = 2, .type = ControlType::Button, .text = "Close", .at = {155, 134, 45, 14}}}};

class ResizedChild : public QtFixture {
  protected:
    rt::Window* frame = nullptr;
    rt::Window* child = nullptr;
    rt::Queue rows{{{"NAME", rt::FieldType::String, 20}}};
    std::vector<int> capacities; // the list's capacity right after each layout
    // Converts between dialog units and pixels; it depends on the window's font, so SetUp fills it
    // in once the child exists.
    qv::qt::Units units;

    // The frame has to be up before the browse starts, since the browse opens as a child inside
    // it.
    void SetUp() override {
        rt::runtime().start(
            "frame",
            [this] {
                rt::Window w(frameDef);
                w.open();
                frame = &w;
                while (w.accept()) {
                }
                frame = nullptr;
            },
            64 * 1024);
        ASSERT_TRUE(pump([&] { return fe->frameWindow() != nullptr; }));
        rt::runtime().start(
            "browse", [this] { browse(); }, 64 * 1024);
        ASSERT_TRUE(pump([&] { return child && fe->windowWidget(*child); }));
        settle();
        units = qv::qt::Units::of(qv::qt::windowFont(child->font));
    }

    // Closing the frame has to end both procedures. The wait keeps them from still using `rows`,
    // `capacities` and `child` when the fixture is destroyed.
    void TearDown() override {
        fe->frameWindow()->close();
        EXPECT_TRUE(pump([] { return !rt::runtime().live(); }));
    }

    // As a browse: a page of as many rows as fit, laid out again on every size.
    void browse() {
        rt::Window w(browseDef);
        w.bindQueue(1, rows);
        w.open();
        // Taken from the size just opened, 208 by 170, which becomes the lower limit for resizing.
        w.minWidth = w.at.w;
        w.minHeight = w.at.h;
        qv::common::Resizer resizer;
        qv::common::AttachResizer(resizer, 2);
        // Set before fill(), which reaches the window through `child`.
        child = &w;
        fill();
        while (w.accept()) {
            if (w.event() == ev::Sized) {
                // The order matters: the layout gives the list its new rectangle, the capacity
                // read next belongs to it, and fill() then supplies that many rows.
                qv::common::ResizeControls(resizer);
                capacities.push_back(w.control(1)->itemCapacity);
                fill();
            } else if (w.event() == ev::CloseDown) {
                qv::common::ReleaseResizer(resizer);
            }
        }
        // Cleared before `w` goes out of scope, so the pointer does not outlast the window.
        child = nullptr;
    }
    void fill() {
        // Emptied first, so that the queue ends up with exactly one page and not the old rows plus
        // the new ones.
        rows.free();
        for (int i = 1; i <= child->control(1)->itemCapacity; ++i) {
            rows.field(0).setText("row " + std::to_string(i));
            rows.add();
        }
        child->display();
    }

    QMdiSubWindow* sub() const { return qobject_cast<QMdiSubWindow*>(fe->windowWidget(*child)); }
    // Dialog units differ in width and height, so x and w go through px() while y and h go through
    // py().
    QRect pixels(const rt::Rect& du) const {
        return {units.px(du.x), units.py(du.y), units.px(du.w), units.py(du.h)};
    }
    QRect widgetAt(int control) const { return fe->controlWidget(*child, control)->geometry(); }

    // Resizes the client area by dragging the sub-window's bottom-right corner,
    // with the mouse events of the window system.
    void drag(QSize client) {
        QMdiSubWindow* s = sub();
        QWidget* area = fe->clientWidget(*child);
        // The events go to the native top-level window, and Qt finds the sub-window from the
        // position as it does for real input. Points are therefore mapped through global
        // coordinates.
        QWindow* screen = s->window()->windowHandle();
        auto at = [&](QPoint p) { return screen->mapFromGlobal(s->mapToGlobal(p)); };
        // The border and title keep their size, so the corner has to move by exactly what the
        // client area is to gain.
        QSize by = client - area->size();
        // Counted before the press, because Sized events may arrive while the drag is still going
        // on.
        std::size_t layouts = capacities.size();
        QPoint corner(s->width() - 2, s->height() - 2),
            to = corner + QPoint(by.width(), by.height());
        // No button held from before: hovering tells the sub-window which edge is dragged.
        QTest::mouseRelease(screen, Qt::LeftButton, {}, at(corner + QPoint(40, 40)));
        QTest::mouseMove(screen, at(corner));
        // The diagonal cursor shows that the sub-window has recognised the corner; a press before
        // that would not start a resize.
        ASSERT_TRUE(pump([&] { return s->cursor().shape() == Qt::SizeFDiagCursor; }))
            << "the corner is no handle to resize by";
        QTest::mousePress(screen, Qt::LeftButton, {}, at(corner));
        QTest::mouseMove(screen, at(to));
        ASSERT_TRUE(pump([&] { return area->size() == client; }));
        QTest::mouseRelease(screen, Qt::LeftButton, {}, at(to));
        laidOutSince(layouts);
    }
    // Takes the count from before the resize. Its fatal check leaves only this function, so the
    // tests wrap their calls in ASSERT_NO_FATAL_FAILURE.
    void laidOutSince(std::size_t layouts) {
        ASSERT_TRUE(pump([&] { return capacities.size() > layouts; })) << "no sized event";
        settle();
    }

    void expectListFits() {
        ASSERT_FALSE(capacities.empty());
        const rt::Control& list = *child->control(1);
        auto* table = fe->controlWidget(*child, 1)->findChild<QTableView*>();
        int rowHeight = table->verticalHeader()->defaultSectionSize();
        EXPECT_EQ(capacities.back(), list.itemCapacity)
            << "already right when the procedure read it";
        // Together with the next check this allows one answer, the most whole rows that fit. With
        // rows of 20 pixels in a view of 190 it is 9: 180 fits and 200 does not.
        EXPECT_LE(list.itemCapacity * rowHeight, table->viewport()->height());
        EXPECT_GT((list.itemCapacity + 1) * rowHeight, table->viewport()->height());
        EXPECT_EQ(table->model()->rowCount(), list.itemCapacity);
    }
};

} // namespace

TEST_F(ResizedChild, ControlsFollowTheWindowInDialogUnitsAndTheListRefills) {
    QWidget* client = fe->clientWidget(*child);
    const QRect list0 = widgetAt(1), button0 = widgetAt(2);
    const int capacity0 = child->control(1)->itemCapacity;
    const QSize sub0 = sub()->size();
    EXPECT_EQ(list0, pixels(browseDef.controls[0].at));

    ASSERT_NO_FATAL_FAILURE(drag(QSize(client->width() * 2, client->height() * 3 / 2)));
    // The model holds the real client size in dialog units.
    EXPECT_EQ(child->at.w, units.dx(client->width()));
    EXPECT_EQ(child->at.h, units.dy(client->height()));
    // Twice 208 is 416, and one and a half times 170 is 255. The tolerance covers rounding between
    // pixels and units.
    EXPECT_NEAR(child->at.w, 416, 2);
    EXPECT_NEAR(child->at.h, 255, 2);

    const rt::Rect list = child->control(1)->at, button = child->control(2)->at;
    EXPECT_EQ(widgetAt(1), pixels(list));
    EXPECT_EQ(widgetAt(2), pixels(button));
    // The list grows in proportion to the window, 192 to about 384, while the button keeps its
    // width and its distance from the corner.
    EXPECT_NEAR(list.w, 2 * 192, 4);
    EXPECT_EQ(button.w, 45);
    EXPECT_EQ(child->at.w - button.x - button.w, 8) << "8 units from the right edge, as at opening";
    EXPECT_EQ(child->at.h - button.y - button.h, 22) << "and 22 from the bottom";
    EXPECT_GT(child->control(1)->itemCapacity, capacity0);
    expectListFits();

    // Back at the opening size, everything is exactly where it began.
    std::size_t layouts = capacities.size();
    // The outer size is restored, so the saved one is the sub-window's and not the client's.
    sub()->resize(sub0);
    ASSERT_NO_FATAL_FAILURE(laidOutSince(layouts));
    EXPECT_EQ(child->at.w, 208);
    EXPECT_EQ(child->at.h, 170);
    // Compared to the pixel: rounding on the way out must not leave anything shifted on the way
    // back.
    EXPECT_EQ(widgetAt(1), list0);
    EXPECT_EQ(widgetAt(2), button0);
    EXPECT_EQ(child->control(1)->itemCapacity, capacity0);
    expectListFits();
}

TEST_F(ResizedChild, TheWindowCannotBeMadeSmallerThanItOpened) {
    QWidget* client = fe->clientWidget(*child);
    const QSize opening = client->size();
    sub()->resize(sub()->width() / 2, sub()->height() / 2);
    // No layout is waited for: the size should end where it began, so a Sized event need not come.
    settle();
    EXPECT_EQ(client->size(), opening);
    EXPECT_EQ(child->at.w, 208);
    EXPECT_EQ(child->at.h, 170);
}
