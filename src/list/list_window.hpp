// The procedure of a window that is one list on the list engine, a table
// browse or a view browse. It runs the window as both do: the tables opened,
// the window loaded and opened at its least size with the resizer on it, the
// window events answered alike, and the frame toolbar claimed while the
// window has it and released when it closes. What the owners do differently
// (the engine's data, their list's keys, their buttons and toolbar buttons)
// they give through the hooks.
#pragma once

#include "common/procedure.hpp"
#include "common/rescode.hpp"
#include "list/engine.hpp"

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
// ListSetup, from the owner's listSetup().
struct WindowSetup {
    std::string_view procedure;               // its window is the procedure's
    std::span<const std::string_view> tables; // opened in this order
    int list = 1, sheet = 0;                  // the list control and the sheet of its tabs
};

class ListWindow : public common::Procedure {
public:
    // Runs the window until it closes; the toolbar is released in any case.
    void run();

protected:
    ListWindow(WindowSetup setup, rt::ViewDecl view);
    ~ListWindow();

    // The engine's data, once the window is loaded.
    virtual ListSetup listSetup() = 0;
    // After the window opened, before its first event: what the owner needs
    // of the open window and the engine.
    virtual void opened() {}
    // Which toolbar buttons work for the window while it has the toolbar.
    virtual void claimForList() = 0;
    // A toolbar button accepted while the window has the toolbar.
    virtual void toolbarButton(int button) = 0;
    // An event of the list control.
    virtual void listEvent(int event) = 0;
    // An event of any control but the list and the sheet.
    virtual void controlEvent(int control, int event) = 0;
    // After every event, whoever took it.
    virtual void afterEvent() {}

    Engine& list() { return *list_; }

    // The view the list pages through; declared before the engine, which
    // points to it, so that it goes last.
    rt::View view_;

private:
    void prepare();
    void loop();
    bool windowEvent();
    void fieldEvent();
    void claimToolbar();

    const WindowSetup setup_;
    std::optional<Engine> list_;
    common::Resizer resizer_;
    bool initialised_ = false;
    int toolbarMode_ = 0;
};

} // namespace qv::list
