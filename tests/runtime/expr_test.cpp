// Filter expressions: parsing, evaluation over bound names, SQL rendering.
#include "platform/runtime/binding.hpp"
#include "platform/runtime/expr.hpp"

#include <gtest/gtest.h>

using namespace qv::rt;

namespace {

// The names are in upper case while the filters write them as they like, PER:State or per:STATE,
// so every lookup through this layout has to ignore case.
const Layout person{{"PER:ID", FieldType::Long},           {"PER:NAME", FieldType::String, 20},
                    {"PER:STATE", FieldType::String, 2},   {"PER:SALESMAN", FieldType::Long},
                    {"PER:COUNTRY", FieldType::String, 5}, {"PER:ZIP", FieldType::String, 5}};

// One person record and the range variables a child list binds, all in one scope.
struct Bound {
    // The bindings are made from this buffer's address, so it must keep its size and place while
    // they exist. The same holds for the variables below, which is why a Bound is made where it is
    // used and not copied.
    std::vector<std::byte> record = std::vector<std::byte>(person.size());
    std::int32_t empId = 7;
    std::int32_t empId1 = 7;
    FixedString<5> empId2{"USA"};
    FixedString<20> name{"O'Brien"};
    // Stands last on purpose. It is built before the constructor body runs, so every bind there
    // falls into its scope, and it is destroyed first, so the names are gone before the variables
    // they refer to.
    ScopeGuard scope;

