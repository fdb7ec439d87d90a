/*
 * Maps a record buffer and its keys to SQL over an ODBC connection: reads go through a keyset,
 * writes through statements built from the column names. A read stores the fetched row in the
 * buffer with fill and then notes its primary key, plus its column values when the watch is armed,
 * as the current record; put and erase build their WHERE from that note and not from the buffer.
 * Texts longer than their field are kept beside the buffer and stand for the field while its bytes
 * are unchanged. Row operations need a successful open first, and a rollback gives back the record
 * that was current before the transaction's first write.
 */
#include "platform/odbc/table.hpp"

#include "platform/odbc/ddl.hpp"
#include "platform/odbc/view.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qv::odbc {

namespace {

// Selects every field of the layout in layout order, so column i of a row is field i and
// primaryColumn maps each field to itself. The types, targets and SELECT list are built in the
// same loop because they are matched by index later.
ReadShape tableShape(rt::Table& t, const TableSql& s) {
    ReadShape sh;
    sh.alias = "t0";
    std::string cols;
    const rt::Layout& layout = t.layout();
    for (std::size_t i = 0; i < layout.count(); ++i) {
        cols += (i ? ", " : "") + sh.alias + "." + s.columns[i];
        sh.types.push_back({rt::isText(layout[i].type), layout[i].width});
        sh.targets.push_back({&t, static_cast<int>(i)});
        sh.primaryColumn.push_back(static_cast<int>(i));
    }
    sh.from = s.name + " " + sh.alias;
    sh.select = "SELECT " + cols + " FROM " + sh.from;
    return sh;
}

// Whether a field could hold the value: a position naming a number its key
// cannot hold names no record, and must never reach another one. A text
// longer than its field is one the database holds and the field shows cut:
// positions carry the stored value, so that they find that record alone.
bool holds(const rt::Field& f, const Cell& c) {
    if (rt::isText(f.type)) return std::holds_alternative<std::string>(c);
    const auto* n = std::get_if<std::int64_t>(&c);
    if (!n) return false;
    switch (f.type) {
    case rt::FieldType::Short:
        return *n >= std::numeric_limits<std::int16_t>::min() &&
               *n <= std::numeric_limits<std::int16_t>::max();
    // The range is tested on the 64-bit value before any narrowing: 300 is refused here, where a
    // cast to a byte would turn it into 44 and name another record.
    case rt::FieldType::Byte:
        return *n >= 0 && *n <= std::numeric_limits<std::uint8_t>::max();
    default:
        return *n >= std::numeric_limits<std::int32_t>::min() &&
               *n <= std::numeric_limits<std::int32_t>::max();
    }
}

rt::Error notOpen() {
    return rt::makeError(rt::err::NotOpen);
}

// Null for a table run by another driver, so callers must test the result before using what only
// this driver keeps.
OdbcTable* odbcOf(rt::Table& t) {
    return dynamic_cast<OdbcTable*>(&t.driver());
}

const CutValue* cutOf(const std::vector<CutValue>& cut, int field) {
    for (const CutValue& c : cut)
        if (c.field == field) return &c;
    return nullptr;
}

} // namespace

