#include "platform/odbc/keyset.hpp"

namespace qv::odbc {

namespace {

// A page of the list is about 30 rows: the first block after a positioning
// covers it (with the edge record the list reads again); later blocks are
// larger. Either way no statement reads more than this many rows.
constexpr std::size_t firstBlock = 32;
constexpr std::size_t laterBlock = 64;
// A block is a snapshot: handed out only within one burst of reads, and
// read again after any write by this process.
constexpr auto blockLifetime = std::chrono::milliseconds(200);

} // namespace

void fill(const ReadShape& shape, const Row& row) {
    for (std::size_t i = 0; i < shape.targets.size() && i < row.size(); ++i) {
        const auto& t = shape.targets[i];
        store(t.table->field(static_cast<std::size_t>(t.field)), row[i]);
    }
}

std::vector<Cell> valuesOf(const ReadShape& shape, const Row& row, const std::vector<int>& fields) {
    std::vector<Cell> out;
    for (int f : fields) {
        int c = shape.primaryColumn[static_cast<std::size_t>(f)];
        out.push_back(c >= 0 ? normalised(row[static_cast<std::size_t>(c)]) : Cell{});
    }
    return out;
}

Keyset::Keyset(Connection& conn, const TableSql& table, ReadShape shape)
    : conn_(conn), table_(table), shape_(std::move(shape)) {}

void Keyset::dropBlock() {
    block_.clear();
    blockValid_ = false;
    blocksRead_ = 0;
}

void Keyset::setState(State s) {
    state_ = std::move(s);
    dropBlock();
}

void Keyset::start(int key) {
    setState({key, {}, {}});
}

void Keyset::at(int key, std::vector<Cell> values, bool inclusive) {
    Bound b{std::move(values), inclusive};
    setState({key, b, b});
}

void Keyset::past(int key, std::vector<Cell> orderValues) {
    at(key, std::move(orderValues), false);
}

void Keyset::passed(std::vector<Cell> orderValues) {
    state_.forward = state_.backward = Bound{std::move(orderValues), false};
}

void Keyset::setFilter(std::string sql, std::vector<Param> params) {
    filter_ = std::move(sql);
    filterParams_ = std::move(params);
    dropBlock();
}

std::string Keyset::column(int field) const {
    return shape_.alias + "." + table_.columns[static_cast<std::size_t>(field)];
}

// (k1, k2, pk) > (?, ?, ?) where row values use the index; elsewhere the
// expanded form k1 > ? OR (k1 = ? AND (k2 > ? OR (k2 = ? AND pk > ?))).
std::string Keyset::seek(const std::vector<int>& order, const Bound& b, Direction d,
                         std::vector<Param>& params) const {
    std::size_t n = std::min(b.values.size(), order.size());
    if (n == 0) return {};
    bool forward = d == Direction::Forward;
    std::string strict = forward ? ">" : "<";
    std::string last = b.inclusive ? strict + "=" : strict;
    if (n == 1) {
        params.push_back(paramOf(b.values[0]));
        return column(order[0]) + " " + last + " ?";
    }
    if (conn_.dialect().rowValues()) {
        std::string cols, marks;
        for (std::size_t i = 0; i < n; ++i) {
            cols += (i ? ", " : "") + column(order[i]);
            marks += i ? ", ?" : "?";
            params.push_back(paramOf(b.values[i]));
        }
        return "(" + cols + ") " + last + " (" + marks + ")";
    }
    std::string s = column(order[n - 1]) + " " + last + " ?";
    for (std::size_t i = n - 1; i-- > 0;)
        s = "(" + column(order[i]) + " " + strict + " ? OR (" + column(order[i]) + " = ? AND " + s +
            "))";
    for (std::size_t i = 0; i + 1 < n; ++i) {
        params.push_back(paramOf(b.values[i]));
        params.push_back(paramOf(b.values[i]));
    }
    params.push_back(paramOf(b.values[n - 1]));
    return s;
}

std::string Keyset::orderBy(const std::vector<int>& order, Direction d) const {
    std::string s = " ORDER BY ";
    for (std::size_t i = 0; i < order.size(); ++i)
        s += (i ? ", " : "") + column(order[i]) + (d == Direction::Forward ? " ASC" : " DESC");
    return s;
}

bool Keyset::fresh() const {
    return blockGeneration_ == writeGeneration() &&
           std::chrono::steady_clock::now() - blockTime_ < blockLifetime;
}

rt::Error Keyset::noMore(Direction d) {
    // Past the end in one direction, the other direction starts with the
    // last record there was.
    Bound& from = d == Direction::Forward ? state_.forward : state_.backward;
    Bound& other = d == Direction::Forward ? state_.backward : state_.forward;
    other = from.values.empty() ? Bound{} : Bound{from.values, !from.inclusive};
    return rt::makeError(rt::err::NoRecord);
}

rt::Error Keyset::read(Direction d, Row& row) {
    if (blockValid_ && blockDir_ == d && fresh()) {
        if (!block_.empty()) {
            row = std::move(block_.front());
            block_.pop_front();
            passed(valuesOf(shape_, row, order()));
            return {};
        }
        if (blockDone_) return noMore(d);
    }
    block_.clear();
    std::vector<int> ord = order();
    std::vector<Param> params;
    const Bound& b = d == Direction::Forward ? state_.forward : state_.backward;
    std::string where = seek(ord, b, d, params);
    if (!filter_.empty()) {
        where += (where.empty() ? "" : " AND ") + filter_;
        params.insert(params.end(), filterParams_.begin(), filterParams_.end());
    }
    std::size_t limit = blocksRead_ == 0 ? firstBlock : laterBlock;
    sql_ = shape_.select + (where.empty() ? "" : " WHERE " + where) + orderBy(ord, d) + " LIMIT " +
           std::to_string(limit);
    Statement& st = conn_.statement(sql_);
    std::vector<Row> rows;
    blockValid_ = false;
    if (!st.execute(params) || !st.fetchAll(shape_.types, limit, rows))
        return conn_.error(st.diagnostic());
    if (rows.empty()) {
        blockValid_ = true;
        blockDone_ = true;
        blockDir_ = d;
        blockGeneration_ = writeGeneration();
        blockTime_ = std::chrono::steady_clock::now();
        return noMore(d);
    }
    row = std::move(rows.front());
    passed(valuesOf(shape_, row, ord));
    for (std::size_t i = 1; i < rows.size(); ++i)
        block_.push_back(std::move(rows[i]));
    blockValid_ = true;
    blockDone_ = rows.size() < limit;
    blockDir_ = d;
    blockGeneration_ = writeGeneration();
    blockTime_ = std::chrono::steady_clock::now();
    ++blocksRead_;
    return {};
}

rt::Error Keyset::exact(const ReadShape& shape, int key, const std::vector<int>& fields,
                        const std::vector<Cell>& values, bool filtered, Row& row) {
    std::vector<Param> params;
    std::string where;
    for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i) {
        where += (i ? " AND " : "") + column(fields[i]) + " = ?";
        params.push_back(paramOf(values[i]));
    }
    if (filtered && !filter_.empty()) {
        where += (where.empty() ? "" : " AND ") + filter_;
        params.insert(params.end(), filterParams_.begin(), filterParams_.end());
    }
    sql_ = shape.select + (where.empty() ? "" : " WHERE " + where) +
           orderBy(table_.order(key), Direction::Forward) + " LIMIT 1";
    Statement& st = conn_.statement(sql_);
    std::vector<Row> rows;
    if (!st.execute(params) || !st.fetchAll(shape.types, 1, rows))
        return conn_.error(st.diagnostic());
    if (rows.empty()) return rt::makeError(rt::err::NoRecord);
    row = std::move(rows.front());
    return {};
}

} // namespace qv::odbc
