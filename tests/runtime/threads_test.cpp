// Cooperative threads, event loops and nested window procedures.
#include "platform/headless/headless.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace qv::rt;

namespace {

// The control numbers matter here: click names a control by its number, and accepted returns that
// number in the loop.
const WindowDef outerDef{.id = "TEST$OUTER", .title = "Outer",
                         .controls = {{.number = 1, .type = ControlType::Button, .text = "Go"}}};
const WindowDef innerDef{.id = "TEST$INNER", .title = "Inner",
                         .controls = {{.number = 1, .type = ControlType::Button, .text = "OK"},
                                      {.number = 2, .type = ControlType::Entry}}};

// A nested procedure: its own window and loop, on the caller's thread, until OK.
int inner(int result) {
    // The result is handed back unchanged, so a caller that gets its own number back shows that
    // its own call returned. Closing the window by other means ends the loop as well and returns
    // the same.
    Window w(innerDef);
    w.open();
    while (w.accept())
        if (w.accepted() == 1) break;
    w.close();
    return result;
}

} // namespace

TEST(Threads, NestedProceduresOnTwoThreadsCloseInEitherOrder) {
    for (bool firstClosesFirst : {true, false}) {
        Headless h;
        std::vector<int> results(2, 0);
        // The index is captured by value because the thread first runs after the loop has moved
        // on.
        for (int i = 0; i < 2; ++i)
            runtime().start("caller", [&results, i] { results[i] = inner(100 + i); }, 25000);
        // Returns when no thread can go on, which here means that both wait in their inner
        // windows.
        h.run();
        ASSERT_EQ(h.openWindows().size(), 2u);
        Window* a = h.openWindows()[0];
        Window* b = h.openWindows()[1];
        EXPECT_NE(a->thread(), b->thread());
        Window* first = firstClosesFirst ? a : b;
        Window* second = firstClosesFirst ? b : a;
        // Kept as a number because the thread ends during the click and its pointer must not be
        // used after that.
        int firstThread = first->thread()->id;
        h.click(*first, 1);
        // The click also lets the threads run, so the result is there at once. Caller 0 opened the
        // first window and returns 100, caller 1 returns 101.
        EXPECT_EQ(results[firstClosesFirst ? 0 : 1], firstClosesFirst ? 100 : 101);
        EXPECT_EQ(results[firstClosesFirst ? 1 : 0], 0) << "the other caller is still waiting";
        EXPECT_EQ(runtime().thread(firstThread), nullptr);
        h.click(*second, 1);
        EXPECT_EQ(results, (std::vector<int>{100, 101}));
        EXPECT_FALSE(runtime().live());
    }
}

TEST(Threads, EventPostedToAnotherThreadsWindowArrivesThere) {
    Headless h;
    std::vector<std::string> log;
    // Started first so that its id is known to the sender. Its line is logged only after the event
    // has come, so the order of the log holds whichever window opens when.
    int receiver = runtime().start("receiver", [&] {
        Window w(outerDef);
        w.open();
        while (w.accept()) {
            if (w.event() == ev::Accepted) {
                log.push_back("received " + std::to_string(w.accepted()));
                break;
            }
        }
    }, 50000);
    runtime().start("sender", [&] {
        log.push_back("sending");
        // 2004 is no control of the receiver's window; accepted must hand on the posted number as
        // it is.
        runtime().postToThread(receiver, ev::Accepted, 2004);
    }, 50000);
    h.run();
    EXPECT_EQ(log, (std::vector<std::string>{"sending", "received 2004"}));
}

