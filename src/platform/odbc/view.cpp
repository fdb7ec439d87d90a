/*
 * Reads a primary table joined to its parents and hands each record to the table's buffers.
 * Opening flattens the declared joins into a list of nodes, derives from it the two row shapes
 * that name the columns to select, and gives one of them to a keyset that does the reading. Both
 * filters are merged into one condition on that keyset, again whenever either text changes. Each
 * record read passes through one place that fills the buffers, tells the owning table and takes
 * the position. The keyset exists only while the view is open, so the reading and seeking calls
 * test it first.
 */
#include "platform/odbc/view.hpp"

#include "platform/odbc/joins.hpp"
#include "platform/runtime/expr.hpp"

#include <map>

namespace qv::odbc {

namespace {

rt::Error noField(const rt::Table& t, std::string_view name) {
    return {rt::err::InvalidTable, rt::errorText(rt::err::InvalidTable), "0",
            std::string(t.label()) + " has no field " + std::string(name)};
}

// Stops at the first unknown name, with the fields found before it already appended to out;
// callers give up the whole build then.
rt::Error resolve(const rt::Table& t, const std::vector<std::string_view>& names,
                  std::vector<int>& out) {
    for (std::string_view n : names) {
        int f = t.fieldIndex(n);
        if (f < 0) return noField(t, n);
        out.push_back(f);
    }
    return {};
}

std::vector<int> allFields(const rt::Table& t) {
    std::vector<int> out;
    for (std::size_t i = 0; i < t.layout().count(); ++i)
        out.push_back(static_cast<int>(i));
    return out;
}

// The program's SQL filter: "+State = 'FL'" is AND-ed on as "State = 'FL'".
std::string sqlFilterText(std::string_view s) {
    // Blanks and plus signs are stripped in any mixture, so a text of nothing else becomes empty
    // and adds no condition.
    while (!s.empty() && (s.front() == ' ' || s.front() == '+'))
        s.remove_prefix(1);
    return std::string(rt::trimRight(s));
}

// The view's tables were all there when they were opened: a statement the
// database refuses is the driver's error with the database's message, even
// where its SQLSTATE names a missing table (PostgreSQL's invalid reference).
rt::Error refused(rt::Error e) {
    if (e.code == rt::err::NotFound) {
        e.code = rt::err::Driver;
        e.text = rt::errorText(e.code);
    }
    return e;
}

Param paramOf(const rt::SqlParam& p) {
    if (const auto* s = std::get_if<std::string>(&p.value))
        return Param::string(std::string(rt::trimRight(*s)));
    return Param::bigint(std::get<std::int64_t>(p.value));
}

} // namespace

// Depth first: a node is appended before its own joins, so a parent's index is always lower than
// its children's. The shapes and the join tree rely on that order.
rt::Error OdbcView::addJoins(const std::vector<rt::JoinDecl>& joins, int parent) {
    for (const rt::JoinDecl& j : joins) {
        // A reference to the table, not to its node: nodes_ may move its elements when the
        // push_back below makes it grow.
        const rt::Table& above = *nodes_[static_cast<std::size_t>(parent)].table;
        const rt::Key* pk = j.parent ? j.parent->primaryKey() : nullptr;
        // Links pair with primary key components by place, so the counts must agree: a key of two
        // components needs exactly two links.
        if (!pk || pk->components.size() != j.links.size())
            return {rt::err::InvalidTable, rt::errorText(rt::err::InvalidTable), "0",
                    "a join of " + std::string(above.label()) +
                        " does not match its parent's primary key"};
        Node n;
        n.table = j.parent;
        n.sql = TableSql::of(*j.parent, conn_->dialect());
        // The size before the push is the node's own index, so the first join is t1, the next one
        // t2, and t0 stays the primary table.
        n.alias = "t" + std::to_string(nodes_.size());
        n.parent = parent;
        if (rt::Error e = resolve(above, j.links, n.links)) return e;
        if (j.shows.empty())
            n.shows = allFields(*j.parent);
        else if (rt::Error e = resolve(*j.parent, j.shows, n.shows))
            return e;
        nodes_.push_back(std::move(n));
        if (rt::Error e = addJoins(j.joins, static_cast<int>(nodes_.size()) - 1)) return e;
    }
    return {};
}

rt::Error OdbcView::build() {
    nodes_.clear();
    rt::Table& t = *decl_.primary;
    Node root;
    root.table = &t;
    root.sql = TableSql::of(t, conn_->dialect());
    root.alias = "t0";
    if (decl_.shows.empty())
        root.shows = allFields(t);
    else if (rt::Error e = resolve(t, decl_.shows, root.shows))
        return e;
    // Copied before root is moved from, two lines below.
    primary_ = root.sql;
    nodes_.push_back(std::move(root));
    if (rt::Error e = addJoins(decl_.joins, 0)) return e;
    shape_ = makeShape(false);
    whole_ = makeShape(true);
    return {};
}

// Builds the subtree at a node by recursion; the root has no condition of its own, since it has no
// parent to link to.
SqlNode OdbcView::joinTree(std::size_t node) const {
    const Node& n = nodes_[node];
    SqlNode out{n.sql.name, n.alias, {}, {}};
    if (n.parent >= 0) {
        const Node& above = nodes_[static_cast<std::size_t>(n.parent)];
        for (std::size_t c = 0; c < n.links.size(); ++c)
            out.on.emplace_back(
                above.alias + "." + above.sql.columns[static_cast<std::size_t>(n.links[c])],
                n.alias + "." + n.sql.columns[static_cast<std::size_t>(n.sql.primary[c])]);
    }
    // Children stand behind their parent in nodes_, so the search can begin after this node.
    for (std::size_t i = node + 1; i < nodes_.size(); ++i)
        if (nodes_[i].parent == static_cast<int>(node)) out.joins.push_back(joinTree(i));
    return out;
}

ReadShape OdbcView::makeShape(bool wholePrimary) const {
    ReadShape sh;
    sh.alias = "t0";
    // One entry per field of the primary table, -1 for a field the shape does not select.
    sh.primaryColumn.assign(nodes_[0].table->layout().count(), -1);
    // Row columns node by node, so that each parent read by its key fills
    // one run of them.
    std::map<std::pair<std::size_t, int>, std::size_t> columnOf;
    std::vector<std::string> cols(nodes_.size());
    std::vector<std::size_t> first(nodes_.size());
    auto add = [&](std::size_t node, int f) {
        // A field asked for twice, say as shown and as key component, keeps its first column. The
        // index stored below is the size before the push, and types and targets grow together.
        if (columnOf.count({node, f})) return;
        const Node& n = nodes_[node];
        const rt::Field& field = n.table->layout()[static_cast<std::size_t>(f)];
        cols[node] += (cols[node].empty() ? "" : ", ") + n.alias + "." +
                      n.sql.columns[static_cast<std::size_t>(f)];
        columnOf[{node, f}] = sh.targets.size();
        sh.types.push_back({rt::isText(field.type), field.width});
        sh.targets.push_back({n.table, f});
        if (node == 0)
            sh.primaryColumn[static_cast<std::size_t>(f)] = static_cast<int>(sh.targets.size()) - 1;
    };
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        first[i] = sh.targets.size();
        for (int f : i == 0 && wholePrimary ? allFields(*n.table) : n.shows)
            add(i, f);
        if (i == 0) {
            // Every key field, so that a position can be taken in any order.
            for (const rt::Key& k : n.table->keys())
                for (int f : k.components)
                    add(0, f);
        } else {
            // Needed even when not shown: a lookup's keyAt says where in the parent's columns its
            // key stands, and is taken from these.
            for (int f : n.sql.primary)
                add(i, f);
        }
        // The links to the nodes below must be in the row too, or columnOf.at would throw when the
        // lookups are built.
        for (const Node& below : nodes_)
            if (below.parent == static_cast<int>(i))
                for (int f : below.links)
                    add(i, f);
    }
    // Either the database joins the whole tree in one statement, or only t0 is selected here and
    // each other node gets a statement by its primary key. The row's columns are laid out alike in
    // both cases, because each node's columns were added in one pass.
    if (joinsInSql(joinType_)) {
        std::string all;
        for (const std::string& c : cols)
            all += (all.empty() ? "" : ", ") + c;
        sh.from =
            phraseFrom(joinTree(0), joinType_, options_.nesting, conn_->dialect().joinPlanner());
        sh.select = "SELECT " + all + " FROM " + sh.from;
        sh.primaryRef = nodes_[0].sql.name + " " + nodes_[0].alias;
        sh.innerJoins = joinType_ == JoinType::Inner;
        for (const Node& n : nodes_)
            if (n.parent == 0) {
                ReadShape::Parent p{n.links, {}};
                for (int f : n.sql.primary)
                    p.columns.push_back(n.alias + "." + n.sql.columns[static_cast<std::size_t>(f)]);
                sh.parents.push_back(std::move(p));
            }
        return sh;
    }
    sh.from = nodes_[0].sql.name + " " + nodes_[0].alias;
    sh.select = "SELECT " + cols[0] + " FROM " + sh.from;
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        Lookup l;
        std::string where;
        for (std::size_t c = 0; c < n.links.size(); ++c) {
            where += (c ? " AND " : "") + n.alias + "." +
                     n.sql.columns[static_cast<std::size_t>(n.sql.primary[c])] + " = ?";
            // An index into the whole row, and possibly a column of another looked-up node; that
            // node's lookup stands earlier in the list.
            l.links.push_back(columnOf.at({static_cast<std::size_t>(n.parent), n.links[c]}));
        }
        l.head = "SELECT " + cols[i] + " FROM " + n.sql.name + " " + n.alias;
        l.sql = l.head + " WHERE " + where;
        l.first = first[i];
        for (int f : n.sql.primary) {
            l.keys.push_back(n.alias + "." + n.sql.columns[static_cast<std::size_t>(f)]);
            // Counted from the node's own first column: a key at row column 6 of a node that
            // starts at 5 is kept as 1.
            l.keyAt.push_back(columnOf.at({i, f}) - first[i]);
        }
        // With nodes starting at 0, 5 and 8 in a row of 10 columns, node 1 takes columns 5 to 7
        // and node 2, the last, takes 8 and 9.
        std::size_t end = i + 1 < nodes_.size() ? first[i + 1] : sh.types.size();
        l.types.assign(sh.types.begin() + static_cast<long>(first[i]),
                       sh.types.begin() + static_cast<long>(end));
        sh.lookups.push_back(std::move(l));
    }
    return sh;
}

