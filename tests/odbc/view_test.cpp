// Views: joins to parents through their primary keys, every table's record
// filled by one read, record filters bound as parameters, the program's SQL
// filter, and positions of view rows.
#include "fixture.hpp"

#include "platform/runtime/binding.hpp"
#include "platform/runtime/expr.hpp"

#include <algorithm>

namespace qv::odbc::test {
namespace {

// Fills a small set of related tables, opens views that join them, and checks the rows, SQL text,
// parameters and positions that come back. A view delivers each row in the record buffers of its
// tables, not in a return value, so the tests read fields straight from those buffers after every
// read. Tables holds the station and its buffers, build stores the records, complex describes the
// join tree, and readAll copies out the rows of an opened view. A test using Tables calls build
// before opening a view. Calls report their outcome through code(), which has to be looked at
// before another call replaces it.
struct Tables {
    explicit Tables(const std::string& dsn) : st(dsn) {}
    // Must stay ahead of the references: members are initialised in the order they are declared,
    // and each reference below is obtained by calling st.
    Station st;
    rt::Table& person = st.table("Person");
    rt::Table& state = st.table("State");
    rt::Table& employee = st.table("Employee");
    rt::Table& location = st.table("Location");
    rt::Table& locState = st.table("LocState");

    void build() {
        for (rt::Table* t : {&person, &state, &employee, &location})
            fresh(*t);
        // Only opened, never filled here: LocState reads the rows stored through State, into a
        // buffer of its own. One view row can then hold two states at once, the person's and the
        // location's.
        locState.open();
        ASSERT_EQ(code(), 0);
        auto addState = [&](const char* id, const char* name) {
            state.clear();
            state.field("ID").setText(id);
            state.field("NAME").setText(name);
            state.add();
        };
        addState("FL", "Florida");
        addState("GA", "Georgia");
        addState("AL", "Alabama");
        location.clear();
        location.field("LocID").setNumber(1);
        location.field("NAME").setText("Airport");
        // No person is in AL, so a mix-up between the person's state and the location's state
        // shows in the expected rows.
        location.field("State").setText("AL");
        location.add();
        employee.clear();
        employee.field("EmpID").setNumber(7);
        employee.field("NAME").setText("Susan Clark");
        employee.field("Location").setNumber(1);
        employee.add();
        // The apostrophe has to be doubled in a filter literal, which the filter tests below
        // depend on.
        addPerson(person, 1, "O'Brien, Pat", "FL", 7);
        addPerson(person, 2, "Ann", "GA", 99); // no such salesman
        addPerson(person, 3, "Bob", "ZZ", 7);  // no such state
        addPerson(person, 4, "Cy", "FL", 7);
    }

