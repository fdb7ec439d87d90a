// The window model: windows and controls as plain objects that procedures
// read and write, and that a front-end (Qt, or the headless one of the tests)
// shows and feeds with events. Nothing here touches a widget.
#pragma once

#include "platform/runtime/events.hpp"
#include "platform/runtime/field.hpp"

#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::rt {

class Queue;
class Thread;

constexpr int DefaultPos = INT_MIN; // let the window system place the window

struct Rect {
    int x = DefaultPos, y = DefaultPos, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct Font {
    std::string_view name = "MS Sans Serif";
    int points = 8;
};

enum class WindowKind { Frame, MdiChild, Dialog, MessageBox, Popup, FileDialog };

// Actions the runtime carries out for a menu item without program code.
enum class StdAction { None, PrintSetup, Close, Cut, Copy, Paste, Tile, Cascade, ArrangeIcons,
                       HelpContents, HelpSearch, HelpOnHelp, WindowList };

struct MenuDef {
    std::string_view text;        // with '&' before the access key; empty = separator
    int number = 0;
    std::string_view hint;
    StdAction action = StdAction::None;
    std::vector<MenuDef> items;   // a menu when not empty (or when `submenu` is set)
    bool submenu = false;
};

struct ControlDef {
    int number = 0;
    ControlType type = ControlType::None;
    std::string_view use;     // use label, for example "?BROWSE:1"
    std::string_view text;
    Rect at{0, 0, 0, 0};      // width or height 0: the size of its text
    int parent = 0;           // the sheet of a tab, the option of a radio, the tab of a control on it
    std::string_view picture; // entries: "@s20", "@n-13"
    std::string_view format;  // lists: the column format
    std::string_view value;   // radios: the value they put into their option's variable
    std::string_view icon;    // buttons with an image
    std::string_view tip;
    bool hidden = false;
    bool disabled = false;
    bool hscroll = false;     // lists
    bool readOnly = false;    // entries and texts: focusable, selectable, copyable, never edited
};

struct WindowDef {
    std::string_view id;      // procedure and window label: "MAIN$APPFRAME"
    std::string_view title;
    WindowKind kind = WindowKind::MdiChild;
    Rect at;
    Font font;
    bool resizable = false;
    std::string_view icon;
    std::vector<ControlDef> controls;
    std::vector<MenuDef> menu;
    // Alert keys of this window arrive as this event (dialogs that take keys
    // before their controls use the pre-alert event).
    int alertEvent = ev::AlertKey;
};

// Window definitions are static data of their subsystems, registered at
// start-up and loaded by id.
void registerWindows(std::span<const WindowDef> defs);
const WindowDef* findWindowDef(std::string_view id);
std::vector<const WindowDef*> windowDefs(); // every one registered, in order

struct Control {
    int number = 0;
    ControlType type = ControlType::None;
    std::string use;
    std::string text;
    Rect at;
    int parent = 0;
    bool hidden = false;
    bool disabled = false;
    bool readOnly = false;
    std::string icon;
    std::string tip;
    std::vector<int> alertKeys;

    // Entry, check box, option, progress bar: the variable the control shows and edits.
    Var var;
    std::string picture;
    std::string value;            // radio: its value
    std::string trueValue = "1";  // check box
    std::string falseValue = "0";
    // Entry: what the user typed that its picture or field cannot hold, and
    // why. It stays on show, so the user can mend it, while the variable
    // still holds what it held then; never stored.
    std::optional<std::string> refused;
    std::string refusal;
    std::string refusedOver;      // the variable's bytes when it was refused
    bool showsRefused() const;

    // List
    std::string format;
    Queue* queue = nullptr;
    int selected = 0;             // 1-based row, 0 none
    int itemCapacity = 0;         // rows that fit, reported by the front-end
    bool vscroll = true;
    bool hscroll = false;
    int thumb = 0;                // 0..100

    // Sheet: 1-based index of the chosen tab among its tabs
    int choice = 1;

