// The whole program under the headless front-end: start-up, data source,
// connection, the frame, and the end.
#include "odbc_ini.hpp"

#include "dictionary/dictionary.hpp"
#include "platform/headless/headless.hpp"
#include "platform/runtime/queue.hpp"
#include "dictionary/globals.hpp"
#include "shell/shell.hpp"

#include "support/run_program.hpp"
#include "support/test_dsns.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>

using namespace qv;

namespace {

// Starts the real program through shell::run with a Recorder in place of a screen, plays the user
// from a script, and then checks the exit status, the windows that opened, the messages and the
// state of the tables. The script runs once the first window waits, and its clicks carry the
// program forward until it ends or halts. What the Recorder and the local variables gathered is
// examined after the run. Two further tests need no session: one compares the start table with the
// frame's menu, the other runs the built executable with various arguments.
constexpr int List = 2, Cancel = 3, Ok = 4;

// Remembers every window that opened and which were open when a message came up.
struct Recorder : rt::Headless {
    // Ids in the order of opening, kept as copies, so they can still be asked for after the
    // windows themselves are gone.
    std::vector<std::string> everOpened;
    // One inner list for each message box, in order of appearance, naming the windows open behind
    // it. The failed connection below gives one list holding just the connecting window.
    std::vector<std::vector<std::string>> openAtMessage;
    void opened(rt::Window& w) override {
        everOpened.emplace_back(w.id());
        if (w.kind() == rt::WindowKind::MessageBox) {
            // The box may itself be among the open windows, so the loop leaves it out.
            openAtMessage.emplace_back();
            for (rt::Window* o : openWindows())
                if (o != &w) openAtMessage.back().emplace_back(o->id());
        }
        // Called last, so the lists are filled before the base class acts on the opening.
        Headless::opened(w);
    }
    // Asks about the whole run and not the present moment: a window that has closed again still
    // counts. Use find() for what is open now.
    bool opened(std::string_view id) const {
        return std::find(everOpened.begin(), everOpened.end(), id) != everOpened.end();
    }
};

// Checks the use count as well as the open state, so a table that was closed while a holder never
// gave it back also fails.
bool noTableOpen() {
    for (rt::Table* t : dict::tables().all())
        if (t->isOpen() || t->useCount != 0) return false;
    return true;
}

// The row of a data source in the dialog's list, 0 when it is not there.
int rowOf(rt::Window& dialog, std::string_view name) {
    // Queue entries count from 1, which leaves 0 free to mean "not found". With duplicate names
    // the first row wins.
    rt::Queue& q = *dialog.control(List)->queue;
    for (std::size_t i = 1; i <= q.count(); ++i) {
        // The name is the second field of an entry. It is read as raw bytes at the field's offset
        // up to the terminating zero, so this works only while that field is a zero-terminated
        // string.
        const rt::Field& f = q.layout()[1];
        if (std::string_view(reinterpret_cast<const char*>(q.at(i)) + f.offset) == name)
            return static_cast<int>(i);
    }
    return 0;
}

// Tests that call useDataSources see just those sources. The others leave the environment alone
// and need QvTestSqlite from the surrounding configuration, which is why they skip when it is
// missing.
class Program : public test::PrivateOdbcIni {
  protected:
    // Runs the program; `script` plays the user once the first window waits.
    int runProgram(const std::function<void(Recorder&)>& script) {
        // The lambda takes the place of a front-end's event loop. Main starts on a runtime thread,
        // and h_.run() lets it reach its first window before the script looks for it. The lambda
        // returns 0 even after a halt, so the nonzero status some tests expect has to come from
        // shell::run.
        return shell::run([&](const shell::MainProcedure& main) {
            rt::runtime().start("Main", main, 50000);
            h_.run();
            script(h_);
            return 0;
        });
    }
    // A member and not a local of runProgram, so messages and window lists can be read after the
    // program has ended. Each test has its own.
    Recorder h_;
};

TEST_F(Program, CancellingTheDataSourceEndsItWithNoFrameAndNoTable) {
    // The name only has to fill the list: the dialog is cancelled before a connection is tried, so
    // no database is needed.
    useDataSources({{"Alpha"}});
    int status = runProgram([](Recorder& h) {
        h.click(h.get(shell::window::DataSource), Cancel);
        // Checked inside the script, before shell::run returns, to show that the cancel alone
        // ended the threads and not some later tidying.
        EXPECT_FALSE(rt::runtime().live()) << rt::runtime().dumpThreads();
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(h_.opened(shell::window::Connecting));
    EXPECT_FALSE(h_.opened(shell::window::Frame));
    EXPECT_TRUE(noTableOpen());
    EXPECT_EQ(dict::globals().connectString.trimmed(), "");
}

TEST_F(Program, ADataSourceThatCannotBeReachedEndsItWithTheFileAccessWarning) {
    // The private odbcinst.ini defines SQLite3 and nothing else, so this source is listed but the
    // connection fails at once, without depending on a server or a file.
    useDataSources({{.name = "Nowhere", .driver = "NoSuchDriver"}});
    std::string stopText;
    int status = runProgram([&](Recorder& h) {
        // The reply is given beforehand because the warning comes up while the click on Ok is
        // still being handled.
        h.answer(rt::button::Ok);
        h.click(h.get(shell::window::DataSource), Ok);
        // A failed ASSERT inside a script leaves the script only. The checks after runProgram
        // still run, so they must cope with a script that stopped early.
        ASSERT_TRUE(rt::runtime().halted());
        stopText = rt::runtime().halted()->text;
    });
    EXPECT_NE(status, 0);
    EXPECT_EQ(stopText, "Disk Error");
    ASSERT_EQ(h_.messages().size(), 1u);
    EXPECT_EQ(h_.messages()[0].caption, "File Access Error");
    // Only the beginning is compared, since the words after "Error: " come from the failure itself
    // and can differ between systems.
    EXPECT_TRUE(
        h_.messages()[0].text.starts_with("File (VexTestSta) could not be opened.  Error: "))
        << h_.messages()[0].text;
    ASSERT_EQ(h_.openAtMessage.size(), 1u);
    EXPECT_EQ(h_.openAtMessage[0], std::vector<std::string>{std::string(shell::window::Connecting)})
        << "reported while the connecting window is shown";
    EXPECT_FALSE(h_.opened(shell::window::Frame));
    EXPECT_TRUE(noTableOpen());
}

using test::haveDsn;

// A minimal child with one button. It lives at namespace scope, so the span handed to
// registerWindows and the window built on the child thread refer to an object that outlasts the
// run.
const rt::WindowDef childDef{.id = "TEST$CHILD",
                             .title = "Child",
                             .kind = rt::WindowKind::MdiChild,
                             .controls = {{.number = 1, .type = rt::ControlType::Button}}};

// A connected frame: the toolbar reaches the active child only, the join
// settings run in the frame's thread, and closing the frame ends everything.
TEST_F(Program, FrameServesTheActiveChildAndItsCloseEndsTheProgram) {
    if (!haveDsn("QvTestSqlite")) GTEST_SKIP() << "no QvTestSqlite data source";
    rt::registerWindows(std::span(&childDef, 1));
    // Both variables are declared outside the script because the child thread writes to them by
    // reference, up to the moment it is unwound by the closing frame.
    std::vector<int> childGot;
    bool childUnwound = false;
    int status = runProgram([&](Recorder& h) {
        rt::Window& dialog = h.get(shell::window::DataSource);
        int row = rowOf(dialog, "QvTestSqlite");
        ASSERT_GT(row, 0);
        // The double click both selects the row and accepts it. By the time the call is over the
        // connecting window has come and gone and the frame is open.
        h.doubleClick(dialog, List, row);
        rt::Window& frame = h.get(shell::window::Frame);
        EXPECT_EQ(dict::globals().connectString.trimmed(), "QvTestSqlite");
        EXPECT_EQ(h.find(shell::window::Connecting), nullptr);
        EXPECT_TRUE(dict::tables().state.isOpen());
        // The one use belongs to the connected program itself and lasts as long as the frame,
        // before any browse is open.
        EXPECT_EQ(dict::tables().state.useCount, 1);
        EXPECT_EQ(rt::runtime().cursor(), rt::Cursor::Arrow);
        for (int b = shell::toolbar::First; b <= shell::toolbar::Last; ++b)
            EXPECT_TRUE(frame.control(b)->disabled) << b;

        // No child: the click has nowhere to go and changes nothing.
        frame.post(rt::ev::Accepted, 2004);
        // The event was posted straight to the frame because the button is disabled, and h.menu
        // refuses an unavailable item with an exception, as checked further down. run() then lets
        // the frame handle it.
        h.run();
        EXPECT_EQ(h.frame(), &frame);

        rt::runtime().start(
            "child",
            [&] {
                // Declared before the window, so it is destroyed after it: the flag becomes true
                // only once the window is gone, also when the thread is unwound from inside
                // accept() and never leaves its loop normally.
                struct Unwound {
                    bool& flag;
                    ~Unwound() { flag = true; }
                } guard{childUnwound};
                rt::Window w(childDef);
                w.open();
                // accepted() is 0 for events that are not a control being accepted, and those are
                // not recorded.
                while (w.accept())
                    if (w.accepted()) childGot.push_back(w.accepted());
            },
            25000);
        h.run();
        // This bare child does not switch its toolbar buttons on, so the test does it by hand.
        // Otherwise h.menu would refuse them.
        frame.enable(2004);
        frame.enable(2010);
        h.menu(2004);
        h.menu(2010);
        EXPECT_EQ(childGot, (std::vector<int>{2004, 2010}));

        // The join settings hold the frame until they return; the menu items
        // it serves are unavailable meanwhile, and one that reached it on its
        // way is not carried out afterwards.
        h.menu(shell::item::SetJoinType);
        rt::Window& joins = h.get(shell::window::JoinSettings);
        // Item 2004 is still enabled, so the click is taken, but the frame's thread is busy in the
        // join settings and the event stays waiting.
        h.menu(2004);
        EXPECT_EQ(childGot.size(), 2u) << "the frame waits for the join settings";
        for (int item : {shell::item::PopulateDatabase, shell::item::SetJoinType, -8, -24})
            EXPECT_TRUE(frame.control(item)->disabled) << item;
        EXPECT_THROW(h.menu(shell::item::PopulateDatabase), std::runtime_error);
        // Posted past the disabled state, this plays a click that was already on its way when the
        // item became unavailable.
        frame.post(rt::ev::Accepted, shell::item::SetJoinType);
        h.click(joins, 1);
        // The 2004 held back above now arrives, which makes 2004, 2010, 2004. The posted Set Join
        // Type, waiting in the same way, is dropped.
        EXPECT_EQ(childGot.size(), 3u);
        EXPECT_EQ(h.find(shell::window::JoinSettings), nullptr) << "not opened a second time";
        for (int item : {shell::item::PopulateDatabase, shell::item::SetJoinType, -8, -24})
            EXPECT_FALSE(frame.control(item)->disabled) << item;
        // Nothing was changed in the window, so these are the driver's own defaults, written out
        // in full.
        EXPECT_EQ(dict::globals().driverOptions.trimmed(), "/JoinType=Microsoft /Nesting=TRUE");

        h.closeWindow(frame);
        EXPECT_FALSE(rt::runtime().live()) << rt::runtime().dumpThreads();
        EXPECT_TRUE(childUnwound) << "the child window ends with the frame";
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(noTableOpen());
}

// The Browse menus start their browses on threads of their own: several at
// once, also of the same table, each serving the toolbar while it is active.
TEST_F(Program, BrowsesStartFromTheMenusSideBySide) {
    if (!haveDsn("QvTestSqlite")) GTEST_SKIP() << "no QvTestSqlite data source";
    int status = runProgram([&](Recorder& h) {
        rt::Window& dialog = h.get(shell::window::DataSource);
        h.doubleClick(dialog, List, rowOf(dialog, "QvTestSqlite"));
        rt::Window& frame = h.get(shell::window::Frame);
        h.menu(-8);  // Browse the Person file
        h.menu(-8);
        h.menu(-20); // Browse the MultiState file
        std::vector<rt::Window*> children;
        // The checks by index below rely on openWindows() listing the children in the order they
        // were opened.
        for (rt::Window* w : h.openWindows())
            if (w->kind() == rt::WindowKind::MdiChild) children.push_back(w);
        ASSERT_EQ(children.size(), 3u);
        EXPECT_EQ(children[0]->id(), "BROWSEPERSON$QUICKWINDOW");
        EXPECT_EQ(children[1]->id(), "BROWSEPERSON$QUICKWINDOW");
        EXPECT_EQ(children[2]->title, "Browse the MultiState File");
        EXPECT_NE(children[0]->thread(), children[1]->thread());
        EXPECT_FALSE(frame.control(2004)->disabled);
        // Each Person browse counts as one use of the same table. The MultiState browse adds none.
        EXPECT_EQ(dict::tables().person.useCount, 2);
        for (rt::Window* w : children) h.closeWindow(*w);
        for (int b = shell::toolbar::First; b <= shell::toolbar::Last; ++b)
            EXPECT_TRUE(frame.control(b)->disabled) << "no child left: " << b;
        EXPECT_EQ(dict::tables().person.useCount, 0);
        h.closeWindow(frame);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(noTableOpen());
}

// The view browses start from both Browse menus beside the table browses,
// two of one view among them; one opened after Set Join Type phrases its
// joins the new way, and the one opened before keeps its own.
TEST_F(Program, ViewBrowsesStartFromTheMenusAndFollowSetJoinTypeWhenOpenedAfterIt) {
    if (!haveDsn("QvTestSqlite")) GTEST_SKIP() << "no QvTestSqlite data source";
    // Four items from each Browse menu with the window each opens. The order matters: it is the
    // order of the clicks and also that of the expected children.
    const std::pair<int, const char*> items[] = {
        {-12, "CHILDPARENT$QUICKWINDOW"},        {-13, "CHILDPARENTPARENT$QUICKWINDOW"},
        {-14, "CHILDPARENTGP$QUICKWINDOW"},      {-15, "COMPLEX$QUICKWINDOW"},
        {-21, "MULTICHILDPARENT$QUICKWINDOW"},   {-22, "MULTICHILDPARENTPARENT$QUICKWINDOW"},
        {-23, "MULTICHILDPARENTGP$QUICKWINDOW"}, {-24, "MULTICOMPLEX$QUICKWINDOW"}};
    // Looks the control up by its use name, so the control's number may differ between windows. A
    // window without one gives an empty string.
    auto sqlOf = [](rt::Window& w) {
        for (auto& [n, c] : w.controls())
            if (c.use == "?SQL") return c.text;
        return std::string();
    };
    int status = runProgram([&](Recorder& h) {
        rt::Window& dialog = h.get(shell::window::DataSource);
        h.doubleClick(dialog, List, rowOf(dialog, "QvTestSqlite"));
        rt::Window& frame = h.get(shell::window::Frame);
        h.menu(-8); // Browse the Person file
        for (auto [item, id] : items) h.menu(item);
        h.menu(-15); // a second Complex
        std::vector<rt::Window*> children;
        for (rt::Window* w : h.openWindows())
            if (w->kind() == rt::WindowKind::MdiChild) children.push_back(w);
        // One Person browse, eight views and the second Complex. Child 0 is Person, child i + 1
        // belongs to items[i], so the first Complex (items[3]) is child 4 and the second is child
        // 9.
        ASSERT_EQ(children.size(), 10u);
        EXPECT_EQ(children[0]->id(), "BROWSEPERSON$QUICKWINDOW");
        for (std::size_t i = 0; i < std::size(items); ++i)
            EXPECT_EQ(children[i + 1]->id(), items[i].second);
        rt::Window& complexBefore = *children[9];
        EXPECT_EQ(complexBefore.id(), "COMPLEX$QUICKWINDOW");
        EXPECT_NE(complexBefore.thread(), children[4]->thread());
        EXPECT_NE(sqlOf(complexBefore).find("LEFT OUTER JOIN"), std::string::npos)
            << sqlOf(complexBefore);

        h.menu(shell::item::SetJoinType);
        rt::Window& joins = h.get(shell::window::JoinSettings);
        joins.control(3)->var.setText("I"); // the Inner radio, as the front-ends set it
        // The option is accepted first so the window takes over the new value, and only then is
        // the window closed with control 1, its Ok button.
        h.click(joins, 3);
        h.click(joins, 1);
        EXPECT_EQ(dict::globals().driverOptions.trimmed(), "/JoinType=Inner /Nesting=TRUE");
        h.menu(-15);
        rt::Window& complexAfter = h.get("COMPLEX$QUICKWINDOW");
        // Three Complex windows share this id by now, and the checks below need the newest one.
        ASSERT_NE(&complexAfter, &complexBefore);
        EXPECT_NE(sqlOf(complexAfter).find("CROSS JOIN"), std::string::npos)
            << "SQLite's inner join in the written order: " << sqlOf(complexAfter);
        // Empty text would pass here too, so this counts only together with the CROSS JOIN check
        // before it.
        EXPECT_EQ(sqlOf(complexAfter).find("OUTER"), std::string::npos);
        h.activate(complexBefore);
        EXPECT_NE(sqlOf(complexBefore).find("LEFT OUTER JOIN"), std::string::npos)
            << "rebuilt under the options it opened with: " << sqlOf(complexBefore);

        for (rt::Window* w : h.openWindows())
            if (w->kind() == rt::WindowKind::MdiChild) h.closeWindow(*w);
        for (int b = shell::toolbar::First; b <= shell::toolbar::Last; ++b)
            EXPECT_TRUE(frame.control(b)->disabled) << "no child left: " << b;
        // With the children closed every table is back to no users, except the one the frame keeps
        // in use until it closes.
        for (rt::Table* t : dict::tables().all())
            EXPECT_EQ(t->useCount, t == &dict::tables().state ? 1 : 0) << t->label();
        h.closeWindow(frame);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(noTableOpen());
}

// The populate sequence runs in the frame's thread; without its input files
// the first import cannot open its file, and that ends the program.
TEST_F(Program, PopulateDatabaseWithoutInputFilesEndsTheProgram) {
    if (!haveDsn("QvTestSqlite")) GTEST_SKIP() << "no QvTestSqlite data source";
    int status = runProgram([&](Recorder& h) {
        rt::Window& dialog = h.get(shell::window::DataSource);
        int row = rowOf(dialog, "QvTestSqlite");
        ASSERT_GT(row, 0);
        h.doubleClick(dialog, List, row);
        h.get(shell::window::Frame);
        // Given before the menu call, because the import fails and shows its message while that
        // call is still running.
        h.answer(rt::button::Ok);
        h.menu(shell::item::PopulateDatabase);
        EXPECT_TRUE(rt::runtime().halted());
    });
    EXPECT_NE(status, 0);
    ASSERT_EQ(h_.messages().size(), 1u);
    EXPECT_EQ(h_.messages()[0].caption, "File Creation Error");
    // Looks for the extension followed by a full stop, so the test does not depend on which input
    // file is imported first.
    EXPECT_NE(h_.messages()[0].text.find(".inp."), std::string::npos) << h_.messages()[0].text;
    EXPECT_TRUE(noTableOpen());
}

TEST(Frame, StartTableFollowsTheMenuWithItsStackSizes) {
    // No program runs in this test, so the window definitions must be registered here before the
    // frame's can be found.
    shell::registerWindows();
    const rt::WindowDef* frame = rt::findWindowDef(shell::window::Frame);
    ASSERT_NE(frame, nullptr);
    std::vector<int> startItems;
    for (const rt::MenuDef& menu : frame->menu) {
        // Entries without text, such as separators, start nothing and are left out. What remains
        // must match the start table one for one and in the same order.
        if (menu.text == "&Browse" || menu.number == shell::item::MultiMenu)
            for (const rt::MenuDef& i : menu.items)
                if (!i.text.empty()) startItems.push_back(i.number);
        if (menu.number == shell::item::Reports) {
            EXPECT_TRUE(menu.submenu);
            ASSERT_EQ(menu.items.size(), 1u);
            EXPECT_EQ(menu.items[0].number, shell::item::JoinReport);
            EXPECT_EQ(menu.items[0].text, "&Join Compatibility Report");
        }
    }
    auto table = shell::startTable();
    ASSERT_EQ(table.size(), 16u);
    // Both sizes are asserted before the loop, which indexes the two lists side by side.
    ASSERT_EQ(startItems.size(), 16u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].menu, startItems[i]);
        // Item numbers are negative, so -8 to -11 get 50000 and everything from -12 downwards, -20
        // included, gets 25000.
        EXPECT_EQ(table[i].stackSize, table[i].menu >= -11 ? 50000u : 25000u) << table[i].procedure;
    }
}

#ifdef QV_PROGRAM
using test::Ran;
// Leaving out the display runs the program with none at all. Compiled only when the build passes
// the program's path in QV_PROGRAM.
Ran program(const std::vector<std::string>& args, const char* display = nullptr) {
    return test::runProgram(QV_PROGRAM, args, display);
}

// Wrong arguments are told before anything else, with the usage on standard
// error; without a display the program says what it needs and how to make a
// report without one, instead of Qt's abort.
TEST(CommandLine, WrongArgumentsAndAMissingDisplayHaveTheirOwnExitStatus) {
    struct Case {
        std::vector<std::string> args;
        const char* display;
        int status;
        std::string_view says;
    };
    // Status 2 means a wrong argument and 1 a missing display. In "-style Fusion -x" the complaint
    // is about -x, which shows that Fusion was taken as the value of -style and not as a stray
    // argument.
    const Case cases[] = {
        {{"--bogus"}, nullptr, 2, "unknown argument --bogus"},
        {{"stray"}, nullptr, 2, "unknown argument stray"},
        {{"-style", "Fusion", "-x"}, nullptr, 2, "unknown argument -x"},
        {{"-style"}, nullptr, 2, "unknown argument -style"}, // its value is missing
        {{}, nullptr, 1, "needs a display"},
        {{"-platform", "xcb", "-style", "Fusion"}, nullptr, 1, "needs a display"},
        {{"-reverse"},
         ":"
         "9317",
         1,
         "needs a display"}, // named, but no server there
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += " " + a;
        SCOPED_TRACE("quorvane" + line);
        Ran r = program(c.args, c.display);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The second text expected depends on the status: a wrong argument brings the usage, a
        // missing display the option that works without one.
        std::string_view also = c.status == 2 ? "Usage: quorvane" : "--join-report DSN";
        EXPECT_NE(r.err.find(also), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Asked-for help is the reverse of the error cases: standard output and status 0. It is run
    // without a display too, so it must be answered before one is needed.
    Ran help = program({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: quorvane")) << help.out;
}
#endif

} // namespace
