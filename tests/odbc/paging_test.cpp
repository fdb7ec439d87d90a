// Keyset paging: every key order read forwards and backwards over many
// duplicate keys, re-entered at positions, and continued after another
// station inserted and deleted rows between two reads.
#include "fixture.hpp"

#include "platform/odbc/position.hpp"
#include "platform/odbc/traffic.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>

namespace qv::odbc::test {
namespace {

using Order = std::vector<int>; // person IDs in a key's order

const char* const states[] = {"AA", "BB", "CC"};

struct PersonRow {
    int id;
    std::string state;
    int salesman;
};

PersonRow row(int id) {
    return {id, states[(id * 7) % 3], id % 4};
}

// The IDs of the rows in the order of a key: its components, then the ID.
Order expected(std::vector<PersonRow> rows, std::string_view key) {
    std::sort(rows.begin(), rows.end(), [&](const PersonRow& a, const PersonRow& b) {
        if (key == "PER:StaKey") return std::tie(a.state, a.id) < std::tie(b.state, b.id);
        if (key == "PER:SalesmanKey")
            return std::tie(a.salesman, a.id) < std::tie(b.salesman, b.id);
        return a.id < b.id;
    });
    Order out;
    for (const PersonRow& r : rows)
        out.push_back(r.id);
    return out;
}

constexpr int count = 300;

// A Person table of 300 rows, three states and four salesmen.
std::vector<PersonRow> fill(rt::Table& person) {
    std::vector<PersonRow> rows;
    fresh(person);
    person.begin(0);
    // Added out of order, so that no order comes from the insertion order.
    for (int i = 0; i < count; ++i) {
        PersonRow r = row((i * 113) % count + 1);
        addPerson(person, r.id, "P" + std::to_string(r.id), r.state, r.salesman);
    }
    person.commit();
    for (int id = 1; id <= count; ++id)
        rows.push_back(row(id));
    return rows;
}

// Reads to the end in one direction, through the table or a view.
template <typename Source> Order readOn(Source& s, rt::Table& person, bool forward, int max = -1) {
    Order out;
    while (max < 0 || static_cast<int>(out.size()) < max) {
        forward ? s.next() : s.previous();
        if (code() != 0) break;
        out.push_back(static_cast<int>(person.field("ID").number()));
    }
    return out;
}

Order reversed(Order o) {
    std::reverse(o.begin(), o.end());
    return o;
}

TEST_P(OdbcTest, EveryOrderForwardsAndBackwards) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    std::vector<PersonRow> rows = fill(person);
    for (const char* key : {"PER:PerID", "PER:StaKey", "PER:SalesmanKey"}) {
        const rt::Key& k = *person.key(key);
        Order want = expected(rows, key);
        person.setStart(&k);
        EXPECT_EQ(readOn(person, person, true), want) << key;
        EXPECT_EQ(code(), rt::err::NoRecord);
        person.setStart(&k);
        EXPECT_EQ(readOn(person, person, false), reversed(want)) << key;

        rt::View view({&person, {}, {}});
        view.open(k);
        ASSERT_EQ(code(), 0);
        EXPECT_EQ(readOn(view, person, true), want) << key;
        view.close();
        view.open(k);
        EXPECT_EQ(readOn(view, person, false), reversed(want)) << key;
    }
}

TEST_P(OdbcTest, TurningBackReadsTheRecordsBefore) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    std::vector<PersonRow> rows = fill(person);
    const rt::Key& k = *person.key("PER:StaKey");
    Order want = expected(rows, "PER:StaKey");
    person.setStart(&k);
    Order got = readOn(person, person, true, 100);
    EXPECT_EQ(readOn(person, person, false, 1), Order{want[98]});
    EXPECT_EQ(readOn(person, person, true, 2), (Order{want[99], want[100]}));
    // At the end the other direction starts with the last record.
    readOn(person, person, true);
    EXPECT_EQ(readOn(person, person, false, 2), (Order{want[count - 1], want[count - 2]}));
    // The highest ID, the way self-numbering finds it.
    person.setStart(person.primaryKey());
    person.previous();
    EXPECT_EQ(person.field("ID").number(), count);
}

