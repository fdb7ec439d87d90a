/*
 * Holds the join trees of the view browses as constant data and turns one of them into the
 * declaration the runtime reads. A name is looked up in the data, then viewDecl resolves the
 * primary table and joinsOf walks the tree downwards, replacing each table label by a table and
 * checking each join's key on the way. Tables come through a lookup function, so the same trees
 * can be declared over another set of tables. A wrong name, label or key ends in
 * std::invalid_argument, so no partly built declaration is returned.
 */
#include "views/joined_views.hpp"

#include "dictionary/dictionary.hpp"

#include <stdexcept>
#include <string>

namespace qv::views {

const std::vector<JoinedView>& joinedViews() {
    // Built on the first call; the language makes other threads that arrive meanwhile wait for it.
    // Each link field is also projected by the node above: in Complex, Employee shows
    // EMP:Location, which then links to Location. Complex reaches a state twice, as State from
    // Person and as LocState from Location, and the prefixes STA and STAALIAS keep the two names
    // apart.
    static const std::vector<JoinedView> views{
        {"ChildParent",
         "Person",
         {"PER:NAME", "PER:HOME", "PER:ID", "PER:State", "PER:Salesman"},
         {{"State", "STA:PK", {"PER:State"}, {"STA:NAME", "STA:ID"}, {}}}},
        {"ChildParentParent",
         "Person",
         {"PER:NAME", "PER:HOME", "PER:ID", "PER:State", "PER:Salesman"},
         {{"State", "STA:PK", {"PER:State"}, {"STA:NAME", "STA:ID"}, {}},
          {"Employee", "EMP:PK", {"PER:Salesman"}, {"EMP:NAME", "EMP:EmpID"}, {}}}},
        {"ChildParentGP",
         "Employee",
         {"EMP:EmpID", "EMP:NAME", "EMP:Location"},
         {{"Location",
           "LOC:pk",
           {"EMP:Location"},
           {"LOC:NAME", "LOC:LocID", "LOC:State"},
           {{"LocState", "STAALIAS:PK", {"LOC:State"}, {"STAALIAS:NAME", "STAALIAS:ID"}, {}}}}}},
        {"Complex",
         "Person",
         {"PER:NAME", "PER:HOME", "PER:ID", "PER:State", "PER:Salesman"},
         {{"State", "STA:PK", {"PER:State"}, {"STA:NAME", "STA:ID"}, {}},
          {"Employee",
           "EMP:PK",
           {"PER:Salesman"},
           {"EMP:NAME", "EMP:EmpID", "EMP:Location"},
           {{"Location",
             "LOC:pk",
             {"EMP:Location"},
             {"LOC:NAME", "LOC:LocID", "LOC:State"},
             {{"LocState",
               "STAALIAS:PK",
               {"LOC:State"},
               {"STAALIAS:NAME", "STAALIAS:ID"},
               {}}}}}}}},
        {"MultiChildParent",
         "MultiPerson",
         {"PER2:ID", "PER2:NAME", "PER2:HOME", "PER2:COUNTRY", "PER2:STATE", "PER2:Salesman",
          "PER2:SalesmanID2"},
         {{"MultiState",
           "STA2:PK",
           {"PER2:COUNTRY", "PER2:STATE"},
           {"STA2:NAME", "STA2:COUNTRY", "STA2:STATE"},
           {}}}},
        {"MultiChildParentParent",
         "MultiPerson",
         {"PER2:ID", "PER2:NAME", "PER2:HOME", "PER2:COUNTRY", "PER2:STATE", "PER2:Salesman",
          "PER2:SalesmanID2"},
         {{"MultiState",
           "STA2:PK",
           {"PER2:COUNTRY", "PER2:STATE"},
           {"STA2:NAME", "STA2:COUNTRY", "STA2:STATE"},
           {}},
          {"MultiEmployee",
           "EMP2:PK",
           {"PER2:Salesman", "PER2:SalesmanID2"},
           {"EMP2:NAME", "EMP2:EmpID1", "EMP2:EmpID2"},
           {}}}},
        {"MultiChildParentGP",
         "MultiEmployee",
         {"EMP2:EmpID1", "EMP2:EmpID2", "EMP2:NAME", "EMP2:Location", "EMP2:LocID2"},
         {{"MultiLocation",
           "LOC2:pk",
           {"EMP2:Location", "EMP2:LocID2"},
           {"LOC2:NAME", "LOC2:LocID1", "LOC2:LocID2", "LOC2:COUNTRY", "LOC2:STATE"},
           {{"MultiStateAlias",
             "STAALIAS2:PK",
             {"LOC2:COUNTRY", "LOC2:STATE"},
             {"STAALIAS2:COUNTRY", "STAALIAS2:NAME", "STAALIAS2:STATE"},
             {}}}}}},
        // The employee chain before the state, and no PER2:HOME.
        {"MultiComplex",
         "MultiPerson",
         {"PER2:ID", "PER2:NAME", "PER2:COUNTRY", "PER2:STATE", "PER2:Salesman",
          "PER2:SalesmanID2"},
         {{"MultiEmployee",
           "EMP2:PK",
           {"PER2:Salesman", "PER2:SalesmanID2"},
           {"EMP2:NAME", "EMP2:EmpID1", "EMP2:EmpID2", "EMP2:Location", "EMP2:LocID2"},
           {{"MultiLocation",
             "LOC2:pk",
             {"EMP2:Location", "EMP2:LocID2"},
             {"LOC2:NAME", "LOC2:LocID1", "LOC2:LocID2", "LOC2:COUNTRY", "LOC2:STATE"},
             {{"MultiStateAlias",
               "STAALIAS2:PK",
               {"LOC2:COUNTRY", "LOC2:STATE"},
               {"STAALIAS2:NAME", "STAALIAS2:COUNTRY", "STAALIAS2:STATE"},
               {}}}}}},
          {"MultiState",
           "STA2:PK",
           {"PER2:COUNTRY", "PER2:STATE"},
           {"STA2:NAME", "STA2:COUNTRY", "STA2:STATE"},
           {}}}},
    };
    // The vector is never changed after it is built, so references into it stay valid.
    return views;
}

// The match is exact, including case, unlike the comparison of keys in joinsOf.
const JoinedView& joinedView(std::string_view name) {
    for (const JoinedView& v : joinedViews())
        if (v.name == name) return v;
    // A browse instance whose procedure has no view here fails at this point, while its window
    // object is being constructed.
    throw std::invalid_argument("no joined view " + std::string(name));
}

namespace {

// Turns a null from the lookup into an exception that names the label, so the callers can use a
// reference without testing it.
rt::Table& tableOf(const TableOf& table, std::string_view label) {
    rt::Table* t = table(label);
    if (!t) throw std::invalid_argument("no table " + std::string(label));
    return *t;
}

// Recurses once for each level and keeps the order of the specs. An empty list gives an empty
// result, which ends the recursion: in ChildParentGP, Location holds LocState, whose own list is
// empty.
std::vector<rt::JoinDecl> joinsOf(const std::vector<JoinSpec>& specs, const TableOf& table) {
    std::vector<rt::JoinDecl> out;
    for (const JoinSpec& j : specs) {
        rt::Table& parent = tableOf(table, j.parent);
        const rt::Key* pk = parent.primaryKey();
        // The null test comes first because a table without a primary key has no label to compare.
        // Case is ignored, so "LOC:pk" in the data matches however the dictionary spells it.
        if (!pk || !rt::equalsNoCase(pk->label(), j.key))
            throw std::invalid_argument(std::string(j.key) + " is not the primary key of " +
                                        std::string(j.parent));
        // The table's address goes into the declaration, so the table has to outlive it. The joins
        // below are resolved here, after this node's own check, so the uppermost fault on a branch
        // is the one reported.
        out.push_back({&parent, j.links, j.shows, joinsOf(j.joins, table)});
    }
    return out;
}

} // namespace

rt::ViewDecl viewDecl(const JoinedView& view, const TableOf& table) {
    // Braced initialisers are evaluated from left to right, so a missing primary table is reported
    // before any fault in the joins. The driver options are not set here; the browse adds them to
    // the result.
    return {&tableOf(table, view.primary), view.shows, joinsOf(view.joins, table)};
}

rt::ViewDecl viewDecl(const JoinedView& view) {
    // The dictionary is asked at the time of the call, not once for the whole program.
    return viewDecl(view, [](std::string_view label) { return dict::tables().byLabel(label); });
}

} // namespace qv::views
