// Tables and views as the procedures use them, over a driver chosen by the
// declaration. The drivers themselves (ODBC, delimited text) live beside the
// runtime and register a factory here; the runtime knows only this interface.
//
// Every operation leaves its outcome in the runtime's error state (error code
// 0 = none), which the procedures read right after the call.
#pragma once

#include "platform/runtime/field.hpp"
#include "platform/runtime/per_thread.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::rt {

// Error codes the program tests.
namespace err {
constexpr int None = 0;
constexpr int NotFound = 2;       // the table (or file) does not exist
constexpr int Locked = 32;        // retried once after "Recover=10"
constexpr int NoRecord = 33;      // no (more) records
constexpr int DuplicateKey = 40;
constexpr int InvalidKeys = 46;
constexpr int InvalidTable = 47;
constexpr int AlreadyOpen = 52;
constexpr int Changed = 89;       // another station changed the record since it was read
constexpr int Driver = 90;        // the driver's own error: see driverCode and driverText
constexpr int NotOpen = 37;
constexpr int Unsupported = 80;
// A text file's record read only in part (a long line): the record buffer is
// not ready yet, and the next read goes on with the same record.
constexpr int Partial = 91;
} // namespace err

struct Error {
    int code = 0;
    std::string text;
    std::string driverCode; // SQLSTATE and native code for ODBC
    std::string driverText;
    // The driver lost its connection: the operation did nothing, and the
    // next one connects again.
    bool connectionLost = false;
    explicit operator bool() const { return code != 0; }
};

// The standard text of an error code.
std::string errorText(int code);
Error makeError(int code);

// The runtime's error state: the outcome of the calling thread's last table
// or view operation.
const Error& lastError();
void setError(Error e);
inline int errorCode() { return lastError().code; }

enum class DriverKind { Odbc, Text };

// Access modes of open: read/write with deny-none (42h) or deny-write (22h).
namespace access {
constexpr int ReadWriteDenyNone = 0x42;
constexpr int ReadWriteDenyWrite = 0x22;
} // namespace access

struct KeyDecl {
    std::string_view label;   // "PER:StaKey"
    std::string_view sqlName; // the SQL index name, empty for none
    bool primary = false;     // unique; every SQL table has exactly one, its first key
    std::vector<std::string_view> components; // field names, ascending
};

struct TableDecl {
    std::string_view label;   // "Person"
    std::string_view prefix;  // "PER"
    DriverKind driver = DriverKind::Odbc;
    std::string_view externalName;
    bool createAllowed = false;
    std::vector<FieldSpec> fields; // names without prefix, as declared
    std::vector<KeyDecl> keys;
};

class Table;

struct Key {
    const KeyDecl* decl = nullptr;
    int index = 0;                 // in the table's key list
    std::vector<int> components;   // field indexes
    bool primary() const { return decl->primary; }
    std::string_view label() const { return decl->label; }
};

// A join of a view: a parent table reached through its primary key.
struct JoinDecl {
    Table* parent = nullptr;
    std::vector<std::string_view> links; // fields of the node above, one per parent key component
    std::vector<std::string_view> shows; // projected fields of the parent; empty = all
    std::vector<JoinDecl> joins;
};

struct ViewDecl {
    Table* primary = nullptr;
    std::vector<std::string_view> shows; // empty = all fields of the primary table
    std::vector<JoinDecl> joins;
    // The driver options the view is phrased with at every open; none: the
    // primary table's options string as it reads at the open.
    std::optional<std::string> options;
};

// Where a view starts reading when it opens. Handed over at the open itself,
// so that nothing another window did to the table since can move it.
struct ViewStart {
    enum class From {
        Start,    // the start of the order: next() reads the first record, previous() the last
        KeyValue, // the first record whose key value is >= the primary table's record buffer's
        Position, // exactly the record of `position`: next() and previous() both read it
    };
    From from = From::Start;
    int key = -1;              // the order, a key of the primary table; < 0 its own order
    std::string_view position; // From::Position; empty is the start of the order
};

// A statement as a driver sent it, for display.
struct SentSql {
    std::string text;
    std::vector<std::string> params;  // the values bound to its markers, in order, as SQL literals
    std::vector<std::string> lookups; // statements that read each parent by its key afterwards
    std::string refusal;              // the database's message when it refused the statement
};

