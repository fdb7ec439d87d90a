// Where a view starts: at the start of its key, at a key value taken from
// the record buffer at the open, or at a position; the positions a view
// gives are the table's own; and forgetting the record read last.
#include "fixture.hpp"

namespace qv::odbc::test {
namespace {

using Ids = std::vector<int>;

// Person rows with runs of equal states and salesmen, and names that need
// escaping in a position.
void fillPeople(rt::Table& person) {
    fresh(person);
    struct Row {
        int id;
        const char* name;
        const char* state;
        int salesman;
    };
    const Row rows[] = {{5, "O'Brien, Pat", "BB", 2}, {1, "Ann", "CC", 1}, {9, "Bob", "AA", 2},
                        {3, "% 100", "BB", 1},        {7, "Cy", "BB", 3},  {2, "Di", "AA", 2},
                        {8, "a,b", "DD", 1},          {4, "Ed", "CC", 3}};
    for (const Row& r : rows)
        addPerson(person, r.id, r.name, r.state, r.salesman);
}

int idOf(rt::Table& t) {
    return static_cast<int>(t.field("ID").number());
}

Ids readOn(rt::View& v, rt::Table& t, bool forward, int max = -1) {
    Ids out;
    while (max < 0 || static_cast<int>(out.size()) < max) {
        forward ? v.next() : v.previous();
        if (code() != 0) break;
        out.push_back(idOf(t));
    }
    return out;
}

TEST_P(OdbcTest, ViewOpensAtTheStartAtAKeyValueOrAtAPosition) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fillPeople(person);
    const rt::Key& byState = *person.key("PER:StaKey");
    rt::View view({&person, {}, {}});

    view.open(byState);
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(readOn(view, person, true), (Ids{2, 9, 3, 5, 7, 1, 4, 8}));
    view.close();
    view.open(byState);
    EXPECT_EQ(readOn(view, person, false, 2), (Ids{8, 4}));
    view.open(byState);
    EXPECT_EQ(code(), rt::err::AlreadyOpen);
    view.close();

    // At the key value in the record buffer: "BA" is between AA and BB.
    struct Case {
        const char* state;
        Ids forward, backward;
    };
    const Case cases[] = {
        {"BB", {3, 5}, {7, 5}}, {"BA", {3, 5}, {9, 2}}, {"A", {2, 9}, {}}, {"ZZ", {}, {8, 4}}};
    for (const Case& c : cases) {
        for (bool forward : {true, false}) {
            person.clear();
            person.field("State").setText(c.state);
            view.openAtKey(byState);
            ASSERT_EQ(code(), 0) << driverText();
            EXPECT_EQ(readOn(view, person, forward, 2), forward ? c.forward : c.backward)
                << c.state;
            view.close();
        }
    }

    // At a position: both directions read its record first.
    person.field("ID").setNumber(5);
    person.get(*person.primaryKey());
    std::string at = person.position(byState);
    std::string atById = person.position(*person.primaryKey());
    for (bool forward : {true, false}) {
        view.openAt(byState, at);
        ASSERT_EQ(code(), 0) << driverText();
        EXPECT_EQ(readOn(view, person, forward, 2), forward ? (Ids{5, 7}) : (Ids{5, 3}));
        view.close();
    }
    // An empty position is the start of the key.
    view.openAt(byState, "");
    EXPECT_EQ(readOn(view, person, true, 1), Ids{2});
    view.close();
    // A position of another key: that record, in this key's order.
    view.openAt(byState, atById);
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(readOn(view, person, true, 2), (Ids{5, 7}));
    view.close();

    // A position the driver cannot read is refused and the view stays closed.
    view.openAt(byState, "not a position");
    EXPECT_EQ(code(), rt::err::Driver);
    EXPECT_FALSE(view.isOpen());
    view.next();
    EXPECT_EQ(code(), rt::err::NotOpen);
    EXPECT_THROW(view.open(*st.table("State").primaryKey()), std::invalid_argument);
}

TEST_P(OdbcTest, FiltersSetBeforeTheOpenApplyWhereverTheViewStarts) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fillPeople(person);
    const rt::Key& bySalesman = *person.key("PER:SalesmanKey");
    rt::View view({&person, {}, {}});
    view.setFilter("PER:State <> 'BB'");
    view.setSqlFilter("+ID > 1");
    person.field("ID").setNumber(9);
    person.get(*person.primaryKey());
    std::string at = person.position(bySalesman);

    view.open(bySalesman);
    EXPECT_EQ(readOn(view, person, true), (Ids{8, 2, 9, 4}));
    view.close();
    person.field("Salesman").setNumber(2);
    view.openAtKey(bySalesman);
    EXPECT_EQ(readOn(view, person, true), (Ids{2, 9, 4}));
    view.close();
    view.openAt(bySalesman, at);
    EXPECT_EQ(readOn(view, person, false), (Ids{9, 2, 8}));
    view.close();
    // And set again after the open, as a list does.
    view.open(bySalesman);
    view.setFilter("");
    EXPECT_EQ(readOn(view, person, true), (Ids{3, 8, 2, 5, 9, 4, 7}));
}

