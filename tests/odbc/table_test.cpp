// Tables through the ODBC driver: creating and opening, records, keys,
// transactions, fixed-width texts and the change watch between two stations.
#include "fixture.hpp"

#include <functional>
#include <map>

namespace qv::odbc::test {
namespace {

using rt::err::Changed;
using rt::err::DuplicateKey;
using rt::err::NoRecord;
using rt::err::NotFound;

// A table that no test creates.
const rt::TableDecl missingDecl{.label = "Missing",
                                .prefix = "MIS",
                                .externalName = "QvNoSuchTable",
                                .createAllowed = true,
                                .fields = {{"ID", rt::FieldType::Long}},
                                .keys = {{"MIS:PK", "", true, {"MIS:ID"}}}};

TEST_P(OdbcTest, MissingTableIsNotFoundAndCreateMakesItEmpty) {
    Station st(dsn());
    rt::Table& missing = st.table(missingDecl);
    sql("DROP TABLE IF EXISTS " + ident("QvNoSuchTable"));
    missing.open();
    EXPECT_EQ(code(), NotFound);
    EXPECT_FALSE(missing.isOpen());

    rt::Table& person = st.table("Person");
    fresh(person);
    addPerson(person, 1, "Ann", "FL", 3);
    EXPECT_EQ(person.name(), "VexTestPer");
    // Creating an existing table replaces it with an empty one.
    person.close();
    person.create();
    ASSERT_EQ(code(), 0) << driverText();
    person.open();
    ASSERT_EQ(code(), 0);
    person.setStart(person.primaryKey());
    person.next();
    EXPECT_EQ(code(), NoRecord);
}

TEST_P(OdbcTest, TableWithoutADeclaredColumnIsInvalid) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    sql("DROP TABLE IF EXISTS " + ident("VexTestPer"));
    sql("CREATE TABLE " + ident("VexTestPer") + " (" + ident("ID") + " INTEGER)");
    person.open();
    EXPECT_EQ(code(), rt::err::InvalidTable);
}

TEST_P(OdbcTest, MissingIndexAsksForAKeyRebuild) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    addPerson(person, 1, "Ann", "FL", 3);
    person.close();
    sql("DROP INDEX " + ident("PerStaKey") +
        (qv::test::engineDsn(dsn()) == "QvTestMaria" ? " ON " + ident("VexTestPer") : ""));
    person.open();
    EXPECT_EQ(code(), rt::err::InvalidKeys);
    person.buildKeys();
    ASSERT_EQ(code(), 0) << driverText();
    person.open();
    EXPECT_EQ(code(), 0);
    person.field("ID").setNumber(1);
    person.get(*person.primaryKey());
    EXPECT_EQ(code(), 0); // the rebuild kept the rows
}

TEST_P(OdbcTest, DriverCommandsAnswerTheOptionsReadAtOpen) {
    struct Case {
        const char* options;
        const char* joinType;
        const char* nesting;
        const char* usePrimary;
    };
    const Case cases[] = {
        {"", "MICROSOFT", "TRUE", "FALSE"},
        {"/JoinType=Inner /Nesting=Partial /UsePrimary=TRUE", "INNER", "PARTIAL", "TRUE"},
        {" /Nesting=FALSE", "MICROSOFT", "FALSE", "FALSE"},
        {"/JoinType=Watcom /Nesting=TRUE", "WATCOM", "TRUE", "FALSE"},
    };
    for (const Case& c : cases) {
        Station st(dsn(), c.options);
        rt::Table& person = st.table("Person");
        fresh(person);
        EXPECT_EQ(person.send("/JoinType"), c.joinType) << c.options;
        EXPECT_EQ(person.send("/Nesting"), c.nesting) << c.options;
        EXPECT_EQ(person.send("/UsePrimary"), c.usePrimary) << c.options;
        EXPECT_EQ(person.send("Recover=10"), "");
        EXPECT_EQ(code(), 0);
    }
}

