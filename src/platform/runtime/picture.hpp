// Display pictures ("@n-13", "@s20") and list column formats
// ("80L(2)|M~Name~L(2)@s20@60R(2)|M~Salesman~C(0)@n-13@").
#pragma once

#include "platform/runtime/field.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::rt {

struct Picture {
    enum class Kind { String, Number } kind = Kind::String;
    int width = 0;          // characters
    bool leadingMinus = false;
    static Picture parse(std::string_view picture); // "@s20", "s20", "@n-13", "n-13"
    std::string format(const Var& v) const;         // the text shown for a value
    // Whether text typed into an entry fits the picture (length and, for
    // numbers, an optional sign and digits).
    bool accepts(std::string_view text) const;
    // The same, and a number must fit the field it goes into: never wrapped
    // or cut into another value.
    bool accepts(std::string_view text, FieldType into) const;
    // Why the text cannot go into the field, for the user ("Type a whole
    // number from -2147483648 to 2147483647."); empty when it can.
    std::string refusal(std::string_view text, FieldType into) const;
};

enum class Align { Left, Right, Center, Decimal };

struct ListColumn {
    int width = 0;              // dialog units
    Align align = Align::Left;
    int indent = 0;
    bool rightBorder = false;   // '|'
    bool resizable = false;     // 'M'
    int scrollWidth = 0;        // 'S(n)': scrolls horizontally over n characters
    std::string header;
    Align headerAlign = Align::Left;
    int headerIndent = 0;
    std::string picture;        // "@s20"
};

// Parses a list format; throws std::invalid_argument on a malformed one.
std::vector<ListColumn> parseListFormat(std::string_view format);

} // namespace qv::rt