TEST(Threads, NestedWindowKeepsTheCallersEventsForLater) {
    Headless h;
    std::vector<int> seen;
    runtime().start("browse", [&] {
        Window w(outerDef);
        w.open();
        while (w.accept()) {
            if (w.accepted() == 1) {
                // Runs a second loop inside this one, on the same thread, so the outer loop cannot
                // take an event until inner returns.
                seen.push_back(inner(7));
                continue;
            }
            if (w.event() == ev::Timer) {
                seen.push_back(ev::Timer);
                break;
            }
        }
    }, 50000);
    h.run();
    Window& outer = h.get("TEST$OUTER");
    h.click(outer, 1);
    outer.post(ev::Timer); // waits while the inner window runs
    h.run();
    // Still empty, since the timer event must neither end the inner loop nor be taken by it.
    EXPECT_TRUE(seen.empty());
    // One click finishes both: inner returns 7, then the outer loop goes on and finds the timer
    // event that was kept.
    h.click(h.get("TEST$INNER"), 1);
    EXPECT_EQ(seen, (std::vector<int>{7, ev::Timer}));
}

// What the program posts to the caller's window waits for it (above); what
// the user does there meanwhile is dropped with a beep, so that nothing he
// clicked while another window had his attention happens afterwards.
TEST(Threads, UserInputToAWindowWhoseThreadRunsALaterOneIsDropped) {
    Headless h;
    std::vector<int> seen;
    runtime().start("browse", [&] {
        Window w(outerDef);
        w.open();
        while (w.accept()) {
            // Neither branch leaves the loop, so a second click or a close that slipped through
            // would show as a further entry in seen.
            if (w.accepted() == 1) seen.push_back(inner(7));
            if (w.event() == ev::CloseWindow) seen.push_back(ev::CloseWindow);
        }
    }, 50000);
    h.run();
    Window& outer = h.get("TEST$OUTER");
    EXPECT_FALSE(outer.blocked());
    h.click(outer, 1);
    Window& nested = h.get("TEST$INNER");
    // Blocked because a later window runs on the same thread, not because of anything set on the
    // window itself.
    EXPECT_TRUE(outer.blocked());
    EXPECT_FALSE(nested.blocked());
    h.click(outer, 1);
    h.closeWindow(outer);
    // Tries the way in directly and must be told that the input was refused. With the click and
    // the close before it, that makes three beeps.
    EXPECT_FALSE(outer.input(ev::Accepted, 1));
    EXPECT_EQ(h.beeps, 3);
    // Unlike a posted event, refused input must not be left in the queue, or it would take effect
    // once the inner window closes.
    EXPECT_TRUE(outer.pending().empty());
    // Closes the inner window, so the reference to it must not be used from here on.
    h.click(nested, 1);
    EXPECT_EQ(h.beeps, 3) << "the window on top takes its input";
    EXPECT_EQ(seen, std::vector<int>{7}) << "no second call, no close";
    EXPECT_FALSE(outer.blocked());
    h.closeWindow(outer);
    EXPECT_EQ(seen, (std::vector<int>{7, ev::CloseWindow}));
}

TEST(Threads, StackHasAGuardedFloorAndKeepsTheRequest) {
    Headless h;
    int id = runtime().start("small", [] {}, 25000);
    // The thread can be looked up before it has run. The pointer is good only until the run below,
    // in which the thread ends.
    Thread* t = runtime().thread(id);
    EXPECT_EQ(t->requestedStack, 25000u);
    // The request of 25000 is kept as asked, while the stack in use is raised to the floor if the
    // request is smaller.
    EXPECT_GE(t->stackSize, Runtime::stackFloor());
    EXPECT_NE(runtime().dumpThreads().find("small"), std::string::npos);
    h.run();
}

TEST(Threads, DumpNamesWhatEachThreadWaitsFor) {
    Headless h;
    runtime().start("lister", [] { inner(0); }, 25000);
    h.run();
    // Taken while inner waits; the dump has to name the window by its id, as that tells where a
    // thread is stuck.
    std::string dump = runtime().dumpThreads();
    EXPECT_NE(dump.find("lister [waiting"), std::string::npos) << dump;
    EXPECT_NE(dump.find("waits on TEST$INNER"), std::string::npos) << dump;
}