TEST_P(OdbcTest, AddChangeAndDeleteRecords) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    addPerson(person, 1, "Ann", "FL", 3);
    addPerson(person, 2, "Bob", "GA", 4);

    person.clear();
    person.field("ID").setNumber(2);
    person.get(*person.primaryKey());
    ASSERT_EQ(code(), 0);
    EXPECT_EQ(person.field("NAME").trimmed(), "Bob");
    person.field("NAME").setText("Robert");
    person.field("ID").setNumber(5); // a changed primary key too
    person.put();
    ASSERT_EQ(code(), 0) << driverText();

    person.clear();
    person.field("ID").setNumber(2);
    person.get(*person.primaryKey());
    EXPECT_EQ(code(), NoRecord);
    person.field("ID").setNumber(5);
    person.get(*person.primaryKey());
    ASSERT_EQ(code(), 0);
    EXPECT_EQ(person.field("NAME").trimmed(), "Robert");
    EXPECT_EQ(person.field("State").text(), "GA");

    person.erase();
    ASSERT_EQ(code(), 0);
    person.get(*person.primaryKey());
    EXPECT_EQ(code(), NoRecord);
    person.field("ID").setNumber(1);
    person.get(*person.primaryKey());
    EXPECT_EQ(code(), 0);
}

TEST_P(OdbcTest, DuplicateKeyIsError40) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    addPerson(person, 1, "Ann", "FL", 3);
    addPerson(person, 2, "Bob", "FL", 3); // duplicates keys allow it
    setPerson(person, 1, "Again", "GA", 4);
    person.add();
    EXPECT_EQ(code(), DuplicateKey) << driverText();
    // Changing a record onto another one's primary key as well.
    person.field("ID").setNumber(2);
    person.get(*person.primaryKey());
    ASSERT_EQ(code(), 0);
    person.field("ID").setNumber(1);
    person.put();
    EXPECT_EQ(code(), DuplicateKey);
    // Another integrity violation is the database's error, not a duplicate.
    if (dsn() == "QvTestSqlite") return; // no constraints added to a table there
    sql("ALTER TABLE " + ident("VexTestPer") + " ADD CONSTRAINT qv_check CHECK (" +
        ident("Salesman") + " >= 0)");
    setPerson(person, 3, "Cy", "AL", -1);
    person.add();
    EXPECT_EQ(code(), rt::err::Driver) << driverText();
}

TEST_P(OdbcTest, RolledBackTransactionLeavesNothing) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    addPerson(person, 1, "Ann", "FL", 3);
    addPerson(person, 2, "Bob", "GA", 4);

    person.begin(2);
    ASSERT_EQ(code(), 0) << driverText();
    addPerson(person, 3, "Cy", "AL", 5);
    person.field("ID").setNumber(1);
    person.get(*person.primaryKey());
    person.field("NAME").setText("Changed");
    person.put();
    ASSERT_EQ(code(), 0);
    person.field("ID").setNumber(2);
    person.get(*person.primaryKey());
    person.erase();
    ASSERT_EQ(code(), 0);
    setPerson(person, 1, "Dup", "FL", 1);
    person.add(); // a failed statement inside the transaction
    EXPECT_EQ(code(), DuplicateKey);
    person.rollback();
    ASSERT_EQ(code(), 0) << driverText();

    std::vector<std::string> names;
    person.setStart(person.primaryKey());
    for (person.next(); code() == 0; person.next())
        names.push_back(person.field("NAME").trimmed());
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob"}));

    // And a committed one keeps its work.
    person.begin(2);
    addPerson(person, 3, "Cy", "AL", 5);
    person.commit();
    ASSERT_EQ(code(), 0);
    person.field("ID").setNumber(3);
    person.get(*person.primaryKey());
    EXPECT_EQ(code(), 0);
}

// A write that waits for another station's lock longer than the transaction
// allows (PostgreSQL: the wait limit in seconds; SQLite: the data source's
// Timeout) fails with 32, and the transaction can be rolled back.
TEST_P(OdbcTest, AWriteThatWaitsPastTheTransactionsLimitFailsLocked) {
    Station one(dsn()), two(qv::test::sameNodeTwin(dsn())); // a lock is a node's own
    rt::Table& mine = one.table("Person");
    fresh(mine);
    addPerson(mine, 1, "Ann", "FL", 3);
    rt::Table& theirs = two.table("Person");
    theirs.open();
    ASSERT_EQ(code(), 0) << driverText();
    theirs.begin(2);
    theirs.field("ID").setNumber(1);
    theirs.get(*theirs.primaryKey());
    theirs.field("NAME").setText("Theirs");
    theirs.put();
    ASSERT_EQ(code(), 0) << driverText();

    mine.begin(2);
    ASSERT_EQ(code(), 0) << driverText();
    mine.field("ID").setNumber(1);
    mine.get(*mine.primaryKey());
    mine.field("NAME").setText("Mine");
    mine.put();
    EXPECT_EQ(code(), rt::err::Locked) << driverText();
    mine.rollback();
    theirs.commit();
    ASSERT_EQ(code(), 0) << driverText();

    mine.field("ID").setNumber(1);
    mine.get(*mine.primaryKey());
    EXPECT_EQ(mine.field("NAME").trimmed(), "Theirs");
    mine.field("NAME").setText("Mine");
    mine.put();
    EXPECT_EQ(code(), 0) << driverText();
}

