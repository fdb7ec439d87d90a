// Many rows per INSERT: one statement carries a block of records, so the
// round trip and the statement's overhead are paid once per block rather than
// once per row. A block the database refuses is added again row by row, so
// each record gets exactly the outcome a single add would have given it.
#include "platform/odbc/table.hpp"

#include <algorithm>
#include <cstring>

namespace qv::odbc {

namespace {

// Keeps every statement well inside the parameter limits of the databases
// (SQLite 32766, PostgreSQL 65535) and psqlODBC's statement buffers.
constexpr std::size_t MaxParams = 2000;

} // namespace

std::optional<std::vector<rt::Error>> OdbcTable::addMany(const std::byte* records,
                                                         std::size_t count) {
    const std::size_t length = t_.recordLength();
    const std::size_t columns = sql_.columns.size();
    std::vector<rt::Error> outcomes;
    if (!conn_ || columns == 0) return std::nullopt;
    outcomes.reserve(count);
    std::vector<std::byte> kept(t_.record(), t_.record() + length);
    const std::size_t perStatement = std::max<std::size_t>(1, MaxParams / columns);

    for (std::size_t first = 0; first < count; first += perStatement) {
        const std::size_t n = std::min(perStatement, count - first);
        const std::byte* block = records + first * length;
        bool added = false;
        if (n > 1) {
            std::vector<Param> params;
            params.reserve(n * columns);
            for (std::size_t r = 0; r < n; ++r) {
                std::memcpy(t_.record(), block + r * length, length);
                recordParams(params);
            }
            Statement& st = conn_->statement(insertSql(n));
            added = st.execute(params);
            if (!added) {
                // Gone with the connection: no row of the rest would fare better.
                rt::Error e = conn_->error(st.diagnostic());
                if (e.connectionLost) {
                    outcomes.insert(outcomes.end(), count - first, e);
                    break;
                }
            }
        }
        if (added) {
            noteWrite();
            outcomes.insert(outcomes.end(), n, rt::Error{});
            std::memcpy(t_.record(), block + (n - 1) * length, length);
            mine().current = {true, bufferValues(sql_.primary), false, {}};
            continue;
        }
        for (std::size_t r = 0; r < n; ++r) {
            std::memcpy(t_.record(), block + r * length, length);
            outcomes.push_back(add());
        }
    }
    std::memcpy(t_.record(), kept.data(), length);
    return outcomes;
}

} // namespace qv::odbc
