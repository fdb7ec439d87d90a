#include "platform/odbc/connection.hpp"
#include "platform/odbc/traffic.hpp"

#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <dlfcn.h>

namespace qv::odbc {

namespace {

// A text the driver tells of itself; empty when it cannot say.
std::string info(SQLHDBC dbc, SQLUSMALLINT what) {
    SQLCHAR buffer[256] = {};
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(
            SQLGetInfo(dbc, what, buffer, static_cast<SQLSMALLINT>(sizeof buffer), &len)))
        return {};
    return reinterpret_cast<const char*>(buffer);
}

// The first column of the first row of a query, or empty.
std::string scalar(SQLHDBC dbc, const char* sql) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return {};
    SQLCHAR buffer[64] = {};
    SQLLEN len = 0;
    bool got = SQL_SUCCEEDED(SQLExecDirect(
                   st, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql)), SQL_NTS)) &&
               SQL_SUCCEEDED(SQLFetch(st)) &&
               SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_CHAR, buffer, sizeof buffer, &len)) &&
               len != SQL_NULL_DATA;
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return got ? reinterpret_cast<const char*>(buffer) : std::string();
}

std::string named(const std::string& name, const std::string& version) {
    return version.empty() ? name : name.empty() ? version : name + " " + version;
}

// One environment for the process; unixODBC keeps it until exit.
SQLHENV environment() {
    static SQLHENV env = [] {
        // The driver manager loads its configuration library at every
        // connect and unloads it at every disconnect; kept resident, it is
        // loaded once and what it allocates stays attributable to it.
        dlopen("libodbcinst.so.2", RTLD_LAZY | RTLD_NODELETE);
        SQLHENV h = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h);
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0);
        return h;
    }();
    return env;
}

std::map<std::string, std::weak_ptr<Connection>>& registry() {
    static std::map<std::string, std::weak_ptr<Connection>> r;
    return r;
}

std::uint64_t& generation() {
    static std::uint64_t g = 0;
    return g;
}

// Plain counters: only the GUI thread counts (the calls that may wait run
// on the runtime's worker, but are counted before they leave).
Traffic counted;

bool ok(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

SQLCHAR* text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// Every call that may wait on the database (a lock, a slow server, a
// connect) goes through here: the runtime makes it off the GUI thread, so
// the windows go on painting, and tells the user what is waited for should
// it take long. A statement can be stopped (SQLCancel, from the GUI thread:
// the call then fails with HY008 through its caller's error path); a
// connect or the end of a transaction cannot.
struct Doing {
    const char* action;
    const std::string* dsn;
    const std::string* sql; // null: no statement text
};

std::string describe(const Doing& d) {
    std::string text = *d.dsn + ": " + d.action;
    if (d.sql) {
        constexpr std::size_t shown = 60;
        std::string head = d.sql->substr(0, shown);
        std::replace(head.begin(), head.end(), '\n', ' ');
        text += " (" + head + (d.sql->size() > shown ? "...)" : ")");
    }
    return text;
}

template <class Call> SQLRETURN waitable(const Doing& doing, SQLHSTMT stoppable, Call&& call) {
    SQLRETURN rc = SQL_ERROR;
    rt::Wait wait{"Waiting for the database...", [&doing] { return describe(doing); }, nullptr};
    if (stoppable != SQL_NULL_HSTMT) wait.stop = [stoppable] { SQLCancel(stoppable); };
    rt::runtime().outside(wait, [&rc, &call] { rc = call(); });
    return rc;
}

rt::Error driverError(const Diagnostic& d) {
    return {rt::err::Driver, rt::errorText(rt::err::Driver), std::to_string(d.native),
            "[" + d.state + "] " + d.message};
}

// Room for a text column: PostgreSQL counts characters, so a field of n
// bytes may come back as up to 4n bytes of UTF-8 padding included.
constexpr std::size_t textRoom(std::size_t width) {
    return width * 4 + 8;
}

} // namespace

