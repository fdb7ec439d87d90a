// The one-page list: it never scrolls by itself, every scroll the user asks
// for becomes the program's event, and the thumb stays where the program put it.
#include "qt_fixture.hpp"

#include "platform/runtime/queue.hpp"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

using namespace qvtest;
namespace ev = qv::rt::ev;
namespace key = qv::rt::key;
using rt::ControlType;

namespace {

// These tests send synthetic Qt input to a list and compare the events its procedure logs with the
// expected ones. The fixture fills the list with exactly one page, puts the highlight on the last
// row and sets the thumb to 50. An expected entry such as {ev::PageDown, 1, 50} reads event,
// control, and the thumb as the procedure saw it. Comparing whole vectors also catches extra
// events. Rows count from 1 in the program's `selected` and from 0 in Qt's model, so `capacity`
// there is row `capacity - 1` here.
const rt::WindowDef listDef{.id = "TEST$LIST",
                            .title = "List",
                            .at = {rt::DefaultPos, rt::DefaultPos, 200, 150},
                            .controls = {{.number = 1,
                                          .type = ControlType::List,
                                          .at = {8, 8, 180, 120},
                                          .format = "80L(2)|M~Name~@s20@"}}};

class OnePageList : public QtFixture {
  protected:
    // A member rather than a local of the prepare function: the window stays bound to it after
    // that function returns, and a test may refill it.
    rt::Queue rows{{{"NAME", rt::FieldType::String, 20}}};
    QTableView* table = nullptr;
    QScrollBar* bar = nullptr; // the program's scroll bar, not the table's own
    // Rows on one page, and so also the 1-based number of the last row.
    int capacity = 0;

    // The function given to start() runs in the procedure, after the window is opened and before
    // its first accept(). Since start() waits for the open-window event, the rows and the
    // highlight are set before the widgets are looked up below.
    void SetUp() override {
        start(listDef, [this](rt::Window& w) {
            w.bindQueue(1, rows);
            rt::Control& list = *w.control(1);
            capacity = list.itemCapacity;
            // Exactly a full page: with fewer rows the last one would not be at the bottom edge.
            for (int i = 1; i <= capacity; ++i) {
                rows.field(0).setText("row " + std::to_string(i));
                rows.add();
            }
            list.selected = capacity;
            // A value away from both ends, so that a jump to either end shows as a difference.
            list.thumb = 50;
            w.select(1);
            w.display();
        });
        QWidget* box = fe->controlWidget(*window, 1);
        table = box->findChild<QTableView*>();
        // The table's own scroll bars sit deeper, inside the table, so a search of direct children
        // passes them by. With no match `bar` stays null and the check below ends the test.
        for (QScrollBar* b : box->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
            bar = b;
        ASSERT_TRUE(table && bar);
        // With two rows, Up from the last would already reach row 1, and the later click on the
        // first row would change no selection. From three rows on, there is a row between the
        // edges.
        ASSERT_GT(capacity, 2);
        ASSERT_EQ(table->model()->rowCount(), capacity);
    }

    // The page has not moved and the thumb shows the program's value.
    void expectUnmoved() {
        EXPECT_EQ(table->verticalScrollBar()->value(), 0);
        EXPECT_EQ(table->rowAt(0), 0);
        EXPECT_EQ(bar->value(), 50);
    }

    // The delta is in Qt's eighths of a degree, 120 to a notch, and positive turns mean up. The
    // event goes to the viewport, where Qt delivers wheel input for a scroll area.
    void wheel(int delta) {
        QPoint at = table->viewport()->rect().center();
        QWheelEvent e(at, table->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(table->viewport(), &e);
    }

    // `held` is the button state after the event, so a release passes NoButton although the left
    // button caused it. `at` is relative to the bar and may lie outside it.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, at, bar->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    }
};

} // namespace

TEST_F(OnePageList, KeysAtTheEdgesAndPageKeysBecomeScrollEvents) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int event;
    };
    // The highlight is on the last row: Down is past the edge of the page.
    const Case cases[] = {
        {Qt::Key_Down, Qt::NoModifier, ev::ScrollDown},
        {Qt::Key_PageDown, Qt::NoModifier, ev::PageDown},
        {Qt::Key_PageUp, Qt::NoModifier, ev::PageUp},
        {Qt::Key_Home, Qt::ControlModifier, ev::ScrollTop},
        {Qt::Key_End, Qt::ControlModifier, ev::ScrollBottom},
        {Qt::Key_Home, Qt::NoModifier, ev::ScrollTop},
        {Qt::Key_End, Qt::NoModifier, ev::ScrollBottom},
    };
    // The cases share one window without a reset: the highlight must still be on the last row
    // after each, or the next would start from another place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        auto events = after([&] { QTest::keyClick(table, c.key, c.mods); });
        EXPECT_EQ(events, (std::vector<Logged>{{c.event, 1, 50}}));
        EXPECT_EQ(window->control(1)->selected, capacity);
        expectUnmoved();
    }

    // Inside the page Up only moves the highlight.
    auto events = after([&] { QTest::keyClick(table, Qt::Key_Up); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::NewSelection, 1, 50}}));
    EXPECT_EQ(window->control(1)->selected, capacity - 1);

    // A click on the first row, then Up is past the top edge.
    QPoint first = table->visualRect(table->model()->index(0, 0)).center();
    events = after([&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::NewSelection, 1, 50}}));
    EXPECT_EQ(window->control(1)->selected, 1);
    EXPECT_EQ(rt::runtime().keyCode(), key::MouseLeft);
    events = after([&] { QTest::keyClick(table, Qt::Key_Up); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::ScrollUp, 1, 50}}));
    EXPECT_EQ(window->control(1)->selected, 1);
    expectUnmoved();
}

