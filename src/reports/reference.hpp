// The rows a joined view should list, computed by the program from
// single-table reads alone: the primary table's rows in the order of a key,
// each parent found by its primary key, blank where it is missing, and with
// an inner join only the rows that found every parent.
#pragma once

#include "platform/runtime/file.hpp"
#include "views/joined_views.hpp"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv::reports {

using Record = std::vector<std::byte>;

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
    // Reads a table whole in primary key order, through the driver alone.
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

// The text a lookup compares: each field right-trimmed or as a number.
std::string keyText(const rt::Table& t, const std::byte* record, const std::vector<int>& fields);

} // namespace qv::reports
