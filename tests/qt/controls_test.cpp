// Controls as the user works them: a dialog's whole-queue list, a sheet's
// tabs, radios of an option, a check box, a read-only text, and the window timer.
#include "qt_fixture.hpp"

#include "platform/runtime/queue.hpp"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace qvtest;
namespace ev = qv::rt::ev;
namespace key = qv::rt::key;
using rt::ControlType;

namespace {

// Prompt 1 comes right before list 2, and the dialog test expects its label's buddy to be the
// list's table. The alertEvent makes the keys alerted on the list arrive as PreAlertKey.
const rt::WindowDef dataDef{
    .id = "TEST$DATAWIN",
    .title = "Select Data Source",
    .kind = rt::WindowKind::Dialog,
    .at = {rt::DefaultPos, rt::DefaultPos, 165, 174},
    .controls =
        {{.number = 1,
          .type = ControlType::Prompt,
          .text = "&Data Sources (Driver):",
          .at = {6, 9, 0, 0}},
         {.number = 2, .type = ControlType::List, .at = {8, 23, 142, 96}, .format = "30LS(165)"},
         {.number = 4, .type = ControlType::Button, .text = "OK", .at = {22, 134, 45, 14}}},
    .alertEvent = ev::PreAlertKey};

// The tests name these controls by literal numbers, so renumbering one means changing them too.
// Entry 8 belongs to tab 7 and stays hidden until that tab is chosen. The radios carry a value
// string, which ends up in the variable bound to their option 9, not to the radios themselves. The
// timer and posting tests open this window as well, and two of them click check box 12.
const rt::WindowDef sheetDef{
    .id = "TEST$SHEET",
    .title = "Sheet",
    .at = {rt::DefaultPos, rt::DefaultPos, 200, 150},
    .controls = {
        {.number = 5, .type = ControlType::Sheet, .at = {4, 4, 150, 80}},
        {.number = 6, .type = ControlType::Tab, .text = "First", .parent = 5},
        {.number = 7, .type = ControlType::Tab, .text = "Second", .parent = 5},
        {.number = 8,
         .type = ControlType::Entry,
         .at = {10, 30, 60, 10},
         .parent = 7,
         .picture = "@s20"},
        {.number = 9, .type = ControlType::Option, .text = "Kind", .at = {10, 88, 100, 30}},
        {.number = 10,
         .type = ControlType::Radio,
         .text = "&A",
         .at = {14, 100, 30, 10},
         .parent = 9,
         .value = "a"},
        {.number = 11,
         .type = ControlType::Radio,
         .text = "&B",
         .at = {50, 100, 30, 10},
         .parent = 9,
         .value = "b"},
        {.number = 12, .type = ControlType::Check, .text = "Sorted", .at = {10, 124, 60, 10}}}};

// As a browse lays it out: the list lies on the sheet without belonging to a tab.
const rt::WindowDef sortedDef{
    .id = "TEST$SORTED",
    .title = "Sorted",
    .at = {rt::DefaultPos, rt::DefaultPos, 208, 170},
    .controls = {
        {.number = 1, .type = ControlType::List, .at = {8, 20, 192, 100}, .format = "80L"},
        {.number = 2, .type = ControlType::Sheet, .at = {4, 4, 200, 162}},
        {.number = 3, .type = ControlType::Tab, .text = "By name", .parent = 2},
        {.number = 4, .type = ControlType::Tab, .text = "By state", .parent = 2, .disabled = true},
        {.number = 5, .type = ControlType::Tab, .text = "By number", .parent = 2}}};
const rt::WindowDef sheetFrameDef{.id = "TEST$SHEETFRAME",
                                  .title = "Frame",
                                  .kind = rt::WindowKind::Frame,
                                  .at = {rt::DefaultPos, rt::DefaultPos, 400, 240}};

} // namespace