Traffic traffic() {
    return counted;
}

std::uint64_t writeGeneration() {
    return generation();
}
void noteWrite() {
    ++generation();
}

Diagnostic diagnose(SQLSMALLINT type, SQLHANDLE handle) {
    Diagnostic d;
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, 1, state, &native, message,
                                 static_cast<SQLSMALLINT>(sizeof message), &length);
    if (!ok(rc)) {
        d.state = "HY000";
        d.message = "no diagnostic from the driver";
        return d;
    }
    d.state = reinterpret_cast<const char*>(state);
    d.native = native;
    d.message = std::string(rt::trimRight(reinterpret_cast<const char*>(message)));
    while (!d.message.empty() && (d.message.back() == '\n' || d.message.back() == ';'))
        d.message.pop_back();
    return d;
}

Statement::Statement(Connection& conn, std::string sql) : conn_(conn), sql_(std::move(sql)) {
    conn_.attach(this);
}

Statement::~Statement() {
    if (started_) rt::runtime().settleAhead();
    release();
    conn_.detach(this);
}

void Statement::release() {
    if (started_) rt::runtime().settleAhead(); // its outcome stays for finishBound
    if (h_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h_);
    h_ = SQL_NULL_HSTMT;
    prepared_ = false;
    resultOpen_ = false;
    bound_ = false; // the bindings went with the handle; the buffers stay
    paramSet_ = 1;
}

bool Statement::fail(SQLRETURN rc) {
    diag_ = h_ != SQL_NULL_HSTMT ? diagnose(SQL_HANDLE_STMT, h_) : Diagnostic{};
    if (diag_.state.empty()) diag_ = {"HY000", rc, "call failed"};
    conn_.noteFailure(diag_);
    return false;
}

bool Statement::prepare() {
    if (prepared_) return true;
    if (h_ == SQL_NULL_HSTMT) {
        SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, conn_.handle(), &h_);
        if (!ok(rc)) {
            h_ = SQL_NULL_HSTMT;
            diag_ = diagnose(SQL_HANDLE_DBC, conn_.handle());
            conn_.noteFailure(diag_);
            return false;
        }
    }
    SQLRETURN rc = waitable({"preparing a statement", &conn_.dsn(), &sql_}, h_,
                            [this] { return SQLPrepare(h_, text(sql_), SQL_NTS); });
    if (!ok(rc)) return fail(rc);
    prepared_ = true;
    return true;
}

bool Statement::execute(const std::vector<Param>& params) {
    rowCount_ = 0;
    if (!conn_.ready(diag_)) return false;
    if (!prepare()) return false;
    // Closing a statement that has no open result costs the SQLite driver a
    // new parse of the statement: close only what a result left open.
    if (resultOpen_) SQLFreeStmt(h_, SQL_CLOSE);
    resultOpen_ = true; // until execute has said otherwise
    SQLFreeStmt(h_, SQL_RESET_PARAMS);
    bound_ = buffered_ = false;
    slots_.clear();
    arrayRows_ = 1;
    if (!paramSet(1)) return false;
    // Sized before binding: the driver keeps the addresses until execute.
    ints_.assign(params.size(), 0);
    bigints_.assign(params.size(), 0);
    lengths_.assign(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        auto n = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        switch (p.kind) {
        case Param::Kind::Int:
            ints_[i] = static_cast<std::int32_t>(p.number);
            rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ints_[i],
                                  0, nullptr);
            break;
        case Param::Kind::BigInt:
            bigints_[i] = p.number;
            rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &bigints_[i], 0, nullptr);
            break;
        case Param::Kind::Text:
        default:
            lengths_[i] = static_cast<SQLLEN>(p.text.size());
            // SQL_CHAR: PostgreSQL then compares as CHAR(n) does, trailing
            // blanks ignored, and its index on the column applies.
            rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR,
                                  std::max<SQLULEN>(p.text.size(), 1), 0,
                                  const_cast<char*>(p.text.data()), lengths_[i], &lengths_[i]);
            break;
        }
        if (!ok(rc)) return fail(rc);
    }
    return run();
}

