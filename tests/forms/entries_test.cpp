// What a form's entries let the user see and type is what their fields
// store: no entry is narrower than its field, and the five-character country
// and state codes of the Multi forms are shown, typed and stored whole.
#include "fixture.hpp"

#include "platform/runtime/picture.hpp"

using namespace qv;
using qv::test::FormTest;
namespace key = rt::key;

namespace {

// Compares the form definitions with the table layouts directly, so it opens no window and is a
// plain TEST that runs once rather than once for each data source.
TEST(FormEntries, EveryEntryIsAsWideAsItsField) {
    for (const forms::Instance& in : forms::instances()) {
        rt::Table* t = dict::tables().byLabel(in.table);
        ASSERT_NE(t, nullptr) << in.table;
        for (const forms::Entry& e : in.entries) {
            // An entry without a use has no field to compare. The skip has to come first, because
            // substr(1) on an empty view throws.
            if (e.use.empty()) continue;
            // The first character of the use is not part of the field's name, so it is dropped
            // before the lookup.
            std::string_view field = e.use.substr(1);
            SCOPED_TRACE(std::string(in.procedure) + " " + std::string(field));
            int f = t->fieldIndex(field);
            // fieldIndex reports an unknown name as a negative number, which the cast below would
            // turn into a huge index. The ASSERT ends the test before that.
            ASSERT_GE(f, 0);
            const rt::Field& def = t->layout()[static_cast<std::size_t>(f)];
            rt::Picture p = rt::Picture::parse(e.picture);
            if (rt::isText(def.type)) {
                EXPECT_EQ(p.kind, rt::Picture::Kind::String);
                // Equality guards both directions: a narrower picture would cut what is stored, a
                // wider one would take text that the field cannot hold.
                EXPECT_EQ(static_cast<std::size_t>(p.width), def.width)
                    << "shows and takes what the field holds, no less";
            } else {
                EXPECT_EQ(p.kind, rt::Picture::Kind::Number);
                // The longest value is -2147483648, ten digits and a sign, which makes 11
                // characters.
                EXPECT_GE(p.width, 11) << "room for every 32-bit number and its sign";
            }
        }
    }
}

class Entries : public FormTest {};

TEST_P(Entries, FiveCharacterCodesAreShownTypedAndStoredWhole) {
    make(dict::tables().multiEmployee, 0, {});
    make(dict::tables().multiPerson, 1, [](rt::Table& t, int) {
        t.field("ID").setNumber(1);
        t.field("NAME").setText("Per2");
        t.field("COUNTRY").setText("USA");
        t.field("STATE").setText("CA");
    });
    make(dict::tables().multiLocation, 1, [](rt::Table& t, int) {
        t.field("LocID1").setNumber(1);
        t.field("LocID2").setNumber(1);
        t.field("NAME").setText("Loc2");
        t.field("COUNTRY").setText("MEX");
        t.field("STATE").setText("JAL");
    });
    struct Case {
        const char* browse;
        const char* form;
        const char* table;
        // STATE is reached as country + 1, so the two entries have to stay next to each other in
        // the form.
        std::size_t country; // the entries of COUNTRY and STATE, by index
        const char* shown;
    };
    const Case cases[] = {
        {"BrowseMultiPerson", "UpdateMultiPerson", "Vex2TestPer", 4, "USA"},
        {"BrowseMultiLocation", "UpdateMultiLocation", "Vex2TestLoc", 3, "MEX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        forms::Controls n = controls(c.form);
        rt::Window& w = start(c.browse);
        // Each of the two tables holds a single row, so the form opens on it without a row being
        // selected first.
        h.key(w, key::CtrlEnter);
        rt::Window& f = h.get(id(c.form));
        EXPECT_EQ(f.control(n.entries[c.country])->var.trimmed(), c.shown);
        // The check above reads the whole variable. This one passes it through the entry's
        // picture, so a picture too short for "USA" fails here even though the variable is right.
        EXPECT_EQ(rt::Picture::parse(f.control(n.entries[c.country])->picture)
                      .format(f.control(n.entries[c.country])->var),
                  c.shown)
            << "the entry's text, as the user sees it";
        h.type(f, n.entries[c.country], "CAN");
        h.type(f, n.entries[c.country + 1], "ONT");
        h.click(f, n.ok);
        EXPECT_FALSE(isOpen(c.form));
        // Comparing with a list of one also shows that the save changed the existing row and did
        // not add a second.
        EXPECT_EQ(stored(std::string("SELECT COUNTRY FROM ") + c.table),
                  std::vector<std::string>{"CAN"});
        EXPECT_EQ(stored(std::string("SELECT STATE FROM ") + c.table),
                  std::vector<std::string>{"ONT"});
        h.closeWindow(w);
    }

    // A new person in a country of three letters.
    forms::Controls n = controls("UpdateMultiPerson");
    rt::Window& w = start("BrowseMultiPerson");
    h.key(w, key::Insert);
    rt::Window& f = h.get(id("UpdateMultiPerson"));
    // ID 1 is taken by the person made above, so this one gets 2 and the query below can pick it
    // out.
    h.type(f, n.entries[0], "2");
    h.type(f, n.entries[2], "New");
    h.type(f, n.entries[4], "USA");
    h.type(f, n.entries[5], "TX");
    h.click(f, n.ok);
    EXPECT_FALSE(isOpen("UpdateMultiPerson"));
    EXPECT_EQ(stored("SELECT COUNTRY FROM Vex2TestPer WHERE ID = 2"),
              std::vector<std::string>{"USA"});
    // Covers the two changes and the insert together. The caption is evaluated only when the check
    // fails, so front() is not called on an empty list.
    EXPECT_TRUE(h.messages().empty()) << h.messages().front().caption;
}

INSTANTIATE_TEST_SUITE_P(Databases, Entries, ::testing::ValuesIn(qv::test::testDsns));

} // namespace
