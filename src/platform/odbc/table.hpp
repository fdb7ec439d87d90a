// The ODBC file driver's side of one declared table.
#pragma once

#include "platform/odbc/connection.hpp"
#include "platform/odbc/keyset.hpp"
#include "platform/odbc/options.hpp"
#include "platform/odbc/position.hpp"
#include "platform/odbc/schema.hpp"
#include "platform/runtime/file.hpp"

#include <memory>
#include <optional>

namespace qv::odbc {

// A text that the last read put into a field cut to the field's width (a
// CHAR(2) of PostgreSQL or MariaDB holds two characters, up to 8 bytes; a
// SQLite column any length): the field's index and the value the database
// holds.
struct CutValue {
    int field = 0;
    std::string full;
};

class OdbcTable : public rt::TableDriver {
  public:
    explicit OdbcTable(rt::Table& t) : t_(t), sql_(TableSql::of(t, Dialect{})) {}

    rt::Error open(int mode) override;
    rt::Error close() override;
    rt::Error create() override;
    rt::Error buildKeys() override;
    std::string send(std::string_view command) override;
    std::string name() const override { return std::string(t_.decl().externalName); }

    rt::Error setStart(int key) override;
    rt::Error setAtKey(int key) override;
    rt::Error reset(int key, std::string_view position) override;
    rt::Error next() override { return read(Direction::Forward); }
    rt::Error previous() override { return read(Direction::Backward); }
    rt::Error get(int key) override;
    std::string position(int key) override;
    rt::Error reget(int key, std::string_view position) override;
    void watch() override { mine().armed = true; }
    void forgetCurrent() override {
        mine().current = {};
        mine().beforeWrite.reset();
    }
    std::string currentPosition() override;
    std::optional<std::string> storedText(int field) override;
    void standFor(int field, std::string full) override;

    rt::Error add() override;
    std::optional<std::vector<rt::Error>> addMany(const std::byte* records,
                                                  std::size_t count) override;
    std::size_t aheadRows() override;
    bool addAhead(const std::byte* records, std::size_t count) override;
    std::vector<rt::Error> aheadOutcomes() override;
    rt::Error put() override;
    rt::Error erase() override;

    rt::Error begin(int waitLimit) override;
    rt::Error commit() override;
    rt::Error rollback() override;

    std::unique_ptr<rt::ViewCursor> view(const rt::ViewDecl& decl) override;

    // What the views of this table share with it.
    rt::Table& table() { return t_; }
    const std::shared_ptr<Connection>& connection() const { return conn_; }
    // A record of this table was read (by the table or a view): it becomes
    // the calling thread's record that put and erase act on, watched or not.
    void noteRead(const ReadShape& shape, const Row& row, bool watched);
    // The calling thread's record buffer was filled by a read: the texts of
    // it that were cut. Until the buffer changes, its values stand for the
    // stored ones (positions, seeks, key reads), and put writes a cut field
    // the program left alone as the database holds it.
    void noteFilled(std::vector<CutValue> cut);
    // The texts cut by the last read, while the record buffer is still as
    // that read left it; empty otherwise.
    std::vector<CutValue> cutValues();

  private:
    // The record a thread read last: what its put and erase act on.
    struct Current {
        bool valid = false;
        std::vector<Cell> key; // primary key values
        bool watched = false;
        std::vector<std::optional<Cell>> image; // per field, when watched
    };
    // The current record before the first write of a transaction: the
    // record as read stays the one a retry writes over, and is checked
    // against, until a commit has succeeded.
    struct BeforeWrite {
        std::uint64_t transaction = 0; // the connection's count when it was kept
        Current current;
    };
    // What each thread keeps of the table for itself.
    struct Reader {
        std::unique_ptr<Keyset> keyset; // its reading position; made while the table is open
        bool armed = false;             // the next read arms the change watch
        Current current;
        std::optional<BeforeWrite> beforeWrite;
    };
    // What the last read left in the calling thread's record buffer, when it cut a text.
    struct Filled {
        std::vector<std::byte> image;
        std::vector<CutValue> cut;
    };
    Reader& mine() { return readers_.get(); }
    bool asFilled(); // the calling thread's record buffer is as the last read left it
    // A text the last read cut, in a field the program has not written since.
    const CutValue* untouchedCut(std::size_t field);
    Param storedParam(std::size_t field); // what put writes for a field
    Keyset* keyset(); // the calling thread's, null while the table is closed

