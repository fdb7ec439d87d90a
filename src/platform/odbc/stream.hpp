// What a keyset holds while it streams a view to its end: shared by the
// keyset's block reads, which end a stream, and the stream's own reads.
#pragma once

#include "platform/odbc/keyset.hpp"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::odbc {

// The stream's statement, the rows read from it and not handed out yet, and
// the parents read for it.
struct Keyset::Stream {
    explicit Stream(Connection& c) : conn(c) {}
    ~Stream() { closeCursor(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // PostgreSQL's driver holds a whole result in memory from its execute:
    // there the rows wait in a cursor of the server's, fetched a chunk at a
    // time. WITH HOLD, it outlives the transaction of its DECLARE (each
    // statement's own, outside one). Closed once read or left.
    void closeCursor() {
        if (cursor.empty() || conn.lost()) return;
        conn.run("CLOSE " + cursor);
        cursor.clear();
    }

    Connection& conn;
    std::unique_ptr<Statement> st;    // its own: the cached ones are shared
    std::string cursor;               // the server's cursor, or empty
    std::unique_ptr<Statement> fetch; // "FETCH FORWARD n FROM cursor"
    std::vector<ColumnType> types;    // what it selects
    bool end = false;                 // read to its end
    std::uint64_t generation = 0;     // of the writes it saw
    std::deque<Row> ready;            // in the order, parents filled
    // Primary key off: the run of one key value read so far, and where a
    // stream begun inside a run starts in it.
    std::vector<Row> run;
    std::vector<Cell> runKey, startKey;
    std::optional<Bound> startWithin;
    std::map<std::pair<std::size_t, std::vector<Cell>>, std::optional<Row>> parents;
};

} // namespace qv::odbc