    int progress = 0;             // progress bar value when no variable is bound
};

// A file dialog that asks where to save: what it suggests and which files it lists.
struct FileRequest {
    std::string suggested; // a path, or a file name in the working folder
    std::string filter;    // "HTML files (*.html)"
};

struct Event {
    int code = 0;
    int control = 0;
};

struct MessageInfo {
    std::string text;
    Icon icon = Icon::None;
    int buttons = button::Ok;
    int defaultButton = button::Ok;
};

class Window {
public:
    explicit Window(const WindowDef& def);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    // Identity and geometry
    const WindowDef& def() const { return *def_; }
    std::string_view id() const { return def_->id; }
    // Never the same for two windows, even for one at the address of another.
    std::uint64_t serial() const { return serial_; }
    WindowKind kind() const { return def_->kind; }
    std::string title;
    Rect at;
    int minWidth = 0, minHeight = 0;
    Font font;
    int timer = 0; // hundredths of a second between timer events; 0 = none, TimerIdle
    static constexpr int TimerIdle = -1; // a timer event whenever the window is idle

    // Controls
    Control* control(int number);
    const Control* control(int number) const;
    Control* byUse(std::string_view use);
    std::map<int, Control>& controls() { return controls_; }
    const std::map<int, Control>& controls() const { return controls_; }
    int firstControl() const;
    int lastControl() const;
    void bindQueue(int list, Queue& q);
    void bindVar(int control, Var v);
    void setText(int control, std::string text);
    // Moves and sizes a control (dialog units); a width or height of
    // Unchanged keeps that one. The front-end follows before this returns, so
    // a list's item capacity already fits the new height.
    static constexpr int Unchanged = 0x8000;
    void setPosition(int control, int x, int y, int width = Unchanged, int height = Unchanged);
    void enable(int first, int last = 0);
    void disable(int first, int last = 0);
    void hide(int first, int last = 0);
    void unhide(int first, int last = 0);
    void alert(int control, int keyCode);
    // Tabs of a sheet, in number order.
    std::vector<int> tabsOf(int sheet) const;

    // Showing
    void open();        // shows the window and posts the open-window event
    void close();       // takes it off the screen; the window object stays until released
    bool isOpen() const { return open_; }
    void display(int control = 0); // redisplay one control or, with 0, all of them
    void select(int control);      // focus; the front-end moves it
    int focus() const { return focus_; }
    void setFocusFromUser(int control) { focus_ = control; }

    // Events
    void post(int event, int control = 0); // append to this window's queue
    // The user's input, as the front-ends hand it over. While the window's
    // thread is busy in a window opened after it (a form called from its
    // list, a message box) it takes none: the input is dropped with a beep,
    // never carried out once that window has closed. Whether it was taken.
    bool input(int event, int control = 0);
    bool blocked() const;
    // Text the user typed into an entry: stored and accepted when its
    // picture and field hold it, else kept as refused and the entry hears
    // the rejected event. Whether it was stored.
    bool enter(int control, std::string_view text);
    void postFront(int event, int control = 0);
    bool accept();          // the next event; false once the window has closed
    void cycle() { consumed_ = true; } // the current event's default action is not done
    int event() const { return current_.code; }
    int field() const { return current_.control; }
    int accepted() const { return current_.code == ev::Accepted ? current_.control : 0; }
    bool hasPending() const { return !queue_.empty() || acceptAll_; }
    const std::deque<Event>& pending() const { return queue_; }

    // The validation pass: every value control receives its accepted event in
    // turn, then the completed event comes unless a control ended the pass.
    void startValidation();
    void endValidation();
    bool acceptAll() const { return acceptAll_; }

    Thread* thread() const { return thread_; }
    std::optional<MessageInfo> message; // message boxes
    std::string menuText;               // popup menus
    std::optional<FileRequest> file;    // file dialogs
    int answer = 0;                     // what a message box or popup menu returned
    std::string answerText;             // the path a file dialog returned

    // Front-end bookkeeping: bumped whenever something visible changed.
    std::uint64_t version() const { return version_; }
    void touch() { ++version_; }

private:
    friend class Runtime;
    void finishPrevious();
    void refuseCompletion();

    const WindowDef* def_;
    std::uint64_t serial_;
    std::map<int, Control> controls_;
    std::deque<Event> queue_;
    Event current_;
    bool consumed_ = true;
    bool open_ = false;
    bool closed_ = false;
    bool acceptAll_ = false;
    std::vector<int> validationQueue_;
    int focus_ = 0;
    Thread* thread_ = nullptr;
    std::uint64_t version_ = 0;
};

} // namespace qv::rt
