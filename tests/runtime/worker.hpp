// A window thread that a test drives step by step, for tests of what
// threads keep apart.
#pragma once

#include "platform/headless/headless.hpp"

#include <functional>
#include <string>
#include <utility>

namespace qv::test {

inline const rt::WindowDef stepDef{.id = "TEST$STEP", .title = "Step"};

// A window procedure that runs whatever step the test hands it, one per
// accepted event, until its window closes.
class Worker {
public:
    Worker(rt::Headless& h, std::string name) : h_(h) {
        id_ = rt::runtime().start(std::move(name), [this] { loop(); }, 25000);
        h_.run();
    }
    void operator()(std::function<void()> step) {
        step_ = std::move(step);
        rt::runtime().postToThread(id_, rt::ev::Accepted, 0);
        h_.run();
    }
    void end() {
        rt::runtime().postToThread(id_, rt::ev::CloseWindow);
        h_.run();
    }
    int id() const { return id_; }

private:
    void loop() {
        rt::Window w(stepDef);
        w.open();
        while (w.accept())
            if (w.event() == rt::ev::Accepted && step_) std::exchange(step_, nullptr)();
    }
    rt::Headless& h_;
    int id_ = 0;
    std::function<void()> step_;
};

} // namespace qv::test
