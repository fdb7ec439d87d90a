// The application runtime: cooperative threads, the front-end they talk to,
// message boxes, popup menus, halting, the cursor and the last key.
//
// Every window procedure runs on a thread of its own (a stackful fiber). One
// thread runs at a time and a switch happens only while a window waits for
// its next event, so procedures share state without locks. A procedure
// called from another runs on its caller's thread, as an ordinary call.
#pragma once

#include "platform/runtime/binding.hpp"
#include "platform/runtime/per_thread.hpp"
#include "platform/runtime/window.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::rt {

// What a front-end learns from the model. All calls come from the thread that
// owns the front-end (the GUI thread), either from a fiber or from the main stack.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual void opened(Window&) {}
    virtual void closed(Window&) {}
    virtual void changed(Window&, int /*control, 0 = all*/) {}
    // A control moved or changed size; nothing else of it changed.
    virtual void placed(Window&, int /*control*/) {}
    virtual void focusMoved(Window&, int /*control*/) {}
    virtual void cursorChanged(Cursor) {}
    virtual void beep(int /*frequency*/, int /*duration*/) {}
    // Shows a document in the desktop's application for its type; false when
    // there is none, or no desktop.
    virtual bool openDocument(const std::string& /*path*/) { return false; }
    // Shows the manual's page on a topic (see help::) in the program's help
    // window; the front-end knows the pages.
    virtual void showHelp(const std::string& /*topic*/) {}
    // A thread became ready: the front-end should call Runtime::run() soon,
    // from its main stack (never from inside a fiber).
    virtual void wake() {}
    // A call left the GUI thread and has not come back within a few
    // milliseconds: keep painting, hold the user's input for later, show the
    // wait cursor, and open the notice at Runtime::noticeDue().
    virtual void callStarted() {}
    // The call came back (the GUI thread resumes its thread next).
    virtual void callEnded() {}
    // Any thread: the call is over; call Runtime::run() soon from the main stack.
    virtual void callFinished() {}
    // Whether the window has been painted since it opened: a window waits
    // for that before it takes its open-window event, so that what it shows
    // is on the screen before the work it announces starts. The front-end
    // reports the paint through Runtime::woke().
    virtual bool presented(const Window&) { return true; }
};

// Topics of the program's help besides a window id ("BROWSEPERSON$QUICKWINDOW",
// the page of that window).
namespace help {
constexpr std::string_view Contents = "$CONTENTS";
constexpr std::string_view Search = "$SEARCH";   // the help window's search field
constexpr std::string_view HowTo = "$HOWTOUSEHELP";
constexpr std::string_view Message = "$MESSAGE"; // the window id of every message box
} // namespace help

// A call that may wait on something outside the program: a lock, a slow
// server, a connect. What the user is told while it waits, and how the wait
// is stopped.
struct Wait {
    const char* what = "";                // "Waiting for the database..."
    std::function<std::string()> detail;  // the data source and what is asked of it
    // Called on the GUI thread when the user stops waiting; empty when the
    // call cannot be stopped (the notice then says so).
    std::function<void()> stop;
};

// The controls of the notice a long wait shows.
namespace notice {
constexpr int What = 1, Detail = 2, Note = 3, Stop = 4;
} // namespace notice

enum class ThreadState { Ready, Running, Waiting, Done };

class Thread {
public:
    int id = 0;
    std::string name;
    std::size_t requestedStack = 0; // what the program asked for
    std::size_t stackSize = 0;      // what the thread got
    ThreadState state = ThreadState::Ready;
    std::vector<Window*> windows;   // this thread's windows, innermost last
    Window* waitingOn = nullptr;
    std::vector<BindingScope> scopes;

    struct Impl;
    std::unique_ptr<Impl> impl;
    Thread();
    ~Thread();
};

// Ends the program: thrown by halt() and by nothing else.
struct Halted {
    int status;
    std::string text;
};

class Runtime {
public:
    static Runtime& get();

    void setFrontEnd(FrontEnd* fe) { frontEnd_ = fe; }
    FrontEnd* frontEnd() const { return frontEnd_; }

    // Threads
    int start(std::string name, std::function<void()> body, std::size_t stackSize);
    Thread* current() const { return current_; }
    Thread* thread(int id) const;
    const std::vector<std::unique_ptr<Thread>>& threads() const { return threads_; }
    bool live() const; // any thread not yet done
    // Runs ready threads, in rounds in the order they were started, until
    // every thread waits or is done, or until the slice is over: a thread
    // whose window has events waiting then steps aside (pause()), and the
    // front-end is woken to call again once its own loop had its turn
    // (input, painting). Call from the main stack.
    void run();
    bool anyReady() const; // a thread is ready to run
    // The time run() may take; zero runs until no thread is ready, which
    // keeps the order of a scripted run independent of the machine's speed.
    void setSlice(std::chrono::steady_clock::duration d) { slice_ = d; }
    static constexpr std::chrono::milliseconds defaultSlice{20};
    // Called by a window that has its next event at hand: once the slice is
    // over the thread steps aside, still ready, and runs on in the next one.
    void pause();
    // Destroys every thread (unwinding their stacks) and forgets all windows.
    void reset();
    // reset(), and forgets the halt, the cursor and the last key: a new start.
    void clear();
    std::string dumpThreads() const;
    // Per-thread state learns of every thread's end (see PerThread).
    void watchThreadEnds(ThreadEndWatcher* w);
    void unwatchThreadEnds(ThreadEndWatcher* w);
    // An exception that escaped a thread, rethrown by run() on the main stack.
    std::exception_ptr failure;