// Works in two passes: each cell is checked against its field before the first one is stored, so a
// row that does not fit leaves the buffers as they were. Only the cells present in both the row
// and the shape's targets are used.
rt::Error fill(const ReadShape& shape, const Row& row) {
    std::size_t n = std::min(shape.targets.size(), row.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& t = shape.targets[i];
        auto f = static_cast<std::size_t>(t.field);
        if (Misfit m = unfit(t.table->layout()[f], row[i]))
            return {rt::err::Driver, rt::errorText(rt::err::Driver), "0",
                    "[" + m.state + "] column " + std::string(t.table->label()) + "." +
                        std::string(t.table->decl().fields[f].name) + " " + m.what};
    }
    // One row can fill several tables, so the cut texts are gathered per table. A table gets its
    // entry even when nothing was cut, because noteFilled must then drop the cuts of the row
    // before.
    std::vector<std::pair<rt::Table*, std::vector<CutValue>>> tables;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& t = shape.targets[i];
        rt::Var v = t.table->field(static_cast<std::size_t>(t.field));
        store(v, row[i]);
        auto it = std::find_if(tables.begin(), tables.end(),
                               [&](const auto& e) { return e.first == t.table; });
        if (it == tables.end()) it = tables.insert(tables.end(), {t.table, {}});
        const auto* s = std::get_if<std::string>(&row[i]);
        if (s && rt::isText(v.type)) {
            // Trailing blanks do not count as a cut. With a field of 5, "ABCDEFG  " trims to 7
            // characters against the 5 the field shows and is kept whole; "ABC    " trims to 3 on
            // both sides and is not.
            std::string_view whole = rt::trimRight(*s);
            if (v.trimmed().size() < whole.size()) it->second.push_back({t.field, std::string(whole)});
        }
    }
    // Runs after the last store, since noteFilled copies the record as it then stands to recognise
    // later changes.
    for (auto& [table, cut] : tables)
        if (OdbcTable* o = odbcOf(*table)) o->noteFilled(std::move(cut));
    return {};
}

std::vector<CutValue> cutValues(rt::Table& t) {
    OdbcTable* o = odbcOf(t);
    return o ? o->cutValues() : std::vector<CutValue>{};
}

rt::Error invalidPosition() {
    return {rt::err::Driver, rt::errorText(rt::err::Driver), "0", "invalid record position"};
}

// Tests a decoded position before its values reach a query: the key must be one of the table's,
// and there must be one value per field of that key's order, each of the right kind and range.
bool fits(const TableSql& t, int key, const std::vector<Cell>& values) {
    if (key < 0 || static_cast<std::size_t>(key) >= t.table->keys().size()) return false;
    std::vector<int> order = t.order(key);
    if (order.size() != values.size()) return false;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (!holds(t.table->layout()[static_cast<std::size_t>(order[i])], values[i])) return false;
    return true;
}

std::optional<std::vector<Cell>> primaryKeyOf(const TableSql& t, const Position& p) {
    if (!fits(t, p.key, p.values)) return std::nullopt;
    std::vector<int> order = t.order(p.key);
    std::vector<Cell> out;
    // Picks the primary key out of the position's values by place. With order {2, 0} and primary
    // {0}, field 0 is found at place 1, so the second value is taken. This relies on each key's
    // order naming every primary field.
    for (int f : t.primary) {
        auto it = std::find(order.begin(), order.end(), f);
        out.push_back(p.values[static_cast<std::size_t>(it - order.begin())]);
    }
    return out;
}

// Reads fields as the database holds them: a cut text gives its full value, the others what the
// buffer shows. The full values count only while the whole record is unchanged, a stricter test
// than the field by field one of untouchedCut.
std::vector<Cell> bufferValues(rt::Table& t, const std::vector<int>& fields) {
    std::vector<CutValue> cut = cutValues(t);
    std::vector<Cell> out;
    for (int f : fields) {
        const CutValue* c = cutOf(cut, f);
        out.push_back(c ? Cell{c->full} : cellOf(t.field(static_cast<std::size_t>(f))));
    }
    return out;
}

// The record image is copied only when there are cuts to guard, which spares the copy for ordinary
// rows. Call it once the buffer holds its final contents, or the later comparisons will see a
// change.
void OdbcTable::noteFilled(std::vector<CutValue> cut) {
    Filled& f = filled_.get();
    f.cut = std::move(cut);
    if (f.cut.empty())
        f.image.clear();
    else
        f.image.assign(t_.record(), t_.record() + t_.recordLength());
}

bool OdbcTable::asFilled() {
    const Filled& f = filled_.get();
    return !f.cut.empty() && f.image.size() == t_.recordLength() &&
           std::memcmp(f.image.data(), t_.record(), f.image.size()) == 0;
}

