// The Qt front-end: windows in dialog units, the frame's toolbar and menus,
// message boxes and popup menus answered through the widgets.
#include "qt_fixture.hpp"

#include "platform/runtime/queue.hpp"

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace qvtest;
namespace ev = qv::rt::ev;
using rt::ControlType;

namespace {

// Runtime threads open windows, message boxes and popup menus, and each test finds the resulting
// Qt widgets, acts on them and compares widgets and model with what was expected. The window
// definitions are plain data that a thread turns into an rt::Window and serves in an accept loop
// until the loop ends. Thread bodies write their results into the test's locals by reference, so a
// test pumps until such a result shows before it reads it. For the same reason a thread has to end
// before the locals it captured go out of scope.
const rt::WindowDef geometryDef{
    .id = "TEST$GEOMETRY",
    .title = "Geometry",
    .at = {rt::DefaultPos, rt::DefaultPos, 252, 170},
    .resizable = true,
    .controls = {
        {.number = 1,
         .type = ControlType::List,
         .at = {8, 23, 142, 96},
         .format = "80L(2)~Name~@s20@"},
        {.number = 2, .type = ControlType::Button, .text = "OK", .at = {155, 134, 45, 14}},
        {.number = 3, .type = ControlType::Entry, .at = {8, 134, 60, 10}, .picture = "@n-13"}}};

// The frame's thirteen toolbar buttons, all disabled at first.
struct Tool {
    // x is in dialog units. A button is 16 wide, so a step of 16 puts neighbours edge to edge and
    // a step of 20 leaves a gap of 4 between groups: the one at 100 ends at 116 and the next
    // starts at 120.
    int number, x;
    const char *icon, *tip;
};
// The rows run from left to right, not by number. The numbers matter to the range calls below:
// 2004 to 2010 are the seven buttons of the first group, whatever their order on screen.
const Tool tools[] = {{2005, 4, "VCRFIRST.ICO", "Go to the First Page"},
                      {2007, 20, "VCRPRIOR.ICO", "Go to the Prior Page"},
                      {2009, 36, "VCRUP.ICO", "Go to the Prior Record"},
                      {2010, 52, "FIND.ICO", "Locate record"},
                      {2008, 68, "VCRDOWN.ICO", "Go to the Next Record"},
                      {2006, 84, "VCRNEXT.ICO", "Go to the Next Page"},
                      {2004, 100, "VCRLAST.ICO", "Go to the Last Page"},
                      {2003, 120, "MARK.ICO", "Select This Record"},
                      {2000, 136, "INSERT.ICO", "Insert a New Record"},
                      {2001, 152, "EDIT.ICO", "Edit This Record"},
                      {2002, 168, "DELETE.ICO", "Delete This Record"},
                      {2011, 188, "DITTO.ICO", "Previous value"},
                      {2012, 204, "HELP.ICO", "Get Help"}};

// Returned by value, so a caller can still add a menu or more controls before it keeps the
// definition as a constant.
rt::WindowDef toolbarFrame() {
    rt::WindowDef d{.id = "TEST$FRAME",
                    .title = "Frame",
                    .kind = rt::WindowKind::Frame,
                    .at = {rt::DefaultPos, rt::DefaultPos, 400, 240}};
    for (const Tool& t : tools)
        d.controls.push_back({.number = t.number,
                              .type = ControlType::Button,
                              .at = {t.x, 2, 16, 14},
                              .icon = t.icon,
                              .tip = t.tip,
                              .disabled = true});
    return d;
}

// How dark a button's image looks: the darkness (against the button's own
// background) that a tenth of its image reaches.
int darkness(QWidget* button) {
    QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The corner pixel stands for the background, which holds as long as the icon does not reach
    // the button's top left corner.
    int background = qGray(image.pixel(0, 0));
    std::vector<int> ink;
    // Pixels lighter than the background give a negative difference and are dropped along with
    // those within 8 grey levels of it, so only real ink is counted.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (int d = background - qGray(image.pixel(x, y)); d > 8) ink.push_back(d);
    // A button that shows no ink counts as 0, and the index below needs at least one entry.
    if (ink.empty()) return 0;
    std::sort(ink.begin(), ink.end());
    // With 200 ink pixels this reads index 180, so 20 pixels are at least this dark. Taking the
    // very darkest instead would let a single stray pixel decide. With one pixel the index is 0.
    return ink[ink.size() * 9 / 10];
}

// Hidden widgets that Qt still holds are left out, so a box answered earlier is not mistaken for
// the one now open. The list is the caller's own copy and stays valid while the boxes in it are
// clicked and closed.
template <typename W> QList<W*> visibleTopLevels() {
    QList<W*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* x = qobject_cast<W*>(w); x && x->isVisible()) out.push_back(x);
    return out;
}

} // namespace

