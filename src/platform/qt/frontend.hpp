// The Qt 6 Widgets front-end: shows the window model and turns the user's
// input into the events the procedures wait for.
//
// Every fiber is resumed from the main stack through a queued call, never
// from a widget's signal: a handler only writes the model and posts events.
// Message boxes and popup menus are shown without a nested event loop and
// answered through the runtime, so several of them can be open at once.
#pragma once

#include "platform/runtime/runtime.hpp"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QIcon;
class QMainWindow;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QWidget;

namespace qv::qt {

struct View;
class HelpWindow;

class FrontEnd : public QObject, public rt::FrontEnd {
  public:
    FrontEnd(); // becomes the runtime's front-end, on a runtime without threads
    ~FrontEnd() override;

    // rt::FrontEnd
    void opened(rt::Window& w) override;
    void closed(rt::Window& w) override;
    void changed(rt::Window& w, int control) override;
    void placed(rt::Window& w, int control) override;
    void focusMoved(rt::Window& w, int control) override;
    void cursorChanged(rt::Cursor c) override;
    void beep(int frequency, int duration) override;
    void wake() override;
    bool openDocument(const std::string& path) override;
    void showHelp(const std::string& topic) override; // help.cpp
    void callStarted() override;
    void callEnded() override;
    void callFinished() override; // from the worker thread
    bool presented(const rt::Window& w) override;

    // Called after every scheduling round, on the main stack.
    std::function<void()> onIdle;
    // An exception that escaped a thread; scheduling stops once one is kept.
    std::exception_ptr failure;

    // What shows a window: its top-level or sub-window, its client area and
    // the outer widget of a control; null when not shown.
    QWidget* windowWidget(const rt::Window& w) const;
    QWidget* clientWidget(const rt::Window& w) const;
    QWidget* controlWidget(const rt::Window& w, int control) const;
    QMainWindow* frameWindow() const;
    HelpWindow* helpWindow() const; // null until help was first asked for

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Marks model-driven widget updates: their signals are not the user's input.
    struct Guard {
        explicit Guard(FrontEnd& f) : fe(f) { ++fe.updating_; }
        ~Guard() { --fe.updating_; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        FrontEnd& fe;
    };

    View* view(const rt::Window* w) const;
    View* frameView() const;
    void tag(QObject* o, View& v, int control); // routes the object's events to the filter
    void runNow();
    void syncTimers();
    bool postIdleTimers(); // whether a window was due one

    // While a call is out (waiting.cpp)
    bool holdInput(QObject* o, QEvent* e);
    bool inNotice(QObject* o) const;
    void releaseInput();
    void painted(View& v);

    // Windows (frontend.cpp)
    void openWindow(View& v);
    void refreshWindow(View& v);
    void sized(View& v);
    void moved(View& v);
    void activated(QMdiSubWindow* sub);
    void followBusy(const rt::Window& w);

    // The frame (frame.cpp)
    void openFrame(View& v);
    void keepFramePlace(View& v); // for the next run
    void refreshToolbar(View& v);
    void fillWindowList(QMenu* menu);
    void standardAction(rt::StdAction action);
    void showInfo(const QString& text);
    void installHelpKey(); // help.cpp: F1 anywhere

    // Message boxes and popup menus (modal.cpp)
    void openMessage(View& v);
    void openPopup(View& v);
    void openFileDialog(View& v);
    QWidget* modalParent(const rt::Window& w) const;
    void answerOnce(std::uint64_t window, int value); // by serial: a late answer finds nothing

    // Controls (controls.cpp)
    void createControls(View& v);
    void createControl(View& v, rt::Control& c);
    void commitEntries(View& v); // entries changed but not yet handed over
    void refreshControl(View& v, rt::Control& c);
    void refreshOption(View& v, int option);
    void tellRefusal(View& v, int control, const std::string& why);
    void refuseClick(View& v, int control);
    void placeControl(View& v, rt::Control& c);
    bool shownInModel(const rt::Window& w, const rt::Control& c) const;
    bool enabledInModel(const rt::Window& w, const rt::Control& c) const;
    const rt::Control* sheetOf(const rt::Window& w, const rt::Control& c) const;
    bool stepTab(View& v, const rt::Control& from, int direction);

    // Lists (list.cpp)
    QWidget* createList(View& v, rt::Control& c);
    void refreshList(View& v, rt::Control& c);
    void layoutList(View& v, rt::Control& c);
    void selectedFromOutside(rt::Window* win, int list);
    bool listKey(View& v, rt::Control& c, int code, char ch);
    bool listMouse(View& v, rt::Control& c, QObject* o, QEvent* e);
    void scrollAction(View& v, rt::Control& c, int action);

    // Input (input.cpp)
    bool keyPress(View& v, rt::Control& c, QEvent* e);
    bool tabKey(QObject* o, QEvent* e);
    void commitFocusedEntry();
    void userPost(View& v, int event, int control);

    std::map<const rt::Window*, std::unique_ptr<View>> views_;
    int updating_ = 0; // > 0 while the model drives the widgets
    bool wakeQueued_ = false;
    bool waitCursor_ = false;
    rt::Window* active_ = nullptr;      // the window of the active MDI child
    bool quietActivation_ = false;      // activation that is not the user's: no gain-focus
    std::shared_ptr<QPrinter> printer_; // made by the print set-up, where that is built in
    std::unique_ptr<QObject> tabKeys_;  // the application's filter for tabKey()
    std::unique_ptr<QObject> holder_;   // the application's filter for holdInput()
    // Input that came while a call was out, for its window once the call is back.
    struct Held {
        QPointer<QObject> to;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> held_;
    bool holding_ = false;
    std::unique_ptr<QWidget> help_;     // the help window, a HelpWindow
    std::unique_ptr<QObject> helpKey_;  // the application's filter for F1
    std::unique_ptr<QTimer> noticeTimer_;
    std::unique_ptr<QTimer> restopTimer_;      // asks a stopped call again
    static constexpr int FirstPaintWait = 300; // ms a window waits at most for its first paint
};

// Runs a program under Qt: creates the application (unless there is one),
// installs the front-end, starts `main` on a runtime thread and runs until no
// thread is left. Returns the halt status, or 0 when the program ended normally.
int exec(int argc, char** argv, std::function<void()> main);

// The program's own icon, the one its desktop entry shows.
QIcon programIcon();

} // namespace qv::qt
