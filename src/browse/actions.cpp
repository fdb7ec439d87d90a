/*
 * Turns toolbar record buttons, hot keys and popup choices into accepted events on the window's
 * own buttons, so that button() is the one place that starts an edit. From there edit() prepares
 * the record buffer, runForm() calls the form again for as long as it asks to navigate, and edit()
 * then brings the list in line with the result. Request and response belong to the owner and are
 * reached through pointers; the form sees them as dictionary globals.
 */
#include "browse/actions.hpp"

#include "common/toolbar.hpp"
#include "dictionary/globals.hpp"
#include "list/window_events.hpp"
#include "platform/runtime/runtime.hpp"

namespace qv::browse {

namespace {

namespace ev = rt::ev;
namespace key = rt::key;
namespace tb = common::toolbar;
using dict::request::Change;
using dict::request::Delete;
using dict::request::Insert;
using dict::response::Cancelled;
using dict::response::Completed;

} // namespace

void ListActions::claimToolbar() {
    const tb::Follows follows[] = {{tb::Select, o_.n.select},
                                   {tb::Insert, o_.n.insert},
                                   {tb::Change, o_.n.change},
                                   {tb::Delete, o_.n.erase}};
    tb::claimForList(win(), o_.n.help, follows);
}

void ListActions::toolbarButton(int b) {
    rt::Window& w = win();
    if (tb::navigate(w, o_.n.list, b)) return;
    // Select finishes here without posting Accepted. A missing or disabled Select button ends the
    // call before the response is touched.
    if (b == tb::Select) {
        const rt::Control* s = o_.n.select ? w.control(o_.n.select) : nullptr;
        if (!s || s->disabled) return;
        list().RereadHighlighted();
        *o_.response = Completed;
        return w.post(ev::CloseDown);
    }
    if (b == tb::Insert || b == tb::Change || b == tb::Delete) {
        auto off = [&](int c) { return !w.control(c) || w.control(c)->disabled; };
        tb::setDisabled(tb::Change, off(o_.n.change));
        tb::setDisabled(tb::Delete, off(o_.n.erase));
        int target = b == tb::Insert ? o_.n.insert : b == tb::Change ? o_.n.change : o_.n.erase;
        // The edit starts when this event reaches button(), which tests the target again, so a
        // disabled Change opens no form.
        w.post(ev::Accepted, target);
    }
}

void ListActions::listEvent(int e) {
    list::listEvent(list(), e, [this] { listKey(); });
}

bool ListActions::button(int f) {
    const Controls& n = o_.n;
    // Zero marks a button the window lacks; without the first test, an event with no control would
    // match an absent Select.
    if (!f || !(f == n.select || f == n.insert || f == n.change || f == n.erase)) return false;
    const rt::Control* c = win().control(f);
    if (!c || c->disabled) return true; // an empty list has no record to change
    list().RereadHighlighted();
    if (f == n.select) {
        *o_.response = Completed;
        win().post(ev::CloseWindow);
    } else {
        edit(f == n.insert ? Insert : f == n.change ? Change : Delete);
    }
    return true;
}

void ListActions::popupMenu() {
    bool rows = list().RowCount > 0;
    std::string text;
    if (o_.n.select) text = rows && o_.selectMode ? "&Select" : "~&Select";
    std::string edit = rows ? "&Insert|&Change|&Delete" : "&Insert|~&Change|~&Delete";
    // Select goes last, as item 4, so that Insert, Change and Delete keep numbers 1 to 3 whether
    // or not the window has it.
    text = text.empty() ? edit : edit + "|-|" + text;
    // Items by number, separators not counted: Insert, Change, Delete, Select.
    const int targets[] = {o_.n.insert, o_.n.change, o_.n.erase, o_.n.select};
    int chosen = rt::runtime().popup(text);
    if (chosen >= 1 && chosen <= 4 && targets[chosen - 1])
        win().post(ev::Accepted, targets[chosen - 1]);
}

void ListActions::listKey() {
    rt::Window& w = win();
    int code = rt::runtime().keyCode();
    if (list().RowCount == 0) {
        if (code == key::Insert) w.post(ev::Accepted, o_.n.insert);
    } else if (code == key::MouseLeft2) {
        // The early return skips the selection event below, since accepting Select closes the
        // window.
        if (o_.selectMode) return w.post(ev::Accepted, o_.n.select);
        w.post(ev::Accepted, o_.n.change);
        list().LoadRow();
    } else if (code == key::Insert || code == key::Delete || code == key::CtrlEnter) {
        w.post(ev::Accepted, code == key::Insert   ? o_.n.insert
                             : code == key::Delete ? o_.n.erase
                                                   : o_.n.change);
    } else {
        list().Locate();
    }
    list().PostSelectionEvent();
}

void ListActions::edit(std::int32_t req) {
    // Only an insert starts from a blank record, and prime must follow clear() or its linking
    // fields would be wiped. Change and Delete use the record button() has just reread.
    if (req == Insert) {
        o_.primary->forgetCurrent();
        o_.primary->clear();
        if (o_.prime) o_.prime();
    }
    *o_.request = req;
    runForm();
    if (req == Delete) {
        // The queue row and RowCount must shrink together, before the page is rebuilt from them.
        if (*o_.response == Completed && list().RowCount > 0) {
            list().queue().erase(static_cast<std::size_t>(list().CurrentRow));
            --list().RowCount;
        }
        list().RebuildMode = 2;
        list().RebuildPage();
    } else if (*o_.response == Completed) {
        list().LocateMode = 3;
        list().LocateRecord();
    } else {
        list().RebuildMode = 2;
        list().RebuildPage();
    }
    list().PostSelectionEvent();
    // The owner's request and response are put back after the list has used them. Otherwise a
    // completed edit would leave the browse itself looking completed, which only Select should do.
    win().select(o_.n.list);
    *o_.request = o_.requestAtEntry;
    *o_.response = Cancelled;
    list().RefreshList();
}

void ListActions::runForm() {
    // The view stays closed whenever the form runs: move() closes it again before the next pass,
    // and it is reopened once the form returns without navigating.
    o_.view->close();
    const std::function<void()>* form = browse::form(o_.form);
    std::int32_t& request = *o_.request;
    for (;;) {
        dict::Globals& g = dict::globals();
        // The globals are reset on each pass, so an unregistered form yields navigation 0 and
        // Cancelled, and the loop ends after one pass.
        g.request = request;
        g.navigation = 0;
        g.response = Cancelled;
        if (form) (*form)();
        *o_.response = g.response;
        int nav = g.navigation;
        if (nav == 0) {
            list().ReopenView();
            return;
        }
        // Insert pressed during a change switches the request for good: the buffer is cleared
        // below and the form comes up again to insert. Down during a change keeps the request and
        // moves one row.
        if (nav == tb::Insert && request == Change) request = Insert;
        switch (nav) {
        case tb::Insert:
        case tb::Down:
            if (request == Insert) {
                o_.primary->forgetCurrent();
                o_.primary->clear();
            } else {
                move(ev::ScrollDown);
            }
            break;
        case tb::Up: move(ev::ScrollUp); break;
        case tb::PageDown: move(ev::PageDown); break;
        case tb::PageUp: move(ev::PageUp); break;
        case tb::Top: move(ev::ScrollTop); break;
        case tb::Bottom: move(ev::ScrollBottom); break;
        default: break;
        }
    }
}

// Moves from the record the form left in the record buffer, then reloads
// the highlighted record for the next call of the form.
void ListActions::move(int event) {
    list::Engine& l = list();
    // The list is first placed on the form's record, because the step that follows counts from the
    // current row.
    l.ReopenView();
    l.LocateMode = 3;
    l.LocateRecord();
    l.RefreshList();
    l.CurrentEvent = event;
    if (event == ev::ScrollUp || event == ev::ScrollDown)
        l.MoveOneRow();
    else if (event == ev::PageUp || event == ev::PageDown)
        l.MovePage();
    else
        l.MoveToEnd();
    win().control(o_.n.list)->selected = l.CurrentRow;
    l.HandleNewSelection();
    if (l.RowCount > 0) o_.view->reget(l.rowPosition(l.CurrentRow));
    o_.view->close();
}

} // namespace qv::browse
