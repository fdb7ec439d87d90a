// The frame as a desktop program's main window: the size it opens at and
// keeps from one run to the next, the keys that close and cycle its
// children, scrolling to a child larger than it, and the program's icon.
#include "qt_fixture.hpp"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <map>
#include <string>

using namespace qvtest;
namespace ev = qv::rt::ev;
using rt::ControlType;

namespace {

const rt::WindowDef frameDef{.id = "TEST$PLACEDFRAME",
                             .title = "Frame",
                             .kind = rt::WindowKind::Frame,
                             .at = {rt::DefaultPos, rt::DefaultPos, 400, 240}};
const rt::WindowDef childDef{
    .id = "TEST$KEYCHILD",
    .title = "Child",
    .at = {rt::DefaultPos, rt::DefaultPos, 120, 60},
    .controls = {{.number = 1, .type = ControlType::Button, .text = "Go", .at = {4, 4, 40, 14}}}};

QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("quorvane"),
                     QStringLiteral("quorvane"));
}

class Frame : public QtFixture {
  protected:
    rt::Window* frame = nullptr;
    std::map<std::string, rt::Window*> open; // children by title
    std::vector<std::string> closedByUser;

    void openFrame() {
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
        ASSERT_TRUE(pump([&] { return frame && fe->frameWindow(); }));
    }
    void closeFrame() {
        fe->frameWindow()->close();
        ASSERT_TRUE(pump([] { return !rt::runtime().live(); }));
    }
    void openChild(const std::string& title,
                   rt::Rect at = {rt::DefaultPos, rt::DefaultPos, 120, 60}) {
        rt::runtime().start(
            title,
            [this, title, at] {
                rt::WindowDef def = childDef;
                def.at = at;
                rt::Window w(def);
                w.title = title;
                w.open();
                open[title] = &w;
                while (w.accept())
                    if (w.event() == ev::CloseWindow) closedByUser.push_back(title);
                open.erase(title);
            },
            64 * 1024);
        ASSERT_TRUE(pump([&] { return open.count(title) && fe->windowWidget(*open[title]); }));
    }
    QMdiSubWindow* sub(const std::string& title) {
        return qobject_cast<QMdiSubWindow*>(fe->windowWidget(*open.at(title)));
    }
};

} // namespace

// The first time at three quarters of its screen (not the 400 by 240 units
// it was designed with); then where the user left it, maximized or not.
TEST_F(Frame, OpensToFitItsScreenAndComesBackWhereItWasLeft) {
    settings().clear();
    openFrame();
    QMainWindow* main = fe->frameWindow();
    QRect area = main->screen()->availableGeometry();
    EXPECT_GE(main->width(), area.width() * 3 / 4 - 1);
    EXPECT_GE(main->height(), area.height() * 3 / 4 - 1);
    EXPECT_LE(main->width(), area.width());
    EXPECT_LE(main->height(), area.height());

    const QRect left(area.topLeft() + QPoint(30, 40), QSize(area.width() / 2, area.height() / 2));
    main->setGeometry(left);
    ASSERT_TRUE(pump([&] { return main->geometry() == left; }));
    closeFrame();

    openFrame();
    main = fe->frameWindow();
    EXPECT_EQ(main->size(), left.size());
    // Within what the platform counts as the window's frame.
    EXPECT_LE((main->pos() - left.topLeft()).manhattanLength(), 8)
        << main->pos().x() << "," << main->pos().y();
    EXPECT_FALSE(main->isMaximized());
    main->showMaximized();
    ASSERT_TRUE(pump([&] { return main->isMaximized(); }));
    closeFrame();

    openFrame();
    EXPECT_TRUE(fe->frameWindow()->isMaximized());
    closeFrame();
    settings().clear();
}

