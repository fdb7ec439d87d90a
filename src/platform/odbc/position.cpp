/*
 * Turns a key number and its order values into one line of printable text and back. encodePosition
 * writes the key, a colon and the values separated by commas: numbers bare, texts behind a quote
 * with percent escapes, NULL as a tilde. decodePosition takes the same form apart and returns
 * nothing at the first part that does not fit, so a damaged text never gives half a position. Both
 * use plain, so what one leaves unescaped is what the other accepts bare.
 */
#include "platform/odbc/position.hpp"

#include "platform/runtime/field.hpp"

#include <charconv>

namespace qv::odbc {

namespace {

// Comma, percent, quote and tilde are left out, so a character of a text cannot be taken for a
// separator or a marker.
bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::int64_t> number(std::string_view s) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

} // namespace

std::string encodePosition(const Position& p) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = std::to_string(p.key) + ":";
    for (std::size_t i = 0; i < p.values.size(); ++i) {
        if (i) out += ',';
        const Cell& c = p.values[i];
        if (const auto* n = std::get_if<std::int64_t>(&c)) {
            out += std::to_string(*n);
        } else if (const auto* s = std::get_if<std::string>(&c)) {
            // Trailing blanks do not count in a fixed-width text.
            out += '\'';
            for (char ch : rt::trimRight(*s)) {
                if (plain(ch)) {
                    out += ch;
                } else {
                    // As unsigned char a byte from 0x80 up gives a high digit of 8 to F; a
                    // negative char would index before the digits.
                    auto b = static_cast<unsigned char>(ch);
                    out += '%';
                    out += hex[b >> 4];
                    out += hex[b & 15];
                }
            }
        } else {
            out += '~';
        }
    }
    // Cut to the room a list keeps for it, a position could name another
    // record: one too long names none.
    if (out.size() > maxPositionLength) return "!";
    return out;
}

std::optional<Position> decodePosition(std::string_view text) {
    text = rt::trimRight(text);
    if (text.size() > maxPositionLength) return std::nullopt;
    auto colon = text.find(':');
    // The "!" written for a position too long has no colon and ends here.
    if (colon == std::string_view::npos) return std::nullopt;
    auto key = number(text.substr(0, colon));
    if (!key || *key < 0 || *key > 255) return std::nullopt;
    Position p;
    p.key = static_cast<int>(*key);
    std::string_view rest = text.substr(colon + 1);
    if (rest.empty()) return std::nullopt;
    while (true) {
        auto comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        if (item == "~") {
            p.values.emplace_back();
        } else if (!item.empty() && item.front() == '\'') {
            std::string s;
            for (std::size_t i = 1; i < item.size(); ++i) {
                if (item[i] != '%') {
                    if (!plain(item[i])) return std::nullopt;
                    s += item[i];
                    continue;
                }
                // An escape cut short counts as a bad digit: "%2" at the end leaves lo at -1,
                // while "%20" gives 2 * 16 + 0 = 32, a blank.
                int hi = i + 1 < item.size() ? hexDigit(item[i + 1]) : -1;
                int lo = i + 2 < item.size() ? hexDigit(item[i + 2]) : -1;
                if (hi < 0 || lo < 0) return std::nullopt;
                s += static_cast<char>(hi * 16 + lo);
                i += 2;
            }
            p.values.emplace_back(std::move(s));
        } else {
            auto n = number(item);
            if (!n) return std::nullopt;
            p.values.emplace_back(*n);
        }
        if (comma == std::string_view::npos) break;
        // After a trailing comma the rest is empty; the next round then reads an empty item, which
        // number refuses.
        rest.remove_prefix(comma + 1);
    }
    return p;
}

} // namespace qv::odbc
