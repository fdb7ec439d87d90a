/*
 * Brackets a window procedure: construction moves the global request into the object, and
 * destruction publishes the response for the caller.
 */
#include "common/procedure.hpp"

#include "platform/runtime/binding.hpp"
#include "platform/runtime/events.hpp"
#include "platform/runtime/runtime.hpp"

#include <stdexcept>

namespace qv::common {

Procedure::Procedure() {
    rt::pushScope();
    dict::Globals& g = dict::globals();
    // The global is zeroed once copied, so a procedure started later without setting a request
    // doesn't see this one's.
    request = requestAtEntry = g.request;
    g.request = 0;
    g.response = 0;
    // A form opened from a list's popup menu must not inherit the click.
    if (rt::runtime().keyCode() == rt::key::MouseRight) rt::runtime().clearKey();
}

Procedure::~Procedure() {
    tables.releaseAll();
    if (window_) window_->close();
    // Callers never receive NotSet from here, because it is turned into Cancelled.
    dict::globals().response = response == dict::response::NotSet ? dict::response::Cancelled : response;
    window_.reset();
    rt::popScope();
}

rt::Window& Procedure::load(std::string_view windowId) {
    const rt::WindowDef* def = rt::findWindowDef(windowId);
    if (!def) throw std::logic_error("no window definition " + std::string(windowId));
    window_.emplace(*def);
    return *window_;
}

} // namespace qv::common
