/*
 * Turns a record of sent SQL into a one-line text and a longer tip, and puts both on a window's
 * control. showSql() takes the line from sqlLine() and the tip from sqlTip(), which keep the same
 * order: a refusal first, then the statement, its values and the parent lookups. addSqlLine() puts
 * the prompt and the read-only line into a window definition.
 */
#include "list/sql_line.hpp"

#include <string_view>
#include <vector>

namespace qv::list {

namespace {

// One line: a message from the database may run over several.
std::string flat(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c == '\n' || c == '\r') {
            // A run of breaks gives one blank and leading breaks give none: "a\r\nb" becomes "a
            // b".
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : std::string(between)) + p;
    return out;
}

// Long statements broken at blanks, so that a tip stays on the screen.
std::string wrapped(std::string_view s, std::size_t width) {
    std::string out;
    std::size_t column = 0;
    while (!s.empty()) {
        std::size_t word = s.find(' ');
        std::string_view w = s.substr(0, word);
        // The 1 is the blank before the word. With width 100 and column 95, a word of 4 still
        // fits, one of 5 starts a new line. A word longer than the width is never split.
        if (column > 0 && column + 1 + w.size() > width) {
            out += "\n    ";
            column = 4;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += w;
        column += w.size();
        // Without the npos case, word + 1 would wrap to 0 and the last word would repeat for ever.
        s = word == std::string_view::npos ? std::string_view() : s.substr(word + 1);
    }
    return out;
}

constexpr std::size_t TipWidth = 100;

constexpr int SqlLineHeight = 12, PromptWidth = 18;

} // namespace

std::string sqlLine(const rt::SentSql& sent) {
    if (sent.text.empty()) return {};
    std::string line;
    if (!sent.refusal.empty()) line = "Refused by the database: " + flat(sent.refusal) + " -- ";
    line += flat(sent.text);
    if (!sent.params.empty()) line += "  -- values: " + joined(sent.params, ", ");
    if (!sent.lookups.empty())
        line += "  -- then each parent by its key: " + joined(sent.lookups, "; ");
    return line;
}

std::string sqlTip(const rt::SentSql& sent) {
    if (sent.text.empty()) return {};
    std::string tip;
    if (!sent.refusal.empty()) tip = "Refused by the database:\n" + sent.refusal + "\n\n";
    // Flattened first, since wrapped() breaks only at blanks and would count on past a line break.
    tip += wrapped(flat(sent.text), TipWidth);
    if (!sent.params.empty()) tip += "\n\nValues, in order: " + joined(sent.params, ", ");
    if (!sent.lookups.empty()) tip += "\n\nThen each parent row by its key:";
    for (const std::string& l : sent.lookups) tip += "\n" + wrapped(l, TipWidth);
    return tip;
}

void showSql(rt::Window& w, int line, const rt::SentSql& sent) {
    rt::Control* c = w.control(line);
    if (!c) return;
    std::string text = sqlLine(sent);
    // An unchanged line leaves the control alone, tip included.
    if (text == c->text) return;
    c->tip = sqlTip(sent);
    w.setText(line, std::move(text));
}

// Prompt and line share the width: x 5 and width 200 put the prompt at 5 to 23 and the line at 23
// to 205.
void addSqlLine(rt::WindowDef& def, int prompt, int line, int x, int y, int width, int parent) {
    def.controls.push_back({.number = prompt, .type = rt::ControlType::Prompt,
                            .use = "?SQLPROMPT", .text = "&SQL:",
                            .at = {x, y + 2, PromptWidth, 8}, .parent = parent});
    def.controls.push_back({.number = line, .type = rt::ControlType::Text, .use = "?SQL",
                            .at = {x + PromptWidth, y, width - PromptWidth, SqlLineHeight},
                            .parent = parent, .readOnly = true});
}

} // namespace qv::list
