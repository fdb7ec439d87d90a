// Values written by another client that the record buffer cannot hold as
// they are: numbers beyond a field's range (an error of the read, never
// another number), texts longer in bytes than their field (shown cut, but
// every position, seek and write goes by the stored value), and keys that
// differ only in trailing tabs, blanks and control bytes, which each
// database orders by its own collation.
#include "fixture.hpp"

#include "platform/odbc/position.hpp"
#include "platform/odbc/table.hpp"

#include <algorithm>
#include <tuple>

namespace qv::odbc::test {
namespace {

// SQL another client runs, through a connection of its own.
std::shared_ptr<Connection> other(const std::string& dsn) {
    rt::Error e;
    auto c = Connection::get(dsn, e);
    EXPECT_TRUE(c) << e.driverText;
    return c;
}

void run(Connection& c, const std::string& sql, const std::vector<Param>& params = {}) {
    rt::Error e = c.run(sql, params);
    ASSERT_EQ(e.code, 0) << sql << ": " << e.driverText;
}

// A column made wide enough to hold a 64-bit number, where the driver's own
// INTEGER is 32 bits.
void widen(Connection& c, std::string_view column, std::string_view table = "VexTestPer") {
    const Dialect& d = c.dialect();
    std::string t = d.ident(table), col = d.ident(column);
    if (d.engine == Engine::Postgres) run(c, "ALTER TABLE " + t + " ALTER COLUMN " + col + " TYPE BIGINT");
    if (d.engine == Engine::MariaDb) run(c, "ALTER TABLE " + t + " MODIFY " + col + " BIGINT NOT NULL");
}

struct Foreign {
    const char* what;
    const char* column; // the column that gets the value
    Param value;
    const char* shown;  // what the error names
    bool sqliteOnly;    // a text in a number column
};

const Foreign foreignValues[] = {
    {"a key of 2^32 + 6, which wraps to 6", "ID", Param::bigint(4294967302), "4294967302", false},
    {"a salesman below the 32-bit range", "Salesman", Param::bigint(-2147483649LL), "-2147483649",
     false},
    {"a salesman of 2^32 + 1, which wraps to 1", "Salesman", Param::bigint(4294967297), "4294967297",
     false},
    {"a text in a number column", "Salesman", Param::string("abc"), "abc", true},
    {"a number with letters after it", "Salesman", Param::string("12abc"), "12abc", true},
};

// Reads to the end, or to the first error, noting the IDs and salesmen read.
template <typename Source>
std::vector<std::pair<long, long>> readUntilError(Source& s, rt::Table& person, bool forward) {
    std::vector<std::pair<long, long>> out;
    for (;;) {
        forward ? s.next() : s.previous();
        if (code() != 0) break;
        out.emplace_back(person.field("ID").number(), person.field("Salesman").number());
    }
    return out;
}

TEST_P(OdbcTest, NumbersAFieldCannotHoldAreErrorsOfTheRead) {
    for (const Foreign& f : foreignValues) {
        SCOPED_TRACE(f.what);
        Station st(dsn());
        rt::Table& person = st.table("Person");
        fresh(person);
        for (int id : {1, 2, 3, 7}) addPerson(person, id, "P" + std::to_string(id), "FL", 2);
        auto c = other(secondDsn());
        ASSERT_TRUE(c);
        if (f.sqliteOnly && c->dialect().engine != Engine::Sqlite) continue;
        widen(*c, f.column);
        bool key = std::string_view(f.column) == "ID";
        std::vector<Param> row{key ? f.value : Param::integer(5), Param::string("Far"),
                               Param::string("Home"), Param::string("FL"),
                               key ? Param::integer(2) : f.value};
        run(*c, "INSERT INTO " + c->dialect().ident("VexTestPer") + " VALUES (?, ?, ?, ?, ?)", row);
        person.close();
        person.open();
        ASSERT_EQ(code(), 0) << driverText();

        // Through the table and through views, with and without the primary
        // key in ORDER BY, in the key the value belongs to and in another.
        for (const char* keyName : {"PER:PerID", "PER:SalesmanKey"}) {
            const rt::Key& k = *person.key(keyName);
            for (bool forward : {true, false}) {
                SCOPED_TRACE(std::string(keyName) + (forward ? " forwards" : " backwards"));
                auto check = [&](auto& source, auto restart) {
                    restart();
                    std::vector<std::pair<long, long>> before = readUntilError(source, person, forward);
                    ASSERT_EQ(code(), rt::err::Driver) << "the value was read as a number";
                    EXPECT_NE(driverText().find(f.shown), std::string::npos) << driverText();
                    EXPECT_NE(driverText().find(f.column), std::string::npos) << driverText();
                    // Reading on passes the row once and reads the others.
                    std::vector<std::pair<long, long>> after = readUntilError(source, person, forward);
                    EXPECT_EQ(code(), rt::err::NoRecord) << driverText();
                    before.insert(before.end(), after.begin(), after.end());
                    std::vector<long> ids;
                    for (auto [id, salesman] : before) {
                        ids.push_back(id);
                        EXPECT_EQ(salesman, 2) << "a wrapped value was shown for " << id;
                    }
                    std::sort(ids.begin(), ids.end());
                    EXPECT_EQ(ids, (std::vector<long>{1, 2, 3, 7}));
                    // Turning back at the row that failed reads the one before it.
                    restart();
                    before = readUntilError(source, person, forward);
                    forward ? source.previous() : source.next();
                    if (before.empty()) {
                        EXPECT_EQ(code(), rt::err::NoRecord);
                    } else {
                        EXPECT_EQ(code(), 0) << driverText();
                        EXPECT_EQ(person.field("ID").number(), before.back().first);
                    }
                };
                check(person, [&] { person.setStart(&k); });
                for (const char* options : {"/UsePrimary=TRUE", "/UsePrimary=FALSE"}) {
                    rt::View view({&person, {}, {}, std::string(options)});
                    check(view, [&] {
                        view.close();
                        view.open(k);
                    });
                    view.close();
                }
            }
        }
    }
}

// A parent read through a view whose primary table holds such a value
// fills nothing either: the read is the error.
TEST_P(OdbcTest, AParentsNumberBeyondItsFieldIsAnErrorOfTheViewRead) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    rt::Table& employee = st.table("Employee");
    fresh(person);
    fresh(employee);
    addPerson(person, 1, "Ann", "FL", 3);
    auto c = other(secondDsn());
    ASSERT_TRUE(c);
    const Dialect& d = c->dialect();
    std::string t = d.ident("VexTestEmp");
    widen(*c, "Location", "VexTestEmp");
    run(*c, "INSERT INTO " + t + " VALUES (?, ?, ?)",
        {Param::integer(3), Param::string("Emp"), Param::bigint(4294967297)});
    for (const char* options : {"/JoinType=Microsoft", "/JoinType=None"}) {
        SCOPED_TRACE(options);
        rt::View view({&person, {}, {rt::JoinDecl{&employee, {"PER:Salesman"}, {}, {}}},
                       std::string(options)});
        view.open(*person.primaryKey());
        ASSERT_EQ(code(), 0) << driverText();
        view.next();
        EXPECT_EQ(code(), rt::err::Driver);
        EXPECT_NE(driverText().find("4294967297"), std::string::npos) << driverText();
        view.close();
    }
}

const std::string shortKey = "\xC3\x84";          // one two-byte character
const std::string longKey = "\xC3\x84\xC3\x96";   // two of them: 4 bytes, a CHAR(2) holds it
const std::string plainKey = "AB";

// The State table with a key its STRING(2) field shows cut, written by
// another client, beside the key it is cut to.
void statesWithACutKey(rt::Table& state, const std::string& dsn2) {
    fresh(state);
    state.clear();
    for (auto [id, name] : {std::pair{plainKey, "Plain"}, std::pair{shortKey, "Short"}}) {
        state.field("ID").setText(id);
        state.field("NAME").setText(name);
        state.add();
        ASSERT_EQ(code(), 0) << driverText();
    }
    auto c = other(dsn2);
    ASSERT_TRUE(c);
    run(*c, "INSERT INTO " + c->dialect().ident("VexTestSta") + " VALUES (?, ?)",
        {Param::string(longKey), Param::string("Long")});
}

std::string nameOf(rt::Table& t) {
    return t.field("NAME").trimmed();
}

TEST_P(OdbcTest, AKeyShownCutFindsItsOwnRecord) {
    Station st(dsn());
    rt::Table& state = st.table("State");
    statesWithACutKey(state, secondDsn());
    const rt::Key& pk = *state.primaryKey();

    state.setStart(&pk);
    state.next();
    state.next();
    EXPECT_EQ(nameOf(state), "Short");
    EXPECT_TRUE(cutValues(state).empty());
    state.next();
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(nameOf(state), "Long");
    EXPECT_EQ(state.field("ID").trimmed(), shortKey) << "the field holds what fits";
    auto cut = cutValues(state);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].field, 0);
    EXPECT_EQ(cut[0].full, longKey);

    // Its position, a read by its key and a seek from it name that record.
    std::string position = state.position(pk);
    state.reget(pk, position);
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(nameOf(state), "Long");
    state.get(pk);
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(nameOf(state), "Long");
    state.reset(pk, position);
    state.previous();
    EXPECT_EQ(nameOf(state), "Long");
    state.previous();
    EXPECT_EQ(nameOf(state), "Short");

    // A view's positions re-enter at the same rows, in both directions.
    rt::View view({&state, {}, {}});
    view.open(pk);
    std::vector<std::string> positions, names;
    for (view.next(); code() == 0; view.next()) {
        positions.push_back(view.position());
        names.push_back(nameOf(state));
    }
    ASSERT_EQ(names, (std::vector<std::string>{"Plain", "Short", "Long"}));
    for (std::size_t i = 0; i < positions.size(); ++i) {
        for (bool forward : {true, false}) {
            view.reset(positions[i]);
            forward ? view.next() : view.previous();
            EXPECT_EQ(nameOf(state), names[i]) << i << (forward ? " forwards" : " backwards");
            forward ? view.next() : view.previous();
            if (forward && i + 1 < names.size()) {
                EXPECT_EQ(nameOf(state), names[i + 1]);
            }
            if (!forward && i > 0) {
                EXPECT_EQ(nameOf(state), names[i - 1]);
            }
        }
    }
    view.close();

    // A stored key too long for any position (SQLite keeps any length):
    // its position names no record, rather than one it was cut to.
    auto c = other(secondDsn());
    ASSERT_TRUE(c);
    if (c->dialect().engine == Engine::Sqlite) {
        std::string huge;
        for (int i = 0; i < 300; ++i) huge += "\xC3\x9C"; // after every other key
        run(*c, "INSERT INTO " + c->dialect().ident("VexTestSta") + " VALUES (?, ?)",
            {Param::string(huge), Param::string("Huge")});
        view.open(pk);
        view.previous();
        ASSERT_EQ(code(), 0) << driverText();
        EXPECT_EQ(nameOf(state), "Huge");
        std::string far = view.position();
        EXPECT_LE(far.size(), odbc::maxPositionLength);
        view.reget(far);
        EXPECT_EQ(code(), rt::err::Driver) << nameOf(state);
        view.close();
    }

    // Once the program writes the field, it holds what the program wrote.
    state.reget(pk, position);
    state.field("ID").setText(plainKey);
    EXPECT_TRUE(cutValues(state).empty());
}

