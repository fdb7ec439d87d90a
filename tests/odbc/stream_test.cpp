// A view read to its end as one stream: from wherever the reader stands,
// the same rows in the same order as block by block, in every order of
// every joined view under the join options, over runs of one key value far
// longer than a block, with parents looked up many keys at a time; its
// errors come from next() as a block read's do, and a positioning or a
// backward read goes back to blocks.
#include "joined_fixture.hpp"

#include "platform/odbc/traffic.hpp"

#include <string>
#include <vector>

namespace qv::odbc::test {
namespace {

// The whole view from its start, `streamAfter` rows read block by block
// first and the rest streamed (< 0: all in blocks).
struct Whole {
    std::vector<std::string> rows;
    int end = 0; // the code next() ended with
    rt::SentSql sent;
    std::uint64_t statements = 0; // sent for the streamed part
    bool refused = false;
};

Whole whole(Fixture& f, const views::JoinedView& v, const rt::Key& key, int streamAfter) {
    Whole w;
    rt::View view(f.view(v));
    view.open(key);
    if (code() == rt::err::Driver) {
        w.refused = true;
        return w;
    }
    EXPECT_EQ(code(), 0) << driverText();
    std::uint64_t from = traffic().statements;
    for (int i = 0;; ++i) {
        if (i == streamAfter) {
            view.sequential();
            EXPECT_EQ(code(), 0) << driverText();
            from = traffic().statements;
        }
        view.next();
        if (code() != 0) break;
        w.rows.push_back(rowNow(f, v));
    }
    w.end = code();
    w.sent = view.sent();
    w.statements = traffic().statements - from;
    return w;
}

std::string optionText(std::string_view type, std::string_view nesting, bool pk) {
    return std::string(type.empty() ? "" : "/JoinType=") + std::string(type) +
           " /Nesting=" + std::string(nesting) + (pk ? " /UsePrimary=TRUE" : "");
}

class Streams : public OdbcTest {
  protected:
    void SetUp() override {
        OdbcTest::SetUp();
        if (IsSkipped()) return;
        f_ = std::make_unique<Fixture>(dsn());
        f_->build();
    }

    // Paged and streamed from each start, row for row.
    void same(const views::JoinedView& v, const rt::Key& key, const std::vector<int>& starts) {
        Whole paged = whole(*f_, v, key, -1);
        if (paged.refused) return; // the joined view tests name what is refused
        ASSERT_EQ(paged.end, rt::err::NoRecord) << driverText();
        for (int start : starts) {
            SCOPED_TRACE("streamed after " + std::to_string(start) + " rows");
            Whole streamed = whole(*f_, v, key, start);
            ASSERT_FALSE(streamed.refused);
            EXPECT_EQ(streamed.end, rt::err::NoRecord) << driverText();
            ASSERT_EQ(streamed.rows.size(), paged.rows.size());
            EXPECT_EQ(streamed.rows, paged.rows);
            EXPECT_EQ(streamed.sent.refusal, "");
            if (static_cast<std::size_t>(start) >= paged.rows.size()) continue;
            // The stream's own statement, with the bound it started from.
            EXPECT_EQ(streamed.sent.text.find(" LIMIT "), std::string::npos) << streamed.sent.text;
            EXPECT_TRUE(start == 0 || !streamed.sent.params.empty()) << streamed.sent.text;
        }
    }

    void addPersons(int from, int count, const std::function<void(int, std::vector<Cell>&)>& row) {
        rt::Table& person = f_->t("Person");
        person.begin(0);
        for (int i = from; i < from + count; ++i) {
            std::vector<Cell> values{n(i), s("Per " + std::to_string(i)), s("Home"), s("FL"), n(1)};
            row(i, values);
            f_->add(person, values);
        }
        person.commit();
        ASSERT_EQ(code(), 0) << driverText();
    }

