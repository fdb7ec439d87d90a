// The option sets the report tries: every join type the join settings offer,
// every nesting, the primary key in ORDER BY off and on.
#include "reports/report.hpp"

namespace qv::reports {

namespace {

// The empty name stands for the default join type and is shown as (Default). The order here is the
// order of the matrix columns.
constexpr std::string_view joinTypes[] = {"", "DB2", "FirstSQL", "Inner", "Microsoft", "None",
                                          "Watcom"};
constexpr std::string_view nestings[] = {"TRUE", "Partial", "FALSE"};

std::string_view nestingLabel(std::string_view n) {
    return n == "TRUE" ? "Full" : n == "Partial" ? "Partial" : "None";
}

} // namespace

// DB2 with Partial and the primary key gives /JoinType=DB2 /Nesting=Partial /UsePrimary=TRUE.
// Defaults for the join type and the primary key are left unsaid; the nesting is always written.
std::string OptionSet::options() const {
    std::string s;
    if (!joinType.empty()) s = "/JoinType=" + std::string(joinType);
    s += " /Nesting=" + std::string(nesting);
    if (usePrimary) s += " /UsePrimary=TRUE";
    return s;
}

std::string OptionSet::label() const {
    return std::string(joinType.empty() ? "(Default)" : joinType) + ", nesting " +
           std::string(nestingLabel(nesting)) +
           (usePrimary ? ", primary key in ORDER BY" : ", no primary key in ORDER BY");
}

std::string OptionSet::shortLabel() const {
    return std::string(joinType.empty() ? "(Default)" : joinType) + ", " +
           std::string(nestingLabel(nesting)) + (usePrimary ? ", pk on" : ", pk off");
}

// Built once, on the first call: 7 * 3 * 2 = 42 sets. A cell's index in a view is its index here,
// so index 9 = 6 + 2 + 1 is DB2, Partial, primary key on.
const std::vector<OptionSet>& optionSets() {
    static const std::vector<OptionSet> sets = [] {
        std::vector<OptionSet> out;
        for (std::string_view j : joinTypes)
            for (std::string_view n : nestings)
                for (bool p : {false, true}) out.push_back({j, n, p});
        return out;
    }();
    return sets;
}

} // namespace qv::reports
