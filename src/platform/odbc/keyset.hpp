// Reading in key order without ever loading a table: a position in the
// order (a prefix of the order's values, inclusive or not) is enough to seek
// forwards or backwards with a LIMIT-bounded statement; the block read is
// handed out one record per call while it is fresh.
#pragma once

#include "platform/odbc/connection.hpp"
#include "platform/odbc/schema.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qv::odbc {

// A parent read by its primary key after the select, for a view whose
// joins are not in the SQL: it fills the row's columns from `first` on,
// or leaves them NULL when the parent is missing.
struct Lookup {
    std::string sql;                // "SELECT ... FROM parent WHERE key = ? ..."
    std::vector<std::size_t> links; // row columns holding the parent's key, in key order
    std::size_t first = 0;
    std::vector<ColumnType> types; // of the columns it fills
    // For many keys at once: the statement without its WHERE, the parent's
    // primary key columns (qualified) and where each is among the columns.
    std::string head;
    std::vector<std::string> keys;
    std::vector<std::size_t> keyAt;
};

// The shape of a read: the select list and FROM clause, what each row
// column is and which record field it fills.
struct ReadShape {
    std::string select;            // "SELECT ... FROM ...", no WHERE
    std::string from;              // what follows FROM in it
    std::string alias;             // of the primary table, "t0"
    std::vector<ColumnType> types; // one per row column
    struct Target {
        rt::Table* table = nullptr;
        int field = 0;
    };
    std::vector<Target> targets;    // one per row column
    std::vector<int> primaryColumn; // per field of the primary table: row column or -1
    std::vector<Lookup> lookups;    // in depth-first order, each after the one its key comes from

    // Joins in the SQL, for a planner that may take a page's order from a
    // parent: the primary table as the FROM names it (empty: no joins in the
    // SQL), whether the joins are inner, and each parent that hangs from the
    // primary table, by its links and its primary key's qualified columns.
    struct Parent {
        std::vector<int> links;
        std::vector<std::string> columns;
    };
    std::string primaryRef;
    bool innerJoins = false;
    std::vector<Parent> parents;

    // The row columns the select itself reads; the lookups fill the rest.
    std::size_t selected() const { return lookups.empty() ? types.size() : lookups.front().first; }
};

// The primary table's values of some fields in a row (texts right-trimmed).
std::vector<Cell> valuesOf(const ReadShape& shape, const Row& row, const std::vector<int>& fields);

struct Bound {
    std::vector<Cell> values; // a prefix of the order's values; empty = from the edge
    bool inclusive = true;
};

enum class Direction { Forward, Backward };

// The values of a statement sent (rt::SentSql::params, as SQL literals),
// bound again as the keyset bound them: a text as text, a number as 32 bits
// where it fits. For asking the database about the very statement it ran.
std::vector<Param> boundValues(const rt::SentSql& sent);

class Keyset {
  public:
    struct State {
        int key = -1; // < 0: the primary key's order
        Bound forward, backward;
    };

    Keyset(Connection& conn, const TableSql& table, ReadShape shape);
    ~Keyset();

    const State& state() const { return state_; }
    void setState(State s);
    void start(int key);                                        // both edges
    void at(int key, std::vector<Cell> values, bool inclusive); // next and previous from there
    void past(int key, std::vector<Cell> orderValues);          // around a record just read
    void setFilter(std::string sql, std::vector<Param> params); // an AND-ed condition
    // Off: the database orders by a duplicates key's components alone and
    // rows of an equal key value are put in primary-key order here.
    void setPrimaryInOrder(bool on);

    rt::Error read(Direction d, Row& row);
    // From here on forward reads take the rest of the order from one
    // statement without a LIMIT, read a chunk at a time, the same rows in
    // the same order as block reads give; a positioning or a backward read
    // ends it (the backward read then reads blocks from where it stands).
    void sequential();
    bool streaming() const { return stream_ != nullptr; }
    // The first row in the order whose fields equal the values (with the
    // filter when asked), read with the given shape.
    rt::Error exact(const ReadShape& shape, int key, const std::vector<int>& fields,
                    const std::vector<Cell>& values, bool filtered, Row& row);