TEST(Threads, HaltEndsEveryThreadWithItsStatus) {
    Headless h;
    bool unwound = false;
    runtime().start("waiter", [&] {
        // Its destructor is the only thing that sets the flag, so the flag proves that the waiting
        // stack was unwound and not just dropped.
        struct Mark {
            bool& flag;
            ~Mark() { flag = true; }
        } mark{unwound};
        inner(0);
    }, 25000);
    runtime().start("stopper", [] { runtime().halt(3, "Disk Error"); }, 25000);
    h.run();
    // An assertion, because the lines below read through the result, which is empty without a
    // halt.
    ASSERT_TRUE(runtime().halted());
    EXPECT_EQ(runtime().halted()->status, 3);
    EXPECT_EQ(runtime().halted()->text, "Disk Error");
    EXPECT_TRUE(unwound) << "the waiting thread's stack is unwound";
    EXPECT_TRUE(h.openWindows().empty());
}

TEST(EventLoop, CloseWindowClosesUnlessTheLoopCycles) {
    Headless h;
    int refused = 0;
    std::vector<int> events;
    runtime().start("form", [&] {
        Window w(outerDef);
        w.open();
        while (w.accept()) {
            events.push_back(w.event());
            // The counter is touched only for a close-window event, because of the order of the
            // two conditions. The first one is refused with cycle; the second finds the counter at
            // 1 and goes through.
            if (w.event() == ev::CloseWindow && refused++ == 0) w.cycle();
        }
    }, 25000);
    h.run();
    Window& w = h.get("TEST$OUTER");
    h.closeWindow(w);
    EXPECT_TRUE(w.isOpen()) << "a consumed close-window keeps the window open";
    h.closeWindow(w);
    EXPECT_TRUE(h.openWindows().empty());
    // A refused close leaves nothing behind but its own event. The close that is let through is
    // followed by one more event, CloseDown, before accept ends the loop.
    EXPECT_EQ(events, (std::vector<int>{ev::OpenWindow, ev::CloseWindow, ev::CloseWindow,
                                        ev::CloseDown}));
}

TEST(EventLoop, ValidationPassVisitsEveryValueControlThenCompletes) {
    // The first round lets the pass finish, the second breaks it off at the entry.
    for (bool endIt : {false, true}) {
        Headless h;
        std::vector<std::pair<int, int>> events;
        runtime().start("form", [&] {
            std::int32_t value = 0;
            Window w(innerDef);
            w.bindVar(2, Var::of(value));
            w.open();
            while (w.accept()) {
                events.emplace_back(w.event(), w.field());
                // The button starts the pass, which then brings an accepted event for control 2
                // although nobody touched it.
                if (w.accepted() == 1) w.startValidation();
                // acceptAll is true only during the pass, so an entry accepted by the user would
                // not end anything here.
                if (w.accepted() == 2 && w.acceptAll() && endIt) w.endValidation();
                if (w.event() == ev::Completed) break;
                if (w.event() == ev::Timer) break;
            }
        }, 25000);
        h.run();
        h.click(h.get("TEST$INNER"), 1);
        if (endIt) {
            // With the pass ended early, no completed event may follow. The loop is then still
            // waiting, which is why a timer event is posted to let it out.
            EXPECT_EQ(events.back(), std::make_pair(ev::Accepted, 2));
            h.get("TEST$INNER").post(ev::Timer);
            h.run();
        } else {
            // Completed belongs to no control, so its field is 0, and it comes right after the
            // last control visited.
            EXPECT_EQ(events.back(), std::make_pair(ev::Completed, 0));
            EXPECT_EQ(events[events.size() - 2], std::make_pair(ev::Accepted, 2));
        }
        EXPECT_TRUE(h.openWindows().empty());
    }
}