    Bound() {
        // Takes only names that are in the layout: the result of find is used as an index without
        // a check, and the -1 for an unknown name would become a huge one.
        auto f = [&](const char* n) { return Var::of(record.data(), person[person.find(n)]); };
        f("PER:ID").setNumber(5);
        f("PER:NAME").setText("O'Brien");
        f("PER:STATE").setText("FL");
        f("PER:SALESMAN").setNumber(7);
        f("PER:COUNTRY").setText("USA"); // held as "USA  "
        f("PER:ZIP").setText("33101");
        bindRecord(person, record.data());
        bind("BRW2::Sort1:Reset:EMP:EmpID", Var::of(empId));
        bind("BRW2::Sort1:Reset:EMP2:EmpID1", Var::of(empId1));
        bind("BRW2::Sort1:Reset:EMP2:EmpID2", empId2.var());
        bind("BRW2::Sort1:Reset:PER:Name", name.var());
    }
};

// The table's fields are columns of the query; everything else is a value.
std::optional<SqlName> columns(std::string_view name) {
    int i = person.find(name);
    // Without a column the renderer falls back to the bound value and makes it a parameter. A name
    // that is not bound either, such as PER:Nope, then ends in an ExpressionError.
    if (i < 0) return std::nullopt;
    const Field& f = person[static_cast<std::size_t>(i)];
    // Cuts the prefix off: in "PER:STATE" the colon is at 3, so the column is what starts at 4,
    // giving t0."STATE". A name without a colon would stay whole, because npos + 1 wraps to 0.
    std::string column = "t0.\"" + f.name.substr(f.name.find(':') + 1) + "\"";
    // The number form is given for every field, but the renderer takes it only where a text column
    // meets a number: PER:Zip > PER:ID becomes NUM(t0."ZIP") > t0."ID". The field pointer stays
    // valid because the layout lives as long as the program.
    return SqlName{.column = column, .field = &f, .number = "NUM(" + column + ")"};
}

// A parameter expected in the rendered condition, in the order of the question marks. The field is
// null where the parameter is compared with the number form of a text column, since no column then
// sets its type.
struct Param {
    Value value;
    const char* comparedWith; // field name, or nullptr
};

// One filter text and what must come of it. With an error set, the result, the SQL and the
// parameters are not looked at.
struct Case {
    const char* text;
    bool passes = false;
    const char* sql = "";
    std::vector<Param> params;
    const char* error = nullptr; // part of the message
    // True if parse itself must throw. False with an error set means that parse succeeds and that
    // both test and toSql throw, because names are resolved only there.
    bool errorOnParse = false;
};

// Some results need working out against the record in Bound. 'USA!' is greater than the stored
// "USA  " because a blank sorts before an exclamation mark. EmpID2 holds "USA", which reads as the
// number 0, so PER:ID = EmpID2 compares 5 with 0. A lone PER:Salesman means "not zero".
// Comparisons without a column are decided at once and rendered as (1 = 1) or (1 = 0). An error at
// the end of the text is placed one past its last character: "PER:State = " has 12 characters and
// fails at 13.
const Case cases[] = {
    {"(PER:State = 'FL')", true, "(t0.\"STATE\" = ?)", {{"FL", "PER:STATE"}}},
    {"per:STATE = 'GA'", false, "(t0.\"STATE\" = ?)", {{"GA", "PER:STATE"}}},
    {"PER:Salesman = BRW2::Sort1:Reset:EMP:EmpID",
     true,
     "(t0.\"SALESMAN\" = ?)",
     {{std::int64_t{7}, "PER:SALESMAN"}}},
    {"PER2:x = 1 OR PER:Salesman = brw2::sort1:reset:emp:empid", false, "", {}, "\"PER2:x\""},
    {"PER:Salesman = BRW2::Sort1:Reset:EMP2:EmpID1 AND PER:Country = "
     "BRW2::Sort1:Reset:EMP2:EmpID2",
     true,
     "((t0.\"SALESMAN\" = ?) AND (t0.\"COUNTRY\" = ?))",
     {{std::int64_t{7}, "PER:SALESMAN"}, {"USA", "PER:COUNTRY"}}},
    // Quotes stay inside the parameter, from a literal or from a variable.
    {"PER:Name = 'O''Brien'", true, "(t0.\"NAME\" = ?)", {{"O'Brien", "PER:NAME"}}},
    {"PER:Name = BRW2::Sort1:Reset:PER:Name", true, "(t0.\"NAME\" = ?)", {{"O'Brien", "PER:NAME"}}},
    {"PER:Name = 'x'' OR ''1''=''1'", false, "(t0.\"NAME\" = ?)", {{"x' OR '1'='1", "PER:NAME"}}},
    // Fixed-width texts: trailing spaces never count.
    {"PER:Country = 'USA'", true, "(t0.\"COUNTRY\" = ?)", {{"USA", "PER:COUNTRY"}}},
    {"PER:Country = 'USA   '", true, "(t0.\"COUNTRY\" = ?)", {{"USA   ", "PER:COUNTRY"}}},
    {"PER:Country < 'USA!'", true, "(t0.\"COUNTRY\" < ?)", {{"USA!", "PER:COUNTRY"}}},
    {"'USA  ' = 'USA'", true, "(1 = 1)"},
    {"BRW2::Sort1:Reset:EMP2:EmpID2 ~= 'USA'", false, "(1 = 0)"},
    // AND binds tighter than OR; parentheses and NOT as written.
    {"PER:ID = 5 OR PER:ID = 1 AND PER:State = 'GA'",
     true,
     "((t0.\"ID\" = ?) OR ((t0.\"ID\" = ?) AND (t0.\"STATE\" = ?)))",
     {{std::int64_t{5}, "PER:ID"}, {std::int64_t{1}, "PER:ID"}, {"GA", "PER:STATE"}}},
    {"(PER:ID = 5 or PER:ID = 1) and PER:State = 'GA'",
     false,
     "(((t0.\"ID\" = ?) OR (t0.\"ID\" = ?)) AND (t0.\"STATE\" = ?))",
     {{std::int64_t{5}, "PER:ID"}, {std::int64_t{1}, "PER:ID"}, {"GA", "PER:STATE"}}},
    {"NOT PER:State = 'GA' AND PER:ID = 5",
     true,
     "((NOT (t0.\"STATE\" = ?)) AND (t0.\"ID\" = ?))",
     {{"GA", "PER:STATE"}, {std::int64_t{5}, "PER:ID"}}},
    {"not (PER:ID = 5 AND PER:State = 'FL')",
     false,
     "(NOT ((t0.\"ID\" = ?) AND (t0.\"STATE\" = ?)))",
     {{std::int64_t{5}, "PER:ID"}, {"FL", "PER:STATE"}}},
    {"PER:State <> 'FL'", false, "(t0.\"STATE\" <> ?)", {{"FL", "PER:STATE"}}},
    {"PER:State ~= 'GA'", true, "(t0.\"STATE\" <> ?)", {{"GA", "PER:STATE"}}},
    {"PER:ID > -3 AND PER:ID >= 5 AND PER:ID <= 5 AND NOT PER:ID < 5",
     true,
     "((t0.\"ID\" > ?) AND (t0.\"ID\" >= ?) AND (t0.\"ID\" <= ?) AND (NOT (t0.\"ID\" < ?)))",
     {{std::int64_t{-3}, "PER:ID"},
      {std::int64_t{5}, "PER:ID"},
      {std::int64_t{5}, "PER:ID"},
      {std::int64_t{5}, "PER:ID"}}},
    // A number against a text compares numbers; the parameter takes the column's kind.
    {"PER:ID = ' 5'", true, "(t0.\"ID\" = ?)", {{std::int64_t{5}, "PER:ID"}}},
    // A text column against a number is read as a number, as the evaluator
    // reads it, and the parameter is a number compared with no field.
    {"PER:Zip = 33101", true, "(NUM(t0.\"ZIP\") = ?)", {{std::int64_t{33101}, nullptr}}},
    {"PER:Zip > 5", true, "(NUM(t0.\"ZIP\") > ?)", {{std::int64_t{5}, nullptr}}},
    {"PER:Zip < '5'", true, "(t0.\"ZIP\" < ?)", {{"5", "PER:ZIP"}}},
    {"BRW2::Sort1:Reset:EMP:EmpID < PER:Zip",
     true,
     "(? < NUM(t0.\"ZIP\"))",
     {{std::int64_t{7}, nullptr}}},
    {"PER:Zip > PER:ID", true, "(NUM(t0.\"ZIP\") > t0.\"ID\")"},
    {"PER:ID = BRW2::Sort1:Reset:EMP2:EmpID2", false, "(t0.\"ID\" = ?)", {{std::int64_t{0}, "PER:ID"}}},
    {"'FL' = PER:State", true, "(? = t0.\"STATE\")", {{"FL", "PER:STATE"}}},
    {"PER:ID = PER:Salesman", false, "(t0.\"ID\" = t0.\"SALESMAN\")"},
    {"PER:Salesman", true, "(t0.\"SALESMAN\" <> ?)", {{std::int64_t{0}, "PER:SALESMAN"}}},
    {"  \t ", true, ""},
    // Unknown names parse and fail where they are resolved.
    {"PER:Nope = 1", false, "", {}, "\"PER:Nope\""},
    {"PER:ID = BRW2::Sort1:Reset:EMP:Missing", false, "", {}, "\"BRW2::Sort1:Reset:EMP:Missing\""},
    // Syntax errors, with the 1-based position.
    {"PER:State = ", false, "", {}, "unexpected end at position 13", true},
    {"(PER:State = 'FL'", false, "", {}, "')' expected at position 18", true},
    {"PER:State = 'FL", false, "", {}, "unterminated text at position 13", true},
    {"PER:State == 'FL'", false, "", {}, "unexpected = at position 12", true},
    {"PER: = 1", false, "", {}, "incomplete name at position 5", true},
    {"PER:::ID = 1", false, "", {}, "incomplete name at position 6", true},
    {"PER:ID = 5 AND", false, "", {}, "unexpected end at position 15", true},
    {"PER:ID = 5 5", false, "", {}, "unexpected 5 at position 12", true},
    {"PER:ID # 5", false, "", {}, "unexpected '#' at position 8", true},
    {"PER:ID = 5)", false, "", {}, "unexpected ) at position 11", true},
    {"()", false, "", {}, "unexpected ) at position 2", true},
    {"(PER:ID = 1) = 1", false, "", {}, "a condition cannot be compared at position 14", true},
    {"PER:ID = 1 = 1", false, "", {}, "unexpected = at position 12", true},
    {"PER:ID = 99999999999999999999", false, "", {}, "number too large at position 10", true},
    {"PER:ID = 5x", false, "", {}, "malformed number at position 10", true},
};

// Nesting deeper than the limit is an expression error, not a stack overflow.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Turns the outcome of a call into text that can be searched. Only ExpressionError is caught, so
// an exception of another type escapes and fails the test by itself.
template <typename F> std::string errorOf(F&& f) {
    try {
        f();
    } catch (const ExpressionError& e) {
        return e.what();
    }
    // Contains none of the fragments the tests look for, so a call that wrongly succeeds fails the
    // check and shows up in its message.
    return "(no error)";
}

} // namespace

