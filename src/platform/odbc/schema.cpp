#include "platform/odbc/schema.hpp"

#include <algorithm>

namespace qv::odbc {

TableSql TableSql::of(const rt::Table& t, const Dialect& d) {
    TableSql s;
    s.table = &t;
    s.name = d.ident(t.decl().externalName);
    for (const rt::FieldSpec& f : t.decl().fields)
        s.columns.push_back(d.ident(f.name));
    if (const rt::Key* pk = t.primaryKey()) s.primary = pk->components;
    return s;
}

int TableSql::orderKey(int key) const {
    if (key >= 0) return key;
    const rt::Key* pk = table->primaryKey();
    return pk ? pk->index : 0;
}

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
    if (const auto* n = std::get_if<std::int64_t>(&c)) return Param::integer(*n);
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

Cell normalised(Cell c) {
    if (auto* s = std::get_if<std::string>(&c)) s->resize(rt::trimRight(*s).size());
    return c;
}

} // namespace qv::odbc