// The driver's side of a view: a read cursor in the order of one key of its
// primary table, filtered, filling every table's record buffer.
class ViewCursor {
public:
    virtual ~ViewCursor() = default;
    virtual Error open(const ViewStart& start) = 0;
    virtual Error close() = 0;
    virtual Error next() = 0;
    virtual Error previous() = 0;
    virtual std::string position() = 0;               // of the record read last
    virtual Error reset(std::string_view position) = 0; // next() and previous() both read it
    virtual Error reget(std::string_view position) = 0; // read exactly that record
    virtual void watch() = 0;                          // the next read arms the change watch
    virtual Error setFilter(std::string_view expression) = 0; // record filter, in the database
    virtual Error setSqlFilter(std::string_view sql) = 0;     // program text for the WHERE clause
    virtual std::string sql() const = 0;               // the SQL sent last, for display
    virtual SentSql sent() const { return {sql(), {}, {}, {}}; }
    // From here on next() reads the rest of the order as one stream, for a
    // reader that goes to the end (no list page): a driver without one keeps
    // reading as before.
    virtual Error sequential() { return {}; }
};

// The driver's side of a table.
class TableDriver {
public:
    virtual ~TableDriver() = default;
    virtual Error open(int mode) = 0;
    virtual Error close() = 0;
    virtual Error create() = 0;
    virtual Error buildKeys() = 0;
    virtual std::string send(std::string_view command) = 0; // a driver string and its reply
    virtual std::string name() const = 0;                  // the external name as the driver sees it

    // Sequential reading. key < 0 means file order.
    virtual Error setStart(int key) = 0;     // before the first record (or after the last, for previous)
    virtual Error setAtKey(int key) = 0;     // at the first record >= the key value in the buffer
    virtual Error reset(int key, std::string_view position) = 0;
    virtual Error next() = 0;
    virtual Error previous() = 0;
    virtual Error get(int key) = 0;          // exactly the key value in the buffer
    virtual std::string position(int key) = 0; // of the record in the buffer
    virtual Error reget(int key, std::string_view position) = 0;
    virtual void watch() = 0;
    // Forgets the record read last: put and erase then have none to act on.
    virtual void forgetCurrent() {}
    // The primary key position of the record put and erase act on (the one
    // read or written last), whatever the record buffer holds now; empty
    // when there is none.
    virtual std::string currentPosition() { return {}; }
    // A text field the last read cut to its width, while the program has
    // left it as read: the value the database holds; nothing otherwise.
    virtual std::optional<std::string> storedText(int /*field*/) { return std::nullopt; }
    // The text field of the record buffer stands for `full`, the stored
    // value it shows cut: key reads and seeks from the buffer go by `full`
    // until the program writes the buffer again.
    virtual void standFor(int /*field*/, std::string /*full*/) {}

    virtual Error add() = 0;
    // Adds `count` packed records (each of the table's record length) at once,
    // with one outcome per record. Drivers that can insert many rows per
    // statement override it; nullopt: add them one at a time.
    virtual std::optional<std::vector<Error>> addMany(const std::byte* /*records*/,
                                                      std::size_t /*count*/) {
        return std::nullopt;
    }
    // addMany in two steps: the records go to the database and the caller
    // goes on meanwhile (reading the next block); they stay where they are
    // until aheadOutcomes() waits for them and gives one outcome per record,
    // as addMany would have. False: not started, addMany adds them instead.
    // Nothing else is asked of the table in between. aheadRows(): the most
    // records it takes at once (none: 0).
    virtual std::size_t aheadRows() { return 0; }
    virtual bool addAhead(const std::byte* /*records*/, std::size_t /*count*/) { return false; }
    virtual std::vector<Error> aheadOutcomes() { return {}; }
    virtual Error put() = 0;   // the record read last
    virtual Error erase() = 0; // the record read last

    virtual Error begin(int waitLimit) = 0;
    virtual Error commit() = 0;
    virtual Error rollback() = 0;

    // Text files: the size in bytes and the byte count of the record read last.
    virtual std::int64_t bytes() { return 0; }
    virtual std::int64_t recordBytes() { return 0; }

    virtual std::unique_ptr<ViewCursor> view(const ViewDecl& decl) = 0;
};

// Creates the driver of one table. Drivers register themselves at start-up.
using DriverFactory = std::function<std::unique_ptr<TableDriver>(Table&)>;
void registerDriver(DriverKind kind, DriverFactory factory);

// One declared table: its layout, its record buffers, its use counter and
// the driver behind it. The connect and options strings are the program's
// globals, read by the driver at every open.
//
// Every thread (and the main stack) has a record buffer of its own, and the
// driver keeps its current record, change watch and reading position per
// thread as well, so that a window neither sees nor saves what another read.
// The use counter, the open state and the connection are shared.
class Table {
public:
    Table(const TableDecl& decl, const FixedString<80>* connect, const FixedString<80>* options);
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table();

