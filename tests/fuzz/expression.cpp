// Filter expressions: any text either parses or is refused as an expression
// error; what parses evaluates over every row of a small table, renders as
// SQL, and SQLite (through the real driver manager) selects exactly the rows
// the evaluator passes.
#include "platform/odbc/connection.hpp"
#include "platform/runtime/binding.hpp"
#include "platform/runtime/expr.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace qv;

namespace {

const rt::Layout layout{{"F:ID", rt::FieldType::Long},
                        {"F:N", rt::FieldType::Long},
                        {"F:T", rt::FieldType::String, 8},
                        {"F:U", rt::FieldType::String, 24}};

struct Row {
    std::int32_t n;
    const char* t;
    const char* u;
};

// Texts that read as numbers and texts that do not, against numbers around them.
const Row rows[] = {
    {10, "10", "abc"},
    {-3, " 7", "-3x"},
    {0, "abc", ""},
    {2147483647, "-3x", "99999999999999999999"},
    {-2147483647 - 1, "", "+4"},
    {5, "+4", "\t5"},
    {7, "99999999", "10"},
    {4, "\t5", "Jos\xC3\xA9"},
    {1, "Jos\xC3\xA9", "ABC"},
    {-1, "-0", " -7"},
    {100, "  -12ab", "- 5"},
    {3, "ABC", "9223372036854775808"},
};

std::shared_ptr<odbc::Connection> connection;
std::vector<std::vector<std::byte>> records;
rt::FixedString<8> textVar("10");
std::int32_t numberVar = 7;

[[noreturn]] void wrong(const std::string& what, std::string_view input) {
    std::fprintf(stderr, "expression: %s\n  input: \"%.*s\"\n", what.c_str(),
                 static_cast<int>(input.size()), input.data());
    std::abort();
}

const odbc::Dialect& dialect() {
    return connection->dialect();
}
std::string column(const rt::Field& f) {
    return "t0." + dialect().ident(f.name.substr(2));
}

// A private data source over a SQLite file of its own.
void connect() {
    char folder[] = "/tmp/qv-fuzz-expression.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::string ini = std::string(folder) + "/odbc.ini";
    std::ofstream(ini) << "[QvFuzzSqlite]\nDriver = SQLite3\nDatabase = " << folder << "/fuzz.db\n";
    setenv("ODBCINI", ini.c_str(), 1);
    rt::Error e;
    connection = odbc::Connection::get("QvFuzzSqlite", e);
    if (!connection) {
        std::fprintf(stderr, "expression: no SQLite data source: %s\n", e.driverText.c_str());
        std::abort();
    }
    std::string create = "CREATE TABLE QvFuzz (";
    for (std::size_t i = 0; i < layout.count(); ++i)
        create += (i ? ", " : "") + dialect().ident(layout[i].name.substr(2)) + " " +
                  dialect().columnType(layout[i]);
    if (connection->run(create + ")")) std::abort();
    std::int32_t id = 0;
    for (const Row& r : rows) {
        std::vector<std::byte>& rec = records.emplace_back(layout.size());
        rt::Var::of(rec.data(), layout[0]).setNumber(++id);
        rt::Var::of(rec.data(), layout[1]).setNumber(r.n);
        rt::Var::of(rec.data(), layout[2]).setText(r.t);
        rt::Var::of(rec.data(), layout[3]).setText(r.u);
        // Stored right-trimmed, as the driver stores texts.
        std::vector<odbc::Param> values{
            odbc::Param::integer(id), odbc::Param::integer(r.n),
            odbc::Param::string(rt::Var::of(rec.data(), layout[2]).trimmed()),
            odbc::Param::string(rt::Var::of(rec.data(), layout[3]).trimmed())};
        if (connection->run("INSERT INTO QvFuzz VALUES (?, ?, ?, ?)", values)) std::abort();
    }
}

std::vector<std::int64_t> evaluated(const rt::Expression& ex) {
    std::vector<std::int64_t> out;
    for (std::vector<std::byte>& rec : records) {
        auto resolve = [&](std::string_view name) -> std::optional<rt::Var> {
            int f = layout.find(name);
            if (f < 0) return std::nullopt;
            return rt::Var::of(rec.data(), layout[static_cast<std::size_t>(f)]);
        };
        if (ex.test(resolve)) out.push_back(rt::Var::of(rec.data(), layout[0]).number());
    }
    return out;
}

std::vector<std::int64_t> selected(const rt::SqlCondition& c, std::string_view input) {
    std::vector<odbc::Param> params;
    for (const rt::SqlParam& p : c.params) {
        if (const auto* s = std::get_if<std::string>(&p.value))
            params.push_back(odbc::Param::string(std::string(rt::trimRight(*s))));
        else
            params.push_back(odbc::Param::bigint(std::get<std::int64_t>(p.value)));
    }
    std::string sql = "SELECT t0." + dialect().ident("ID") + " FROM QvFuzz t0";
    if (!c.sql.empty()) sql += " WHERE " + c.sql;
    sql += " ORDER BY 1";
    odbc::Statement st(*connection, sql);
    std::vector<odbc::Row> result;
    if (!st.execute(params) || !st.fetchAll({{false, 0}}, 100, result))
        wrong("the database refused " + sql + ": " + st.diagnostic().message, input);
    std::vector<std::int64_t> out;
    for (const odbc::Row& r : result)
        out.push_back(std::get<std::int64_t>(r[0]));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    connect();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Filters are short program texts; SQLite nests a long AND chain as deep
    // as it is long (at most 1000 levels).
    if (size > 1024) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    rt::Expression ex;
    try {
        ex = rt::Expression::parse(input);
    } catch (const rt::ExpressionError&) {
        return 0;
    }
    rt::ScopeGuard scope;
    rt::bind("V:TEXT", textVar.var());
    rt::bind("V:NUMBER", rt::Var::of(numberVar));
    std::vector<std::int64_t> passed;
    bool evaluates = true;
    try {
        passed = evaluated(ex);
    } catch (const rt::ExpressionError&) {
        evaluates = false; // an unknown name
    }
    rt::SqlCondition sql;
    try {
        sql = ex.toSql([](std::string_view name) -> std::optional<rt::SqlName> {
            int f = layout.find(name);
            if (f < 0) return std::nullopt;
            const rt::Field& field = layout[static_cast<std::size_t>(f)];
            return rt::SqlName{column(field), &field, {}, dialect().textAsNumber(column(field))};
        });
    } catch (const rt::ExpressionError& e) {
        if (evaluates)
            wrong(std::string("rendered with an error the evaluator had not: ") + e.what(), input);
        return 0;
    }
    if (!evaluates) wrong("rendered although it does not evaluate", input);
    if (selected(sql, input) != passed) wrong("SQLite selects other rows: " + sql.sql, input);
    return 0;
}
