// The view browses: one read-only procedure template over the eight joined
// views, eight rows of data. Each is an MDI child on a thread of its own that
// pages through one view and shows the SQL its last page read sent.
#pragma once

#include "list/engine.hpp"
#include "list/window_def.hpp"
#include "platform/runtime/file.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::views {

// One tab: the key of the primary table it sorts by; the first has the locator.
struct Tab {
    std::string_view key;
    std::optional<list::Locator> locator;
};

struct Instance {
    std::string_view procedure;           // "ChildParent", also the joined view's name
    std::string_view title;
    int width = 0, height = 0;            // of the window as specified, in dialog units
    std::string_view format;              // the list's column format
    std::vector<std::string_view> shown;  // row fields that are columns, of any table of the view
    std::vector<std::string_view> extra;  // row fields that restore the record buffers
    std::vector<Tab> tabs;                // in tab order; the first one is shown at the start
    std::vector<std::string_view> tables; // opened in this order
    std::string_view tableName;           // named when a read fails: the primary table's
};

const std::vector<Instance>& instances();
const Instance* instance(std::string_view procedure);

// Makes the eight view browse windows known to the runtime.
void registerWindows();

// The procedure that browses a view, to start on a thread; empty for a name
// that is no view browse.
std::function<void()> procedure(std::string_view name);

// Control numbers of a view browse window, from its instance.
using Controls = list::Controls;
Controls controlsOf(const Instance& in);

// The table of the view a row field ("STAALIAS:NAME") belongs to, by its prefix.
rt::Table* tableOfField(std::string_view field);

} // namespace qv::views