bool Statement::bindBuffers(const std::vector<Slot>& slots, std::size_t rows) {
    bound_ = false;
    buffered_ = true;
    slots_ = slots;
    arrayRows_ = std::max<std::size_t>(rows, 1);
    // Sized once, before binding: the driver reads these addresses at
    // every execute from now on. A slot's values lie side by side.
    std::size_t room = 0;
    textAt_.assign(slots.size(), 0);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        textAt_[i] = room;
        if (slots[i].text) room += slots[i].room() * arrayRows_;
    }
    ints_.assign(slots.size() * arrayRows_, 0);
    bigints_.clear();
    lengths_.assign(slots.size() * arrayRows_, 0);
    texts_.assign(room, '\0');
    return conn_.ready(diag_) && bind();
}

bool Statement::bind() {
    if (!prepare()) return false;
    if (resultOpen_) SQLFreeStmt(h_, SQL_CLOSE);
    resultOpen_ = false;
    SQLFreeStmt(h_, SQL_RESET_PARAMS);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        auto n = static_cast<SQLUSMALLINT>(i + 1);
        SQLLEN* length = &lengths_[i * arrayRows_];
        SQLRETURN rc;
        if (slots_[i].text) {
            auto width = static_cast<SQLLEN>(slots_[i].room());
            // SQL_CHAR, as in execute.
            rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR,
                                  static_cast<SQLULEN>(width), 0, &texts_[textAt_[i]], width,
                                  length);
        } else {
            rc = SQLBindParameter(h_, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                  &ints_[i * arrayRows_], 0, nullptr);
        }
        if (!ok(rc)) {
            SQLFreeStmt(h_, SQL_RESET_PARAMS);
            return fail(rc);
        }
    }
    bound_ = true;
    return true;
}

bool Statement::paramSet(SQLULEN rows) {
    if (rows == paramSet_) return true;
    SQLRETURN rc =
        SQLSetStmtAttr(h_, SQL_ATTR_PARAMSET_SIZE,
                       reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(rows)), 0);
    if (!ok(rc)) return fail(rc);
    paramSet_ = rows;
    return true;
}

void Statement::setText(std::size_t i, std::string_view s, std::size_t row) {
    std::memcpy(&texts_[textAt_[i] + row * slots_[i].room()], s.data(), s.size());
    lengths_[i * arrayRows_ + row] = static_cast<SQLLEN>(s.size());
}

bool Statement::readyBound(std::size_t rows) {
    rowCount_ = 0;
    if (!conn_.ready(diag_)) return false;
    if (!buffered_ || rows == 0 || rows > arrayRows_) {
        diag_ = {"HY000", 0, "no parameter buffers bound for so many rows"};
        return false;
    }
    // Connected again since the binding: the same buffers, bound anew.
    if (!bound_ && !bind()) return false;
    if (!paramSet(rows)) return false;
    if (resultOpen_) SQLFreeStmt(h_, SQL_CLOSE);
    resultOpen_ = true;
    return true;
}

bool Statement::executeBound(std::size_t rows) {
    return readyBound(rows) && run();
}

bool Statement::startBound(std::size_t rows) {
    if (!readyBound(rows)) return false;
    ++counted.statements;
    started_ = true;
    startedRc_ = SQL_ERROR;
    // Told and stopped as waitable() tells and stops a call, from what
    // outlives the caller's frame.
    rt::Wait wait{"Waiting for the database...",
                  [this] { return describe({"running a statement", &conn_.dsn(), &sql_}); },
                  [h = h_] { SQLCancel(h); }};
    rt::runtime().outsideAhead(std::move(wait), [this] { startedRc_ = SQLExecute(h_); });
    return true;
}

bool Statement::finishBound() {
    if (!started_) return false;
    rt::runtime().settleAhead();
    started_ = false;
    return ran(startedRc_);
}