TEST_P(OdbcTest, AWriteLeavesAKeyShownCutAsStored) {
    Station st(dsn());
    rt::Table& state = st.table("State");
    statesWithACutKey(state, secondDsn());
    const rt::Key& pk = *state.primaryKey();
    auto names = [&] {
        std::vector<std::string> out;
        state.setStart(&pk);
        for (state.next(); code() == 0; state.next()) out.push_back(nameOf(state));
        return out;
    };
    auto findLong = [&] {
        state.setStart(&pk);
        do state.next();
        while (code() == 0 && nameOf(state) != "Long" && nameOf(state) != "Changed");
        ASSERT_EQ(code(), 0);
    };

    // An update of another field keeps the key it was read with.
    findLong();
    state.watch();
    state.reget(pk, state.position(pk));
    state.field("NAME").setText("Changed");
    state.put();
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(names(), (std::vector<std::string>{"Plain", "Short", "Changed"}));
    // And again, from the record as written.
    findLong();
    state.field("NAME").setText("Again");
    state.put();
    ASSERT_EQ(code(), 0) << driverText();
    state.field("NAME").setText("Twice");
    state.put();
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(names(), (std::vector<std::string>{"Plain", "Short", "Twice"}));

    // Deleting by the position of the record read deletes that record.
    state.setStart(&pk);
    do state.next();
    while (code() == 0 && nameOf(state) != "Twice");
    std::string position = state.position(pk);
    state.reget(pk, position);
    ASSERT_EQ(code(), 0);
    state.erase();
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(names(), (std::vector<std::string>{"Plain", "Short"}));
}