TEST(MessageBox, ReturnsTheAnswerAndAnUnexpectedOneFailsWithItsText) {
    Headless h;
    int pressed = 0;
    runtime().start("asker", [&] {
        pressed = runtime().message("Delete it?", "Confirm", Icon::Exclamation,
                                    button::Ok + button::Cancel, button::Cancel);
    }, 25000);
    // Given before the box opens, as the thread first runs in the next line. Ok is not the default
    // button, so the result cannot come from the default.
    h.answer(button::Ok);
    h.run();
    EXPECT_EQ(pressed, button::Ok);
    ASSERT_EQ(h.messages().size(), 1u);
    EXPECT_EQ(h.messages()[0].caption, "Confirm");
    EXPECT_EQ(h.messages()[0].defaultButton, button::Cancel);

    // No answer is prepared this time, so the front-end must throw out of run instead of leaving
    // the thread waiting.
    runtime().start("asker", [] { runtime().message("Surprise", "Oops", Icon::None, 1, 1); },
                    25000);
    EXPECT_THROW(
        {
            try {
                h.run();
            } catch (const UnexpectedWindow& e) {
                EXPECT_NE(std::string(e.what()).find("Surprise"), std::string::npos);
                // Thrown on so that the outer check still sees the type after the text has been
                // checked.
                throw;
            }
        },
        UnexpectedWindow);
}

namespace {

// A front-end that leaves message boxes and popup menus open until the test
// answers them, the way a user takes time.
struct Holding : FrontEnd {
    // Drops what an earlier test may have left before taking over, so modals lists only windows of
    // this test.
    Holding() {
        runtime().clear();
        runtime().setFrontEnd(this);
    }
    ~Holding() override {
        // Cleared while this front-end is still set. The pointer is taken back afterwards, so that
        // the runtime does not keep one to an object that is gone.
        runtime().clear();
        runtime().setFrontEnd(nullptr);
    }
    std::vector<std::uint64_t> modals; // serials, in the order they opened
    // Only notes the window and returns without answering it. It keeps the serial and not the
    // pointer, because a later window may get the same address.
    void opened(Window& w) override {
        if (w.kind() == WindowKind::MessageBox || w.kind() == WindowKind::Popup)
            modals.push_back(w.serial());
    }
};

} // namespace

TEST(MessageBox, AnAnswerTakesEffectOnlyOnTheLiveWindowItNames) {
    Holding fe;
    std::vector<int> results;
    runtime().start("asker", [&] {
        results.push_back(runtime().popup("A|B"));
        results.push_back(runtime().popup("C|D"));
        results.push_back(runtime().message("Sure?", "Confirm", Icon::Question,
                                            button::Yes + button::No, button::No));
    }, 25000);
    runtime().run();
    // The thread stops at the first menu, so the second cannot be open yet.
    ASSERT_EQ(fe.modals.size(), 1u);
    std::uint64_t first = fe.modals[0];
    runtime().answer(first, 2);
    runtime().answer(first, 1); // a second answer before the thread ran: the first stands
    runtime().run();
    EXPECT_EQ(results, (std::vector<int>{2}));
    ASSERT_EQ(fe.modals.size(), 2u);
    EXPECT_NE(fe.modals[1], first) << "a new window, wherever it lives";
    // A serial that has ended finds nothing, even if a new window took over the memory.
    EXPECT_EQ(runtime().window(first), nullptr);

    // Late answers of windows that are gone, and of a window that is no
    // box or menu, answer nothing.
    runtime().answer(first, 0);
    // A serial that no window here has had; it must be ignored like an ended one.
    runtime().answer(fe.modals[1] + 1000, 0);
    Window plain(outerDef);
    plain.open();
    runtime().answer(plain.serial(), 1);
    // Looks for accepted events only, since opening the window may have queued others.
    EXPECT_TRUE(std::none_of(plain.pending().begin(), plain.pending().end(),
                             [](const Event& e) { return e.code == ev::Accepted; }));
    runtime().run();
    EXPECT_EQ(results, (std::vector<int>{2}));

    // Only now does the second menu return, with 1, which shows that none of the stray answers
    // above was kept for it.
    runtime().answer(fe.modals[1], 1);
    runtime().run();
    ASSERT_EQ(fe.modals.size(), 3u);
    runtime().answer(fe.modals[1], 0); // late
    runtime().run();
    EXPECT_EQ(results, (std::vector<int>{2, 1}));
    runtime().answer(fe.modals[2], button::Yes);
    runtime().run();
    EXPECT_EQ(results, (std::vector<int>{2, 1, button::Yes}));
    EXPECT_FALSE(runtime().live());
}