TEST_F(QtFixture, WindowIsLaidOutInDialogUnitsOfItsFont) {
    std::int32_t number = 0;
    // The minimum is taken from the size in dialog units and checked in pixels further down.
    // Binding entry 3 to number by reference is what lets the test see the typed value arrive in
    // its own local.
    start(geometryDef, [&](rt::Window& w) {
        w.minWidth = w.at.w;
        w.minHeight = w.at.h;
        w.bindVar(3, rt::Var::of(number));
        w.display();
    });
    QWidget* client = fe->clientWidget(*window);
    // 252 x 170 dialog units of DejaVu Sans 9 pt come out near 441 x 298 pixels.
    EXPECT_NEAR(client->width(), 441, 441 * 0.15);
    // The margin of 15 percent allows for fonts that measure differently: widths from about 375 to
    // 507 pass, and heights from about 254 to 342.
    EXPECT_NEAR(client->height(), 298, 298 * 0.15);
    EXPECT_EQ(client->minimumSize(), client->size()) << "the minimum size is the opening size";
    // The scale comes from the window as it was really laid out, so the controls can be held to 2
    // pixels whatever the font. At 441 x 298 one unit is about 1.75 pixels each way, which puts
    // the OK button near x = 271 and y = 235, about 79 wide.
    double ux = client->width() / 252.0, uy = client->height() / 170.0;
    QWidget* ok = fe->controlWidget(*window, 2);
    EXPECT_NEAR(ok->x(), 155 * ux, 2);
    EXPECT_NEAR(ok->y(), 134 * uy, 2);
    EXPECT_NEAR(ok->width(), 45 * ux, 2);

    // The item capacity is the number of whole rows the list's viewport holds.
    auto* table = fe->controlWidget(*window, 1)->findChild<QTableView*>();
    int capacity = window->control(1)->itemCapacity;
    int rowHeight = table->verticalHeader()->defaultSectionSize();
    // A capacity near zero would satisfy the upper bound below without proving anything.
    ASSERT_GT(capacity, 3);
    // Together the two bounds say that the capacity is the quotient rounded down. With rows of 20
    // pixels and a viewport of 165, only 8 fits: 160 is within the viewport and 180 is not.
    EXPECT_LE(capacity * rowHeight, table->viewport()->height());
    EXPECT_GT((capacity + 1) * rowHeight, table->viewport()->height());

    // Resizing reports the new size in dialog units.
    auto events = after([&] { client->resize(client->width() * 2, client->height()); });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, ev::Sized);
    EXPECT_NEAR(window->at.w, 504, 2);
    EXPECT_EQ(window->at.h, 170);

    // An entry takes what its picture allows and hands it over on Enter.
    auto* edit = qobject_cast<QLineEdit*>(fe->controlWidget(*window, 3));
    EXPECT_EQ(edit->text(), "0");
    EXPECT_EQ(edit->maxLength(), 13);
    edit->setFocus();
    // With the initial 0 selected, the first key typed replaces it instead of being added to it.
    edit->selectAll();
    QTest::keyClicks(edit, "-12x3");
    EXPECT_EQ(edit->text(), "-123") << "a number entry takes no letters";
    // The whole log is compared, so Enter has to yield one Accepted for field 3 and nothing else.
    // The bound variable holds the value by then.
    events = after([&] { QTest::keyClick(edit, Qt::Key_Return); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::Accepted, 3, 0}}));
    EXPECT_EQ(number, -123);

    // Esc, which no control takes here, asks the window to close.
    events = after([&] { QTest::keyClick(edit, Qt::Key_Escape); });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().event, ev::CloseWindow);
}

