// The fourteen table declarations, in order of declaration. Names are stored
// as declared and matched without regard to case.
#include "dictionary/dictionary.hpp"

namespace qv::dict {

using rt::DriverKind;
using rt::FieldType;
using rt::KeyDecl;
using rt::TableDecl;

namespace {
// Short names that keep each field on a small part of a line in the tables below. A Long is
// declared without a size.
constexpr FieldType L = FieldType::Long;
// A String is followed by its length, so {"NAME", S, 20} is a string field of 20.
constexpr FieldType S = FieldType::String;
} // namespace

// The list is built on the first call and the same vector is returned from then on, so references
// to its entries stay valid while the program runs. Tables are known by label, while their fields
// and keys carry the prefix, as in PER:State. A key can name only fields declared in its own
// table, so renaming a field means changing the keys here and the field lists in relations() as
// well.
const std::vector<TableDecl>& declarations() {
    // Some entries have to change together. MultiStateAlias and LocState repeat the external name,
    // fields and key of MultiState and State, giving the same stored table a second label and
    // prefix. The four text inputs have no keys, and their fields match MultiPerson,
    // MultiEmployee, MultiLocation and MultiState in order, type and length. createAllowed decides
    // what the one-argument openCheck does about a missing table: EmployeeInput and LocationInput
    // are created, but a missing PersonInput or StateInput ends the program with the file creation
    // warning.
    static const std::vector<TableDecl> decls{
        {.label = "Person", .prefix = "PER", .driver = DriverKind::Odbc,
         .externalName = "VexTestPer", .createAllowed = true,
         .fields = {{"ID", L}, {"NAME", S, 20}, {"HOME", S, 20}, {"State", S, 2}, {"Salesman", L}},
         .keys = {{"PER:PerID", "", true, {"PER:ID"}},
                  {"PER:StaKey", "PerStaKey", false, {"PER:State"}},
                  {"PER:SalesmanKey", "PerSalesmanKey", false, {"PER:Salesman"}}}},
        {.label = "MultiPerson", .prefix = "PER2", .driver = DriverKind::Odbc,
         .externalName = "Vex2TestPer", .createAllowed = true,
         .fields = {{"ID", L}, {"NAME", S, 20}, {"HOME", S, 20}, {"COUNTRY", S, 5},
                    {"STATE", S, 5}, {"Salesman", L}, {"SalesmanID2", S, 5}},
         .keys = {{"PER2:PerID", "Per2IDKey", true, {"PER2:ID"}},
                  {"PER2:StaKey", "Per2StaKey", false, {"PER2:COUNTRY", "PER2:STATE"}},
                  {"PER2:SalesmanKey", "Per2SalesmanKey", false,
                   {"PER2:Salesman", "PER2:SalesmanID2"}}}},
        {.label = "Employee", .prefix = "EMP", .driver = DriverKind::Odbc,
         .externalName = "VexTestEmp", .createAllowed = true,
         .fields = {{"EmpID", L}, {"NAME", S, 20}, {"Location", L}},
         .keys = {{"EMP:PK", "EmpPK", true, {"EMP:EmpID"}},
                  {"EMP:LocationKey", "EmpLocationKey", false, {"EMP:Location"}}}},
        {.label = "MultiEmployee", .prefix = "EMP2", .driver = DriverKind::Odbc,
         .externalName = "Vex2TestEmp", .createAllowed = true,
         .fields = {{"EmpID1", L}, {"EmpID2", S, 5}, {"NAME", S, 20}, {"Location", L},
                    {"LocID2", L}},
         .keys = {{"EMP2:PK", "Emp2PK", true, {"EMP2:EmpID1", "EMP2:EmpID2"}},
                  {"EMP2:LocationKey", "Emp2LocationKey", false,
                   {"EMP2:Location", "EMP2:LocID2"}}}},
        {.label = "Location", .prefix = "LOC", .driver = DriverKind::Odbc,
         .externalName = "VexTestLoc", .createAllowed = true,
         .fields = {{"LocID", L}, {"NAME", S, 20}, {"State", S, 2}},
         .keys = {{"LOC:pk", "locpk", true, {"LOC:LocID"}},
                  {"LOC:sk", "locsk", false, {"LOC:State"}}}},
        {.label = "MultiLocation", .prefix = "LOC2", .driver = DriverKind::Odbc,
         .externalName = "Vex2TestLoc", .createAllowed = true,
         .fields = {{"LocID1", L}, {"LocID2", L}, {"NAME", S, 20}, {"COUNTRY", S, 5},
                    {"STATE", S, 5}},
         .keys = {{"LOC2:pk", "loc2pk", true, {"LOC2:LocID1", "LOC2:LocID2"}},
                  {"LOC2:sk", "loc2sk", false, {"LOC2:COUNTRY", "LOC2:STATE"}}}},
        {.label = "State", .prefix = "STA", .driver = DriverKind::Odbc,
         .externalName = "VexTestSta", .createAllowed = true,
         .fields = {{"ID", S, 2}, {"NAME", S, 30}},
         .keys = {{"STA:PK", "staPK", true, {"STA:ID"}}}},
        {.label = "MultiState", .prefix = "STA2", .driver = DriverKind::Odbc,
         .externalName = "Vex2TestSta", .createAllowed = true,
         .fields = {{"COUNTRY", S, 5}, {"STATE", S, 5}, {"NAME", S, 30}},
         .keys = {{"STA2:PK", "sta2PK", true, {"STA2:COUNTRY", "STA2:STATE"}}}},
        {.label = "PersonInput", .prefix = "PERI", .driver = DriverKind::Text,
         .externalName = "person.inp", .createAllowed = false,
         .fields = {{"ID", L}, {"NAME", S, 20}, {"HOME", S, 20}, {"COUNTRY", S, 5},
                    {"STATE", S, 5}, {"SALESMAN", L}, {"SALESMANID2", S, 5}}},
        {.label = "EmployeeInput", .prefix = "EMPI", .driver = DriverKind::Text,
         .externalName = "Employee.inp", .createAllowed = true,
         .fields = {{"EMPID1", L}, {"EMPID2", S, 5}, {"NAME", S, 20}, {"LOCATION", L},
                    {"LOCID2", L}}},
        {.label = "LocationInput", .prefix = "LOCI", .driver = DriverKind::Text,
         .externalName = "Location.inp", .createAllowed = true,
         .fields = {{"LOCID1", L}, {"LOCID2", L}, {"NAME", S, 20}, {"COUNTRY", S, 5},
                    {"STATE", S, 5}}},
        {.label = "StateInput", .prefix = "STAI", .driver = DriverKind::Text,
         .externalName = "State.inp", .createAllowed = false,
         .fields = {{"COUNTRY", S, 5}, {"STATE", S, 5}, {"NAME", S, 30}}},
        {.label = "MultiStateAlias", .prefix = "STAALIAS2", .driver = DriverKind::Odbc,
         .externalName = "Vex2TestSta", .createAllowed = true,
         .fields = {{"COUNTRY", S, 5}, {"STATE", S, 5}, {"NAME", S, 30}},
         .keys = {{"STAALIAS2:PK", "sta2PK", true, {"STAALIAS2:COUNTRY", "STAALIAS2:STATE"}}}},
        {.label = "LocState", .prefix = "STAALIAS", .driver = DriverKind::Odbc,
         .externalName = "VexTestSta", .createAllowed = true,
         .fields = {{"ID", S, 2}, {"NAME", S, 30}},
         .keys = {{"STAALIAS:PK", "staPK", true, {"STAALIAS:ID"}}}},
    };
    return decls;
}

// Each row links a table, through its fields and the key over them, to another table and that
// table's key. The fields are exactly those of the first key, in the same order, and pair by
// position with the fields of the second. For MultiPerson to MultiEmployee, PER2:Salesman goes
// with EMP2:EmpID1 (both Long) and PER2:SalesmanID2 with EMP2:EmpID2 (both strings of 5), so the
// order matters where the names differ.
const std::vector<Relation>& relations() {
    // The last value, where given, is the label of an alias declared above for the target table. A
    // Person leads to State twice, directly and through Employee and Location, and the Location
    // row names LocState, so the two uses can be told apart. MultiStateAlias does the same for
    // MultiLocation.
    static const std::vector<Relation> rels{
        {"Person", {"PER:State"}, "PER:StaKey", "State", "STA:PK", ""},
        {"Person", {"PER:Salesman"}, "PER:SalesmanKey", "Employee", "EMP:PK", ""},
        {"Employee", {"EMP:Location"}, "EMP:LocationKey", "Location", "LOC:pk", ""},
        {"Location", {"LOC:State"}, "LOC:sk", "State", "STA:PK", "LocState"},
        {"MultiPerson", {"PER2:COUNTRY", "PER2:STATE"}, "PER2:StaKey", "MultiState", "STA2:PK",
         ""},
        {"MultiPerson", {"PER2:Salesman", "PER2:SalesmanID2"}, "PER2:SalesmanKey",
         "MultiEmployee", "EMP2:PK", ""},
        {"MultiEmployee", {"EMP2:Location", "EMP2:LocID2"}, "EMP2:LocationKey", "MultiLocation",
         "LOC2:pk", ""},
        {"MultiLocation", {"LOC2:COUNTRY", "LOC2:STATE"}, "LOC2:sk", "MultiState", "STA2:PK",
         "MultiStateAlias"},
    };
    return rels;
}

} // namespace qv::dict