std::vector<CutValue> OdbcTable::cutValues() {
    return asFilled() ? filled_.get().cut : std::vector<CutValue>{};
}

// Compares just the bytes of this field with the image, so a change to another field does not lose
// this one's full text. The size test comes first because the image is empty when nothing was cut.
const CutValue* OdbcTable::untouchedCut(std::size_t field) {
    const Filled& f = filled_.get();
    const CutValue* c = cutOf(f.cut, static_cast<int>(field));
    if (!c || f.image.size() != t_.recordLength()) return nullptr;
    const rt::Field& fd = t_.layout()[field];
    return std::memcmp(f.image.data() + fd.offset, t_.record() + fd.offset, fd.width) == 0 ? c
                                                                                           : nullptr;
}

std::optional<std::string> OdbcTable::storedText(int field) {
    const CutValue* c = untouchedCut(static_cast<std::size_t>(field));
    return c ? std::optional<std::string>(c->full) : std::nullopt;
}

void OdbcTable::standFor(int field, std::string full) {
    // The other cut texts of the buffer the program left alone stand as they were.
    std::vector<CutValue> cut;
    // The surviving cuts must be collected before noteFilled below replaces the image they are
    // compared with. The field's own old cut is left out, as the new full text takes its place.
    for (std::size_t i = 0; i < t_.layout().count(); ++i)
        if (const CutValue* c = untouchedCut(i); c && c->field != field) cut.push_back(*c);
    cut.push_back({field, std::move(full)});
    noteFilled(std::move(cut));
}

// Gives an update the full stored text for a cut field left alone; sending the buffer's shortened
// text would truncate the column on every save.
Param OdbcTable::storedParam(std::size_t field) {
    const CutValue* c = untouchedCut(field);
    return c ? Param::string(c->full) : paramOf(t_.field(field));
}

std::string bufferPosition(const TableSql& t, rt::Table& table, int key) {
    return encodePosition({t.orderKey(key), bufferValues(table, t.order(key))});
}

std::vector<Cell> OdbcTable::bufferValues(const std::vector<int>& fields) {
    return odbc::bufferValues(t_, fields);
}

// An open table hands out the connection it already has; otherwise one is looked up by the connect
// string. The table's own conn_ is not set here, so create and buildKeys can work on a table that
// stays closed.
rt::Error OdbcTable::connect(std::shared_ptr<Connection>& conn) {
    if (conn_) {
        conn = conn_;
        return {};
    }
    std::string dsn = t_.connectString();
    if (dsn.empty())
        return {rt::err::Driver, rt::errorText(rt::err::Driver), "0", "no data source chosen"};
    rt::Error e;
    conn = Connection::get(dsn, e);
    return e;
}

rt::Error OdbcTable::check() {
    std::string cols;
    for (const std::string& c : sql_.columns)
        cols += (cols.empty() ? "" : ", ") + c;
    // The condition is never true, so no rows come back, yet the database still has to resolve the
    // table and each column name.
    Statement probe(*conn_, "SELECT " + cols + " FROM " + sql_.name + " WHERE 1 = 0");
    const Dialect& d = conn_->dialect();
    if (!probe.execute({})) {
        rt::Error e = conn_->error(probe.diagnostic());
        if (d.missingColumn(probe.diagnostic())) {
            e.code = rt::err::InvalidTable;
            e.text = rt::errorText(e.code);
        }
        return e;
    }
    auto present = conn_->indexes(d.storedName(t_.decl().externalName));
    // No index list means the database could not tell, and the table is accepted without the test.
    // A list that lacks a wanted name is refused as InvalidKeys, whatever the letter case of the
    // names.
    if (!present) return {};
    for (const std::string& wanted : indexNames(sql_, d)) {
        bool found = std::any_of(present->begin(), present->end(),
                                 [&](const std::string& n) { return rt::equalsNoCase(n, wanted); });
        if (!found) return rt::makeError(rt::err::InvalidKeys);
    }
    return {};
}

