// The eight record forms as rows of data, and their windows built from them.
#include "forms/forms.hpp"

#include "common/instances.hpp"

#include "browse/browse.hpp"
#include "list/sql_line.hpp"
#include "platform/runtime/window.hpp"

#include <string>

namespace qv::forms {

namespace {

// Copied into the child lists of UpdateEmployee, UpdateState and UpdateMultiState. It must stay
// above rows: objects in one file are initialised in order of definition, and rows reads it while
// being built.
const std::vector<std::string_view> personColumns{"PER:NAME", "PER:HOME", "PER:State",
                                                  "PER:Salesman"};
// The column groups stand in the order of personColumns, so a column added, removed or moved in
// one must be changed in the other too.
constexpr std::string_view personFormat =
    "80L(2)|M~Name~L(2)@s20@80L(2)|M~Home~L(2)@s20@24L(2)|M~State~L(2)@s2@"
    "60R(2)|M~Salesman~C(0)@n-13@";

// The child list shared by UpdateState and UpdateMultiState, which both edit State. The filter and
// the links spell the same pair of fields, PER:State and STA:ID, and have to be changed together,
// because the range variable in the filter is named after the link's parent field.
ChildList personsOfState() {
    return {.table = "Person", .key = "PER:StaKey",
            .filter = "PER:State = BRW2::Sort1:Reset:STA:ID",
            .links = {{"PER:State", "STA:ID"}}, .shown = personColumns, .format = personFormat,
            .form = "UpdatePerson", .tab = "Person", .tableName = "Person"};
}

// Shared by UpdateState and UpdateMultiState, so both forms offer the same fields. Like
// personColumns it must be defined before rows, which copies it.
const std::vector<Entry> stateEntries{{"ID:", "?STA:ID", "@s2"}, {" Name:", "?STA:NAME", "@s30"}};

// clang-format off
const std::vector<Instance> rows{
    {.procedure = "UpdatePerson", .table = "Person", .integrity = "Person",
     .title = "Update the Person File", .width = 153, .height = 98, .sheetHeight = 72,
     .insertTitle = "Adding a Person Record", .changeTitle = "Changing a Person Record",
     .numberField = "PER:ID", .keyName = "PER:PerID", .tables = {"Person"},
     .entries = {{"Name:", "?PER:NAME", "@s20"}, {"Home:", "?PER:HOME", "@s20"},
                 {"State:", "?PER:STATE", "@s2"}, {" Salesman:", "?PER:SALESMAN", "@n-13"}}},
    {.procedure = "UpdateEmployee", .table = "Employee", .integrity = "Employee",
     .title = "Update the Employee File", .width = 159, .height = 138, .sheetHeight = 112,
     .insertTitle = "Adding a Employee Record", .changeTitle = "Changing a Employee Record",
     .numberField = "EMP:EmpID", .keyName = "EMP:PK", .tables = {"Employee", "Person"},
     .entries = {{"Emp ID:", "?EMP:EMPID", "@n-13"}, {"Name:", "?EMP:NAME", "@s20"},
                 {"Location:", "?EMP:LOCATION", "@n-13"}},
     .child = ChildList{.table = "Person", .key = "PER:SalesmanKey",
                        .filter = "PER:Salesman = BRW2::Sort1:Reset:EMP:EmpID",
                        .links = {{"PER:Salesman", "EMP:EmpID"}}, .shown = personColumns,
                        .format = personFormat, .form = "UpdatePerson", .tab = "Person",
                        .tableName = "Person"}},
    {.procedure = "UpdateLocation", .table = "Location", .integrity = "Location",
     .title = "Update the Location File", .width = 159, .height = 138, .sheetHeight = 112,
     .insertTitle = "Adding a Location Record", .changeTitle = "Changing a Location Record",
     .numberField = "LOC:LocID", .keyName = "LOC:pk",
     .tables = {"Employee", "LocState", "Location"},
     .entries = {{"Loc ID:", "?LOC:LOCID", "@n-13"}, {"Name:", "?LOC:NAME", "@s20"},
                 {"State:", "?LOC:STATE", "@s2"}},
     .child = ChildList{.table = "Employee", .key = "EMP:LocationKey",
                        .filter = "EMP:Location = BRW2::Sort1:Reset:LOC:LocID",
                        .links = {{"EMP:Location", "LOC:LocID"}},
                        .shown = {"EMP:EmpID", "EMP:NAME", "EMP:Location"},
                        .format = "60R(2)|M~Emp ID~C(0)@n-13@80L(2)|M~Name~L(2)@s20@"
                                  "60R(2)|M~Location~C(0)@n-13@",
                        .form = "UpdateEmployee", .tab = " Employee", .tableName = "Employee"},
     .lookup = Lookup{"LOC:State", "LocState", "STAALIAS:ID"}},
    {.procedure = "UpdateState", .table = "State", .integrity = "State",
     .title = "Update the State File", .width = 193, .height = 138, .sheetHeight = 112,
     .insertTitle = "Record Will Be Added", .changeTitle = "Record Will Be Changed",
     .keyName = "STA:PK", .tables = {"Person", "State"}, .entries = stateEntries,
     .child = personsOfState()},
    {.procedure = "UpdateMultiPerson", .table = "MultiPerson", .integrity = "MultiPerson",
     .title = "Update the MultiPerson File", .width = 160, .height = 154, .sheetHeight = 128,
     .entryX = 68,
     .insertTitle = "Adding a MultiPerson Record", .changeTitle = "Changing a MultiPerson Record",
     .keyName = "PER2:PerID", .tables = {"MultiPerson"},
     .entries = {{"ID 1:", "?PER2:ID", "@n-13", "?PER2:ID1:PROMPT"},
                 {"ID 2:", "", "", "?PER2:ID2:PROMPT"},
                 {"Name:", "?PER2:NAME", "@s20"}, {"Home:", "?PER2:HOME", "@s20"},
                 {"State:", "?PER2:COUNTRY", "@s5", "?PER2:STATE:PROMPT"},
                 {" State ID 2:", "?PER2:STATE", "@s5", "?PER2:STATEID2:PROMPT"},
                 {" Salesman:", "?PER2:SALESMAN", "@n-13"},
                 {"Salesman ID 2:", "?PER2:SALESMANID2", "@s5"}}},
    {.procedure = "UpdateMultiEmployee", .table = "MultiEmployee", .integrity = "MultiEmployee",
     .title = "Update the MultiEmployee File", .width = 159, .height = 138, .sheetHeight = 112,
     .insertTitle = "Record Will Be Added", .changeTitle = "Record Will Be Changed",
     .keyName = "EMP2:PK", .tables = {"MultiEmployee", "MultiPerson"},
     .entries = {{"Emp ID 1:", "?EMP2:EMPID1", "@n-13"}, {"Emp ID 2:", "?EMP2:EMPID2", "@s5"},
                 {" Name:", "?EMP2:NAME", "@s20"}, {"Location:", "?EMP2:LOCATION", "@n-13"},
                 {"Loc ID 2:", "?EMP2:LOCID2", "@n-13"}},
     .child = ChildList{.table = "MultiPerson", .key = "PER2:SalesmanKey",
                        .filter = "PER2:Salesman = BRW2::Sort1:Reset:EMP2:EmpID1 AND "
                                  "PER2:SalesmanID2 = BRW2::Sort1:Reset:EMP2:EmpID2",
                        .links = {{"PER2:Salesman", "EMP2:EmpID1"},
                                  {"PER2:SalesmanID2", "EMP2:EmpID2"}},
                        .shown = {"PER2:ID", "PER2:NAME", "PER2:HOME", "PER2:COUNTRY",
                                  "PER2:STATE", "PER2:Salesman", "PER2:SalesmanID2"},
                        .format = "60R(2)|M~ID~C(0)@n-13@80L(2)|M~Name~L(2)@s20@"
                                  "80L(2)|M~Home~L(2)@s20@32L(2)|M~Country~L(2)@s5@"
                                  "24L(2)|M~State~L(2)@s5@60R(2)|M~Salesman~C(0)@n-13@"
                                  "56L(2)|M~Salesman ID 2~L(2)@s5@",
                        .form = "UpdateMultiPerson", .tab = "MultiPerson",
                        .tableName = "MultiPerson"}},
    {.procedure = "UpdateMultiLocation", .table = "MultiLocation", .integrity = "MultiLocation",
     .title = "Update the MultiLocation File", .width = 159, .height = 138, .sheetHeight = 112,
     .insertTitle = "Adding a MultiLocation Record",
     .changeTitle = "Changing a MultiLocation Record",
     .keyName = "LOC2:pk", .tables = {"MultiEmployee", "MultiLocation"},
     .entries = {{"Loc ID 1:", "?LOC2:LOCID1", "@n-13"}, {"Loc ID 2:", "?LOC2:LOCID2", "@n-13"},
                 {"Name:", "?LOC2:NAME", "@s20"}, {"State:", "?LOC2:COUNTRY", "@s5"},
                 {" State ID 2:", "?LOC2:STATE", "@s5"}},
     .child = ChildList{.table = "MultiEmployee", .key = "EMP2:LocationKey",
                        .filter = "EMP2:Location = BRW2::Sort1:Reset:LOC2:LocID1 AND "
                                  "EMP2:LocID2 = BRW2::Sort1:Reset:LOC2:LocID2",
                        .links = {{"EMP2:Location", "LOC2:LocID1"},
                                  {"EMP2:LocID2", "LOC2:LocID2"}},
                        .shown = {"EMP2:EmpID1", "EMP2:EmpID2", "EMP2:NAME", "EMP2:Location",
                                  "EMP2:LocID2"},
                        .format = "60R(2)|M~Emp ID 1~C(0)@n-13@36L(2)|M~Emp ID 2~L(2)@s5@"
                                  "80L(2)|M~Name~L(2)@s20@60R(2)|M~Location~C(0)@n-13@"
                                  "60R(2)|M~Loc ID 2~C(0)@n-13@",
                        .form = "UpdateMultiEmployee", .tab = " MultiEmployee",
                        .tableName = "MultiEmployee"}},
    {.procedure = "UpdateMultiState", .table = "State", .integrity = "State",
     .title = "Update the State File", .width = 193, .height = 138, .sheetHeight = 112,
     .insertTitle = "Record Will Be Added", .changeTitle = "Record Will Be Changed",
     .keyName = "STA:PK", .tables = {"Person", "State"}, .entries = stateEntries,
     .child = personsOfState(), .namedBy = "STA2:STATE"},
};
// clang-format on

using common::keep;

// The width follows from the picture alone, and a picture not listed here silently gets 40. A form
// has to be wide enough for its widest entry: on UpdateState the @s30 entry starts at 61 and ends
// at 61 + 124 = 185, inside the sheet, whose right edge is at 189.
int entryWidth(std::string_view picture) {
    if (picture == "@n-13") return 60;
    if (picture == "@s20") return 84;
    if (picture == "@s30") return 124;
    return 40; // @s2, @s5
}

// The list starts at 20 and so ends at 112, which leaves 4 above the bottom of a sheet 112 high
// that starts at 4. The SQL line is placed from this height as well.
constexpr int ChildListHeight = 92;

// Lays out one form from its row of data. The numbers come from controlsOf, which the rest of the
// program can call for the same instance, so both functions must walk the entries and the optional
// child list in the same way.
rt::WindowDef windowOf(const Instance& in) {
    Controls n = controlsOf(in);
    // The size is fixed at 45 by 14, and the positions worked out below count on that width. No
    // parent is set, not even for the child list's three buttons, which are therefore not tied to
    // its tab as the list is.
    auto button = [](int number, std::string_view use, std::string_view text, int x, int y,
                     bool hidden) {
        return rt::ControlDef{.number = number, .type = rt::ControlType::Button, .use = use,
                              .text = text, .at = {x, y, 45, 14}, .hidden = hidden};
    };
    // A child list's SQL line stands under it on its tab; the sheet grows by it.
    int room = in.child ? list::SqlLineRoom : 0, sheetHeight = in.sheetHeight + room;
    // The window grows by the same room as the sheet, so the gap under the OK and Cancel buttons
    // stays the same with or without a child list.
    rt::WindowDef def{.id = keep(common::windowId(in.procedure)), .title = in.title,
                      .at = {rt::DefaultPos, rt::DefaultPos, in.width, in.height + room},
                      .resizable = true};
    def.controls.push_back({.number = n.sheet, .type = rt::ControlType::Sheet,
                            .use = "?CURRENTTAB", .at = {4, 4, in.width - 8, sheetHeight}});
    def.controls.push_back({.number = n.general, .type = rt::ControlType::Tab, .use = "?TAB:1",
                            .text = "General", .parent = n.sheet});
    // Starts at the first prompt, 3, and goes up by one for each control actually made. In
    // UpdateMultiPerson the row "ID 2:" takes only 5, so the "Name:" prompt is 6 and its entry 7,
    // just as controlsOf counts them.
    int number = n.firstEntry - 1;
    for (std::size_t i = 0; i < in.entries.size(); ++i) {
        const Entry& e = in.entries[i];
        // Rows are 14 apart and counted by index, so a prompt without an entry still takes a full
        // line. The eighth row of UpdateMultiPerson stands at 20 + 14 * 7 = 118 and its entry ends
        // at 128, inside the sheet, which ends at 132.
        int y = 20 + 14 * static_cast<int>(i);
        // An entry "?PER:NAME" gives the prompt "?PER:NAME:PROMPT". The joined string is a
        // temporary and promptUse only a view, so the text has to go through keep to outlive this
        // statement. A row without an entry must bring its own promptUse, or its name would be
        // just ":PROMPT".
        std::string_view promptUse =
            e.promptUse.empty() ? keep(std::string(e.use) + ":PROMPT") : e.promptUse;
        def.controls.push_back({.number = number++, .type = rt::ControlType::Prompt,
                                .use = promptUse, .text = e.prompt, .at = {8, y, 0, 0},
                                .parent = n.general});
        // No number is used up here, matching the 0 that controlsOf records for such a row.
        if (e.use.empty()) continue;
        def.controls.push_back({.number = number++, .type = rt::ControlType::Entry, .use = e.use,
                                .at = {in.entryX, y, entryWidth(e.picture), 10},
                                .parent = n.general, .picture = e.picture});
    }
    // The sheet starts at 4 and is in.width - 8 wide, which puts its right edge here.
    int rightOfSheet = in.width - 4;
    if (in.child) {
        def.controls.push_back({.number = n.tab, .type = rt::ControlType::Tab, .use = "?TAB:2",
                                .text = in.child->tab, .parent = n.sheet});
        def.controls.push_back({.number = n.list, .type = rt::ControlType::List,
                                .use = "?BROWSE:1", .at = {8, 20, in.width - 16, ChildListHeight},
                                .parent = n.tab, .format = in.child->format});
        // The three buttons are set from the right, 4 inside the sheet and 4 apart. With a width
        // of 159 they start at 8, 57 and 106, and the last ends at 151, level with the list's
        // right edge. They lie over the list's area and start hidden.
        def.controls.push_back(
            button(n.insert, "?INSERT:3", "&Insert", rightOfSheet - 4 - 3 * 45 - 8, 80, true));
        def.controls.push_back(
            button(n.change, "?CHANGE:3", "&Change", rightOfSheet - 4 - 2 * 45 - 4, 80, true));
        def.controls.push_back(
            button(n.erase, "?DELETE:3", "&Delete", rightOfSheet - 4 - 45, 80, true));
    }
    // The sheet's top, its height and a gap of 4. For UpdatePerson that is 4 + 72 + 4 = 80, so the
    // buttons end at 94 in a window 98 high.
    int y = 4 + sheetHeight + 4;
    def.controls.push_back(button(n.ok, "?OK", "OK", in.width - 98, y, false));
    def.controls.push_back(button(n.cancel, "?CANCEL", "Cancel", in.width - 49, y, false));
    // Starts hidden; its place in the top right corner overlaps the sheet.
    def.controls.push_back(button(n.help, "?HELP", "Help", in.width - 49, 4, true));
    // Added last because its two numbers follow Help's. It stands 3 below the list, at 115, in the
    // room added to the sheet above.
    if (in.child)
        list::addSqlLine(def, n.sqlPrompt, n.sql, 8, 20 + ChildListHeight + 3, in.width - 16,
                         n.tab);
    return def;
}

} // namespace

// The rows never change after start-up, so references and pointers to them stay good while the
// program runs. They are built during static initialisation, so no initialiser in another source
// file may rely on them.
const std::vector<Instance>& instances() { return rows; }

const Instance* instance(std::string_view procedure) { return common::byProcedure(rows, procedure); }

Controls controlsOf(const Instance& in) {
    Controls c;
    int next = 3; // the first prompt; every form's first row has an entry
    c.firstEntry = 4;
    // At the top of each pass next is the number of that row's prompt. The entry list gets one
    // element per row, 0 where there is no entry, so its indexes match those of in.entries.
    for (const Entry& e : in.entries) {
        ++next; // past the prompt
        c.entries.push_back(e.use.empty() ? 0 : next++);
    }
    // Without a child list these numbers stay 0 and OK follows the last entry directly: 11 in
    // UpdatePerson.
    if (in.child) {
        c.tab = next++;
        c.list = next++;
        c.insert = next++;
        c.change = next++;
        c.erase = next++;
    }
    c.ok = next++;
    c.cancel = next++;
    c.help = next;
    // Numbered after Help, so the SQL line does not shift the numbers of the other controls. Help
    // did not advance next, hence + 1 and + 2.
    if (in.child) {
        c.sqlPrompt = next + 1;
        c.sql = next + 2;
    }
    return c;
}

void registerWindows() { common::registerWindows<windowOf>(rows); }

// Registers the windows first, so that they are known before any form can be called by name.
void registerForms() {
    registerWindows();
    for (const Instance& in : rows) browse::registerForm(in.procedure, procedure(in.procedure));
}

} // namespace qv::forms
