// The procedure of a window that is one list on the list engine, a table
// browse or a view browse. It runs the window as both do: the tables opened,
// the window loaded and opened at its least size with the resizer on it, the
// window events answered alike, the list's events routed to the engine, Close
// and Help, the SQL line under the list, and the frame toolbar claimed while
// the window has it and released when it closes. What the owners do
// differently (the engine's data, their list's keys, their record buttons,
// popup menu and toolbar buttons) they give through the hooks.
#pragma once

#include "common/procedure.hpp"
#include "common/rescode.hpp"
#include "list/engine.hpp"
#include "list/window_def.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qv::list {

// The sort orders of a sheet's tabs, in tab order. Sort order k is tab k + 1,
// and the first tab the last sort order. A tab without a record filter has none.
template <typename Tab> std::vector<SortOrder> ordersOf(const std::vector<Tab>& tabs) {
    std::vector<SortOrder> orders;
    for (std::size_t t = 1; t <= tabs.size(); ++t) {
        const Tab& tab = tabs[t % tabs.size()];
        if constexpr (requires { tab.filter; })
            orders.push_back({tab.key, tab.filter, tab.locator});
        else
            orders.push_back({tab.key, {}, tab.locator});
    }
    return orders;
}

// What a list window is, from its instance; what its engine is given is a
// ListSetup, which the owner's setUp() completes.
struct WindowSetup {
    std::string_view procedure;               // its window is the procedure's
    std::span<const std::string_view> tables; // opened in this order
    Controls n;                               // of its window, from its instance
    std::vector<SortOrder> orders;            // by tab
    std::string_view tableName;               // named when a read fails
};

class ListWindow : public common::Procedure {
public:
    // Runs the window until it closes; the toolbar is released in any case.
    void run();

protected:
    ListWindow(WindowSetup setup, rt::ViewDecl view);
    ~ListWindow();

    // The owner's part of the engine's data (its row fields above all), once
    // the window is loaded; the rest is filled in already.
    virtual void setUp(ListSetup& s) = 0;
    // After the window opened, before its first event: what the owner needs
    // of the open window and the engine.
    virtual void opened() {}
    // Which toolbar buttons work for the window while it has the toolbar.
    virtual void claimForList() = 0;
    // A toolbar button accepted while the window has the toolbar.
    virtual void toolbarButton(int button) = 0;
    // An alert key on the list.
    virtual void listKey() = 0;
    // A right click on the list.
    virtual void popupMenu() = 0;
    // An accepted button other than Close and Help.
    virtual void button(int) {}

    Engine& list() { return *list_; }
    const Controls& controls() const { return setup_.n; }

    // The view the list pages through; declared before the engine, which
    // points to it, so that it goes last.
    rt::View view_;

private:
    void prepare();
    void loop();
    bool windowEvent();
    void fieldEvent();
    void controlEvent(int control, int event);
    void claimToolbar();

    const WindowSetup setup_;
    std::optional<Engine> list_;
    common::Resizer resizer_;
    bool initialised_ = false;
    int toolbarMode_ = 0;
};

} // namespace qv::list
