// A view read to its end (no list page): the rest of the order from one
// statement without a LIMIT, its ties put in order as they arrive, and the
// parents of joins not in the SQL looked up many keys a statement.
#include "platform/odbc/stream.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace qv::odbc {

namespace {

// A stream is fetched this many rows at a time, and their parents looked up
// at most this many keys a statement (fewer keys fill the list up to the
// next of a few sizes, so that only a few statements are prepared).
constexpr std::size_t streamChunk = 256;
constexpr std::size_t batchSizes[] = {8, 32, 128, 256};
// Parents kept for a stream before they are read again.
constexpr std::size_t keptParents = 100000;

} // namespace

void Keyset::sequential() {
    sequential_ = true;
}

void Keyset::endStream() {
    stream_.reset();
}

// The rest of the order from the row handed out last, as the block reads
// phrase it, with no LIMIT. Started inside a run of a key value whose ties
// are ordered here, the statement starts at that value, and the run's rows
// up to the bound are dropped once it is in order.
rt::Error Keyset::openStream() {
    endStream();
    block_.clear();
    blockValid_ = false;
    auto s = std::make_unique<Stream>(conn_);
    std::vector<int> on = order();
    std::size_t nk = keyWidth(state_.key);
    Bound from = state_.forward;
    if (nk < on.size()) {
        on.resize(nk);
        if (from.values.size() > nk) {
            s->startKey.assign(from.values.begin(), from.values.begin() + static_cast<long>(nk));
            s->startWithin = Bound{{from.values.begin() + static_cast<long>(nk), from.values.end()},
                                   from.inclusive};
            from = {s->startKey, true};
        }
    }
    std::vector<Param> params;
    std::string where = seek(on, from, Direction::Forward, params);
    addFilter(where, params);
    sql_ = blockSql(std::move(where), on, from, Direction::Forward, 0, params);
    std::string cursor;
    if (conn_.dialect().engine == Engine::Postgres) {
        static std::uint64_t streams = 0;
        cursor = "qv_stream_" + std::to_string(++streams);
        sql_ = "DECLARE " + cursor + " NO SCROLL CURSOR WITH HOLD FOR " + sql_;
    }
    params_ = params;
    refusal_.clear();
    streamSql_ = sql_;
    streamLookups_.clear();
    s->types.assign(shape_.types.begin(),
                    shape_.types.begin() + static_cast<long>(shape_.selected()));
    s->generation = writeGeneration();
    s->st = std::make_unique<Statement>(conn_, sql_);
    if (!s->st->execute(params)) {
        refusal_ = s->st->diagnostic().message;
        return conn_.error(s->st->diagnostic());
    }
    if (!cursor.empty()) {
        s->cursor = cursor;
        s->fetch = std::make_unique<Statement>(
            conn_, "FETCH FORWARD " + std::to_string(streamChunk) + " FROM " + cursor);
    }
    stream_ = std::move(s);
    return {};
}

rt::Error Keyset::readStream(Row& row) {
    // A write by this process since the stream began: read on from here
    // with a statement that sees it, as a block would be read again.
    if (stream_ && stream_->generation != writeGeneration()) endStream();
    if (!stream_)
        if (rt::Error e = openStream()) return e;
    while (stream_->ready.empty()) {
        if (stream_->end) {
            endStream();
            return noMore(Direction::Forward);
        }
        if (rt::Error e = fillStream()) {
            // From the row handed out last, the next read starts again.
            endStream();
            return e;
        }
    }
    row = std::move(stream_->ready.front());
    stream_->ready.pop_front();
    passed(valuesOf(shape_, row, order()));
    return {};
}

