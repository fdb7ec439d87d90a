// Record positions: the key a position belongs to and the values of that
// key's order (its components and the primary key), as printable text with
// no blanks, so that a fixed-width field holding it gives it back unchanged.
// "2:'FL,17" is the record with State "FL" and ID 17 in the order of key 2.
#pragma once

#include "platform/odbc/connection.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::odbc {

// The longest position text; a longer one is no position.
constexpr std::size_t maxPositionLength = 512;

struct Position {
    int key = 0;
    std::vector<Cell> values;
};

std::string encodePosition(const Position& p);
std::optional<Position> decodePosition(std::string_view text);

} // namespace qv::odbc
