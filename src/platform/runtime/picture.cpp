/*
 * Turns short format codes into Picture and ListColumn values, then uses a picture to show a value
 * and to judge text typed for a field. The parsers walk the text with one shared position that
 * readInt and readAlign advance past what they consume, so the order of the calls is the grammar.
 * Malformed codes end in std::invalid_argument. The checks build on each other: refusal asks the
 * field check, which first asks the check of the text alone.
 */
#include "platform/runtime/picture.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace qv::rt {

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Needs at least one digit and takes no sign; i is left on the first character that is not a
// digit.
int readInt(std::string_view s, std::size_t& i) {
    int v = 0;
    bool any = false;
    while (i < s.size() && isDigit(s[i])) {
        int d = s[i++] - '0';
        // Tested before multiplying, since signed overflow is undefined: at v = 214748364 a next
        // digit 7 gives exactly 2147483647 and passes, while 8 throws.
        if (v > (std::numeric_limits<int>::max() - d) / 10)
            throw std::invalid_argument("number too large in \"" + std::string(s) + "\"");
        v = v * 10 + d;
        any = true;
    }
    if (!any) throw std::invalid_argument("number expected in \"" + std::string(s) + "\"");
    return v;
}

Align readAlign(std::string_view s, std::size_t& i, int& indent) {
    Align a = Align::Left;
    if (i < s.size()) {
        switch (std::toupper(static_cast<unsigned char>(s[i]))) {
        case 'L': a = Align::Left; break;
        case 'R': a = Align::Right; break;
        case 'C': a = Align::Center; break;
        case 'D': a = Align::Decimal; break;
        // Any other character is left unread for the caller, so a missing letter means Left, and
        // an indent is read only after a letter.
        default: return a;
        }
        ++i;
    }
    if (i < s.size() && s[i] == '(') {
        ++i;
        indent = readInt(s, i);
        if (i >= s.size() || s[i] != ')') throw std::invalid_argument("')' expected in format");
        ++i;
    }
    return a;
}

} // namespace

Picture Picture::parse(std::string_view p) {
    if (!p.empty() && p.front() == '@') p.remove_prefix(1);
    Picture pic;
    // An empty picture, or "@" alone, is a string of width 0, which format and accepts take as no
    // limit.
    if (p.empty()) return pic;
    char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(p.front())));
    std::size_t i = 1;
    if (kind == 'n') {
        pic.kind = Kind::Number;
        if (i < p.size() && p[i] == '-') {
            pic.leadingMinus = true;
            ++i;
        }
    } else if (kind != 's') {
        throw std::invalid_argument("unknown picture \"" + std::string(p) + "\"");
    }
    pic.width = readInt(p, i);
    return pic;
}

std::string Picture::format(const Var& v) const {
    if (kind == Kind::String) {
        std::string t = v.text();
        // Cut first and trimmed after, so that blanks left at the end by the cut go too.
        if (width > 0) t.resize(utf8Prefix(t, static_cast<std::size_t>(width)));
        return std::string(trimRight(t));
    }
    return std::to_string(v.number());
}

bool Picture::accepts(std::string_view text) const {
    if (width > 0 && text.size() > static_cast<std::size_t>(width)) return false;
    if (kind == Kind::String) return true;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == '-' && leadingMinus) ++i;
    // After the digits only blanks may follow: " -12 " passes with leadingMinus, "1 2" does not.
    // No digit is required, so empty text passes.
    for (; i < text.size(); ++i)
        if (!isDigit(text[i])) return text.substr(i).find_first_not_of(' ') == std::string::npos;
    return true;
}

bool Picture::accepts(std::string_view text, FieldType into) const {
    if (!accepts(text)) return false;
    if (kind != Kind::Number || isText(into)) return true;
    // Compared in 64 bits before any narrowing: 40000 is refused for a Short instead of wrapping
    // to a negative value.
    std::int64_t v = parseNumber(text);
    switch (into) {
    case FieldType::Long: return v >= INT32_MIN && v <= INT32_MAX;
    case FieldType::Short: return v >= INT16_MIN && v <= INT16_MAX;
    case FieldType::Byte: return v >= 0 && v <= UINT8_MAX;
    default: return true;
    }
}

std::string Picture::refusal(std::string_view text, FieldType into) const {
    if (accepts(text, into)) return {};
    if (kind == Kind::String)
        return "At most " + std::to_string(width) +
               (width == 1 ? " character fits" : " characters fit") + " here.";
    if (isText(into)) return "Type a whole number.";
    std::int64_t low = 0, high = 0;
    switch (into) {
    case FieldType::Long: low = INT32_MIN, high = INT32_MAX; break;
    case FieldType::Short: low = INT16_MIN, high = INT16_MAX; break;
    default: low = 0, high = UINT8_MAX; break;
    }
    // Without a sign in the picture no negative can be typed, so a Short is announced as 0 to
    // 32767.
    if (!leadingMinus) low = std::max<std::int64_t>(low, 0);
    return "Type a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ".";
}

std::vector<ListColumn> parseListFormat(std::string_view f) {
    // Per column: width, alignment with indent, flags ('|' border, 'M'
    // resizable), ~header~ with its own alignment, @picture@.
    std::vector<ListColumn> cols;
    std::size_t i = 0;
    // Each pass must begin with a width, so a stray character left by the previous column makes
    // readInt throw rather than loop forever.
    while (i < f.size()) {
        ListColumn c;
        c.width = readInt(f, i);
        c.align = readAlign(f, i, c.indent);
        while (i < f.size()) {
            char flag = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i])));
            if (flag == '|') {
                c.rightBorder = true;
            } else if (flag == 'M') {
                c.resizable = true;
            } else if (flag == 'S') { // horizontal scrolling over so many characters
                ++i;
                c.scrollWidth = 1;
                if (i < f.size() && f[i] == '(') {
                    ++i;
                    c.scrollWidth = readInt(f, i);
                    if (i >= f.size() || f[i] != ')') throw std::invalid_argument("')' expected");
                    ++i;
                }
                // The position is already past 'S' and its count; the shared increment below would
                // swallow the next character.
                continue;
            } else {
                break;
            }
            ++i;
        }
        if (i < f.size() && f[i] == '~') {
            auto end = f.find('~', i + 1);
            if (end == std::string_view::npos) throw std::invalid_argument("unclosed header");
            c.header = f.substr(i + 1, end - i - 1);
            i = end + 1;
            c.headerAlign = readAlign(f, i, c.headerIndent);
        }
        if (i < f.size() && f[i] == '@') {
            auto end = f.find('@', i + 1);
            if (end == std::string_view::npos) throw std::invalid_argument("unclosed picture");
            // The '@' goes back in front, and the picture stays text here: it is not checked until
            // Picture::parse reads it.
            c.picture = "@" + std::string(f.substr(i + 1, end - i - 1));
            i = end + 1;
        }
        cols.push_back(std::move(c));
    }
    return cols;
}

} // namespace qv::rt
