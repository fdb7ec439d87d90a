/*
 * Passes a list window's events on to the engine, the resizer and the owner's callbacks:
 * windowEvent takes those of the window and reports whether it answered, listEvent those of the
 * list control. The caller holds `initialised` and must pass the same flag each time, since it
 * carries over between events.
 */
#include "list/window_events.hpp"

#include "platform/runtime/runtime.hpp"

namespace qv::list {

namespace ev = rt::ev;

bool windowEvent(rt::Window& w, Engine& list, common::Resizer& resizer, bool& initialised,
                 const std::function<void()>& claimToolbar) {
    switch (w.event()) {
    case ev::CloseDown:
        common::ReleaseResizer(resizer);
        return true;
    case ev::OpenWindow:
        claimToolbar();
        // A gain-focus that came first has already loaded the page and set the flag, so it is not
        // loaded again here.
        if (!initialised) {
            list.RefreshList();
            initialised = true;
        }
        w.select(list.setup().list);
        return true;
    case ev::GainFocus:
        // The toolbar follows the window the user came back to.
        claimToolbar();
        // Has to be set before the refresh it is meant for.
        list.ForceRefresh = 1;
        list.RefreshList();
        initialised = true;
        return true;
    case ev::Sized:
        common::ResizeControls(resizer);
        list.Resized();
        return true;
    case ev::Rejected:
        rt::runtime().beep(150, 16);
        w.display(w.field());
        w.select(w.field());
        return true;
    default:
        return false;
    }
}

void listEvent(Engine& list, int e, const std::function<void()>& alertKey) {
    switch (e) {
    case ev::NewSelection: list.HandleNewSelection(); break;
    case ev::ScrollUp:
    case ev::ScrollDown:
    case ev::PageUp:
    case ev::PageDown:
    case ev::ScrollTop:
    case ev::ScrollBottom: list.HandleScroll(e); break;
    case ev::AlertKey: alertKey(); break;
    case ev::ScrollDrag: list.HandleThumbDrag(); break;
    default: break;
    }
}

} // namespace qv::list