// The frame runs in a runtime thread of its own and the sorted window in another, so closing the
// frame at the end has to bring both to their end.
TEST_F(QtFixture, CtrlTabChangesTheSheetsTabAlsoFromTheListOnIt) {
    bool frameOpen = false;
    rt::runtime().start(
        "frame",
        [&] {
            rt::Window f(sheetFrameDef);
            f.open();
            frameOpen = true;
            while (f.accept()) {
            }
        },
        64 * 1024);
    // Two things are awaited: the program side has returned from open(), and the Qt side has a
    // main window to activate.
    ASSERT_TRUE(pump([&] { return frameOpen && fe->frameWindow(); }));
    fe->frameWindow()->activateWindow(); // keys go to the active window's focus
    ASSERT_TRUE(QTest::qWaitForWindowActive(fe->frameWindow()));
    start(sortedDef, [](rt::Window& w) {
        w.select(1);
        w.display();
    });
    // A list's control widget is a box with the table inside it, so the table is looked up as a
    // child. A sheet's control widget is the QTabWidget itself.
    auto* table = fe->controlWidget(*window, 1)->findChild<QTableView*>();
    auto* sheet = qobject_cast<QTabWidget*>(fe->controlWidget(*window, 2));
    ASSERT_TRUE(table && sheet);
    // The select(1) in the setup has to have become real Qt focus on the table before keys are
    // sent.
    ASSERT_TRUE(pump([&] { return QApplication::focusWidget() == table; }));

    struct Case {
        QWidget* on;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int choice; // the disabled second tab is never chosen
    };
    // The rows depend on their order, as each starts from the tab the one before it left. From tab
    // 1, Ctrl+Tab skips disabled tab 2 to 3, then wraps to 1; backwards it goes from 1 round to 3,
    // then past 2 to 1; the last row goes from 1 to 3 again, this time with the focus on the tab
    // bar.
    const Case cases[] = {
        {table, Qt::Key_Tab, Qt::ControlModifier, 3},
        {table, Qt::Key_Tab, Qt::ControlModifier, 1}, // round the end
        {table, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 3},
        {table, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {sheet->tabBar(), Qt::Key_Tab, Qt::ControlModifier, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        c.on->setFocus();
        auto events = after([&] { QTest::keyClick(c.on, c.key, c.mods); });
        // Both events carry the sheet's number 2 even when the key was pressed in list 1, and
        // TabChanging must come before NewSelection.
        EXPECT_EQ(events, (std::vector<Logged>{{ev::TabChanging, 2, 0}, {ev::NewSelection, 2, 0}}));
        EXPECT_EQ(window->control(2)->choice, c.choice);
        EXPECT_EQ(QApplication::focusWidget(), c.on) << "the focus stays where it was";
    }
    // The frame's thread writes to frameOpen on this stack, so the test waits until no runtime
    // thread is live before it returns.
    fe->frameWindow()->close();
    EXPECT_TRUE(pump([] { return !rt::runtime().live(); }));
}

TEST_F(QtFixture, DialogListHoldsTheWholeQueueAndTakesItsAlertKeys) {
    // The queue stands in the test's body, not in the setup function, because the window goes on
    // listing it after the setup has returned.
    rt::Queue sources{{{"DISPLAY", rt::FieldType::String, 165}}};
    start(dataDef, [&](rt::Window& w) {
        w.bindQueue(2, sources);
        // The field is filled first and add() then appends a record from it, so round 25 gives
        // "source 25 (SQLite3 ODBC Driver)" as the 25th record.
        for (int i = 1; i <= 30; ++i) {
            sources.field(0).setText("source " + std::to_string(i) + " (SQLite3 ODBC Driver)");
            sources.add();
        }
        // The selection starts on row 1, so the later click on row 25 is a real change and has a
        // NewSelection to post.
        w.control(2)->selected = 1;
        w.alert(2, key::Enter);
        w.alert(2, key::MouseLeft2);
        w.select(2);
        w.display();
    });
    QWidget* box = fe->controlWidget(*window, 2);
    auto* table = box->findChild<QTableView*>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->model()->rowCount(), 30);
    // The table has scroll bars of its own deeper down. Searching direct children finds just those
    // that would stand beside the table in the box.
    EXPECT_TRUE(box->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly).empty())
        << "a whole-queue list scrolls itself";
    EXPECT_EQ(qobject_cast<QLabel*>(fe->controlWidget(*window, 1))->buddy(), table);

    // Qt's model counts rows from 0 and the control's selected from 1, so index 24 here is record
    // 25 below. The row is scrolled into view before its rectangle is taken, as the click must
    // land inside the viewport.
    QModelIndex row25 = table->model()->index(24, 0);
    table->scrollTo(row25);
    auto events = after([&] {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(row25).center());
    });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::NewSelection, 2, 0}}));
    EXPECT_EQ(window->control(2)->selected, 25);

    // Qt's Return key reaches the program as key::Enter, which the setup alerted on list 2. The
    // key code is read from the runtime, since the logged event does not tell which alerted key it
    // was.
    events = after([&] { QTest::keyClick(table, Qt::Key_Return); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::PreAlertKey, 2, 0}}));
    EXPECT_EQ(rt::runtime().keyCode(), key::Enter);
}

