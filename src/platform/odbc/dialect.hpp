// What differs between the databases behind the driver: names, column types,
// the form of a keyset seek, and how each reports the errors the program tests.
#pragma once

#include "platform/runtime/field.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qv::odbc {

// The diagnostic of a failed call: SQLSTATE, native code and message.
struct Diagnostic {
    std::string state;
    long native = 0;
    std::string message;
    // The driver said the connection is dead when the call failed, whatever
    // the diagnostic's own code (psqlODBC reports a statement inside a
    // transaction as a failed internal savepoint).
    bool connectionDead = false;
};

enum class Engine { Sqlite, Postgres, MariaDb, Other };

struct JoinPlanner {
    std::string_view orderedInnerJoin;         // an inner join read in the written order, or empty
    bool materialisesNestedOuterJoins = false; // LEFT JOIN (a JOIN b ...): read whole each time
    bool ordersByParentKeys = false;           // a page's order taken from a parent, from its start
};

struct Dialect {
    Engine engine = Engine::Other;
    // A node of a MariaDB Galera cluster (wsrep_on): what it commits is
    // certified against the other nodes' writes and replicated to them.
    bool cluster = false;

    static Dialect fromDbmsName(std::string_view dbms);

    // A quoted identifier. PostgreSQL gets the lower case it folds unquoted
    // names to, so program SQL such as "State = 'FL'" finds the column.
    std::string ident(std::string_view name) const;
    std::string storedName(std::string_view name) const; // unquoted, as the catalog has it
    // The column type of a field; texts compare without their trailing blanks
    // and byte for byte in every database.
    std::string columnType(const rt::Field& f) const;
    // A text column read as a number the way the program reads one: leading
    // blanks, an optional sign and digits; no digits is 0; beyond 64 bits
    // the nearest bound. For comparisons of a text column with a number.
    std::string textAsNumber(std::string_view column) const;
    // How the key columns order two texts (trailing blanks never count), for
    // rows the driver puts in order itself: byte for byte on SQLite (RTRIM)
    // and PostgreSQL (bpchar in "C"), a text before every longer one it
    // begins; MariaDB's binary collation pads the shorter text with blanks,
    // so "K00" followed by a tab or any byte below a blank comes before "K00".
    int compareText(std::string_view a, std::string_view b) const;
    // Row-value comparisons use the index in SQLite and PostgreSQL; MariaDB
    // only ranges over the expanded OR form.
    bool rowValues() const { return engine != Engine::MariaDb; }
    // PostgreSQL estimates a row comparison by its first column alone: a
    // strict one from a value most rows share (the one country of nearly
    // every person) looks empty, and the planner then joins and sorts every
    // row past the bound for one page. An inclusive one with the bound's own
    // row left out keeps the same rows and is estimated as what it keeps.
    bool strictRowSeekLooksEmpty() const { return engine == Engine::Postgres; }
    // How the database's planner takes the joins of a view: SQLite and
    // MariaDB order INNER JOINs by their statistics and may then sort a
    // whole join for one page, but read a CROSS JOIN (SQLite) or a
    // STRAIGHT_JOIN (MariaDB) in the written order; SQLite materialises a
    // parenthesised join on the right of a LEFT JOIN whole for every
    // statement. PostgreSQL, ordered by fields that join a parent, may take
    // the order from the parent's key (a merge join, or a loop over the
    // parent) and read the parent from its start up to the page.
    JoinPlanner joinPlanner() const {
        bool sqlite = engine == Engine::Sqlite;
        return {.orderedInnerJoin = sqlite                      ? "CROSS JOIN"
                                    : engine == Engine::MariaDb ? "STRAIGHT_JOIN"
                                                                : "",
                .materialisesNestedOuterJoins = sqlite,
                .ordersByParentKeys = engine == Engine::Postgres};
    }
    // A zero-row UPDATE is reported as "no data" by SQLite and PostgreSQL;
    // MariaDB counts changed, not found, rows.
    bool countsChangedRows() const { return engine == Engine::MariaDb; }
    // What goes before an INSERT so that its driver keeps it compiled. The
    // SQLite driver compiles a statement anew at every execute unless it
    // reads as a query; an INSERT led by a common table expression does, and
    // is then reset and run again as compiled (same rows, same refusals, same
    // transaction). A block's INSERT of 500 rows cost a third of its time in
    // that compiling.
    std::string_view insertLead() const {
        return engine == Engine::Sqlite ? "WITH qv_unused(x) AS (SELECT 1) " : "";
    }
    // A value bound for a comparison with a column. MariaDB takes a bound
    // text in its client character set's default collation, whatever the
    // session says, and a key column equal to one stops serving ORDER BY
    // (every row it keeps is then sorted for each page): the columns' own
    // collation is named.
    std::string valueMarker(bool text) const {
        return text && engine == Engine::MariaDb ? "? COLLATE utf8mb4_bin" : "?";
    }
    // Settings a connection takes before its first statement. MariaDB: texts
    // the program sends (literals and bound values) in the collation of the
    // columns they meet; in the connection's default collation a key column
    // equal to one stops serving ORDER BY, and every row it keeps is sorted
    // for each page. SQLite keeps its temporary files (the journal that lets
    // one statement of a transaction be undone alone, which a multi-row
    // INSERT spills to disk) in memory, and a page cache that is large
    // only while a transaction writes (see transactionCache); neither
    // touches what is durable or when.
    std::vector<std::string> sessionSetup() const;
    // SQLite: the page cache a transaction's writes get (64 MiB, so that a
    // block of rows is not spilled to the file before its commit), and the
    // few MiB it goes back to after, which lets the pages go; empty for the
    // other databases.
    std::string transactionCache(bool inTransaction) const;
    // The statement that bounds lock waits inside a transaction (0: the
    // database's own bound), or empty.
    std::string lockWait(int seconds) const;
    // MariaDB's bound is the session's, not the transaction's: it stays
    // until set again.
    bool lockWaitOutlivesTransaction() const { return engine == Engine::MariaDb; }
    // Rows per multi-row INSERT of a bulk add: what measured best on each
    // database, fewer when a row has so many columns that the statement
    // would pass the parameters the database takes.
    std::size_t insertRows(std::size_t columns) const;
    // How a block of rows goes to the database in one statement: as a VALUES
    // list of one parameter per value; on PostgreSQL as one array per column
    // unnest()ed into its rows; on MariaDB as a one-row INSERT given an array
    // of values per parameter, which its driver sends as one bulk operation.
    // A node of a cluster gets VALUES lists: a bulk operation it refuses
    // inside a transaction still leaves its rows in the transaction's write
    // set, which the other nodes then fail to apply, and the node is voted
    // out of the cluster.
    enum class Blocks { ValuesList, Unnest, ParamArrays };
    Blocks blocks() const {
        return engine == Engine::Postgres              ? Blocks::Unnest
               : engine == Engine::MariaDb && !cluster ? Blocks::ParamArrays
                                                       : Blocks::ValuesList;
    }

    bool duplicateKey(const Diagnostic& d) const;
    bool missingTable(const Diagnostic& d) const;
    bool missingColumn(const Diagnostic& d) const;
    bool lockTimeout(const Diagnostic& d) const;
    // On a cluster node a transaction that lost to a conflicting write of
    // another node, found at its COMMIT by certification or at a statement
    // when the other's write was applied first: another station's change,
    // and the transaction is rolled back.
    bool lostToAnotherNode(const Diagnostic& d) const {
        return cluster && (d.native == 1213 || d.state == "40001");
    }
    // The connection is gone (the server stopped, restarted or dropped it):
    // nothing more can be done on it, and nothing of an open transaction stays.
    bool connectionLost(const Diagnostic& d) const;
};

} // namespace qv::odbc
