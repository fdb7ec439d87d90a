// A Qt front-end on the offscreen platform, with a procedure that opens one
// window and logs every event it receives.
#pragma once

#include "platform/qt/frontend.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace qvtest {

namespace rt = qv::rt;

struct Logged {
    int event, control, thumb; // thumb: of the event's list, as the program saw it
    bool operator==(const Logged&) const = default;
};

inline void PrintTo(const Logged& l, std::ostream* os) {
    *os << "{event " << l.event << ", control " << l.control << ", thumb " << l.thumb << "}";
}

class QtFixture : public ::testing::Test {
  protected:
    std::unique_ptr<qv::qt::FrontEnd> fe = std::make_unique<qv::qt::FrontEnd>();
    rt::Window* window = nullptr; // the procedure's window while it runs
    std::vector<Logged> log;

    ~QtFixture() override {
        EXPECT_FALSE(fe->failure) << "an exception escaped a thread";
        fe.reset();
    }

    // Processes Qt events until `done` holds; false after five seconds.
    bool pump(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > 5000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    // Lets queued runs and posted events settle.
    void settle() {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Starts a procedure that opens a window of `def`, runs `prepare` on it
    // after opening, and logs its events until the window closes. Returns
    // with the window shown and (awaitOpen) its open-window event taken.
    void start(const rt::WindowDef& def, std::function<void(rt::Window&)> prepare = {},
               bool awaitOpen = true) {
        rt::runtime().start(
            "procedure",
            [this, &def, prepare] {
                rt::Window w(def);
                w.open();
                window = &w;
                if (prepare) prepare(w);
                while (w.accept()) {
                    const rt::Control* c = w.control(w.field());
                    log.push_back({w.event(), w.field(), c ? c->thumb : 0});
                }
                window = nullptr;
            },
            64 * 1024);
        // The open-window event comes once the window is painted, which on
        // a loaded machine may be after the first events a test sends.
        ASSERT_TRUE(pump([this, awaitOpen] {
            return window && fe->windowWidget(*window) &&
                   (!awaitOpen ||
                    std::any_of(log.begin(), log.end(),
                                [](const Logged& l) { return l.event == rt::ev::OpenWindow; }));
        }));
        settle();
        log.clear();
    }

    // The events that an action brings, once they have arrived.
    std::vector<Logged> after(const std::function<void()>& action) {
        log.clear();
        action();
        pump([this] { return !log.empty(); });
        settle();
        return log;
    }
};

} // namespace qvtest
