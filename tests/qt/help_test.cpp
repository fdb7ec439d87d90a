// The help window: the manual's pages rendered from their Markdown, links
// between them, a search that lists pages by word, F1 in a window and the
// Help menu opening the right page.
#include "qt_fixture.hpp"

#include "platform/qt/help.hpp"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>

using qv::qt::HelpWindow;
using qvtest::QtFixture;
namespace rt = qv::rt;

namespace {

// The help window is opened by topic, by F1 or from the Help menu, and the tests read the page it
// shows, its text and its search results. A topic leads to a page's file name, which is what the
// tests compare, and the result list keeps that name as user data on each item, from where it is
// collected in list order. The help window is made on the first request and reused afterwards, so
// a pointer to it stays good within a test. Help requests leave the log of window events empty.
QStringList listed(const HelpWindow& h) {
    QStringList files;
    for (int i = 0; i < h.results()->count(); ++i)
        files << h.results()->item(i)->data(Qt::UserRole).toString();
    return files;
}

} // namespace

TEST_F(QtFixture, HelpShowsAWindowsPageRenderedWithWorkingLinksAndNothingFromOutside) {
    EXPECT_EQ(fe->helpWindow(), nullptr) << "no help window before help is asked for";
    // The topic is the id of a window, and the page is found from it without such a window being
    // open.
    fe->showHelp("BROWSEPERSON$QUICKWINDOW");
    HelpWindow* h = fe->helpWindow();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->isVisible());
    EXPECT_EQ(h->currentPage(), QStringLiteral("browse-person.md"));
    QString text = h->browser()->toPlainText();
    // The text has to begin with the title, so a marker line left in front of it would fail here
    // already.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Browse the Person File"))) << text.toStdString();
    // Rendered, not shown as source: no marker line, no Markdown marks, the
    // tabs' table a table.
    EXPECT_FALSE(text.contains(QStringLiteral("<!--")));
    EXPECT_FALSE(text.contains(QStringLiteral("**")));
    EXPECT_FALSE(text.contains(QStringLiteral("<kbd>")));
    EXPECT_FALSE(text.contains(QStringLiteral("](")));
    EXPECT_FALSE(h->browser()->document()->rootFrame()->childFrames().isEmpty())
        << "the table of tabs is a table";

    // A link to another page opens it; Back returns.
    Q_EMIT h->browser()->anchorClicked(QUrl(QStringLiteral("lists.md")));
    EXPECT_EQ(h->currentPage(), QStringLiteral("lists.md"));
    EXPECT_TRUE(h->browser()->toPlainText().startsWith(QStringLiteral("Working in a List")));
    h->browser()->backward();
    EXPECT_EQ(h->currentPage(), QStringLiteral("browse-person.md"));
    // A link that leaves the manual opens nothing.
    Q_EMIT h->browser()->anchorClicked(QUrl(QStringLiteral("https://example.org/x.md")));
    Q_EMIT h->browser()->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(h->currentPage(), QStringLiteral("browse-person.md"));

    // A topic no page names opens the contents; the help topics their pages.
    fe->showHelp("NOSUCH$WINDOW");
    EXPECT_EQ(h->currentPage(), QStringLiteral("index.md"));
    fe->showHelp(std::string(rt::help::HowTo));
    EXPECT_EQ(h->currentPage(), QStringLiteral("how-to-use-help.md"));
    EXPECT_EQ(fe->helpWindow(), h) << "one help window, shown again";
}

TEST_F(QtFixture, SearchListsThePagesHoldingEveryWordAndOpensTheOneChosen) {
    fe->showHelp(std::string(rt::help::Search));
    HelpWindow* h = fe->helpWindow();
    ASSERT_NE(h, nullptr);
    // Compared with the loaded pages and not with a fixed number, so adding a page to the manual
    // does not break the test.
    EXPECT_EQ(h->results()->count(), static_cast<int>(h->pages().pages().size()))
        << "an empty field lists every page";

    // Setting the text is enough to renew the list, with no Enter needed. A page is listed only if
    // it holds all three words, so browse-state.md, which does not, has to be absent.
    h->searchField()->setText(QStringLiteral("Rows Not Added"));
    QStringList found = listed(*h);
    EXPECT_TRUE(found.contains(QStringLiteral("warnings.md"))) << found.join(' ').toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("populate-database.md")));
    EXPECT_FALSE(found.contains(QStringLiteral("browse-state.md")));

    // By the start of a word, without regard to case; the title first.
    h->searchField()->setText(QStringLiteral("POPULAT"));
    found = listed(*h);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.front(), QStringLiteral("populate-database.md"));

    h->searchField()->setText(QStringLiteral("zzyzx"));
    EXPECT_EQ(h->results()->count(), 0);

    h->searchField()->setText(QStringLiteral("locator tabs"));
    found = listed(*h);
    ASSERT_FALSE(found.isEmpty());
    // Enter in the search field opens the first page of the list without a selection being made.
    QTest::keyClick(h->searchField(), Qt::Key_Return);
    EXPECT_EQ(h->currentPage(), found.front());

    // Down leads from the field into the list, where Enter opens the page.
    h->searchField()->setText(QStringLiteral("Rows Not Added"));
    found = listed(*h);
    // The keys below end on the second entry, so the list needs at least two.
    ASSERT_GE(found.size(), 2);
    // A field has the keyboard focus only while its window is the active one, and activation may
    // take a while, hence the wait before the first key.
    h->activateWindow();
    h->searchField()->setFocus();
    ASSERT_TRUE(pump([h] { return h->searchField()->hasFocus(); }));
    QTest::keyClick(h->searchField(), Qt::Key_Down);
    EXPECT_TRUE(h->results()->hasFocus());
    // The first Down only moved the focus into the list, with its first entry current. This one
    // goes on to the second, which is why found[1] is the page expected.
    QTest::keyClick(h->results(), Qt::Key_Down);
    QTest::keyClick(h->results(), Qt::Key_Return);
    EXPECT_EQ(h->currentPage(), found[1]);
}