// The wait limit is the transaction's: the next transaction without one
// waits as long as the database would (MariaDB keeps its bound for the
// session, so it is put back).
TEST_P(OdbcTest, AWaitLimitEndsWithItsTransaction) {
    const std::map<std::string, std::pair<std::string, std::string>> asked{
        {"QvTestPg", {"SHOW lock_timeout", "2s"}},
        {"QvTestMaria", {"SELECT @@SESSION.innodb_lock_wait_timeout", "2"}}};
    auto it = asked.find(qv::test::engineDsn(dsn()));
    if (it == asked.end()) GTEST_SKIP() << "the data source's Timeout bounds every wait";
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    auto bound = [&] {
        rt::Error e;
        auto c = Connection::get(dsn(), e);
        std::vector<Row> rows;
        Statement& s = c->statement(it->second.first);
        if (!s.execute({}) || !s.fetchAll({{true, 16}}, 1, rows) || rows.empty())
            return std::string("?");
        return std::get<std::string>(rows.front().front());
    };
    std::string unbounded = bound();
    ASSERT_NE(unbounded, it->second.second);
    person.begin(2);
    EXPECT_EQ(bound(), it->second.second);
    person.commit();
    person.begin(0);
    EXPECT_EQ(bound(), unbounded);
    person.commit();
    ASSERT_EQ(code(), 0) << driverText();
}

TEST_P(OdbcTest, FixedWidthTextsKeepQuotesCommasAndBlanks) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    const char* names[] = {"O'Brien, Pat",
                           "  leading",
                           "trailing   ",
                           "a,b,'c'%20\"d\"",
                           "exactly twenty chars",
                           "cut after twenty characters",
                           "Zo\xc3\xab \xc3\x98rsted"};
    int id = 0;
    for (const char* n : names)
        addPerson(person, ++id, n, "FL", 1);
    id = 0;
    for (const char* n : names) {
        person.clear();
        person.field("ID").setNumber(++id);
        person.get(*person.primaryKey());
        ASSERT_EQ(code(), 0);
        rt::FixedString<20> expected(n); // padded or cut to the width, as stored
        EXPECT_EQ(person.field("NAME").text(), std::string(expected.view())) << n;
    }
    // A text whose 20th byte falls inside a character is cut before it: the
    // database gets whole characters (PostgreSQL refuses half of one).
    addPerson(person, 40, "Nineteen bytes here\xC3\xA9", "FL", 1);
    person.clear();
    person.field("ID").setNumber(40);
    person.get(*person.primaryKey());
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(person.field("NAME").text(), "Nineteen bytes here ");
    // A key text compares without its trailing blanks: "F" finds "F ".
    addPerson(person, 50, "Short", "F", 1);
    person.field("State").setText("F");
    person.get(*person.key("PER:StaKey"));
    ASSERT_EQ(code(), 0);
    EXPECT_EQ(person.field("ID").number(), 50);
    EXPECT_EQ(person.field("State").text(), "F ");
}

