// Field types and packed records: the layout every table buffer, queue entry
// and bound variable shares, so that a whole-record copy or a byte compare
// between equal layouts means what it says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::rt {

enum class FieldType : std::uint8_t {
    Long,    // signed 32-bit
    Short,   // signed 16-bit
    Byte,    // unsigned 8-bit
    String,  // fixed width, space padded, not terminated
    CString, // zero terminated within its width
};

constexpr std::uint16_t naturalWidth(FieldType t) {
    switch (t) {
    case FieldType::Long: return 4;
    case FieldType::Short: return 2;
    case FieldType::Byte: return 1;
    default: return 0;
    }
}

constexpr bool isText(FieldType t) { return t == FieldType::String || t == FieldType::CString; }

struct Field {
    std::string name; // upper case, with prefix where the field belongs to a table
    FieldType type{};
    std::uint16_t width{};
    std::uint16_t offset{};
};

// What a layout is declared from: a name, a type and, for text, a width.
struct FieldSpec {
    std::string_view name;
    FieldType type;
    std::uint16_t width = 0;
};

// Fields in declaration order, packed one after the other.
class Layout {
public:
    Layout() = default;
    Layout(std::initializer_list<FieldSpec> specs) { for (auto& s : specs) append(s); }
    explicit Layout(std::span<const FieldSpec> specs) { for (auto& s : specs) append(s); }

    void append(const FieldSpec& s);
    const std::vector<Field>& fields() const { return fields_; }
    const Field& operator[](std::size_t i) const { return fields_[i]; }
    std::size_t count() const { return fields_.size(); }
    std::size_t size() const { return size_; }
    // Index of a field by name without regard to case, or -1.
    int find(std::string_view name) const;

private:
    std::vector<Field> fields_;
    std::size_t size_ = 0;
};

// A typed view of one field's bytes: a record field, a queue field or a
// procedure's own variable, as entries, filters and lists bind them.
struct Var {
    std::byte* data = nullptr;
    FieldType type = FieldType::Long;
    std::uint16_t width = 4;

    static Var of(std::byte* record, const Field& f) { return {record + f.offset, f.type, f.width}; }
    static Var of(std::int32_t& v) { return {reinterpret_cast<std::byte*>(&v), FieldType::Long, 4}; }
    static Var of(std::int16_t& v) { return {reinterpret_cast<std::byte*>(&v), FieldType::Short, 2}; }
    static Var of(std::uint8_t& v) { return {reinterpret_cast<std::byte*>(&v), FieldType::Byte, 1}; }

    explicit operator bool() const { return data != nullptr; }

    std::int64_t number() const;           // text is read as a decimal number
    std::string text() const;              // full width for STRING, up to the NUL for CSTRING
    std::string trimmed() const;           // without trailing spaces
    void setNumber(std::int64_t v) const;  // text fields receive the decimal text
    void setText(std::string_view s) const; // cut (never inside a UTF-8 character) or padded
                                            // to the width; numbers parse it
    void clear() const;                    // blanks or zero
    void copyFrom(const Var& src) const;   // converting by type, cutting text to width
};

// Text helpers shared by records, filters and the drivers.
std::string_view trimRight(std::string_view s);
std::string upper(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);
// Compares two texts as fixed-width strings do: trailing spaces do not count.
int compareTrimmed(std::string_view a, std::string_view b);
// How many bytes of s fit in `limit` without ending inside a UTF-8
// character: a cut backs off to the start of the character it would split.
// Bytes that are not UTF-8 are cut as bytes.
std::size_t utf8Prefix(std::string_view s, std::size_t limit);
// Decimal text to a number the way the runtime converts: leading spaces, an
// optional sign and digits; anything else ends the number; no digits is 0.
std::int64_t parseNumber(std::string_view s);

// A fixed-width, space-padded text for program globals such as the connect string.
template <std::size_t N> class FixedString {
public:
    FixedString() { clear(); }
    explicit FixedString(std::string_view s) { assign(s); }
    void assign(std::string_view s) { var().setText(s); }
    void clear() { var().clear(); }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_), N}; }
    std::string trimmed() const { return std::string(trimRight(view())); }
    Var var() { return {bytes_, FieldType::String, static_cast<std::uint16_t>(N)}; }
    bool operator==(const FixedString&) const = default;

private:
    std::byte bytes_[N];
};

} // namespace qv::rt