rt::Error OdbcTable::open(int /*mode: sharing is the database's business*/) {
    std::shared_ptr<Connection> c;
    if (rt::Error e = connect(c)) return e;
    // Set before check, which uses both conn_ and sql_; a failed check resets conn_ again, so the
    // table counts as closed.
    conn_ = c;
    sql_ = TableSql::of(t_, c->dialect());
    options_ = Options::parse(t_.options());
    rt::Error e = check();
    // Opening is connecting: a connection the server dropped since its last
    // use is made again here, rather than failing the open for it.
    if (e.connectionLost && !c->inTransaction()) e = check();
    if (e) {
        conn_.reset();
        return e;
    }
    shape_ = tableShape(t_, sql_);
    readers_.clear();
    return {};
}

rt::Error OdbcTable::close() {
    // The keysets go before the connection is released: a stream's destructor may still have to
    // close its server cursor over it.
    readers_.clear();
    conn_.reset();
    return {};
}

// Made on first use and kept in the reader, so positioning and the reads that follow share one
// keyset. Null means the table is not open, which callers report as NotOpen.
Keyset* OdbcTable::keyset() {
    if (!conn_) return nullptr;
    Reader& r = mine();
    if (!r.keyset) r.keyset = std::make_unique<Keyset>(*conn_, sql_, shape_);
    return r.keyset.get();
}

// Runs the statements as a unit, in the caller's transaction if there is one and otherwise in its
// own. A failure rolls back only a transaction begun here; the caller's is left for the caller to
// end.
rt::Error OdbcTable::runAll(Connection& c, const std::vector<std::string>& statements) {
    bool own = !c.inTransaction();
    if (own)
        if (rt::Error e = c.begin(0)) return e;
    for (const std::string& s : statements) {
        if (rt::Error e = c.run(s)) {
            if (own) c.rollback();
            // Done on failure too, and again after success: the statements run here may change
            // tables that kept statements refer to.
            c.forgetStatements();
            return e;
        }
    }
    c.forgetStatements();
    noteWrite();
    return own ? c.commit() : rt::Error{};
}

rt::Error OdbcTable::create() {
    std::shared_ptr<Connection> c;
    if (rt::Error e = connect(c)) return e;
    return runAll(*c, createTable(TableSql::of(t_, c->dialect()), c->dialect()));
}

rt::Error OdbcTable::buildKeys() {
    std::shared_ptr<Connection> c;
    if (rt::Error e = connect(c)) return e;
    return runAll(*c, rebuildIndexes(TableSql::of(t_, c->dialect()), c->dialect()));
}

std::string OdbcTable::send(std::string_view command) {
    Options o = conn_ ? options_ : Options::parse(t_.options());
    // Without a join type of its own the driver goes by the data source;
    // one that cannot be reached is taken to join left outer, as most do.
    bool outer = true;
    // The connection is needed only when no join type was set, so with one set the command is
    // answered without reaching the database.
    if (o.joinType == JoinType::Default) {
        std::shared_ptr<Connection> c;
        if (!connect(c)) outer = c->leftOuterJoins();
    }
    if (auto answer = o.answer(command, outer)) return *answer;
    // "Recover=10" and other settings are accepted: a SQL table has no
    // lock files or key files to recover.
    return {};
}

rt::Error OdbcTable::setStart(int key) {
    Keyset* ks = keyset();
    if (!ks) return notOpen();
    ks->start(key);
    return {};
}

rt::Error OdbcTable::setAtKey(int key) {
    Keyset* ks = keyset();
    if (!ks) return notOpen();
    const rt::Key& k = t_.keys().at(static_cast<std::size_t>(key));
    // The key's components are taken from the buffer, so the program must have set them before the
    // call.
    ks->at(key, bufferValues(k.components), true);
    return {};
}

