// How a declared table sits in SQL: its name, its columns, the column order
// of each key, and the conversions between record fields and SQL values.
#pragma once

#include "platform/odbc/connection.hpp"
#include "platform/runtime/file.hpp"

#include <string>
#include <vector>

namespace qv::odbc {

struct TableSql {
    const rt::Table* table = nullptr;
    std::string name;                 // quoted external name
    std::vector<std::string> columns; // quoted, one per field, named without prefix
    std::vector<int> primary;         // field indexes of the primary key

    static TableSql of(const rt::Table& t, const Dialect& d);

    // The order of a key: its components, then the primary key's components
    // that are not among them, so that every order is total. key < 0 is the
    // primary key's order.
    std::vector<int> order(int key) const;
    int orderKey(int key) const; // key < 0 becomes the primary key's index
    // The SQL index name of a key; a key without one gets a name of its own.
    std::string indexName(int key) const;
};

// A field's value as a parameter: numbers as integers, texts cut to the
// field and without trailing blanks.
Param paramOf(const rt::Var& v);
Param paramOf(const Cell& c);
// A field's value as read from the record buffer (texts right-trimmed).
Cell cellOf(const rt::Var& v);
// Stores a value read from the database: texts padded (or cut) to the
// field's width whatever the database returned; NULL clears the field.
void store(const rt::Var& v, const Cell& c);
// Texts compare without their trailing blanks, as the columns do.
Cell normalised(Cell c);
// Why a value read from the database cannot go into a number field: beyond
// the field's range (SQLSTATE 22003), or a text that is no whole number
// (22018); nothing when it can. Such a value is never stored: the field
// would show another number.
struct Misfit {
    std::string state; // empty: the value fits
    std::string what;  // "holds 4294967302, beyond the field's range of ..."
    explicit operator bool() const { return !state.empty(); }
};
Misfit unfit(const rt::Field& f, const Cell& c);

} // namespace qv::odbc
