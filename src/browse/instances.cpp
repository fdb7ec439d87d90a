// The eight table browses as rows of data, and their windows built from them.
#include "browse/browse.hpp"

#include "common/instances.hpp"

#include "platform/runtime/window.hpp"

#include <map>
#include <string>

namespace qv::browse {

namespace {

using list::Locator;

// One row per browse. The format string must hold one column for each field in shown, in the same
// order; a field the list needs but does not display goes into extra, as PER:ID does for the
// locator of BrowsePerson. A first tab has a locator, and the empty braces on later tabs mean
// none. Button positions follow the width: Help stands at width less 49, so 252 gives 203, Close
// is 49 before Help, and Select, Insert, Change and Delete are 49 apart, with Delete 45 after
// Close. A new width means moving them all.
const std::vector<Instance> rows{
    {.procedure = "BrowsePerson", .primary = "Person", .form = "UpdatePerson",
     .tables = {"Employee", "Person", "State"}, .tableName = "Person",
     .shown = {"PER:NAME", "PER:HOME", "PER:State", "PER:Salesman"}, .extra = {"PER:ID"},
     .format = "80L(2)|M~Name~L(2)@s20@80L(2)|M~Home~L(2)@s20@24L(2)|M~State~L(2)@s2@"
               "60R(2)|M~Salesman~C(0)@n-13@",
     .tabs = {{"PER:PerID", "", Locator{"PER:ID", {}}},
              {"PER:StaKey", "(PER:State = 'FL')", {}},
              {"PER:SalesmanKey", "", {}}},
     .sqlFilter = "+State = 'FL'",
     .title = "Browse the Person File", .width = 252,
     .at = {.insert = 101, .change = 150, .erase = 199, .close = 154, .help = 203}},
    {.procedure = "BrowseEmployee", .primary = "Employee", .form = "UpdateEmployee",
     .tables = {"Employee", "Location"}, .tableName = "Employee",
     .shown = {"EMP:EmpID", "EMP:NAME", "EMP:Location"},
     .format = "60R(2)|M~Emp ID~C(0)@n-13@80L(2)|M~Name~L(2)@s20@60R(2)|M~Location~C(0)@n-13@",
     .tabs = {{"EMP:PK", "", Locator{"EMP:EmpID", {}}}, {"EMP:LocationKey", "", {}}},
     .title = "Browse the Employee File", .width = 208,
     .at = {.insert = 57, .change = 106, .erase = 155, .close = 110, .help = 159}},
    {.procedure = "BrowseLocation", .primary = "Location", .form = "UpdateLocation",
     .tables = {"Location", "State"}, .tableName = "Location",
     .shown = {"LOC:LocID", "LOC:NAME", "LOC:State"},
     .format = "60R(2)|M~Loc ID~C(0)@n-13@80L(2)|M~Location~L(2)@s20@24L(2)|M~State~L(2)@s2@",
     .tabs = {{"LOC:pk", "", Locator{"LOC:LocID", {}}}, {"LOC:sk", "", {}}},
     .title = "Browse the Location File", .width = 208,
     .at = {.insert = 57, .change = 106, .erase = 155, .close = 110, .help = 159}},
    {.procedure = "BrowseState", .primary = "State", .form = "UpdateState",
     .tables = {"State"}, .tableName = "State",
     .shown = {"STA:ID", "STA:NAME"},
     .format = "12L(2)|M~ID~L(2)@s2@80L(2)|M~Name~L(2)@s30@",
     .tabs = {{"STA:PK", "", Locator{"STA:ID", {}}}},
     .title = "Browse the State File", .width = 208,
     .at = {.select = 8, .insert = 57, .change = 106, .erase = 155, .close = 110, .help = 159}},
    {.procedure = "BrowseMultiPerson", .primary = "MultiPerson", .form = "UpdateMultiPerson",
     .tables = {"MultiEmployee", "MultiPerson", "MultiState"}, .tableName = "MultiPerson",
     .shown = {"PER2:ID", "PER2:NAME", "PER2:HOME", "PER2:COUNTRY", "PER2:STATE", "PER2:Salesman",
               "PER2:SalesmanID2"},
     .format = "60R(2)|M~ID~C(0)@n-13@80L(2)|M~Name~L(2)@s20@80L(2)|M~Home~L(2)@s20@"
               "32L(2)|M~Country~L(2)@s5@24L(2)|M~State~L(2)@s5@60R(2)|M~Salesman~C(0)@n-13@"
               "56L(2)|M~Salesman ID 2~L(2)@s5@",
     .tabs = {{"PER2:PerID", "", Locator{"PER2:ID", {}}},
              {"PER2:StaKey", "", {}},
              {"PER2:SalesmanKey", "", {}}},
     .title = "Browse the MultiPerson File", .width = 358,
     .at = {.select = 158, .insert = 207, .change = 256, .erase = 305, .close = 260, .help = 309}},
    {.procedure = "BrowseMultiEmployee", .primary = "MultiEmployee",
     .form = "UpdateMultiEmployee", .tables = {"MultiEmployee", "MultiLocation"},
     .tableName = "MultiEmployee",
     .shown = {"EMP2:EmpID1", "EMP2:EmpID2", "EMP2:NAME", "EMP2:Location", "EMP2:LocID2"},
     .format = "60R(2)|M~Emp ID 1~C(0)@n-13@36L(2)|M~Emp ID 2~L(2)@s5@80L(2)|M~Name~L(2)@s20@"
               "60R(2)|M~Location~C(0)@n-13@60R(2)|M~Loc ID 2~C(0)@n-13@",
     .tabs = {{"EMP2:PK", "", Locator{"EMP2:EmpID1", {"EMP2:EmpID2"}}},
              {"EMP2:LocationKey", "", {}}},
     .title = "Browse the MultiEmployee File", .width = 304,
     .at = {.select = 104, .insert = 153, .change = 202, .erase = 251, .close = 206, .help = 255}},
    {.procedure = "BrowseMultiLocation", .primary = "MultiLocation",
     .form = "UpdateMultiLocation", .tables = {"MultiStateAlias", "MultiLocation"},
     .tableName = "MultiLocation",
     .shown = {"LOC2:LocID1", "LOC2:LocID2", "LOC2:NAME", "LOC2:COUNTRY", "LOC2:STATE"},
     .format = "60R(2)|M~Loc ID 1~C(0)@n-13@60R(2)|M~Loc ID 2~C(0)@n-13@"
               "80L(2)|M~Location~L(2)@s20@32L(2)|M~Country~L(2)@s5@24L(2)|M~State~L(2)@s5@",
     .tabs = {{"LOC2:pk", "", Locator{"LOC2:LocID1", {"LOC2:LocID2"}}}, {"LOC2:sk", "", {}}},
     .title = "Browse the MultiLocation File", .width = 264,
     .at = {.select = 64, .insert = 113, .change = 162, .erase = 211, .close = 166, .help = 215}},
    {.procedure = "BrowseMultiState", .primary = "MultiState", .form = "UpdateMultiState",
     .tables = {"MultiState"}, .tableName = "MultiState",
     .shown = {"STA2:COUNTRY", "STA2:STATE", "STA2:NAME"},
     .format = "32L(2)|M~Country~L(2)@s5@24L(2)|M~State~L(2)@s5@80L(2)|M~Name~L(2)@s30@",
     .tabs = {{"STA2:PK", "", Locator{"STA2:COUNTRY", {"STA2:STATE"}}}},
     .title = "Browse the MultiState File", .width = 208,
     .at = {.select = 8, .insert = 57, .change = 106, .erase = 155, .close = 110, .help = 159}},
};

// Both the window definition and the control numbers are derived from this one shape. Building
// either from anything else could make the numbers miss the controls they are meant for.
list::WindowShape shapeOf(const Instance& in) {
    list::WindowShape s{.procedure = in.procedure, .title = in.title, .width = in.width,
                        .format = in.format, .at = in.at};
    // Only the key names pass on, in tab order; filters and locators reach the list window
    // separately, through its orders.
    for (const Tab& t : in.tabs) s.tabs.push_back(t.key);
    return s;
}

// Has the signature the registration template expects of its argument, which it calls once for
// each row.
rt::WindowDef windowOf(const Instance& in) { return list::windowDef(shapeOf(in)); }

// The table is a local static, so it is built on first use and a form may be registered even while
// other files are still initializing their globals. The transparent comparison lets form() look up
// a string_view without making a string.
std::map<std::string, std::function<void()>, std::less<>>& formTable() {
    static std::map<std::string, std::function<void()>, std::less<>> forms;
    return forms;
}

} // namespace

// The vector is const and lives as long as the program, so references and pointers to its rows may
// be kept, as the browse procedures do.
const std::vector<Instance>& instances() { return rows; }

// Letter case is ignored, so BROWSESTATE finds BrowseState. An unknown name gives nullptr, which
// callers must expect.
const Instance* instance(std::string_view procedure) { return common::byProcedure(rows, procedure); }

// Works from the row alone, so it needs no open window and can be called before one is built.
Controls controlsOf(const Instance& in) { return list::controlsOf(shapeOf(in)); }

// The definitions are built on the first call only; a later call hands the same ones to the
// runtime again.
void registerWindows() { common::registerWindows<windowOf>(rows); }

void registerForm(std::string_view name, std::function<void()> f) {
    // The name is copied, so the caller's text need not outlast the call. Registering a name twice
    // replaces the earlier form.
    formTable()[std::string(name)] = std::move(f);
}

const std::function<void()>* form(std::string_view name) {
    auto& t = formTable();
    // Unlike instance(), this lookup is case-sensitive: the name must be spelled exactly as it was
    // registered.
    auto it = t.find(name);
    // The pointer leads into a map node, which later insertions do not move, so runForm() can hold
    // it through its whole loop. With nullptr, runForm() calls nothing and the response stays
    // Cancelled.
    return it == t.end() ? nullptr : &it->second;
}

} // namespace qv::browse