// A window whose texts need more room in the user's font than its defined
// size grows to hold them, and is never made smaller than defined.
TEST_F(QtFixture, WindowGrowsToHoldItsTexts) {
    // The first text starts at 27 in a window 100 units wide, which leaves it 73 units, too few
    // for the whole sentence. Its width and height of 0 leave its size to the text, as the
    // comparison with the size hint confirms.
    static const rt::WindowDef narrowDef{
        .id = "TEST$NARROW",
        .title = "Initializing",
        .kind = rt::WindowKind::Dialog,
        .at = {rt::DefaultPos, rt::DefaultPos, 100, 24},
        .controls = {{.number = 1,
                      .type = ControlType::String,
                      .text = "Please wait while the program connects to the database.",
                      .at = {27, 3, 0, 0}},
                     {.number = 2, .type = ControlType::String, .text = "Short", .at = {27, 12, 0, 0}}}};
    start(narrowDef);
    QWidget* client = fe->clientWidget(*window);
    QWidget* text = fe->controlWidget(*window, 1);
    // QRect::right() is the last pixel inside, hence the 1 added: a text at x = 47 that is 300
    // wide has its right at 346 and needs a client 347 wide. The same goes for bottom().
    EXPECT_GE(client->width(), text->geometry().right() + 1) << "the text is not cut off";
    EXPECT_EQ(text->width(), text->sizeHint().width());
    EXPECT_GE(client->height(), fe->controlWidget(*window, 2)->geometry().bottom() + 1);
}

// The counterpart of the growth test: where the texts fit, the size must stay within the same
// margins as in the layout test, so growth does not set in without need.
TEST_F(QtFixture, ShortTextsKeepTheDefinedSize) {
    start(geometryDef);
    QWidget* client = fe->clientWidget(*window);
    EXPECT_NEAR(client->width(), 441, 441 * 0.15);
    EXPECT_NEAR(client->height(), 298, 298 * 0.15);
}

