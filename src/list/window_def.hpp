// The window of a list, built from its instance row: the list on a sheet of
// tabs, the buttons it keeps hidden for the hot keys, the popup menu and the
// frame toolbar, and the SQL line under the sheet. The table browses and the
// view browses build their windows and number their controls by it.
#pragma once

#include "platform/runtime/window.hpp"

#include <string_view>
#include <vector>

namespace qv::list {

// Control numbers of a list window: the list, its record buttons, the sheet
// and its tabs, Close, Help, then the SQL line's prompt and the line.
struct Controls {
    int list = 1, select = 0, insert = 0, change = 0, erase = 0, sheet = 0, firstTab = 0,
        close = 0, help = 0, sqlPrompt = 0, sql = 0;
};

// Where the buttons of a list window stand (dialog units; all hidden).
struct ButtonsAt {
    int select = 0; // x of Select, 0 for a list without one
    int selectY = 166;
    int insert = 0, change = 0, erase = 0; // at y 130; 0: a list that changes no record
    int close = 0, help = 0;               // at y 152
};

struct WindowShape {
    std::string_view procedure;
    std::string_view title;
    int width = 0, height = 170; // as the instance gives it; the SQL line adds to the height
    std::string_view format;     // the list's column format
    std::vector<std::string_view> tabs; // each tab's text, its key, in tab order
    ButtonsAt at;
};

Controls controlsOf(const WindowShape& s);
rt::WindowDef windowDef(const WindowShape& s);

} // namespace qv::list
