// What a list of records does around the list engine, wherever it stands: its
// buttons (hidden, reached through the popup menu, the hot keys and the frame
// toolbar), and the calls of its table's record form with the loop through
// which the form asks to move to another record. A table browse owns one;
// so does a record form for its child list.
#pragma once

#include "browse/browse.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace qv::browse {

struct ListOwner {
    rt::Window* window = nullptr;
    list::Engine* list = nullptr;
    rt::Table* primary = nullptr; // of the view
    rt::View* view = nullptr;
    std::string_view form;        // the record form it calls
    Controls n;                   // select 0: no Select button; help: the toolbar's Help
    bool selectMode = false;      // called to pick a record
    std::int32_t* request = nullptr;  // the owner's local request and response
    std::int32_t* response = nullptr;
    std::int32_t requestAtEntry = 0;
    std::function<void()> prime;  // fills the linking fields of a record to insert
};

class ListActions {
public:
    explicit ListActions(ListOwner owner) : o_(std::move(owner)) {}

    // The frame toolbar serves the list (list mode).
    void claimToolbar();
    // A toolbar button accepted while the list owns the toolbar.
    void toolbarButton(int button);
    // An event of the list control.
    void listEvent(int event);
    // An accepted event on Select or a record button; false when `control`
    // is none of them (Close and Help are the window's).
    bool button(int control);
    // The popup menu of a right click on the list (the engine's popup callback).
    void popupMenu();
    // An alert key on the list: the hot keys of the buttons, else the locator.
    void listKey();

private:
    rt::Window& win() { return *o_.window; }
    list::Engine& list() { return *o_.list; }
    void edit(std::int32_t request);
    void runForm();
    void move(int event);

    ListOwner o_;
};

} // namespace qv::browse
