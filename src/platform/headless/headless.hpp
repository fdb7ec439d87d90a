// The headless front-end: drives the window model the way a user would,
// deterministically and without a display, for the tests.
#pragma once

#include "platform/runtime/runtime.hpp"

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::rt {

// A message box or popup menu came up that the test did not answer in advance.
struct UnexpectedWindow : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Headless : public FrontEnd {
public:
    Headless();  // becomes the runtime's front-end, on a runtime without threads
    ~Headless() override; // ends every thread and forgets every window

    // Runs every thread until each one waits or has ended; timers fire while
    // nothing else is left to do, at most `timerRounds` times. With wait
    // notices on, a database call that waits longer than the runtime's
    // notice delay ends the run with the notice open (runtime().notice());
    // the next run waits for the call to come back. Off (the default), a run
    // waits for every call: a slow machine must not change what a test sees.
    void run(int timerRounds = 100000);
    void showWaitNotices(bool on) { notices_ = on; }

    // Windows
    std::vector<Window*> openWindows() const;
    Window* find(std::string_view id) const;    // innermost open window with that id
    Window& get(std::string_view id) const;     // throws when not open
    Window* frame() const;
    Window* active() const;                     // the active MDI child's innermost window
    void activate(Window& w);                   // like clicking into it: gain-focus

    // Input. Each posts the events the Qt front-end would post, then runs;
    // a window whose thread runs a later window drops it with a beep.
    void menu(int item);                                   // a frame menu item or toolbar button
    void click(Window& w, int control);                    // must be visible and enabled
    // Replaces the entry's text and accepts it, or keeps it refused (Window::enter).
    void type(Window& w, int entry, std::string_view text);
    void key(Window& w, int keyCode, char ch = 0);         // to the focused control
    void selectRow(Window& w, int list, int row);
    void doubleClick(Window& w, int list, int row);
    void rightClick(Window& w, int list, int row);
    void chooseTab(Window& w, int sheet, int tab);         // tab: 1-based among the sheet's tabs
    void scroll(Window& w, int list, int event);           // one of the scroll events
    void closeWindow(Window& w);                           // the system close box
    // The user drags the window's border: its client size becomes width x
    // height dialog units (not below its minimum) and, when that changed its
    // size, the window hears the sized event.
    void resize(Window& w, int width, int height);

    // Answers for the message boxes and popup menus to come, in order.
    void answer(int buttonOrItem) { answers_.push_back(buttonOrItem); }
    struct Shown {
        std::string caption, text;
        Icon icon;
        int buttons, defaultButton, answer;
    };
    const std::vector<Shown>& messages() const { return shown_; }
    const std::vector<std::string>& popups() const { return popups_; }
    // Answers for the file dialogs to come, in order: a path, or none for Cancel.
    void answerFile(std::optional<std::string> path) { fileAnswers_.push_back(std::move(path)); }
    struct FileAsked {
        std::string caption;
        FileRequest request;
    };
    const std::vector<FileAsked>& fileDialogs() const { return fileDialogs_; }
    // Documents the program asked the desktop to show; whether that works.
    std::vector<std::string> documents;
    // The help topics asked for, in order: window ids and rt::help topics.
    std::vector<std::string> helpTopics;
    bool desktop = true;
    int beeps = 0;    // the program's beeps, and input a busy window dropped
    int listRows = 0; // forced item capacity of every list; 0 = from its height

    // FrontEnd
    void opened(Window& w) override;
    void closed(Window& w) override;
    void changed(Window& w, int control) override;
    void placed(Window& w, int control) override;
    bool openDocument(const std::string& path) override;
    void beep(int frequency, int duration) override;
    void showHelp(const std::string& topic) override { helpTopics.push_back(topic); }

private:
    void dropped(Window& w);
    void fitList(Control& c) const;
    void fitLists(Window& w) const;
    std::deque<int> answers_;
    std::vector<Shown> shown_;
    std::vector<std::string> popups_;
    std::deque<std::optional<std::string>> fileAnswers_;
    std::vector<FileAsked> fileDialogs_;
    bool notices_ = false;
};

} // namespace qv::rt