TEST_F(QtFixture, TabsRadiosAndCheckBoxesWriteTheModelAndPostTheirEvents) {
    // One character is enough for the radios' values "a" and "b". Starting with "a" has radio 10
    // checked before anything is clicked.
    rt::FixedString<1> kind("a");
    std::int32_t sorted = 0;
    start(sheetDef, [&](rt::Window& w) {
        w.bindVar(9, kind.var());
        w.bindVar(12, rt::Var::of(sorted));
        w.display();
    });
    QWidget* entry = fe->controlWidget(*window, 8);
    EXPECT_FALSE(entry->isVisible()) << "the entry stands on the second tab";

    auto* sheet = qobject_cast<QTabWidget*>(fe->controlWidget(*window, 5));
    QTabBar* tabs = sheet->tabBar();
    EXPECT_EQ(tabs->tabText(1), "Second");
    // Tab indexes count from 0 in Qt and from 1 in choice, so a click on index 1 must give choice
    // 2.
    auto events =
        after([&] { QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center()); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::TabChanging, 5, 0}, {ev::NewSelection, 5, 0}}));
    EXPECT_EQ(window->control(5)->choice, 2);
    EXPECT_TRUE(entry->isVisible());

    auto* a = qobject_cast<QRadioButton*>(fe->controlWidget(*window, 10));
    auto* b = qobject_cast<QRadioButton*>(fe->controlWidget(*window, 11));
    EXPECT_TRUE(a->isChecked());
    events = after([&] { QTest::mouseClick(b, Qt::LeftButton); });
    // The event names option 9, not radio 11 that was clicked, because the option holds the bound
    // variable.
    EXPECT_EQ(events, (std::vector<Logged>{{ev::Accepted, 9, 0}}));
    EXPECT_EQ(kind.trimmed(), "b");
    EXPECT_FALSE(a->isChecked());

    auto* check = qobject_cast<QCheckBox*>(fe->controlWidget(*window, 12));
    events = after([&] { QTest::mouseClick(check, Qt::LeftButton); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::Accepted, 12, 0}}));
    EXPECT_EQ(sorted, 1);
}

TEST_F(QtFixture, WindowTimerPostsTimerEventsUntilItIsStopped) {
    start(sheetDef, [](rt::Window& w) { w.timer = 1; });
    // Counts over the fixture's log, which keeps growing while the window runs, so a later call
    // can give a higher number.
    auto timers = [this] {
        return std::count_if(log.begin(), log.end(), [](auto& l) { return l.event == ev::Timer; });
    };
    // Three events show that the timer repeats; a single one could come from a timer that fires
    // once.
    ASSERT_TRUE(pump([&] { return timers() >= 3; }));
    window->timer = 0;
    auto seen = timers();
    // The result is not checked, because a last event may or may not come. The count is taken
    // again afterwards, so such a straggler does not fail the comparison below.
    pump([&] { return timers() > seen; }); // the next scheduling round takes the change
    seen = timers();
    QTest::qWait(100);
    EXPECT_EQ(timers(), seen);
}

TEST_F(QtFixture, IdleTimerFiresWheneverTheWindowWaitsAndLetsTheUserIn) {
    start(sheetDef, [](rt::Window& w) { w.timer = rt::Window::TimerIdle; });
    auto count = [this](int event) {
        return std::count_if(log.begin(), log.end(), [&](auto& l) { return l.event == event; });
    };
    // The count has to reach 50 with the idle timer still running, so the click that follows
    // competes with a steady stream of Timer events.
    ASSERT_TRUE(pump([&] { return count(ev::Timer) >= 50; }))
        << "many more than a clock would give";
    auto* check = qobject_cast<QCheckBox*>(fe->controlWidget(*window, 12));
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return count(ev::Accepted) >= 1; })) << "the user's click still comes";
    window->timer = 0;
    pump([&] { return true; });
    auto seen = count(ev::Timer);
    QTest::qWait(50);
    // One Timer event may already be on its way when the timer is set to 0. This test does not
    // wait for it as the one above does, so it allows for one more.
    EXPECT_LE(count(ev::Timer), seen + 1);
}

