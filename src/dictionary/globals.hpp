// The program's globals: how a list tells a form what to do and how the form
// ended, and the two strings every SQL table reads when it is opened.
#pragma once

#include "platform/runtime/field.hpp"

#include <cstdint>

namespace qv::dict {

namespace request {
constexpr std::int32_t None = 0;
constexpr std::int32_t Insert = 1;
constexpr std::int32_t Change = 2;
constexpr std::int32_t Delete = 3;
constexpr std::int32_t Select = 4;
} // namespace request

namespace response {
constexpr std::int32_t NotSet = 0;
constexpr std::int32_t Completed = 1;
constexpr std::int32_t Cancelled = 2;
} // namespace response

struct Globals {
    std::int32_t request = 0;
    std::int32_t response = 0;
    std::int32_t navigation = 0; // the toolbar button a form was left through
    rt::FixedString<80> connectString;
    rt::FixedString<80> driverOptions;
    void reset() { *this = Globals{}; }
};

Globals& globals();

} // namespace qv::dict
