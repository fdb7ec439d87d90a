// The rows a joined view should list, computed by the program from
// single-table reads alone: the primary table's rows in the order of a key,
// each parent found by its primary key, blank where it is missing, and with
// an inner join only the rows that found every parent.
//
// The reference holds the values as the database stores them, not as a
// record buffer would: a number beyond its field's range stays that number
// and a text longer than its field stays whole, so that a parent is looked
// up by what the database joins by, and a view that shows such a value
// wrapped or cut is caught.
#pragma once

#include "platform/runtime/file.hpp"
#include "views/joined_views.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace qv::reports {

// A value as stored: a whole number, or a text without its trailing blanks.
using Value = std::variant<std::int64_t, std::string>;
// A record as stored, one value per field of its table's layout.
using Record = std::vector<Value>;

// One table of a view, depth first from the primary table.
struct ViewNode {
    rt::Table* table = nullptr;       // as the view names it (an alias table among them)
    int parent = -1;                  // node above
    std::vector<int> links;           // fields of the node above, in primary key order
    std::vector<int> shows;           // projected fields
    std::vector<std::string> names;   // of the projected fields, "STA:NAME"
};
std::vector<ViewNode> nodesOf(const views::JoinedView& v);

// Per node of a row, the record it holds; null where the parent is missing.
using ExpectedRow = std::vector<const Record*>;

class Reference {
  public:
    // Reads a table whole in primary key order, one table per statement.
    rt::Error readTable(rt::Table& t);
    std::size_t rows(const rt::Table& t) const;
    // The primary table's records in the order of the key, as the database
    // orders that table alone (ties by primary key).
    rt::Error readOrder(rt::Table& t, const rt::Key& key, std::vector<Record>& out) const;
    // The view's rows over those records.
    std::vector<ExpectedRow> expected(const std::vector<ViewNode>& nodes,
                                      const std::vector<Record>& primary, bool inner) const;
    // A record of the table's layout with every field blank or zero.
    const Record* blank(const rt::Table& t) const;

  private:
    struct Stored {
        std::unordered_map<std::string, Record> byKey;
        std::size_t rows = 0;
        Record blank;
    };
    const Stored* storedFor(const rt::Table& t) const; // an alias finds its table
    std::unordered_map<std::string, Stored> tables_;  // by external name
};

// The text a lookup compares: the fields' stored values, each as a number
// or a text.
std::string keyText(const Record& r, const std::vector<int>& fields);

// What a field of a record buffer holds of a stored value: the value itself,
// a text cut to the field's width (never inside a character), or nothing at
// all: a number beyond the field's range.
struct Held {
    bool fits = true; // false: the field cannot hold the number
    bool cut = false; // the text is longer than the field
    Value value;      // what the field shows when it fits
};
Held held(const rt::Field& f, const Value& stored);
// How a field of a record buffer shows a stored value, without building a
// text: once per field of every row read.
enum class Shows { Same, Cut, Other, Unheld };
Shows shows(const rt::Field& f, const std::byte* record, const Value& stored);
// The range of a number field, "-2147483648 to 2147483647".
std::string rangeOf(const rt::Field& f);
// A value in a message: a text quoted, a number in digits.
std::string shownValue(const Value& v);
// A field of a record buffer as a value.
Value valueOf(const rt::Table& t, const std::byte* record, int field);

} // namespace qv::reports