// Person 1, written by another client, lives in the state whose key is
// longer in bytes than its field.
void personInTheLongKeysState(Connection& c) {
    run(c, "INSERT INTO " + c.dialect().ident("VexTestPer") + " VALUES (?, ?, ?, ?, ?)",
        {Param::integer(1), Param::string("Ann"), Param::string("Home"), Param::string(longKey),
         Param::integer(0)});
}

TEST_P(OdbcTest, AParentIsFoundByTheValueItsChildHolds) {
    Station st(dsn());
    rt::Table& state = st.table("State");
    rt::Table& person = st.table("Person");
    statesWithACutKey(state, secondDsn());
    fresh(person);
    auto c = other(secondDsn());
    ASSERT_TRUE(c);
    personInTheLongKeysState(*c);
    addPerson(person, 2, "Bob", shortKey, 0);
    // SQLite keeps a text of any length: one longer than the room the
    // driver reads a text in at first, beside the text that room holds.
    bool sqlite = c->dialect().engine == Engine::Sqlite;
    const std::string fifteen(15, 'X'), twenty(20, 'X');
    if (sqlite) {
        for (auto [id, name] : {std::pair{fifteen, "Fifteen"}, std::pair{twenty, "Twenty"}})
            run(*c, "INSERT INTO " + c->dialect().ident("VexTestSta") + " VALUES (?, ?)",
                {Param::string(id), Param::string(name)});
        run(*c, "INSERT INTO " + c->dialect().ident("VexTestPer") + " VALUES (?, ?, ?, ?, ?)",
            {Param::integer(3), Param::string("Cy"), Param::string("Home"), Param::string(twenty),
             Param::integer(0)});
    }
    std::vector<std::pair<long, std::string>> want{{2, "Short"}, {1, "Long"}};
    if (sqlite) want.insert(want.begin(), {3, "Twenty"});
    for (const char* options : {"/JoinType=Microsoft", "/JoinType=Inner", "/JoinType=None"}) {
        SCOPED_TRACE(options);
        rt::View view({&person, {}, {rt::JoinDecl{&state, {"PER:State"}, {}, {}}},
                       std::string(options)});
        view.open(*person.key("PER:StaKey"));
        std::vector<std::pair<long, std::string>> got;
        for (view.next(); code() == 0; view.next()) {
            got.emplace_back(person.field("ID").number(), nameOf(state));
            // The child's cut field is told, as is the parent's.
            bool cutHere = person.field("ID").number() != 2;
            EXPECT_EQ(cutValues(person).size(), cutHere ? 1u : 0u);
            EXPECT_EQ(cutValues(state).size(), cutHere ? 1u : 0u);
        }
        EXPECT_EQ(code(), rt::err::NoRecord) << driverText();
        EXPECT_EQ(got, want);
        view.close();
    }
}

