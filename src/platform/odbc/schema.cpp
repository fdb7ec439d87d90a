/*
 * Maps a declared table to quoted SQL names and key orders, and moves values between record
 * fields, cells and statement parameters. A field or cell goes out through paramOf, with texts
 * right-trimmed; a value read comes back through store. As store converts without checking, unfit
 * has to be asked first whether a number field can hold the value. TableSql keeps a pointer to the
 * table and reads its keys through it, so the table must outlive it.
 */
#include "platform/odbc/schema.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

namespace qv::odbc {

TableSql TableSql::of(const rt::Table& t, const Dialect& d) {
    TableSql s;
    s.table = &t;
    s.name = d.ident(t.decl().externalName);
    for (const rt::FieldSpec& f : t.decl().fields)
        s.columns.push_back(d.ident(f.name));
    // Without a primary key the list stays empty, and order then adds nothing to a key's
    // components.
    if (const rt::Key* pk = t.primaryKey()) s.primary = pk->components;
    return s;
}

// A table without a primary key falls back to index 0 for a negative key.
int TableSql::orderKey(int key) const {
    if (key >= 0) return key;
    const rt::Key* pk = table->primaryKey();
    return pk ? pk->index : 0;
}

// With key components {3, 1} and primary key {0, 1} the result is {3, 1, 0}: field 1 is not
// repeated. An index past the last key leaves just the primary key's fields.
std::vector<int> TableSql::order(int key) const {
    const auto& keys = table->keys();
    int k = orderKey(key);
    std::vector<int> fields;
    if (k >= 0 && static_cast<std::size_t>(k) < keys.size())
        fields = keys[static_cast<std::size_t>(k)].components;
    for (int f : primary)
        if (std::find(fields.begin(), fields.end(), f) == fields.end()) fields.push_back(f);
    return fields;
}

// The key has to be a valid index, as a negative one is not mapped here. A label such as
// "ITM:ByName" loses everything up to its last colon, giving the external name followed by
// "_ByName".
std::string TableSql::indexName(int key) const {
    const rt::Key& k = table->keys()[static_cast<std::size_t>(key)];
    if (!k.decl->sqlName.empty()) return std::string(k.decl->sqlName);
    std::string_view label = k.label();
    auto colon = label.rfind(':');
    if (colon != std::string_view::npos) label.remove_prefix(colon + 1);
    return std::string(table->decl().externalName) + "_" + std::string(label);
}

Param paramOf(const rt::Var& v) {
    if (rt::isText(v.type)) return Param::string(v.trimmed());
    return Param::integer(v.number());
}

Param paramOf(const Cell& c) {
    if (const auto* s = std::get_if<std::string>(&c))
        return Param::string(std::string(rt::trimRight(*s)));
    if (const auto* n = std::get_if<std::int64_t>(&c)) {
        // A value read that no field holds (a bound past a row that failed
        // its read) stays itself: bound as 32 bits it would name another row.
        bool narrow = *n >= std::numeric_limits<std::int32_t>::min() &&
                      *n <= std::numeric_limits<std::int32_t>::max();
        return narrow ? Param::integer(*n) : Param::bigint(*n);
    }
    // A NULL cell goes out as an empty text.
    return Param::string({});
}

Cell cellOf(const rt::Var& v) {
    if (rt::isText(v.type)) return v.trimmed();
    return v.number();
}

void store(const rt::Var& v, const Cell& c) {
    if (const auto* s = std::get_if<std::string>(&c)) {
        if (rt::isText(v.type))
            v.setText(rt::trimRight(*s));
        else
            v.setNumber(rt::parseNumber(*s));
    } else if (const auto* n = std::get_if<std::int64_t>(&c)) {
        v.setNumber(*n);
    } else {
        v.clear();
    }
}

namespace {

struct Range {
    std::int64_t low, high;
};

Range rangeOf(rt::FieldType t) {
    switch (t) {
    case rt::FieldType::Short:
        return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case rt::FieldType::Byte:
        return {0, std::numeric_limits<std::uint8_t>::max()};
    // The remaining field types are held to 32 bits.
    default:
        return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    }
}

// An optional sign and digits, nothing else: what a text must be to be read
// as the number it says.
bool wholeNumber(std::string_view s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) {
        return std::isdigit(static_cast<unsigned char>(ch)) != 0;
    });
}

// Quotes a value for an error message: at most 40 bytes of it, with control bytes shown as
// question marks.
std::string shown(std::string_view s) {
    constexpr std::size_t most = 40;
    std::string out;
    for (char ch : s.substr(0, most))
        out += static_cast<unsigned char>(ch) < 0x20 ? '?' : ch;
    return "'" + out + (s.size() > most ? "...'" : "'");
}

} // namespace

// Text fields and NULL always fit. For a Short, " 70000 " is read as 70000 and gives 22003, "12.5"
// gives 22018 and "12" passes.
Misfit unfit(const rt::Field& f, const Cell& c) {
    if (rt::isText(f.type) || std::holds_alternative<std::monostate>(c)) return {};
    std::int64_t n = 0;
    if (const auto* s = std::get_if<std::string>(&c)) {
        std::string_view t = rt::trimRight(*s);
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        if (!wholeNumber(t)) return {"22018", "holds " + shown(*s) + ", which is not a whole number"};
        n = rt::parseNumber(t); // beyond 64 bits the nearest bound, beyond any field's range
    } else {
        n = std::get<std::int64_t>(c);
    }
    Range r = rangeOf(f.type);
    if (n >= r.low && n <= r.high) return {};
    std::string value = std::holds_alternative<std::string>(c)
                            ? std::string(rt::trimRight(std::get<std::string>(c)))
                            : std::to_string(n);
    return {"22003", "holds " + value + ", beyond the field's range of " + std::to_string(r.low) +
                         " to " + std::to_string(r.high)};
}

// Makes "AB  " and "AB" the same cell, which readParentsBatched needs when it uses cells as set
// and map keys. Numbers and NULL pass unchanged.
Cell normalised(Cell c) {
    if (auto* s = std::get_if<std::string>(&c)) s->resize(rt::trimRight(*s).size());
    return c;
}

} // namespace qv::odbc