rt::Error OdbcView::applyFilters() {
    std::string where;
    std::vector<Param> params;
    try {
        rt::Expression ex = rt::Expression::parse(filter_);
        if (!ex.empty()) {
            rt::SqlCondition c =
                ex.toSql([this](std::string_view name) -> std::optional<rt::SqlName> {
                    auto colon = name.rfind(':');
                    if (colon == std::string_view::npos) return std::nullopt;
                    std::string_view prefix = name.substr(0, colon);
                    // The first node with the prefix decides: when it lacks the field, the name is
                    // unknown and no later node is tried.
                    for (const Node& n : nodes_) {
                        if (!rt::equalsNoCase(n.table->decl().prefix, prefix)) continue;
                        int f = n.table->fieldIndex(name.substr(colon + 1));
                        if (f < 0) return std::nullopt;
                        auto i = static_cast<std::size_t>(f);
                        std::string column = n.alias + "." + n.sql.columns[i];
                        std::string number = conn_->dialect().textAsNumber(column);
                        return rt::SqlName{std::move(column),
                                           &n.table->layout()[i],
                                           {},
                                           std::move(number),
                                           conn_->dialect().valueMarker(true)};
                    }
                    return std::nullopt;
                });
            where = c.sql;
            for (const rt::SqlParam& p : c.params)
                params.push_back(paramOf(p));
        }
    } catch (const rt::ExpressionError& e) {
        return {rt::err::Driver, rt::errorText(rt::err::Driver), "0",
                std::string("record filter: ") + e.what()};
    }
    // The SQL filter is program text, never user input: it is the one piece
    // of SQL taken as given.
    std::string sql = sqlFilterText(sqlFilter_);
    // The parentheses keep an OR in the program's text from reaching past it into the condition
    // before. It brings no parameters, so those of the first part keep their order.
    if (!sql.empty()) where += (where.empty() ? "(" : " AND (") + sql + ")";
    // Also called with an empty condition when both texts are empty, which is how a filter is
    // taken off again.
    keyset_->setFilter(std::move(where), std::move(params));
    return {};
}

