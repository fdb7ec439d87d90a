// The record forms: one procedure template, eight rows of data. A form edits
// one record of one table, called by a list with the global request set; it
// numbers new records itself where its table asks for it, and may show the
// records that refer to the edited one in a child list of its own.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::forms {

// A prompt and the entry after it on the first tab; no use: a prompt alone.
struct Entry {
    std::string_view prompt;
    std::string_view use;        // "?PER:NAME": edits the field PER:NAME
    std::string_view picture;    // "@s20", "@n-13"
    std::string_view promptUse;  // empty: the entry's use followed by ":PROMPT"
};

// A child's linking field and the parent key field it refers to.
struct Link {
    std::string_view child;  // "PER:Salesman"
    std::string_view parent; // "EMP:EmpID"; its range variable is "BRW2::Sort1:Reset:EMP:EmpID"
};

struct ChildList {
    std::string_view table;  // the child table
    std::string_view key;    // the list's only order
    std::string_view filter; // the range filter over the range variables
    std::vector<Link> links;
    std::vector<std::string_view> shown; // the columns
    std::string_view format;
    std::string_view form;      // the child table's form
    std::string_view tab;       // the second tab's text
    std::string_view tableName; // named when a row cannot be read
};

// An entry whose value must be the key of a record in another table.
struct Lookup {
    std::string_view field;     // "LOC:State"
    std::string_view table;     // "LocState"
    std::string_view keyField;  // "STAALIAS:ID"
};

struct Instance {
    std::string_view procedure;  // "UpdatePerson"
    std::string_view table;      // the table edited
    std::string_view integrity;  // whose integrity procedures it calls
    std::string_view title;      // as the window is defined
    int width = 0, height = 0, sheetHeight = 0, entryX = 61;
    std::string_view insertTitle, changeTitle;
    std::string_view numberField; // numbers new records itself; empty: no
    std::string_view keyName;     // the primary key as "Duplicate Key Error" names it
    std::vector<std::string_view> tables; // opened in this order
    std::vector<Entry> entries;
    std::optional<ChildList> child;
    std::optional<Lookup> lookup;
    // The caller lists another table: its highlighted row names the record to
    // change or delete through this field (a State code); empty: the caller
    // hands over the record itself.
    std::string_view namedBy;
};

const std::vector<Instance>& instances();
const Instance* instance(std::string_view procedure);

// Control numbers of a form window, from its instance.
struct Controls {
    int sheet = 1, general = 2, firstEntry = 0, tab = 0, list = 0, insert = 0, change = 0,
        erase = 0, ok = 0, cancel = 0, help = 0, sqlPrompt = 0, sql = 0; // sql: the child list's
    std::vector<int> entries; // in entry order; 0 for a prompt without an entry
};
Controls controlsOf(const Instance& in);

// Makes the eight form windows known to the runtime.
void registerWindows();
// Registers the eight forms for the browses and the child lists to call.
void registerForms();

std::function<void()> procedure(std::string_view name);

} // namespace qv::forms