TEST_F(QtFixture, F1InAWindowAndTheHelpMenuOpenTheirPages) {
    static const rt::WindowDef def{
        .id = "SETJOINS$WINDOW",
        .title = "Join Capacity",
        .kind = rt::WindowKind::Dialog,
        .at = {rt::DefaultPos, rt::DefaultPos, 120, 40},
        .controls = {
            {.number = 1, .type = rt::ControlType::Button, .text = "OK", .at = {8, 8, 45, 14}}}};
    start(def);
    ASSERT_TRUE(window);
    QWidget* ok = fe->controlWidget(*window, 1);
    ASSERT_NE(ok, nullptr);
    // The key goes to the button, as it would with the focus there, so this also shows that F1
    // works from a control and not just from the window itself.
    QTest::keyClick(ok, Qt::Key_F1);
    ASSERT_NE(fe->helpWindow(), nullptr);
    EXPECT_EQ(fe->helpWindow()->currentPage(), QStringLiteral("set-join-type.md"));
    EXPECT_TRUE(log.empty()) << "F1 is help's, not an event of the window";

    // F1 in the help window: the page on using help.
    QTest::keyClick(fe->helpWindow()->browser(), Qt::Key_F1);
    EXPECT_EQ(fe->helpWindow()->currentPage(), QStringLiteral("how-to-use-help.md"));
    // Ends the accept loop of the window's thread, which F1 left running.
    window->post(rt::ev::CloseWindow);
    settle();
}

TEST_F(QtFixture, TheFramesHelpMenuOpensTheContentsAndTheSearch) {
    static const rt::WindowDef frameDef{
        .id = "MAIN$APPFRAME",
        .title = "Quorvane",
        .kind = rt::WindowKind::Frame,
        .at = {rt::DefaultPos, rt::DefaultPos, 300, 200},
        .menu = {
            {.text = "&Help",
             .items = {{.text = "&Contents", .number = -29, .action = rt::StdAction::HelpContents},
                       {.text = "&Search for Help On...",
                        .number = -30,
                        .action = rt::StdAction::HelpSearch}}}}};
    start(frameDef);
    ASSERT_TRUE(window);
    QMainWindow* main = fe->frameWindow();
    ASSERT_NE(main, nullptr);
    // Looks through the menus on the bar and their direct items, but not through submenus, and
    // compares the text with its & mark. Gives null if nothing matches.
    auto item = [&](const QString& text) -> QAction* {
        for (QAction* m : main->menuBar()->actions())
            if (m->menu())
                for (QAction* a : m->menu()->actions())
                    if (a->text() == text) return a;
        return nullptr;
    };
    QAction* contents = item(QStringLiteral("&Contents"));
    ASSERT_NE(contents, nullptr);
    contents->trigger();
    ASSERT_NE(fe->helpWindow(), nullptr);
    EXPECT_EQ(fe->helpWindow()->currentPage(), QStringLiteral("index.md"));
    EXPECT_TRUE(fe->helpWindow()->browser()->toPlainText().startsWith(
        QStringLiteral("Quorvane Help: Contents")));
    item(QStringLiteral("&Search for Help On..."))->trigger();
    EXPECT_TRUE(fe->helpWindow()->isVisible());
    // Both items have numbers like ordinary menu items, yet choosing them must not reach the
    // window's procedure as Accepted.
    EXPECT_TRUE(log.empty()) << "the Help menu's items are the front-end's";
    window->post(rt::ev::CloseWindow);
    settle();
}

TEST_F(QtFixture, F1OverAMessageBoxOpensThePageOnMessages) {
    // -1 means not answered yet. It has to survive F1 and gives way only to the button clicked at
    // the end.
    int answer = -1;
    rt::runtime().start(
        "message",
        [&] {
            answer = rt::runtime().message(
                "Adding this record creates a duplicate entry for the key:STA:PK",
                "Duplicate Key Error", rt::Icon::Information, rt::button::Ok, rt::button::Ok);
        },
        64 * 1024);
    QMessageBox* box = nullptr;
    // The condition also stores the box it finds, so once the wait succeeds the pointer is set and
    // can be used.
    ASSERT_TRUE(pump([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        return box != nullptr;
    }));
    QTest::keyClick(box, Qt::Key_F1);
    ASSERT_NE(fe->helpWindow(), nullptr);
    EXPECT_EQ(fe->helpWindow()->currentPage(), QStringLiteral("warnings.md"));
    // The box must still be open and its thread still waiting after help has come up, so the user
    // can read the page and then answer.
    EXPECT_TRUE(box->isVisible()) << "F1 answers nothing";
    EXPECT_EQ(answer, -1);
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(pump([&] { return answer != -1; }));
    EXPECT_EQ(answer, rt::button::Ok);
}
