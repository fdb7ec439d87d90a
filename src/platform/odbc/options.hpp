// The driver options string ("/JoinType=Inner /Nesting=Partial /UsePrimary=TRUE"),
// read at every open, and the answers to the driver commands that ask for it.
// The words and what each option produces are the phrasing table (joins.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::odbc {

// Default: the options string names no join type; the driver picks one
// from what the data source reports.
enum class JoinType { Default, DB2, FirstSQL, Inner, Microsoft, None, Watcom };
enum class Nesting { Full, Partial, Flat }; // "TRUE", "Partial", "FALSE"

struct Options {
    JoinType joinType = JoinType::Default;
    Nesting nesting = Nesting::Full;
    bool usePrimary = false;

    // Names are matched without regard to case, and so are the words. A
    // word the driver does not know means what the join settings show for
    // it: Watcom, no nesting, no primary key.
    static Options parse(std::string_view text);

    // The join type in force: Default becomes Microsoft where the data
    // source joins left outer, None where it cannot.
    JoinType effectiveJoinType(bool leftOuterJoins) const;

    // "/JoinType", "/Nesting", "/UsePrimary": the setting in force, in the
    // upper-case words the join settings read ("MICROSOFT", "PARTIAL",
    // "TRUE"); any other command has no answer here.
    std::optional<std::string> answer(std::string_view command, bool leftOuterJoins) const;
};

} // namespace qv::odbc