    // A write made the written record current; inside a transaction the
    // record it replaced is kept until the transaction ends.
    void wrote(Current next);
    // The transaction ended: committed drops what was kept, else it is current again.
    void ended(bool committed);

    rt::Error connect(std::shared_ptr<Connection>& conn);
    rt::Error check();
    rt::Error read(Direction d);
    rt::Error runAll(Connection& c, const std::vector<std::string>& statements);
    // The condition that finds the current record: its primary key and,
    // when watched, every column as it was read.
    std::string currentCondition(const Current& current, std::vector<Param>& params) const;
    std::vector<Cell> bufferValues(const std::vector<int>& fields);
    // INSERT of so many rows of every column, and the record buffer's values for one.
    std::string insertSql(std::size_t rows) const;
    void recordParams(std::vector<Param>& params);
    // One INSERT of so many packed records, its values in the buffers of
    // the statement it names (with the parameter sets to execute), or the
    // error that kept it from them.
    struct BoundBlock {
        Statement* st = nullptr;
        std::size_t sets = 1;
        rt::Error error;
    };
    BoundBlock bindBlock(const std::byte* block, std::size_t rows);
    // The same as one INSERT ... SELECT from an array per column.
    BoundBlock bindArrays(const std::byte* block, std::size_t rows);
    // Adds the records and appends each one's outcome: in one statement
    // where the database takes them all, else in halves. False when the
    // connection is gone.
    bool addSplit(const std::byte* block, std::size_t rows, std::vector<rt::Error>& outcomes);
    // The same, the whole block's statement having ended with `e`.
    bool settleBlock(const std::byte* block, std::size_t rows, const rt::Error& e,
                     std::vector<rt::Error>& outcomes);
    // The block addAhead started: where its records are, and how its
    // statement went as far as it has.
    struct Ahead {
        const std::byte* records = nullptr;
        std::size_t count = 0;
        BoundBlock bound;
    };
    std::optional<Ahead> ahead_;

    rt::Table& t_;
    std::shared_ptr<Connection> conn_; // while open
    TableSql sql_;
    Options options_;
    ReadShape shape_;
    rt::PerThread<Reader> readers_;
    rt::PerThread<Filled> filled_;
};

// Fills the record buffers from a row read with the shape; a number a field
// cannot hold fills nothing and is the read's error.
rt::Error fill(const ReadShape& shape, const Row& row);
// The texts cut to their fields by the read that filled the table's record
// buffer, while the buffer is as that read left it (see OdbcTable::cutValues):
// what a caller tells the user, or compares instead of the buffer.
std::vector<CutValue> cutValues(rt::Table& t);

// The values of a position converted to the order of another key, through
// the record its primary key names; nothing when the position does not fit
// the table.
std::optional<std::vector<Cell>> primaryKeyOf(const TableSql& t, const Position& p);
bool fits(const TableSql& t, int key, const std::vector<Cell>& values);
// The values of fields in the table's record buffer, texts right-trimmed;
// a text the last read cut is the value the database holds while the buffer
// is as that read left it, so that no position or seek made from the buffer
// names another record.
std::vector<Cell> bufferValues(rt::Table& t, const std::vector<int>& fields);
// The position in a key's order of the record in the table's record buffer:
// what the table and its views both report for it.
std::string bufferPosition(const TableSql& t, rt::Table& table, int key);

rt::Error invalidPosition();

} // namespace qv::odbc
