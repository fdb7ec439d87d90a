/*
 * Plays the user for the runtime: the input methods check their target, set what a user's action
 * would change (focus, row, key), hand the window its events and call run() to let the program
 * react. The runtime calls back through opened, closed, changed and placed, where lists get their
 * row capacity, dialogs their answers and the active thread is tracked. Answers are taken from
 * queues while a dialog opens, so a test must queue them before the action that brings the dialog
 * up.
 */
#include "platform/headless/headless.hpp"

#include <algorithm>

namespace qv::rt {

Headless::Headless() {
    runtime().clear();
    runtime().setFrontEnd(this);
    // Scripted runs go on until every thread waits, whatever the machine's speed.
    runtime().setSlice({});
}

Headless::~Headless() {
    // Cleared while this object is still the front-end, and only then unhooked, so that the
    // runtime keeps no pointer to a destroyed one.
    runtime().clear();
    runtime().setFrontEnd(nullptr);
    runtime().setSlice(Runtime::defaultSlice);
}

// Each pass of the outer loop lets the threads settle, then fires one round of timers. With
// `timerRounds` 2 the timers fire at most twice and the threads settle once more after the second
// round; with 0 no timer fires.
void Headless::run(int timerRounds) {
    for (;;) {
        // Slice after slice, should a test have set one, until every thread waits.
        for (;;) {
            runtime().run();
            if (runtime().halted()) return;
            if (runtime().callOut()) {
                // The call is back: the next runtime().run() can go on with its result.
                if (runtime().callDone()) continue;
                // A call waits: until it is back, or until its notice is due,
                // which the test then finds open. Once the notice is open a
                // further run waits for the call's end (stopped or not).
                if (auto due = runtime().noticeDue(); due && notices_) {
                    // True when the call came back before the notice was due; then no notice is
                    // shown.
                    if (runtime().awaitCall(*due)) continue;
                    runtime().showNotice();
                    return;
                }
                runtime().awaitCall(std::chrono::steady_clock::time_point::max());
                continue;
            }
            if (!runtime().anyReady()) break;
        }
        if (timerRounds-- <= 0) return;
        bool fired = false;
        for (auto& t : runtime().threads()) {
            Window* w = t->waitingOn;
            // Only whether the timer is set counts, not its interval: timers of 10 and 1000 both
            // fire once a round. A window with events still pending is passed over, so timer
            // events do not pile up.
            if (t->state == ThreadState::Waiting && w && w->timer != 0 && w->pending().empty()) {
                w->post(ev::Timer);
                fired = true;
            }
        }
        // Every thread waits and no timer can wake one, so further rounds would change nothing.
        if (!fired) return;
    }
}

std::vector<Window*> Headless::openWindows() const {
    std::vector<Window*> out;
    for (Window* w : runtime().windows())
        if (w->isOpen()) out.push_back(w);
    return out;
}

Window* Headless::find(std::string_view id) const {
    auto ws = openWindows();
    // Backwards, so that of two open windows with the same id the later one in the runtime's order
    // is found.
    for (auto w = ws.rbegin(); w != ws.rend(); ++w)
        if (equalsNoCase((*w)->id(), id)) return *w;
    return nullptr;
}

Window& Headless::get(std::string_view id) const {
    if (Window* w = find(id)) return *w;
    std::string open;
    for (Window* w : openWindows()) open += " " + std::string(w->id());
    throw std::runtime_error("window " + std::string(id) + " is not open; open:" + open);
}

Window* Headless::frame() const {
    for (Window* w : openWindows())
        if (w->kind() == WindowKind::Frame) return w;
    return nullptr;
}

Window* Headless::active() const { return runtime().windowOf(runtime().activeThread); }

void Headless::activate(Window& w) {
    if (!w.thread()) return;
    // Gain-focus is posted only when the activation moves to another thread; activating the active
    // one merely runs.
    if (runtime().activeThread != w.thread()->id) {
        runtime().activeThread = w.thread()->id;
        w.post(ev::GainFocus);
    }
    run();
}

namespace {

// Searches the menu tree depth first. Nothing is returned both for an item that is not there and
// for one with another action; menu() then posts either as an ordinary accepted event.
std::optional<std::string_view> helpTopicOf(const std::vector<MenuDef>& menu, int item) {
    for (const MenuDef& m : menu) {
        if (m.number == item && !m.text.empty()) {
            switch (m.action) {
            case StdAction::HelpContents: return help::Contents;
            case StdAction::HelpSearch: return help::Search;
            case StdAction::HelpOnHelp: return help::HowTo;
            default: return std::nullopt;
            }
        }
        if (auto t = helpTopicOf(m.items, item)) return t;
    }
    return std::nullopt;
}

} // namespace

void Headless::menu(int item) {
    Window* f = frame();
    if (!f) throw std::runtime_error("no frame is open");
    // A number without a control on the frame passes this check.
    if (const Control* c = f->control(item); c && c->disabled)
        throw std::runtime_error("toolbar button " + std::to_string(item) + " is disabled");
    // The Help menu's items are the front-end's, as in the Qt front-end.
    if (std::optional<std::string_view> topic = helpTopicOf(f->def().menu, item)) {
        runtime().help(*topic);
        return run();
    }
    f->post(ev::Accepted, item);
    run();
}

void Headless::click(Window& w, int control) {
    const Control* c = w.control(control);
    if (!c) throw std::runtime_error("no control " + std::to_string(control));
    if (c->hidden || c->disabled)
        throw std::runtime_error("control " + c->use + " is hidden or disabled");
    // A blocked window keeps its focus, but still gets the input below, which is dropped with a
    // beep there.
    if (!w.blocked()) w.setFocusFromUser(control);
    w.input(ev::Accepted, control);
    run();
}

void Headless::type(Window& w, int entry, std::string_view text) {
    Control* c = w.control(entry);
    // Only a control bound to a variable can be typed into.
    if (!c || !c->var || c->readOnly)
        throw std::runtime_error("no entry " + std::to_string(entry));
    if (!w.blocked()) w.setFocusFromUser(entry);
    w.enter(entry, text);
    run();
}

void Headless::key(Window& w, int keyCode, char ch) {
    if (w.blocked()) return dropped(w); // nothing reaches it, not even the last key
    // Set before the event is given, so that its handler can ask which key it was.
    runtime().setKey(keyCode, ch);
    const Control* c = w.control(w.focus());
    bool alerted = c && std::find(c->alertKeys.begin(), c->alertKeys.end(), keyCode) !=
                            c->alertKeys.end();
    // The order matters: a key the focused control alerts goes to it first, so an alerted Esc does
    // not close the window. A list also gets each key that carries a character, alerted or not. A
    // key that fits no branch only runs the program.
    if (alerted || (c && c->type == ControlType::List && ch))
        w.input(w.def().alertEvent, w.focus());
    else if (keyCode == key::Esc && w.kind() != WindowKind::Frame)
        w.input(ev::CloseWindow); // as the Qt front-end: Esc asks the window to close
    else if (keyCode == key::F1)
        runtime().help(w); // as the Qt front-end: the window's page of the manual
    run();
}

void Headless::selectRow(Window& w, int list, int row) {
    Control* c = w.control(list);
    if (!c) throw std::runtime_error("no list " + std::to_string(list));
    // Tested before the focus and the row change, so that dropped input leaves the list as it was.
    if (w.blocked()) return dropped(w);
    w.setFocusFromUser(list);
    c->selected = row;
    w.input(ev::NewSelection, list);
    run();
}

void Headless::doubleClick(Window& w, int list, int row) {
    Control* c = w.control(list);
    if (!c) throw std::runtime_error("no list " + std::to_string(list));
    if (w.blocked()) return dropped(w);
    w.setFocusFromUser(list);
    c->selected = row;
    runtime().setKey(key::MouseLeft2);
    bool alerted = std::find(c->alertKeys.begin(), c->alertKeys.end(), key::MouseLeft2) !=
                   c->alertKeys.end();
    // A list that alerts the double click hears it as an alert key, any other as accepted.
    w.input(alerted ? w.def().alertEvent : ev::Accepted, list);
    run();
}

void Headless::rightClick(Window& w, int list, int row) {
    Control* c = w.control(list);
    if (!c) throw std::runtime_error("no list " + std::to_string(list));
    if (w.blocked()) return dropped(w);
    w.setFocusFromUser(list);
    // Row 0 keeps the row selected before, as for a click beside the rows.
    if (row) c->selected = row;
    // The event is the same as for a plain selection; the key tells the handler it was a right
    // click.
    runtime().setKey(key::MouseRight);
    w.input(ev::NewSelection, list);
    run();
}

void Headless::chooseTab(Window& w, int sheet, int tab) {
    Control* c = w.control(sheet);
    if (!c) throw std::runtime_error("no sheet " + std::to_string(sheet));
    if (w.blocked()) return dropped(w);
    // Given while `choice` still holds the old tab; the new one is set before the selection event.
    w.input(ev::TabChanging, sheet);
    c->choice = tab;
    w.input(ev::NewSelection, sheet);
    run();
}

void Headless::scroll(Window& w, int list, int event) {
    if (w.blocked()) return dropped(w);
    w.setFocusFromUser(list);
    w.input(event, list);
    run();
}

void Headless::closeWindow(Window& w) {
    w.input(ev::CloseWindow);
    run();
}

// Input for a window whose thread is busy in a later window: dropped, with its beep.
void Headless::dropped(Window& w) {
    w.input(ev::Accepted);
    run();
}

void Headless::beep(int, int) { ++beeps; }

void Headless::resize(Window& w, int width, int height) {
    // As a window system does: never below the window's minimum size, and
    // no sized event when the size stays what it was.
    width = std::max(width, w.minWidth);
    // Raised to the minimum before the comparison: with a minimum height of 200, asking 150 of a
    // window already 200 high is no change.
    height = std::max(height, w.minHeight);
    if (width != w.at.w || height != w.at.h) {
        w.at.w = width;
        w.at.h = height;
        w.post(ev::Sized);
    }
    run();
}

// Rows of 8 dialog units under a header and frame of 10.
void Headless::fitList(Control& c) const {
    // A list 142 high holds (142 - 10) / 8 = 16 rows, the fraction dropped. One too low for a row
    // still counts as holding 1, and a `listRows` other than 0 overrides the height.
    if (c.type == ControlType::List)
        c.itemCapacity = listRows ? listRows : std::max(1, (c.at.h - 10) / 8);
}

void Headless::fitLists(Window& w) const {
    for (auto& [n, c] : w.controls())
        fitList(c);
}

// Lists are fitted before anything else, so their capacity is set when the program first fills
// them. A dialog is recorded before its answer is looked for, so a test can still inspect one that
// ended in UnexpectedWindow.
void Headless::opened(Window& w) {
    fitLists(w);
    if (w.kind() == WindowKind::FileDialog) {
        fileDialogs_.push_back({w.title, w.file.value_or(FileRequest{})});
        if (fileAnswers_.empty()) throw UnexpectedWindow("unexpected file dialog \"" + w.title + "\"");
        // An empty optional is itself an answer, Cancel; only an empty queue is unexpected.
        std::optional<std::string> a = fileAnswers_.front();
        fileAnswers_.pop_front();
        runtime().answerFile(w.serial(), std::move(a));
        return;
    }
    if (w.kind() == WindowKind::MessageBox || w.kind() == WindowKind::Popup) {
        bool box = w.kind() == WindowKind::MessageBox;
        std::string what = box ? "message box \"" + w.title + "\": " + w.message->text
                               : "popup menu \"" + w.menuText + "\"";
        if (box)
            shown_.push_back({w.title, w.message->text, w.message->icon, w.message->buttons,
                              w.message->defaultButton, 0});
        else
            popups_.push_back(w.menuText);
        if (answers_.empty()) throw UnexpectedWindow("unexpected " + what);
        int a = answers_.front();
        answers_.pop_front();
        // The entry was stored with answer 0, which stays if no answer was queued.
        if (box) shown_.back().answer = a;
        runtime().answer(w.serial(), a);
        return;
    }
    if (w.kind() == WindowKind::MdiChild && w.thread()) runtime().activeThread = w.thread()->id;
}

void Headless::closed(Window& w) {
    if (w.kind() == WindowKind::MdiChild && w.thread() &&
        runtime().activeThread == w.thread()->id) {
        // Like the Qt front-end, give the activation back to the innermost
        // window that is still open, the caller's window first.
        if (!runtime().windowOf(w.thread()->id)) runtime().activeThread = 0;
    }
}

// Refits every list, whichever control changed; placed() refits just the one that moved.
void Headless::changed(Window& w, int) { fitLists(w); }

bool Headless::openDocument(const std::string& path) {
    // Recorded even when `desktop` is false and the request fails.
    documents.push_back(path);
    return desktop;
}

void Headless::placed(Window& w, int control) {
    if (Control* c = w.control(control)) fitList(*c);
}

} // namespace qv::rt