TEST_F(QtFixture, ToolbarStartsDisabledAndFollowsTheModel) {
    // Built in a lambda because the toolbar's definition is extended twice, by the menu and by a
    // control for item -8, before it becomes constant.
    static const rt::WindowDef frameDef = [] {
        rt::WindowDef d = toolbarFrame();
        d.menu = {
            {.text = "&File",
             .items = {{.text = "E&xit",
                        .number = -2,
                        .hint = "Exit this application",
                        .action = rt::StdAction::Close}}},
            {.text = "&Browse",
             .items = {{.text = "Browse the Person file", .number = -8, .hint = "Browse Person"}}}};
        // A menu item that stands as a control too follows its disabled flag.
        d.controls.push_back({.number = -8, .type = ControlType::None});
        return d;
    }();
    bool ended = false;
    rt::runtime().start(
        "frame",
        [&] {
            rt::Window w(frameDef);
            w.open();
            // w lives on this thread's stack. The pointer is published once the window is open and
            // cleared when the loop has ended, so the test can use it only in between.
            window = &w;
            while (w.accept()) {
                log.push_back({w.event(), w.field(), 0});
                // Choosing the Browse item changes the model twice from within the frame's own
                // loop: one toolbar button is enabled and the item disables itself. The checks
                // after the trigger look for both changes in the widgets.
                if (w.accepted() == -8) {
                    w.enable(2005);
                    w.disable(-8);
                }
            }
            window = nullptr;
            ended = true;
        },
        64 * 1024);
    ASSERT_TRUE(pump([&] { return fe->frameWindow() != nullptr; }));
    QMainWindow* main = fe->frameWindow();

    auto buttons = main->findChildren<QToolButton*>();
    // Qt puts tool buttons of its own into a main window, such as the one for menus that do not
    // fit the menu bar. Those without a tip are dropped so that the count covers the defined
    // buttons.
    buttons.removeIf([](QToolButton* b) { return b->toolTip().isEmpty(); });
    ASSERT_EQ(buttons.size(), 13);
    for (QToolButton* b : buttons) {
        EXPECT_FALSE(b->isEnabled()) << b->toolTip().toStdString() << " is enabled with no child";
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_EQ(b->accessibleName(), b->toolTip()) << "a screen reader names it by its tip";
    }

    QAction* browse = nullptr;
    QAction* exitItem = nullptr;
    for (QAction* a : main->menuBar()->findChildren<QAction*>()) {
        if (a->text() == "Browse the Person file") browse = a;
        if (a->text() == "E&xit") exitItem = a;
    }
    ASSERT_TRUE(browse && exitItem);
    // The Quit key belongs to the item with the Close action, and its text stays as defined. The
    // Browse item has no standard action and so no shortcut.
    EXPECT_EQ(exitItem->shortcut(), QKeySequence(QKeySequence::Quit)) << "shown beside E&xit";
    EXPECT_EQ(exitItem->text(), "E&xit");
    EXPECT_TRUE(browse->shortcut().isEmpty());
    EXPECT_EQ(browse->statusTip(), "Browse Person");
    auto events = after([&] { browse->trigger(); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::Accepted, -8, 0}}));
    EXPECT_FALSE(browse->isEnabled()) << "unavailable once the model disabled it";
    EXPECT_TRUE(exitItem->isEnabled());

    auto* first = qobject_cast<QToolButton*>(fe->controlWidget(*window, 2005));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isEnabled());
    EXPECT_EQ(first->toolTip(), "Go to the First Page");
    // This is the button the Browse handler enabled. A click on a disabled button would log
    // nothing, so the event shows that the widget really followed the model.
    events = after([&] { QTest::mouseClick(first, Qt::LeftButton); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::Accepted, 2005, 0}}));

    // "Exit" is the standard close: the frame's loop ends and the thread with it.
    exitItem->trigger();
    EXPECT_TRUE(pump([&] { return ended; }));
    EXPECT_EQ(fe->frameWindow(), nullptr);
}

