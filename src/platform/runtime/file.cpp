/*
 * Stands between the procedures and the drivers: most operations forward to the table's driver or
 * the view's cursor and store the returned Error as the calling thread's outcome. A driver must be
 * registered before a table first needs it, because the table creates it on first use and then
 * keeps it. A view gets a cursor from its primary table's driver at each open and drops it at
 * close, while its filters and the last statement stay with the view. Record buffers belong to a
 * thread, but the driver object and the open flag are shared.
 */
#include "platform/runtime/file.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace qv::rt {

namespace {

// Each thread reads the outcome of its own last operation, whatever other
// threads did while it waited.
Error& current() {
    static PerThread<Error> e;
    return e.get();
}

std::map<DriverKind, DriverFactory>& factories() {
    // A function-local static is built on first use, so drivers can register from static
    // initialisers in whatever order those run.
    static std::map<DriverKind, DriverFactory> f;
    return f;
}

// The name of a field or key without its table prefix.
std::string_view bare(std::string_view name) {
    // "PER:State" gives "State", and a name without a colon stays whole. The prefix is dropped,
    // not compared, so lookups through this function match on the last part alone.
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Runs a driver operation and records its outcome.
template <typename F> void outcome(F&& op) { setError(op()); }

} // namespace

std::string errorText(int code) {
    switch (code) {
    case err::None: return "No Error";
    case err::NotFound: return "File Not Found";
    case err::Locked: return "File Is Already Locked";
    case err::NoRecord: return "Record Not Available";
    case err::NotOpen: return "File Not Open";
    case err::DuplicateKey: return "Creates Duplicate Key";
    case err::InvalidKeys: return "Keys Need To Be Rebuilt";
    case err::InvalidTable: return "Invalid Record Declaration";
    case err::AlreadyOpen: return "File Already Open";
    case err::Unsupported: return "Function Not Supported";
    case err::Changed: return "Record Changed By Another Station";
    case err::Partial: return "Record Read In Part";
    case err::Driver: return "File System Error";
    default: return "Error " + std::to_string(code);
    }
}

// Code 0 gives an empty Error, without the "No Error" text, which is the same state a successful
// driver call leaves.
Error makeError(int code) { return code ? Error{code, errorText(code), {}, {}} : Error{}; }

const Error& lastError() { return current(); }
void setError(Error e) { current() = std::move(e); }

void registerDriver(DriverKind kind, DriverFactory factory) {
    // A later registration for the same kind replaces the earlier one, but tables that already
    // have their driver keep it.
    factories()[kind] = std::move(factory);
}

// The table keeps pointers to the declaration, its keys and the two strings, so all of them must
// outlive it. The buffer factory reads layout_, which the body fills, so no record buffer may be
// asked for before the constructor is done.
Table::Table(const TableDecl& decl, const FixedString<80>* connect,
             const FixedString<80>* options)
    : decl_(&decl), connect_(connect), options_(options), buffers_([this] {
          auto b = std::make_unique<std::vector<std::byte>>(layout_.size());
          // Zeroed bytes are not enough for a fresh buffer: a STRING field is blank only when it
          // holds spaces.
          for (const Field& f : layout_.fields()) Var::of(b->data(), f).clear();
          return b;
      }) {
    for (const FieldSpec& f : decl.fields) {
        std::string name = std::string(decl.prefix) + ":" + std::string(f.name);
        layout_.append({name, f.type, f.width});
    }
    for (std::size_t k = 0; k < decl.keys.size(); ++k) {
        Key key{&decl.keys[k], static_cast<int>(k), {}};
        for (std::string_view c : decl.keys[k].components) {
            // The lookup needs the complete layout, so the fields are appended before the keys are
            // resolved. A component that names no field stops the construction.
            int i = fieldIndex(c);
            if (i < 0) throw std::invalid_argument("key component not in table: " + std::string(c));
            key.components.push_back(i);
        }
        keys_.push_back(std::move(key));
    }
}

Table::~Table() = default;

const Key* Table::key(std::string_view label) const {
    for (const Key& k : keys_)
        if (equalsNoCase(bare(k.label()), bare(label))) return &k;
    return nullptr;
}

const Key* Table::primaryKey() const {
    for (const Key& k : keys_)
        if (k.primary()) return &k;
    return nullptr;
}

int Table::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < layout_.count(); ++i)
        if (equalsNoCase(bare(layout_[i].name), bare(name))) return static_cast<int>(i);
    return -1;
}

Var Table::field(std::string_view name) {
    int i = fieldIndex(name);
    if (i < 0) throw std::out_of_range(std::string(label()) + " has no field " + std::string(name));
    return field(static_cast<std::size_t>(i));
}

