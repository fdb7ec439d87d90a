// The declarations as data: layouts, keys, relations and the use protocol.
#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"

#include <gtest/gtest.h>

using namespace qv;

// Compares each declared table with the row at the same position, so a table that is added, moved
// or resized must be changed here too. A length is the sum of the field widths: Person is 4 + 20 +
// 20 + 2 + 4 = 50.
TEST(Dictionary, FourteenTablesInOrderWithTheirRecordLengths) {
    struct Row {
        const char* label;
        const char* prefix;
        const char* external;
        std::size_t length;
        std::size_t keys;
        bool create;
    };
    // Two external names occur twice: VexTestSta under State and LocState, Vex2TestSta under
    // MultiState and MultiStateAlias. What tells such declarations apart is the label and the
    // prefix.
    const Row rows[] = {
        {"Person", "PER", "VexTestPer", 50, 3, true},
        {"MultiPerson", "PER2", "Vex2TestPer", 63, 3, true},
        {"Employee", "EMP", "VexTestEmp", 28, 2, true},
        {"MultiEmployee", "EMP2", "Vex2TestEmp", 37, 2, true},
        {"Location", "LOC", "VexTestLoc", 26, 2, true},
        {"MultiLocation", "LOC2", "Vex2TestLoc", 38, 2, true},
        {"State", "STA", "VexTestSta", 32, 1, true},
        {"MultiState", "STA2", "Vex2TestSta", 40, 1, true},
        {"PersonInput", "PERI", "person.inp", 63, 0, false},
        {"EmployeeInput", "EMPI", "Employee.inp", 37, 0, true},
        {"LocationInput", "LOCI", "Location.inp", 38, 0, true},
        {"StateInput", "STAI", "State.inp", 40, 0, false},
        {"MultiStateAlias", "STAALIAS2", "Vex2TestSta", 40, 1, true},
        {"LocState", "STAALIAS", "VexTestSta", 32, 1, true},
    };
    auto all = dict::tables().all();
    // Must stop the test on a mismatch, because the loop runs to the size of the dictionary and
    // would index past the end of the expected rows.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(all[i]->label(), rows[i].label);
        EXPECT_EQ(all[i]->decl().prefix, rows[i].prefix);
        EXPECT_EQ(all[i]->decl().externalName, rows[i].external);
        EXPECT_EQ(all[i]->recordLength(), rows[i].length);
        EXPECT_EQ(all[i]->keys().size(), rows[i].keys);
        EXPECT_EQ(all[i]->decl().createAllowed, rows[i].create);
        bool sql = all[i]->decl().driver == rt::DriverKind::Odbc;
        EXPECT_EQ(sql, rows[i].keys > 0) << "every SQL table has keys, no input file has one";
        // Input files have no keys, so the first key may be looked at only for an SQL table.
        if (sql) {
            EXPECT_TRUE(all[i]->keys()[0].primary()) << "the first key is the primary key";
        }
    }
}

// Each offset is the previous offset plus the previous width, with no alignment padding. In
// MultiPerson, STATE starts at 44 + 5 = 49 and the four-byte SALESMAN at 49 + 5 = 54, which is not
// a multiple of four.
TEST(Dictionary, FieldOffsetsArePackedInDeclarationOrder) {
    // The multi tables and the input files share one layout, byte for byte.
    struct Field {
        const char* name;
        std::uint16_t offset, width;
    };
    const std::pair<rt::Table*, std::vector<Field>> cases[] = {
        {&dict::tables().person,
         {{"PER:ID", 0, 4}, {"PER:NAME", 4, 20}, {"PER:HOME", 24, 20}, {"PER:STATE", 44, 2},
          {"PER:SALESMAN", 46, 4}}},
        {&dict::tables().multiPerson,
         {{"PER2:ID", 0, 4}, {"PER2:NAME", 4, 20}, {"PER2:HOME", 24, 20}, {"PER2:COUNTRY", 44, 5},
          {"PER2:STATE", 49, 5}, {"PER2:SALESMAN", 54, 4}, {"PER2:SALESMANID2", 58, 5}}},
        {&dict::tables().multiEmployee,
         {{"EMP2:EMPID1", 0, 4}, {"EMP2:EMPID2", 4, 5}, {"EMP2:NAME", 9, 20},
          {"EMP2:LOCATION", 29, 4}, {"EMP2:LOCID2", 33, 4}}},
        {&dict::tables().multiLocation,
         {{"LOC2:LOCID1", 0, 4}, {"LOC2:LOCID2", 4, 4}, {"LOC2:NAME", 8, 20},
          {"LOC2:COUNTRY", 28, 5}, {"LOC2:STATE", 33, 5}}},
        {&dict::tables().state, {{"STA:ID", 0, 2}, {"STA:NAME", 2, 30}}},
        {&dict::tables().stateInput,
         {{"STAI:COUNTRY", 0, 5}, {"STAI:STATE", 5, 5}, {"STAI:NAME", 10, 30}}},
    };
    for (auto& [table, fields] : cases) {
        SCOPED_TRACE(std::string(table->label()));
        // The counts have to agree before fields are compared by position.
        ASSERT_EQ(table->layout().count(), fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(table->layout()[i].name, fields[i].name);
            EXPECT_EQ(table->layout()[i].offset, fields[i].offset);
            EXPECT_EQ(table->layout()[i].width, fields[i].width);
        }
    }
    // These pairs are compared by total record size: 63 bytes for the persons and 40 for the
    // states.
    EXPECT_EQ(dict::tables().multiPerson.layout().size(), dict::tables().personInput.layout().size());
    EXPECT_EQ(dict::tables().multiState.layout().size(), dict::tables().stateInput.layout().size());
}