TEST_F(QtFixture, ToolbarShowsWhatTheModelSaysWhateverTheImage) {
    static const rt::WindowDef frameDef = toolbarFrame();
    // The queue works as a handshake: the test adds a step and posts an event, the frame's loop
    // runs the step and removes it, and an empty queue tells the test that the step is done.
    std::vector<std::function<void(rt::Window&)>> steps; // run by the frame's procedure
    rt::runtime().start(
        "frame",
        [&] {
            rt::Window w(frameDef);
            w.open();
            window = &w;
            while (w.accept())
                if (w.event() == ev::Accepted && w.field() == 0 && !steps.empty()) {
                    steps.front()(w);
                    // Removed only after it has run. Removing it first would let the test see an
                    // empty queue while the step was still at work.
                    steps.erase(steps.begin());
                }
            window = nullptr;
        },
        64 * 1024);
    ASSERT_TRUE(pump([&] { return fe->frameWindow() != nullptr; }));
    auto run = [&](std::function<void(rt::Window&)> step) {
        // The step has to be queued before the event is posted, or the loop could take the event,
        // find the queue empty and leave the step waiting.
        steps.push_back(std::move(step));
        window->post(ev::Accepted);
        pump([&] { return steps.empty(); });
        settle();
    };
    auto button = [&](int n) { return qobject_cast<QToolButton*>(fe->controlWidget(*window, n)); };
    // Every button that works looks darker than every button that does not.
    auto expectFaithful = [&] {
        // The start values are neutral for the minimum and the maximum taken below. With every
        // button disabled the first stays 255, and the comparison then only asks that no disabled
        // button reaches 215.
        int lightestEnabled = 255, darkestDisabled = 0;
        for (const Tool& t : tools) {
            SCOPED_TRACE(t.icon);
            const rt::Control& c = *window->control(t.number);
            QToolButton* b = button(t.number);
            EXPECT_EQ(b->isEnabled(), !c.disabled);
            // isVisibleTo() asks whether the button would show if the frame did, so the answer
            // does not depend on the frame being on screen.
            EXPECT_EQ(b->isVisibleTo(fe->frameWindow()), !c.hidden);
            EXPECT_EQ(b->toolTip().toStdString(), c.tip);
            // A hidden button has no look to compare, so it must not move either extreme.
            if (c.hidden) continue;
            int dark = darkness(b);
            (c.disabled ? darkestDisabled : lightestEnabled) =
                c.disabled ? std::max(darkestDisabled, dark) : std::min(lightestEnabled, dark);
        }
        // The margin is 40 grey levels: if the darkest disabled button reaches 60, the lightest
        // enabled one must reach at least 101.
        EXPECT_LT(darkestDisabled + 40, lightestEnabled);
    };

    // As a browse claims the toolbar: the navigation and edit buttons, a tip of its own.
    run([](rt::Window& w) {
        // Two numbers name a range. With 2000 and 2002 this makes nine enabled buttons, while
        // 2001, 2003 and 2012 stay disabled and visible, so both kinds are there to compare. 2011
        // is hidden and left out.
        w.enable(2004, 2010);
        w.enable(2000);
        w.enable(2002);
        w.control(2000)->tip = "Insert a new Record";
        w.hide(2011);
        w.display(2000);
    });
    EXPECT_EQ(button(2000)->toolTip(), "Insert a new Record");
    EXPECT_FALSE(button(2011)->isVisibleTo(fe->frameWindow()));
    expectFaithful();
    // And as the last child leaves.
    run([](rt::Window& w) {
        // Button 2011 lies in this range but is still hidden at this point. It has to come back
        // disabled when it is shown again.
        w.disable(2000, 2012);
        w.unhide(2011);
    });
    expectFaithful();
    for (const Tool& t : tools)
        EXPECT_FALSE(button(t.number)->isEnabled()) << t.icon;
    fe->frameWindow()->close();
    // The frame's thread refers to steps and frameDef, so the test waits for it to end before it
    // returns.
    EXPECT_TRUE(pump([] { return !rt::runtime().live(); }));
}