    // Complex: Person to State, and Person to Employee to Location to LocState.
    rt::ViewDecl complex() {
        // Each nested entry gives a parent table, the child's fields that link to it, the parent's
        // fields in the view, and then that parent's own parents.
        return {&person,
                {"PER:NAME", "PER:HOME", "PER:ID", "PER:State", "PER:Salesman"},
                {{&state, {"PER:State"}, {"STA:NAME", "STA:ID"}, {}},
                 {&employee,
                  {"PER:Salesman"},
                  {"EMP:NAME", "EMP:EmpID", "EMP:Location"},
                  {{&location,
                    {"EMP:Location"},
                    {"LOC:NAME", "LOC:LocID", "LOC:State"},
                    {{&locState, {"LOC:State"}, {"STAALIAS:NAME", "STAALIAS:ID"}, {}}}}}}}};
    }
};

// Copies of one row's values, needed because the next read overwrites the buffers they came from.
struct Seen {
    int id;
    std::string state, salesman, location, locationState;
    // Compares member by member; comparing two vectors of Seen therefore checks the order of the
    // rows as well.
    bool operator==(const Seen&) const = default;
};

// Expects a view that is open and not yet read. The code() that ended the loop is left for the
// caller, who can tell the end of the rows from a driver error.
std::vector<Seen> readAll(rt::View& v, Tables& t) {
    std::vector<Seen> out;
    for (v.next(); code() == 0; v.next())
        out.push_back({static_cast<int>(t.person.field("ID").number()),
                       t.state.field("NAME").trimmed(), t.employee.field("NAME").trimmed(),
                       t.location.field("NAME").trimmed(), t.locState.field("NAME").trimmed()});
    return out;
}

TEST_P(OdbcTest, ViewJoinsFillEveryTableOfTheRow) {
    Tables t(dsn());
    t.build();
    rt::View view(t.complex());
    view.open(*t.person.primaryKey());
    ASSERT_EQ(code(), 0) << driverText();
    // A missing parent leaves its fields (and its own parents') blank.
    std::vector<Seen> want{{1, "Florida", "Susan Clark", "Airport", "Alabama"},
                           {2, "Georgia", "", "", ""},
                           {3, "", "Susan Clark", "Airport", "Alabama"},
                           {4, "Florida", "Susan Clark", "Airport", "Alabama"}};
    EXPECT_EQ(readAll(view, t), want);
    EXPECT_EQ(code(), rt::err::NoRecord);
    EXPECT_NE(view.sql().find("LEFT OUTER JOIN"), std::string::npos) << view.sql();
    // Taken while the view is open, to compare with what sql() gives after close.
    std::string sent = view.sql();
    view.close();
    EXPECT_EQ(view.sql(), sent) << "what was sent stays there to be shown";
}

TEST_P(OdbcTest, TheStatementSentLastComesWithItsValuesAndItsParentReads) {
    Tables t(dsn());
    t.build();
    struct Case {
        const char* options;
        const char* filter;
        // Values in the order of their markers, written as SQL literals with quotes doubled.
        std::vector<std::string> params;
        std::size_t lookups; // parents read by key afterwards
    };
    const Case cases[] = {
        // The seek from the key value in the record buffer, then the filter's values.
        {"/JoinType=DB2", "PER:NAME <> 'O''Brien, Pat'", {"'FL'", "'O''Brien, Pat'"}, 0},
        {"/JoinType=None", "", {"'FL'"}, 4},
    };
    // With DB2 the parents come in the one statement, so no lookups follow. With None the first
    // row, person 1, needs four: State, Employee, Location and LocState.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        t.st.opts.assign(c.options);
        rt::View view(t.complex());
        view.setFilter(c.filter);
        t.person.field("State").setText("FL");
        view.openAtKey(*t.person.key("PER:StaKey"));
        ASSERT_EQ(code(), 0) << driverText();
        view.next();
        ASSERT_EQ(code(), 0) << driverText();
        rt::SentSql sent = view.sent();
        EXPECT_EQ(sent.text, view.sql());
        EXPECT_EQ(sent.params, c.params) << sent.text;
        // One marker for each value, two in the first case and one in the second, shows that no
        // value was left out or written into the text.
        EXPECT_EQ(std::count(sent.text.begin(), sent.text.end(), '?'),
                  static_cast<long>(c.params.size()))
            << sent.text;
        EXPECT_EQ(sent.lookups.size(), c.lookups);
        for (const std::string& l : sent.lookups)
            EXPECT_NE(l.find("= ?"), std::string::npos) << l;
        EXPECT_EQ(sent.refusal, "");
    }
}

TEST_P(OdbcTest, InAParentsKeyOrderPostgreSqlReadsAPageOfThePrimaryTableFirst) {
    Tables t(dsn());
    t.build();
    // The expected shapes below are combined with pg, so on any other engine both must be absent.
    bool pg = qv::test::engineDsn(dsn()) == "QvTestPg";
    struct Case {
        const char* options;
        const char* key;
        bool pageFirst, parentBound; // on PostgreSQL
    };
    const Case cases[] = {
        {"/JoinType=DB2", "PER:SalesmanKey", true, false},   // the Employee join's links
        {"/JoinType=Watcom", "PER:StaKey", true, false},     // the State join's links
        {"/JoinType=Inner", "PER:SalesmanKey", false, true}, // the bound on EMP:EmpID as well
        {"/JoinType=DB2", "PER:PerID", false, false},        // no parent has these fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.key);
        t.st.opts.assign(c.options);
        rt::View view(t.complex());
        // All three key fields are set on every pass: the cases seek by different keys, and the
        // reads of the pass before have left another record in the buffer.
        t.person.field("State").setText("FL");
        t.person.field("Salesman").setNumber(7);
        t.person.field("ID").setNumber(1);
        view.openAtKey(*t.person.key(c.key));
        std::vector<int> ids;
        for (view.next(); code() == 0; view.next())
            ids.push_back(static_cast<int>(t.person.field("ID").number()));
        EXPECT_EQ(code(), rt::err::NoRecord) << driverText();
        std::string sql = view.sql();
        EXPECT_EQ(sql.find("(SELECT * FROM ") != std::string::npos, pg && c.pageFirst) << sql;
        std::size_t where = sql.find(" WHERE ");
        ASSERT_NE(where, std::string::npos) << sql;
        // If no "t2." follows WHERE, find returns npos, the largest size_t, and the comparison is
        // false. A "t2." that first appears in the ORDER BY list is false too, so only a condition
        // on the Employee table counts.
        EXPECT_EQ(sql.find("t2.", where) < sql.find(" ORDER BY ", where), pg && c.parentBound)
            << sql;
        EXPECT_FALSE(ids.empty());
    }
}

TEST_P(OdbcTest, AViewWithOptionsOfItsOwnKeepsThemWhateverTheTableReads) {
    Tables t(dsn());
    t.build();
    t.st.opts.assign("/JoinType=Inner");
    rt::ViewDecl pinned = t.complex();
    pinned.options = "/JoinType=DB2";
    rt::View own(pinned), table(t.complex());
    // The same two View objects are opened again after the option changes, so the one without
    // options must pick up the new value at open, not at construction.
    for (const char* now : {"/JoinType=Inner", "/JoinType=Watcom"}) {
        t.st.opts.assign(now);
        for (rt::View* v : {&own, &table}) {
            v->open(*t.person.primaryKey());
            ASSERT_EQ(code(), 0) << driverText();
            v->next();
            v->close();
        }
        EXPECT_EQ(own.sql().find("(("), std::string::npos) << own.sql();
        EXPECT_NE(own.sql().find("LEFT OUTER JOIN"), std::string::npos) << own.sql();
        // Inner must give no outer join and Watcom must give one, which shows this view following
        // the table's options.
        EXPECT_EQ(table.sql().find("LEFT OUTER JOIN") != std::string::npos,
                  std::string_view(now) == "/JoinType=Watcom")
            << table.sql();
    }
}

TEST_P(OdbcTest, RecordFilterValuesAreBoundNotPasted) {
    Tables t(dsn());
    t.build();
    rt::ScopeGuard scope;
    rt::FixedString<20> wanted("O'Brien, Pat");
    // The variable's name contains a field name, PER:NAME. The filter must take the longer name
    // whole and use the variable's value.
    rt::bind("BRW::Reset:PER:NAME", wanted.var());
    struct Case {
        const char* filter;
        const char* sqlFilter;
        std::vector<int> ids;
    };
    // In the fourth case Georgia selects person 2 and the Alabama location selects 1, 3 and 4, so
    // all four pass. In the last, the doubled quotes keep everything inside one text value, which
    // equals no name.
    const Case cases[] = {
        {"PER:NAME = 'O''Brien, Pat'", "", {1}},
        {"PER:NAME = BRW::Reset:PER:NAME", "", {1}},
        {"(PER:State = 'FL')", "", {1, 4}},
        {"STA:NAME = 'Georgia' OR STAALIAS:NAME = 'Alabama'", "", {1, 2, 3, 4}},
        {"PER:NAME = 'x'' OR ''1''=''1'", "", {}},
    };
    for (const Case& c : cases) {
        rt::View view(t.complex());
        view.setFilter(c.filter);
        view.setSqlFilter(c.sqlFilter);
        view.open(*t.person.primaryKey());
        ASSERT_EQ(code(), 0) << c.filter << ": " << driverText();
        std::vector<int> ids;
        for (const Seen& s : readAll(view, t))
            ids.push_back(s.id);
        EXPECT_EQ(ids, c.ids) << c.filter << " " << c.sqlFilter;
        // Searching for the part after the apostrophe finds a pasted name however its quote was
        // written.
        EXPECT_EQ(view.sql().find("Brien"), std::string::npos) << view.sql();
        view.close();
    }
}

// The database selects what the evaluator passes: a text against a number
// compares numbers, the text read as the program reads a number.
TEST_P(OdbcTest, RecordFilterSelectsWhatTheEvaluatorPasses) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    // Spaces, a tab, signs, letters, a fraction, an empty text and numbers past the signed 64-bit
    // range, whose largest value is 9223372036854775807.
    const char* homes[] = {"10", " 7",  "abc", "-3x", "+4", "", "99999999999999999999", "\t5",
                           "5",  "007", "- 5", "12.9", "9223372036854775808", "-0"};
    // Incremented before use, so IDs run from 1 in list order. PER:HOME >= PER:ID then passes "10"
    // with ID 1 and rejects "5" with ID 9.
    int id = 0;
    for (const char* home : homes)
        addPerson(person, ++id, "P", "FL", 5, home);
    const char* filters[] = {
        "PER:HOME > 5",           "PER:HOME = 10",       "PER:HOME < -2",
        "PER:HOME = 0",           "PER:HOME >= PER:ID",  "PER:Salesman = PER:HOME",
        "PER:HOME = '10'",        "PER:HOME > '5'",      "PER:HOME <= 9223372036854775807",
        "NOT PER:HOME <> 7",      "PER:HOME > 1000000 OR PER:HOME = 4",
    };
    auto resolve = [&](std::string_view name) -> std::optional<rt::Var> {
        // Drops the prefix, so "PER:HOME" looks up HOME. Without a colon, npos + 1 wraps to 0 and
        // the whole name is used.
        return person.field(name.substr(name.find(':') + 1));
    };
    for (const char* filter : filters) {
        rt::Expression ex = rt::Expression::parse(filter);
        std::vector<int> evaluated, selected;
        // Reads every record unfiltered and lets the evaluator choose, which gives the list the
        // database's own selection must match.
        rt::View all({&person, {}, {}});
        all.open(*person.primaryKey());
        for (all.next(); code() == 0; all.next())
            if (ex.test(resolve)) evaluated.push_back(static_cast<int>(person.field("ID").number()));
        rt::View view({&person, {}, {}});
        view.setFilter(filter);
        view.open(*person.primaryKey());
        ASSERT_EQ(code(), 0) << filter << ": " << driverText();
        for (view.next(); code() == 0; view.next())
            selected.push_back(static_cast<int>(person.field("ID").number()));
        // A conversion error halfway through would also end the loop; only NoRecord shows that the
        // list is complete.
        EXPECT_EQ(code(), rt::err::NoRecord) << filter << ": " << driverText();
        EXPECT_EQ(selected, evaluated) << filter << "\n" << view.sql();
    }
}