TEST(Window, FlagsAreSetOverARangeThatEndsAtTheLargestNumber) {
    // A loop that counts up to and including this number would overflow at its last step, so the
    // range has to be handled without going past it.
    constexpr int largest = std::numeric_limits<int>::max();
    static const WindowDef def{
        .id = "TEST$FLAGS",
        .controls = {{.number = 1, .type = ControlType::Button},
                     {.number = largest - 1, .type = ControlType::Button},
                     {.number = largest, .type = ControlType::Button}}};
    Headless h;
    Window w(def);
    // Both ends belong to the range: the last two controls are disabled, control 1 is not.
    w.disable(largest - 1, largest);
    EXPECT_FALSE(w.control(1)->disabled);
    EXPECT_TRUE(w.control(largest - 1)->disabled);
    EXPECT_TRUE(w.control(largest)->disabled);
    // The range spans every int but only three controls exist, so the work must follow the
    // controls and not the numbers.
    w.hide(std::numeric_limits<int>::min(), largest);
    for (int n : {1, largest - 1, largest})
        EXPECT_TRUE(w.control(n)->hidden) << n;
    // With one number, only that control changes; its neighbour stays disabled.
    w.enable(largest);
    EXPECT_FALSE(w.control(largest)->disabled);
    EXPECT_TRUE(w.control(largest - 1)->disabled);
}

// A window that keeps posting to itself is handed back to the front-end after
// a slice, with a wake to come again, so the front-end's own loop gets its turn.
TEST(Threads, RunReturnsAfterASliceWhileAWindowKeepsPostingToItself) {
    Headless h;
    // Stands in for the real front-end during one run and counts how often it is asked to come
    // again.
    struct Waker : FrontEnd {
        int wakes = 0;
        void wake() override { ++wakes; }
    } waker;
    bool stop = false;
    int rounds = 0, other = 0;
    runtime().start("busy", [&] {
        Window w(outerDef);
        w.open();
        while (w.accept())
            if (w.event() == ev::Timer && !stop) {
                ++rounds;
                // Posts before returning to accept, so this window is ready again at once and
                // would keep run busy for ever.
                w.post(ev::Timer);
            }
    }, 25000);
    runtime().start("other", [&] {
        Window w(innerDef);
        w.open();
        while (w.accept())
            if (w.event() == ev::Timer) ++other;
    }, 25000);
    // Lets both windows open and come to rest first, so the slice below is spent on the timer
    // events.
    h.run();
    h.get("TEST$OUTER").post(ev::Timer);
    h.get("TEST$INNER").post(ev::Timer);
    runtime().setFrontEnd(&waker);
    runtime().setSlice(std::chrono::milliseconds(5));
    runtime().run();
    runtime().setSlice({});
    // Must come before the end of the test, because waker is destroyed before h and the runtime
    // would be left with a pointer to it.
    runtime().setFrontEnd(&h);
    EXPECT_TRUE(runtime().anyReady()) << "the busy window is still ready";
    EXPECT_GE(waker.wakes, 1) << "the front-end is asked to call again";
    EXPECT_GE(rounds, 1);
    // Exactly one, as this window got a single event; the busy one must not hold it back until the
    // slice is over.
    EXPECT_EQ(other, 1) << "the other window had its turn within the slice";
    // The event still in the queue is taken without a new post, so the next run comes to an end.
    stop = true;
    h.run();
    EXPECT_FALSE(runtime().anyReady());
    // A further run must not add a round, which shows that no event was left over.
    int seen = rounds;
    h.run();
    EXPECT_EQ(rounds, seen);
}
