#include "platform/odbc/keyset.hpp"
#include "platform/odbc/stream.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <queue>
#include <set>

namespace qv::odbc {

namespace {

// A page of the list is about 30 rows: the first block after a positioning
// covers it (with the edge record the list reads again); later blocks are
// larger. Either way no statement reads more than this many rows.
constexpr std::size_t firstBlock = 32;
constexpr std::size_t laterBlock = 64;
// Rows of one key value read at a time when the database does not order
// them by primary key: a block's worth, whatever the group's size.
constexpr std::size_t groupBlock = laterBlock;
// A block is a snapshot: handed out only within one burst of reads, and
// read again after any write by this process.
constexpr auto blockLifetime = std::chrono::milliseconds(200);

} // namespace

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

Keyset::~Keyset() = default;

void Keyset::dropBlock() {
    block_.clear();
    blockValid_ = false;
    blocksRead_ = 0;
    sequential_ = false;
    endStream();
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

void Keyset::setPrimaryInOrder(bool on) {
    primaryInOrder_ = on;
    dropBlock();
}

void Keyset::setFilter(std::string sql, std::vector<Param> params) {
    filter_ = std::move(sql);
    filterParams_ = std::move(params);
    dropBlock();
}

std::string Keyset::column(int field) const {
    return shape_.alias + "." + table_.columns[static_cast<std::size_t>(field)];
}

// (k1, k2, pk) > (?, ?, ?) where row values use the index (on PostgreSQL
// written >= with the bound's row left out); elsewhere the expanded form
// k1 > ? OR (k1 = ? AND (k2 > ? OR (k2 = ? AND pk > ?))).
std::string Keyset::seek(const std::vector<int>& order, const Bound& b, Direction d,
                         std::vector<Param>& params) const {
    std::vector<std::string> columns;
    for (int f : order)
        columns.push_back(column(f));
    return seekOn(columns, b, d, params);
}

std::string Keyset::seekOn(const std::vector<std::string>& columns, const Bound& b, Direction d,
                           std::vector<Param>& params) const {
    std::size_t n = std::min(b.values.size(), columns.size());
    if (n == 0) return {};
    bool forward = d == Direction::Forward;
    std::string strict = forward ? ">" : "<";
    std::string last = b.inclusive ? strict + "=" : strict;
    auto mark = [&](std::size_t i) {
        return conn_.dialect().valueMarker(std::holds_alternative<std::string>(b.values[i]));
    };
    if (n == 1) {
        params.push_back(paramOf(b.values[0]));
        return columns[0] + " " + last + " " + mark(0);
    }
    if (conn_.dialect().rowValues()) {
        std::string cols, marks;
        for (std::size_t i = 0; i < n; ++i) {
            cols += (i ? ", " : "") + columns[i];
            marks += (i ? ", " : "") + mark(i);
            params.push_back(paramOf(b.values[i]));
        }
        if (b.inclusive || !conn_.dialect().strictRowSeekLooksEmpty())
            return "(" + cols + ") " + last + " (" + marks + ")";
        std::string same;
        for (std::size_t i = 0; i < n; ++i) {
            same += (i ? " AND " : "") + columns[i] + " = " + mark(i);
            params.push_back(paramOf(b.values[i]));
        }
        return "((" + cols + ") " + strict + "= (" + marks + ") AND NOT (" + same + "))";
    }
    std::string s = columns[n - 1] + " " + last + " " + mark(n - 1);
    for (std::size_t i = n - 1; i-- > 0;)
        s = "(" + columns[i] + " " + strict + " " + mark(i) + " OR (" + columns[i] + " = " +
            mark(i) + " AND " + s + "))";
    for (std::size_t i = 0; i + 1 < n; ++i) {
        params.push_back(paramOf(b.values[i]));
        params.push_back(paramOf(b.values[i]));
    }
    params.push_back(paramOf(b.values[n - 1]));
    return s;
}

// SQLite without statistics prefers an index that serves a filter's equality
// to the one that serves the order, and then sorts every row the filter lets
// through for each page; MariaDB does the same with statistics, or scans
// and sorts the whole table where a filter keeps most of its rows: a read in
// key order names the key's index there.
std::string Keyset::hinted(const std::string& sql, std::size_t from) const {
    const Dialect& d = conn_.dialect();
    if (d.engine != Engine::Sqlite && d.engine != Engine::MariaDb) return sql;
    std::string index = d.ident(table_.indexName(table_.orderKey(state_.key)));
    std::string hint =
        d.engine == Engine::Sqlite ? " INDEXED BY " + index : " FORCE INDEX (" + index + ")";
    std::string table = table_.name + " " + shape_.alias;
    std::size_t at = sql.find(table, from);
    while (at != std::string::npos) {
        std::size_t end = at + table.size();
        char next = end < sql.size() ? sql[end] : ' ';
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '_')
            return sql.substr(0, end) + hint + sql.substr(end);
        at = sql.find(table, end);
    }
    return sql;
}

std::string Keyset::select(const ReadShape& shape) const {
    return hinted(shape.select, shape.select.find(" FROM "));
}

std::string Keyset::from(const ReadShape& shape) const {
    return hinted(shape.from, 0);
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
    if (sequential_ && d == Direction::Forward) return readStream(row);
    if (sequential_) {
        // Backward: blocks again, from the row handed out last.
        sequential_ = false;
        endStream();
        blockValid_ = false;
    }
    bool same = blockValid_ && blockDir_ == d && fresh();
    if (same) {
        if (!block_.empty()) {
            row = std::move(block_.front());
            block_.pop_front();
            passed(valuesOf(shape_, row, order()));
            return {};
        }
        if (blockDone_) return noMore(d);
    }
    block_.clear();
    blockValid_ = false;
    Bound from = same ? blockNext_ : d == Direction::Forward ? state_.forward : state_.backward;
    Block b;
    // Only a block that ends with a complete group can come back empty with
    // more to follow; the next one then starts past that group.
    do {
        std::size_t limit = blocksRead_ == 0 ? firstBlock : laterBlock;
        b = {};
        if (rt::Error e = fetchBlock(d, from, limit, b)) return e;
        ++blocksRead_;
        from = b.next;
    } while (b.rows.empty() && !b.done);
    blockValid_ = true;
    blockDone_ = b.done;
    blockNext_ = b.next;
    blockDir_ = d;
    blockGeneration_ = writeGeneration();
    blockTime_ = std::chrono::steady_clock::now();
    if (b.rows.empty()) return noMore(d);
    row = std::move(b.rows.front());
    passed(valuesOf(shape_, row, order()));
    for (std::size_t i = 1; i < b.rows.size(); ++i)
        block_.push_back(std::move(b.rows[i]));
    return {};
}

void Keyset::addFilter(std::string& where, std::vector<Param>& params) const {
    if (filter_.empty()) return;
    where += (where.empty() ? "" : " AND ") + filter_;
    params.insert(params.end(), filterParams_.begin(), filterParams_.end());
}

std::size_t Keyset::keyWidth(int key) const {
    std::vector<int> ord = table_.order(key);
    if (primaryInOrder_) return ord.size();
    const rt::Key& k = table_.table->keys().at(static_cast<std::size_t>(table_.orderKey(key)));
    if (k.primary()) return ord.size();
    return std::min(k.components.size(), ord.size());
}

rt::Error Keyset::query(const ReadShape& shape, const std::string& sql,
                        const std::vector<Param>& params, std::size_t limit,
                        std::vector<Row>& rows) {
    sql_ = sql;
    params_ = params;
    refusal_.clear();
    Statement& st = conn_.statement(sql);
    std::vector<ColumnType> types(shape.types.begin(),
                                  shape.types.begin() + static_cast<long>(shape.selected()));
    if (!st.execute(params) || !st.fetchAll(types, limit, rows)) {
        refusal_ = st.diagnostic().message;
        return conn_.error(st.diagnostic());
    }
    return readParents(shape, rows);
}

rt::Error Keyset::check() {
    // Statements a data source accepted once, for the life of the program:
    // the program's own tables do not change shape under it.
    static std::set<std::pair<std::string, std::string>> accepted;
    std::string where = "1 = 0";
    std::vector<Param> params;
    addFilter(where, params);
    std::string sql = shape_.select + " WHERE " + where;
    if (accepted.count({conn_.dsn(), sql})) return {};
    Statement& st = conn_.statement(sql);
    std::vector<Row> rows;
    if (!st.execute(params) || !st.fetchAll(shape_.types, 0, rows)) {
        sql_ = sql;
        params_ = params;
        refusal_ = st.diagnostic().message;
        return conn_.error(st.diagnostic());
    }
    accepted.insert({conn_.dsn(), std::move(sql)});
    return {};
}

namespace {

std::string literal(const Param& p) {
    if (p.kind != Param::Kind::Text) return std::to_string(p.number);
    std::string out = "'";
    for (char c : p.text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::vector<Param> boundValues(const rt::SentSql& sent) {
    std::vector<Param> out;
    for (const std::string& l : sent.params) {
        if (l.size() >= 2 && l.front() == '\'' && l.back() == '\'') {
            std::string text;
            for (std::size_t i = 1; i + 1 < l.size(); ++i) {
                text += l[i];
                if (l[i] == '\'' && l[i + 1] == '\'') ++i;
            }
            out.push_back(Param::string(std::move(text)));
        } else {
            std::int64_t v = 0;
            std::from_chars(l.data(), l.data() + l.size(), v);
            out.push_back(paramOf(Cell{v}));
        }
    }
    return out;
}

rt::SentSql Keyset::sent() const {
    rt::SentSql s{sql_, {}, {}, refusal_};
    for (const Param& p : params_)
        s.params.push_back(literal(p));
    // Parents read by key come with a read of the shape's own statement.
    if (!streamSql_.empty() && sql_ == streamSql_)
        s.lookups = streamLookups_;
    else if (sql_.starts_with(shape_.select))
        for (const Lookup& l : shape_.lookups)
            s.lookups.push_back(l.sql);
    return s;
}

// Each parent once per batch of rows: a page's rows mostly share them.
rt::Error Keyset::readParents(const ReadShape& shape, std::vector<Row>& rows) {
    if (shape.lookups.empty()) return {};
    std::map<std::pair<std::size_t, std::vector<Cell>>, std::optional<Row>> read;
    for (Row& row : rows) {
        row.resize(shape.types.size());
        for (std::size_t i = 0; i < shape.lookups.size(); ++i) {
            const Lookup& l = shape.lookups[i];
            std::vector<Cell> key;
            for (std::size_t c : l.links)
                key.push_back(normalised(row[c]));
            // A NULL link finds nothing, as in a join; a blank one is looked up.
            if (std::any_of(key.begin(), key.end(), [](const Cell& c) {
                    return std::holds_alternative<std::monostate>(c);
                }))
                continue;
            auto [it, fresh] = read.try_emplace({i, key});
            if (fresh) {
                std::vector<Param> params;
                for (const Cell& c : key)
                    params.push_back(paramOf(c));
                Statement& st = conn_.statement(l.sql);
                std::vector<Row> found;
                if (!st.execute(params) || !st.fetchAll(l.types, 1, found))
                    return conn_.error(st.diagnostic());
                if (!found.empty()) it->second = std::move(found.front());
            }
            if (!it->second) continue;
            for (std::size_t c = 0; c < it->second->size(); ++c)
                row[l.first + c] = (*it->second)[c];
        }
    }
    return {};
}

// Numbers as numbers, texts as the key columns' collation orders them: the
// order the database sends, so that a bound taken from the rows ordered
// here splits them where the database does.
bool Keyset::before(const std::vector<Cell>& a, const std::vector<Cell>& b, Direction d) const {
    const Dialect& dialect = conn_.dialect();
    auto compare = [&](const Cell& x, const Cell& y) {
        if (x.index() != y.index()) return x.index() < y.index() ? -1 : 1;
        if (const auto* s = std::get_if<std::string>(&x))
            return dialect.compareText(*s, std::get<std::string>(y));
        if (const auto* n = std::get_if<std::int64_t>(&x)) {
            std::int64_t m = std::get<std::int64_t>(y);
            return *n < m ? -1 : *n > m ? 1 : 0;
        }
        return 0;
    };
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (int c = compare(a[i], b[i])) return d == Direction::Forward ? c < 0 : c > 0;
    return d == Direction::Forward ? a.size() < b.size() : a.size() > b.size();
}

// Rows of an equal key value in primary-key order; the database sent them
// grouped by the key.
void Keyset::orderTies(std::vector<Row>& rows, Direction d) const {
    std::vector<int> ord = order();
    std::size_t nk = keyWidth(state_.key);
    std::vector<int> keyOrd(ord.begin(), ord.begin() + static_cast<long>(nk));
    std::vector<int> pkOrd(ord.begin() + static_cast<long>(nk), ord.end());
    auto run = rows.begin();
    while (run != rows.end()) {
        std::vector<Cell> k = valuesOf(shape_, *run, keyOrd);
        auto end = std::find_if(run, rows.end(),
                                [&](const Row& r) { return valuesOf(shape_, r, keyOrd) != k; });
        std::stable_sort(run, end, [&](const Row& a, const Row& b) {
            return before(valuesOf(shape_, a, pkOrd), valuesOf(shape_, b, pkOrd), d);
        });
        run = end;
    }
}

// The rows of one key value past a primary key (or all of them), the first
// `groupBlock` of them in primary-key order. The page's own statement leaves
// the primary key out of its ORDER BY; the run's primary keys are read in
// their order, no more of them than are kept (the key's index, which carries
// the primary key, serves that), and the rows up to the last key kept after.
rt::Error Keyset::fetchGroup(Direction d, const std::vector<Cell>& group, const Bound& within,
                             std::vector<Row>& rows, bool& complete) {
    std::vector<int> ord = order();
    std::size_t nk = group.size();
    std::vector<int> pkOrd(ord.begin() + static_cast<long>(nk), ord.end());
    std::string where;
    std::vector<Param> params;
    for (std::size_t i = 0; i < nk; ++i) {
        where += (i ? " AND " : "") + column(ord[i]);
        if (std::holds_alternative<std::monostate>(group[i])) {
            where += " IS NULL";
        } else {
            where +=
                " = " + conn_.dialect().valueMarker(std::holds_alternative<std::string>(group[i]));
            params.push_back(paramOf(group[i]));
        }
    }
    std::string past = seek(pkOrd, within, d, params);
    if (!past.empty()) where += " AND " + past;
    addFilter(where, params);

    std::string keys;
    std::vector<ColumnType> types;
    for (int f : pkOrd) {
        keys += (keys.empty() ? "" : ", ") + column(f);
        types.push_back(shape_.types[static_cast<std::size_t>(
            shape_.primaryColumn[static_cast<std::size_t>(f)])]);
    }
    sql_ = "SELECT " + keys + " FROM " + from(shape_) + " WHERE " + where + orderBy(pkOrd, d) +
           " LIMIT " + std::to_string(groupBlock + 1);
    params_ = params;
    refusal_.clear();
    Statement& st = conn_.statement(sql_);
    auto later = [this, d](const std::vector<Cell>& a, const std::vector<Cell>& b) {
        return before(a, b, d);
    };
    // The last key kept on top.
    std::priority_queue<std::vector<Cell>, std::vector<std::vector<Cell>>, decltype(later)> kept(
        later);
    std::size_t seen = 0;
    bool good = st.execute(params) && st.fetchEach(types, [&](Row&& r) {
        ++seen;
        for (Cell& c : r)
            c = normalised(std::move(c));
        if (kept.size() < groupBlock) {
            kept.push(std::move(r));
        } else if (before(r, kept.top(), d)) {
            kept.pop();
            kept.push(std::move(r));
        }
    });
    if (!good) {
        refusal_ = st.diagnostic().message;
        return conn_.error(st.diagnostic());
    }
    complete = seen <= groupBlock;
    if (kept.empty()) return {};
    Direction back = d == Direction::Forward ? Direction::Backward : Direction::Forward;
    where += " AND " + seek(pkOrd, {kept.top(), true}, back, params);
    std::vector<Row> out;
    // In the order they are handed out: the statement shown for the page,
    // run alone, lists the page's rows.
    if (rt::Error e = query(shape_, select(shape_) + " WHERE " + where + orderBy(pkOrd, d), params,
                            static_cast<std::size_t>(-1), out))
        return e;
    std::sort(out.begin(), out.end(), [&](const Row& a, const Row& b) {
        return before(valuesOf(shape_, a, pkOrd), valuesOf(shape_, b, pkOrd), d);
    });
    for (Row& r : out)
        rows.push_back(std::move(r));
    return {};
}

// One block of rows in the order, from a bound. A planner that may take the
// order from a parent joined by the order's leading fields reads that parent
// from its start up to the bound, for every page: an inner join then gets
// the bound on the parent's key as well (the two are equal in every row it
// lists), and an outer join the page of the primary table first, with the
// parents joined to it (one row for each, as before).
std::string Keyset::blockSql(std::string where, const std::vector<int>& ord, const Bound& from,
                             Direction d, std::size_t limit, std::vector<Param>& params) const {
    std::string tail = orderBy(ord, d) + (limit ? " LIMIT " + std::to_string(limit) : "");
    const ReadShape::Parent* parent = nullptr;
    if (conn_.dialect().joinPlanner().ordersByParentKeys && !from.values.empty())
        for (const ReadShape::Parent& p : shape_.parents)
            if (ord.size() >= p.links.size() &&
                std::equal(p.links.begin(), p.links.end(), ord.begin()))
                parent = &p;
    if (parent && shape_.innerJoins) {
        // Cut to the parent's key, the bound takes its equals too.
        std::size_t n = std::min(parent->links.size(), from.values.size());
        Bound cut{{from.values.begin(), from.values.begin() + static_cast<long>(n)},
                  from.inclusive || n < from.values.size()};
        where += " AND " + seekOn(parent->columns, cut, d, params);
    } else if (parent && filter_.empty() && limit) {
        std::string sql = shape_.select;
        std::size_t at = sql.find(shape_.primaryRef, sql.find(" FROM "));
        if (at != std::string::npos)
            return sql.replace(at, shape_.primaryRef.size(),
                               "(SELECT * FROM " + shape_.primaryRef + " WHERE " + where + tail +
                                   ") " + shape_.alias) +
                   orderBy(ord, d);
    }
    return select(shape_) + (where.empty() ? "" : " WHERE " + where) + tail;
}

rt::Error Keyset::fetchBlock(Direction d, Bound from, std::size_t limit, Block& out) {
    std::vector<int> ord = order();
    std::size_t nk = keyWidth(state_.key);
    if (nk == ord.size()) {
        std::vector<Param> params;
        std::string where = seek(ord, from, d, params);
        addFilter(where, params);
        std::string sql = blockSql(std::move(where), ord, from, d, limit, params);
        if (rt::Error e = query(shape_, sql, params, limit, out.rows)) return e;
        out.done = out.rows.size() < limit;
        out.next = out.rows.empty() ? from : Bound{valuesOf(shape_, out.rows.back(), ord), false};
        return {};
    }
    std::vector<int> keyOrd(ord.begin(), ord.begin() + static_cast<long>(nk));
    auto keyOf = [&](const Row& r) { return valuesOf(shape_, r, keyOrd); };
    bool complete = true;
    if (from.values.size() > nk) {
        // Inside a group: the rest of it first.
        std::vector<Cell> group(from.values.begin(), from.values.begin() + static_cast<long>(nk));
        Bound within{{from.values.begin() + static_cast<long>(nk), from.values.end()},
                     from.inclusive};
        if (rt::Error e = fetchGroup(d, group, within, out.rows, complete)) return e;
        if (!complete) {
            out.next = {valuesOf(shape_, out.rows.back(), ord), false};
            return {};
        }
        from = {std::move(group), false};
        if (out.rows.size() >= limit) {
            out.next = from;
            return {};
        }
    }
    std::vector<Param> params;
    std::string where = seek(keyOrd, from, d, params);
    addFilter(where, params);
    std::string sql = blockSql(std::move(where), keyOrd, from, d, limit, params);
    std::vector<Row> rows;
    if (rt::Error e = query(shape_, sql, params, limit, rows)) return e;
    if (rows.size() < limit) {
        orderTies(rows, d);
        for (Row& r : rows)
            out.rows.push_back(std::move(r));
        out.done = true;
        out.next = from;
        return {};
    }
    // The limit may have cut the last group: it is read again, whole, next.
    std::vector<Cell> last = keyOf(rows.back());
    std::size_t cut = rows.size();
    while (cut > 0 && keyOf(rows[cut - 1]) == last)
        --cut;
    if (cut > 0) {
        rows.resize(cut);
        orderTies(rows, d);
        out.next = {keyOf(rows.back()), false};
        for (Row& r : rows)
            out.rows.push_back(std::move(r));
        return {};
    }
    if (!out.rows.empty()) {
        out.next = from;
        return {};
    }
    // One group fills the whole block.
    if (rt::Error e = fetchGroup(d, last, {}, out.rows, complete)) return e;
    out.next = complete ? Bound{last, false} : Bound{valuesOf(shape_, out.rows.back(), ord), false};
    return {};
}

rt::Error Keyset::exact(const ReadShape& shape, int key, const std::vector<int>& fields,
                        const std::vector<Cell>& values, bool filtered, Row& row) {
    std::vector<Param> params;
    std::string where;
    for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i) {
        where += (i ? " AND " : "") + column(fields[i]) + " = " +
                 conn_.dialect().valueMarker(std::holds_alternative<std::string>(values[i]));
        params.push_back(paramOf(values[i]));
    }
    if (filtered) addFilter(where, params);
    // Views look rows up by their primary key: one row whatever the order.
    std::vector<int> ord = table_.order(key);
    ord.resize(keyWidth(key));
    std::string sql = shape.select + (where.empty() ? "" : " WHERE " + where) +
                      orderBy(ord, Direction::Forward) + " LIMIT 1";
    std::vector<Row> rows;
    if (rt::Error e = query(shape, sql, params, 1, rows)) return e;
    if (rows.empty()) return rt::makeError(rt::err::NoRecord);
    row = std::move(rows.front());
    return {};
}

} // namespace qv::odbc