rt::Error OdbcTable::reset(int key, std::string_view position) {
    Keyset* ks = keyset();
    if (!ks) return notOpen();
    // A blank position means the start of the key's order, not an error.
    if (rt::trimRight(position).empty()) return setStart(key);
    auto p = decodePosition(position);
    if (!p) return invalidPosition();
    int k = sql_.orderKey(key);
    // A position of the same order carries the values to seek to, so no row has to be read. It
    // need not name a record that still exists, unlike the path below, where the row is looked up.
    if (p->key == k && fits(sql_, k, p->values)) {
        ks->at(key, p->values, true);
        return {};
    }
    // A position of another key: seek to its record in this key's order.
    auto pk = primaryKeyOf(sql_, *p);
    if (!pk) return invalidPosition();
    Row row;
    // The row goes into a local and only its order values are used; the record buffer and the
    // current record stay as they are.
    if (rt::Error e = ks->exact(shape_, key, sql_.primary, *pk, false, row)) return e;
    ks->at(key, valuesOf(shape_, row, sql_.order(key)), true);
    return {};
}

// Records what put and erase will look for. The key comes from the row and not the buffer, so
// later edits to key fields still address the row that was read.
void OdbcTable::noteRead(const ReadShape& shape, const Row& row, bool watched) {
    Current& cur = mine().current;
    cur.valid = true;
    cur.key = valuesOf(shape, row, sql_.primary);
    cur.watched = watched;
    cur.image.clear();
    if (!watched) return;
    cur.image.resize(t_.layout().count());
    for (std::size_t f = 0; f < cur.image.size(); ++f) {
        // A negative column means the shape did not read this field. Its image stays empty and
        // currentCondition leaves it out, so only values actually read are compared.
        int c = shape.primaryColumn[f];
        if (c >= 0) cur.image[f] = normalised(row[static_cast<std::size_t>(c)]);
    }
}

rt::Error OdbcTable::read(Direction d) {
    Keyset* ks = keyset();
    if (!ks) return notOpen();
    Row row;
    if (rt::Error e = ks->read(d, row)) return e;
    if (rt::Error e = fill(shape_, row)) return e;
    // The watch is used up by the first read that succeeds. An error above returns early and
    // leaves it armed, with the previous current record still in place.
    noteRead(shape_, row, mine().armed);
    mine().armed = false;
    return {};
}

rt::Error OdbcTable::get(int key) {
    Keyset* ks = keyset();
    if (!ks) return notOpen();
    const rt::Key& k = t_.keys().at(static_cast<std::size_t>(key));
    Row row;
    if (rt::Error e =
            ks->exact(shape_, key, k.components, bufferValues(k.components), false, row))
        return e;
    if (rt::Error e = fill(shape_, row)) return e;
    noteRead(shape_, row, mine().armed);
    mine().armed = false;
    // Leaves the keyset just past the record found, so a following read continues from there in
    // this key's order.
    ks->past(key, valuesOf(shape_, row, sql_.order(key)));
    return {};
}

std::string OdbcTable::position(int key) { return bufferPosition(sql_, t_, key); }

// Any key's position will do, since it is reduced to the primary key before the lookup. Unlike
// reset, this fills the buffer and makes the record current.
rt::Error OdbcTable::reget(int key, std::string_view position) {
    Keyset* ks = keyset();
    if (!ks) return notOpen();
    auto p = decodePosition(position);
    if (!p) return invalidPosition();
    auto pk = primaryKeyOf(sql_, *p);
    if (!pk) return invalidPosition();
    Row row;
    if (rt::Error e = ks->exact(shape_, key, sql_.primary, *pk, false, row)) return e;
    if (rt::Error e = fill(shape_, row)) return e;
    noteRead(shape_, row, mine().armed);
    mine().armed = false;
    ks->past(key, valuesOf(shape_, row, sql_.order(key)));
    return {};
}

// Built from the noted key, so it still names the record read after the program has changed the
// buffer; position instead goes by the buffer.
std::string OdbcTable::currentPosition() {
    const Current& c = mine().current;
    if (!c.valid) return {};
    return encodePosition({sql_.orderKey(-1), c.key});
}