bool Statement::run() {
    ++counted.statements;
    return ran(waitable({"running a statement", &conn_.dsn(), &sql_}, h_,
                        [this] { return SQLExecute(h_); }));
}

bool Statement::ran(SQLRETURN rc) {
    if (rc == SQL_NO_DATA) return true; // an UPDATE or DELETE that found no row
    if (!ok(rc)) return fail(rc);
    SQLSMALLINT resultColumns = 0;
    resultOpen_ = !ok(SQLNumResultCols(h_, &resultColumns)) || resultColumns > 0;
    SQLLEN count = 0;
    if (ok(SQLRowCount(h_, &count))) rowCount_ = count;
    return true;
}

std::vector<std::string> Statement::columnNames() {
    std::vector<std::string> out;
    SQLSMALLINT n = 0;
    if (!ok(SQLNumResultCols(h_, &n))) return out;
    for (SQLSMALLINT c = 1; c <= n; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!ok(SQLDescribeCol(h_, static_cast<SQLUSMALLINT>(c), name, sizeof name, &length, &type,
                               &size, &digits, &nullable)))
            name[0] = 0;
        out.emplace_back(reinterpret_cast<const char*>(name));
    }
    return out;
}

bool Statement::fetchAll(const std::vector<ColumnType>& columns, std::size_t limit,
                         std::vector<Row>& rows) {
    return fetch(columns, limit, [&](Row&& r) { rows.push_back(std::move(r)); });
}

bool Statement::fetchEach(const std::vector<ColumnType>& columns,
                          const std::function<void(Row&&)>& take) {
    return fetch(columns, static_cast<std::size_t>(-1), take);
}

bool Statement::fetch(const std::vector<ColumnType>& columns, std::size_t limit,
                      const std::function<void(Row&&)>& take) {
    // In place: the SQLite, PostgreSQL and MariaDB drivers read the whole
    // (bounded) result at execute, so a fetch never waits, and a hop per
    // row cost the browse benchmark 70%.
    SQLRETURN rc = readRows(columns, limit, [&](Row&& r) {
        ++counted.rows;
        take(std::move(r));
    });
    // The result is never left open: the next statement may be any other.
    bool good = rc == SQL_SUCCESS || rc == SQL_NO_DATA || fail(rc);
    SQLFreeStmt(h_, SQL_CLOSE);
    resultOpen_ = false;
    return good;
}

bool Statement::fetchSome(const std::vector<ColumnType>& columns, std::size_t count,
                          std::vector<Row>& rows, bool& end) {
    end = true;
    if (h_ == SQL_NULL_HSTMT || !resultOpen_) {
        // Let go of since the execute: connected again, or closed.
        diag_ = {"HY010", 0, "the result was closed before it was read to its end"};
        conn_.noteFailure(diag_);
        return false;
    }
    // A chunk's rows may be what the database works on (SQLite steps its
    // statement at each fetch): read off the GUI thread, one hop a chunk.
    SQLRETURN rc = SQL_SUCCESS;
    std::size_t before = rows.size();
    waitable({"reading rows", &conn_.dsn(), &sql_}, h_, [&] {
        rc = readRows(columns, count, [&](Row&& r) { rows.push_back(std::move(r)); });
        return rc;
    });
    counted.rows += rows.size() - before;
    if (rc == SQL_SUCCESS && rows.size() - before == count) {
        end = false;
        return true;
    }
    bool good = rc == SQL_SUCCESS || rc == SQL_NO_DATA || fail(rc);
    closeResult();
    return good;
}

void Statement::closeResult() {
    if (h_ != SQL_NULL_HSTMT && resultOpen_) SQLFreeStmt(h_, SQL_CLOSE);
    resultOpen_ = false;
}