TEST(Expression, ParsesEvaluatesAndRendersEachCase) {
    // Has to live through the whole loop, since each test and toSql call looks its names up in the
    // current scopes.
    Bound bound;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.errorOnParse) {
            // The second call after the stream operator runs only when the check fails, to show
            // the message that did come.
            EXPECT_NE(errorOf([&] { Expression::parse(c.text); }).find(c.error), std::string::npos)
                << errorOf([&] { Expression::parse(c.text); });
            continue;
        }
        Expression e = Expression::parse(c.text);
        if (c.error) {
            // Evaluation and rendering resolve names separately, so both must report the same
            // unknown name.
            EXPECT_NE(errorOf([&] { e.test(); }).find(c.error), std::string::npos)
                << errorOf([&] { e.test(); });
            EXPECT_NE(errorOf([&] { e.toSql(columns); }).find(c.error), std::string::npos)
                << errorOf([&] { e.toSql(columns); });
            continue;
        }
        EXPECT_EQ(e.test(), c.passes);
        SqlCondition sql = e.toSql(columns);
        EXPECT_EQ(sql.sql, c.sql);
        // Stops the test on a mismatch, as the loop below indexes both lists with one counter and
        // would otherwise read past the shorter one.
        ASSERT_EQ(sql.params.size(), c.params.size());
        for (std::size_t i = 0; i < c.params.size(); ++i) {
            EXPECT_EQ(sql.params[i].value, c.params[i].value) << "parameter " << i;
            // A parameter compared as a number must not carry a field. If it did, 33101 in PER:Zip
            // = 33101 could be turned into text to suit the column.
            if (!c.params[i].comparedWith) {
                EXPECT_EQ(sql.params[i].comparedWith, nullptr) << "parameter " << i;
                continue;
            }
            // Must be an assertion that returns, because the next line follows the pointer.
            ASSERT_NE(sql.params[i].comparedWith, nullptr) << "parameter " << i;
            EXPECT_EQ(sql.params[i].comparedWith->name, c.params[i].comparedWith);
        }
    }
}