rt::Error Keyset::fillStream() {
    Stream& s = *stream_;
    std::vector<Row> got;
    bool end = false;
    Statement& from = s.fetch ? *s.fetch : *s.st;
    bool good = s.fetch ? s.fetch->execute({}) && s.fetch->fetchAll(s.types, streamChunk, got)
                        : s.st->fetchSome(s.types, streamChunk, got, end);
    if (!good) {
        sql_ = streamSql_;
        refusal_ = from.diagnostic().message;
        return conn_.error(from.diagnostic());
    }
    if (s.fetch) end = got.size() < streamChunk;
    if (end) s.closeCursor();
    s.end = end;
    if (rt::Error e = readParentsBatched(got)) return e;
    std::vector<int> ord = order();
    std::size_t nk = keyWidth(state_.key);
    if (nk == ord.size()) {
        for (Row& r : got)
            s.ready.push_back(std::move(r));
        return {};
    }
    // Ties in primary-key order, as orderTies puts a block's: a run is
    // handed out once the key changes (or the rows end).
    std::vector<int> keyOrd(ord.begin(), ord.begin() + static_cast<long>(nk));
    for (Row& r : got) {
        std::vector<Cell> k = valuesOf(shape_, r, keyOrd);
        if (!s.run.empty() && k != s.runKey) settleRun();
        if (s.run.empty()) s.runKey = std::move(k);
        s.run.push_back(std::move(r));
    }
    if (end) settleRun();
    return {};
}

void Keyset::settleRun() {
    Stream& s = *stream_;
    if (s.run.empty()) return;
    std::vector<int> ord = order();
    std::vector<int> pkOrd(ord.begin() + static_cast<long>(keyWidth(state_.key)), ord.end());
    std::vector<std::vector<Cell>> pks;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < s.run.size(); ++i) {
        pks.push_back(valuesOf(shape_, s.run[i], pkOrd));
        at.push_back(i);
    }
    std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) {
        return before(pks[a], pks[b], Direction::Forward);
    });
    // Begun inside this run: only its rows past the bound.
    std::optional<Bound> within;
    if (s.startWithin && s.runKey == s.startKey) within = s.startWithin;
    s.startWithin.reset();
    for (std::size_t i : at) {
        if (within) {
            std::vector<Cell> v(
                pks[i].begin(),
                pks[i].begin() + static_cast<long>(std::min(pks[i].size(), within->values.size())));
            bool past = before(within->values, v, Direction::Forward) ||
                        (within->inclusive && !before(v, within->values, Direction::Forward));
            if (!past) continue;
        }
        s.ready.push_back(std::move(s.run[i]));
    }
    s.run.clear();
}

// Parents of a chunk of rows, a statement for many keys. A key the result
// holds equal byte for byte (trailing blanks aside) is the parent the
// database's "=" finds: no other can equal it under the key's unique
// index. A key without one there is missing, where the database compares
// as the driver does; elsewhere (MariaDB, whose columns may have a collation
// that ignores case) it is looked up alone, as a block read does.
rt::Error Keyset::readParentsBatched(std::vector<Row>& rows) {
    if (shape_.lookups.empty()) return {};
    Stream& s = *stream_;
    if (s.parents.size() > keptParents) s.parents.clear();
    for (Row& r : rows)
        r.resize(shape_.types.size());
    for (std::size_t i = 0; i < shape_.lookups.size(); ++i) {
        const Lookup& l = shape_.lookups[i];
        std::vector<std::vector<Cell>> wanted;
        std::set<std::vector<Cell>> asked;
        auto keyOf = [&](const Row& r) {
            std::vector<Cell> key;
            for (std::size_t c : l.links)
                key.push_back(normalised(r[c]));
            return key;
        };
        auto null = [](const std::vector<Cell>& key) {
            return std::any_of(key.begin(), key.end(), [](const Cell& c) {
                return std::holds_alternative<std::monostate>(c);
            });
        };
        for (const Row& r : rows) {
            std::vector<Cell> key = keyOf(r);
            // A NULL link finds nothing, as in a join; a blank one is looked up.
            if (null(key) || s.parents.count({i, key}) || !asked.insert(key).second) continue;
            wanted.push_back(std::move(key));
        }
        for (std::size_t at = 0; at < wanted.size(); at += batchSizes[std::size(batchSizes) - 1]) {
            std::size_t n = std::min(wanted.size() - at, batchSizes[std::size(batchSizes) - 1]);
            std::vector<std::vector<Cell>> keys(wanted.begin() + static_cast<long>(at),
                                                wanted.begin() + static_cast<long>(at + n));
            if (rt::Error e = lookUp(i, keys)) return e;
        }
        for (Row& r : rows) {
            std::vector<Cell> key = keyOf(r);
            if (null(key)) continue;
            auto it = s.parents.find({i, key});
            if (it == s.parents.end() || !it->second) continue;
            for (std::size_t c = 0; c < it->second->size(); ++c)
                r[l.first + c] = (*it->second)[c];
        }
    }
    return {};
}

