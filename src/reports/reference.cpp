#include "reports/reference.hpp"

#include "dictionary/dictionary.hpp"

#include <functional>
#include <stdexcept>

namespace qv::reports {

namespace {

// Single-table reads with the database ordering ties by primary key: a fixed
// options string, so that nothing of the options under test reaches them.
constexpr std::string_view ReadOptions = "/UsePrimary=TRUE";

int fieldOf(const rt::Table& t, std::string_view name) {
    int f = t.fieldIndex(name);
    if (f < 0) throw std::logic_error(std::string(t.label()) + " has no field " + std::string(name));
    return f;
}

Record blankOf(const rt::Table& t) {
    Record r(t.recordLength());
    for (const rt::Field& f : t.layout().fields()) rt::Var::of(r.data(), f).clear();
    return r;
}

template <typename Each> rt::Error readAll(rt::Table& t, const rt::Key& key, Each&& each) {
    rt::View v(rt::ViewDecl{&t, {}, {}, std::string(ReadOptions)});
    v.open(key);
    if (rt::errorCode()) return rt::lastError();
    for (;;) {
        v.next();
        if (rt::errorCode() == rt::err::NoRecord) break;
        if (rt::errorCode()) {
            rt::Error e = rt::lastError();
            v.close();
            return e;
        }
        each(Record(t.record(), t.record() + t.recordLength()));
    }
    v.close();
    return {};
}

} // namespace

std::string keyText(const rt::Table& t, const std::byte* record, const std::vector<int>& fields) {
    std::string out;
    for (int f : fields) {
        rt::Var v = rt::Var::of(const_cast<std::byte*>(record),
                                t.layout()[static_cast<std::size_t>(f)]);
        out += rt::isText(v.type) ? v.trimmed() : std::to_string(v.number());
        out += '\x1f';
    }
    return out;
}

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
                const rt::Table& above = *out[static_cast<std::size_t>(parent)].table;
                for (std::string_view l : j.links) n.links.push_back(fieldOf(above, l));
                shows(n, j.shows);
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
        ++s.rows;
        s.byKey.emplace(keyText(t, r.data(), pk), std::move(r));
    });
    if (e) return e;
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
            const rt::Table& aboveTable = *nodes[static_cast<std::size_t>(n.parent)].table;
            if (above) {
                auto it = stored[i]->byKey.find(keyText(aboveTable, above->data(), n.links));
                if (it != stored[i]->byKey.end()) row[i] = &it->second;
            }
            if (!row[i]) complete = false;
        }
        if (complete || !inner) out.push_back(std::move(row));
    }
    return out;
}

} // namespace qv::reports
