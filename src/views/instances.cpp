// The eight view browses as rows of data, and their windows built from them.
#include "views/view_browse.hpp"

#include "common/instances.hpp"

#include "dictionary/dictionary.hpp"
#include "platform/runtime/window.hpp"

#include <string>

namespace qv::views {

namespace {

using list::Locator;

// The tabs that ChildParent, ChildParentParent and Complex share. Only the first tab has a
// locator, because listKey in the template locates a typed key only in the default order. This
// vector and the next must stay above rows: rows copies them while it is initialised, and objects
// in one source file are initialised in order of definition.
const std::vector<Tab> personTabs{
    {"PER:PerID", Locator{"PER:ID", {}}}, {"PER:StaKey", {}}, {"PER:SalesmanKey", {}}};
const std::vector<Tab> multiPersonTabs{
    {"PER2:PerID", Locator{"PER2:ID", {}}}, {"PER2:StaKey", {}}, {"PER2:SalesmanKey", {}}};

// Each format string has one column for each field in shown, in the same order. ChildParent has
// Name, Home and State over PER:NAME, PER:HOME and STA:NAME, so adding or moving a shown field
// means editing the format too. The fields in extra get no column. The procedure must also be the
// name of a joined view, spelled alike, or building the browse throws.
const std::vector<Instance> rows{
    {.procedure = "ChildParent", .title = "Browse Child->Parent", .width = 252, .height = 170,
     .format = "80L(2)|M~Name~@s20@80L(2)|M~Home~@s20@80L(2)~State~@s20@",
     .shown = {"PER:NAME", "PER:HOME", "STA:NAME"},
     .extra = {"PER:ID", "PER:State", "PER:Salesman", "STA:ID"},
     .tabs = personTabs, .tables = {"Person", "State"}, .tableName = "Person"},
    {.procedure = "ChildParentParent", .title = "Browse Child->Parent,Parent", .width = 355,
     .height = 170,
     .format = "80L(2)|M~Name~@s20@80L(2)|M~Home~@s20@80L(2)|M~State~@s20@"
               "80L(2)~Sales Person~@s20@",
     .shown = {"PER:NAME", "PER:HOME", "STA:NAME", "EMP:NAME"},
     .extra = {"PER:ID", "PER:State", "PER:Salesman", "STA:ID", "EMP:EmpID"},
     .tabs = personTabs, .tables = {"Employee", "Person", "State"}, .tableName = "Person"},
    {.procedure = "ChildParentGP", .title = "Browse Child->Parent->Grand Parent", .width = 393,
     .height = 171,
     .format = "60R(2)|M~Emp ID~C(0)@n-13@80L(2)|M~Name~@s20@80L(2)|M~Location~@s20@"
               "80L(2)~State~@s20@",
     .shown = {"EMP:EmpID", "EMP:NAME", "LOC:NAME", "STAALIAS:NAME"},
     .extra = {"EMP:Location", "LOC:LocID", "STAALIAS:ID"},
     .tabs = {{"EMP:PK", Locator{"EMP:EmpID", {}}}, {"EMP:LocationKey", {}}},
     .tables = {"Employee", "LocState", "Location"}, .tableName = "Employee"},
    {.procedure = "Complex", .title = "Complex Browse", .width = 464, .height = 172,
     .format = "80L|M~Customer~@s20@80L|M~Home~@s20@80L|M~State~@s20@80L|M~Salesman~@s20@"
               "80L|M~Location~@s20@80L~State~@s20@",
     .shown = {"PER:NAME", "PER:HOME", "STA:NAME", "EMP:NAME", "LOC:NAME", "STAALIAS:NAME"},
     .extra = {"PER:ID", "PER:State", "PER:Salesman", "STA:ID", "EMP:EmpID", "LOC:LocID",
               "STAALIAS:ID"},
     .tabs = personTabs, .tables = {"Employee", "LocState", "Location", "Person", "State"},
     .tableName = "Person"},
    {.procedure = "MultiChildParent",
     .title = "Browse Child->Parent with multi-component join", .width = 358, .height = 170,
     .format = "60R(2)|M~ID~C(0)@n-13@80L(2)|M~Name~@s20@80L(2)|M~Home~@s20@"
               "32L(2)|M~Country~@s5@80L(2)~State~@s20@",
     .shown = {"PER2:ID", "PER2:NAME", "PER2:HOME", "PER2:COUNTRY", "STA2:NAME"},
     .extra = {"PER2:STATE", "PER2:Salesman", "PER2:SalesmanID2", "STA2:COUNTRY", "STA2:STATE"},
     .tabs = multiPersonTabs, .tables = {"MultiPerson", "MultiState"},
     .tableName = "MultiPerson"},
    {.procedure = "MultiChildParentParent",
     .title = "Browse Child->Parent, Parent with multi-component join", .width = 429,
     .height = 170,
     .format = "60R(2)|M~ID~C(0)@n-13@80L(2)|M~Name~@s20@80L(2)|M~Home~@s20@"
               "32L(2)|M~Country~@s5@80L(2)|M~State~@s20@80L(2)~Sales Person~@s20@",
     .shown = {"PER2:ID", "PER2:NAME", "PER2:HOME", "PER2:COUNTRY", "STA2:NAME", "EMP2:NAME"},
     .extra = {"PER2:STATE", "PER2:Salesman", "PER2:SalesmanID2", "STA2:COUNTRY", "STA2:STATE",
               "EMP2:EmpID1", "EMP2:EmpID2"},
     .tabs = multiPersonTabs, .tables = {"MultiEmployee", "MultiPerson", "MultiState"},
     .tableName = "MultiPerson"},
    {.procedure = "MultiChildParentGP",
     .title = "Browse Child->Parent->Grand Parent with multi-component join", .width = 466,
     .height = 170,
     .format = "60R(2)|M~Emp ID 1~C(0)@n-13@36L(2)|M~Emp ID 2~@s5@80L(2)|M~Name~@s20@"
               "80L(2)|M~Location~@s20@34L(2)|M~Country~@s5@80L(2)|M~Name~@s20@",
     .shown = {"EMP2:EmpID1", "EMP2:EmpID2", "EMP2:NAME", "LOC2:NAME", "STAALIAS2:COUNTRY",
               "STAALIAS2:NAME"},
     .extra = {"EMP2:Location", "EMP2:LocID2", "LOC2:LocID1", "LOC2:LocID2", "STAALIAS2:STATE"},
     .tabs = {{"EMP2:PK", Locator{"EMP2:EmpID1", {"EMP2:EmpID2"}}}, {"EMP2:LocationKey", {}}},
     .tables = {"MultiEmployee", "MultiStateAlias", "MultiLocation"},
     .tableName = "MultiEmployee"},
    {.procedure = "MultiComplex", .title = "Complex Browse with multi-component join",
     .width = 469, .height = 170,
     .format = "60R(2)|M~ID~C(0)@n-13@80L(2)|M~Name~@s20@32L(2)|M~Country~@s5@"
               "80L(2)|M~State~@s20@80L(2)|M~Sales Person~@s20@80L(2)|M~Location~@s20@"
               "80L(2)~State~@s20@",
     .shown = {"PER2:ID", "PER2:NAME", "PER2:COUNTRY", "STA2:NAME", "EMP2:NAME", "LOC2:NAME",
               "STAALIAS2:NAME"},
     .extra = {"PER2:STATE", "PER2:Salesman", "PER2:SalesmanID2", "EMP2:EmpID1", "EMP2:EmpID2",
               "LOC2:LocID1", "LOC2:LocID2", "STAALIAS2:COUNTRY", "STAALIAS2:STATE",
               "STA2:COUNTRY", "STA2:STATE"},
     .tabs = multiPersonTabs,
     .tables = {"MultiEmployee", "MultiStateAlias", "MultiLocation", "MultiPerson", "MultiState"},
     .tableName = "MultiPerson"},
};

// Close and Help stand at the right, as in the table browses.
list::WindowShape shapeOf(const Instance& in) {
    // Both buttons are placed from the right edge, so they move with the width: at 252 units Close
    // starts at 154 and Help at 203, 49 units apart.
    list::WindowShape s{.procedure = in.procedure, .title = in.title, .width = in.width,
                        .height = in.height, .format = in.format,
                        .at = {.close = in.width - 98, .help = in.width - 49}};
    // The shape takes just the keys, in tab order; the locators reach the list through ordersOf in
    // the template instead.
    for (const Tab& t : in.tabs) s.tabs.push_back(t.key);
    return s;
}

// A plain function, so that registerWindows can take it as a template argument.
rt::WindowDef windowOf(const Instance& in) { return list::windowDef(shapeOf(in)); }

} // namespace

// The rows are constant and live as long as the program, which ViewBrowse relies on when it keeps
// a reference to its instance rather than a copy.
const std::vector<Instance>& instances() { return rows; }

// Searches by procedure name; the procedure function in the template passes the result straight on
// to procedureOf.
const Instance* instance(std::string_view procedure) { return common::byProcedure(rows, procedure); }

// Works from the same shape as windowOf, so the control numbers belong to the layout that was
// registered. A change to the layout belongs in shapeOf, where both see it.
Controls controlsOf(const Instance& in) { return list::controlsOf(shapeOf(in)); }

rt::Table* tableOfField(std::string_view field) {
    // "STAALIAS:NAME" gives "STAALIAS". A name without a colon is taken whole, since find then
    // returns npos and substr runs to the end.
    std::string_view prefix = field.substr(0, field.find(':'));
    // The search covers the whole dictionary, not just the tables of one view, and the first match
    // wins, so prefixes have to be unique. The entire prefix is compared without regard to case:
    // "STA" does not find the table of "STAALIAS".
    for (rt::Table* t : dict::tables().all())
        if (rt::equalsNoCase(t->decl().prefix, prefix)) return t;
    // The null is left to the caller; rowField in the template turns it into a logic_error.
    return nullptr;
}

// Builds a window definition from each row through windowOf, so a new row needs no registration of
// its own.
void registerWindows() { common::registerWindows<windowOf>(rows); }

} // namespace qv::views
