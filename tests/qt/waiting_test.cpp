// A call that waits (here: one that sleeps until the test lets it go) leaves
// the Qt loop running: windows repaint, the wait cursor shows, the user's
// keys wait for the thread, and the notice comes up and stops the call.
#include "qt_fixture.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QTest>

#include <atomic>
#include <thread>

using namespace qvtest;

namespace {

const rt::WindowDef waitingDef{
    .id = "TEST$WAITING",
    .title = "Waiting",
    .kind = rt::WindowKind::Dialog,
    .at = {rt::DefaultPos, rt::DefaultPos, 120, 40},
    .controls = {{.number = 1, .type = rt::ControlType::Entry, .use = "?E", .at = {4, 4, 60, 12}}},
};

// Counts the paints a widget gets.
struct PaintCounter : QObject {
    std::atomic<int> paints{0};
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

} // namespace

TEST_F(QtFixture, AWaitingCallLeavesTheWindowsPaintingHoldsTheKeysAndItsNoticeStopsIt) {
    std::atomic<bool> release{false}, stopped{false};
    bool callBack = false;
    auto waitForRelease = [&](rt::Window& w) {
        rt::Wait wait{"Waiting for the database...", [] { return std::string("TestSource: test"); },
                      [&] {
                          stopped = true;
                          release = true;
                      }};
        // Runs once the window has been painted: waits until let go.
        w.post(rt::ev::Timer);
        while (w.accept() && w.event() != rt::ev::Timer) {
        }
        rt::runtime().outside(wait, [&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        callBack = true;
    };
    start(waitingDef, waitForRelease, false); // it takes the window's events itself
    ASSERT_TRUE(pump([] { return rt::runtime().callOut(); }));
    QWidget* top = fe->windowWidget(*window);
    ASSERT_NE(top, nullptr);
    PaintCounter counter;
    top->installEventFilter(&counter);
    for (int i = 0; i < 5; ++i) {
        top->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_GT(counter.paints.load(), 0) << "the window repaints while its thread waits";
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // A key typed meanwhile waits for the thread.
    QWidget* entry = fe->controlWidget(*window, 1);
    ASSERT_NE(entry, nullptr);
    QTest::keyClick(entry->window()->windowHandle(), Qt::Key_X);
    settle();
    EXPECT_TRUE(rt::runtime().callOut());
    EXPECT_TRUE(window->pending().empty()) << "nothing reaches the model while the call is out";

    ASSERT_TRUE(pump([] { return rt::runtime().notice() != nullptr; }));
    rt::Window* n = rt::runtime().notice();
    EXPECT_EQ(n->control(rt::notice::Detail)->text, "TestSource: test");
    auto* stop = qobject_cast<QAbstractButton*>(fe->controlWidget(*n, rt::notice::Stop));
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isEnabled());
    stop->click();
    ASSERT_TRUE(pump([&] { return callBack; }));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(rt::runtime().notice(), nullptr);
    settle();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    window->post(rt::ev::CloseWindow);
    pump([this] { return window == nullptr; });
}
