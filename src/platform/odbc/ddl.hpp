// The statements that create a declared table and its keys.
#pragma once

#include "platform/odbc/schema.hpp"

#include <string>
#include <vector>

namespace qv::odbc {

// Replaces the table with an empty one: drop, create, one index per key.
std::vector<std::string> createTable(const TableSql& t, const Dialect& d);
// Drops and creates every key's index.
std::vector<std::string> rebuildIndexes(const TableSql& t, const Dialect& d);
// The index names the declaration asks for, as the database stores them.
std::vector<std::string> indexNames(const TableSql& t, const Dialect& d);

} // namespace qv::odbc
