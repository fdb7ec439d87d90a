// Blocks of records added at once: each record gets the outcome a single add
// would have given it, in whatever rows per statement the database is sent.
#include "fixture.hpp"
#include "platform/odbc/traffic.hpp"

#include <algorithm>

namespace qv::odbc::test {
namespace {

std::vector<std::string> allRows(rt::Table& t) {
    std::vector<std::string> out;
    t.setStart(t.primaryKey());
    for (t.next(); code() == 0; t.next()) {
        std::string row;
        for (std::size_t i = 0; i < t.layout().count(); ++i)
            row += (i ? "|" : "") + t.field(i).trimmed();
        out.push_back(row);
    }
    EXPECT_EQ(code(), rt::err::NoRecord) << driverText();
    return out;
}

std::string personRow(int id, const std::string& name, const std::string& home) {
    return std::to_string(id) + "|" + name + "|" + home + "|FL|" + std::to_string(id % 7);
}

// The rows the data source's database is sent per statement for the table.
std::size_t rowsPerStatement(const std::string& dsn, const rt::Table& t) {
    rt::Error e;
    auto conn = Connection::get(dsn, e);
    EXPECT_TRUE(conn) << e.driverText;
    return conn ? conn->dialect().insertRows(t.layout().count()) : 0;
}

TEST_P(OdbcTest, RefusedRecordsInBlocksOfTheDatabasesSizeGetTheirOwnOutcomes) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    const std::size_t block = rowsPerStatement(dsn(), person);
    ASSERT_GT(block, 2u);
    // Two whole statements and a short one. Refused: a key already in the
    // table (first of all), a key repeated inside the first statement (its
    // last row), a key of the first statement again as the second's first
    // row, and the very last record.
    const std::size_t count = 2 * block + 5;
    struct Record {
        int id;
        std::string name, home;
        bool refused;
    };
    std::vector<Record> records;
    for (std::size_t i = 0; i < count; ++i) {
        int id = static_cast<int>(i) + 2;
        // Texts of every length up to the field's width, and empty ones.
        std::string name = "N" + std::to_string(id);
        std::string home(i % 21, 'h');
        records.push_back({id, name, home, false});
    }
    records[0] = {1, "Again", "", true};
    records[block - 1] = {5, "Again", "", true};
    records[block] = {7, "Again", "", true};
    records[count - 1] = {records[count - 2].id, "Again", "", true};
    records[block + 1].name = std::string(20, 'W'); // the whole width

    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "inside a transaction" : "without a transaction");
        if (person.isOpen()) person.close();
        fresh(person);
        addPerson(person, 1, "First", "FL", 1, "");
        std::vector<std::byte> packed;
        for (const Record& r : records) {
            setPerson(person, r.id, r.name, "FL", r.id % 7, r.home);
            packed.insert(packed.end(), person.record(), person.record() + person.recordLength());
        }
        setPerson(person, 999999, "Kept", "FL", 3);
        if (inTransaction) person.begin(0);
        Traffic before = traffic();
        std::vector<rt::Error> outcomes = person.addMany(packed.data(), count);
        EXPECT_LT(traffic().statements - before.statements, count / 10)
            << "a refusal costs a few statements, not one per row of its block";
        EXPECT_EQ(code(), rt::err::DuplicateKey) << "the table's error is the first refusal";
        EXPECT_EQ(person.field("NAME").trimmed(), "Kept") << "the record buffer is as it was";
        ASSERT_EQ(outcomes.size(), count);
        std::vector<std::string> expected{personRow(1, "First", "")};
        for (std::size_t i = 0; i < count; ++i) {
            const Record& r = records[i];
            EXPECT_EQ(outcomes[i].code, r.refused ? rt::err::DuplicateKey : 0)
                << "record " << i << " of " << count << " (id " << r.id << ")";
            if (!r.refused) expected.push_back(personRow(r.id, r.name, r.home));
        }
        std::sort(expected.begin(), expected.end(),
                  [](const auto& a, const auto& b) { return std::stoi(a) < std::stoi(b); });
        if (inTransaction) {
            // The refusals left the transaction going, and the rows added
            // around them belong to it.
            person.rollback();
            ASSERT_EQ(code(), 0) << driverText();
            EXPECT_EQ(allRows(person), std::vector<std::string>{expected.front()});
            person.begin(0);
            outcomes = person.addMany(packed.data(), count);
            person.commit();
            ASSERT_EQ(code(), 0) << driverText();
        }
        EXPECT_EQ(allRows(person), expected);
    }
}

// A block that holds no refusal is one statement, whatever its texts hold
// (a block the database misread would still give the right rows, from the
// halves it is added again in).
TEST_P(OdbcTest, AWholeBlockIsOneStatementWhateverItsTextsHold) {
    Station st(dsn());
    rt::Table& person = st.table("Person");
    const std::size_t block = rowsPerStatement(dsn(), person);
    ASSERT_GT(block, 2u);
    fresh(person);
    const std::vector<std::string> awkward{
        "a\"b\\c'd", "{x,y}", "NULL", " lead", "na\xc3\xafve", "", "(1),(2)", std::string(20, '"'),
        // Escapes, brackets and control bytes, read back as they were sent.
        "\\u0041", "[1,\"x\"]", "$[0]", "tab\there", "line\nbreak", "\x01\x1f"};
    std::vector<std::byte> packed;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < block; ++i) {
        int id = static_cast<int>(i) + 1;
        std::string name = awkward[i % awkward.size()];
        std::string home = awkward[(i + 3) % awkward.size()];
        setPerson(person, id, name, "FL", id % 7, home);
        packed.insert(packed.end(), person.record(), person.record() + person.recordLength());
        expected.push_back(personRow(id, name, home));
    }
    Traffic before = traffic();
    std::vector<rt::Error> outcomes = person.addMany(packed.data(), block);
    EXPECT_EQ(traffic().statements - before.statements, 1u);
    EXPECT_EQ(
        std::count_if(outcomes.begin(), outcomes.end(), [](const rt::Error& o) { return !o; }),
        static_cast<std::ptrdiff_t>(block));
    EXPECT_EQ(allRows(person), expected);
}

} // namespace
} // namespace qv::odbc::test