TEST_P(OdbcTest, ViewIgnoresWhatWasDoneToTheTableBeforeAndAfterItsOpen) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fillPeople(person);
    const rt::Key& byState = *person.key("PER:StaKey");
    rt::View view({&person, {}, {}});

    // The table's own positioning, made just before, is not the view's.
    person.field("State").setText("CC");
    person.setAtKey(byState);
    view.open(byState);
    EXPECT_EQ(readOn(view, person, true, 1), Ids{2});
    view.close();

    // The key value is taken at the open: changing the buffer afterwards,
    // or positioning the table, does not move the view.
    person.clear();
    person.field("State").setText("BB");
    view.openAtKey(byState);
    person.field("State").setText("DD");
    person.setAtKey(byState);
    person.next();
    EXPECT_EQ(idOf(person), 8);
    EXPECT_EQ(readOn(view, person, true, 2), (Ids{3, 5}));
    view.close();

    // In the table's own order from its start: the primary key's.
    view.open();
    ASSERT_EQ(code(), 0);
    EXPECT_EQ(readOn(view, person, true, 3), (Ids{1, 2, 3}));
}

// The list engine finds a row again by comparing the view's position of the
// row with the table's position of the record in the buffer.
TEST_P(OdbcTest, TablePositionOfARecordIsTheViewPositionInThatOrder) {
    for (const char* options : {"", "/UsePrimary=TRUE"}) {
        SCOPED_TRACE(options);
        Station st(dsn(), options);
        rt::Table& person = st.table("MultiPerson");
        fresh(person);
        // Key texts with quotes, commas, percent signs, blanks and nothing.
        const char* texts[] = {"a,b", "'q'", "% x", " ", "", "a", "a b", "~", "0:1"};
        int id = 0;
        for (const char* s : texts) {
            for (int salesman : {1, 2}) {
                person.clear();
                person.field("ID").setNumber(++id);
                person.field("NAME").setText("N" + std::to_string(id));
                person.field("Salesman").setNumber(salesman);
                person.field("SalesmanID2").setText(s);
                person.field("COUNTRY").setText(s);
                person.field("STATE").setText(id % 3 ? "X" : "Y ");
                person.add();
                ASSERT_EQ(code(), 0) << driverText();
            }
        }
        for (const rt::Key& k : person.keys()) {
            SCOPED_TRACE(std::string(k.label()));
            // A projection without the key's fields still gives the position.
            rt::View view({&person, {"PER2:NAME"}, {}});
            view.open(k);
            std::vector<std::pair<int, std::string>> seen;
            for (view.next(); code() == 0; view.next()) {
                std::string pos = view.position();
                EXPECT_EQ(person.position(k), pos) << "right after the read";
                seen.emplace_back(idOf(person), pos);
            }
            ASSERT_EQ(seen.size(), static_cast<std::size_t>(id));
            view.close();
            for (std::size_t i = 0; i < seen.size(); ++i) {
                auto [rid, pos] = seen[i];
                // The record read on its own into a cleared buffer.
                person.clear();
                person.field("ID").setNumber(rid);
                person.get(*person.primaryKey());
                ASSERT_EQ(code(), 0);
                rt::FixedString<512> stored(person.position(k));
                EXPECT_EQ(stored.trimmed(), pos) << rid;
                for (bool forward : {true, false}) {
                    person.clear();
                    view.openAt(k, stored.trimmed());
                    ASSERT_EQ(code(), 0) << pos << ": " << driverText();
                    forward ? view.next() : view.previous();
                    ASSERT_EQ(code(), 0) << pos;
                    EXPECT_EQ(idOf(person), rid) << pos;
                    EXPECT_EQ(view.position(), pos);
                    // And on from there in that direction.
                    forward ? view.next() : view.previous();
                    std::size_t after = forward ? i + 1 : i - 1;
                    if (after < seen.size())
                        EXPECT_EQ(idOf(person), seen[after].first) << pos;
                    else
                        EXPECT_EQ(code(), rt::err::NoRecord) << pos;
                    view.close();
                }
            }
        }
    }
}

TEST_P(OdbcTest, ForgottenCurrentRecordIsNeitherChangedNorDeleted) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fillPeople(person);
    person.field("ID").setNumber(3);
    person.get(*person.primaryKey());
    ASSERT_EQ(code(), 0);
    person.forgetCurrent();
    EXPECT_EQ(code(), 0);
    person.field("NAME").setText("Lost");
    person.put();
    EXPECT_EQ(code(), rt::err::NoRecord);
    person.erase();
    EXPECT_EQ(code(), rt::err::NoRecord);
    // Through a view as well.
    rt::View view({&person, {}, {}});
    view.open(*person.primaryKey());
    view.next();
    person.forgetCurrent();
    person.put();
    EXPECT_EQ(code(), rt::err::NoRecord);
    view.close();

    person.clear();
    person.field("ID").setNumber(3);
    person.get(*person.primaryKey());
    EXPECT_EQ(person.field("NAME").trimmed(), "% 100");
    person.field("NAME").setText("Found");
    person.put();
    EXPECT_EQ(code(), 0) << "a record read again can be changed";
}

} // namespace
} // namespace qv::odbc::test
