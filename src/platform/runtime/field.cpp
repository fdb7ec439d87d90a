/*
 * Moves values between packed record bytes and C++ numbers and texts, and supplies the text
 * helpers this conversion shares with filters and drivers. A Var switches on its field type:
 * integers are loaded and stored by memcpy, and texts are cut by utf8Prefix and padded. When a
 * setter or getter meets the other kind of field it converts and hands over to its counterpart,
 * which handles that type directly, so the two cannot call each other forever. Layout hands out
 * the offsets these views are built on.
 */
#include "platform/runtime/field.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qv::rt {

void Layout::append(const FieldSpec& s) {
    // A width declared for a number is ignored. Each offset is the size before the field is added:
    // Long, Short and a String of 10 land at 0, 4 and 6, and the record is 16 bytes long.
    std::uint16_t width = isText(s.type) ? s.width : naturalWidth(s.type);
    if (width == 0) throw std::invalid_argument("field without width: " + std::string(s.name));
    fields_.push_back({upper(s.name), s.type, width, static_cast<std::uint16_t>(size_)});
    size_ += width;
}

int Layout::find(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (equalsNoCase(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

int compareTrimmed(std::string_view a, std::string_view b) {
    int c = trimRight(a).compare(trimRight(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::size_t utf8Prefix(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s.size();
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    // Byte `limit` exists here, since s is longer. If it starts a character, the cut falls between
    // two characters and nothing has to be given up.
    if (!continuation(limit)) return limit;
    // The lead byte of the character that byte `limit` belongs to, if any.
    std::size_t lead = limit;
    while (lead > 0 && limit - lead < 3 && continuation(lead))
        --lead;
    unsigned char b = byte(lead);
    // With limit 2, "a€" (61 E2 82 AC) stops on 82, finds lead E2 at 1 with length 3, which ends
    // at 4, past the limit, so 1 is returned. A lead without a valid length counts as one byte,
    // which leads to a plain cut at the limit.
    std::size_t length = b >= 0xF8 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (lead + length <= limit) return limit;
    // A sequence that another byte breaks off is no character: bytes again.
    for (std::size_t k = limit + 1; k < std::min(lead + length, s.size()); ++k)
        if (!continuation(k)) return limit;
    return lead;
}

std::int64_t parseNumber(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // Accumulated as a negative number so that the most negative value fits;
    // beyond the range the value is the nearest bound, as databases cast.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        int d = s[i] - '0';
        // The test comes before the multiplication, so nothing overflows. For a last digit 8 the
        // bound is -922337203685477580 and that v still fits; for 9 it is one higher and v becomes
        // lowest, where further digits leave it.
        v = v < (lowest + d) / 10 ? lowest : v * 10 - d;
    }
    if (negative) return v;
    return v == lowest ? std::numeric_limits<std::int64_t>::max() : -v;
}

namespace {

// Fields are packed without alignment, so a Long may follow a Byte at offset 1; memcpy reads it
// where a cast pointer would be undefined.
template <typename T> T load(const std::byte* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> void store(std::byte* p, T v) { std::memcpy(p, &v, sizeof v); }

// Wraps like the runtime's integer stores: the low bits of the value are kept.
template <typename T> T narrow(std::int64_t v) {
    // Going through unsigned keeps the low bits: 70000 stored in a Short reads back as 4464, and
    // 300 in a Byte as 44.
    return static_cast<T>(static_cast<std::uint64_t>(v));
}

} // namespace

std::int64_t Var::number() const {
    switch (type) {
    case FieldType::Long: return load<std::int32_t>(data);
    case FieldType::Short: return load<std::int16_t>(data);
    case FieldType::Byte: return load<std::uint8_t>(data);
    default: return parseNumber(text());
    }
}

std::string Var::text() const {
    const char* p = reinterpret_cast<const char*>(data);
    switch (type) {
    case FieldType::String: return std::string(p, width);
    // The search for the NUL stops at the width, so a field filled to its last byte is not read
    // beyond its end.
    case FieldType::CString: return std::string(p, strnlen(p, width));
    default: return std::to_string(number());
    }
}

std::string Var::trimmed() const { return std::string(trimRight(text())); }

void Var::setNumber(std::int64_t v) const {
    switch (type) {
    case FieldType::Long: store(data, narrow<std::int32_t>(v)); break;
    case FieldType::Short: store(data, narrow<std::int16_t>(v)); break;
    case FieldType::Byte: store(data, narrow<std::uint8_t>(v)); break;
    // The digits are cut from the right when the field is too narrow: 12345 in a String of 3
    // becomes "123".
    default: setText(std::to_string(v));
    }
}

void Var::setText(std::string_view s) const {
    char* p = reinterpret_cast<char*>(data);
    switch (type) {
    case FieldType::String: {
        std::size_t n = utf8Prefix(s, width);
        std::memcpy(p, s.data(), n);
        std::memset(p + n, ' ', width - n);
        break;
    }
    case FieldType::CString: {
        // One byte is kept for the terminator.
        std::size_t n = utf8Prefix(s, width - 1u);
        std::memcpy(p, s.data(), n);
        std::memset(p + n, 0, width - n);
        break;
    }
    default: setNumber(parseNumber(s));
    }
}

void Var::clear() const {
    if (type == FieldType::String)
        std::memset(data, ' ', width);
    else
        std::memset(data, 0, width);
}

// Texts pass through a temporary string, so source and target may overlap. Padding of a STRING
// counts as text and is carried into a CSTRING as far as it fits.
void Var::copyFrom(const Var& src) const {
    if (isText(type) && isText(src.type))
        setText(src.text());
    else if (isText(type))
        setText(std::to_string(src.number()));
    else
        setNumber(src.number());
}

} // namespace qv::rt