    // Whether the database accepts the shape's statement (with the filter),
    // asked once per data source and statement: a join it refuses is found
    // when the view opens, not at its first read.
    rt::Error check();

    int key() const { return state_.key; }
    std::vector<int> order() const { return table_.order(state_.key); }
    const ReadShape& shape() const { return shape_; }
    const std::string& sql() const { return sql_; }
    // The statement sent last, its values and the parents' statements.
    rt::SentSql sent() const;

  private:
    struct Block {
        std::vector<Row> rows;
        bool done = false; // nothing follows in its direction
        Bound next;        // where the block after it starts
    };

    std::string column(int field) const;
    std::size_t keyWidth(int key) const; // of its order, what the database orders by
    rt::Error query(const ReadShape& shape, const std::string& sql,
                    const std::vector<Param>& params, std::size_t limit, std::vector<Row>& rows);
    rt::Error readParents(const ReadShape& shape, std::vector<Row>& rows);
    struct Stream;
    rt::Error openStream();
    rt::Error readStream(Row& row);
    rt::Error fillStream(); // the next chunk into the rows to hand out
    void endStream();
    void settleRun(); // the gathered run of a key value, in primary-key order
    // Each parent of the rows once per stream, many keys a statement.
    rt::Error readParentsBatched(std::vector<Row>& rows);
    rt::Error lookUp(std::size_t lookup, const std::vector<std::vector<Cell>>& keys);
    rt::Error fetchBlock(Direction d, Bound from, std::size_t limit, Block& out);
    rt::Error fetchGroup(Direction d, const std::vector<Cell>& group, const Bound& within,
                         std::vector<Row>& rows, bool& complete);
    void orderTies(std::vector<Row>& rows, Direction d) const;
    bool before(const std::vector<Cell>& a, const std::vector<Cell>& b, Direction d) const;
    void addFilter(std::string& where, std::vector<Param>& params) const;
    std::string seek(const std::vector<int>& order, const Bound& b, Direction d,
                     std::vector<Param>& params) const;
    std::string seekOn(const std::vector<std::string>& columns, const Bound& b, Direction d,
                       std::vector<Param>& params) const;
    std::string blockSql(std::string where, const std::vector<int>& ord, const Bound& from,
                         Direction d, std::size_t limit, std::vector<Param>& params) const; // 0: no LIMIT
    std::string orderBy(const std::vector<int>& order, Direction d) const;
    // The shape's statement (or FROM clause) with the order's index named
    // where the database needs telling.
    std::string hinted(const std::string& sql, std::size_t from) const;
    std::string select(const ReadShape& shape) const;
    std::string from(const ReadShape& shape) const;
    void passed(std::vector<Cell> orderValues); // keeps the block
    bool fresh() const;
    void dropBlock();
    rt::Error noMore(Direction d);

    Connection& conn_;
    const TableSql& table_;
    ReadShape shape_;
    State state_;
    std::string filter_;
    std::vector<Param> filterParams_;
    bool primaryInOrder_ = true;
    std::string sql_;
    std::vector<Param> params_; // of sql_
    std::string refusal_;       // of sql_

    // The block read last: rows that follow the last one handed out.
    std::deque<Row> block_;
    bool blockValid_ = false;
    bool blockDone_ = false; // the statement returned fewer rows than asked for
    Bound blockNext_;
    Direction blockDir_ = Direction::Forward;
    std::uint64_t blockGeneration_ = 0;
    std::chrono::steady_clock::time_point blockTime_;
    int blocksRead_ = 0; // since the last positioning

    bool sequential_ = false;        // forward reads stream, until a positioning
    std::unique_ptr<Stream> stream_; // the statement streaming now
    // The stream's statement and its parents' statements, for sent().
    std::string streamSql_;
    std::vector<std::string> streamLookups_;
};

} // namespace qv::odbc