TEST_P(OdbcTest, ChangeByAnotherStationIsRefusedWith89) {
    Station a(dsn()), b(secondDsn());
    rt::Table& mine = a.table("Person");
    fresh(mine);
    rt::Table& theirs = b.table("Person");
    theirs.open();
    ASSERT_EQ(code(), 0) << driverText();
    addPerson(mine, 1, "Ann", "FL", 3);
    addPerson(mine, 2, "Bob", "GA", 4);

    auto read = [](rt::Table& t, int id, bool watch) {
        t.clear();
        t.field("ID").setNumber(id);
        if (watch) t.watch();
        t.get(*t.primaryKey());
        ASSERT_EQ(code(), 0);
    };
    auto nameOf = [&](int id) {
        rt::Table& probe = b.table("Person");
        probe.open();
        probe.field("ID").setNumber(id);
        probe.get(*probe.primaryKey());
        std::string n = code() == 0 ? probe.field("NAME").trimmed() : "<gone>";
        probe.close();
        return n;
    };

    // Update after the other station changed the record: refused, theirs kept.
    read(mine, 1, true);
    read(theirs, 1, false);
    theirs.field("NAME").setText("Theirs");
    theirs.put();
    ASSERT_EQ(code(), 0);
    mine.begin(2);
    mine.field("NAME").setText("Mine");
    mine.put();
    EXPECT_EQ(code(), Changed);
    mine.rollback();
    EXPECT_EQ(nameOf(1), "Theirs");
    // Read again with the watch: now the change goes through.
    read(mine, 1, true);
    mine.field("NAME").setText("Mine");
    mine.begin(2);
    mine.put();
    EXPECT_EQ(code(), 0);
    mine.commit();
    EXPECT_EQ(nameOf(1), "Mine");

    // Delete after the other station changed it: refused, the row stays.
    read(mine, 2, true);
    read(theirs, 2, false);
    theirs.field("HOME").setText("Elsewhere");
    theirs.put();
    mine.erase();
    EXPECT_EQ(code(), Changed);
    EXPECT_EQ(nameOf(2), "Bob");

    // Update of a record the other station deleted meanwhile.
    read(mine, 2, true);
    read(theirs, 2, false);
    theirs.erase();
    ASSERT_EQ(code(), 0);
    mine.field("NAME").setText("Zombie");
    mine.put();
    EXPECT_EQ(code(), Changed);
    EXPECT_EQ(nameOf(2), "<gone>");
}

// A save whose UPDATE changes no column is still a save of the record it
// found (MariaDB counts such a row as not changed, where the others count it
// as found); a record another station changed or deleted meanwhile is not
// found, whatever the values written.
// Two stations change one row at once, each inside its own transaction: on
// one server the second waits on the first's lock; on two nodes of the
// cluster nothing waits and the write committed second loses to the first,
// at its next statement or at COMMIT. Either way the loser is told another
// station changed the record (never a success, never a lost connection)
// and the winner's row stays.
TEST_P(OdbcTest, TwoWritesOfOneRowAtOnceOnTwoNodesLeaveTheFirstCommitted) {
    if (!qv::test::isCluster(dsn())) GTEST_SKIP() << "two nodes of a cluster";
    Station a(dsn()), b(secondDsn());
    rt::Table& mine = a.table("Person");
    fresh(mine);
    addPerson(mine, 1, "Ann", "FL", 3);
    rt::Table& theirs = b.table("Person");
    theirs.open();
    ASSERT_EQ(code(), 0) << driverText();
    for (bool atCommit : {true, false}) {
        SCOPED_TRACE(atCommit ? "lost at COMMIT" : "lost at the next statement");
        mine.begin(2);
        mine.field("ID").setNumber(1);
        mine.get(*mine.primaryKey());
        mine.field("NAME").setText("Mine");
        mine.put();
        ASSERT_EQ(code(), 0) << driverText();
        theirs.field("ID").setNumber(1);
        theirs.get(*theirs.primaryKey());
        theirs.field("NAME").setText(atCommit ? "Theirs" : "Theirs again");
        theirs.put(); // no lock of the other node holds it
        ASSERT_EQ(code(), 0) << driverText();
        if (!atCommit) {
            mine.field("HOME").setText("Elsewhere");
            mine.put();
            if (!code()) mine.commit();
        } else {
            mine.commit();
        }
        EXPECT_EQ(code(), Changed) << driverText();
        EXPECT_FALSE(rt::lastError().connectionLost);
        mine.rollback();
        EXPECT_EQ(code(), 0) << driverText();
        theirs.field("ID").setNumber(1);
        theirs.get(*theirs.primaryKey());
        EXPECT_EQ(theirs.field("NAME").trimmed(), atCommit ? "Theirs" : "Theirs again");
    }
}

