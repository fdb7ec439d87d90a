// Calls that may wait on something outside the program (a lock, a slow
// server, a connect) run on one worker OS thread, so that the GUI thread goes
// on painting meanwhile. The calling fiber waits for its call, and no other
// fiber runs until it is back: the one-thread-at-a-time rule holds across
// the call. Most calls are over in microseconds: the caller yields its CPU
// to the worker for them, and only a call still out after inPlace lets the
// front-end's loop run.
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/thread_impl.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sched.h>

namespace qv::rt {

namespace {

using Clock = std::chrono::steady_clock;
// A wait up to this long spins; it covers a call's time in place.
constexpr auto YieldUpTo = std::max(std::chrono::milliseconds(10), Runtime::inPlace);

// Between two calls close together the worker stays awake for a moment: a
// sleeping thread's wake-up costs from tens of microseconds to a millisecond
// on a virtual machine, paid twice per call. A populate hands the worker a
// block every few milliseconds, its reading of the next block in between:
// a stay of 2 ms cost SQLite's populate a fifth of its time.
constexpr auto WorkerStaysAwake = std::chrono::milliseconds(20);

class Worker {
  public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() {
        {
            std::lock_guard l(m_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    void post(const std::function<void()>* job) {
        job_ = job;
        bool sleeping;
        {
            std::lock_guard l(m_);
            state_.store(Posted, std::memory_order_release);
            sleeping = workerSleeps_;
        }
        if (sleeping) cv_.notify_all();
    }

    bool done() const { return state_.load(std::memory_order_acquire) == Done; }

    // Waits for the call until `until`; whether it is over. A short wait
    // spins (the caller would be held by the call made in place anyway), a
    // long one sleeps. The worker runs wherever the scheduler finds room:
    // tied to the caller's CPU it waited for that CPU on a busy machine.
    bool wait(Clock::time_point until) {
        if (until - Clock::now() <= YieldUpTo) {
            while (!done() && Clock::now() < until) sched_yield();
            return done();
        }
        std::unique_lock l(m_);
        callerSleeps_ = true;
        cv_.wait_until(l, until, [this] { return done(); });
        callerSleeps_ = false;
        return done();
    }

    // The caller leaves: `finished` is called on the worker once the call is
    // over. False when it is over already (nothing will be called).
    bool leave(std::function<void()> finished) {
        std::lock_guard l(m_);
        if (done()) return false;
        finished_ = std::move(finished);
        return true;
    }

    // The result has been taken: ready for the next call.
    void take() {
        std::lock_guard l(m_);
        finished_ = nullptr;
        state_.store(Idle, std::memory_order_relaxed);
    }

  private:
    enum { Idle, Posted, Done };

    void loop() {
        for (;;) {
            Clock::time_point awake = Clock::now() + WorkerStaysAwake;
            while (state_.load(std::memory_order_acquire) != Posted && Clock::now() < awake)
                sched_yield();
            {
                std::unique_lock l(m_);
                workerSleeps_ = true;
                cv_.wait(l, [this] {
                    return quit_ || state_.load(std::memory_order_relaxed) == Posted;
                });
                workerSleeps_ = false;
                if (quit_) return;
            }
            (*job_)();
            std::function<void()> finished;
            bool wakeCaller;
            {
                std::lock_guard l(m_);
                state_.store(Done, std::memory_order_release);
                wakeCaller = callerSleeps_;
                finished = std::move(finished_);
                finished_ = nullptr;
            }
            if (wakeCaller) cv_.notify_all();
            if (finished) finished();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<int> state_{Idle};
    const std::function<void()>* job_ = nullptr;
    std::function<void()> finished_;
    bool workerSleeps_ = false;
    bool callerSleeps_ = false;
    bool quit_ = false;
    std::thread thread_; // last: it starts once the rest is there
};

// Made on the first call and ended with the runtime's clear(), so that the
// thread is gone, and what drivers kept for it released, before the
// program's exit handlers (OpenSSL's among them) run.
std::unique_ptr<Worker>& workerSlot() {
    static std::unique_ptr<Worker> w;
    return w;
}

Worker& worker() {
    auto& w = workerSlot();
    if (!w) w = std::make_unique<Worker>();
    return *w;
}

const WindowDef& noticeDef() {
    static const WindowDef def{
        .id = "$WAITNOTICE",
        .title = "Waiting for the Database",
        .kind = WindowKind::Dialog,
        .at = {DefaultPos, DefaultPos, 180, 58},
        .controls = {{.number = notice::What, .type = ControlType::String, .at = {8, 6, 0, 0}},
                     {.number = notice::Detail, .type = ControlType::String, .at = {8, 16, 0, 0}},
                     {.number = notice::Note, .type = ControlType::String, .at = {8, 26, 0, 0}},
                     {.number = notice::Stop,
                      .type = ControlType::Button,
                      .text = "&Stop Waiting",
                      .at = {8, 38, 60, 14}}}};
    return def;
}

} // namespace

struct Runtime::Out {
    Thread* thread = nullptr;
    const Wait* wait = nullptr; // the caller's, alive while it waits
    Clock::time_point due;
    std::unique_ptr<Window> notice;
    bool stopping = false;
};

struct Runtime::Ahead {
    Wait wait;
    std::function<void()> call;
};

Runtime::Runtime() = default;
Runtime::~Runtime() = default;

void Runtime::outside(const Wait& wait, const std::function<void()>& call) {
    settleAhead();
    Thread* t = current_;
    if (!t || out_) { // the main stack has no loop to keep going
        call();
        return;
    }
    worker().post(&call);
    awaitWorker(*t, wait);
}

void Runtime::outsideAhead(Wait wait, std::function<void()> call) {
    settleAhead();
    if (!current_ || out_) {
        call();
        return;
    }
    ahead_ = std::make_unique<Ahead>(Ahead{std::move(wait), std::move(call)});
    worker().post(&ahead_->call);
}

void Runtime::settleAhead() {
    if (!ahead_) return;
    // Kept here until the worker is done with it: the worker runs its call.
    std::unique_ptr<Ahead> ahead = std::move(ahead_);
    Thread* t = current_;
    if (!t || out_) { // nothing to go on with meanwhile
        worker().wait(Clock::time_point::max());
        worker().take();
        return;
    }
    awaitWorker(*t, ahead->wait);
}

// The posted call, as the thread `t` waits for it from now on.
void Runtime::awaitWorker(Thread& t, const Wait& wait) {
    Worker& w = worker();
    Clock::time_point start = Clock::now();
    if (w.wait(start + inPlace)) {
        w.take();
        return;
    }
    bool stopped = stoppedThread_ == t.id;
    if (stopped && wait.stop) wait.stop(); // the user gave up on waiting already
    if (!w.leave([fe = frontEnd_] {
            if (fe) fe->callFinished();
        })) {
        w.take();
        return;
    }
    out_ = std::make_unique<Out>();
    out_->thread = &t;
    out_->wait = &wait;
    out_->due = start + noticeDelay;
    out_->stopping = stopped;
    t.state = ThreadState::Waiting;
    if (frontEnd_) frontEnd_->callStarted();
    t.impl->caller = std::move(t.impl->caller).resume();
    // resumeOut() or reset() took the result: the call is over.
    if (t.impl->cancel) throw Cancelled{};
}

bool Runtime::callDone() const { return out_ && worker().done(); }

void Runtime::endWorker() {
    if (out_) return;
    if (ahead_) {
        worker().wait(Clock::time_point::max());
        ahead_.reset();
    }
    workerSlot().reset();
}

bool Runtime::awaitCall(std::chrono::steady_clock::time_point until) {
    if (!out_) return false;
    while (out_->stopping && out_->wait->stop) {
        auto step = std::min(until, Clock::now() + restopEvery);
        if (worker().wait(step)) return true;
        if (step == until) return false;
        keepStopping();
    }
    return worker().wait(until);
}

// A driver may miss a cancel that comes between two of its steps (SQLite's
// driver, between two sleeps of its busy wait): a stopped call is asked again
// until it is back.
void Runtime::keepStopping() {
    if (out_ && out_->stopping && out_->wait->stop && !worker().done()) out_->wait->stop();
}

void Runtime::resumeOut() {
    std::unique_ptr<Out> out = std::move(out_);
    worker().take();
    out->notice.reset();
    if (frontEnd_) frontEnd_->callEnded();
    resume(*out->thread);
}

// Reset while a call is out: the call is stopped where it can be and waited
// for, since it uses its thread's stack.
void Runtime::abandonOut() {
    if (ahead_) { // no thread will wait for it now
        worker().wait(Clock::time_point::max());
        worker().take();
        ahead_.reset();
    }
    if (!out_) return;
    if (out_->wait->stop && !out_->stopping) out_->wait->stop();
    worker().wait(Clock::time_point::max());
    std::unique_ptr<Out> out = std::move(out_);
    worker().take();
    out->notice.reset();
    if (frontEnd_) frontEnd_->callEnded();
}

std::optional<std::chrono::steady_clock::time_point> Runtime::noticeDue() const {
    if (!out_ || out_->notice || out_->stopping) return std::nullopt;
    return out_->due;
}

bool Runtime::stopping() const { return out_ && out_->stopping; }

Window* Runtime::notice() const { return out_ ? out_->notice.get() : nullptr; }

void Runtime::showNotice() {
    if (!out_ || out_->notice) return;
    out_->notice = std::make_unique<Window>(noticeDef()); // on the main stack: no thread's
    Window& n = *out_->notice;
    const Wait& wait = *out_->wait;
    n.control(notice::What)->text = wait.what;
    n.control(notice::Detail)->text = wait.detail ? wait.detail() : std::string();
    n.control(notice::Note)->text =
        wait.stop ? "Stop Waiting cancels it; the operation then fails."
                  : "This cannot be stopped: it ends when the database answers or gives up.";
    if (!wait.stop) n.control(notice::Stop)->disabled = true;
    n.open();
    n.select(notice::Stop);
}

void Runtime::stopWaiting() {
    if (!out_ || out_->stopping || !out_->wait->stop) return;
    out_->stopping = true;
    stoppedThread_ = out_->thread->id;
    if (Window* n = out_->notice.get()) {
        n->control(notice::What)->text = "Stopping...";
        n->control(notice::Stop)->disabled = true;
        n->display();
    }
    out_->wait->stop();
}

// Events of the notice, which no thread reads: its button or its close box stops.
bool Runtime::noticeEvent(Window& w) {
    if (!out_ || out_->notice.get() != &w) return false;
    bool stop = false;
    for (const Event& e : w.queue_)
        stop = stop || e.code == ev::CloseWindow ||
               (e.code == ev::Accepted && e.control == notice::Stop);
    w.queue_.clear();
    if (stop) stopWaiting();
    return true;
}

} // namespace qv::rt
