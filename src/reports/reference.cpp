/*
 * Reads tables whole with plain SELECTs and joins them in memory, giving an independent answer to
 * check a view's rows against. nodesOf flattens a view into nodes, readTable files a parent
 * table's records by the text of their primary key, readOrder lists the primary table's records,
 * and expected walks the nodes for each of those. The parents must be read before expected is
 * called. Its rows are pointers into the caller's primary records and the stored tables, so both
 * must outlive them.
 */
#include "reports/reference.hpp"

#include "dictionary/dictionary.hpp"
#include "platform/odbc/connection.hpp"
#include "platform/odbc/schema.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace qv::reports {

namespace {

int fieldOf(const rt::Table& t, std::string_view name) {
    int f = t.fieldIndex(name);
    if (f < 0) throw std::logic_error(std::string(t.label()) + " has no field " + std::string(name));
    return f;
}

Record blankOf(const rt::Table& t) {
    Record r;
    for (const rt::Field& f : t.layout().fields())
        r.push_back(rt::isText(f.type) ? Value(std::string()) : Value(std::int64_t{0}));
    return r;
}

// Texts are read with room for more than the field holds: a database that
// keeps characters, not bytes, stores up to four bytes for each, and one
// that keeps any length is read far enough to tell the value from its cut.
constexpr std::size_t TextRoom = 64;

// Straight from the database, not through the table's record buffer, which
// would wrap and cut what the database holds: one SELECT of the whole table
// in the key's order, ties by primary key.
template <typename Each> rt::Error readAll(rt::Table& t, const rt::Key& key, Each&& each) {
    rt::Error e;
    std::shared_ptr<odbc::Connection> c = odbc::Connection::get(t.connectString(), e);
    if (!c) return e;
    odbc::TableSql s = odbc::TableSql::of(t, c->dialect());
    const rt::Layout& layout = t.layout();
    std::string cols, order;
    std::vector<odbc::ColumnType> types;
    for (std::size_t i = 0; i < layout.count(); ++i) {
        cols += (i ? ", " : "") + s.columns[i];
        bool text = rt::isText(layout[i].type);
        types.push_back({text, text ? std::max<std::size_t>(layout[i].width, TextRoom) : 0});
    }
    for (int f : s.order(key.index))
        order += (order.empty() ? "" : ", ") + s.columns[static_cast<std::size_t>(f)] + " ASC";
    odbc::Statement& st = c->statement("SELECT " + cols + " FROM " + s.name + " ORDER BY " + order);
    // Each row starts as a copy of this, so a column that comes back as neither a number nor a
    // text keeps its zero or empty text.
    const Record blank = blankOf(t);
    auto take = [&](odbc::Row&& row) {
        Record r = blank;
        for (std::size_t i = 0; i < row.size() && i < r.size(); ++i) {
            if (auto* n = std::get_if<std::int64_t>(&row[i]))
                r[i] = *n;
            else if (auto* text = std::get_if<std::string>(&row[i]))
                r[i] = std::string(rt::trimRight(*text));
        }
        each(std::move(r));
    };
    // Rows are handed over one by one before a later fetch can fail, so a caller may hold part of
    // the table when an error returns.
    if (!st.execute({}) || !st.fetchEach(types, take)) return c->error(st.diagnostic());
    return {};
}

} // namespace

std::string keyText(const Record& r, const std::vector<int>& fields) {
    std::string out;
    for (int f : fields) {
        const Value& v = r[static_cast<std::size_t>(f)];
        out += std::holds_alternative<std::string>(v) ? std::get<std::string>(v)
                                                      : std::to_string(std::get<std::int64_t>(v));
        // Ends every part, so that "ab", "c" and "a", "bc" give different keys; 12 and "AB" become
        // 12, the separator, AB, the separator.
        out += '\x1f';
    }
    return out;
}

namespace {

// Both ends are included. Types other than Short and Byte get the 32-bit range, even text, so held
// and shows deal with text first.
std::pair<std::int64_t, std::int64_t> limits(rt::FieldType t) {
    switch (t) {
    case rt::FieldType::Short: return {INT16_MIN, INT16_MAX};
    case rt::FieldType::Byte: return {0, UINT8_MAX};
    default: return {INT32_MIN, INT32_MAX};
    }
}

} // namespace

Held held(const rt::Field& f, const Value& stored) {
    Held h{true, false, stored};
    if (rt::isText(f.type)) {
        const std::string* s = std::get_if<std::string>(&stored);
        if (!s || s->size() <= f.width) return h;
        h.cut = true;
        // Trimmed after the cut, since the cut can end on a blank: "abc def" in a field of width 4
        // becomes "abc " and then "abc".
        h.value = std::string(rt::trimRight(std::string_view(*s).substr(0, rt::utf8Prefix(*s, f.width))));
        return h;
    }
    const std::int64_t* n = std::get_if<std::int64_t>(&stored);
    auto [low, high] = limits(f.type);
    // A Short given 40000 does not fit, as 32767 is its highest; value still carries 40000.
    if (n && (*n < low || *n > high)) h.fits = false;
    return h;
}

