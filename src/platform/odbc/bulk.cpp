// Many rows per INSERT: one statement carries a block of records, so the
// round trip and the statement's overhead are paid once per block rather than
// once per row. A block the database refuses is added again in halves, down
// to single rows, in order: each record gets exactly the outcome a single add
// would have given it (of a key repeated in the block the first is taken),
// and a refusal costs a few statements rather than one per row of its block.
// On PostgreSQL the block goes as one array per column: one parameter per
// column rather than per value, since psqlODBC's work per parameter and the
// server's planning of a long VALUES list were most of what a block cost
// beyond the index inserts. The values are still bound: an array's text is
// read by PostgreSQL as data, each element quoted. On MariaDB the block is a
// one-row INSERT given an array of values per parameter, which its driver
// sends as one bulk operation; the server refuses it whole, as it would a
// VALUES list.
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

std::int32_t numberOf(const std::byte* record, const rt::Field& f) {
    return static_cast<std::int32_t>(rt::Var::of(const_cast<std::byte*>(record), f).number());
}

// A quoted element of an array's text: `"` and `\` escaped, nothing else.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// The most bytes a column's array of so many rows takes: every byte of a text
// escaped, its quotes and a comma; a number's sign and ten digits and a comma.
std::size_t arrayWidth(const rt::Field& f, std::size_t rows) {
    return 2 + rows * (rt::isText(f.type) ? 2 * f.width + 3 : 12);
}

} // namespace

OdbcTable::BoundBlock OdbcTable::bindArrays(const std::byte* block, std::size_t rows) {
    const rt::Layout& layout = t_.layout();
    const std::size_t length = t_.recordLength();
    std::string sql = "INSERT INTO " + sql_.name + " (";
    for (std::size_t i = 0; i < sql_.columns.size(); ++i)
        sql += (i ? ", " : "") + sql_.columns[i];
    sql += ") SELECT * FROM unnest(";
    for (std::size_t i = 0; i < layout.count(); ++i)
        sql += std::string(i ? ", " : "") +
               (rt::isText(layout[i].type) ? "CAST(? AS TEXT[])" : "CAST(? AS INTEGER[])");
    sql += ")";
    // One statement for every block size: its buffers hold the largest.
    Statement& st = conn_->statement(sql);
    if (!st.bound()) {
        const std::size_t most = conn_->dialect().insertRows(layout.count());
        std::vector<Statement::Slot> slots;
        for (const rt::Field& f : layout.fields())
            slots.push_back({true, arrayWidth(f, most)});
        if (!st.bindBuffers(slots)) return {&st, 1, conn_->error(st.diagnostic())};
    }
    std::string array;
    for (std::size_t i = 0; i < layout.count(); ++i) {
        const rt::Field& f = layout[i];
        array.assign(1, '{');
        for (std::size_t r = 0; r < rows; ++r) {
            if (r) array += ',';
            const std::byte* record = block + r * length;
            if (rt::isText(f.type))
                appendQuoted(array, textOf(record, f));
            else
                array += std::to_string(numberOf(record, f));
        }
        array += '}';
        st.setText(i, array);
    }
    return {&st, 1, {}};
}

OdbcTable::BoundBlock OdbcTable::bindBlock(const std::byte* block, std::size_t rows) {
    const Dialect::Blocks form = conn_->dialect().blocks();
    if (form == Dialect::Blocks::Unnest) return bindArrays(block, rows);
    const rt::Layout& layout = t_.layout();
    const std::size_t length = t_.recordLength();
    const std::size_t columns = layout.count();
    // A VALUES list has a statement, and buffers, per block size; parameter
    // arrays one statement whose buffers hold the largest block.
    const bool arrays = form == Dialect::Blocks::ParamArrays;
    Statement& st = conn_->statement(insertSql(arrays ? 1 : rows));
    const std::size_t sets = arrays ? conn_->dialect().insertRows(columns) : 1;
    if (!st.bound()) {
        std::vector<Statement::Slot> slots;
        const std::size_t lists = arrays ? 1 : rows;
        slots.reserve(lists * columns);
        for (std::size_t r = 0; r < lists; ++r)
            for (const rt::Field& f : layout.fields())
                slots.push_back({rt::isText(f.type), f.width});
        if (!st.bindBuffers(slots, sets)) return {&st, 1, conn_->error(st.diagnostic())};
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const std::byte* record = block + r * length;
        // The value's slot and its place in the slot's array.
        const std::size_t first = arrays ? 0 : r * columns, row = arrays ? r : 0;
        for (std::size_t c = 0; c < columns; ++c) {
            const rt::Field& f = layout[c];
            if (rt::isText(f.type))
                st.setText(first + c, textOf(record, f), row);
            else
                st.setNumber(first + c, numberOf(record, f), row);
        }
    }
    return {&st, arrays ? rows : 1, {}};
}