// A window that keeps posting to itself leaves the Qt loop its turn: timers
// fire and clicks arrive while it runs.
TEST_F(QtFixture, AWindowPostingToItselfLeavesTheQtLoopItsTurn) {
    bool stop = false;
    int rounds = 0, clicks = 0;
    rt::runtime().start(
        "busy",
        [&] {
            rt::Window w(sheetDef);
            w.open();
            // The loop here is the test's own, so it sets the fixture's window pointer itself for
            // the widget lookups, and clears it after the loop because w ends with this function.
            window = &w;
            // This first post starts the chain: each Timer event handled below posts the next, so
            // there is always another event waiting until stop is set.
            w.post(ev::Timer);
            while (w.accept()) {
                if (w.event() == ev::Timer && !stop) {
                    ++rounds;
                    w.post(ev::Timer);
                }
                if (w.event() == ev::Accepted && w.field() == 12) ++clicks;
            }
            window = nullptr;
        },
        64 * 1024);
    bool fired = false;
    // A zero timer fires only when Qt's event loop gets a turn, so fired shows that the
    // self-posting window has let it run.
    QTimer::singleShot(0, [&] { fired = true; });
    // The order of the conditions matters: window stays null until the thread has opened it, and
    // the last condition dereferences it.
    ASSERT_TRUE(pump([&] { return fired && window && fe->windowWidget(*window); }));
    auto* check = qobject_cast<QCheckBox*>(fe->controlWidget(*window, 12));
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return clicks == 1; })) << "the click comes through";
    EXPECT_GT(rounds, 0);
    stop = true;
    pump([] { return true; });
}

// The line a list shows its SQL in: the program's text, the user's to select
// and copy, never to change; a long statement shows its start.
TEST_F(QtFixture, AReadOnlyTextTakesTheFocusAndIsCopiedButNeverEdited) {
    const rt::WindowDef def{
        .id = "TEST$READONLY",
        .title = "Read-only",
        .at = {rt::DefaultPos, rt::DefaultPos, 200, 60},
        .controls = {{.number = 1,
                      .type = ControlType::Prompt,
                      .text = "&SQL:",
                      .at = {4, 22, 18, 8}},
                     {.number = 2,
                      .type = ControlType::Text,
                      .at = {22, 20, 170, 12},
                      .readOnly = true}}};
    const std::string sql = "SELECT t0.NAME FROM VexTestPer t0 WHERE (State = 'FL') ORDER BY "
                            "t0.ID ASC LIMIT 32  -- values: 9, and more than the line can show";
    start(def, [&](rt::Window& w) { w.setText(2, sql); });
    auto* edit = qobject_cast<QLineEdit*>(fe->controlWidget(*window, 2));
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_TRUE(edit->focusPolicy() & Qt::TabFocus) << "reached from the keyboard";
    EXPECT_EQ(qobject_cast<QLabel*>(fe->controlWidget(*window, 1))->buddy(), edit)
        << "Alt+S goes to the line";
    EXPECT_EQ(edit->text().toStdString(), sql);
    // QLineEdit::setText leaves the cursor at the end, which would scroll a long statement to its
    // tail, so the position has to be put back to 0.
    EXPECT_EQ(edit->cursorPosition(), 0) << "the start of the statement in view";

    edit->setFocus();
    QTest::keyClicks(edit, "DROP");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    EXPECT_EQ(edit->text().toStdString(), sql);
    // The widget and the control's text are checked apart, since a change could reach one without
    // the other.
    EXPECT_EQ(window->control(2)->text, sql);
    EXPECT_TRUE(log.empty()) << "typing posts nothing";

    // Nor through the editable-text interface a screen reader calls.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(edit);
    ASSERT_TRUE(access);
    // A read-only line may offer no editable interface at all, which is fine too. If it offers
    // one, the call must change nothing and post nothing.
    if (QAccessibleEditableTextInterface* editable = access->editableTextInterface())
        editable->replaceText(0, static_cast<int>(sql.size()), QStringLiteral("DROP TABLE x"));
    settle();
    EXPECT_EQ(edit->text().toStdString(), sql);
    EXPECT_TRUE(log.empty());

    // Emptied first, so that text left on the clipboard from before cannot pass for a successful
    // copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText().toStdString(), sql);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), sql);
}

namespace {

// A form's entries as the record forms lay them out: "ID 2:" is a prompt
// over a key part the form does not edit, with no entry of its own.
const rt::WindowDef formDef{
    .id = "TEST$ENTRIES",
    .title = "Entries",
    .at = {rt::DefaultPos, rt::DefaultPos, 200, 150},
    .controls = {
        {.number = 1, .type = ControlType::Prompt, .text = "ID 1:", .at = {4, 4, 40, 10}},
        {.number = 2, .type = ControlType::Entry, .at = {50, 4, 60, 10}, .picture = "@n-13"},
        {.number = 3, .type = ControlType::Prompt, .text = "ID 2:", .at = {4, 18, 40, 10}},
        {.number = 4, .type = ControlType::Prompt, .text = "&Name:", .at = {4, 32, 40, 10}},
        {.number = 5, .type = ControlType::Entry, .at = {50, 32, 60, 10}, .picture = "@s20"},
        {.number = 6, .type = ControlType::Button, .text = "&OK", .at = {4, 130, 40, 14}},
        {.number = 7, .type = ControlType::Option, .text = "Kind", .at = {4, 50, 120, 30}},
        {.number = 8,
         .type = ControlType::Radio,
         .text = "&A",
         .at = {8, 60, 30, 10},
         .parent = 7,
         .value = "a"},
        {.number = 9,
         .type = ControlType::Radio,
         .text = "&B",
         .at = {50, 60, 30, 10},
         .parent = 7,
         .value = "b"},
        {.number = 10, .type = ControlType::Check, .text = "Sorted", .at = {4, 90, 60, 10}}}};

} // namespace

