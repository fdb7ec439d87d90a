// One ODBC connection per data source, shared by every table that names it,
// and the prepared statements it runs. Autocommit is on outside transactions.
#pragma once

#include "platform/odbc/dialect.hpp"
#include "platform/runtime/file.hpp"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::odbc {

// A value bound to a '?' of a statement.
struct Param {
    enum class Kind { Int, BigInt, Text } kind = Kind::Int;
    std::int64_t number = 0;
    std::string text;
    static Param integer(std::int64_t v) { return {Kind::Int, v, {}}; }
    static Param bigint(std::int64_t v) { return {Kind::BigInt, v, {}}; }
    static Param string(std::string s) { return {Kind::Text, 0, std::move(s)}; }
};

// A column read from a result: a number, a text or NULL.
using Cell = std::variant<std::monostate, std::int64_t, std::string>;
using Row = std::vector<Cell>;

// What a result column is read as.
struct ColumnType {
    bool text = false;
    std::size_t width = 0; // bytes the field holds, for text
};

class Connection;

// What the database says it does for a statement, as its EXPLAIN lists it:
// the result's columns and rows, every value as text.
struct Plan {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

class Statement {
  public:
    Statement(Connection& conn, std::string sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::string& sql() const { return sql_; }
    // Lets go of the handle before the connection connects again; the
    // statement is prepared anew at its next execute.
    void release();
    // Executes with the parameters; a result is read with fetchAll.
    bool execute(const std::vector<Param>& params);

    // For a statement run many times with new values (a block of rows per
    // INSERT): the parameters are bound once, to buffers the statement owns,
    // and each run only writes the values into them: binding was most of
    // what psqlODBC did per parameter. An execute with a parameter list
    // drops the binding; bindBuffers again after it. A connection made
    // again binds the same buffers anew at the next executeBound.
    struct Slot {
        bool text = false;
        std::size_t width = 0; // the most bytes a text holds
        // A text's bytes in the buffer, also the step from one of its values to the next.
        std::size_t room() const { return width > 0 ? width : 1; }
    };
    // Bound with rows > 1, every parameter is an array of that many values
    // (a statement of one row run for each, which MariaDB's driver sends as
    // one bulk operation), and executeBound sends the first `rows` of them.
    bool bound() const { return buffered_; } // bindBuffers was called and holds
    bool bindBuffers(const std::vector<Slot>& slots, std::size_t rows = 1);
    void setNumber(std::size_t i, std::int32_t v, std::size_t row = 0) {
        ints_[i * arrayRows_ + row] = v;
    }
    void setText(std::size_t i, std::string_view s, std::size_t row = 0); // at most the slot's width
    bool executeBound(std::size_t rows = 1);
    // executeBound in two steps: the execute runs on while the caller goes
    // on with work that touches neither this statement nor its connection,
    // and finishBound() waits for it and tells how it went. Nothing else
    // may run on the statement in between; the buffers stay as they are.
    bool startBound(std::size_t rows = 1);
    bool finishBound();
    // Reads up to limit rows of the result and closes the cursor.
    bool fetchAll(const std::vector<ColumnType>& columns, std::size_t limit,
                  std::vector<Row>& rows);
    // Reads the whole result one row at a time and closes the cursor.
    bool fetchEach(const std::vector<ColumnType>& columns, const std::function<void(Row&&)>& take);
    // Appends up to `count` further rows of the result and leaves it open
    // for more; `end` when it has no more (or failed), the cursor closed.
    bool fetchSome(const std::vector<ColumnType>& columns, std::size_t count,
                   std::vector<Row>& rows, bool& end);
    void closeResult(); // a result left before its end
    // The names of the result's columns after an execute.
    std::vector<std::string> columnNames();
    // Rows changed by the last execute (0 when the database said no data).
    std::int64_t rowCount() const { return rowCount_; }
    const Diagnostic& diagnostic() const { return diag_; }

  private:
    bool prepare();
    bool fail(SQLRETURN rc);
    bool run();  // SQLExecute, and what it tells
    bool readyBound(std::size_t rows); // the buffers, to be executed for `rows`
    bool ran(SQLRETURN rc);            // what SQLExecute's outcome tells
    bool bind(); // the buffers of slots_, as they are
    bool paramSet(SQLULEN rows); // the parameter sets the next execute sends
    bool fetch(const std::vector<ColumnType>& columns, std::size_t limit,
               const std::function<void(Row&&)>& take);
    SQLRETURN readRows(const std::vector<ColumnType>& columns, std::size_t limit,
                       const std::function<void(Row&&)>& take);

    Connection& conn_;
    std::string sql_;
    SQLHSTMT h_ = SQL_NULL_HSTMT;
    bool prepared_ = false;
    bool resultOpen_ = false; // a result that fetchAll has not closed
    std::int64_t rowCount_ = 0;
    Diagnostic diag_;
    // Bound parameter storage, alive until the next execute (after
    // bindBuffers, until the next execute with a parameter list).
    std::vector<std::int32_t> ints_;
    std::vector<std::int64_t> bigints_;
    std::vector<SQLLEN> lengths_;
    std::vector<char> texts_;         // bindBuffers: every text slot's bytes
    std::vector<std::size_t> textAt_; // bindBuffers: where a slot's text starts
    std::vector<Slot> slots_;         // what bindBuffers was given
    bool buffered_ = false;           // the buffers are this statement's parameters
    bool bound_ = false;              // and are bound to its handle now
    std::size_t arrayRows_ = 1;       // values per parameter in the buffers
    SQLULEN paramSet_ = 1;            // the handle's parameter set size
    bool started_ = false;            // startBound's execute, not yet finished
    SQLRETURN startedRc_ = SQL_ERROR; // its outcome, once the worker is done
};

class Connection {
  public:
    // The shared connection of a data source, connecting when none is open.
    static std::shared_ptr<Connection> get(const std::string& dsn, rt::Error& error);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const Dialect& dialect() const { return dialect_; }
    const std::string& dsn() const { return dsn_; }
    SQLHDBC handle() const { return dbc_; }
    // Whether the data source says it joins left outer (SQL_OJ_CAPABILITIES).
    bool leftOuterJoins() const { return leftOuterJoins_; }
    // The database product and the driver with their versions, as they
    // name themselves ("PostgreSQL 15.8", "psqlodbcw.so 13.02.0000").
    const std::string& database() const { return database_; }
    const std::string& driver() const { return driver_; }