TEST_F(QtFixture, MessageBoxAnsweredThroughTheWidgetReturnsTheButton) {
    namespace button = rt::button;
    // The default button and the button pressed are kept apart, so that a box answering with its
    // default in place of the pressed button is noticed.
    struct Case {
        int buttons, defaultButton;
        QMessageBox::StandardButton qtDefault, press; // NoButton: the Esc key
        int expected;
    };
    // The first case presses Yes against a default of No. The second presses Esc, which has to
    // give Cancel although Ok is the default. The third presses the default itself.
    const Case cases[] = {
        {button::Yes + button::No, button::No, QMessageBox::No, QMessageBox::Yes, button::Yes},
        {button::Ok + button::Cancel, button::Ok, QMessageBox::Ok, QMessageBox::NoButton,
         button::Cancel},
        {button::Retry + button::Cancel, button::Retry, QMessageBox::Retry, QMessageBox::Retry,
         button::Retry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // -1 marks a box not yet answered and is none of the expected button values. Both result
        // and c belong to one round of the loop, so the round ends only when the thread has ended.
        int result = -1;
        rt::runtime().start(
            "asker",
            [&] {
                result = rt::runtime().message("Delete this record?", "Confirm", rt::Icon::Question,
                                               c.buttons, c.defaultButton);
            },
            64 * 1024);
        ASSERT_TRUE(pump([] { return !visibleTopLevels<QMessageBox>().empty(); }));
        QMessageBox* box = visibleTopLevels<QMessageBox>().front();
        EXPECT_EQ(box->text(), "Delete this record?");
        EXPECT_EQ(box->windowTitle(), "Confirm");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->defaultButton(), box->button(c.qtDefault));
        EXPECT_EQ(result, -1) << "the thread waits for the answer";
        if (c.press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(c.press)->click();
        ASSERT_TRUE(pump([&] { return result != -1; }));
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(pump([] { return !rt::runtime().live(); }));
    }
}

TEST_F(QtFixture, TwoMessageBoxesFromTwoThreadsAnswerInAnyOrder) {
    // A nested event loop per box could only finish last-in-first-out.
    int results[2] = {0, 0};
    // i is captured by value, since the loop has moved on by the time a thread reads it, while
    // results is shared so that each thread can fill its own slot.
    for (int i = 0; i < 2; ++i)
        rt::runtime().start(
            "asker",
            [&results, i] {
                results[i] =
                    rt::runtime().message(i ? "second" : "first", "Box", rt::Icon::None,
                                          rt::button::Ok + rt::button::Cancel, rt::button::Ok);
            },
            64 * 1024);
    ASSERT_TRUE(pump([] { return visibleTopLevels<QMessageBox>().size() == 2; }));
    // The box is picked by its text because the order of the top-level widgets says nothing about
    // which thread opened it.
    for (QMessageBox* box : visibleTopLevels<QMessageBox>())
        if (box->text() == "first") box->button(QMessageBox::Cancel)->click();
    ASSERT_TRUE(pump([&] { return results[0] != 0; }));
    EXPECT_EQ(results[0], rt::button::Cancel);
    EXPECT_EQ(results[1], 0) << "the second box is still open";
    // The first box is no longer visible, so the only one left in the list is the second.
    visibleTopLevels<QMessageBox>().front()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(pump([&] { return results[1] != 0; }));
    EXPECT_EQ(results[1], rt::button::Ok);
}

// In the menu string | parts the items, a leading ~ disables one and - makes a separator. Numbers
// start at 1 and pass over separators but not disabled items: Insert is 1, Change 2 and Delete 3,
// although Delete is the fourth action.
TEST_F(QtFixture, PopupMenuFollowsItsSyntaxAndReturnsTheItemNumber) {
    struct Case {
        const char* choose; // nullptr: dismissed
        int expected;
    };
    for (const Case& c : {Case{"&Delete", 3}, Case{nullptr, 0}}) {
        // 0 is a real answer here, that of a dismissed menu, so waiting needs a different start
        // value.
        int result = -1;
        rt::runtime().start(
            "popup", [&] { result = rt::runtime().popup("&Insert|~&Change|-|&Delete"); },
            64 * 1024);
        ASSERT_TRUE(pump([] { return !visibleTopLevels<QMenu>().empty(); }));
        QMenu* menu = visibleTopLevels<QMenu>().front();
        QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 4);
        EXPECT_EQ(actions[0]->text(), "&Insert");
        EXPECT_TRUE(actions[0]->isEnabled());
        EXPECT_EQ(actions[1]->text(), "&Change");
        EXPECT_FALSE(actions[1]->isEnabled());
        EXPECT_TRUE(actions[2]->isSeparator());
        // The click goes to the middle of the item's rectangle, which is in the menu's own
        // coordinates, so it takes the path of a real mouse click instead of triggering the action
        // directly.
        if (c.choose)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[3]).center());
        else
            QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(pump([&] { return result != -1; }));
        EXPECT_EQ(result, c.expected);
        pump([] { return !rt::runtime().live(); });
    }
}

