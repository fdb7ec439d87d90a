// The program's tables: fourteen declarations, one record buffer and one use
// counter each, the relations between them, and the use protocol through
// which procedures share an open table.
#pragma once

#include "platform/runtime/file.hpp"

#include <functional>
#include <string_view>
#include <vector>

namespace qv::dict {

const std::vector<rt::TableDecl>& declarations();

// A child-to-parent link: the child's linking fields, in order, against the
// components of the parent's primary key.
struct Relation {
    std::string_view child;
    std::vector<std::string_view> links;
    std::string_view childKey;
    std::string_view parent;
    std::string_view parentKey;
    std::string_view viewAlias; // the alias a view reaches the parent through, if any
};
const std::vector<Relation>& relations();

struct Tables {
    Tables();
    rt::Table person, multiPerson, employee, multiEmployee, location, multiLocation, state,
        multiState, personInput, employeeInput, locationInput, stateInput, multiStateAlias,
        locState;
    // In order of declaration.
    std::vector<rt::Table*> all();
    rt::Table* byLabel(std::string_view label);
};

// The program's one set of tables, reading the connect and options globals.
Tables& tables();

// How a table whose counter is 0 is opened: the table-open check, installed
// at start-up. It returns only when the table is open.
using OpenCheck = std::function<void(rt::Table&)>;
void setOpenCheck(OpenCheck check);

// The tables one procedure holds. Only the first user opens a table and only
// the last one closes it.
class TableUse {
public:
    TableUse() = default;
    TableUse(const TableUse&) = delete;
    TableUse& operator=(const TableUse&) = delete;
    ~TableUse() { releaseAll(); }

    // Opens the table through the check when nobody holds it, counts this
    // procedure as a user and makes its record known to the filters by name.
    void use(rt::Table& t);
    bool holds(const rt::Table& t) const;
    // Gives every table back, in the order they were taken.
    void releaseAll();

private:
    std::vector<rt::Table*> held_;
};

} // namespace qv::dict
