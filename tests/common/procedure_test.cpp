// The entry and exit protocol every window procedure follows.
#include "platform/headless/headless.hpp"
#include "platform/runtime/binding.hpp"
#include "common/procedure.hpp"

#include <gtest/gtest.h>

using namespace qv;
using dict::globals;

namespace {

// Tests the protocol that common::Procedure wraps around a window procedure, using Form as the
// sample. By the time the guarded body runs, the global request has moved into the object and the
// global request and response are cleared; the destructor publishes the response. guard() confines
// an early leave() to its own procedure. The tests share the global request and response and the
// runtime's key code, so they set what they depend on before building a Form.
const rt::WindowDef formDef{.id = "TEST$FORM", .title = "Form",
                            .controls = {{.number = 1, .type = rt::ControlType::Button}}};

// A form: takes the request, runs its window, and may set its response or
// leave from deep inside its routines.
struct Form : common::Procedure {
    // -1 means the body has not run, which keeps that apart from the cleared 0 the test expects in
    // the global.
    std::int32_t seenRequest = -1;
    std::int32_t seenGlobalRequest = -1;
    bool complete = false;
    bool leaveEarly = false;
    bool reachedEnd = false;

    void run() {
        guard([&] {
            seenRequest = request;
            seenGlobalRequest = globals().request;
            rt::bind("FORM:VALUE", rt::Var::of(seenRequest));
            // Runs before the window is loaded, so an early leave from the fourth nested call,
            // depth 0, skips both the window and reachedEnd.
            deep(3);
            load("TEST$FORM").open();
            while (win().accept())
                if (win().accepted() == 1) break;
            // Without this assignment the exit reports Cancelled.
            if (complete) response = dict::response::Completed;
            reachedEnd = true;
        });
    }
    void deep(int depth) {
        if (depth == 0) {
            if (leaveEarly) leave();
            return;
        }
        deep(depth - 1);
    }
};

} // namespace

TEST(Procedure, CopiesAndClearsTheRequestAndSetsTheResponseAtExit) {
    rt::Headless h;
    rt::registerWindows(std::span(&formDef, 1));
    struct Case {
        bool complete;
        std::int32_t response;
    };
    for (Case c : {Case{true, dict::response::Completed}, Case{false, dict::response::Cancelled}}) {
        globals().request = dict::request::Change;
        // A value neither outcome uses, so the clearing at entry is visible.
        globals().response = 77;
        std::int32_t seenRequest = -1, seenGlobalRequest = -1;
        rt::runtime().start("browse", [&] {
            Form f;
            f.complete = c.complete;
            f.run();
            seenRequest = f.seenRequest;
            seenGlobalRequest = f.seenGlobalRequest;
        }, 50000);
        // Returns while the form waits in accept(), so the entry state can be checked before the
        // click lets it finish.
        h.run();
        EXPECT_EQ(globals().request, 0) << "cleared at entry";
        EXPECT_EQ(globals().response, 0) << "cleared at entry";
        h.click(h.get("TEST$FORM"), 1);
        EXPECT_EQ(seenRequest, dict::request::Change);
        EXPECT_EQ(seenGlobalRequest, 0);
        EXPECT_EQ(globals().response, c.response);
    }
}

TEST(Procedure, ExitProtocolRunsWhenTheProcedureObjectEnds) {
    rt::Headless h;
    globals().response = 0;
    {
        Form f;
        EXPECT_EQ(globals().response, 0);
    }
    EXPECT_EQ(globals().response, dict::response::Cancelled)
        << "a form closed without OK leaves cancelled";
}

TEST(Procedure, LeaveEndsOnlyItsOwnProcedureFromAnyDepth) {
    rt::Headless h;
    rt::registerWindows(std::span(&formDef, 1));
    bool outerWentOn = false;
    rt::runtime().start("browse", [&] {
        struct Outer : common::Procedure {
            void run(bool& wentOn) {
                guard([&] {
                    {
                        // The block destroys the inner form before the lookup, which needs its
                        // binding scope to be closed.
                        Form inner;
                        inner.leaveEarly = true;
                        inner.run();
                        EXPECT_FALSE(inner.reachedEnd);
                    }
                    EXPECT_FALSE(rt::lookup("FORM:VALUE")) << "the inner scope is closed";
                    wentOn = true;
                });
            }
        } outer;
        outer.run(outerWentOn);
    }, 50000);
    h.run();
    EXPECT_TRUE(outerWentOn);
    EXPECT_TRUE(h.openWindows().empty());
}

TEST(Procedure, RightButtonKeyIsClearedAtEntry) {
    rt::Headless h;
    // The right button's code becomes 0, while Enter has to come through unchanged.
    for (int key : {rt::key::MouseRight, rt::key::Enter}) {
        rt::runtime().setKey(key);
        Form f;
        EXPECT_EQ(rt::runtime().keyCode(), key == rt::key::MouseRight ? 0 : key);
    }
}
