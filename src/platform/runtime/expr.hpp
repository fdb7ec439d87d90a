// Filter expressions: "(PER:State = 'FL')",
// "PER2:Salesman = BRW2::Sort1:Reset:EMP2:EmpID1 AND PER2:SalesmanID2 = ...".
// Parsed once into a tree; evaluated over bound names, or rendered as a
// parameterised SQL condition in which every value is a bound parameter.
#pragma once

#include "platform/runtime/field.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::rt {

// A value of an expression: a number or a text.
using Value = std::variant<std::int64_t, std::string>;

struct ExprNode;

// How a name is seen when the expression is rendered as SQL: a column of the
// query (with the field it holds), or a value to bind.
struct SqlName {
    std::string column;       // SQL text of the column, for example "t0.\"State\""; empty = a value
    const Field* field = nullptr;
    std::optional<Var> value; // when the name is a variable rather than a column
    // For a text column: SQL that reads it as a number the way the evaluator
    // does (parseNumber), for comparisons with a number.
    std::string number;
    // For a text column: how a text bound for a comparison with it is
    // written, where the database needs more than "?".
    std::string textMarker;
};

struct SqlParam {
    Value value;
    const Field* comparedWith = nullptr; // the column's field, so the driver can pad or cut
};

struct SqlCondition {
    std::string sql;               // with '?' for every parameter
    std::vector<SqlParam> params;  // in order of the '?'
};

class Expression {
public:
    // Parentheses and NOTs nested deeper than this are refused: the parser
    // and the evaluator recurse, on a window thread's small stack.
    static constexpr int maxDepth = 32;

    // Throws ExpressionError with the position on a syntax error.
    static Expression parse(std::string_view text);

    Expression();
    ~Expression();
    Expression(Expression&&) noexcept;
    Expression& operator=(Expression&&) noexcept;

    bool empty() const { return root_ == nullptr; }
    const std::string& text() const { return text_; }
    // Every name the expression uses, as written.
    std::vector<std::string> names() const;

    // Evaluates over the names bound in the current scopes (lookup()), or over
    // the resolver when one is given. Unknown names throw ExpressionError.
    bool test(std::function<std::optional<Var>(std::string_view)> resolve = {}) const;
    Value evaluate(std::function<std::optional<Var>(std::string_view)> resolve = {}) const;

    // Renders the condition for a WHERE clause. The resolver says what each
    // name is; a name it does not know is looked up in the current scopes and
    // bound as a value.
    SqlCondition toSql(const std::function<std::optional<SqlName>(std::string_view)>& resolve) const;

private:
    std::string text_;
    std::unique_ptr<ExprNode> root_;
};

struct ExpressionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace qv::rt
