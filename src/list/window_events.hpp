// The window events every list window answers alike, whatever its owner, and
// the events of its list control.
#pragma once

#include "common/rescode.hpp"
#include "list/engine.hpp"

#include <functional>

namespace qv::list {

// Close-down releases the resizer; open-window claims the toolbar, shows the
// first page once and focuses the list; gain-focus claims the toolbar and
// rebuilds the page from the table; sized lays the controls out and fits the
// page to the rows that now fit; rejected beeps and gives the field back. False for
// every other event.
bool windowEvent(rt::Window& w, Engine& list, common::Resizer& resizer, bool& initialised,
                 const std::function<void()>& claimToolbar);

// The selection, scroll and thumb events of the list control go to the
// engine; an alert key goes to `alertKey`, for each owner takes its own keys.
// Other events do nothing.
void listEvent(Engine& list, int event, const std::function<void()>& alertKey);

} // namespace qv::list