TEST_F(OnePageList, WheelNotchesBecomeOneScrollEventEach) {
    // 240 is two notches of 120, hence two events and no remainder to spoil the half notches that
    // follow.
    auto events = after([&] { wheel(240); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::ScrollUp, 1, 50}, {ev::ScrollUp, 1, 50}}));
    // Both halves belong in one action: after() waits for an event, and a single -60 brings none,
    // so it would wait out its five seconds.
    events = after([&] {
        wheel(-60);
        wheel(-60);
    });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::ScrollDown, 1, 50}})) << "half notches add up";
    expectUnmoved();
}

TEST_F(OnePageList, ScrollBarActionsAreReportedAndUndone) {
    // Qt's standard menu on a scroll bar offers scrolling of its own.
    EXPECT_EQ(bar->contextMenuPolicy(), Qt::NoContextMenu);
    int w = bar->width(), h = bar->height();
    struct Case {
        QPoint at;
        int event;
    };
    // The arrows at both ends, the groove above and below the thumb in the middle.
    const Case cases[] = {
        {{w / 2, h - 2}, ev::ScrollDown},
        {{w / 2, 2}, ev::ScrollUp},
        {{w / 2, h * 4 / 5}, ev::PageDown},
        {{w / 2, h / 5}, ev::PageUp},
    };
    // The points only hit the intended parts while the thumb is in the middle. In a bar 200 high
    // the groove clicks land at 160 and 40, so each case relies on the thumb having returned to
    // 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        auto events = after([&] { QTest::mouseClick(bar, Qt::LeftButton, {}, c.at); });
        EXPECT_EQ(events, (std::vector<Logged>{{c.event, 1, 50}}));
        expectUnmoved();
    }
    // No single click on the bar means "to the very top" or "to the very bottom", so these two
    // actions are triggered directly.
    for (int action : {QAbstractSlider::SliderToMinimum, QAbstractSlider::SliderToMaximum}) {
        auto events =
            after([&] { bar->triggerAction(static_cast<QAbstractSlider::SliderAction>(action)); });
        // Fatal, because events[0] is read next.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].event,
                  action == QAbstractSlider::SliderToMinimum ? ev::ScrollTop : ev::ScrollBottom);
        expectUnmoved();
    }

    // Dragging the thumb to the bottom: the program reads where it was dropped,
    // and the thumb goes back to the program's value.
    auto events = after([&] {
        // With the thumb at 50 the middle of the bar is on it, so the press takes hold of the
        // thumb rather than paging. The move ends 50 pixels below the bar, where the value stops
        // at its maximum, the 100 expected below.
        mouse(QEvent::MouseButtonPress, {w / 2, h / 2}, Qt::LeftButton);
        mouse(QEvent::MouseMove, {w / 2, h + 50}, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, {w / 2, h + 50}, Qt::NoButton);
    });
    // One event for the whole drag: the move adds none of its own.
    EXPECT_EQ(events, (std::vector<Logged>{{ev::ScrollDrag, 1, 100}}));
    EXPECT_EQ(bar->value(), 50);
    EXPECT_EQ(table->rowAt(0), 0);
}

TEST_F(OnePageList, RightClickSelectsTheRowAndDoubleClickIsTheAlertKey) {
    // Asks for the double click as an alert key on the list, which the last part of the test
    // expects.
    window->alert(1, key::MouseLeft2);
    QPoint second = table->visualRect(table->model()->index(1, 0)).center();
    auto events = after([&] { QTest::mouseClick(table->viewport(), Qt::RightButton, {}, second); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::NewSelection, 1, 50}}));
    EXPECT_EQ(window->control(1)->selected, 2);
    EXPECT_EQ(rt::runtime().keyCode(), key::MouseRight);

    events = after([&] { QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, second); });
    // A simulated double click also contains ordinary presses, which may log something first. Only
    // the last event is compared, and back() needs a log that is not empty.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (Logged{ev::AlertKey, 1, 50}));
    EXPECT_EQ(rt::runtime().keyCode(), key::MouseLeft2);
}