    std::unique_ptr<Fixture> f_;
};

TEST_P(Streams, EveryJoinedViewInEveryOrderStreamsThePagedRows) {
    // Each join type with the primary key in the order and not, the
    // nestings in turn.
    const char* nestings[] = {"TRUE", "Partial", "FALSE"};
    const char* types[] = {"", "DB2", "FirstSQL", "Inner", "Microsoft", "None", "Watcom"};
    for (const views::JoinedView& v : views::joinedViews())
        for (std::size_t t = 0; t < std::size(types); ++t)
            for (bool pk : {false, true}) {
                std::string options = optionText(types[t], nestings[(t + pk) % 3], pk);
                f_->st.opts.assign(options);
                for (const rt::Key& key : f_->t(v.primary).keys()) {
                    SCOPED_TRACE(std::string(v.name) + " " + options + " " +
                                 std::string(key.label()));
                    same(v, key, {0, 30});
                }
            }
}

// Thousands of persons of one state, more of them than are read before the
// stream starts and after: the run is ordered by primary key whole, also
// when the stream starts inside it.
TEST_P(Streams, ALongRunOfOneKeyValueComesInPrimaryKeyOrder) {
    // Ids out of order, so that the database's own order of the run is not
    // the primary key's.
    addPersons(1000, 3000, [](int i, std::vector<Cell>& values) {
        values[0] = n(1000 + (i - 1000) * 1237 % 3000);
        values[3] = s("GA");
        values[4] = n(i % 3 ? 2 : 99);
    });
    const rt::Key& byState = f_->t("Person").keys()[1];
    for (const char* type : {"Microsoft", "Inner", "None"})
        for (const views::JoinedView* v :
             {&views::joinedView("ChildParent"), &views::joinedView("ChildParentParent")}) {
            f_->st.opts.assign(optionText(type, "TRUE", false));
            SCOPED_TRACE(std::string(v->name) + " " + type);
            same(*v, byState, {0, 30, 75, 1000, 2990});
            // One statement for the rest, whatever the run's length (and
            // where the rows wait in a cursor of the server's, a fetch per
            // 256 of them); the parents many keys a statement.
            Whole streamed = whole(*f_, *v, byState, 30);
            std::size_t fetches = streamed.rows.size() / 256 + 2;
            EXPECT_LE(streamed.statements, (std::string_view(type) == "None" ? 40u : 2u) + fetches);
        }
}

// Without joins in the SQL the parents are looked up many at a time: some
// are missing, some named by keys that differ from theirs in case (MariaDB
// finds those where the column's collation ignores case) or by trailing
// blanks, which every database ignores.
TEST_P(Streams, ParentsLookedUpManyAtATimeAreThoseOneAtATimeFinds) {
    const char* states[] = {"fl", "Fl", "FL", "GA", "ZZ", "ga", ""};
    addPersons(1000, 700, [&](int i, std::vector<Cell>& values) {
        values[3] = s(states[i % 7]);
        values[4] = n(i % 97 + 1); // employees 1 to 80, and missing ones
    });
    rt::Error e;
    auto c = Connection::get(dsn(), e);
    ASSERT_TRUE(c) << e.driverText;
    std::string person = ident(f_->t("Person").decl().externalName);
    sql("UPDATE " + person + " SET " + ident("State") + " = 'GA ' WHERE " + ident("ID") +
        " BETWEEN 1500 AND 1550");
    if (c->dialect().engine == Engine::MariaDb)
        sql("ALTER TABLE " + ident(f_->t("State").decl().externalName) + " MODIFY " + ident("ID") +
            " CHAR(2) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NOT NULL");
    for (bool pk : {false, true}) {
        f_->st.opts.assign(optionText("None", "TRUE", pk));
        for (const char* name : {"ChildParentParent", "Complex"}) {
            const views::JoinedView& v = views::joinedView(name);
            for (const rt::Key& key : f_->t("Person").keys()) {
                SCOPED_TRACE(std::string(name) + (pk ? " pk " : " ") + std::string(key.label()));
                same(v, key, {0, 30});
                Whole streamed = whole(*f_, v, key, 0);
                bool batched = false;
                for (const std::string& l : streamed.sent.lookups)
                    batched = batched || l.find(" IN (?, ?") != std::string::npos;
                EXPECT_TRUE(batched) << "no lookup of many keys";
            }
        }
    }
}

TEST_P(Streams, AStatementRefusedInTheStreamIsNextsError) {
    const views::JoinedView& v = views::joinedView("ChildParentParent");
    for (bool pk : {false, true}) {
        SCOPED_TRACE(pk);
        if (pk) {
            f_ = std::make_unique<Fixture>(dsn());
            f_->build();
        }
        const rt::Key& byState = f_->t("Person").keys()[1];
        f_->st.opts.assign(optionText("Microsoft", "TRUE", pk));
        rt::View view(f_->view(v));
        view.open(byState);
        ASSERT_EQ(code(), 0) << driverText();
        for (int i = 0; i < 30; ++i) {
            view.next();
            ASSERT_EQ(code(), 0) << driverText();
        }
        view.sequential();
        ASSERT_EQ(code(), 0);
        // Another station drops the table under the view.
        {
            rt::Error e;
            auto other = Connection::get(secondDsn(), e);
            ASSERT_TRUE(other) << e.driverText;
            rt::Error r = other->run("DROP TABLE " + ident(f_->t("Person").decl().externalName));
            ASSERT_EQ(r.code, 0) << r.driverText;
        }
        for (int again = 0; again < 2; ++again) {
            view.next();
            EXPECT_EQ(code(), rt::err::Driver) << driverText();
            rt::SentSql sent = view.sent();
            EXPECT_NE(sent.refusal, "");
            EXPECT_NE(driverText().find(sent.refusal), std::string::npos) << sent.refusal;
            EXPECT_EQ(sent.text.find(" LIMIT "), std::string::npos) << sent.text;
        }
        view.close();
    }
}

// The server's cursor a stream reads from on PostgreSQL outlives the
// statement that declared it: it goes once the stream is read to its end,
// and when a stream is left half read, by a positioning or by closing the view.
TEST_P(Streams, AStreamLeavesNoCursorOpenOnTheServer) {
    rt::Error e;
    auto c = Connection::get(dsn(), e);
    ASSERT_TRUE(c) << e.driverText;
    if (c->dialect().engine != Engine::Postgres) GTEST_SKIP() << "no server cursor here";
    auto cursors = [&] {
        // Its own statement's portal is one too, without a name.
        Statement st(*c, "SELECT COUNT(*) FROM pg_cursors WHERE name <> ''");
        std::vector<Row> rows;
        EXPECT_TRUE(st.execute({}) && st.fetchAll({{false, 4}}, 1, rows))
            << st.diagnostic().message;
        return rows.empty() ? -1 : std::get<std::int64_t>(rows[0][0]);
    };
    // More rows than a fetch takes.
    addPersons(1000, 600, [](int, std::vector<Cell>&) {});
    const views::JoinedView& v = views::joinedView("Complex");
    const rt::Key& byState = f_->t("Person").keys()[1];
    f_->st.opts.assign(optionText("Microsoft", "TRUE", true));
    EXPECT_EQ(whole(*f_, v, byState, 30).end, rt::err::NoRecord);
    EXPECT_EQ(cursors(), 0);
    for (bool close : {false, true}) {
        rt::View view(f_->view(v));
        view.open(byState);
        view.sequential();
        for (int i = 0; i < 40; ++i)
            view.next();
        ASSERT_EQ(code(), 0) << driverText();
        EXPECT_EQ(cursors(), 1);
        if (close)
            view.close();
        else
            view.reset("");
        EXPECT_EQ(cursors(), 0) << (close ? "closed" : "positioned");
    }
}

// A stream ends at a positioning or a backward read: blocks from there on.
TEST_P(Streams, APositioningOrABackwardReadEndsTheStream) {
    const views::JoinedView& v = views::joinedView("Complex");
    const rt::Key& byState = f_->t("Person").keys()[1];
    for (bool pk : {false, true}) {
        f_->st.opts.assign(optionText("Microsoft", "TRUE", pk));
        SCOPED_TRACE(pk);
        std::vector<std::string> want = whole(*f_, v, byState, -1).rows;
        ASSERT_GT(want.size(), 90u);
        rt::View view(f_->view(v));
        view.open(byState);
        std::vector<std::string> positions;
        auto next = [&] {
            view.next();
            EXPECT_EQ(code(), 0) << driverText();
            positions.push_back(view.position());
            return rowNow(*f_, v);
        };
        for (int i = 0; i < 30; ++i)
            next();
        view.sequential();
        for (int i = 30; i < 80; ++i)
            EXPECT_EQ(next(), want[static_cast<std::size_t>(i)]);
        std::string stream = view.sent().text;
        EXPECT_EQ(stream.find(" LIMIT "), std::string::npos) << stream;
        view.previous();
        ASSERT_EQ(code(), 0) << driverText();
        EXPECT_EQ(rowNow(*f_, v), want[78]);
        EXPECT_NE(view.sent().text, stream);
        view.next();
        EXPECT_EQ(rowNow(*f_, v), want[79]);
        EXPECT_NE(view.sent().text, stream);
        // Streaming again, then back to row 10.
        view.sequential();
        EXPECT_EQ(next(), want[80]);
        EXPECT_EQ(view.sent().text.find(" LIMIT "), std::string::npos) << view.sent().text;
        stream = view.sent().text;
        view.reset(positions[9]);
        view.next();
        EXPECT_EQ(rowNow(*f_, v), want[9]);
        view.next();
        EXPECT_EQ(rowNow(*f_, v), want[10]);
        EXPECT_NE(view.sent().text, stream);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, Streams, ::testing::ValuesIn(qv::test::testDsns));

} // namespace
} // namespace qv::odbc::test
