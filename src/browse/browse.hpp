// The table browses: one procedure template, eight rows of data. Each is an
// MDI child on a thread of its own that pages through one table.
#pragma once

#include "list/engine.hpp"
#include "list/window_def.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::browse {

// One tab of a browse: the key it sorts by, its record filter and locator.
struct Tab {
    std::string_view key;
    std::string_view filter;
    std::optional<list::Locator> locator;
};

struct Instance {
    std::string_view procedure; // "BrowsePerson"
    std::string_view primary;   // the table it browses
    std::string_view form;      // the record form it calls
    std::vector<std::string_view> tables; // opened in this order
    std::string_view tableName; // named when a read fails
    std::vector<std::string_view> shown;  // row fields that are columns
    std::vector<std::string_view> extra;  // row fields that are not
    std::string_view format;    // the list's column format
    std::vector<Tab> tabs;      // in tab order; the first one is shown at the start
    std::string_view sqlFilter;
    std::string_view title;
    int width = 0;              // of the window; every browse is 170 high, SQL line aside
    list::ButtonsAt at;
    bool select() const { return at.select != 0; }
};

const std::vector<Instance>& instances();
const Instance* instance(std::string_view procedure);

// Makes the eight browse windows known to the runtime.
void registerWindows();

// The procedure that browses with an instance, to start on a thread; empty
// for a name that is no browse.
std::function<void()> procedure(std::string_view name);

// The record forms the browses call, by name. A form that is not there yet
// leaves its browse's request cancelled.
void registerForm(std::string_view name, std::function<void()> form);
const std::function<void()>* form(std::string_view name);

// Control numbers of a browse window, from its instance.
using Controls = list::Controls;
Controls controlsOf(const Instance& in);

} // namespace qv::browse