Shows shows(const rt::Field& f, const std::byte* record, const Value& stored) {
    const auto* at = reinterpret_cast<const char*>(record + f.offset);
    if (rt::isText(f.type)) {
        const std::string* s = std::get_if<std::string>(&stored);
        if (!s) return Shows::Other;
        // A CString ends at its first zero byte, or at the full width when it has none; other text
        // types use the whole width.
        std::size_t width = f.type == rt::FieldType::CString ? strnlen(at, f.width) : f.width;
        std::string_view got = rt::trimRight(std::string_view(at, width));
        if (s->size() <= f.width) return got == *s ? Shows::Same : Shows::Other;
        std::string_view cut = rt::trimRight(std::string_view(*s).substr(0, rt::utf8Prefix(*s, f.width)));
        return got == cut ? Shows::Cut : Shows::Other;
    }
    const std::int64_t* n = std::get_if<std::int64_t>(&stored);
    if (!n) return Shows::Other;
    auto [low, high] = limits(f.type);
    // Tested before the buffer is looked at: 65536 wrapped into a Short would read as 0, and is
    // reported as Unheld, not Other.
    if (*n < low || *n > high) return Shows::Unheld;
    rt::Var v = rt::Var::of(const_cast<std::byte*>(record), f);
    return v.number() == *n ? Shows::Same : Shows::Other;
}

std::string rangeOf(const rt::Field& f) {
    auto [low, high] = limits(f.type);
    return std::to_string(low) + " to " + std::to_string(high);
}

std::string shownValue(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return "\"" + *s + "\"";
    return std::to_string(std::get<std::int64_t>(v));
}

Value valueOf(const rt::Table& t, const std::byte* record, int field) {
    rt::Var v = rt::Var::of(const_cast<std::byte*>(record), t.layout()[static_cast<std::size_t>(field)]);
    if (rt::isText(v.type)) return v.trimmed();
    return v.number();
}

// Parents come before their children: a primary A joined to B, which joins C, and to D gives A, B,
// C, D with parents -1, 0, 1, 0.
std::vector<ViewNode> nodesOf(const views::JoinedView& v) {
    std::vector<ViewNode> out;
    auto shows = [](ViewNode& n, const std::vector<std::string_view>& names) {
        for (std::string_view s : names) {
            n.shows.push_back(fieldOf(*n.table, s));
            n.names.emplace_back(s);
        }
    };
    ViewNode root;
    root.table = dict::tables().byLabel(v.primary);
    shows(root, v.shows);
    out.push_back(std::move(root));
    std::function<void(const std::vector<views::JoinSpec>&, int)> add =
        [&](const std::vector<views::JoinSpec>& joins, int parent) {
            for (const views::JoinSpec& j : joins) {
                ViewNode n;
                n.table = dict::tables().byLabel(j.parent);
                n.parent = parent;
                // Refers to the table, not to the node in out, so it stays good when push_back
                // moves the nodes.
                const rt::Table& above = *out[static_cast<std::size_t>(parent)].table;
                for (std::string_view l : j.links) n.links.push_back(fieldOf(above, l));
                shows(n, j.shows);
                // Pushed before the recursion, because the children need this node's index as
                // their parent.
                out.push_back(std::move(n));
                add(j.joins, static_cast<int>(out.size()) - 1);
            }
        };
    add(v.joins, 0);
    return out;
}

rt::Error Reference::readTable(rt::Table& t) {
    Stored s;
    s.blank = blankOf(t);
    const std::vector<int>& pk = t.primaryKey()->components;
    rt::Error e = readAll(t, *t.primaryKey(), [&](Record&& r) {
        // Counts every row read, while emplace keeps the first record of a repeated key text, so
        // rows can exceed the size of byKey.
        ++s.rows;
        s.byKey.emplace(keyText(r, pk), std::move(r));
    });
    if (e) return e;
    // Replaces an earlier read of the table and frees its records, so rows that expected gave from
    // them must no longer be used.
    tables_[std::string(t.decl().externalName)] = std::move(s);
    return {};
}

const Reference::Stored* Reference::storedFor(const rt::Table& t) const {
    auto it = tables_.find(std::string(t.decl().externalName));
    return it == tables_.end() ? nullptr : &it->second;
}

std::size_t Reference::rows(const rt::Table& t) const {
    const Stored* s = storedFor(t);
    return s ? s->rows : 0;
}

const Record* Reference::blank(const rt::Table& t) const {
    const Stored* s = storedFor(t);
    return s ? &s->blank : nullptr;
}

rt::Error Reference::readOrder(rt::Table& t, const rt::Key& key, std::vector<Record>& out) const {
    out.clear();
    return readAll(t, key, [&](Record&& r) { out.push_back(std::move(r)); });
}

std::vector<ExpectedRow> Reference::expected(const std::vector<ViewNode>& nodes,
                                             const std::vector<Record>& primary,
                                             bool inner) const {
    std::vector<const Stored*> stored;
    for (const ViewNode& n : nodes) {
        stored.push_back(storedFor(*n.table));
        // The primary node may be unread, since its rows come from the caller.
        if (n.parent >= 0 && !stored.back())
            throw std::logic_error(std::string(n.table->label()) + " was not read");
    }
    std::vector<ExpectedRow> out;
    out.reserve(primary.size());
    for (const Record& p : primary) {
        ExpectedRow row(nodes.size(), nullptr);
        row[0] = &p;
        bool complete = true;
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            const ViewNode& n = nodes[i];
            const Record* above = row[static_cast<std::size_t>(n.parent)];
            // With no record above there is nothing to look up, so one missing parent leaves its
            // whole branch null.
            if (above) {
                // The links follow the parent's primary key order, so this text matches the one
                // readTable built from the parent's own fields.
                auto it = stored[i]->byKey.find(keyText(*above, n.links));
                if (it != stored[i]->byKey.end()) row[i] = &it->second;
            }
            if (!row[i]) complete = false;
        }
        if (complete || !inner) out.push_back(std::move(row));
    }
    return out;
}

} // namespace qv::reports