TEST_P(OdbcTest, SetAtKeyStartsAtTheKeyValueBothWays) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    std::vector<PersonRow> rows = fill(person);
    const rt::Key& k = *person.key("PER:StaKey");
    Order want = expected(rows, "PER:StaKey");
    auto firstOf = [&](const std::string& s) {
        for (std::size_t i = 0; i < want.size(); ++i)
            if (row(want[i]).state == s) return i;
        return want.size();
    };
    person.clear();
    person.field("State").setText("BB");
    person.setAtKey(k);
    EXPECT_EQ(readOn(person, person, true, 1), Order{want[firstOf("BB")]});
    person.field("State").setText("BB");
    person.setAtKey(k);
    EXPECT_EQ(readOn(person, person, false, 1), Order{want[firstOf("CC") - 1]});
    person.field("State").setText("B"); // between AA and BB
    person.setAtKey(k);
    EXPECT_EQ(readOn(person, person, true, 1), Order{want[firstOf("BB")]});
    person.field("State").setText("ZZ");
    person.setAtKey(k);
    EXPECT_EQ(readOn(person, person, true, 1), Order{});
    EXPECT_EQ(code(), rt::err::NoRecord);
}

TEST_P(OdbcTest, RowsInsertedAndDeletedBetweenReadsAreNeitherSkippedNorRepeated) {
    for (bool forward : {true, false}) {
        Station a(dsn()), b(secondDsn());
        rt::Table& person = a.table("Person");
        std::vector<PersonRow> rows = fill(person);
        rt::Table& other = b.table("Person");
        other.open();
        ASSERT_EQ(code(), 0);
        const rt::Key& k = *person.key("PER:StaKey");
        rt::View view({&person, {}, {}});
        view.open(k);
        Order got = readOn(view, person, forward, 40);
        ASSERT_EQ(got.size(), 40u);
        PersonRow last = row(got.back());

        // The other station deletes rows ahead and behind, and adds rows
        // ahead and behind inside the same duplicate group as the last read.
        Order ahead = expected(rows, "PER:StaKey");
        if (!forward) ahead = reversed(ahead);
        auto pos = std::find(ahead.begin(), ahead.end(), got.back()) - ahead.begin();
        std::vector<int> gone{ahead[static_cast<std::size_t>(pos) + 1],
                              ahead[static_cast<std::size_t>(pos) + 5], got[10]};
        for (int id : gone) {
            other.field("ID").setNumber(id);
            other.get(*other.primaryKey());
            other.erase();
            ASSERT_EQ(code(), 0);
        }
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const PersonRow& r) {
                                      return std::find(gone.begin(), gone.end(), r.id) !=
                                             gone.end();
                                  }),
                   rows.end());
        for (int id :
             {last.id + (forward ? 1000 : -1000), last.id + (forward ? -1000 : 1000), 2000}) {
            if (id <= 0) id += 5000;
            addPerson(other, id, "New", last.state, 9);
            rows.push_back({id, last.state, 9});
        }

        Order rest = readOn(view, person, forward);
        Order all = expected(rows, "PER:StaKey");
        if (!forward) all = reversed(all);
        auto after = std::find(all.begin(), all.end(), got.back());
        ASSERT_NE(after, all.end());
        EXPECT_EQ(rest, Order(after + 1, all.end())) << (forward ? "forwards" : "backwards");
    }
}

TEST_P(OdbcTest, RowsWrittenOutsideTheDriverAreSeenOnceABlockHasAged) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fill(person);
    const rt::Key& k = *person.key("PER:PerID");
    person.setStart(&k);
    Order got = readOn(person, person, true, 5);
    ASSERT_EQ(got, (Order{1, 2, 3, 4, 5}));
    // Another program adds a row right after the last one read; this
    // process learns nothing of it, so only the block's age tells.
    sql("DELETE FROM " + ident("VexTestPer") + " WHERE " + ident("ID") + " = 7");
    sql("INSERT INTO " + ident("VexTestPer") + " VALUES (-1, 'x', 'y', 'AA', 1)");
    sql("UPDATE " + ident("VexTestPer") + " SET " + ident("ID") + " = 6000 WHERE " + ident("ID") +
        " = 6");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Order want{8, 9, 10};
    EXPECT_EQ(readOn(person, person, true, 3), want);
}