// A child's field copied into its parent's key carries the stored value
// while the child's field is as read: the parent read by it is the one the
// database joins, not the one the cut text names.
TEST_P(OdbcTest, ACutKeyCopiedIntoTheParentFindsTheStoredParent) {
    Station st(dsn());
    rt::Table& state = st.table("State");
    rt::Table& person = st.table("Person");
    statesWithACutKey(state, secondDsn());
    fresh(person);
    auto c = other(secondDsn());
    ASSERT_TRUE(c);
    personInTheLongKeysState(*c);
    auto idx = [](rt::Table& t, const char* f) { return static_cast<std::size_t>(t.fieldIndex(f)); };
    person.clear();
    person.field("ID").setNumber(1);
    person.get(*person.primaryKey());
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(person.storedText(idx(person, "State")), longKey);
    EXPECT_EQ(person.storedText(idx(person, "NAME")), std::nullopt) << "shown whole";

    state.clear();
    state.copyField(idx(state, "ID"), person, idx(person, "State"));
    EXPECT_EQ(state.field("ID").trimmed(), shortKey);
    state.get(*state.primaryKey());
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(nameOf(state), "Long");

    // Once the program writes another value into the child's field, the
    // copy is what it holds.
    person.field("State").setText(plainKey);
    EXPECT_EQ(person.storedText(idx(person, "State")), std::nullopt);
    state.copyField(idx(state, "ID"), person, idx(person, "State"));
    state.get(*state.primaryKey());
    ASSERT_EQ(code(), 0) << driverText();
    EXPECT_EQ(nameOf(state), "Plain");
}

