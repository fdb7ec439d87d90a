/*
 * Parses the text of a filter expression into a tree of ExprNode, then either evaluates that tree
 * against variables in memory or writes it as an SQL condition with parameters. The Parser pulls
 * one token at a time from the Lexer and leaves names unresolved; they are looked up only when the
 * tree is walked, by the caller's resolver first and then in the binding scopes. eval and
 * SqlWriter share compareValues, truthy and holds, so that both follow the same rules for blanks
 * and for numbers against texts. Syntax errors and unknown names are thrown as ExpressionError.
 */
#include "platform/runtime/expr.hpp"

#include "platform/runtime/binding.hpp"

#include <cctype>
#include <limits>

namespace qv::rt {

enum class CompareOp : std::uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

// One node of the tree. Which fields count depends on kind: text for Name and Text, number for
// Number, op and two kids for Compare, one kid for Not, two or more kids for And and Or. The code
// that walks the tree indexes kids without checking, so anything that builds nodes must keep these
// counts.
struct ExprNode {
    enum class Kind : std::uint8_t { Name, Text, Number, Compare, And, Or, Not } kind;
    std::size_t position = 0;                    // 1-based, for messages
    std::string text;                            // a name as written, or a text literal
    std::int64_t number = 0;                     // an integer literal
    CompareOp op = CompareOp::Eq;                // for Compare
    std::vector<std::unique_ptr<ExprNode>> kids; // operands, in order

    // The other kinds yield a condition, which parseComparison refuses as an operand.
    // SqlWriter::operand counts on that: whatever is neither Text nor Number it takes for a Name.
    bool isValue() const {
        return kind == Kind::Name || kind == Kind::Text || kind == Kind::Number;
    }
};

namespace {

using Node = ExprNode;
using NodePtr = std::unique_ptr<ExprNode>;
using VarResolver = std::function<std::optional<Var>(std::string_view)>;
using SqlResolver = std::function<std::optional<SqlName>(std::string_view)>;

[[noreturn]] void fail(std::string_view text, const std::string& what, std::size_t position) {
    throw ExpressionError("expression \"" + std::string(text) + "\": " + what + " at position " +
                          std::to_string(position));
}

// Raised while a tree is walked, not while it is parsed, so an expression can parse without error
// and still throw here when it is used.
[[noreturn]] void unknownName(const Node& n) {
    throw ExpressionError("unknown name \"" + n.text + "\" in expression");
}

// --- Tokens ---------------------------------------------------------------

enum class Tok : std::uint8_t { End, Name, Text, Number, Op, LParen, RParen, And, Or, Not };

struct Token {
    Tok kind = Tok::End;
    std::size_t position = 0; // 1-based
    std::string text;
    std::int64_t number = 0;
    CompareOp op = CompareOp::Eq;
};

// The cast matters here and in the helpers below: the ctype functions are undefined for negative
// arguments, and a plain char outside ASCII may be negative.
bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

class Lexer {
  public:
    explicit Lexer(std::string_view text) : s_(text) {}