// SQL_SUCCESS: `limit` rows taken, or (fewer) the result ended, as
// SQL_NO_DATA; else the failed call's code, the diagnostic on the handle.
SQLRETURN Statement::readRows(const std::vector<ColumnType>& columns, std::size_t limit,
                              const std::function<void(Row&&)>& take) {
    std::string buffer;
    // A SQLite column holds any type whatever it was declared as: a number
    // column is read as its text, so that a text or a fraction in it is
    // seen as what it is rather than converted to some number.
    bool looseNumbers = conn_.dialect().engine == Engine::Sqlite;
    for (std::size_t taken = 0; taken < limit; ++taken) {
        SQLRETURN rc = SQLFetch(h_);
        if (rc == SQL_NO_DATA) return rc;
        if (!ok(rc)) return rc;
        Row row(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c) {
            auto n = static_cast<SQLUSMALLINT>(c + 1);
            SQLLEN indicator = 0;
            if (columns[c].text || looseNumbers) {
                // Whole, however long: the field shows it cut, but positions,
                // seeks and parent reads go by the value the database holds.
                buffer.assign(textRoom(columns[c].text ? columns[c].width : 4), '\0');
                std::string value;
                bool present = false;
                for (;;) {
                    rc = SQLGetData(h_, n, SQL_C_CHAR, buffer.data(),
                                    static_cast<SQLLEN>(buffer.size()), &indicator);
                    if (rc == SQL_NO_DATA) break; // the last piece was read
                    if (!ok(rc)) return rc;
                    if (indicator == SQL_NULL_DATA) break;
                    // Longer than the room (01004): the rest comes in further pieces.
                    bool last =
                        indicator >= 0 && static_cast<std::size_t>(indicator) < buffer.size();
                    value.append(buffer.data(),
                                 last ? static_cast<std::size_t>(indicator) : buffer.size() - 1);
                    present = true;
                    if (last) break;
                }
                if (!present) continue;
                std::int64_t v = 0;
                auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
                if (!columns[c].text && ec == std::errc() && end == value.data() + value.size())
                    row[c] = v;
                else
                    row[c] = std::move(value); // a number column's text: the reader decides
            } else {
                std::int64_t v = 0;
                rc = SQLGetData(h_, n, SQL_C_SBIGINT, &v, 0, &indicator);
                if (!ok(rc)) return rc;
                if (indicator != SQL_NULL_DATA) row[c] = v;
            }
        }
        take(std::move(row));
    }
    return SQL_SUCCESS;
}

std::shared_ptr<Connection> Connection::get(const std::string& dsn, rt::Error& error) {
    std::string key = rt::upper(dsn);
    if (auto c = registry()[key].lock()) return c;
    std::shared_ptr<Connection> c(new Connection);
    c->dsn_ = dsn;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, environment(), &c->dbc_);
    if (!ok(rc)) {
        c->dbc_ = SQL_NULL_HDBC;
        error = driverError(diagnose(SQL_HANDLE_ENV, environment()));
        return nullptr;
    }
    // The data source's name is passed as a name, never parsed as attributes.
    rc = waitable({"connecting", &c->dsn_, nullptr}, SQL_NULL_HSTMT, [&c, &dsn] {
        return SQLConnect(c->dbc_, text(dsn), SQL_NTS, nullptr, 0, nullptr, 0);
    });
    if (!ok(rc)) {
        error = driverError(diagnose(SQL_HANDLE_DBC, c->dbc_));
        return nullptr;
    }
    const std::string dbms = info(c->dbc_, SQL_DBMS_NAME);
    c->dialect_ = Dialect::fromDbmsName(dbms);
    if (c->dialect_.engine == Engine::MariaDb)
        c->dialect_.cluster = scalar(c->dbc_, "SELECT @@wsrep_on") == "1";
    c->database_ = named(dbms, info(c->dbc_, SQL_DBMS_VER));
    c->driver_ = named(info(c->dbc_, SQL_DRIVER_NAME), info(c->dbc_, SQL_DRIVER_VER));
    // Only how well pages are planned and how fast rows are added depend on
    // these: a database that refuses one is used as it is.
    for (const std::string& s : c->dialect_.sessionSetup())
        c->run(s);
    SQLUINTEGER outer = 0;
    if (ok(SQLGetInfo(c->dbc_, SQL_OJ_CAPABILITIES, &outer, sizeof outer, nullptr)))
        c->leftOuterJoins_ = (outer & SQL_OJ_LEFT) != 0;
    registry()[key] = c;
    error = {};
    return c;
}