rt::Error Keyset::lookUp(std::size_t lookup, const std::vector<std::vector<Cell>>& keys) {
    const Lookup& l = shape_.lookups[lookup];
    Stream& s = *stream_;
    auto note = [this](const std::string& sql) {
        if (std::find(streamLookups_.begin(), streamLookups_.end(), sql) == streamLookups_.end())
            streamLookups_.push_back(sql);
    };
    auto alone = [&](const std::vector<Cell>& key) -> rt::Error {
        std::vector<Param> params;
        for (const Cell& c : key)
            params.push_back(paramOf(c));
        note(l.sql);
        Statement& st = conn_.statement(l.sql);
        std::vector<Row> found;
        if (!st.execute(params) || !st.fetchAll(l.types, 1, found))
            return conn_.error(st.diagnostic());
        auto& kept = s.parents[{lookup, key}];
        if (!found.empty()) kept = std::move(found.front());
        return {};
    };
    if (keys.size() == 1) return alone(keys.front());
    std::size_t n = keys.size();
    for (std::size_t size : batchSizes)
        if (size >= keys.size()) {
            n = size;
            break;
        }
    // The list filled up with its last key again.
    std::string where;
    std::vector<Param> params;
    for (std::size_t k = 0; k < n; ++k) {
        const std::vector<Cell>& key = keys[std::min(k, keys.size() - 1)];
        if (l.keys.size() == 1) {
            where += (k ? ", ?" : "?");
        } else {
            std::string one;
            for (std::size_t c = 0; c < l.keys.size(); ++c)
                one += (c ? " AND " : "") + l.keys[c] + " = ?";
            where += (k ? " OR (" : "(") + one + ")";
        }
        for (const Cell& c : key)
            params.push_back(paramOf(c));
    }
    std::string sql =
        l.head + " WHERE " + (l.keys.size() == 1 ? l.keys.front() + " IN (" + where + ")" : where);
    note(sql);
    Statement& st = conn_.statement(sql);
    std::vector<Row> found;
    if (!st.execute(params) || !st.fetchAll(l.types, static_cast<std::size_t>(-1), found))
        return conn_.error(st.diagnostic());
    std::map<std::vector<Cell>, std::size_t> byKey;
    for (std::size_t r = 0; r < found.size(); ++r) {
        std::vector<Cell> key;
        for (std::size_t at : l.keyAt)
            key.push_back(normalised(found[r][at]));
        byKey.emplace(std::move(key), r);
    }
    bool exactEquals = conn_.dialect().engine != Engine::MariaDb;
    for (const std::vector<Cell>& key : keys) {
        auto it = byKey.find(key);
        if (it != byKey.end()) {
            s.parents[{lookup, key}] = found[it->second];
            continue;
        }
        // Missing for certain only where "=" is what the comparison here
        // does: a text with a text column, a number with a number column.
        bool certain = exactEquals;
        for (std::size_t c = 0; certain && c < key.size(); ++c)
            certain = std::holds_alternative<std::string>(key[c]) == l.types[l.keyAt[c]].text;
        if (certain)
            s.parents[{lookup, key}] = std::nullopt;
        else if (rt::Error e = alone(key))
            return e;
    }
    return {};
}

} // namespace qv::odbc