    const TableDecl& decl() const { return *decl_; }
    std::string_view label() const { return decl_->label; }
    const Layout& layout() const { return layout_; }
    // The calling thread's record buffer; it stays where it is until the thread ends.
    std::byte* record() { return buffers_.get().data(); }
    std::size_t recordLength() const { return layout_.size(); }
    const std::vector<Key>& keys() const { return keys_; }
    const Key* key(std::string_view label) const; // "PER:StaKey" or "StaKey", any case
    const Key* primaryKey() const;
    int fieldIndex(std::string_view name) const;  // "PER:State" or "State", any case
    Var field(std::string_view name);             // throws when there is no such field
    Var field(std::size_t index) { return Var::of(record(), layout_[index]); }
    void clear();                                 // blanks and zeros
    std::string connectString() const { return connect_ ? connect_->trimmed() : std::string(); }
    std::string options() const { return options_ ? options_->trimmed() : std::string(); }

    int useCount = 0; // procedures that hold the table open

    // Operations; each sets the runtime's error state.
    void open(int mode = access::ReadWriteDenyNone);
    void close();
    void create();
    void buildKeys();
    std::string send(std::string_view command);
    std::string name();
    bool isOpen() const { return open_; }

    void setStart(const Key* key = nullptr);
    void setAtKey(const Key& key);
    void reset(const Key& key, std::string_view position);
    void next();
    void previous();
    void get(const Key& key);
    std::string position(const Key& key);
    void reget(const Key& key, std::string_view position);
    void watch();
    // Forgets the record read last, so that put() and erase() fail with 33
    // until another one is read (an insert must not land on an old record).
    void forgetCurrent();
    // The primary key position of the record put() and erase() act on; a
    // form that let the user change the key still finds the stored record.
    std::string currentPosition();
    // The value the database holds for a text field the last read cut to its
    // width, while the field is as that read left it; nothing otherwise.
    std::optional<std::string> storedText(std::size_t field);
    // Copies a field of another table's record buffer into one of this one's.
    // A text the other table's last read cut, and the program left alone,
    // stands for its stored value here too: a key read from it finds the
    // record the stored value names, not the one the cut text would.
    void copyField(std::size_t field, Table& from, std::size_t fromField);
    void add();
    // Adds packed records of this table's layout, one outcome each; the error
    // state is the first refusal, if any. The record buffer is left as it was.
    std::vector<Error> addMany(const std::byte* records, std::size_t count);
    // The same in two steps (see TableDriver::addAhead): false when the
    // block was not started, and addMany is the way to add it.
    std::size_t aheadRows() { return driver().aheadRows(); }
    bool addAhead(const std::byte* records, std::size_t count);
    std::vector<Error> aheadOutcomes();
    void put();
    void erase();
    void begin(int waitLimit);
    void commit();
    void rollback();
    std::int64_t bytes();
    std::int64_t recordBytes();

    TableDriver& driver();

private:
    const TableDecl* decl_;
    const FixedString<80>* connect_;
    const FixedString<80>* options_;
    Layout layout_;
    PerThread<std::vector<std::byte>> buffers_;
    std::vector<Key> keys_;
    std::unique_ptr<TableDriver> driver_;
    bool open_ = false;
};

// A view over a primary table and its joins, read through the driver of the
// primary table. Its order and starting point are given when it opens; the
// record filter and the SQL filter may be set before or after that.
//
// A view's position of a record is the primary table's position(order) of
// the same record in the record buffer, so that rows can be found again by
// comparing position texts. An order that is not a key of the primary table
// is the program's mistake: std::invalid_argument.
class View {
public:
    explicit View(ViewDecl decl) : decl_(std::move(decl)) {}
    const ViewDecl& decl() const { return decl_; }
    // In the primary table's own order (the file's order for a text file, the
    // primary key's for SQL) from its start.
    void open();
    // At the start of the key: next() reads the first record, previous() the last.
    void open(const Key& order);
    // At the first record whose key value is >= the key value in the primary
    // table's record buffer, taken now.
    void openAtKey(const Key& order);
    // At exactly the record of the position: next() and previous() both read
    // it first. An empty position is the start of the key.
    void openAt(const Key& order, std::string_view position);
    void close();
    bool isOpen() const { return cursor_ != nullptr; }
    void next();
    void previous();
    std::string position();
    void reset(std::string_view position);
    void reget(std::string_view position);
    void watch();
    // next() from here reads the rest of the order as one stream: for
    // reading a view to its end, not for a list's pages.
    void sequential();
    void setFilter(std::string_view expression);
    void setSqlFilter(std::string_view sql);
    // The SQL the driver sent last for this view, also after it was closed.
    std::string sql() const;
    // The same with the values it was sent with, and the database's refusal.
    SentSql sent() const;

private:
    void start(const ViewStart& at);
    const Key& own(const Key& order) const; // one of the primary table's keys
    ViewDecl decl_;
    std::unique_ptr<ViewCursor> cursor_;
    std::string filter_, sqlFilter_;
    SentSql lastSent_;
};

} // namespace qv::rt
