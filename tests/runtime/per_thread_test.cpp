// State kept per cooperative thread: its own object on every thread and on
// the main stack, at one address for the thread's life, gone when it ends.
#include "platform/runtime/file.hpp"
#include "runtime/worker.hpp"

#include <gtest/gtest.h>

using namespace qv::rt;
using qv::test::Worker;
using qv::test::stepDef;

namespace {

// Counts its living instances.
struct Counted {
    // Shared by the tests in this file that use Counted, so each must leave it at 0 for the next
    // one's counts to be right.
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
    // A copy would not raise the count but its destructor would lower it, so copying is ruled out.
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int value = 0;
};

} // namespace

TEST(PerThread, EachThreadAndTheMainStackHaveTheirOwnObjectAtOneAddress) {
    Headless h;
    PerThread<Counted> state;
    state.get().value = -1;
    Counted* mainObject = &state.get();
    Worker a(h, "a"), b(h, "b");
    Counted *inA = nullptr, *inB = nullptr;
    // The call returns once the thread has run the function, so inA is set when the main stack
    // goes on.
    a([&] { inA = &state.get(); inA->value = 1; });
    b([&] { inB = &state.get(); inB->value = 2; });
    // Switches back and forth several times, so that an object mixed up or moved by a switch would
    // show in its address or value.
    for (int round = 0; round < 3; ++round) {
        a([&] {
            EXPECT_EQ(&state.get(), inA);
            EXPECT_EQ(state.get().value, 1);
        });
        b([&] {
            EXPECT_EQ(&state.get(), inB);
            EXPECT_EQ(state.get().value, 2);
        });
    }
    EXPECT_EQ(&state.get(), mainObject);
    EXPECT_EQ(state.get().value, -1);
    // One each for the main stack, a and b.
    EXPECT_EQ(Counted::alive, 3);
    a.end();
    EXPECT_EQ(Counted::alive, 2) << "a's object goes with a";
    b.end();
    EXPECT_EQ(Counted::alive, 1);
    // The main stack's object is still there and counts in size.
    EXPECT_EQ(state.size(), 1u);
}

TEST(PerThread, ObjectsGoWithThreadsThatEndAnyWay) {
    // Declared outside the blocks below so that it outlives each Headless and the threads that end
    // with it.
    PerThread<Counted> state;
    // Makes its object and then waits in a loop without an exit of its own, so only a halt or the
    // end of the front-end finishes it.
    auto waiter = [&] {
        state.get();
        Window w(stepDef);
        w.open();
        while (w.accept()) {
        }
    };
    {
        Headless h;
        // Many threads that end by themselves.
        for (int i = 0; i < 50; ++i)
            runtime().start("short", [&] { state.get(); }, 25000);
        h.run();
        EXPECT_EQ(Counted::alive, 0);
        // One whose body holds what still uses the state as it goes.
        struct UsesItLast {
            explicit UsesItLast(PerThread<Counted>& used) : s(used) {}
            PerThread<Counted>& s;
            // The thread's body is empty, so this is the first use of the state, made while the
            // closure is being destroyed. An object created that late must still go. The shared
            // pointer makes this run once, for the last copy; a plain member would also call get
            // whenever a temporary copy went.
            ~UsesItLast() { s.get(); }
        };
        runtime().start("capturing", [last = std::make_shared<UsesItLast>(state)] {}, 25000);
        h.run();
        EXPECT_EQ(Counted::alive, 0);
        // Threads that still wait when a halt ends them.
        for (int i = 0; i < 3; ++i)
            runtime().start("waiter", waiter, 25000);
        h.run();
        EXPECT_EQ(Counted::alive, 3);
        // Runs while the three waiters sit in accept; the halt must unwind them and take their
        // objects along.
        runtime().start("stopper", [] { runtime().halt(0, ""); }, 25000);
        h.run();
        EXPECT_EQ(Counted::alive, 0);
    }
    {
        // A thread that waits when the front-end goes away.
        Headless h;
        runtime().start("waiter", waiter, 25000);
        h.run();
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 0);
    // Not even an empty entry may remain for a thread that has ended.
    EXPECT_EQ(state.size(), 0u);
}

TEST(PerThread, TheErrorStateIsTheCallingThreadsOwn) {
    Headless h;
    setError(makeError(err::NotOpen));
    Worker a(h, "a"), b(h, "b");
    a([] { setError(makeError(err::NoRecord)); });
    b([] {
        EXPECT_EQ(errorCode(), 0) << "a new thread starts without an error";
        setError(makeError(err::DuplicateKey));
    });
    a([] { EXPECT_EQ(errorCode(), err::NoRecord) << "b's error is not a's"; });
    EXPECT_EQ(errorCode(), err::NotOpen);
    a.end();
    b.end();
    // Clears the main stack's error, which does not belong to any thread that ends here.
    setError({});
}

TEST(PerThread, RecordBuffersArePerThreadAndBlankOnAThreadsFirstUse) {
    static const TableDecl decl{.label = "Sample",
                                .prefix = "SMP",
                                .driver = DriverKind::Text,
                                .externalName = "sample.inp",
                                .fields = {{"N", FieldType::Long}, {"T", FieldType::String, 3}}};
    Headless h;
    Table t(decl, nullptr, nullptr);
    // T is three characters wide, so only "mai" is kept.
    t.field("T").setText("main");
    std::byte* mainRecord = t.record();
    Worker a(h, "a");
    std::byte* inA = nullptr;
    a([&] {
        inA = t.record();
        EXPECT_EQ(t.field("T").text(), "   ");
        EXPECT_EQ(t.field("N").number(), 0);
        t.field("N").setNumber(7);
    });
    // Both sides must differ in address as well as content: the 7 written on a leaves the main
    // record's N at 0.
    EXPECT_NE(inA, mainRecord);
    EXPECT_EQ(t.field("N").number(), 0);
    EXPECT_EQ(t.field("T").text(), "mai");
    a([&] {
        EXPECT_EQ(t.record(), inA);
        EXPECT_EQ(t.field("N").number(), 7);
    });
    a.end();
}