TEST(Expression, NestingIsLimitedAndReportedAsAnExpressionError) {
    Bound bound;
    constexpr int limit = Expression::maxDepth;
    // Exactly the limit is still accepted; one level more is among the failing texts below.
    EXPECT_TRUE(Expression::parse(repeat("(", limit) + "PER:ID = 5" + repeat(")", limit)).test());
    // The condition under the NOTs holds, so the result is true only for an even number of them.
    // The next check needs the same of limit / 2.
    EXPECT_TRUE(Expression::parse(repeat("NOT ", limit) + "PER:ID = 5").test());
    // NOT and parentheses draw on one count: limit / 2 pairs of "NOT (" make up the full limit,
    // not half of it.
    EXPECT_TRUE(
        Expression::parse(repeat("NOT (", limit / 2) + "PER:ID = 5" + repeat(")", limit / 2))
            .test());
    // The reproducers: far beyond the limit, where the parser used to overflow its stack.
    for (const std::string& text :
         {repeat("(", 218) + "1" + repeat(")", 218), repeat("NOT ", 903) + "1",
          repeat("(", limit + 1) + "1" + repeat(")", limit + 1), repeat("NOT ", limit + 1) + "1",
          repeat("(NOT ", 100000) + "1"}) {
        // The last text never closes its parentheses, yet the depth must be what is reported. The
        // limit therefore has to be checked on the way in, before the parser can get to the
        // missing end.
        std::string error = errorOf([&] { Expression::parse(text); });
        // The expected text spells out 32, while the inputs above follow maxDepth. Only the start
        // of the input is printed, as the longest has 500,001 characters.
        EXPECT_NE(error.find("nested deeper than 32 levels"), std::string::npos)
            << text.substr(0, 40) << ": " << error;
    }
}

TEST(Expression, ResolverComesBeforeScopesAndValuesKeepTheirType) {
    Bound bound;
    // Another record under the same names, seen only through the resolver.
    std::vector<std::byte> other(person.size());
    // The buffer starts as zero bytes; clearing gives each field the empty value of its own type,
    // so PER:SALESMAN reads as 0 here.
    for (const Field& f : person.fields())
        Var::of(other.data(), f).clear();
    Var::of(other.data(), person[person.find("PER:STATE")]).setText("GA");
    auto resolver = [&](std::string_view n) -> std::optional<Var> {
        int i = person.find(n);
        // No answer from the resolver sends the lookup on to the scopes, which is how EmpID is
        // still found.
        if (i < 0) return std::nullopt;
        return Var::of(other.data(), person[static_cast<std::size_t>(i)]);
    };
    Expression e =
        Expression::parse("PER:State = 'GA' AND PER:Salesman <> BRW2::Sort1:Reset:EMP:EmpID");
    // The scopes give State 'FL', so the first half fails. Through the resolver State is 'GA' and
    // Salesman 0, which differs from EmpID's 7, so both halves hold.
    EXPECT_FALSE(e.test());
    EXPECT_TRUE(e.test(resolver)) << "range variables still come from the scopes";
    EXPECT_EQ(e.names(), (std::vector<std::string>{"PER:State", "PER:Salesman",
                                                   "BRW2::Sort1:Reset:EMP:EmpID"}));
    // A lone name yields the field's value unchanged: the text with its padding to five
    // characters, the number as a 64-bit integer.
    EXPECT_EQ(Expression::parse("PER:Country").evaluate(), Value{"USA  "});
    EXPECT_EQ(Expression::parse("PER:ID").evaluate(), Value{std::int64_t{5}});
    // Names that differ only in case count as one, listed in the spelling that came first.
    EXPECT_EQ(Expression::parse("per:id = PER:ID").names(), (std::vector<std::string>{"per:id"}));
    EXPECT_TRUE(Expression::parse("").empty());
}

TEST(Expression, BindingsEndWithTheirScope) {
    // Parsed while nothing is bound, which works because parsing only records the names. The same
    // object can then be tested in one scope after another.
    Expression e = Expression::parse("BRW2::Sort1:Reset:EMP:EmpID = 7");
    {
        Bound bound;
        EXPECT_TRUE(e.test());
    }
    // The expression must not have kept the variable it found in the block: that variable is gone,
    // and the lookup has to fail by name.
    EXPECT_NE(errorOf([&] { e.test(); }).find("BRW2::Sort1:Reset:EMP:EmpID"), std::string::npos);
}
