// What the runtime keeps of a thread besides its public face. Internal to
// the runtime.
#pragma once

#include "platform/runtime/runtime.hpp"

#include <boost/context/fiber.hpp>

namespace qv::rt {

struct Thread::Impl {
    boost::context::fiber fiber;  // the thread's own context while it is suspended
    boost::context::fiber caller; // the main stack while the thread runs
    std::function<void()> body;
    bool cancel = false;    // set when the runtime ends the thread from outside
    int eventsThisTurn = 0; // events taken since the runtime last resumed it
    bool ended = false;     // its per-thread state is gone
};

// Unwinds a thread that the runtime ends (halt, reset). Not a std::exception,
// so that no procedure's handler takes it for an error of its own.
struct Cancelled {};

} // namespace qv::rt