rt::Error OdbcView::open(const rt::ViewStart& start) {
    keyset_.reset(); // what it holds of the connection it read, first
    conn_ = owner_.connection();
    if (!conn_) return rt::makeError(rt::err::NotOpen);
    // The view's own options, when declared, replace the table's as a whole; the two are not
    // merged.
    options_ = Options::parse(decl_.options ? *decl_.options : owner_.table().options());
    // Must come before build, as makeShape chooses between joins and lookups by joinType_.
    joinType_ = options_.effectiveJoinType(conn_->leftOuterJoins());
    if (rt::Error e = build()) return e;
    keyset_ = std::make_unique<Keyset>(*conn_, primary_, shape_);
    keyset_->setPrimaryInOrder(options_.usePrimary);
    rt::Error e = applyFilters();
    if (!e) e = refused(keyset_->check());
    if (!e) {
        int key = start.key;
        switch (start.from) {
        case rt::ViewStart::From::Start:
            keyset_->start(key);
            break;
        case rt::ViewStart::From::KeyValue: {
            rt::Table& t = *decl_.primary;
            // A negative key number means the primary key; one past the last key makes at() throw.
            const rt::Key& k =
                key < 0 ? *t.primaryKey() : t.keys().at(static_cast<std::size_t>(key));
            keyset_->at(key, bufferValues(t, k.components), true);
            break;
        }
        case rt::ViewStart::From::Position:
            // Sets the order first, because seekTo takes the key from the keyset.
            keyset_->start(key);
            e = seekTo(start.position);
            break;
        }
    }
    if (e) {
        // Saved before the keyset goes, so that sql() and sent() can still show the statement
        // after a failed open.
        sent_ = keyset_->sent();
        keyset_.reset();
        return e;
    }
    position_.clear();
    armed_ = false;
    return {};
}