// Blanks the calling thread's buffer only; the driver is not told and the error state stays as it
// was.
void Table::clear() {
    for (const Field& f : layout_.fields()) Var::of(record(), f).clear();
}

// Created on the first call and not in the constructor, so a table can be declared before its
// driver is registered. The driver receives this table by reference, which is one reason a Table
// cannot be copied.
TableDriver& Table::driver() {
    if (!driver_) {
        auto it = factories().find(decl_->driver);
        if (it == factories().end()) throw std::logic_error("no driver registered for " +
                                                            std::string(label()));
        driver_ = it->second(*this);
    }
    return *driver_;
}

void Table::open(int mode) {
    if (open_) {
        setError(makeError(err::AlreadyOpen));
        return;
    }
    // The flag follows the driver's result, so a failed open leaves the table closed and may be
    // tried again. It must be read from e before e is moved away.
    Error e = driver().open(mode);
    open_ = !e;
    setError(std::move(e));
}

void Table::close() {
    if (!open_) {
        setError(makeError(err::NotOpen));
        return;
    }
    outcome([&] { return driver().close(); });
    // The table counts as closed even when the driver reports an error, so a later open reaches
    // the driver again and does not end in AlreadyOpen.
    open_ = false;
}

void Table::create() { outcome([&] { return driver().create(); }); }
void Table::buildKeys() { outcome([&] { return driver().buildKeys(); }); }

std::string Table::send(std::string_view command) {
    // The reply is a string and carries no Error. Clearing the state before the call keeps
    // anything the driver sets while it answers.
    setError({});
    return driver().send(command);
}

std::string Table::name() { return driver().name(); }

// No key becomes -1, which the drivers take as file order.
void Table::setStart(const Key* k) { outcome([&] { return driver().setStart(k ? k->index : -1); }); }
void Table::setAtKey(const Key& k) { outcome([&] { return driver().setAtKey(k.index); }); }
void Table::reset(const Key& k, std::string_view pos) {
    outcome([&] { return driver().reset(k.index, pos); });
}
void Table::next() { outcome([&] { return driver().next(); }); }
void Table::previous() { outcome([&] { return driver().previous(); }); }
void Table::get(const Key& k) { outcome([&] { return driver().get(k.index); }); }
std::string Table::position(const Key& k) {
    setError({});
    return driver().position(k.index);
}
void Table::reget(const Key& k, std::string_view pos) {
    outcome([&] { return driver().reget(k.index, pos); });
}
void Table::watch() { driver().watch(); }
std::optional<std::string> Table::storedText(std::size_t f) {
    // Numbers and indexes past the layout are answered here without asking the driver, and the
    // error state is not touched.
    if (f >= layout_.count() || !isText(layout_[f].type)) return std::nullopt;
    return driver().storedText(static_cast<int>(f));
}
void Table::copyField(std::size_t f, Table& from, std::size_t fromField) {
    // The copy comes first because it writes the buffer; standFor then ties the full stored value
    // to the field, and holds only until the next write.
    field(f).copyFrom(from.field(fromField));
    if (!isText(layout_[f].type)) return;
    if (std::optional<std::string> full = from.storedText(fromField))
        driver().standFor(static_cast<int>(f), std::move(*full));
}
void Table::forgetCurrent() {
    driver().forgetCurrent();
    setError({});
}
std::string Table::currentPosition() {
    setError({});
    return driver().currentPosition();
}
void Table::add() { outcome([&] { return driver().add(); }); }
std::vector<Error> Table::addMany(const std::byte* records, std::size_t count) {
    std::optional<std::vector<Error>> outcomes = driver().addMany(records, count);
    if (!outcomes) {
        // Copied back, not swapped: bindings point into the buffer.
        std::vector<std::byte> kept(record(), record() + recordLength());
        outcomes.emplace();
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(record(), records + i * recordLength(), recordLength());
            outcomes->push_back(driver().add());
        }
        std::memcpy(record(), kept.data(), recordLength());
    }
    auto refused = std::find_if(outcomes->begin(), outcomes->end(), [](auto& e) { return e.code; });
    // The refusal is copied into the error state before the vector is moved out to the caller.
    setError(refused == outcomes->end() ? Error{} : *refused);
    return std::move(*outcomes);
}
// False leaves the error state at none, since it means "not started" and not a failure. After
// true, the records must stay in place until aheadOutcomes() has returned.
bool Table::addAhead(const std::byte* records, std::size_t count) {
    setError({});
    return driver().addAhead(records, count);
}
std::vector<Error> Table::aheadOutcomes() {
    std::vector<Error> outcomes = driver().aheadOutcomes();
    auto refused = std::find_if(outcomes.begin(), outcomes.end(), [](auto& e) { return e.code; });
    setError(refused == outcomes.end() ? Error{} : *refused);
    return outcomes;
}

