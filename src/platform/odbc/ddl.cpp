/*
 * Builds SQL text and runs nothing: the caller must execute the returned statements in list order.
 * A key's position in the declaration picks both its columns and its index name, so creating,
 * dropping and listing agree. Index names are quoted by the dialect, while table and column names
 * go in as TableSql holds them.
 */
#include "platform/odbc/ddl.hpp"

namespace qv::odbc {

namespace {

// A duplicates key's index carries the primary key after its own columns
// (the key's order), so a seek in that order reads only the rows it returns.
std::string createIndex(const TableSql& t, const Dialect& d, int key) {
    const rt::Key& k = t.table->keys()[static_cast<std::size_t>(key)];
    std::string cols;
    for (int f : t.order(key))
        cols += (cols.empty() ? "" : ", ") + t.columns[static_cast<std::size_t>(f)];
    // Only the primary key's index is UNIQUE; the other indexes refuse no duplicates.
    return std::string(k.primary() ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
           d.ident(t.indexName(key)) + " ON " + t.name + " (" + cols + ")";
}

std::string dropIndex(const TableSql& t, const Dialect& d, int key) {
    std::string s = "DROP INDEX IF EXISTS " + d.ident(t.indexName(key));
    // MariaDB's index names belong to a table, so its DROP INDEX must name it.
    if (d.engine == Engine::MariaDb) s += " ON " + t.name;
    return s;
}

} // namespace

std::vector<std::string> createTable(const TableSql& t, const Dialect& d) {
    // Dropping the table drops its indexes too, which frees their names for the CREATE INDEX
    // statements below.
    std::vector<std::string> out{"DROP TABLE IF EXISTS " + t.name};
    std::string cols;
    const rt::Layout& layout = t.table->layout();
    for (std::size_t i = 0; i < layout.count(); ++i)
        cols += (i ? ", " : "") + t.columns[i] + " " + d.columnType(layout[i]) + " NOT NULL";
    out.push_back("CREATE TABLE " + t.name + " (" + cols + ")");
    for (std::size_t k = 0; k < t.table->keys().size(); ++k)
        out.push_back(createIndex(t, d, static_cast<int>(k)));
    return out;
}

std::vector<std::string> rebuildIndexes(const TableSql& t, const Dialect& d) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < t.table->keys().size(); ++k) {
        out.push_back(dropIndex(t, d, static_cast<int>(k)));
        out.push_back(createIndex(t, d, static_cast<int>(k)));
    }
    return out;
}

std::vector<std::string> indexNames(const TableSql& t, const Dialect& d) {
    std::vector<std::string> out;
    // Folded as ident() folds it at creation: on PostgreSQL "ByName" is listed as "byname".
    for (std::size_t k = 0; k < t.table->keys().size(); ++k)
        out.push_back(d.storedName(t.indexName(static_cast<int>(k))));
    return out;
}

} // namespace qv::odbc