// What a screen reader does reaches the program as a click or typing does:
// Toggle on a radio and a check box, text set into an entry that has no
// focus, and Press on a button, which takes what was typed into the focused
// entry first. Entries are named by their own prompt.
TEST_F(QtFixture, ScreenReaderActionsReachTheModelAsTheUsersHandsDo) {
    rt::FixedString<1> kind("a");
    std::int32_t sorted = 0, id = 0;
    rt::FixedString<20> name("");
    start(formDef, [&](rt::Window& w) {
        w.bindVar(2, rt::Var::of(id));
        w.bindVar(5, name.var());
        w.bindVar(7, kind.var());
        w.bindVar(10, rt::Var::of(sorted));
        w.select(2);
        w.display();
    });
    QWidget* idEntry = fe->controlWidget(*window, 2);
    QWidget* nameEntry = fe->controlWidget(*window, 5);
    // Entry 5 is named by prompt 4, the one directly before it, with the ampersand dropped. Prompt
    // 3 has no entry following it and must not shift the names, or entry 5 would be called "ID
    // 2:".
    EXPECT_EQ(idEntry->accessibleName(), "ID 1:");
    EXPECT_EQ(nameEntry->accessibleName(), "Name:");

    // The ASSERT macros return from the function they stand in, so a failure here leaves this
    // lambda and not the test. The action's name is checked before doAction, and a failure prints
    // the names that are offered.
    auto act = [](QWidget* w, const QString& action) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(a && a->actionInterface());
        ASSERT_TRUE(a->actionInterface()->actionNames().contains(action))
            << a->actionInterface()->actionNames().join(',').toStdString();
        a->actionInterface()->doAction(action);
    };
    auto events = after(
        [&] { act(fe->controlWidget(*window, 9), QAccessibleActionInterface::toggleAction()); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::Accepted, 7, 0}}));
    EXPECT_EQ(kind.trimmed(), "b");

    events = after(
        [&] { act(fe->controlWidget(*window, 10), QAccessibleActionInterface::toggleAction()); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::Accepted, 10, 0}}));
    EXPECT_EQ(sorted, 1);

    idEntry->setFocus();
    // Qt reports a focus widget only for the active window, so the wait also ends when the
    // platform has not activated this one.
    ASSERT_TRUE(pump([&] {
        return QApplication::focusWidget() == idEntry || !idEntry->window()->isActiveWindow();
    }));
    events = after([&] {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(nameEntry);
        ASSERT_TRUE(a && a->editableTextInterface());
        // Position 0 to 0 replaces nothing and so inserts into the empty name. The focus is on the
        // ID entry, so no loss of focus will hand this text over; setting it must post Accepted by
        // itself.
        a->editableTextInterface()->replaceText(0, 0, QStringLiteral("Set by a reader"));
    });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::Accepted, 5, 0}}));
    EXPECT_EQ(name.trimmed(), "Set by a reader");

    // Typed into the focused entry, then OK pressed without the focus leaving it.
    auto* edit = qobject_cast<QLineEdit*>(idEntry);
    ASSERT_TRUE(edit);
    // The entry already shows a value for id, so it is selected for the typed "42" to replace it
    // instead of being added to it.
    edit->selectAll();
    QTest::keyClicks(edit, "42");
    ASSERT_EQ(id, 0) << "handed over only when done";
    log.clear();
    act(fe->controlWidget(*window, 6), QAccessibleActionInterface::pressAction());
    // Waits for the two expected events, then settles, so that a surplus third event would also be
    // in the log when it is compared.
    ASSERT_TRUE(pump([&] { return log.size() >= 2; }));
    settle();
    // The entry's Accepted must come before the button's, so that a program acting on OK already
    // finds 42 in id.
    EXPECT_EQ(log, (std::vector<Logged>{{ev::Accepted, 2, 0}, {ev::Accepted, 6, 0}}));
    EXPECT_EQ(id, 42);
}
