/*
 * Builds live windows from static definitions, keeps their control state, and turns user input
 * into events for a program to handle one at a time. Input passes through input() or enter() into
 * a per-window queue, and accept() takes events out again. Each accept() call first carries out
 * the default action of the event before it, so a handler must call cycle() beforehand to suppress
 * that action. A running validation pass takes precedence over the queue. Changes are reported to
 * the runtime, most of them only while the window is open.
 */
#include "platform/runtime/window.hpp"

#include "platform/runtime/picture.hpp"
#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <stdexcept>

namespace qv::rt {

namespace {

// Incremented before use, so the first window built gets 1.
std::uint64_t lastSerial = 0;

// A function-local static is built on first call, so definitions can be registered during static
// initialisation in whatever order the source files run.
std::vector<const WindowDef*>& registry() {
    static std::vector<const WindowDef*> defs;
    return defs;
}

bool holdsValue(ControlType t) {
    switch (t) {
    case ControlType::Entry:
    case ControlType::Spin:
    case ControlType::Combo:
    case ControlType::Check:
    case ControlType::Option: return true;
    default: return false;
    }
}

} // namespace

// Stores addresses, not copies, so the definitions must outlive the registry. The first definition
// of an id wins; a later one differing only in case is skipped.
void registerWindows(std::span<const WindowDef> defs) {
    for (const WindowDef& d : defs)
        if (!findWindowDef(d.id)) registry().push_back(&d);
}

const WindowDef* findWindowDef(std::string_view id) {
    for (const WindowDef* d : registry())
        if (equalsNoCase(d->id, id)) return d;
    return nullptr;
}

std::vector<const WindowDef*> windowDefs() {
    return registry();
}

// Copies each definition into an editable control keyed by number; a repeated number overwrites
// the earlier entry. The definition itself is kept by pointer and must outlive the window.
// Attaching comes last, when the controls are filled in.
Window::Window(const WindowDef& def)
    : title(def.title), at(def.at), font(def.font), def_(&def), serial_(++lastSerial) {
    for (const ControlDef& c : def.controls) {
        Control& ctl = controls_[c.number];
        ctl.number = c.number;
        ctl.type = c.type;
        ctl.use = c.use;
        ctl.text = c.text;
        ctl.at = c.at;
        ctl.parent = c.parent;
        ctl.hidden = c.hidden;
        ctl.disabled = c.disabled;
        ctl.icon = c.icon;
        ctl.tip = c.tip;
        ctl.picture = c.picture;
        ctl.value = c.value;
        ctl.format = c.format;
        ctl.hscroll = c.hscroll;
        ctl.readOnly = c.readOnly;
    }
    runtime().attach(*this);
}

// Closing first lets the runtime hear of the closing while the window is still attached.
Window::~Window() {
    if (open_) close();
    runtime().detach(*this);
}

Control* Window::control(int number) {
    auto it = controls_.find(number);
    return it == controls_.end() ? nullptr : &it->second;
}

const Control* Window::control(int number) const {
    auto it = controls_.find(number);
    return it == controls_.end() ? nullptr : &it->second;
}

Control* Window::byUse(std::string_view use) {
    for (auto& [n, c] : controls_)
        if (equalsNoCase(c.use, use)) return &c;
    return nullptr;
}

int Window::firstControl() const { return controls_.empty() ? 0 : controls_.begin()->first; }
int Window::lastControl() const { return controls_.empty() ? 0 : controls_.rbegin()->first; }

// Keeps only the queue's address, so the queue must live as long as the binding is used. An
// unknown control number is ignored.
void Window::bindQueue(int list, Queue& q) {
    if (Control* c = control(list)) c->queue = &q;
}

void Window::bindVar(int number, Var v) {
    if (Control* c = control(number)) c->var = v;
}

void Window::setText(int number, std::string text) {
    if (Control* c = control(number)) {
        c->text = std::move(text);
        display(number);
    }
}

void Window::setPosition(int number, int x, int y, int width, int height) {
    Control* c = control(number);
    if (!c) return;
    c->at.x = x;
    c->at.y = y;
    if (width != Unchanged) c->at.w = width;
    if (height != Unchanged) c->at.h = height;
    if (open_) runtime().notifyPlaced(*this, number);
}

namespace {
// Sets one flag on a range of controls (last 0: the first alone) and shows it.
void setFlag(Window& w, int first, int last, bool Control::*flag, bool value) {
    if (last == 0) last = first;
    // Over the controls there are, so that no count runs past the largest number.
    auto& controls = w.controls();
    // With controls 3, 7 and 12, a range of 5 to 10 changes only 7. A range that ends before it
    // starts changes nothing.
    for (auto c = controls.lower_bound(first); c != controls.end() && c->first <= last; ++c)
        c->second.*flag = value;
    w.display(first == last ? first : 0);
}
} // namespace

void Window::enable(int first, int last) { setFlag(*this, first, last, &Control::disabled, false); }
void Window::disable(int first, int last) { setFlag(*this, first, last, &Control::disabled, true); }
void Window::hide(int first, int last) { setFlag(*this, first, last, &Control::hidden, true); }
void Window::unhide(int first, int last) { setFlag(*this, first, last, &Control::hidden, false); }

void Window::alert(int number, int keyCode) {
    if (Control* c = control(number))
        if (std::find(c->alertKeys.begin(), c->alertKeys.end(), keyCode) == c->alertKeys.end())
            c->alertKeys.push_back(keyCode);
}

std::vector<int> Window::tabsOf(int sheet) const {
    std::vector<int> tabs;
    for (auto& [n, c] : controls_)
        if (c.type == ControlType::Tab && c.parent == sheet) tabs.push_back(n);
    return tabs;
}

// Reopening after a close clears closed_, without which accept() would keep returning false.
// Opening an open window posts no second event.
void Window::open() {
    if (open_) return;
    open_ = true;
    closed_ = false;
    runtime().notifyOpened(*this);
    post(ev::OpenWindow);
}

void Window::close() {
    if (!open_) return;
    open_ = false;
    closed_ = true;
    acceptAll_ = false;
    runtime().notifyClosed(*this);
}

// A refusal counts only while the stored value is what it was at the time. If "12" was stored when
// "12x" was refused, setting "15" makes this false.
bool Control::showsRefused() const {
    return refused && (var ? var.text() : text) == refusedOver;
}

void Window::display(int number) {
    // A refused text the program has since set a value over is forgotten.
    for (auto c = number ? controls_.find(number) : controls_.begin(); c != controls_.end();
         ++c) {
        if (c->second.refused && !c->second.showsRefused()) c->second.refused.reset();
        if (number) break;
    }
    if (open_) runtime().notifyChanged(*this, number);
}

void Window::select(int number) {
    focus_ = number;
    if (open_) runtime().notifyFocus(*this, number);
}

void Window::post(int event, int number) {
    // A drag posts a size per step; the one still waiting reads the size as
    // it is when its turn comes, so the later ones would only rebuild again.
    if (event == ev::Sized &&
        std::any_of(queue_.begin(), queue_.end(),
                    [&](const Event& e) { return e.code == event && e.control == number; }))
        return;
    queue_.push_back({event, number});
    runtime().woke(*this);
}

// Relies on the thread listing its windows in opening order: with a list, a form and a message box
// open, the first two are blocked and the box is not. A window missing from the list is not
// blocked, and testing for that first keeps self + 1 valid.
bool Window::blocked() const {
    // The frame serves the other threads' windows through its toolbar, and
    // tells late commands apart itself.
    if (!thread_ || kind() == WindowKind::Frame) return false;
    const std::vector<Window*>& mine = thread_->windows;
    auto self = std::find(mine.begin(), mine.end(), this);
    return self != mine.end() &&
           std::any_of(self + 1, mine.end(), [](const Window* w) { return w->isOpen(); });
}

bool Window::input(int event, int number) {
    if (blocked()) {
        runtime().beep(150, 16);
        return false;
    }
    post(event, number);
    return true;
}

bool Window::enter(int number, std::string_view text) {
    Control* c = control(number);
    if (!c) return false;
    if (blocked()) return input(ev::Accepted, number); // dropped, with its beep
    std::string why;
    try {
        if (!c->picture.empty())
            why = Picture::parse(c->picture).refusal(text, c->var ? c->var.type : FieldType::String);
    } catch (const std::invalid_argument&) {
        // A picture the runtime does not know limits nothing.
    }
    if (!why.empty()) {
        c->refused = std::string(text);
        c->refusal = std::move(why);
        // Snapshot that showsRefused() compares with later, to notice when the program has set
        // another value.
        c->refusedOver = c->var ? c->var.text() : c->text;
        post(ev::Rejected, number);
        return false;
    }
    c->refused.reset();
    c->refusal.clear();
    if (c->var)
        c->var.setText(text);
    else
        c->text = std::string(text);
    post(ev::Accepted, number);
    return true;
}

void Window::postFront(int event, int number) {
    queue_.push_front({event, number});
    runtime().woke(*this);
}

// Closing takes two steps: CloseWindow puts CloseDown ahead of the waiting events, and CloseDown
// then closes the window. Calling cycle() at either step stops it there.
void Window::finishPrevious() {
    // The default action of the event handled last, unless the loop cycled.
    if (!consumed_) {
        if (current_.code == ev::CloseWindow)
            postFront(ev::CloseDown);
        else if (current_.code == ev::CloseDown)
            close();
    }
    // Keeps a repeated accept() from carrying out the same default action twice.
    consumed_ = true;
}

bool Window::accept() {
    finishPrevious();
    if (closed_ || !open_) return false;
    // With value controls 3 and 5, successive calls deliver Accepted for 3, Accepted for 5, then
    // Completed.
    if (acceptAll_) {
        if (!validationQueue_.empty()) {
            current_ = {ev::Accepted, validationQueue_.front()};
            validationQueue_.erase(validationQueue_.begin());
        } else {
            acceptAll_ = false;
            current_ = {ev::Completed, 0};
        }
        consumed_ = false;
        refuseCompletion();
        return true;
    }
    if (!queue_.empty()) {
        // Events that keep coming (a window posting to itself) must not hold
        // the front-end's loop for ever.
        runtime().pause();
        // The window may have been closed during the pause, so its state is checked again.
        if (closed_ || !open_) return false;
    }
    // An open-window event at the front waits until the window has been presented, holding back
    // whatever is queued behind it.
    while (queue_.empty() ||
           (queue_.front().code == ev::OpenWindow && !runtime().presented(*this))) {
        runtime().waitFor(*this);
        if (closed_ || !open_) return false;
    }
    current_ = queue_.front();
    queue_.pop_front();
    consumed_ = false;
    refuseCompletion();
    return true;
}

// A window does not complete (save) while an entry shows text it refused:
// what the user sees there would not be what is stored.
void Window::refuseCompletion() {
    if (current_.code != ev::Completed) return;
    for (auto& [n, c] : controls_)
        if (c.showsRefused()) {
            // The lowest-numbered refusing control gets the event. The pass is already over by
            // then, so completing takes a new startValidation().
            current_ = {ev::Rejected, n};
            return;
        }
}

// Starting again discards what remained of an earlier pass. Controls are queued in ascending
// number order; with no value controls, Completed comes at once.
void Window::startValidation() {
    validationQueue_.clear();
    for (auto& [n, c] : controls_)
        if (holdsValue(c.type)) validationQueue_.push_back(n);
    acceptAll_ = true;
}

// Ending the pass early means no Completed event follows, and accept() goes back to the ordinary
// queue.
void Window::endValidation() {
    acceptAll_ = false;
    validationQueue_.clear();
}

} // namespace qv::rt
