#include "platform/runtime/runtime.hpp"
#include "platform/runtime/thread_impl.hpp"

#include <boost/context/protected_fixedsize_stack.hpp>

#include <algorithm>
#include <sstream>

namespace qv::rt {

namespace ctx = boost::context;


Thread::Thread() : impl(std::make_unique<Impl>()) {}
Thread::~Thread() = default;

Runtime& Runtime::get() {
    static Runtime rt;
    return rt;
}

std::size_t Runtime::stackFloor() {
#ifdef QV_SANITIZE
    return 2u << 20; // the sanitizers' redzones need far more stack
#else
    return 256u << 10; // a first font load alone takes 85 KB
#endif
}

int Runtime::start(std::string name, std::function<void()> body, std::size_t stackSize) {
    auto t = std::make_unique<Thread>();
    t->id = nextId_++;
    t->name = std::move(name);
    t->requestedStack = stackSize;
    std::size_t page = ctx::stack_traits::page_size();
    t->stackSize = (std::max(stackSize, stackFloor()) + page - 1) / page * page;
    t->impl->body = std::move(body);
    Thread* self = t.get();
    t->impl->fiber = ctx::fiber(std::allocator_arg, ctx::protected_fixedsize_stack(t->stackSize),
                                [this, self](ctx::fiber&& caller) {
                                    self->impl->caller = std::move(caller);
                                    try {
                                        if (!self->impl->cancel) self->impl->body();
                                    } catch (const Halted&) {
                                        // halt() recorded why; the other threads end in run().
                                    } catch (const Cancelled&) {
                                    } catch (const ctx::detail::forced_unwind&) {
                                        throw;
                                    } catch (...) {
                                        failure = std::current_exception();
                                    }
                                    // What the body captured goes first: its
                                    // destructors may still use per-thread state.
                                    self->impl->body = nullptr;
                                    ended(*self);
                                    self->state = ThreadState::Done;
                                    return std::move(self->impl->caller);
                                });
    threads_.push_back(std::move(t));
    if (frontEnd_) frontEnd_->wake();
    return self->id;
}

Thread* Runtime::thread(int id) const {
    for (auto& t : threads_)
        if (t->id == id) return t.get();
    return nullptr;
}

bool Runtime::live() const {
    return std::any_of(threads_.begin(), threads_.end(),
                       [](auto& t) { return t->state != ThreadState::Done; });
}

void Runtime::resume(Thread& t) {
    current_ = &t;
    t.state = ThreadState::Running;
    t.impl->eventsThisTurn = 0;
    t.impl->fiber = std::move(t.impl->fiber).resume();
    current_ = nullptr;
}

bool Runtime::anyReady() const {
    return std::any_of(threads_.begin(), threads_.end(),
                       [](auto& t) { return t->state == ThreadState::Ready; });
}

bool Runtime::sliceOver() const {
    return slice_ != slice_.zero() && std::chrono::steady_clock::now() >= sliceEnd_;
}

void Runtime::pause() {
    Thread* t = current_;
    // Every turn takes at least one event, so that a window opened late in
    // a slice still answers its first event in the same turn.
    if (!t || t->impl->eventsThisTurn++ == 0 || !sliceOver()) return;
    t->state = ThreadState::Ready;
    t->impl->caller = std::move(t->impl->caller).resume();
    if (t->impl->cancel) throw Cancelled{};
}

void Runtime::run() {
    if (current_) return; // only the main stack schedules
    sliceEnd_ = std::chrono::steady_clock::now() + slice_;
    bool progressed = true;
    while (progressed && !halted_) {
        if (out_) {
            // Nobody runs while a call is out; its own thread first once it is back.
            if (!callDone()) break;
            resumeOut();
            if (failure) break;
            continue;
        }
        if (sliceOver()) {
            // A window that keeps posting to itself must not starve the
            // front-end's loop: it runs on when the front-end calls again.
            if (frontEnd_ && anyReady()) frontEnd_->wake();
            break;
        }
        progressed = false;
        // Round robin in the order the threads were started: deterministic.
        for (std::size_t i = 0; i < threads_.size() && !halted_ && !out_; ++i) {
            Thread& t = *threads_[i];
            if (t.state != ThreadState::Ready) continue;
            resume(t);
            progressed = true;
            if (failure) break;
        }
        if (failure) break;
        // Forget finished threads so that long sessions do not pile them up.
        std::erase_if(threads_, [](auto& t) { return t->state == ThreadState::Done; });
    }
    if (halted_) reset();
    if (failure) {
        auto f = failure;
        failure = nullptr;
        std::rethrow_exception(f);
    }
}

void Runtime::reset() {
    // Each thread is resumed once more to unwind its own stack, so every
    // procedure's destructors run and the windows they own detach themselves.
    // (Letting the fiber's destructor force the unwind confuses the address
    // sanitizer's view of the stacks.)
    abandonOut();
    stoppedThread_ = 0;
    for (auto& t : threads_) {
        if (t->state == ThreadState::Done || t->state == ThreadState::Running) continue;
        t->impl->cancel = true;
        resume(*t);
    }
    for (auto& t : threads_)
        ended(*t);
    threads_.clear();
    windows_.clear();
    current_ = nullptr;
    activeThread = 0;
}

void Runtime::clear() {
    reset();
    endWorker();
    halted_.reset();
    failure = nullptr;
    cursor_ = Cursor::Arrow;
    clearKey();
}

std::string Runtime::dumpThreads() const {
    std::ostringstream out;
    for (auto& t : threads_) {
        static const char* states[] = {"ready", "running", "waiting", "done"};
        out << "thread " << t->id << " " << t->name << " [" << states[static_cast<int>(t->state)]
            << ", stack " << t->stackSize << " for " << t->requestedStack << "]";
        if (t->waitingOn)
            out << " waits on " << t->waitingOn->id() << " \"" << t->waitingOn->title << "\"";
        if (Window* n = notice(); n && callOut() && t->state == ThreadState::Waiting && !t->waitingOn)
            out << " waits for a call: " << n->control(notice::Detail)->text;
        else if (callOut() && t->state == ThreadState::Waiting && !t->waitingOn)
            out << " waits for a call";
        out << "\n";
        for (Window* w : t->windows)
            out << "  window " << w->id() << (w->isOpen() ? " open" : "") << ", "
                << w->pending().size() << " events pending\n";
    }
    return out.str();
}

void Runtime::watchThreadEnds(ThreadEndWatcher* w) { watchers_.push_back(w); }

void Runtime::unwatchThreadEnds(ThreadEndWatcher* w) { std::erase(watchers_, w); }

void Runtime::ended(Thread& t) {
    if (t.impl->ended) return;
    t.impl->ended = true;
    // A watcher's state may own watchers of its own that go with it.
    std::vector<ThreadEndWatcher*> all = watchers_;
    for (ThreadEndWatcher* w : all)
        if (std::find(watchers_.begin(), watchers_.end(), w) != watchers_.end())
            w->threadEnded(t.id);
}

int currentThreadId() {
    Thread* t = runtime().current();
    return t ? t->id : 0;
}

ThreadEndWatcher::ThreadEndWatcher() { runtime().watchThreadEnds(this); }
ThreadEndWatcher::~ThreadEndWatcher() { runtime().unwatchThreadEnds(this); }

Window* Runtime::window(std::uint64_t serial) const {
    for (Window* w : windows_)
        if (w->serial() == serial) return w;
    return nullptr;
}

Window* Runtime::windowOf(int threadId) const {
    Thread* t = thread(threadId);
    if (!t) return nullptr;
    for (auto w = t->windows.rbegin(); w != t->windows.rend(); ++w)
        if ((*w)->isOpen() && (*w)->kind() != WindowKind::MessageBox &&
            (*w)->kind() != WindowKind::Popup && (*w)->kind() != WindowKind::FileDialog)
            return *w;
    return nullptr;
}

void Runtime::postToThread(int threadId, int event, int control) {
    if (Window* w = windowOf(threadId)) w->post(event, control);
}

void Runtime::attach(Window& w) {
    windows_.push_back(&w);
    w.thread_ = current_;
    if (current_) current_->windows.push_back(&w);
}

void Runtime::detach(Window& w) {
    std::erase(windows_, &w);
    if (w.thread_) std::erase(w.thread_->windows, &w);
    if (w.thread_ && w.thread_->waitingOn == &w) w.thread_->waitingOn = nullptr;
}

void Runtime::waitFor(Window& w) {
    Thread* t = current_;
    if (!t) {
        // Outside threads nothing can deliver an event: a procedure run on the
        // main stack would wait for ever. Tests run procedures on threads.
        throw std::logic_error("a window waits for an event outside any thread: " +
                               std::string(w.id()));
    }
    t->waitingOn = &w;
    t->state = ThreadState::Waiting;
    // Back with the user, waits may wait again; a window's timer ticks are
    // the same operation going on (an import), which stays stopped.
    if (stoppedThread_ == t->id && w.timer == 0) stoppedThread_ = 0;
    t->impl->caller = std::move(t->impl->caller).resume();
    t->waitingOn = nullptr;
    if (t->impl->cancel) throw Cancelled{};
}

void Runtime::woke(Window& w) {
    if (noticeEvent(w)) return;
    Thread* t = w.thread_;
    if (t && t->state == ThreadState::Waiting && t->waitingOn == &w) {
        t->state = ThreadState::Ready;
        if (frontEnd_) frontEnd_->wake();
    }
}

void Runtime::notifyChanged(Window& w, int control) {
    w.touch();
    if (frontEnd_) frontEnd_->changed(w, control);
}

void Runtime::notifyPlaced(Window& w, int control) {
    w.touch();
    if (frontEnd_) frontEnd_->placed(w, control);
}

void Runtime::notifyOpened(Window& w) {
    w.touch();
    if (frontEnd_) frontEnd_->opened(w);
}

void Runtime::notifyClosed(Window& w) {
    if (frontEnd_) frontEnd_->closed(w);
}

void Runtime::notifyFocus(Window& w, int control) {
    if (frontEnd_) frontEnd_->focusMoved(w, control);
}

namespace {

const WindowDef& modalDef(WindowKind kind) {
    static const WindowDef box{.id = help::Message, .kind = WindowKind::MessageBox};
    static const WindowDef menu{.id = "$POPUP", .kind = WindowKind::Popup};
    static const WindowDef file{.id = "$FILEDIALOG", .kind = WindowKind::FileDialog};
    return kind == WindowKind::MessageBox ? box : kind == WindowKind::Popup ? menu : file;
}

// Waits in the modal window's own loop until the front-end has answered.
int waitForAnswer(Window& w) {
    w.open();
    while (w.accept()) {
        if (w.event() == ev::Accepted) break;
    }
    int answer = w.answer;
    w.close();
    return answer;
}

} // namespace

int Runtime::message(std::string text, std::string caption, Icon icon, int buttons,
                     int defaultButton) {
    Window w(modalDef(WindowKind::MessageBox));
    w.title = std::move(caption);
    w.message = MessageInfo{std::move(text), icon, buttons, defaultButton};
    w.answer = defaultButton;
    // The user is back, whatever front-end answers: a wait stopped before
    // this message stops no later one (as waitFor() does for a window).
    if (current_ && stoppedThread_ == current_->id) stoppedThread_ = 0;
    return waitForAnswer(w);
}

int Runtime::popup(std::string menuText) {
    Window w(modalDef(WindowKind::Popup));
    w.menuText = std::move(menuText);
    return waitForAnswer(w);
}

std::optional<std::string> Runtime::askSaveFile(std::string caption, FileRequest request) {
    Window w(modalDef(WindowKind::FileDialog));
    w.title = std::move(caption);
    w.file = std::move(request);
    if (waitForAnswer(w) == 0) return std::nullopt;
    return w.answerText;
}

void Runtime::answerFile(std::uint64_t window, std::optional<std::string> path) {
    Window* w = this->window(window);
    if (!w || !w->isOpen() || w->kind() != WindowKind::FileDialog) return;
    const auto& pending = w->pending();
    if (std::any_of(pending.begin(), pending.end(),
                    [](const Event& e) { return e.code == ev::Accepted; }))
        return; // the first answer stands
    w->answer = path && !path->empty() ? 1 : 0;
    w->answerText = path.value_or("");
    w->post(ev::Accepted);
}

bool Runtime::openDocument(const std::string& path) {
    return frontEnd_ && frontEnd_->openDocument(path);
}

void Runtime::help(const Window& w) {
    help(w.id());
}

void Runtime::help(std::string_view topic) {
    if (frontEnd_) frontEnd_->showHelp(std::string(topic));
}

void Runtime::answer(std::uint64_t window, int value) {
    Window* w = this->window(window);
    if (!w || !w->isOpen()) return;
    if (w->kind() != WindowKind::MessageBox && w->kind() != WindowKind::Popup) return;
    const auto& pending = w->pending();
    if (std::any_of(pending.begin(), pending.end(),
                    [](const Event& e) { return e.code == ev::Accepted; }))
        return; // the first answer stands
    w->answer = value;
    w->post(ev::Accepted);
}

void Runtime::halt(int status, std::string text) {
    halted_ = Halted{status, std::move(text)};
    throw *halted_;
}

void Runtime::setCursor(Cursor c) {
    cursor_ = c;
    if (frontEnd_) frontEnd_->cursorChanged(c);
}

void Runtime::beep(int frequency, int duration) {
    if (frontEnd_) frontEnd_->beep(frequency, duration);
}

} // namespace qv::rt