namespace {

const rt::WindowDef mdiFrameDef{.id = "TEST$MDIFRAME",
                                .title = "Frame",
                                .kind = rt::WindowKind::Frame,
                                .at = {rt::DefaultPos, rt::DefaultPos, 400, 240},
                                .controls = {{.number = 2005,
                                              .type = ControlType::Button,
                                              .at = {4, 2, 16, 14},
                                              .icon = "VCRFIRST.ICO",
                                              .tip = "Go to the First Page",
                                              .disabled = true}}};
// Button 1 makes the test's child procedure open a form. The definition gives no kind, and with a
// frame open its window is held as a subwindow of the frame's MDI area.
const rt::WindowDef childDef{
    .id = "TEST$CHILD",
    .title = "Child",
    .at = {rt::DefaultPos, rt::DefaultPos, 120, 60},
    .controls = {{.number = 1, .type = ControlType::Button, .text = "Form", .at = {4, 4, 40, 14}}}};
const rt::WindowDef formDef{
    .id = "TEST$FORM",
    .title = "Form",
    .at = {rt::DefaultPos, rt::DefaultPos, 120, 60},
    .controls = {{.number = 1, .type = ControlType::Button, .text = "OK", .at = {4, 4, 40, 14}}}};

} // namespace

// Thread A opens a child and a form on top of it, and thread B a child of its own. The test moves
// the activation between them and checks which subwindow and thread are active and which moves are
// reported as GainFocus.
TEST_F(QtFixture, ClosingANestedWindowActivatesItsCallersChild) {
    std::vector<std::pair<std::string, int>> gains; // window title, thread
    rt::Window* frame = nullptr;
    rt::runtime().start(
        "frame",
        [&] {
            rt::Window w(mdiFrameDef);
            w.open();
            frame = &w;
            while (w.accept()) {
            }
            frame = nullptr;
        },
        64 * 1024);
    ASSERT_TRUE(pump([&] { return fe->frameWindow() != nullptr; }));

    // Holds the windows now in their accept loops, by title. They live on their threads' stacks,
    // so an entry is erased before its window goes, and the test waits on the map's size to learn
    // that one has opened or closed.
    std::map<std::string, rt::Window*> open;
    auto child = [&](std::string title) {
        // The title is copied because the parameter is gone when the thread runs. The other
        // captures refer to the test's locals, which outlive the threads.
        return [&, title] {
            rt::Window w(childDef);
            w.title = title;
            w.open();
            open[title] = &w;
            while (w.accept()) {
                if (w.event() == ev::GainFocus) gains.push_back({title, w.thread()->id});
                if (w.accepted() != 1) continue;
                frame->enable(2005); // as a browse claims the toolbar
                // The form runs its own accept loop inside the child's, on the same thread, so the
                // child handles no events until the form has closed.
                rt::Window f(formDef);
                f.title = title + " form";
                f.open();
                open[f.title] = &f;
                while (f.accept()) {
                    if (f.event() == ev::GainFocus) gains.push_back({f.title, f.thread()->id});
                    if (f.accepted() == 1) break;
                }
                open.erase(f.title);
                f.close();
            }
            open.erase(title);
            // As a browse leaving: the last child takes the toolbar's buttons with it.
            if (open.empty() && frame) frame->disable(2005);
        };
    };
    int a = rt::runtime().start("A", child("A"), 64 * 1024);
    ASSERT_TRUE(pump([&] { return open.size() == 1; }));
    auto* mdi = fe->frameWindow()->findChild<QMdiArea*>();
    auto sub = [&](const std::string& title) {
        return qobject_cast<QMdiSubWindow*>(fe->windowWidget(*open.at(title)));
    };
    EXPECT_EQ(mdi->activeSubWindow(), sub("A"));
    EXPECT_EQ(rt::runtime().activeThread, a);
    qobject_cast<QPushButton*>(fe->controlWidget(*open.at("A"), 1))->click();
    ASSERT_TRUE(pump([&] { return open.count("A form") == 1; }));
    auto* tool = qobject_cast<QToolButton*>(fe->controlWidget(*frame, 2005));
    EXPECT_TRUE(tool->isEnabled());

    int b = rt::runtime().start("B", child("B"), 64 * 1024);
    // Three windows are open: A, its form and B.
    ASSERT_TRUE(pump([&] { return open.size() == 3; }));
    EXPECT_EQ(mdi->activeSubWindow(), sub("B"));
    EXPECT_EQ(rt::runtime().activeThread, b);
    EXPECT_TRUE(gains.empty()) << "opening is not a gain of focus";

    mdi->setActiveSubWindow(sub("A form")); // the user clicks into A's form
    ASSERT_TRUE(pump([&] { return gains.size() == 1; }));
    EXPECT_EQ(gains.back(), (std::pair<std::string, int>{"A form", a}));
    EXPECT_EQ(rt::runtime().activeThread, a);

    // The form closes: left alone, the MDI area would activate the next child, B.
    qobject_cast<QPushButton*>(fe->controlWidget(*open.at("A form"), 1))->click();
    ASSERT_TRUE(pump([&] { return open.count("A form") == 0; }));
    // Gives a late activation or focus event time to arrive, since the next checks are about what
    // must not happen.
    settle();
    EXPECT_EQ(mdi->activeSubWindow(), sub("A"));
    EXPECT_EQ(rt::runtime().activeThread, a);
    EXPECT_EQ(gains.size(), 1u) << "the caller continues; it did not lose the focus";

    mdi->setActiveSubWindow(sub("B")); // the user clicks into B
    // Now the focus passes from thread A to thread B, and that is reported. The return from the
    // form to A stayed within one thread and was not.
    ASSERT_TRUE(pump([&] { return gains.size() == 2; }));
    EXPECT_EQ(gains.back(), (std::pair<std::string, int>{"B", b}));

    // The close box asks the procedure; with no child left the program disables
    // the toolbar, and the widgets follow.
    sub("B")->close();
    sub("A")->close();
    ASSERT_TRUE(pump([&] { return open.empty(); }));
    EXPECT_FALSE(tool->isEnabled());
    EXPECT_TRUE(frame->control(2005)->disabled);

    // Closing the frame closes the children it holds.
    rt::runtime().start("C", child("C"), 64 * 1024);
    ASSERT_TRUE(pump([&] { return open.size() == 1; }));
    fe->frameWindow()->close();
    // The child's body reads frame, gains and open to its very end, so the test has to outlast
    // both threads.
    EXPECT_TRUE(pump([] { return !rt::runtime().live(); }));
    EXPECT_TRUE(open.empty());
}

TEST(QtExec, RunsTheProgramUntilItsLastThreadEndsAndReturnsTheHaltStatus) {
    // The window closes, and a thread started last keeps the loop going until it ends.
    bool lateDone = false;
    // exec() runs the event loop itself and returns only when the loop is over, so the thread may
    // refer to lateDone. Had it returned as soon as the window was gone, lateDone could still be
    // false.
    EXPECT_EQ(qv::qt::exec(0, nullptr,
                           [&] {
                               rt::runtime().start(
                                   "late",
                                   [&] {
                                       rt::Window w(childDef);
                                       w.open();
                                       // The close request is posted before the loop starts, so
                                       // the accept loop ends without a user.
                                       w.post(ev::CloseWindow);
                                       while (w.accept()) {
                                       }
                                       lateDone = true;
                                   },
                                   25000);
                           }),
              0);
    EXPECT_TRUE(lateDone);
    // Here no thread is started: the status given to halt() becomes the return value, and exec()
    // is shown to work a second time in one process.
    EXPECT_EQ(qv::qt::exec(0, nullptr, [] { rt::runtime().halt(3, "stopped"); }), 3);
}
