// The ODBC driver's tests run against every database that the test command
// started (QV_TEST_DSNS); a database not listed is skipped. Each test builds
// the tables it needs; a second station is a second connection (the DSN's
// twin with the suffix "2") with tables of its own over the same database.
#pragma once

#include "support/test_dsns.hpp"

#include "dictionary/dictionary.hpp"
#include "platform/odbc/connection.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/runtime/file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qv::odbc::test {

using qv::test::haveDsn;

inline const rt::TableDecl& declaration(std::string_view label) {
    for (const rt::TableDecl& d : dict::declarations())
        if (d.label == label) return d;
    throw std::invalid_argument("no declaration " + std::string(label));
}

// One station: its own connect and options strings and its own tables.
struct Station {
    explicit Station(const std::string& dsn, std::string_view options = "")
        : connect(dsn), opts(options) {}
    rt::FixedString<80> connect, opts;
    std::vector<std::unique_ptr<rt::Table>> tables;

    rt::Table& table(const rt::TableDecl& d) {
        tables.push_back(std::make_unique<rt::Table>(d, &connect, &opts));
        return *tables.back();
    }
    rt::Table& table(std::string_view label) { return table(declaration(label)); }
    ~Station() {
        for (auto& t : tables)
            if (t->isOpen()) t->close();
    }
};

class OdbcTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!haveDsn(GetParam())) GTEST_SKIP() << GetParam() << " is not in QV_TEST_DSNS";
        registerDriver();
    }
    std::string dsn() const { return GetParam(); }
    std::string secondDsn() const { return GetParam() + "2"; }

    // A connection of the test's own, for SQL the driver never sends.
    void sql(const std::string& text) {
        rt::Error e;
        auto c = Connection::get(dsn(), e);
        ASSERT_TRUE(c) << e.driverText;
        rt::Error r = c->run(text);
        ASSERT_EQ(r.code, 0) << text << ": " << r.driverText;
    }
    std::string ident(std::string_view name) {
        rt::Error e;
        auto c = Connection::get(dsn(), e);
        return c ? c->dialect().ident(name) : std::string(name);
    }
};

// Creates the table empty and opens it.
inline void fresh(rt::Table& t) {
    t.create();
    ASSERT_EQ(rt::errorCode(), 0) << rt::lastError().driverText;
    t.open();
    ASSERT_EQ(rt::errorCode(), 0) << rt::lastError().driverText;
}

inline int code() {
    return rt::errorCode();
}
inline std::string driverText() {
    return rt::lastError().driverText;
}

inline void setPerson(rt::Table& t, int id, std::string_view name, std::string_view state,
                      int salesman, std::string_view home = "Home") {
    t.clear();
    t.field("ID").setNumber(id);
    t.field("NAME").setText(name);
    t.field("HOME").setText(home);
    t.field("State").setText(state);
    t.field("Salesman").setNumber(salesman);
}

inline void addPerson(rt::Table& t, int id, std::string_view name, std::string_view state,
                      int salesman, std::string_view home = "Home") {
    setPerson(t, id, name, state, salesman, home);
    t.add();
    ASSERT_EQ(code(), 0) << "adding " << id << ": " << driverText();
}

} // namespace qv::odbc::test
