/*
 * Turns one WindowShape into a window definition in two steps: controlsOf hands out the control
 * numbers, then windowDef places the controls under them. Both must agree on which optional
 * controls exist; a number left at 0 in Controls means the window has no such control. The numbers
 * shift with the optional buttons and the count of tabs, so they have to be taken from controlsOf
 * for the same shape.
 */
#include "list/window_def.hpp"

#include "common/instances.hpp"
#include "list/sql_line.hpp"

#include <string>

namespace qv::list {

namespace {

using common::keep;

bool recordButtons(const WindowShape& s) { return s.at.insert != 0; }

} // namespace

Controls controlsOf(const WindowShape& s) {
    Controls c;
    int next = 2;
    if (s.at.select) c.select = next++;
    if (recordButtons(s)) {
        c.insert = next++;
        c.change = next++;
        c.erase = next++;
    }
    c.sheet = next++;
    c.firstTab = next;
    next += static_cast<int>(s.tabs.size());
    c.close = next++;
    c.help = next++;
    c.sqlPrompt = next++;
    c.sql = next;
    return c;
}

rt::WindowDef windowDef(const WindowShape& s) {
    Controls n = controlsOf(s);
    int w = s.width;
    auto button = [](int number, std::string_view use, std::string_view text, int x, int y) {
        return rt::ControlDef{.number = number, .type = rt::ControlType::Button, .use = use,
                              .text = text, .at = {x, y, 45, 14}, .hidden = true};
    };
    // The joined text is a temporary, so it goes through keep before a control definition refers
    // to it.
    auto suffixed = [](std::string_view use, int number) {
        return keep(std::string(use) + ":" + std::to_string(number));
    };
    rt::WindowDef def{.id = keep(common::windowId(s.procedure)),
                      .title = s.title,
                      .at = {rt::DefaultPos, rt::DefaultPos, w, s.height + SqlLineRoom},
                      .resizable = true};
    def.controls.push_back({.number = n.list, .type = rt::ControlType::List, .use = "?BROWSE:1",
                            .text = "Browsing Records", .at = {8, 20, w - 16, 142},
                            .format = s.format});
    if (n.select)
        def.controls.push_back(button(n.select, "?SELECT:2", "&Select", s.at.select, s.at.selectY));
    if (recordButtons(s)) {
        def.controls.push_back(
            button(n.insert, suffixed("?INSERT", n.insert), "&Insert", s.at.insert, 130));
        def.controls.push_back(
            button(n.change, suffixed("?CHANGE", n.change), "&Change", s.at.change, 130));
        def.controls.push_back(
            button(n.erase, suffixed("?DELETE", n.erase), "&Delete", s.at.erase, 130));
    }
    def.controls.push_back({.number = n.sheet, .type = rt::ControlType::Sheet,
                            .use = "?CURRENTTAB", .at = {4, 4, w - 8, 162}});
    // The suffix counts from 2 whatever the control's number: the first tab is ?TAB:2 even where
    // firstTab is 7.
    for (std::size_t t = 0; t < s.tabs.size(); ++t)
        def.controls.push_back({.number = n.firstTab + static_cast<int>(t),
                                .type = rt::ControlType::Tab,
                                .use = suffixed("?TAB", static_cast<int>(t) + 2),
                                .text = s.tabs[t], .parent = n.sheet});
    def.controls.push_back(button(n.close, "?CLOSE", "Close", s.at.close, 152));
    def.controls.push_back(button(n.help, "?HELP", "Help", s.at.help, 152));
    addSqlLine(def, n.sqlPrompt, n.sql, 4, s.height, w - 8);
    return def;
}

} // namespace qv::list
