#include "platform/odbc/dialect.hpp"

#include <algorithm>

namespace qv::odbc {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return rt::upper(text).find(rt::upper(part)) != std::string::npos;
}

} // namespace

Dialect Dialect::fromDbmsName(std::string_view dbms) {
    if (contains(dbms, "sqlite")) return {Engine::Sqlite};
    if (contains(dbms, "postgres")) return {Engine::Postgres};
    if (contains(dbms, "mariadb") || contains(dbms, "mysql")) return {Engine::MariaDb};
    return {Engine::Other};
}

std::string Dialect::storedName(std::string_view name) const {
    std::string n(name);
    if (engine == Engine::Postgres)
        for (char& c : n)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return n;
}

std::string Dialect::ident(std::string_view name) const {
    // SQLite takes a double-quoted name that names no column as a string
    // literal; a grave-accented one is always a name.
    char quote = engine == Engine::MariaDb || engine == Engine::Sqlite ? '`' : '"';
    std::string s(1, quote);
    for (char c : storedName(name)) {
        if (c == quote) s += quote;
        s += c;
    }
    return s + quote;
}

std::string Dialect::columnType(const rt::Field& f) const {
    if (!rt::isText(f.type)) return f.type == rt::FieldType::Long ? "INTEGER" : "SMALLINT";
    std::string t = "CHAR(" + std::to_string(f.width) + ")";
    switch (engine) {
    case Engine::Sqlite:
        return t + " COLLATE RTRIM";
    case Engine::Postgres:
        return t + " COLLATE \"C\"";
    case Engine::MariaDb:
        return t + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin";
    case Engine::Other:
        return t;
    }
    return t;
}

std::string Dialect::textAsNumber(std::string_view column) const {
    std::string c(column);
    switch (engine) {
    case Engine::Sqlite: {
        // CAST takes the longest integer prefix and saturates; it also skips
        // tabs and other white space, which the program does not.
        std::string t = "LTRIM(" + c + ", ' ')";
        return "(CASE WHEN " + t + " GLOB '[0-9]*' OR " + t + " GLOB '[+-][0-9]*' THEN CAST(" + t +
               " AS INTEGER) ELSE 0 END)";
    }
    case Engine::Postgres:
        // NUMERIC holds any digit run a column can; the bounds are applied after.
        return "CAST(LEAST(GREATEST(COALESCE(CAST(SUBSTRING(" + c +
               " FROM '^ *([+-]?[0-9]+)') AS NUMERIC), 0), -9223372036854775808), "
               "9223372036854775807) AS BIGINT)";
    case Engine::MariaDb:
        // CAST AS SIGNED wraps a digit run beyond 64 bits round (to -1, or to
        // the lowest bound): DECIMAL holds it, and the bounds are applied after.
        return "CAST(LEAST(GREATEST(COALESCE(CAST(REGEXP_SUBSTR(" + c +
               ", '^ *[+-]?[0-9]+') AS DECIMAL(65, 0)), 0), -9223372036854775808), "
               "9223372036854775807) AS SIGNED)";
    case Engine::Other:
        return "CAST(TRIM(" + c + ") AS BIGINT)";
    }
    return c;
}