TEST_P(OdbcTest, ASaveThatChangesNothingIsASaveOfTheRecordFound) {
    Station a(dsn()), b(secondDsn());
    rt::Table& mine = a.table("Person");
    fresh(mine);
    rt::Table& theirs = b.table("Person");
    theirs.open();
    ASSERT_EQ(code(), 0) << driverText();
    auto read = [](rt::Table& t, bool watch) {
        t.clear();
        t.field("ID").setNumber(1);
        if (watch) t.watch();
        t.get(*t.primaryKey());
        ASSERT_EQ(code(), 0) << driverText();
    };
    auto rename = [&](const char* name) {
        read(theirs, false);
        theirs.field("NAME").setText(name);
        theirs.put();
        ASSERT_EQ(code(), 0) << driverText();
    };
    struct Case {
        const char* what;
        bool watch;
        std::function<void()> meanwhile;
        const char* written;
        int code;
        const char* stored;
        bool readInTransaction = false; // a server's snapshot
    };
    const Case cases[] = {
        {"the same values", false, [] {}, "Ann", 0, "Ann"},
        {"the same values, watched", true, [] {}, "Ann", 0, "Ann"},
        {"they wrote what it held", true, [&] { rename("Ann"); }, "Ann", 0, "Ann"},
        {"they wrote what mine writes", true, [&] { rename("Mine"); }, "Mine", Changed, "Mine"},
        {"they changed it, mine writes it unchanged", true, [&] { rename("Theirs"); }, "Ann",
         Changed, "Theirs"},
        {"the same, read inside the transaction", true, [&] { rename("Theirs"); }, "Ann", Changed,
         "Theirs", true},
        {"they deleted it", false,
         [&] {
             read(theirs, false);
             theirs.erase();
         },
         "Ann", NoRecord, "<gone>"},
        {"they deleted it, watched", true,
         [&] {
             read(theirs, false);
             theirs.erase();
         },
         "Ann", Changed, "<gone>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SQLite's reader inside a transaction holds off the other's write.
        if (c.readInTransaction && dsn() == "QvTestSqlite") continue;
        sql("DELETE FROM " + ident("VexTestPer"));
        addPerson(mine, 1, "Ann", "FL", 3);
        if (c.readInTransaction) mine.begin(2);
        read(mine, c.watch);
        c.meanwhile();
        if (!c.readInTransaction) mine.begin(2);
        ASSERT_EQ(code(), 0) << driverText();
        mine.field("NAME").setText(c.written);
        mine.put();
        int got = code();
        if (got == 0 && c.code == Changed && qv::test::isCluster(dsn())) {
            // The other node's write may reach this node after the check:
            // certification then refuses this one at COMMIT.
            mine.commit();
            got = code();
        }
        EXPECT_EQ(got, c.code) << driverText();
        got == 0 ? mine.commit() : mine.rollback();
        ASSERT_EQ(code(), 0) << driverText();
        theirs.clear();
        theirs.field("ID").setNumber(1);
        theirs.get(*theirs.primaryKey());
        EXPECT_EQ(code() == 0 ? theirs.field("NAME").trimmed() : "<gone>", c.stored);
    }
}

TEST_P(OdbcTest, TheCurrentPositionNamesTheRecordReadWhateverTheBufferHolds) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    EXPECT_EQ(person.currentPosition(), "") << "nothing read yet";
    addPerson(person, 1, "Ann", "FL", 3);
    addPerson(person, 2, "Bob", "GA", 4);
    person.field("ID").setNumber(1);
    person.get(*person.primaryKey());
    ASSERT_EQ(code(), 0);
    std::string read = person.currentPosition();
    person.field("ID").setNumber(2); // the user typed another key
    EXPECT_EQ(person.currentPosition(), read);
    EXPECT_NE(person.position(*person.primaryKey()), read);
    person.reget(*person.primaryKey(), read);
    EXPECT_EQ(person.field("NAME").trimmed(), "Ann");
    person.forgetCurrent();
    EXPECT_EQ(person.currentPosition(), "");
}

TEST_P(OdbcTest, DriverErrorsCarryStateAndNativeCode) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    addPerson(person, 1, "Ann", "FL", 3);
    rt::View view({&person, {}, {}});
    view.setSqlFilter("+1 = = 1");
    view.open(*person.primaryKey()); // the database refuses the statement at the open
    EXPECT_EQ(code(), rt::err::Driver);
    const rt::Error& e = rt::lastError();
    EXPECT_FALSE(e.driverText.empty());
    EXPECT_EQ(e.driverText.front(), '['); // "[SQLSTATE] message"
    EXPECT_EQ(std::to_string(rt::parseNumber(e.driverCode)), e.driverCode);
}

INSTANTIATE_TEST_SUITE_P(Databases, OdbcTest, ::testing::ValuesIn(qv::test::testDsns));

} // namespace
} // namespace qv::odbc::test
