// Many rows per INSERT: one statement carries a block of records, so the
// round trip and the statement's overhead are paid once per block rather than
// once per row. A block the database refuses is added again row by row, so
// each record gets exactly the outcome a single add would have given it.
#include "platform/odbc/table.hpp"

#include <algorithm>
#include <cstring>

namespace qv::odbc {

namespace {

// A text field of a packed record as add() sends it: without trailing blanks.
std::string_view textOf(const std::byte* record, const rt::Field& f) {
    const char* p = reinterpret_cast<const char*>(record + f.offset);
    std::size_t n = f.type == rt::FieldType::CString ? strnlen(p, f.width) : f.width;
    return rt::trimRight({p, n});
}

} // namespace

rt::Error OdbcTable::addBlock(const std::byte* block, std::size_t rows) {
    const rt::Layout& layout = t_.layout();
    const std::size_t length = t_.recordLength();
    Statement& st = conn_->statement(insertSql(rows));
    if (!st.bound()) {
        std::vector<Statement::Slot> slots;
        slots.reserve(rows * layout.count());
        for (std::size_t r = 0; r < rows; ++r)
            for (const rt::Field& f : layout.fields())
                slots.push_back({rt::isText(f.type), f.width});
        if (!st.bindBuffers(slots)) return conn_->error(st.diagnostic());
    }
    std::size_t i = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::byte* record = block + r * length;
        for (const rt::Field& f : layout.fields()) {
            if (rt::isText(f.type))
                st.setText(i, textOf(record, f));
            else
                st.setNumber(i, static_cast<std::int32_t>(
                                    rt::Var::of(const_cast<std::byte*>(record), f).number()));
            ++i;
        }
    }
    if (!st.executeBound()) return conn_->error(st.diagnostic());
    return {};
}

std::optional<std::vector<rt::Error>> OdbcTable::addMany(const std::byte* records,
                                                         std::size_t count) {
    const std::size_t length = t_.recordLength();
    const std::size_t columns = sql_.columns.size();
    std::vector<rt::Error> outcomes;
    if (!conn_ || columns == 0) return std::nullopt;
    outcomes.reserve(count);
    std::vector<std::byte> kept(t_.record(), t_.record() + length);
    const std::size_t perStatement = conn_->dialect().insertRows(columns);

    for (std::size_t first = 0; first < count; first += perStatement) {
        const std::size_t n = std::min(perStatement, count - first);
        const std::byte* block = records + first * length;
        if (n > 1) {
            rt::Error e = addBlock(block, n);
            if (!e) {
                noteWrite();
                outcomes.insert(outcomes.end(), n, rt::Error{});
                std::memcpy(t_.record(), block + (n - 1) * length, length);
                mine().current = {true, bufferValues(sql_.primary), false, {}};
                continue;
            }
            // Gone with the connection: no row of the rest would fare better.
            if (e.connectionLost) {
                outcomes.insert(outcomes.end(), count - first, e);
                break;
            }
        }
        // Copied into the buffer, never swapped in: bindings point into it.
        for (std::size_t r = 0; r < n; ++r) {
            std::memcpy(t_.record(), block + r * length, length);
            outcomes.push_back(add());
        }
    }
    std::memcpy(t_.record(), kept.data(), length);
    return outcomes;
}

} // namespace qv::odbc