TEST_P(OdbcTest, PositionsRoundTripThroughAFixedWidthField) {
    Station st(dsn());
    rt::Table& person = st.table("MultiPerson");
    fresh(person);
    // Key texts with quotes, commas, percent signs and blanks.
    const char* ids[] = {"a,b", "'q'", "% x", " ", "", "a", "a b", "~", "0:1"};
    int id = 0;
    for (const char* s : ids) {
        for (int salesman : {1, 2}) {
            person.clear();
            person.field("ID").setNumber(++id);
            person.field("NAME").setText("N" + std::to_string(id));
            person.field("Salesman").setNumber(salesman);
            person.field("SalesmanID2").setText(s);
            person.field("COUNTRY").setText(s);
            person.field("STATE").setText("X");
            person.add();
            ASSERT_EQ(code(), 0) << driverText();
        }
    }
    for (const char* key : {"PER2:PerID", "PER2:StaKey", "PER2:SalesmanKey"}) {
        const rt::Key& k = *person.key(key);
        person.setStart(&k);
        Order all = readOn(person, person, true);
        ASSERT_EQ(all.size(), static_cast<std::size_t>(id)) << key;
        for (std::size_t i = 0; i < all.size(); ++i) {
            person.clear();
            person.field("ID").setNumber(all[i]);
            person.get(*person.primaryKey());
            ASSERT_EQ(code(), 0);
            rt::FixedString<512> stored(person.position(k));
            ASSERT_LE(person.position(k).size(), 512u);
            std::string pos = stored.trimmed();
            person.clear();
            person.reset(k, pos);
            ASSERT_EQ(code(), 0) << pos;
            EXPECT_EQ(readOn(person, person, true, 2),
                      Order(all.begin() + static_cast<long>(i),
                            all.begin() + static_cast<long>(std::min(i + 2, all.size()))))
                << key << " " << pos;
            person.reset(k, pos);
            EXPECT_EQ(readOn(person, person, false, 1), Order{all[i]}) << pos;
            person.clear();
            person.reget(k, pos);
            ASSERT_EQ(code(), 0);
            EXPECT_EQ(person.field("ID").number(), all[i]);
        }
    }
}

// A seek on a two-part key that carries a two-part primary key (four
// columns, a number and a text in each), with runs of equal values in every
// column: re-entered at each row, both ways, and read through in blocks, it
// neither skips nor repeats a row. Texts that differ only in case or in a
// leading blank are different keys, in byte order.
TEST_P(OdbcTest, AFourColumnSeekOverRunsOfEqualValuesSkipsAndRepeatsNothing) {
    for (const char* options : {"/UsePrimary=TRUE", "/UsePrimary=FALSE"}) {
        SCOPED_TRACE(options);
        Station st(dsn(), options);
        rt::Table& emp = st.table("MultiEmployee");
        fresh(emp);
        using Key = std::tuple<int, int, int, std::string>; // Location, LocID2, EmpID1, EmpID2
        std::vector<Key> rows;
        const char* seconds[] = {"b", "a", "A", " a"};
        emp.begin(0);
        for (int first = 25; first >= 1; --first)
            for (int i = 0; i < 4; ++i) {
                Key k{(first * 7 + i) % 2, (first + i) % 3, first, seconds[i]};
                emp.clear();
                emp.field("EmpID1").setNumber(first);
                emp.field("EmpID2").setText(std::get<3>(k));
                emp.field("NAME").setText("E");
                emp.field("Location").setNumber(std::get<0>(k));
                emp.field("LocID2").setNumber(std::get<1>(k));
                emp.add();
                ASSERT_EQ(code(), 0) << driverText();
                rows.push_back(k);
            }
        emp.commit();
        std::sort(rows.begin(), rows.end());
        auto keyNow = [&] {
            return Key{static_cast<int>(emp.field("Location").number()),
                       static_cast<int>(emp.field("LocID2").number()),
                       static_cast<int>(emp.field("EmpID1").number()),
                       emp.field("EmpID2").trimmed()};
        };
        // To the end, or one row past every row there is: a seek that
        // repeats rows ends too.
        auto readKeys = [&](auto& source, bool forward, int max) {
            std::vector<Key> out;
            if (max < 0) max = static_cast<int>(rows.size()) + 1;
            while (static_cast<int>(out.size()) < max) {
                forward ? source.next() : source.previous();
                if (code() != 0) break;
                out.push_back(keyNow());
            }
            return out;
        };
        const rt::Key& k = *emp.key("EMP2:LocationKey");
        rt::View view({&emp, {}, {}});
        view.open(k);
        ASSERT_EQ(code(), 0) << driverText();
        EXPECT_EQ(readKeys(view, true, -1), rows);
        view.close();
        view.open(k);
        EXPECT_EQ(readKeys(view, false, -1), std::vector<Key>(rows.rbegin(), rows.rend()));
        // Re-entered at every row: the row itself first, then its neighbours.
        std::vector<std::string> positions;
        view.close();
        view.open(k);
        while (positions.size() <= rows.size() && (view.next(), code() == 0))
            positions.push_back(view.position());
        ASSERT_EQ(positions.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            view.reset(positions[i]);
            ASSERT_EQ(code(), 0) << positions[i];
            std::size_t end = std::min(i + 3, rows.size());
            EXPECT_EQ(readKeys(view, true, 3),
                      std::vector<Key>(rows.begin() + static_cast<long>(i),
                                       rows.begin() + static_cast<long>(end)))
                << positions[i];
            view.reset(positions[i]);
            std::vector<Key> back;
            for (std::size_t j = i + 1; j-- > 0 && back.size() < 3;)
                back.push_back(rows[j]);
            EXPECT_EQ(readKeys(view, false, 3), back) << positions[i];
        }
        // The table's own reads, which always order by the primary key too.
        emp.setStart(&k);
        EXPECT_EQ(readKeys(emp, true, -1), rows);
        emp.setStart(&k);
        EXPECT_EQ(readKeys(emp, false, -1), std::vector<Key>(rows.rbegin(), rows.rend()));
    }
}