bool OdbcTable::addSplit(const std::byte* block, std::size_t rows,
                         std::vector<rt::Error>& outcomes) {
    const std::size_t length = t_.recordLength();
    // Copied into the buffer, never swapped in: bindings point into it.
    if (rows == 1) {
        std::memcpy(t_.record(), block, length);
        outcomes.push_back(add());
        return !outcomes.back().connectionLost;
    }
    BoundBlock bound = bindBlock(block, rows);
    rt::Error e = bound.error;
    if (!e && !bound.st->executeBound(bound.sets)) e = conn_->error(bound.st->diagnostic());
    return settleBlock(block, rows, e, outcomes);
}

bool OdbcTable::settleBlock(const std::byte* block, std::size_t rows, const rt::Error& e,
                            std::vector<rt::Error>& outcomes) {
    const std::size_t length = t_.recordLength();
    if (!e) {
        noteWrite();
        outcomes.insert(outcomes.end(), rows, rt::Error{});
        std::memcpy(t_.record(), block + (rows - 1) * length, length);
        mine().current = {true, bufferValues(sql_.primary), false, {}};
        return true;
    }
    if (e.connectionLost) {
        outcomes.push_back(e);
        return false;
    }
    const std::size_t half = rows / 2;
    return addSplit(block, half, outcomes) &&
           addSplit(block + half * length, rows - half, outcomes);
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
        if (!addSplit(records + first * length, n, outcomes)) {
            // Gone with the connection: no row of the rest would fare better.
            outcomes.resize(count, outcomes.back());
            break;
        }
    }
    std::memcpy(t_.record(), kept.data(), length);
    return outcomes;
}

// A block of one statement's size runs while its caller reads the next; the
// rest of what addMany does for it (a refusal's halves, the record it leaves
// current) waits for aheadOutcomes().
std::size_t OdbcTable::aheadRows() {
    const std::size_t columns = sql_.columns.size();
    return conn_ && columns > 0 ? conn_->dialect().insertRows(columns) : 0;
}

bool OdbcTable::addAhead(const std::byte* records, std::size_t count) {
    if (count < 2 || count > aheadRows()) return false;
    Ahead a{records, count, bindBlock(records, count)};
    if (!a.bound.error && !a.bound.st->startBound(a.bound.sets))
        a.bound.error = conn_->error(a.bound.st->diagnostic());
    ahead_ = a;
    return true;
}

std::vector<rt::Error> OdbcTable::aheadOutcomes() {
    if (!ahead_) return {};
    const Ahead a = *ahead_;
    ahead_.reset();
    rt::Error e = a.bound.error;
    if (!e && !a.bound.st->finishBound()) e = conn_->error(a.bound.st->diagnostic());
    const std::size_t length = t_.recordLength();
    std::vector<rt::Error> outcomes;
    outcomes.reserve(a.count);
    std::vector<std::byte> kept(t_.record(), t_.record() + length);
    // Gone with the connection: no row of the rest would fare better.
    if (!settleBlock(a.records, a.count, e, outcomes)) outcomes.resize(a.count, outcomes.back());
    std::memcpy(t_.record(), kept.data(), length);
    return outcomes;
}

} // namespace qv::odbc