// Appends its parameters in the order of its question marks, so the caller must already have
// pushed those that come earlier in the statement. A key of 5 with a watched null gives "A = ? AND
// B IS NULL" and one parameter: "= ?" never matches a null in SQL.
std::string OdbcTable::currentCondition(const Current& current,
                                        std::vector<Param>& params) const {
    std::string where;
    auto term = [&](std::size_t f, const Cell& value) {
        where += (where.empty() ? "" : " AND ") + sql_.columns[f];
        if (std::holds_alternative<std::monostate>(value)) {
            where += " IS NULL";
        } else {
            where += " = ?";
            params.push_back(paramOf(value));
        }
    };
    for (std::size_t i = 0; i < sql_.primary.size(); ++i)
        term(static_cast<std::size_t>(sql_.primary[i]), current.key[i]);
    if (current.watched)
        for (std::size_t f = 0; f < current.image.size(); ++f)
            if (current.image[f]) term(f, *current.image[f]);
    return where;
}

// With columns A and B and two rows the values part is "(?, ?), (?, ?)". The parameters must
// follow row by row, each in column order, as recordParams appends them.
std::string OdbcTable::insertSql(std::size_t rows) const {
    std::string cols, row = "(";
    for (std::size_t i = 0; i < sql_.columns.size(); ++i) {
        cols += (i ? ", " : "") + sql_.columns[i];
        row += i ? ", ?" : "?";
    }
    row += ")";
    std::string sql = std::string(conn_->dialect().insertLead()) + "INSERT INTO " + sql_.name +
                      " (" + cols + ") VALUES " + row;
    for (std::size_t r = 1; r < rows; ++r) sql += ", " + row;
    return sql;
}

void OdbcTable::recordParams(std::vector<Param>& params) {
    for (std::size_t i = 0; i < sql_.columns.size(); ++i) params.push_back(paramOf(t_.field(i)));
}

rt::Error OdbcTable::add() {
    if (!conn_) return notOpen();
    std::vector<Param> params;
    recordParams(params);
    Statement& st = conn_->statement(insertSql(1));
    if (!st.execute(params)) return conn_->error(st.diagnostic());
    noteWrite();
    wrote({true, bufferValues(sql_.primary), false, {}});
    return {};
}

rt::Error OdbcTable::put() {
    if (!conn_) return notOpen();
    Current& current = mine().current;
    if (!current.valid) return rt::makeError(rt::err::NoRecord);
    std::string set;
    std::vector<Param> params;
    for (std::size_t i = 0; i < sql_.columns.size(); ++i) {
        set += (i ? ", " : "") + sql_.columns[i] + " = ?";
        // The SET parameters go in before currentCondition adds those of the WHERE, matching their
        // places in the UPDATE.
        params.push_back(storedParam(i));
    }
    // With the watch armed the row is written only if it is still as read;
    // one statement, so nothing can come between the check and the write.
    std::string where = currentCondition(current, params);
    Statement& st = conn_->statement("UPDATE " + sql_.name + " SET " + set + " WHERE " + where);
    if (!st.execute(params)) return conn_->error(st.diagnostic());
    if (st.rowCount() == 0) {
        bool unchanged = false;
        if (conn_->dialect().countsChangedRows()) {
            // MariaDB counts a row found that already holds these values as
            // 0: it was found if the row the UPDATE looked for is there, as
            // read, holding them. A locking read, as the UPDATE's own was,
            // not one of the transaction's snapshot.
            std::vector<Param> p2;
            // Built afresh because the order differs here: the condition's parameters come first,
            // then the new values.
            std::string w2 = currentCondition(current, p2);
            for (std::size_t i = 0; i < sql_.columns.size(); ++i) {
                w2 += " AND " + sql_.columns[i] + " = ?";
                p2.push_back(storedParam(i));
            }
            Statement& probe =
                conn_->statement("SELECT 1 FROM " + sql_.name + " WHERE " + w2 + " FOR UPDATE");
            std::vector<Row> rows;
            unchanged = probe.execute(p2) && probe.fetchAll({{false, 4}}, 1, rows) && !rows.empty();
        }
        // Under a watch, no match may mean the row was altered or deleted, and both are reported
        // as Changed. Without one, only the key was looked for, so the record is gone.
        if (!unchanged)
            return rt::makeError(current.watched ? rt::err::Changed : rt::err::NoRecord);
    }
    noteWrite();
    // The record as written: a cut text left alone is still the stored one.
    std::vector<Cell> key;
    // Each field is tested on its own, as an edit elsewhere in the record would make bufferValues
    // give the shortened text. Both this and the loop below must come before noteFilled, which
    // replaces the image untouchedCut compares with.
    for (int f : sql_.primary) {
        const CutValue* c = untouchedCut(static_cast<std::size_t>(f));
        key.push_back(c ? Cell{c->full} : cellOf(t_.field(static_cast<std::size_t>(f))));
    }
    std::vector<CutValue> kept;
    for (std::size_t i = 0; i < sql_.columns.size(); ++i)
        if (const CutValue* c = untouchedCut(i)) kept.push_back(*c);
    noteFilled(std::move(kept));
    // The new key becomes current, so a second put finds the row even if this one changed its key.
    // It is unwatched: the values read before no longer describe the row.
    wrote({true, std::move(key), false, {}});
    return {};
}