Connection::~Connection() {
    statements_.clear();
    for (Statement* s : live_)
        s->release();
    if (dbc_ == SQL_NULL_HDBC) return;
    if (inTransaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

Statement& Connection::statement(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return *it->second;
    // Filters make many shapes; a bounded cache keeps the handles few.
    if (statements_.size() >= 200) statements_.clear();
    auto& s = statements_[sql];
    s = std::make_unique<Statement>(*this, sql);
    return *s;
}

void Connection::forgetStatements() {
    statements_.clear();
}

rt::Error Connection::run(const std::string& sql, const std::vector<Param>& params) {
    Statement s(*this, sql);
    if (!s.execute(params)) return error(s.diagnostic());
    return {};
}

rt::Error Connection::plan(const std::string& sql, const std::vector<Param>& params, Plan& out) {
    out = {};
    Statement s(*this,
                (dialect_.engine == Engine::Sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") + sql);
    if (!s.execute(params)) return error(s.diagnostic());
    out.columns = s.columnNames();
    std::vector<ColumnType> texts(out.columns.size(), ColumnType{true, 64});
    bool good = s.fetchEach(texts, [&](Row&& r) {
        std::vector<std::string> row;
        for (Cell& c : r)
            row.push_back(std::holds_alternative<std::string>(c)
                              ? std::get<std::string>(std::move(c))
                              : std::string());
        out.rows.push_back(std::move(row));
    });
    if (!good) return error(s.diagnostic());
    return {};
}

std::optional<std::vector<std::string>> Connection::indexes(const std::string& table) {
    Diagnostic why;
    if (!ready(why)) return std::nullopt;
    SQLHSTMT h = SQL_NULL_HSTMT;
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h))) {
        Diagnostic d = diagnose(SQL_HANDLE_DBC, dbc_);
        noteFailure(d);
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> out;
    ++counted.statements;
    if (!ok(waitable({"reading the catalog", &dsn_, nullptr}, h, [h, &table] {
            return SQLStatistics(h, nullptr, 0, nullptr, 0, text(table), SQL_NTS, SQL_INDEX_ALL,
                                 SQL_QUICK);
        }))) {
        Diagnostic d = diagnose(SQL_HANDLE_STMT, h);
        noteFailure(d);
    } else {
        out.emplace();
        SQLCHAR name[256];
        SQLLEN indicator = 0;
        while (ok(SQLFetch(h))) {
            ++counted.rows;
            if (!ok(SQLGetData(h, 6, SQL_C_CHAR, name, sizeof name, &indicator)) ||
                indicator == SQL_NULL_DATA)
                continue;
            out->emplace_back(reinterpret_cast<const char*>(name));
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return out;
}

void Connection::detach(Statement* s) {
    auto it = std::find(live_.begin(), live_.end(), s);
    if (it != live_.end()) live_.erase(it);
}

void Connection::noteFailure(Diagnostic& d) {
    if (!d.connectionDead && !dialect_.connectionLost(d)) {
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (!ok(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) ||
            dead != SQL_CD_TRUE)
            return;
    }
    d.connectionDead = true;
    if (!lost_) loss_ = d;
    lost_ = true;
    if (inTransaction_) doomed_ = true;
}

bool Connection::ready(Diagnostic& why) {
    if (doomed_) {
        why = loss_;
        return false;
    }
    return !lost_ || reconnect(why);
}

// The handles of the old connection go first: the driver manager frees them
// itself at the disconnect, and a statement must not free one again. The
// statements themselves stay: one of them may be the caller.
bool Connection::reconnect(Diagnostic& why) {
    for (Statement* s : live_)
        s->release();
    SQLDisconnect(dbc_);
    SQLRETURN rc = waitable({"connecting again", &dsn_, nullptr}, SQL_NULL_HSTMT, [this] {
        return SQLConnect(dbc_, text(dsn_), SQL_NTS, nullptr, 0, nullptr, 0);
    });
    if (!ok(rc)) {
        // Still lost: the next use tries again.
        why = loss_ = diagnose(SQL_HANDLE_DBC, dbc_);
        why.connectionDead = loss_.connectionDead = true;
        return false;
    }
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
    lost_ = false;
    loss_ = {};
    sessionWait_ = 0; // a new session has the database's own
    for (const std::string& s : dialect_.sessionSetup())
        run(s);
    return true;
}

rt::Error Connection::error(const Diagnostic& d) const {
    rt::Error e = driverError(d);
    e.connectionLost = d.connectionDead || dialect_.connectionLost(d);
    if (dialect_.duplicateKey(d))
        e.code = rt::err::DuplicateKey;
    else if (dialect_.missingTable(d))
        e.code = rt::err::NotFound;
    else if (dialect_.lockTimeout(d))
        e.code = rt::err::Locked;
    else if (dialect_.lostToAnotherNode(d))
        e.code = rt::err::Changed;
    e.text = rt::errorText(e.code);
    return e;
}

rt::Error Connection::begin(int waitLimit) {
    if (inTransaction_)
        return {rt::err::Driver, rt::errorText(rt::err::Driver), "0",
                "a transaction is already in progress on " + dsn_};
    Diagnostic why;
    if (!ready(why)) return error(why);
    // Only how fast rows are added depends on it: refused, it is let be.
    if (std::string cache = dialect_.transactionCache(true); !cache.empty()) run(cache);
    SQLRETURN rc = SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    if (!ok(rc)) {
        Diagnostic d = diagnose(SQL_HANDLE_DBC, dbc_);
        noteFailure(d);
        return error(d);
    }
    inTransaction_ = true;
    ++transactions_;
    waitLimit = std::max(waitLimit, 0);
    bool session = dialect_.lockWaitOutlivesTransaction();
    // A session's bound is set again only when it changes, and a transaction
    // without a limit of its own gets the database's back.
    std::string wait;
    if (session ? waitLimit != sessionWait_ : waitLimit > 0) wait = dialect_.lockWait(waitLimit);
    if (!wait.empty()) {
        if (rt::Error e = run(wait)) {
            rollback();
            return e;
        }
        if (session) sessionWait_ = waitLimit;
    }
    return {};
}

rt::Error Connection::endTransaction(SQLSMALLINT how) {
    if (!inTransaction_) return {};
    if (!doomed_) {
        SQLRETURN rc =
            waitable({how == SQL_COMMIT ? "committing" : "rolling back", &dsn_, nullptr},
                     SQL_NULL_HSTMT, [this, how] { return SQLEndTran(SQL_HANDLE_DBC, dbc_, how); });
        noteWrite();
        if (!ok(rc)) {
            Diagnostic d = diagnose(SQL_HANDLE_DBC, dbc_);
            noteFailure(d);
            if (!doomed_) return error(d);
        }
    }
    if (doomed_) {
        // The database ended it when the connection went, and wrote nothing
        // of it: a commit fails (a driver may say yes to one on a dead
        // connection), a rollback has nothing left to do.
        inTransaction_ = doomed_ = false;
        noteWrite();
        return how == SQL_COMMIT ? error(loss_) : rt::Error{};
    }
    inTransaction_ = false;
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
    if (std::string cache = dialect_.transactionCache(false); !cache.empty()) run(cache);
    return {};
}

rt::Error Connection::commit() {
    return endTransaction(SQL_COMMIT);
}

rt::Error Connection::rollback() {
    rt::Error e = endTransaction(SQL_ROLLBACK);
    if (e) {
        // Whatever the database said, the transaction is over for the program.
        inTransaction_ = false;
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }
    return e;
}

} // namespace qv::odbc