int Dialect::compareText(std::string_view a, std::string_view b) const {
    a = rt::trimRight(a);
    b = rt::trimRight(b);
    if (engine != Engine::MariaDb) {
        int c = a.compare(b);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        auto y = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::vector<std::string> Dialect::sessionSetup() const {
    switch (engine) {
    case Engine::MariaDb:
        // On a node of a Galera cluster a statement that reads or writes
        // rows waits until the node has applied what other nodes committed
        // before it: a change check (a read, or an UPDATE or DELETE that
        // names the record as read) must see another station's saved
        // record, whichever node saved it. A single server has nothing to
        // wait for.
        return {"SET collation_connection = utf8mb4_bin", "SET SESSION wsrep_sync_wait = 7"};
    case Engine::Sqlite:
        return {"PRAGMA temp_store = MEMORY", transactionCache(false)};
    default:
        return {};
    }
}

std::string Dialect::transactionCache(bool inTransaction) const {
    if (engine != Engine::Sqlite) return {};
    // KiB, negative as SQLite counts them. Outside transactions the cache
    // holds what reading needs: every page read stays in it up to the
    // limit, so a large one grew by each page of a browse not seen before.
    return inTransaction ? "PRAGMA cache_size = -65536" : "PRAGMA cache_size = -4096";
}

std::string Dialect::lockWait(int seconds) const {
    switch (engine) {
    case Engine::Postgres:
        if (seconds <= 0) return {};
        return "SET LOCAL lock_timeout = '" + std::to_string(seconds) + "s'";
    case Engine::MariaDb:
        return "SET SESSION innodb_lock_wait_timeout = " +
               (seconds <= 0 ? std::string("DEFAULT") : std::to_string(seconds));
    default:
        return {};
    }
}

std::size_t Dialect::insertRows(std::size_t columns) const {
    struct Block {
        std::size_t rows;   // measured best
        std::size_t params; // the most one statement is given
    };
    // SQLite takes up to 32766 parameters. PostgreSQL and MariaDB get one
    // parameter per column (blocks()): on PostgreSQL 10,000 rows measured
    // faster than 1000 and 5000; on MariaDB 500, 2000 and 10,000 the same.
    // A cluster node's VALUES lists take up to 65535 parameters.
    Block b{200, 2000};
    switch (engine) {
    case Engine::Sqlite:
        b = {500, 32766};
        break;
    case Engine::Postgres:
        return 10000;
    case Engine::MariaDb:
        if (!cluster) return 2000;
        b = {500, 65535};
        break;
    default:
        break;
    }
    return std::max<std::size_t>(1, std::min(b.rows, b.params / std::max<std::size_t>(columns, 1)));
}

bool Dialect::duplicateKey(const Diagnostic& d) const {
    switch (engine) {
    case Engine::Postgres:
        return d.state == "23505";
    case Engine::MariaDb:
        // Its 23000 is every integrity violation (a CHECK constraint's too).
        return d.native == 1062 || d.native == 1586; // ER_DUP_ENTRY, ..._WITH_KEY_NAME
    case Engine::Sqlite:
        // SQLITE_CONSTRAINT, or its extended unique and primary key codes.
        return (d.native == 19 || d.native == 1555 || d.native == 2067) &&
               (contains(d.message, "unique") || contains(d.message, "primary key"));
    case Engine::Other:
        return d.state == "23000" || d.state == "23505";
    }
    return false;
}

bool Dialect::missingTable(const Diagnostic& d) const {
    switch (engine) {
    case Engine::Postgres:
        return d.state == "42P01";
    case Engine::MariaDb:
        return d.native == 1146 || d.state == "42S02";
    case Engine::Sqlite:
        return contains(d.message, "no such table");
    case Engine::Other:
        return d.state == "42S02" || d.state == "42P01";
    }
    return false;
}

bool Dialect::missingColumn(const Diagnostic& d) const {
    switch (engine) {
    case Engine::Postgres:
        return d.state == "42703";
    case Engine::MariaDb:
        return d.native == 1054 || d.state == "42S22";
    case Engine::Sqlite:
        return contains(d.message, "no such column");
    case Engine::Other:
        return d.state == "42S22" || d.state == "42703";
    }
    return false;
}

bool Dialect::lockTimeout(const Diagnostic& d) const {
    switch (engine) {
    case Engine::Postgres:
        return d.state == "55P03";
    case Engine::MariaDb:
        return d.native == 1205;
    case Engine::Sqlite:
        return d.native == 5 || d.native == 6; // SQLITE_BUSY, SQLITE_LOCKED
    case Engine::Other:
        return d.state == "HYT00";
    }
    return false;
}

bool Dialect::connectionLost(const Diagnostic& d) const {
    // Class 08 is the standard's connection exception, whatever the database.
    if (d.state.starts_with("08")) return true;
    switch (engine) {
    case Engine::Postgres:
        // Administrator shutdown, crash shutdown, cannot connect now.
        return d.state == "57P01" || d.state == "57P02" || d.state == "57P03";
    case Engine::MariaDb:
        // Can't connect (2002, 2003), server gone away (2006), lost during a
        // query (2013, 2055), connection killed (1927), shutdown in progress
        // (1053), dropped for inactivity (4031).
        switch (d.native) {
        case 2002:
        case 2003:
        case 2006:
        case 2013:
        case 2055:
        case 1927:
        case 1053:
        case 4031:
            return true;
        default:
            return false;
        }
    case Engine::Sqlite:
    case Engine::Other:
        return false;
    }
    return false;
}

} // namespace qv::odbc
