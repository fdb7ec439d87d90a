// The eight view browses as rows of data, and their windows built from them.
#include "views/view_browse.hpp"

#include "common/instances.hpp"

#include "dictionary/dictionary.hpp"
#include "platform/runtime/window.hpp"

#include <string>

namespace qv::views {

namespace {

using list::Locator;

const std::vector<Tab> personTabs{
    {"PER:PerID", Locator{"PER:ID", {}}}, {"PER:StaKey", {}}, {"PER:SalesmanKey", {}}};
const std::vector<Tab> multiPersonTabs{
    {"PER2:PerID", Locator{"PER2:ID", {}}}, {"PER2:StaKey", {}}, {"PER2:SalesmanKey", {}}};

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

// The line with the SQL stands under the sheet; the window grows by it.
constexpr int SqlLineHeight = 12, SqlLineRoom = 15, PromptWidth = 18;

using common::keep;

rt::WindowDef windowOf(const Instance& in) {
    Controls n = controlsOf(in);
    int w = in.width;
    auto button = [&](int number, std::string_view use, std::string_view text, int x) {
        return rt::ControlDef{.number = number, .type = rt::ControlType::Button, .use = use,
                              .text = text, .at = {x, 152, 45, 14}, .hidden = true};
    };
    rt::WindowDef def{.id = keep(common::windowId(in.procedure)),
                      .title = in.title,
                      .at = {rt::DefaultPos, rt::DefaultPos, w, in.height + SqlLineRoom},
                      .resizable = true};
    def.controls.push_back({.number = n.list, .type = rt::ControlType::List, .use = "?BROWSE:1",
                            .text = "Browsing Records", .at = {8, 20, w - 16, 142},
                            .format = in.format});
    def.controls.push_back({.number = n.sheet, .type = rt::ControlType::Sheet,
                            .use = "?CURRENTTAB", .at = {4, 4, w - 8, 162}});
    for (std::size_t t = 0; t < in.tabs.size(); ++t)
        def.controls.push_back({.number = n.firstTab + static_cast<int>(t),
                                .type = rt::ControlType::Tab,
                                .use = keep("?TAB:" + std::to_string(t + 2)),
                                .text = in.tabs[t].key, .parent = n.sheet});
    def.controls.push_back(button(n.close, "?CLOSE", "Close", w - 98));
    def.controls.push_back(button(n.help, "?HELP", "Help", w - 49));
    def.controls.push_back({.number = n.sqlPrompt, .type = rt::ControlType::Prompt,
                            .use = "?SQLPROMPT", .text = "&SQL:",
                            .at = {4, in.height + 2, PromptWidth, 8}});
    def.controls.push_back({.number = n.sql, .type = rt::ControlType::Text, .use = "?SQL",
                            .at = {4 + PromptWidth, in.height, w - 8 - PromptWidth,
                                   SqlLineHeight}});
    return def;
}

} // namespace

const std::vector<Instance>& instances() { return rows; }

const Instance* instance(std::string_view procedure) { return common::byProcedure(rows, procedure); }

Controls controlsOf(const Instance& in) {
    Controls c;
    c.close = c.firstTab + static_cast<int>(in.tabs.size());
    c.help = c.close + 1;
    c.sqlPrompt = c.help + 1;
    c.sql = c.sqlPrompt + 1;
    return c;
}

rt::Table* tableOfField(std::string_view field) {
    std::string_view prefix = field.substr(0, field.find(':'));
    for (rt::Table* t : dict::tables().all())
        if (rt::equalsNoCase(t->decl().prefix, prefix)) return t;
    return nullptr;
}

void registerWindows() { common::registerWindows<windowOf>(rows); }

} // namespace qv::views