rt::Error OdbcTable::erase() {
    if (!conn_) return notOpen();
    Current& current = mine().current;
    if (!current.valid) return rt::makeError(rt::err::NoRecord);
    std::vector<Param> params;
    // The condition uses the key as read, and the watched values if there are any, so edits to the
    // buffer cannot redirect the delete to another row.
    std::string where = currentCondition(current, params);
    Statement& st = conn_->statement("DELETE FROM " + sql_.name + " WHERE " + where);
    if (!st.execute(params)) return conn_->error(st.diagnostic());
    if (st.rowCount() == 0)
        return rt::makeError(current.watched ? rt::err::Changed : rt::err::NoRecord);
    noteWrite();
    wrote({});
    return {};
}

void OdbcTable::wrote(Current next) {
    Reader& r = mine();
    if (conn_->inTransaction()) {
        std::uint64_t now = conn_->transaction();
        // Only the first write of a transaction saves the current record. After two puts in
        // transaction 7 the saved one is still that from before the first, which is what a
        // rollback must restore. A saved record with another number is left over from an earlier
        // transaction and is replaced.
        if (!r.beforeWrite || r.beforeWrite->transaction != now)
            r.beforeWrite = BeforeWrite{now, std::move(r.current)};
    }
    r.current = std::move(next);
}

void OdbcTable::ended(bool committed) {
    Reader& r = mine();
    if (!r.beforeWrite) return;
    // Only what this transaction kept: one that ended unseen (through
    // another table on the connection) left nothing to give back.
    if (!committed && r.beforeWrite->transaction == conn_->transaction())
        r.current = std::move(r.beforeWrite->current);
    // Dropped on either outcome, so the next transaction's first write saves its own.
    r.beforeWrite.reset();
}

rt::Error OdbcTable::begin(int waitLimit) {
    if (!conn_) return notOpen();
    return conn_->begin(waitLimit);
}

rt::Error OdbcTable::commit() {
    if (!conn_) return notOpen();
    rt::Error e = conn_->commit();
    // A commit that failed wrote nothing: the record as read is current
    // again, watched as it was, for the rollback and the retry after it.
    ended(!e);
    return e;
}

rt::Error OdbcTable::rollback() {
    if (!conn_) return notOpen();
    // Comes before the connection's rollback, while the number ended compares is still that of the
    // transaction being undone.
    ended(false);
    return conn_->rollback();
}

std::unique_ptr<rt::ViewCursor> OdbcTable::view(const rt::ViewDecl& decl) {
    return std::make_unique<OdbcView>(*this, decl);
}

} // namespace qv::odbc