// Ctrl+F6 and Ctrl+Shift+F6 from a control of the active child make the next
// and the previous child active; Ctrl+F4 asks the active one to close, as
// its close box does. A child larger than the frame is reached by scrolling.
TEST_F(Frame, KeysCloseAndCycleTheChildrenAndALargeChildScrollsIntoSight) {
    settings().clear();
    openFrame();
    QMainWindow* main = fe->frameWindow();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    auto* mdi = main->findChild<QMdiArea*>();
    openChild("A");
    openChild("B");
    openChild("C");
    ASSERT_EQ(mdi->activeSubWindow(), sub("C"));

    auto key = [&](Qt::KeyboardModifiers mods, Qt::Key k) {
        QWidget* on = QApplication::focusWidget() ? QApplication::focusWidget() : main;
        QTest::keyClick(on, k, mods);
        settle();
    };
    key(Qt::ControlModifier, Qt::Key_F6);
    EXPECT_EQ(mdi->activeSubWindow(), sub("A")) << "round the end, in the order they opened";
    key(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F6);
    EXPECT_EQ(mdi->activeSubWindow(), sub("C"));
    key(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F6);
    EXPECT_EQ(mdi->activeSubWindow(), sub("B"));

    key(Qt::ControlModifier, Qt::Key_F4);
    ASSERT_TRUE(pump([&] { return !open.count("B"); }));
    EXPECT_EQ(closedByUser, std::vector<std::string>{"B"});
    EXPECT_EQ(open.size(), 2u);

    EXPECT_FALSE(main->windowIcon().isNull());
    EXPECT_FALSE(sub("A")->windowIcon().isNull()) << "the program's icon, not the toolkit's";
    EXPECT_EQ(sub("A")->windowIcon().pixmap(32).toImage(),
              qv::qt::programIcon().pixmap(32).toImage());

    // Wider and taller than the frame: the area scrolls to its far corner.
    main->resize(400, 300);
    openChild("Large", {rt::DefaultPos, rt::DefaultPos, 600, 400});
    ASSERT_TRUE(pump([&] { return mdi->horizontalScrollBar()->isVisible(); }));
    EXPECT_TRUE(mdi->verticalScrollBar()->isVisible());
    mdi->horizontalScrollBar()->setValue(mdi->horizontalScrollBar()->maximum());
    mdi->verticalScrollBar()->setValue(mdi->verticalScrollBar()->maximum());
    settle();
    QRect inArea(sub("Large")->mapTo(mdi->viewport(), QPoint()), sub("Large")->size());
    EXPECT_LE(inArea.right(), mdi->viewport()->width() + 1) << "its right edge in sight";
    EXPECT_LE(inArea.bottom(), mdi->viewport()->height() + 1) << "its bottom edge in sight";
    closeFrame();
    settings().clear();
}

// Report, Open tells where the file is when nothing shows it: the desktop's
// opener is asked for its answer, not only started.
TEST_F(QtFixture, OpeningADocumentSaysWhetherTheDesktopsOpenerShowedIt) {
    QTemporaryDir bin;
    const QByteArray path = qgetenv("PATH");
    struct Case {
        const char* script;
        bool shown;
    };
    const Case cases[] = {
        {"exit 0", true},  // handed to a browser that was running
        {"exit 3", false}, // "no tool found to open it"
        {"exit 4", false},
        {"sleep 10", true}, // the browser runs in the opener's place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        opener.remove();
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(fe->openDocument("/tmp/report.html"), c.shown);
        EXPECT_LT(t.elapsed(), 5000) << "never waits for the browser to end";
    }
    qputenv("PATH", path);
}

// File, Print Setup sets the page up; it has no Print button that would
// print nothing.
TEST_F(QtFixture, PrintSetupOpensAPageSetupDialog) {
    static const rt::WindowDef withMenu{
        .id = "TEST$MENUFRAME",
        .title = "Frame",
        .kind = rt::WindowKind::Frame,
        .at = {rt::DefaultPos, rt::DefaultPos, 400, 240},
        .menu = {{.text = "&File",
                  .items = {{.text = "&Print Setup ...",
                             .number = -1,
                             .action = rt::StdAction::PrintSetup}}}}};
    bool open = false;
    rt::runtime().start(
        "frame",
        [&] {
            rt::Window w(withMenu);
            w.open();
            open = true;
            while (w.accept()) {
            }
        },
        64 * 1024);
    ASSERT_TRUE(pump([&] { return open && fe->frameWindow(); }));
    QAction* item = nullptr;
    for (QAction* a : fe->frameWindow()->findChildren<QAction*>())
        if (a->text() == "&Print Setup ...") item = a;
    ASSERT_TRUE(item);
    item->trigger();
    QDialog* shown = nullptr;
    ASSERT_TRUE(pump([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) shown = d;
        return shown != nullptr;
    }));
    EXPECT_TRUE(shown->inherits("QPageSetupDialog")) << shown->metaObject()->className();
    for (QPushButton* b : shown->findChildren<QPushButton*>())
        EXPECT_NE(b->text().remove('&'), "Print");
    shown->reject();
    fe->frameWindow()->close();
    EXPECT_TRUE(pump([] { return !rt::runtime().live(); }));
}