    // At the end of the text each further call returns End again, at position size + 1. A minus
    // counts only directly before a digit, so A-1 gives the name A and then the number -1, which
    // the parser rejects: there is no subtraction.
    Token next() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
            ++i_;
        Token t;
        t.position = i_ + 1;
        if (i_ >= s_.size()) return t;
        char c = s_[i_];
        if (c == '(' || c == ')') {
            t.kind = c == '(' ? Tok::LParen : Tok::RParen;
            ++i_;
        } else if (c == '\'') {
            readText(t);
        } else if (isDigit(c) || (c == '-' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1]))) {
            readNumber(t);
        } else if (isIdentStart(c)) {
            readName(t);
        } else if (!readOperator(t)) {
            fail(s_, std::string("unexpected '") + c + "'", t.position);
        }
        return t;
    }

  private:
    // 'text', where a doubled quote stands for one quote.
    void readText(Token& t) {
        // Entered on the opening quote. 'O''Brien' gives O'Brien: the first inner quote sees its
        // twin, adds one quote and skips the other, while a quote without a twin closes the text.
        // t.position stays on the opening quote, which is where an unterminated text is reported.
        t.kind = Tok::Text;
        for (++i_;; ++i_) {
            if (i_ >= s_.size()) fail(s_, "unterminated text", t.position);
            if (s_[i_] == '\'') {
                if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
                    t.text += '\'';
                    ++i_;
                    continue;
                }
                ++i_;
                return;
            }
            t.text += s_[i_];
        }
    }

    void readNumber(Token& t) {
        t.kind = Tok::Number;
        bool negative = s_[i_] == '-';
        if (negative) ++i_;
        // Accumulated as a negative number so that the most negative value fits.
        std::int64_t v = 0;
        constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
        for (; i_ < s_.size() && isDigit(s_[i_]); ++i_) {
            int d = s_[i_] - '0';
            // Checked before the step, because signed overflow is undefined. The division rounds
            // toward zero: with v = -922337203685477580 the digit 8 has the limit
            // -922337203685477580, passes and gives lowest exactly, while the digit 9 has the
            // limit -922337203685477579 and fails.
            if (v < (lowest + d) / 10) fail(s_, "number too large", t.position);
            v = v * 10 - d;
        }
        // Keeps 12AB from being read as the number 12 followed by a name.
        if (i_ < s_.size() && isIdentChar(s_[i_])) fail(s_, "malformed number", t.position);
        // Negating lowest would overflow, as the positive range ends one short of it.
        if (!negative && v == lowest) fail(s_, "number too large", t.position);
        t.number = negative ? v : -v;
    }

    // PREFIX:Field, or a bound variable such as BRW2::Sort1:Reset:EMP:EmpID:
    // identifiers joined by one or two colons.
    void readName(Token& t) {
        std::size_t start = i_;
        for (;;) {
            while (i_ < s_.size() && isIdentChar(s_[i_]))
                ++i_;
            if (i_ >= s_.size() || s_[i_] != ':') break;
            std::size_t colons = 1;
            if (i_ + 1 < s_.size() && s_[i_ + 1] == ':') colons = 2;
            // A colon must lead on to another identifier, so EMP: and EMP:1 both fail, the second
            // at position 5, where the digit stands.
            if (i_ + colons >= s_.size() || !isIdentStart(s_[i_ + colons]))
                fail(s_, "incomplete name", i_ + colons + 1);
            i_ += colons;
        }
        t.text = s_.substr(start, i_ - start);
        t.kind = Tok::Name;
        // The whole name is compared, so AND:Code stays a name, while "and" by itself is the
        // operator in upper or lower case.
        if (equalsNoCase(t.text, "AND")) t.kind = Tok::And;
        if (equalsNoCase(t.text, "OR")) t.kind = Tok::Or;
        if (equalsNoCase(t.text, "NOT")) t.kind = Tok::Not;
    }

    bool readOperator(Token& t) {
        struct Spelling {
            std::string_view text;
            CompareOp op;
        };
        // Two-character spellings first so that "<=" is not read as "<".
        static constexpr Spelling spellings[] = {
            {"<>", CompareOp::Ne}, {"~=", CompareOp::Ne}, {"<=", CompareOp::Le},
            {">=", CompareOp::Ge}, {"=", CompareOp::Eq},  {"<", CompareOp::Lt},
            {">", CompareOp::Gt},
        };
        // substr clips at the end of the text, so a < in last place fails the two-character
        // spellings and is still found as Lt.
        for (const Spelling& sp : spellings)
            if (s_.substr(i_, sp.text.size()) == sp.text) {
                t.kind = Tok::Op;
                t.op = sp.op;
                // Kept for unexpected(), which shows it when an operator stands where none may.
                t.text = sp.text;
                i_ += sp.text.size();
                return true;
            }
        return false;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// --- Parser: OR binds weaker than AND, AND weaker than NOT -------------------

class Parser {
  public:
    // Loads the first token, so tok_ is the next unused token whenever a parse method starts, and
    // each method leaves it on the first token it did not use. A bad first token therefore throws
    // from the constructor.
    explicit Parser(std::string_view text) : text_(text), lexer_(text) { tok_ = lexer_.next(); }

    NodePtr parseAll() {
        NodePtr n = parseOr();
        // Catches what is left over, such as the second = in A = B = C or a closing bracket
        // without an opening one.
        if (tok_.kind != Tok::End) unexpected();
        return n;
    }

  private:
    void advance() { tok_ = lexer_.next(); }

    [[noreturn]] void unexpected() const {
        if (tok_.kind == Tok::End) fail(text_, "unexpected end", tok_.position);
        std::string shown = tok_.kind == Tok::Text     ? "'" + tok_.text + "'"
                            : tok_.kind == Tok::Number ? std::to_string(tok_.number)
                            : tok_.kind == Tok::LParen ? "("
                            : tok_.kind == Tok::RParen ? ")"
                                                       : tok_.text;
        fail(text_, "unexpected " + shown, tok_.position);
    }

    // A lone operand is returned as it is, with no And or Or node around it. A OR B AND C becomes
    // an Or with the kids A and And(B, C). A longer chain stays flat in one node, so its length
    // adds no depth to the tree.
    NodePtr list(Node::Kind kind, Tok separator, NodePtr (Parser::*operand)()) {
        NodePtr first = (this->*operand)();
        if (tok_.kind != separator) return first;
        auto n = std::make_unique<Node>(Node{.kind = kind, .position = first->position});
        n->kids.push_back(std::move(first));
        while (tok_.kind == separator) {
            advance();
            n->kids.push_back((this->*operand)());
        }
        return n;
    }

    NodePtr parseOr() { return list(Node::Kind::Or, Tok::Or, &Parser::parseAnd); }
    NodePtr parseAnd() { return list(Node::Kind::And, Tok::And, &Parser::parseNot); }

    // One level deeper for the duration of a nested parse.
    struct Deeper {
        Parser& p;
        Deeper(Parser& parser, std::size_t position) : p(parser) {
            // Recursion grows only with NOT and brackets, so counting these bounds the stack used
            // by the parser and by the functions that later walk the tree. No destructor runs when
            // the constructor throws, so depth_ stays raised, but the parse ends there anyway.
            if (++p.depth_ > Expression::maxDepth)
                fail(p.text_,
                     "nested deeper than " + std::to_string(Expression::maxDepth) + " levels",
                     position);
        }
        ~Deeper() { --p.depth_; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;
    };

    // NOT takes the whole comparison after it: NOT A = 1 means NOT (A = 1). The recursion also
    // allows NOT NOT A.
    NodePtr parseNot() {
        if (tok_.kind != Tok::Not) return parseComparison();
        Deeper deeper(*this, tok_.position);
        auto n = std::make_unique<Node>(Node{.kind = Node::Kind::Not, .position = tok_.position});
        advance();
        n->kids.push_back(parseNot());
        return n;
    }

    NodePtr parseComparison() {
        NodePtr left = parsePrimary();
        if (tok_.kind != Tok::Op) return left;
        Token op = tok_;
        // Brackets leave no node of their own, so (A) = 1 passes while (A = 1) = 1 is refused.
        if (!left->isValue()) fail(text_, "a condition cannot be compared", op.position);
        advance();
        NodePtr right = parsePrimary();
        if (!right->isValue()) fail(text_, "a condition cannot be compared", right->position);
        auto n = std::make_unique<Node>(
            Node{.kind = Node::Kind::Compare, .position = op.position, .op = op.op});
        n->kids.push_back(std::move(left));
        n->kids.push_back(std::move(right));
        return n;
    }

    NodePtr parsePrimary() {
        auto n = std::make_unique<Node>(Node{.kind = Node::Kind::Name, .position = tok_.position});
        switch (tok_.kind) {
        case Tok::LParen: {
            // Lives until the case is left, so the level is given back only after the closing
            // bracket has been read.
            Deeper deeper(*this, tok_.position);
            advance();
            NodePtr inner = parseOr();
            if (tok_.kind != Tok::RParen) {
                if (tok_.kind == Tok::End) fail(text_, "')' expected", tok_.position);
                unexpected();
            }
            advance();
            return inner;
        }
        case Tok::Name:
            n->text = tok_.text;
            break;
        case Tok::Text:
            n->kind = Node::Kind::Text;
            n->text = tok_.text;
            break;
        case Tok::Number:
            n->kind = Node::Kind::Number;
            n->number = tok_.number;
            break;
        default:
            unexpected();
        }
        advance();
        return n;
    }

    std::string_view text_;
    Lexer lexer_;
    Token tok_;
    int depth_ = 0;
};

// --- Values ------------------------------------------------------------------

Value valueOf(const Var& v) {
    if (isText(v.type)) return v.text();
    return v.number();
}

// A text counts as true when anything is left after trimming on the right, so the text '0' is true
// while the number 0 is false.
bool truthy(const Value& v) {
    if (auto* n = std::get_if<std::int64_t>(&v)) return *n != 0;
    return !trimRight(std::get<std::string>(v)).empty();
}

// Texts compare as fixed-width strings; a number against a text compares numbers.
int compareValues(const Value& a, const Value& b) {
    auto* as = std::get_if<std::string>(&a);
    auto* bs = std::get_if<std::string>(&b);
    if (as && bs) return compareTrimmed(*as, *bs);
    // Reached when at least one side is a number: '10' against 9 compares 10 with 9 and gives 1.
    std::int64_t x = as ? parseNumber(*as) : std::get<std::int64_t>(a);
    std::int64_t y = bs ? parseNumber(*bs) : std::get<std::int64_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// c is a three-way result of which only the sign counts, so it need not be exactly -1 or 1.
bool holds(CompareOp op, int c) {
    switch (op) {
    case CompareOp::Eq:
        return c == 0;
    case CompareOp::Ne:
        return c != 0;
    case CompareOp::Lt:
        return c < 0;
    case CompareOp::Gt:
        return c > 0;
    case CompareOp::Le:
        return c <= 0;
    case CompareOp::Ge:
        return c >= 0;
    }
    return false;
}

// The lexer has already folded ~= into Ne, so it comes out as <> here.
std::string_view sqlOperator(CompareOp op) {
    switch (op) {
    case CompareOp::Eq:
        return "=";
    case CompareOp::Ne:
        return "<>";
    case CompareOp::Lt:
        return "<";
    case CompareOp::Gt:
        return ">";
    case CompareOp::Le:
        return "<=";
    case CompareOp::Ge:
        return ">=";
    }
    return "=";
}

// A name resolves through the caller first, then through the binding scopes.
// A view without bytes counts as unknown rather than being read.
Var resolveVar(const Node& n, const VarResolver& resolve) {
    std::optional<Var> v;
    if (resolve) v = resolve(n.text);
    if (!v || !*v) v = lookup(n.text);
    if (!v || !*v) unknownName(n);
    return *v;
}

// Conditions come out as the numbers 1 and 0, so truthy works on the result of any node. Names are
// resolved and read again on each call, so the result follows the variables' present contents.
Value eval(const Node& n, const VarResolver& resolve) {
    using K = Node::Kind;
    switch (n.kind) {
    case K::Name:
        return valueOf(resolveVar(n, resolve));
    case K::Text:
        return n.text;
    case K::Number:
        return n.number;
    case K::Compare:
        return std::int64_t{
            holds(n.op, compareValues(eval(*n.kids[0], resolve), eval(*n.kids[1], resolve)))};
    case K::Not:
        return std::int64_t{!truthy(eval(*n.kids[0], resolve))};
    case K::And:
    case K::Or: {
        // Every operand is evaluated, so that an unknown name is reported
        // whatever the data, not only when the record reaches it.
        bool any = false, all = true;
        for (const auto& k : n.kids) {
            bool b = truthy(eval(*k, resolve));
            any = any || b;
            all = all && b;
        }
        return std::int64_t{n.kind == K::And ? all : any};
    }
    }
    return std::int64_t{0};
}

// --- SQL -----------------------------------------------------------------------

struct Operand {
    std::string column; // empty: a value
    const Field* field = nullptr;
    // Used in place of column in a comparison of numbers; when it is empty, side() refuses that
    // comparison.
    std::string number; // a text column read as a number
    // The placeholder for a text value set against this column; when empty, a plain ? is written.
    std::string textMarker;
    Value value;

    // Whether the evaluator sees a number here: then the comparison is of numbers.
    bool numeric() const {
        if (!column.empty()) return field && !isText(field->type);
        return std::holds_alternative<std::int64_t>(value);
    }
};

class SqlWriter {
  public:
    // Only a reference to the resolver is kept, so it must outlive the writer. An empty function
    // is allowed and leaves names to the binding scopes.
    explicit SqlWriter(const SqlResolver& resolve) : resolve_(resolve) {}

    // Each part gets its own brackets, so the grouping does not depend on SQL's precedence. With
    // three columns, A = 1 OR B = 2 AND C = 3 becomes ((A = ?) OR ((B = ?) AND (C = ?))) with the
    // parameters 1, 2, 3.
    std::string condition(const Node& n) {
        using K = Node::Kind;
        switch (n.kind) {
        case K::Compare:
            return comparison(n);
        case K::Not:
            return "(NOT " + condition(*n.kids[0]) + ")";
        case K::And:
        case K::Or: {
            std::string s = "(";
            for (std::size_t i = 0; i < n.kids.size(); ++i) {
                if (i) s += n.kind == K::And ? " AND " : " OR ";
                s += condition(*n.kids[i]);
            }
            return s + ")";
        }
        default:
            return truth(n);
        }
    }

    // One for each placeholder, in the order in which the placeholders stand in the SQL text.
    std::vector<SqlParam> params;

  private:
    Operand operand(const Node& n) {
        if (n.kind == Node::Kind::Text) return {.value = n.text};
        if (n.kind == Node::Kind::Number) return {.value = n.number};
        std::optional<SqlName> name = resolve_ ? resolve_(n.text) : std::nullopt;
        if (name && !name->column.empty())
            return {.column = name->column,
                    .field = name->field,
                    .number = name->number,
                    .textMarker = name->textMarker};
        // A variable's content is taken now, so a condition already written does not follow later
        // changes; toSql has to run again for that.
        std::optional<Var> v = name ? name->value : std::nullopt;
        if (!v || !*v) v = lookup(n.text);
        if (!v || !*v) unknownName(n);
        // Padding is the driver's business (comparedWith); the value itself
        // carries none.
        if (isText(v->type)) return {.value = v->trimmed()};
        return {.value = v->number()};
    }

    // A number against a text compares numbers (compareValues): a text
    // column is then read as a number, a text value converted here.
    std::string side(const Operand& o, const Operand& other, bool numbers) {
        if (!o.column.empty()) {
            if (!numbers || o.numeric()) return o.column;
            if (o.number.empty())
                throw ExpressionError("text column " + o.column +
                                      " cannot be compared with a number in SQL");
            return o.number;
        }
        SqlParam& p = params.emplace_back();
        p.value = o.value;
        p.comparedWith = other.field;
        if (numbers) {
            if (auto* s = std::get_if<std::string>(&o.value)) p.value = parseNumber(*s);
            // A text column read as a number is no longer compared by its own text, so its field
            // must not go along with the value.
            if (!other.numeric()) p.comparedWith = nullptr;
        }
        return !numbers && !other.textMarker.empty() ? other.textMarker : "?";
    }

    std::string comparison(const Node& n) {
        Operand l = operand(*n.kids[0]);
        Operand r = operand(*n.kids[1]);
        // Without a column the outcome is known now; deciding it here keeps
        // the evaluator's rules (trailing spaces, numbers against texts).
        if (l.column.empty() && r.column.empty())
            return constant(holds(n.op, compareValues(l.value, r.value)));
        // One number is enough to make the comparison numeric, as in compareValues. A text column
        // against 5 is written in its number form with the parameter 5; a numeric column against
        // '5' keeps its name, and the text is converted to 5.
        bool numbers = l.numeric() || r.numeric();
        // Each call may append a parameter, so the left side must come first and in a statement of
        // its own: within one chain of + the order of the calls would not be fixed, and values
        // could land on the wrong placeholders.
        std::string ls = side(l, r, numbers);
        std::string rs = side(r, l, numbers);
        return "(" + ls + " " + std::string(sqlOperator(n.op)) + " " + rs + ")";
    }

    // An operand standing alone as a condition: true when non-zero or non-blank.
    std::string truth(const Node& n) {
        Operand o = operand(n);
        if (o.column.empty()) return constant(truthy(o.value));
        bool text = o.field && isText(o.field->type);
        params.push_back({text ? Value{std::string()} : Value{std::int64_t{0}}, o.field});
        return "(" + o.column + " <> " + (text && !o.textMarker.empty() ? o.textMarker : "?") + ")";
    }

    // Brings no parameter with it, so placeholders and params stay in step.
    static std::string constant(bool b) { return b ? "(1 = 1)" : "(1 = 0)"; }

    const SqlResolver& resolve_;
};

// Walks left to right and keeps the first spelling met: EMP:Id followed by emp:id gives the single
// entry EMP:Id.
void collectNames(const Node& n, std::vector<std::string>& out) {
    if (n.kind == Node::Kind::Name) {
        for (const std::string& s : out)
            if (equalsNoCase(s, n.text)) return;
        out.push_back(n.text);
    }
    for (const auto& k : n.kids)
        collectNames(*k, out);
}

} // namespace

// Defaulted here, below the definition of ExprNode, because destroying the tree needs the complete
// type.
Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

Expression Expression::parse(std::string_view text) {
    Expression e;
    e.text_ = text;
    // Without a root, test gives true, evaluate gives 1, names gives an empty list and toSql a
    // default SqlCondition.
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return e;
    // The nodes hold copies of names and texts, so the tree does not refer back to the parser or
    // its tokens.
    e.root_ = Parser(e.text_).parseAll();
    return e;
}

std::vector<std::string> Expression::names() const {
    std::vector<std::string> out;
    if (root_) collectNames(*root_, out);
    return out;
}

bool Expression::test(std::function<std::optional<Var>(std::string_view)> resolve) const {
    return !root_ || truthy(eval(*root_, resolve));
}

Value Expression::evaluate(std::function<std::optional<Var>(std::string_view)> resolve) const {
    if (!root_) return std::int64_t{1};
    // Unlike test, this hands back the value itself: a name alone gives its content, a comparison
    // 1 or 0.
    return eval(*root_, resolve);
}

SqlCondition
Expression::toSql(const std::function<std::optional<SqlName>(std::string_view)>& resolve) const {
    if (!root_) return {};
    SqlWriter w(resolve);
    SqlCondition c;
    // Must come before the params are moved out, since writing the condition is what fills them.
    c.sql = w.condition(*root_);
    c.params = std::move(w.params);
    return c;
}

} // namespace qv::rt
