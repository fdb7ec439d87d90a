// The driver options string ("/JoinType=Inner /Nesting=Partial /UsePrimary=TRUE"),
// read at every open, and the answers to the driver commands that ask for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::odbc {

struct Options {
    // Upper case, as the commands answer them. What the string does not name
    // keeps the driver's default.
    std::string joinType = "MICROSOFT";
    std::string nesting = "TRUE";
    bool usePrimary = false;

    static Options parse(std::string_view text);
    // "/JoinType", "/Nesting", "/UsePrimary": the current setting; any other
    // command has no answer here.
    std::optional<std::string> answer(std::string_view command) const;
};

} // namespace qv::odbc