rt::Error OdbcView::close() {
    // The keyset was made on the connection, so it goes before the view's hold on that connection.
    keyset_.reset();
    conn_.reset();
    return {};
}

// While the view is closed the text is only kept, and the next open applies it. It outlasts a
// close as well.
rt::Error OdbcView::setFilter(std::string_view expression) {
    filter_ = expression;
    return keyset_ ? applyFilters() : rt::Error{};
}

rt::Error OdbcView::setSqlFilter(std::string_view sql) {
    sqlFilter_ = sql;
    return keyset_ ? applyFilters() : rt::Error{};
}

rt::Error OdbcView::took(const ReadShape& shape, const Row& row) {
    sent_ = keyset_->sent();
    // A row that does not fit the buffers ends here: the table's current record, the armed watch
    // and the last position stay as they were.
    if (rt::Error e = fill(shape, row)) return e;
    owner_.noteRead(shape, row, armed_);
    // A watch covers one successful read; the program arms it again for the next.
    armed_ = false;
    // From the record buffer, as the table gives it: equal texts whatever
    // blanks the database returned, and a text the buffer holds cut as the
    // database holds it.
    position_ = bufferPosition(primary_, *decl_.primary, keyset_->key());
    return {};
}

rt::Error OdbcView::read(Direction d) {
    if (!keyset_) return rt::makeError(rt::err::NotOpen);
    Row row;
    rt::Error e = keyset_->read(d, row);
    // Taken before the error is looked at, so a refused statement can be shown too.
    sent_ = keyset_->sent();
    if (e) return refused(std::move(e));
    return took(shape_, row);
}

rt::Error OdbcView::sequential() {
    if (!keyset_) return rt::makeError(rt::err::NotOpen);
    keyset_->sequential();
    return {};
}

rt::Error OdbcView::reset(std::string_view position) {
    if (!keyset_) return rt::makeError(rt::err::NotOpen);
    return seekTo(position);
}

rt::Error OdbcView::seekTo(std::string_view position) {
    int key = keyset_->key();
    // A blank position means the beginning of the order, not an error.
    if (rt::trimRight(position).empty()) {
        keyset_->start(key);
        return {};
    }
    auto p = decodePosition(position);
    if (!p) return invalidPosition();
    // The position was taken in the order being read, so its values serve as they are and no
    // record has to be looked up.
    if (p->key == primary_.orderKey(key) && fits(primary_, p->key, p->values)) {
        keyset_->at(key, p->values, true);
        return {};
    }
    // A position from another key's order still names its record by primary key. That record is
    // read, and its values in the present order become the place to read from.
    auto pk = primaryKeyOf(primary_, *p);
    if (!pk) return invalidPosition();
    Row row;
    rt::Error e = keyset_->exact(whole_, key, primary_.primary, *pk, false, row);
    sent_ = keyset_->sent();
    if (e) return refused(std::move(e));
    keyset_->at(key, valuesOf(whole_, row, keyset_->order()), true);
    return {};
}

rt::Error OdbcView::reget(std::string_view position) {
    if (!keyset_) return rt::makeError(rt::err::NotOpen);
    auto p = decodePosition(position);
    if (!p) return invalidPosition();
    auto pk = primaryKeyOf(primary_, *p);
    if (!pk) return invalidPosition();
    int key = keyset_->key();
    Row row;
    rt::Error e = keyset_->exact(whole_, key, primary_.primary, *pk, false, row);
    sent_ = keyset_->sent();
    if (e) return refused(std::move(e));
    // The place is set behind the record, so next goes on after it, unlike a reset, whose record
    // is read first. Reading with whole_ fills every field of the primary table, not just the
    // shown ones.
    keyset_->past(key, valuesOf(whole_, row, keyset_->order()));
    return took(whole_, row);
}

} // namespace qv::odbc