// A page in an order whose key is the same for every row reads about a page,
// not the whole run, when the database is not asked to order by the primary key.
TEST_P(OdbcTest, APageOfALongRunOfEqualKeysReadsAboutAPage) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    std::vector<std::byte> block;
    for (int id = 1; id <= 2000; ++id) {
        setPerson(person, id, "P", "FL", 1);
        block.insert(block.end(), person.record(), person.record() + person.recordLength());
    }
    person.addMany(block.data(), 2000);
    ASSERT_EQ(code(), 0) << driverText();
    for (const char* key : {"PER:StaKey", "PER:SalesmanKey"}) {
        rt::View view({&person, {}, {}});
        view.setSqlFilter("+State = 'FL'");
        Traffic before = traffic();
        view.open(*person.key(key));
        Order page = readOn(view, person, true, 30);
        ASSERT_EQ(page.size(), 30u) << key;
        EXPECT_EQ(page.front(), 1) << key;
        EXPECT_EQ(page.back(), 30) << key;
        EXPECT_LT(traffic().rows - before.rows, 300u) << key << ": " << view.sql();
    }
}

// A position is taken as it stands or not at all: values its key's fields
// cannot hold, or a text beyond the longest position, name no record.
TEST_P(OdbcTest, PositionsThatDoNotFitTheirKeyAreInvalid) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    fresh(person);
    for (int id : {1, 2, 3})
        addPerson(person, id, "N", "FL", 7);
    const rt::Key& byId = *person.key("PER:PerID");
    const rt::Key& byState = *person.key("PER:StaKey");
    person.reset(byId, "0:2");
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(readOn(person, person, true, 1), Order{2});
    struct Case {
        const rt::Key* key;
        std::string position;
    };
    const Case cases[] = {
        {&byId, "0:4294967298"},       // 2 in its low 32 bits
        {&byId, "0:2147483648"},       {&byId, "0:-2147483649"},
        {&byState, "0:4294967298"},    // another key's position, through its primary key
        {&byId, "0:" + std::string(odbc::maxPositionLength, '0') + "2"},
    };
    for (const Case& c : cases) {
        person.reset(*c.key, c.position);
        EXPECT_EQ(code(), rt::err::Driver) << c.position;
        EXPECT_EQ(driverText(), "invalid record position") << c.position;
        person.reget(*c.key, c.position);
        EXPECT_EQ(code(), rt::err::Driver) << c.position;
    }
    person.reset(byState, "1:'FL,-2147483648");
    EXPECT_EQ(code(), 0) << "the lowest ID fits";
    // A text wider than its field is a stored value the field shows cut: it
    // names that value, never the one it would be cut to.
    person.reset(byState, "1:'FLX,2");
    EXPECT_EQ(code(), 0) << driverText();
    EXPECT_EQ(readOn(person, person, true), Order{}) << "every FL row comes before FLX";
}

} // namespace
} // namespace qv::odbc::test