    // A prepared statement for the text, kept for reuse.
    Statement& statement(const std::string& sql);
    void forgetStatements(); // after DDL: plans may refer to what was dropped
    // Runs one statement without a result; the error (if any) for the caller.
    rt::Error run(const std::string& sql, const std::vector<Param>& params = {});

    // The database's plan for a statement with these values bound to its
    // markers (SQLite's EXPLAIN QUERY PLAN, EXPLAIN elsewhere), asked over
    // this connection as the statement itself runs.
    rt::Error plan(const std::string& sql, const std::vector<Param>& params, Plan& out);

    // The index names the catalog lists for a table (its name as stored),
    // or nothing when the driver cannot say.
    std::optional<std::vector<std::string>> indexes(const std::string& table);

    bool inTransaction() const { return inTransaction_; }
    // Counts the transactions begun, so that what a table keeps for one is
    // known to belong to it and not to one begun since.
    std::uint64_t transaction() const { return transactions_; }
    rt::Error begin(int waitLimit);
    rt::Error commit();
    rt::Error rollback();

    // The runtime's error for a failed call: code 90 with the driver's
    // SQLSTATE, native code and text, or one of the codes the program tests
    // (duplicate key 40, missing table 2, lock wait exceeded 32).
    // A lost connection is flagged in it (rt::Error::connectionLost).
    rt::Error error(const Diagnostic& d) const;

    // Whether statements can run now. A connection found lost connects
    // again here, with the data source it was made with; a transaction that
    // died with it refuses every statement until the program ends it, so
    // that nothing of it is written outside it. False with the reason.
    bool ready(Diagnostic& why);
    // Told of every failed call: a diagnostic that says the connection is
    // gone, or the driver's word that it is dead, marks it lost (and the
    // diagnostic), and the transaction in progress dead.
    void noteFailure(Diagnostic& d);
    bool lost() const { return lost_; }

  private:
    friend class Statement;
    Connection() = default;
    rt::Error endTransaction(SQLSMALLINT how);
    bool reconnect(Diagnostic& why);
    void attach(Statement* s) { live_.push_back(s); }
    void detach(Statement* s);

    std::string dsn_;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    Dialect dialect_;
    bool leftOuterJoins_ = false;
    std::string database_, driver_;
    bool inTransaction_ = false;
    std::uint64_t transactions_ = 0;
    bool lost_ = false;   // connect again before the next statement
    bool doomed_ = false; // the transaction in progress died with the connection
    Diagnostic loss_;     // what showed the connection lost, or why connecting again failed
    int sessionWait_ = 0; // the lock wait bound a session keeps (0: the database's own)
    std::map<std::string, std::unique_ptr<Statement>> statements_;
    std::vector<Statement*> live_; // every statement with this connection, cached or not
};

Diagnostic diagnose(SQLSMALLINT type, SQLHANDLE handle);

// A counter that changes whenever this process writes to any database, so
// that blocks of rows read before a write are read again.
std::uint64_t writeGeneration();
void noteWrite();

} // namespace qv::odbc
