// Two window threads on one table: each has its own record buffer, reading
// position, current record and change watch, so that neither sees nor
// saves what the other read.
#include "fixture.hpp"

#include "runtime/worker.hpp"

namespace qv::odbc::test {
namespace {

using qv::test::Worker;

// 1 Ann FL, 2 Bob AA, 3 Cy AA, 4 Di GA: by state the view reads 2 and 3 first.
void fillFour(rt::Table& person) {
    fresh(person);
    addPerson(person, 1, "Ann", "FL", 7);
    addPerson(person, 2, "Bob", "AA", 7);
    addPerson(person, 3, "Cy", "AA", 8);
    addPerson(person, 4, "Di", "GA", 8);
}

// The stored name of a record, read on a station of its own.
std::string storedName(const std::string& dsn, int id) {
    Station probe(dsn);
    rt::Table& t = probe.table("Person");
    t.open();
    t.field("ID").setNumber(id);
    t.get(*t.primaryKey());
    return code() == 0 ? t.field("NAME").trimmed() : "<gone>";
}

int idOf(rt::Table& t) {
    return static_cast<int>(t.field("ID").number());
}

TEST_P(OdbcTest, TwoThreadsKeepTheirOwnRecordsAndSaveTheirOwn) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fillFour(person);
    setPerson(person, 99, "Main", "ZZ", 0); // the main stack's buffer
    rt::Headless h;
    Worker a(h, "a"), b(h, "b");
    auto read = [&](int id) {
        person.clear();
        person.field("ID").setNumber(id);
        person.get(*person.primaryKey());
        ASSERT_EQ(code(), 0) << driverText();
    };

    a([&] { read(1); });
    b([&] { read(2); });
    a([&] {
        EXPECT_EQ(idOf(person), 1);
        EXPECT_EQ(person.field("NAME").trimmed(), "Ann");
        person.field("NAME").setText("Ann by a");
    });
    b([&] {
        EXPECT_EQ(idOf(person), 2);
        EXPECT_EQ(person.field("NAME").trimmed(), "Bob");
        person.field("NAME").setText("Bob by b");
    });
    a([&] {
        person.put();
        EXPECT_EQ(code(), 0) << driverText();
    });
    b([&] {
        EXPECT_EQ(person.field("NAME").trimmed(), "Bob by b");
        person.put();
        EXPECT_EQ(code(), 0) << driverText();
    });
    EXPECT_EQ(storedName(dsn(), 1), "Ann by a");
    EXPECT_EQ(storedName(dsn(), 2), "Bob by b");
    EXPECT_EQ(storedName(dsn(), 3), "Cy");
    EXPECT_EQ(idOf(person), 99);
    EXPECT_EQ(person.field("NAME").trimmed(), "Main");

    // Reading on in turns: each thread from where it stopped itself.
    std::vector<int> seenA, seenB;
    a([&] {
        person.setStart(person.primaryKey());
        person.next();
        seenA.push_back(idOf(person));
    });
    b([&] {
        rt::View view({&person, {}, {}});
        view.open(*person.key("PER:StaKey"));
        for (int i = 0; i < 3; ++i) {
            view.next();
            seenB.push_back(idOf(person));
        }
    });
    a([&] {
        person.next();
        seenA.push_back(idOf(person));
        person.field("ID").setNumber(42);
        person.get(*person.primaryKey());
        EXPECT_EQ(code(), rt::err::NoRecord);
    });
    b([&] {
        EXPECT_EQ(code(), 0) << "a's error is a's";
        person.setStart(person.primaryKey());
        person.previous();
        seenB.push_back(idOf(person));
    });
    a([&] {
        EXPECT_EQ(code(), rt::err::NoRecord);
        person.next();
        seenA.push_back(idOf(person));
    });
    EXPECT_EQ(seenA, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(seenB, (std::vector<int>{2, 3, 1, 4}));
    a.end();
    b.end();
}

// Thread a reads record 1 with the watch armed; thread b reads two rows
// through a view; then a saves. a's save is of record 1, as read, and its
// watch still guards it.
TEST_P(OdbcTest, ASaveActsOnTheRecordItsOwnThreadRead) {
    for (bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "another station changed record 1" : "nobody else");
        Station st(dsn()), other(secondDsn());
        rt::Table& person = st.table("Person");
        fillFour(person);
        rt::Table& theirs = other.table("Person");
        theirs.open();
        rt::Headless h;
        Worker a(h, "a"), b(h, "b");
        a([&] {
            person.field("ID").setNumber(1);
            person.watch();
            person.get(*person.primaryKey());
            ASSERT_EQ(code(), 0);
        });
        b([&] {
            rt::View view({&person, {}, {}});
            view.open(*person.key("PER:StaKey"));
            view.next();
            view.next();
            EXPECT_EQ(idOf(person), 3);
        });
        if (changedMeanwhile) {
            theirs.field("ID").setNumber(1);
            theirs.get(*theirs.primaryKey());
            theirs.field("HOME").setText("Elsewhere");
            theirs.put();
            ASSERT_EQ(code(), 0);
        }
        a([&] {
            EXPECT_EQ(idOf(person), 1);
            person.field("NAME").setText("Edited");
            person.put();
            EXPECT_EQ(code(), changedMeanwhile ? rt::err::Changed : 0) << driverText();
        });
        EXPECT_EQ(storedName(dsn(), 1), changedMeanwhile ? "Ann" : "Edited");
        EXPECT_EQ(storedName(dsn(), 3), "Cy");
        a.end();
        b.end();
    }
}

TEST_P(OdbcTest, ManyThreadsReadAndEnd) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fillFour(person);
    rt::Headless h;
    std::vector<int> seen;
    for (int i = 0; i < 40; ++i)
        rt::runtime().start("reader", [&, i] {
            person.field("ID").setNumber(i % 4 + 1);
            person.get(*person.primaryKey());
            if (code() == 0) seen.push_back(idOf(person));
        }, 25000);
    h.run();
    ASSERT_EQ(seen.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i % 4 + 1);
}

} // namespace
} // namespace qv::odbc::test