TEST_P(OdbcTest, SqlFilterIsAndedOntoTheRecordFilter) {
    Tables t(dsn());
    t.build();
    struct Case {
        const char* filter;
        const char* sqlFilter;
        std::vector<int> ids;
    };
    // The SQL filter alone gives 1 and 4; adding PER:ID > 1 removes 1 and leaves 4. A filter of
    // blanks restricts nothing.
    const Case cases[] = {
        {"", "+State = 'FL'", {1, 4}},
        {"PER:ID > 1", "+State = 'FL'", {4}},
        {"PER:ID > 1", "", {2, 3, 4}},
        {"", "  ", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        rt::View view({&t.person, {}, {}});
        view.setFilter(c.filter);
        view.open(*t.person.primaryKey());
        // The list hands its SQL filter over after every open.
        view.setSqlFilter(c.sqlFilter);
        ASSERT_EQ(code(), 0) << driverText();
        std::vector<int> ids;
        for (view.next(); code() == 0; view.next())
            ids.push_back(static_cast<int>(t.person.field("ID").number()));
        EXPECT_EQ(code(), rt::err::NoRecord) << driverText();
        EXPECT_EQ(ids, c.ids) << c.filter << " " << c.sqlFilter;
    }
}

TEST_P(OdbcTest, ViewPositionsResetAndReget) {
    Tables t(dsn());
    t.build();
    rt::View view(t.complex());
    const rt::Key& byState = *t.person.key("PER:StaKey");
    view.open(byState);
    std::vector<std::string> positions;
    std::vector<int> ids;
    for (view.next(); code() == 0; view.next()) {
        // Passing through a fixed-length string and trimming means reset and reget must accept a
        // position without its trailing blanks.
        positions.push_back(rt::FixedString<512>(view.position()).trimmed());
        ids.push_back(static_cast<int>(t.person.field("ID").number()));
    }
    ASSERT_EQ(ids, (std::vector<int>{1, 4, 2, 3})); // FL, FL, GA, ZZ
    // The table's position of a record in the view's order is the view's.
    t.person.field("ID").setNumber(4);
    // Reads person 4 through the table, not the view; its position in state order must equal the
    // second one collected, where the view met ID 4.
    t.person.get(*t.person.primaryKey());
    EXPECT_EQ(t.person.position(byState), positions[1]);

    // The first previous after a reset returns the record at that position itself, ID 2, and the
    // second steps back to ID 4.
    view.reset(positions[2]);
    view.previous();
    EXPECT_EQ(t.person.field("ID").number(), 2);
    view.previous();
    EXPECT_EQ(t.person.field("ID").number(), 4);
    // Emptied so that the person and state values checked next can only come from reget.
    for (rt::Table* tb : {&t.person, &t.state, &t.employee})
        tb->clear();
    view.reget(positions[0]);
    ASSERT_EQ(code(), 0);
    EXPECT_EQ(t.person.field("NAME").trimmed(), "O'Brien, Pat");
    EXPECT_EQ(t.person.field("HOME").trimmed(), "Home");
    EXPECT_EQ(t.state.field("NAME").trimmed(), "Florida");
    EXPECT_EQ(t.locState.field("NAME").trimmed(), "Alabama");
    // reget also moves the view's place: the read after person 1 gives person 4, the next in state
    // order.
    view.next();
    EXPECT_EQ(t.person.field("ID").number(), 4);
}

TEST_P(OdbcTest, WatchedReadThroughAViewGuardsTheTableWrite) {
    Tables t(dsn());
    t.build();
    // A second station has its own Person buffer, so its change does not touch the values held by
    // the first.
    Station b(secondDsn());
    rt::Table& other = b.table("Person");
    other.open();
    rt::View view({&t.person, {"PER:NAME", "PER:ID"}, {}});
    view.open(*t.person.primaryKey());
    view.next();
    std::string pos = view.position();
    // watch comes before the read it applies to; the reget that follows supplies the values the
    // later put is checked against.
    view.watch();
    view.reget(pos);
    ASSERT_EQ(code(), 0);
    other.field("ID").setNumber(1);
    // Loads the whole record first, so that put changes State and leaves the other fields as they
    // were.
    other.get(*other.primaryKey());
    other.field("State").setText("GA"); // a field the view does not show
    other.put();
    ASSERT_EQ(code(), 0);
    t.person.field("NAME").setText("Mine");
    t.person.put();
    EXPECT_EQ(code(), rt::err::Changed);
    // After the refusal the record is watched and read again. That brings in GA and replaces the
    // unsaved name, which is why the name is set once more before the put that succeeds.
    view.watch();
    view.reget(pos);
    EXPECT_EQ(t.person.field("State").text(), "GA");
    t.person.field("NAME").setText("Mine");
    t.person.put();
    EXPECT_EQ(code(), 0);
}

} // namespace
} // namespace qv::odbc::test