    // The active MDI child's thread, kept by the front-end.
    int activeThread = 0;

    // Windows
    const std::vector<Window*>& windows() const { return windows_; }
    Window* window(std::uint64_t serial) const; // the live window of that identity, if any
    Window* windowOf(int threadId) const; // the innermost open window of a thread
    void postToThread(int threadId, int event, int control = 0);

    // Called by Window.
    void attach(Window& w);
    void detach(Window& w);
    void waitFor(Window& w);
    void notifyChanged(Window& w, int control);
    void notifyPlaced(Window& w, int control);
    void notifyOpened(Window& w);
    void notifyClosed(Window& w);
    void notifyFocus(Window& w, int control);
    void woke(Window& w);
    bool presented(const Window& w) const { return !frontEnd_ || frontEnd_->presented(w); }

    // Message boxes and popup menus are windows of the model; the calling
    // thread waits in their event loop until the front-end answers.
    int message(std::string text, std::string caption, Icon icon, int buttons, int defaultButton);
    int popup(std::string menuText);
    // A save dialog, a window of the model like a message box: the path the
    // user chose, or none when cancelled.
    std::optional<std::string> askSaveFile(std::string caption, FileRequest request);
    void answerFile(std::uint64_t window, std::optional<std::string> path);
    bool openDocument(const std::string& path);
    // F1 or the toolbar's Help in a window: the page of that window.
    void help(const Window& w);
    void help(std::string_view topic);
    // Front-end side: answer an open message box or popup menu, named by its
    // serial. An answer that comes late (its window gone, or answered
    // already) does nothing, so it can never answer the next one instead.
    void answer(std::uint64_t window, int value);

    // Halting ends every thread; run() then returns and halted() tells why.
    [[noreturn]] void halt(int status, std::string text);
    const std::optional<Halted>& halted() const { return halted_; }

    void setCursor(Cursor c);
    Cursor cursor() const { return cursor_; }
    void beep(int frequency, int duration);

    // The last key the user pressed: code and the character it produced.
    int keyCode() const { return keyCode_; }
    char keyChar() const { return keyChar_; }
    void setKey(int code, char ch = 0) { keyCode_ = code; keyChar_ = ch; }
    void clearKey() { keyCode_ = 0; keyChar_ = 0; }

    // The smallest stack a thread gets, whatever the program asks for.
    static std::size_t stackFloor();

    // Runs `call` on the runtime's worker OS thread (one call at a time).
    // A call over within inPlace returns as if made in place; a
    // longer one lets the front-end's loop go on painting while its thread,
    // and no other, waits for it; after noticeDelay a notice says what is
    // waited for and lets the user stop. `call` must not touch the window
    // model, a fiber or anything the GUI thread uses meanwhile.
    void outside(const Wait& wait, const std::function<void()>& call);
    // Starts `call` on the worker and returns at once, so that the calling
    // thread goes on with work of its own that touches nothing the call
    // uses (a populate reads its next block while the database adds this
    // one). It is waited for, as outside() waits, by settleAhead() or by the
    // next outside() of anyone, so that calls still reach the worker one at
    // a time. On the main stack, or while a call is out, it is made in place.
    void outsideAhead(Wait wait, std::function<void()> call);
    void settleAhead();
    static constexpr std::chrono::milliseconds noticeDelay{2000};
    // What a call may take in place: short enough that the windows do not
    // seem to stop, long enough for a block of a populate's rows (whose
    // caller, put to sleep and woken again, cost SQLite a fifth of its time).
    static constexpr std::chrono::milliseconds inPlace{20};
    // Front-end side (main stack): whether a call is out, when its notice is
    // due (none while none is, or once it is shown), and opening it.
    bool callOut() const { return out_ != nullptr; }
    std::optional<std::chrono::steady_clock::time_point> noticeDue() const;
    void showNotice();
    Window* notice() const;
    // The user stops waiting (the notice's button, or closing it).
    void stopWaiting();
    // Blocks the main stack until the call is over or `until` has come;
    // whether it is over. For front-ends without a loop of their own.
    bool awaitCall(std::chrono::steady_clock::time_point until);
    // Whether the call is over (its thread is resumed by the next run()).
    bool callDone() const;
    // Asks a stopped call again to stop; front-ends call it every restopEvery.
    void keepStopping();
    static constexpr std::chrono::milliseconds restopEvery{50};
    bool stopping() const;

private:
    struct Out;
    struct Ahead;
    void awaitWorker(Thread& t, const Wait& wait);
    void resumeOut();
    void abandonOut();
    void endWorker();
    bool noticeEvent(Window& w);
    Runtime();
    ~Runtime();
    void resume(Thread& t);
    void ended(Thread& t); // once per thread, when its body is over

    std::vector<ThreadEndWatcher*> watchers_;
    std::chrono::steady_clock::duration slice_ = defaultSlice;
    std::chrono::steady_clock::time_point sliceEnd_;
    bool sliceOver() const;

    FrontEnd* frontEnd_ = nullptr;
    std::vector<std::unique_ptr<Thread>> threads_;
    std::vector<Window*> windows_;
    Thread* current_ = nullptr;
    int nextId_ = 1;
    std::optional<Halted> halted_;
    Cursor cursor_ = Cursor::Arrow;
    std::unique_ptr<Out> out_;
    std::unique_ptr<Ahead> ahead_; // a call started ahead, not yet waited for
    int stoppedThread_ = 0; // stopped waiting until it waits for an event
    int keyCode_ = 0;
    char keyChar_ = 0;
};

inline Runtime& runtime() { return Runtime::get(); }

} // namespace qv::rt