void Table::put() { outcome([&] { return driver().put(); }); }
void Table::erase() { outcome([&] { return driver().erase(); }); }
void Table::begin(int waitLimit) { outcome([&] { return driver().begin(waitLimit); }); }
void Table::commit() { outcome([&] { return driver().commit(); }); }
void Table::rollback() { outcome([&] { return driver().rollback(); }); }
std::int64_t Table::bytes() { return driver().bytes(); }
std::int64_t Table::recordBytes() { return driver().recordBytes(); }

const Key& View::own(const Key& order) const {
    const std::vector<Key>& keys = decl_.primary->keys();
    auto i = static_cast<std::size_t>(order.index);
    // The address is compared as well as the index, because a key of another table can have the
    // same index. A copy of a right key is refused too, and a negative index turns into a huge one
    // and fails the range test.
    if (i >= keys.size() || &keys[i] != &order)
        throw std::invalid_argument("a view of " + std::string(decl_.primary->label()) +
                                    " ordered by a key of another table");
    return order;
}

void View::open() { start({}); }
void View::open(const Key& order) { start({ViewStart::From::Start, own(order).index, {}}); }
void View::openAtKey(const Key& order) {
    start({ViewStart::From::KeyValue, own(order).index, {}});
}
void View::openAt(const Key& order, std::string_view position) {
    start({ViewStart::From::Position, own(order).index, position});
}

// Every open builds a new cursor and gives it both stored filters before it opens, so the first
// read is already filtered. The first error skips the remaining steps.
void View::start(const ViewStart& at) {
    if (cursor_) {
        setError(makeError(err::AlreadyOpen));
        return;
    }
    cursor_ = decl_.primary->driver().view(decl_);
    Error e = cursor_->setFilter(filter_);
    if (!e) e = cursor_->setSqlFilter(sqlFilter_);
    if (!e) e = cursor_->open(at);
    if (e) {
        // The statement is saved before the cursor goes, so sent() can still show what was
        // refused; without a cursor the view counts as closed and can be opened again.
        lastSent_ = cursor_->sent();
        cursor_.reset();
    }
    setError(std::move(e));
}

void View::close() {
    if (!cursor_) return setError(makeError(err::NotOpen));
    outcome([&] { return cursor_->close(); });
    // Taken after the driver's close and before the cursor is destroyed. The cursor is dropped
    // even if closing failed.
    lastSent_ = cursor_->sent();
    cursor_.reset();
}

void View::next() {
    if (!cursor_) return setError(makeError(err::NotOpen));
    outcome([&] { return cursor_->next(); });
}

void View::previous() {
    if (!cursor_) return setError(makeError(err::NotOpen));
    outcome([&] { return cursor_->previous(); });
}

std::string View::position() {
    setError({});
    // A closed view gives an empty position and no error, unlike next() or reset(), which report
    // NotOpen.
    return cursor_ ? cursor_->position() : std::string();
}

void View::reset(std::string_view pos) {
    if (!cursor_) return setError(makeError(err::NotOpen));
    outcome([&] { return cursor_->reset(pos); });
}

void View::reget(std::string_view pos) {
    if (!cursor_) return setError(makeError(err::NotOpen));
    outcome([&] { return cursor_->reget(pos); });
}

void View::watch() {
    // On a closed view this does nothing and leaves the error state alone.
    if (cursor_) cursor_->watch();
}

void View::sequential() {
    if (!cursor_) return setError(makeError(err::NotOpen));
    outcome([&] { return cursor_->sequential(); });
}

void View::setFilter(std::string_view expression) {
    // Stored whether or not the view is open, so the filter outlives a close and is applied at
    // each later open. An open cursor gets it at once, and only then can the call report an error;
    // otherwise a bad expression shows up at the open.
    filter_ = expression;
    if (cursor_)
        outcome([&] { return cursor_->setFilter(expression); });
    else
        setError({});
}

void View::setSqlFilter(std::string_view sql) {
    sqlFilter_ = sql;
    if (cursor_)
        outcome([&] { return cursor_->setSqlFilter(sql); });
    else
        setError({});
}

std::string View::sql() const { return sent().text; }

// An open view asks its cursor; a closed one gives the statement saved by the last close or failed
// open, which is empty before the first.
SentSql View::sent() const { return cursor_ ? cursor_->sent() : lastSent_; }

} // namespace qv::rt