// A field is found as its zero-based position in the layout, so the fifth field gives 4, and an
// unknown name gives -1 rather than an error.
TEST(Dictionary, NamesMatchWithoutRegardToCase) {
    rt::Table& per = dict::tables().person;
    EXPECT_EQ(per.fieldIndex("PER:Salesman"), 4);
    EXPECT_EQ(per.fieldIndex("per:salesman"), 4);
    EXPECT_EQ(per.fieldIndex("PER:Nope"), -1);
    // Checked first because the lines below dereference the key that is found.
    ASSERT_NE(per.key("per:stakey"), nullptr);
    EXPECT_EQ(per.key("PER:StaKey")->decl->sqlName, "PerStaKey");
    // Key components are field positions, not names: 3 is PER:STATE.
    EXPECT_EQ(per.key("PER:StaKey")->components, std::vector<int>{3});
    EXPECT_EQ(per.primaryKey()->label(), "PER:PerID");
    rt::Table& emp2 = dict::tables().multiEmployee;
    // The order counts in a compound key: EMP2:LOCATION at position 3 comes before EMP2:LOCID2 at
    // 4.
    EXPECT_EQ(emp2.key("EMP2:LocationKey")->components, (std::vector<int>{3, 4}));
    EXPECT_EQ(dict::tables().byLabel("locstate"), &dict::tables().locState);
}

// Relations name tables, keys and fields as text, so a misspelt name shows only when it is
// resolved, as is done here.
TEST(Dictionary, RelationsLinkChildKeysToParentPrimaryKeys) {
    for (const dict::Relation& r : dict::relations()) {
        SCOPED_TRACE(std::string(r.child) + " -> " + std::string(r.parent));
        rt::Table* child = dict::tables().byLabel(r.child);
        rt::Table* parent = dict::tables().byLabel(r.parent);
        ASSERT_TRUE(child && parent);
        const rt::Key* childKey = child->key(r.childKey);
        const rt::Key* parentKey = parent->key(r.parentKey);
        ASSERT_TRUE(childKey && parentKey);
        EXPECT_TRUE(parentKey->primary());
        // The links must cover the parent's whole primary key. Link i is then matched with
        // component i of both keys, so the order of the links matters as well.
        ASSERT_EQ(r.links.size(), parentKey->components.size());
        for (std::size_t i = 0; i < r.links.size(); ++i) {
            EXPECT_EQ(child->fieldIndex(r.links[i]), childKey->components[i]);
            const auto& link = child->layout()[childKey->components[i]];
            const auto& target = parent->layout()[parentKey->components[i]];
            EXPECT_EQ(link.type, target.type);
        }
    }
}

TEST(UseProtocol, OnlyTheFirstUserOpensAndTheLastOneCloses) {
    std::vector<std::string> opened;
    // Recording the labels in place of opening the tables lets the protocol be tested without a
    // database.
    dict::setOpenCheck([&](rt::Table& t) { opened.emplace_back(t.label()); });
    rt::Table& state = dict::tables().state;
    rt::Table& alias = dict::tables().locState;
    {
        dict::TableUse first;
        first.use(state);
        {
            dict::TableUse second;
            // The count of State goes from 1 to 2 here, so the open check is not called again,
            // while the alias goes from 0 to 1 and is reported.
            second.use(state);
            second.use(alias);
            EXPECT_EQ(state.useCount, 2);
            EXPECT_EQ(alias.useCount, 1) << "two declarations over one SQL table count apart";
            EXPECT_TRUE(second.holds(alias));
        }
        EXPECT_EQ(state.useCount, 1) << "the first user still holds it";
        EXPECT_EQ(alias.useCount, 0);
    }
    EXPECT_EQ(state.useCount, 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"State", "LocState"}));
    // The recorder refers to a local vector, so it has to be replaced before the test returns, or
    // a later use of a table would write to a dead object.
    dict::setOpenCheck([](rt::Table& t) { t.open(); });
}

// The tables exist before the globals are assigned, so the new values can show only if they are
// looked up at the time of the call. The input file does not take the shared connect string.
TEST(Dictionary, SqlTablesReadTheGlobalsAtEveryUse) {
    dict::globals().connectString.assign("SomeSource");
    dict::globals().driverOptions.assign("/JoinType=Inner");
    EXPECT_EQ(dict::tables().person.connectString(), "SomeSource");
    EXPECT_EQ(dict::tables().multiStateAlias.options(), "/JoinType=Inner");
    EXPECT_EQ(dict::tables().personInput.connectString(), "");
    // The globals are shared by the whole program, so they are put back for the tests that follow.
    dict::globals().reset();
    EXPECT_EQ(dict::tables().person.connectString(), "");
}
