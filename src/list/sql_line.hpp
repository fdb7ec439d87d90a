// The line under a list that shows the SQL its last page read sent: what it
// says, and its controls in a window definition. Every list window has one,
// so that no filter of a list is a surprise.
#pragma once

#include "platform/runtime/file.hpp"
#include "platform/runtime/window.hpp"

#include <string>

namespace qv::list {

// The one line: the statement with the values it was sent with, or the
// database's refusal first; and the same in full, for its tip.
std::string sqlLine(const rt::SentSql& sent);
std::string sqlTip(const rt::SentSql& sent);

// The line follows the statement the view sent last; a line that already
// says it is left alone.
void showSql(rt::Window& w, int line, const rt::SentSql& sent);

// The room the line takes under what stands above it, in dialog units.
constexpr int SqlLineRoom = 15;

// The prompt "&SQL:" and the read-only line after it, at (x, y), `width`
// wide in all, on `parent` (a tab, or 0 for the window).
void addSqlLine(rt::WindowDef& def, int prompt, int line, int x, int y, int width,
                int parent = 0);

} // namespace qv::list
