// The SQL each join option produces, as one table over view shapes, and the
// words the driver reads and answers.
#include "platform/odbc/joins.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qv::odbc {
namespace {

// The table's name is the alias with a T before it, so node "a" is phrased as "Ta a". Its list of
// ON pairs stays empty, as fits the root of a tree, which is joined to nothing above it.
SqlNode node(std::string alias, std::vector<SqlNode> joins = {}) {
    return {"T" + alias, alias, {}, std::move(joins)};
}

// Links the child to its parent by one pair, parent's column first: join("a", "s") is phrased as
// "a.k = s.id". Nothing checks the parent's alias, so it must be that of the node whose list
// receives the result, or the ON clause names the wrong table.
SqlNode join(std::string parent, std::string child, std::vector<SqlNode> joins = {}) {
    SqlNode n = node(child, std::move(joins));
    n.on = {{parent + ".k", child + ".id"}};
    return n;
}

// Person with State, and Employee -> Location -> LocState.
SqlNode complexView() {
    // The branch through e is three tables deep because Partial and Full differ only from the
    // third level on; the leaf s beside it shows that a table with nothing below it gets no
    // parentheses.
    return node("a", {join("a", "s"), join("a", "e", {join("e", "l", {join("l", "ls")})})});
}

// Parsing ignores the case of names and values, takes options with or without a space between them
// and tolerates blanks at either end. Answers come back in upper case whatever the case of the
// input.
TEST(Joins, OptionsParseAndAnswerWithTheDriversWords) {
    struct Case {
        const char* options;
        JoinType type;
        Nesting nesting;
        bool usePrimary;
    };
    // An absent option and an unknown word are different cases: no /JoinType leaves Default, while
    // an unknown type becomes Watcom; no /Nesting means Full, while an unknown word means Flat.
    const Case cases[] = {
        {"", JoinType::Default, Nesting::Full, false},
        {"/JoinType=Microsoft /Nesting=Partial /UsePrimary=TRUE", JoinType::Microsoft,
         Nesting::Partial, true},
        {" /Nesting=FALSE", JoinType::Default, Nesting::Flat, false},
        {"/joinType=db2 /nesting=partial /useprimary=true", JoinType::DB2, Nesting::Partial, true},
        {"/JoinType=FirstSQL/Nesting=TRUE", JoinType::FirstSQL, Nesting::Full, false},
        // Unknown words mean what the join settings show for them.
        {"/JoinType=Sybase /Nesting=Sometimes /UsePrimary=yes", JoinType::Watcom, Nesting::Flat,
         false},
        {"/JoinType=None                                       ", JoinType::None, Nesting::Full,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Options o = Options::parse(c.options);
        EXPECT_EQ(o.joinType, c.type);
        EXPECT_EQ(o.nesting, c.nesting);
        EXPECT_EQ(o.usePrimary, c.usePrimary);
    }
    // With no /JoinType in the string, the second argument of answer decides the reply, MICROSOFT
    // for true and NONE for false. A type that was given is answered as itself even with false, as
    // FIRSTSQL below shows, where the blanks after the asked name are ignored too.
    Options o = Options::parse("/Nesting=Partial /UsePrimary=TRUE");
    EXPECT_EQ(o.answer("/JoinType", true), "MICROSOFT");
    EXPECT_EQ(o.answer("/JoinType", false), "NONE");
    EXPECT_EQ(o.answer("/Nesting", true), "PARTIAL");
    EXPECT_EQ(o.answer("/UsePrimary", true), "TRUE");
    EXPECT_EQ(Options::parse("/JoinType=firstsql").answer("/JoinType  ", false), "FIRSTSQL");
    EXPECT_EQ(Options::parse("/JoinType=Inner").answer("/Nesting", true), "TRUE");
    EXPECT_EQ(Options::parse("").answer("/UsePrimary", true), "FALSE");
    // A name that is not a join option yields no value at all, which a caller can tell apart from
    // an answer such as FALSE.
    EXPECT_EQ(o.answer("Recover=10", true), std::nullopt);
}

TEST(Joins, EachTypeAndNestingPhrasesTheComplexTreeItsOwnWay) {
    struct Case {
        JoinType type;
        Nesting nesting;
        const char* sql;
    };
    // Flat lists the joins parent first, in one chain. Partial puts the whole branch under e into
    // one pair of parentheses and chains l and ls inside it; Full gives l a pair of its own as
    // well. The ON of a parenthesised branch follows its closing parenthesis. Microsoft wraps the
    // DB2 text in {oj }, and Watcom encloses each join, so its four joins make four pairs under
    // every nesting.
    const Case cases[] = {
        {JoinType::DB2, Nesting::Flat,
         "Ta a LEFT OUTER JOIN Ts s ON a.k = s.id LEFT OUTER JOIN Te e ON a.k = e.id "
         "LEFT OUTER JOIN Tl l ON e.k = l.id LEFT OUTER JOIN Tls ls ON l.k = ls.id"},
        {JoinType::DB2, Nesting::Partial,
         "Ta a LEFT OUTER JOIN Ts s ON a.k = s.id LEFT OUTER JOIN (Te e LEFT OUTER JOIN Tl l "
         "ON e.k = l.id LEFT OUTER JOIN Tls ls ON l.k = ls.id) ON a.k = e.id"},
        {JoinType::DB2, Nesting::Full,
         "Ta a LEFT OUTER JOIN Ts s ON a.k = s.id LEFT OUTER JOIN (Te e LEFT OUTER JOIN (Tl l "
         "LEFT OUTER JOIN Tls ls ON l.k = ls.id) ON e.k = l.id) ON a.k = e.id"},
        {JoinType::Microsoft, Nesting::Flat,
         "{oj Ta a LEFT OUTER JOIN Ts s ON a.k = s.id LEFT OUTER JOIN Te e ON a.k = e.id "
         "LEFT OUTER JOIN Tl l ON e.k = l.id LEFT OUTER JOIN Tls ls ON l.k = ls.id}"},
        {JoinType::Microsoft, Nesting::Full,
         "{oj Ta a LEFT OUTER JOIN Ts s ON a.k = s.id LEFT OUTER JOIN (Te e LEFT OUTER JOIN (Tl l "
         "LEFT OUTER JOIN Tls ls ON l.k = ls.id) ON e.k = l.id) ON a.k = e.id}"},
        {JoinType::Inner, Nesting::Flat,
         "Ta a INNER JOIN Ts s ON a.k = s.id INNER JOIN Te e ON a.k = e.id "
         "INNER JOIN Tl l ON e.k = l.id INNER JOIN Tls ls ON l.k = ls.id"},
        {JoinType::Watcom, Nesting::Flat,
         "((((Ta a LEFT OUTER JOIN Ts s ON a.k = s.id) LEFT OUTER JOIN Te e ON a.k = e.id) "
         "LEFT OUTER JOIN Tl l ON e.k = l.id) LEFT OUTER JOIN Tls ls ON l.k = ls.id)"},
        {JoinType::Watcom, Nesting::Partial,
         "((Ta a LEFT OUTER JOIN Ts s ON a.k = s.id) LEFT OUTER JOIN ((Te e LEFT OUTER JOIN Tl l "
         "ON e.k = l.id) LEFT OUTER JOIN Tls ls ON l.k = ls.id) ON a.k = e.id)"},
        {JoinType::Watcom, Nesting::Full,
         "((Ta a LEFT OUTER JOIN Ts s ON a.k = s.id) LEFT OUTER JOIN (Te e LEFT OUTER JOIN "
         "(Tl l LEFT OUTER JOIN Tls ls ON l.k = ls.id) ON e.k = l.id) ON a.k = e.id)"},
        // Each ON after what hangs below its join; without nesting the whole
        // list is one chain, which a table with two parents cannot be.
        {JoinType::FirstSQL, Nesting::Flat,
         "Ta a LEFT OUTER JOIN Ts s LEFT OUTER JOIN Te e LEFT OUTER JOIN Tl l LEFT OUTER JOIN "
         "Tls ls ON l.k = ls.id ON e.k = l.id ON a.k = e.id ON a.k = s.id"},
        {JoinType::FirstSQL, Nesting::Partial,
         "Ta a LEFT OUTER JOIN Ts s ON a.k = s.id LEFT OUTER JOIN Te e LEFT OUTER JOIN Tl l "
         "ON e.k = l.id LEFT OUTER JOIN Tls ls ON l.k = ls.id ON a.k = e.id"},
        {JoinType::FirstSQL, Nesting::Full,
         "Ta a LEFT OUTER JOIN Ts s ON a.k = s.id LEFT OUTER JOIN Te e LEFT OUTER JOIN Tl l "
         "LEFT OUTER JOIN Tls ls ON l.k = ls.id ON e.k = l.id ON a.k = e.id"},
        {JoinType::None, Nesting::Full, "Ta a"},
    };
    // The comparison is of exact text, so a changed blank or parenthesis in the phrasing fails
    // here even where a database would read the same join.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(phraseFrom(complexView(), c.type, c.nesting), c.sql);
    }
}

TEST(Joins, APlannerThatReadsWholeJoinsGetsTheSameRowsAskedPageByPage) {
    struct Planner {
        const char* name;
        JoinPlanner planner;
    };
    // Both words are inner joins that also fix the order in which the tables are read: SQLite does
    // not reorder tables around CROSS JOIN, and STRAIGHT_JOIN makes MariaDB read the left table
    // first.
    const Planner planners[] = {
        {"SQLite", {.orderedInnerJoin = "CROSS JOIN", .materialisesNestedOuterJoins = true}},
        {"MariaDB", {.orderedInnerJoin = "STRAIGHT_JOIN"}},
    };
    for (const Planner& p : planners)
        for (Nesting n : {Nesting::Full, Nesting::Partial, Nesting::Flat}) {
            SCOPED_TRACE(std::string(p.name) + " " + std::to_string(static_cast<int>(n)));
            // Inner joins in the written order with the same ON clauses, nested as asked.
            std::string expected = phraseFrom(complexView(), JoinType::Inner, n);
            // The 10 is the length of "INNER JOIN". Each search starts again from the front, so
            // the loop ends only because no planner's word contains the text being replaced.
            for (std::size_t at; (at = expected.find("INNER JOIN")) != std::string::npos;)
                expected.replace(at, 10, p.planner.orderedInnerJoin);
            // The expected text comes from phraseFrom itself without a planner, so this proves
            // only that the join word changes; the table of literal SQL above pins the rest.
            EXPECT_EQ(phraseFrom(complexView(), JoinType::Inner, n, p.planner), expected);
            // Outer joins of ANSI form without the parentheses of nesting where
            // those are read whole.
            for (JoinType t : {JoinType::DB2, JoinType::Microsoft, JoinType::Watcom})
                EXPECT_EQ(phraseFrom(complexView(), t, n, p.planner),
                          phraseFrom(complexView(), t,
                                     p.planner.materialisesNestedOuterJoins ? Nesting::Flat : n));
            // The stacked form as it is: it has no parentheses to leave out.
            EXPECT_EQ(phraseFrom(complexView(), JoinType::FirstSQL, n, p.planner),
                      phraseFrom(complexView(), JoinType::FirstSQL, n));
        }
}

TEST(Joins, OptionsThatDifferGiveDifferentSqlWhereTheViewHasJoinsToDifferIn) {
    // Default is not listed: the fixture's option sets count it as Microsoft, whose SQL it would
    // repeat.
    const JoinType types[] = {JoinType::DB2,       JoinType::FirstSQL, JoinType::Inner,
                              JoinType::Microsoft, JoinType::None,     JoinType::Watcom};
    const Nesting nestings[] = {Nesting::Full, Nesting::Partial, Nesting::Flat};
    // Inserting SQL that is already in the set fails, so one set across all types and nestings
    // catches a clash between any two. Types without joins in the SQL are tried once only, since
    // nesting cannot change their text.
    std::set<std::string> seen;
    for (JoinType t : types)
        for (Nesting n : nestings)
            if (joinsInSql(t) || n == Nesting::Full) {
                std::string sql = phraseFrom(complexView(), t, n);
                EXPECT_TRUE(seen.insert(sql).second) << sql;
            }
    // A single join has nothing to nest; two-part links are ANDed in parentheses.
    SqlNode one = node("a", {join("a", "s")});
    // A second pair on the same join stands for a two-part key; the parentheses around the ON
    // condition appear only from two pairs on.
    one.joins[0].on.push_back({"a.k2", "s.id2"});
    EXPECT_EQ(phraseFrom(one, JoinType::DB2, Nesting::Full),
              "Ta a LEFT OUTER JOIN Ts s ON (a.k = s.id AND a.k2 = s.id2)");
    // The only child is a leaf, so Full has no branch to enclose and gives the same text as Flat.
    EXPECT_EQ(phraseFrom(one, JoinType::DB2, Nesting::Full),
              phraseFrom(one, JoinType::DB2, Nesting::Flat));
    // FirstSQL delays an ON until after the tables that follow in its chain; with a single join
    // none follow, so the ON lands where DB2 writes it.
    EXPECT_EQ(phraseFrom(one, JoinType::FirstSQL, Nesting::Flat),
              phraseFrom(one, JoinType::DB2, Nesting::Flat));
}

} // namespace
} // namespace qv::odbc