// Keys that differ only after a common start, in the bytes each database
// orders differently from a plain byte compare (MariaDB pads with blanks:
// "K00" and a tab sorts before "K00").
const rt::TableDecl tieDecl{.label = "Tie",
                            .prefix = "TIE",
                            .externalName = "QvTestTie",
                            .createAllowed = true,
                            .fields = {{"CODE", rt::FieldType::String, 8},
                                       {"GRP", rt::FieldType::String, 4},
                                       {"N", rt::FieldType::Long}},
                            .keys = {{"TIE:PK", "QvTiePK", true, {"TIE:CODE"}},
                                     {"TIE:GrpKey", "QvTieGrp", false, {"TIE:GRP"}}}};

const char* const tails[] = {"K0", "K00", "K00\t", "K00\t\t", "K00\x01", "K00 \t",
                             "K00\x1f", "K00!", "K01"};

TEST_P(OdbcTest, TiesAndBoundsFollowTheDatabasesCollation) {
    Station st(dsn());
    rt::Table& tie = st.table(tieDecl);
    fresh(tie);
    tie.begin(0);
    int n = 0;
    // Twelve runs of the nine tails: one group of more rows than a block
    // reads, so that its bounds fall between such keys.
    for (char prefix = 'A'; prefix < 'A' + 12; ++prefix)
        for (const char* t : tails) {
            tie.clear();
            tie.field("CODE").setText(std::string(1, prefix) + t);
            const char* grp = n % 10 == 3 ? "G\t" : n % 10 == 7 ? "G\x01" : n % 10 == 5 ? "F" : "G";
            tie.field("GRP").setText(grp);
            tie.field("N").setNumber(n++);
            tie.add();
            ASSERT_EQ(code(), 0) << driverText();
        }
    tie.commit();

    // The database's own order of each key.
    auto c = other(dsn());
    ASSERT_TRUE(c);
    auto order = [&](const std::string& by) {
        std::string sql = "SELECT " + c->dialect().ident("N") + " FROM " +
                          c->dialect().ident("QvTestTie") + " ORDER BY " + by;
        Statement& s = c->statement(sql);
        std::vector<Row> rows;
        EXPECT_TRUE(s.execute({}) && s.fetchAll({{false, 4}}, 1000, rows)) << sql;
        std::vector<long> out;
        for (const Row& r : rows) out.push_back(static_cast<long>(std::get<std::int64_t>(r[0])));
        return out;
    };
    std::string code_ = c->dialect().ident("CODE"), grp = c->dialect().ident("GRP");
    std::vector<std::pair<const char*, std::vector<long>>> keys{
        {"TIE:PK", order(code_)}, {"TIE:GrpKey", order(grp + ", " + code_)}};
    ASSERT_EQ(keys[0].second.size(), 108u);

    for (const auto& [keyName, want] : keys) {
        const rt::Key& k = *tie.key(keyName);
        std::vector<long> back(want.rbegin(), want.rend());
        for (const char* options : {"/UsePrimary=TRUE", "/UsePrimary=FALSE"})
            for (int page : {1, 2, 3, 7, 30, 200})
                for (bool forward : {true, false}) {
                    SCOPED_TRACE(std::string(keyName) + " " + options + " page " +
                                 std::to_string(page) + (forward ? " forwards" : " backwards"));
                    // As a list pages: a page read on from the position of
                    // the last row of the one before, that row left out.
                    rt::View view({&tie, {}, {}, std::string(options)});
                    view.open(k);
                    std::vector<long> got;
                    std::string edge;
                    for (bool more = true; more;) {
                        if (!edge.empty()) view.reset(edge);
                        bool skip = !edge.empty();
                        int read = 0;
                        while (read < page) {
                            forward ? view.next() : view.previous();
                            if (code() != 0) {
                                more = false;
                                break;
                            }
                            if (skip) {
                                skip = false;
                                if (view.position() == edge) continue;
                            }
                            got.push_back(static_cast<long>(tie.field("N").number()));
                            ++read;
                            edge = view.position();
                        }
                        if (got.size() > 2 * want.size()) break;
                    }
                    EXPECT_EQ(code(), rt::err::NoRecord) << driverText();
                    EXPECT_EQ(got, forward ? want : back);
                    view.close();
                }
    }
}

} // namespace
} // namespace qv::odbc::test