TEST_F(OnePageList, TypedCharactersGoToTheLocatorAndMoveNothing) {
    struct Case {
        char typed;
        Qt::Key key;
    };
    // 'r' would otherwise jump to the next row whose text starts with it.
    for (Case c : {Case{'r', Qt::Key_R}, Case{'7', Qt::Key_7}, Case{'-', Qt::Key_Minus},
                   Case{'#', Qt::Key_NumberSign}}) {
        SCOPED_TRACE(c.typed);
        auto events = after([&] {
            // Built by hand so that the text is exactly the typed character, whatever the keyboard
            // layout; keyChar() is compared with it.
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString(QChar(c.typed)));
            QApplication::sendEvent(table, &press);
        });
        EXPECT_EQ(events, (std::vector<Logged>{{ev::AlertKey, 1, 50}}));
        EXPECT_EQ(rt::runtime().keyChar(), c.typed);
        EXPECT_EQ(window->control(1)->selected, capacity);
        // Qt's current row is checked beside the program's `selected`, since the table could move
        // its own highlight without an event.
        EXPECT_EQ(table->currentIndex().row(), capacity - 1);
    }
}

TEST_F(OnePageList, ClicksBelowTheLastRowLeaveTheHighlight) {
    rows.free();
    for (const char* name : {"first", "second"}) {
        rows.field(0).setText(name);
        rows.add();
    }
    // The fixture left this at `capacity`, which is more than 2 and so past the end of the new
    // two-row queue.
    window->control(1)->selected = 2;
    window->display();
    window->alert(1, key::MouseLeft2);
    // Two row heights below the middle of row 2 is where the middle of a fourth row would be.
    QPoint below = table->visualRect(table->model()->index(1, 0)).center() +
                   QPoint(0, 2 * table->rowHeight(1));
    ASSERT_FALSE(table->indexAt(below).isValid());
    // Not done through after(), which would wait five seconds for an event that must not come.
    log.clear();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, below);
    settle();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(window->control(1)->selected, 2);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->currentIndex().row(), 1);
}

TEST_F(OnePageList, ShiftTabIsItsOwnKeyCode) {
    // 256 + 9 = 265: the ASCII code of Tab raised above the one-byte range, so it differs from
    // plain Tab.
    constexpr int shiftTab = 0x100 + 9;
    window->alert(1, shiftTab);
    // Qt reports Tab with Shift as Key_Backtab, not as Key_Tab.
    auto events = after([&] { QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::AlertKey, 1, 50}}));
    EXPECT_EQ(rt::runtime().keyCode(), shiftTab);
}

// Each column shows its whole header and as many characters as its picture
// holds, in the font in use, whatever width it was designed with (a
// designed 32 units cut "Country"); columns wider together than the list
// scroll sideways, and the rows the program puts on a page leave room for
// the scroll bar.
TEST_F(QtFixture, ColumnsShowTheirWholeHeaderAndPictureAndScrollSideways) {
    // Static because the procedure holds the definition by reference and may still be running when
    // the test body returns.
    static const rt::WindowDef wide{
        .id = "TEST$WIDE",
        .title = "Wide",
        .at = {rt::DefaultPos, rt::DefaultPos, 252, 170},
        .controls = {{.number = 1,
                      .type = ControlType::List,
                      .at = {8, 20, 236, 142},
                      .format = "80L(2)|M~Name~L(2)@s20@80L(2)|M~Home~L(2)@s20@"
                                "32L(2)|M~Country~@s5@24L(2)|M~State~L(2)@s2@"
                                "60R(2)|M~Salesman ID 2~C(0)@n-13@"}}};
    int capacity = 0;
    start(wide, [&](rt::Window& w) { capacity = w.control(1)->itemCapacity; });
    auto* table = fe->controlWidget(*window, 1)->findChild<QTableView*>();
    ASSERT_TRUE(table);
    QHeaderView* head = table->horizontalHeader();
    QFontMetrics fm(table->font());
    // As many digits as the picture n-13 of the last column has places.
    const int digits = fm.horizontalAdvance(QString(13, QLatin1Char('0')));
    const int letters = fm.horizontalAdvance(QStringLiteral("MMMMM")); // wider than the average
    int total = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(table->columnWidth(i), head->sectionSizeHint(i)) << "the whole header";
        total += table->columnWidth(i);
    }
    EXPECT_GT(table->columnWidth(4), digits) << "13 digits of the number picture";
    EXPECT_LT(table->columnWidth(3), letters) << "two letters need less than five wide ones";
    // Twenty characters against five: the picture decides, with the header as the lower limit.
    EXPECT_GT(table->columnWidth(0), table->columnWidth(2));
    // The next check means something only if the columns really are wider than the view.
    ASSERT_GT(total, table->viewport()->width());
    EXPECT_TRUE(table->horizontalScrollBar()->isVisible()) << "the list scrolls sideways";
    // The viewport's height already excludes the sideways scroll bar. A row is counted as the font
    // height plus 2 pixels.
    EXPECT_LE(capacity * (fm.height() + 2), table->viewport()->height())
        << "every row of the page is whole above the scroll bar";
}
