// What this process has asked of its databases: statements executed and rows
// fetched, counted by the connection, so that a benchmark can say what one
// operation cost in round trips and rows.
#pragma once

#include <cstdint>

namespace qv::odbc {

struct Traffic {
    std::uint64_t statements = 0; // executes and catalog calls
    std::uint64_t rows = 0;       // rows fetched from results
};

// Since the process started; take the difference around an operation.
Traffic traffic();

} // namespace qv::odbc
