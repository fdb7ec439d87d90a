// The report over the real driver: refusals with their SQLSTATE, rows the
// reference agrees with, a wrong row caught, and cells that show what the
// view browses show under the same options.
#include "fixture.hpp"

#include "list/sql_line.hpp"
#include "platform/odbc/connection.hpp"
#include "platform/odbc/keyset.hpp"

#include <algorithm>
#include <regex>
#include <set>

namespace qv::test {
namespace {

using ReportCells = ReportTest;

TEST_P(ReportCells, RefusedOptionSetsCarryTheirSqlStateAndMessage) {
    fill();
    reports::Report r = makeReport();
    ASSERT_EQ(r.views.size(), 22u) << "eight views, each in the order of each of its tabs";
    std::size_t refused = 0;
    for (const reports::ViewResult& v : r.views) {
        ASSERT_EQ(v.cells.size(), reports::optionSets().size());
        for (const reports::Cell& c : v.cells) {
            if (c.accepted) continue;
            ++refused;
            EXPECT_TRUE(std::regex_match(c.sqlState, std::regex("[0-9A-Z]{5}"))) << c.sqlState;
            EXPECT_FALSE(c.message.empty());
            EXPECT_FALSE(c.refusedSql.text.empty());
        }
    }
    EXPECT_GT(refused, 0u) << "a database refuses the stacked ON clauses of two parents";
    // Two parents, stacked ON clauses without nesting: both databases say no.
    const reports::Cell& c = viewOf(r, "ChildParentParent").cells[setIndex("FirstSQL", "FALSE", false)];
    if (GetParam() == "QvTestSqlite" || GetParam() == "QvTestPg") {
        EXPECT_FALSE(c.accepted);
        EXPECT_EQ(c.sqlState, sqlite() ? "HY000" : "42P01");
        // The page and the file carry the state and the message.
        std::string page = reports::html(r), table = reports::csv(r);
        EXPECT_NE(page.find("<code>" + c.sqlState + "</code>"), std::string::npos);
        std::string quoted;
        for (char ch : c.message) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        EXPECT_NE(table.find("\"no\",\"" + c.sqlState + "\",\"" + quoted + "\""), std::string::npos);
    }
}

TEST_P(ReportCells, EveryAcceptedCellHasTheReferenceRows) {
    fill(70);
    reports::Report r = makeReport();
    for (const reports::ViewResult& v : r.views)
        for (std::size_t i = 0; i < v.cells.size(); ++i) {
            const reports::Cell& c = v.cells[i];
            if (!c.accepted) continue;
            EXPECT_TRUE(c.rowsEqual) << v.view << " " << reports::optionSets()[i].label() << ": "
                                     << c.difference << c.readError;
            EXPECT_EQ(c.rowsRead, c.rowsExpected);
            EXPECT_TRUE(c.readToEnd);
            EXPECT_EQ(c.first.rows.size(), std::min<std::size_t>(30, c.rowsRead));
            EXPECT_EQ(c.last.rows.size(), c.first.rows.size());
        }
    // With missing parents the inner join lists fewer rows than the outer ones.
    const reports::ViewResult& cp = viewOf(r, "ChildParent");
    EXPECT_EQ(cp.cells[setIndex("Microsoft", "TRUE", true)].rowsExpected, 70u);
    EXPECT_LT(cp.cells[setIndex("Inner", "TRUE", true)].rowsExpected, 70u);
}

TEST_P(ReportCells, ARowThatDiffersFromTheReferenceIsNamed) {
    fill(20);
    reports::Checker c;
    ASSERT_FALSE(c.prepare());
    // Another station renames Florida after the reference was read.
    sql("UPDATE VexTestSta SET NAME = 'Renamed' WHERE ID = 'FL'");
    c.step(); // ChildParent under the first option set
    const reports::Cell& cell = c.report().views[0].cells[0];
    ASSERT_TRUE(cell.accepted);
    EXPECT_FALSE(cell.rowsEqual);
    EXPECT_NE(cell.difference.find("STA:NAME read \"Renamed\", expected \"Florida\""), std::string::npos)
        << cell.difference;
    EXPECT_EQ(cell.rowsRead, cell.rowsExpected);
}

TEST_P(ReportCells, AViewReadLongerThanTheLimitIsComparedAsFarAsRead) {
    fill(70);
    reports::Checker c;
    c.setReadLimit(0);
    ASSERT_FALSE(c.prepare());
    c.step(); // ChildParent under the first option set
    const reports::Cell& cell = c.report().views[0].cells.at(0);
    EXPECT_TRUE(cell.accepted);
    EXPECT_FALSE(cell.readToEnd);
    EXPECT_TRUE(cell.rowsEqual) << cell.difference;
    EXPECT_EQ(cell.rowsRead, 31u) << "the first page whole, and the row that met the limit";
    EXPECT_EQ(cell.rowsExpected, 70u);
    EXPECT_EQ(cell.last.rows.size(), 30u) << "the last page is read all the same";
    std::string page = reports::html(c.report());
    EXPECT_NE(page.find("then the time limit stopped the reading"), std::string::npos);
}

// A read that waits for a lock until the wait runs out says nothing of the
// joins (another station writing, a server going down): the check is made
// again, and its cell is the one it gives without the lock.
TEST_P(ReportCells, ALockWaitThatRunsOutGetsTheCheckMadeAgain) {
    if (!sqlite()) GTEST_SKIP() << "the servers' reads wait for a writer without a limit";
    fill();
    reports::Checker c;
    ASSERT_FALSE(c.prepare());
    rt::Error e;
    auto writer = odbc::Connection::get(GetParam() + "2", e);
    ASSERT_TRUE(writer) << e.driverText;
    ASSERT_FALSE(writer->run("BEGIN EXCLUSIVE")) << "a writer that keeps every reader out";
    c.step(); // waits the data source's Timeout, twice
    writer->run("COMMIT");
    EXPECT_EQ(c.report().repeated, 1u);
    EXPECT_EQ(c.done(), 0u) << "no cell of a wait that ran out";
    while (c.done() < 1 && c.step()) {}
    ASSERT_EQ(c.done(), 1u);
    const reports::Cell& cell = c.report().views[0].cells.at(0);
    EXPECT_TRUE(cell.accepted) << cell.message;
    EXPECT_TRUE(cell.rowsEqual) << cell.difference << cell.readError;
    EXPECT_TRUE(cell.readError.empty()) << cell.readError;
}

// The cell of a view in the order of a tab under a set of options holds
// what the view browse, opened under the same options, shows on that tab.
TEST_P(ReportCells, CellsShowWhatTheViewBrowsesShow) {
    fill(70);
    reports::Report r = makeReport();
    struct Set {
        std::string_view type, nesting;
        bool pk;
    };
    const Set sets[] = {{"", "TRUE", false},       {"Microsoft", "TRUE", true},
                        {"Inner", "Partial", false}, {"None", "FALSE", true},
                        {"FirstSQL", "FALSE", false}, {"Watcom", "Partial", true}};
    for (const views::Instance& in : views::instances())
        for (int tab = 1; tab <= static_cast<int>(in.tabs.size()); ++tab) {
            for (const Set& s : sets) {
                std::size_t i = setIndex(s.type, s.nesting, s.pk);
                const reports::Cell& c = viewOf(r, in.procedure, tab).cells[i];
                SCOPED_TRACE(std::string(in.procedure) + " on tab " + std::to_string(tab) + " under " +
                             reports::optionSets()[i].label());
                dict::globals().driverOptions.assign(reports::optionSets()[i].options());
                // View Open Error at each open, tab change and move of a refused view.
                if (!c.accepted)
                    for (int k = 0; k < 8; ++k) h.answer(rt::button::Ok);
                rt::Window& w = open(in.procedure);
                h.chooseTab(w, 2, tab);
                h.scroll(w, 1, rt::ev::ScrollTop);
                auto page = [&] {
                    std::vector<std::vector<std::string>> rows;
                    std::vector<std::vector<std::string>> cols;
                    for (std::string_view f : in.shown) cols.push_back(column(w, f));
                    for (std::size_t row = 0; !cols.empty() && row < cols[0].size(); ++row) {
                        rows.emplace_back();
                        for (auto& col : cols) rows.back().push_back(col[row]);
                    }
                    return rows;
                };
                if (!c.accepted) {
                    EXPECT_TRUE(page().empty());
                    EXPECT_EQ(sqlLine(w, in.procedure), list::sqlLine(c.refusedSql));
                } else {
                    EXPECT_EQ(page(), c.first.rows);
                    EXPECT_EQ(sqlLine(w, in.procedure), list::sqlLine(c.first.sql));
                    h.scroll(w, 1, rt::ev::ScrollBottom);
                    EXPECT_EQ(page(), c.last.rows);
                    EXPECT_EQ(sqlLine(w, in.procedure), list::sqlLine(c.last.sql));
                }
                h.closeWindow(w);
            }
        }
    for (const auto& m : h.messages()) EXPECT_EQ(m.caption, "View Open Error") << m.text;
    dict::globals().driverOptions.assign("");
}

// Every view in the order of each of its tabs, one row of cells per tab in
// the tabs' order; the first page follows that order, and the page, the
// file and the progress name it.
TEST_P(ReportCells, EachViewIsCheckedInTheOrderOfEachOfItsTabs) {
    fill(12);
    reports::Checker checker;
    ASSERT_FALSE(checker.prepare());
    EXPECT_EQ(checker.total(), 22u * reports::optionSets().size());
    EXPECT_EQ(checker.next(), "ChildParent by PER:PerID ((Default), Full, pk off)");
    while (checker.step()) {}
    const reports::Report& r = checker.report();
    std::vector<std::string> got, want;
    for (const reports::ViewResult& v : r.views)
        got.push_back(v.view + " " + std::to_string(v.tab) + " " + v.order);
    for (const views::JoinedView& jv : views::joinedViews()) {
        const views::Instance& in = *views::instance(jv.name);
        for (std::size_t t = 0; t < in.tabs.size(); ++t)
            want.push_back(std::string(in.procedure) + " " + std::to_string(t + 1) + " " +
                           std::string(in.tabs[t].key));
    }
    EXPECT_EQ(got, want);
    // Persons 1..12; salesmen 1, 2, 99, 0, 1 in turn: persons 4 and 9 have 0.
    const std::size_t pk = setIndex("Microsoft", "TRUE", true), noPk = setIndex("", "TRUE", false);
    for (std::size_t i : {pk, noPk}) {
        SCOPED_TRACE(reports::optionSets()[i].label());
        const reports::Cell& byId = viewOf(r, "ChildParent", 1).cells[i];
        ASSERT_TRUE(byId.rowsEqual) << byId.difference << byId.readError;
        ASSERT_EQ(byId.first.rows.size(), 12u);
        EXPECT_EQ(byId.first.rows[0][0], "Per 1");
        EXPECT_EQ(byId.first.rows[11][0], "Per 12");
        const reports::Cell& bySalesman = viewOf(r, "ChildParent", 3).cells[i];
        ASSERT_TRUE(bySalesman.rowsEqual) << bySalesman.difference << bySalesman.readError;
        ASSERT_EQ(bySalesman.first.rows.size(), 12u);
        EXPECT_EQ(bySalesman.first.rows[0][0], "Per 4");
        EXPECT_EQ(bySalesman.first.rows[1][0], "Per 9");
    }
    EXPECT_THROW(viewOf(r, "ChildParentGP", 3), std::invalid_argument) << "two tabs";
    std::string page = reports::html(r), table = reports::csv(r);
    EXPECT_NE(page.find("<small>tab 3: PER:SalesmanKey</small>"), std::string::npos);
    EXPECT_NE(page.find("<small>tab 1: EMP:PK</small>"), std::string::npos);
    EXPECT_NE(table.find("\"ChildParent\",\"PER:SalesmanKey\""), std::string::npos);
}

namespace {

std::string escaped(std::string_view s) {
    std::string out;
    for (char c : s) switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    return out;
}

std::string trimmed(const odbc::Cell& c) {
    std::string s = std::holds_alternative<std::string>(c) ? std::get<std::string>(c) : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace

// 35 persons in each state, the blank one first and ZZ last: with the
// primary key out of ORDER BY, the first and the last page lie inside a run
// of equal keys longer than a block, read by its primary keys.
TEST_P(ReportCells, TheFirstPageSqlOfALongRunOfEqualKeysRunAloneListsThePage) {
    fill(140);
    reports::Report r = childParent();
    rt::Error e;
    auto conn = odbc::Connection::get(GetParam(), e);
    ASSERT_TRUE(conn) << e.driverText;
    std::size_t checked = 0;
    for (std::size_t i = 0; i < reports::optionSets().size(); ++i) {
        const reports::Cell& c = r.views[0].cells[i];
        if (!c.accepted || reports::optionSets()[i].usePrimary) continue;
        SCOPED_TRACE(reports::optionSets()[i].label());
        ++checked;
        const rt::SentSql& sql = c.first.sql;
        EXPECT_NE(sql.text.find(" ORDER BY "), std::string::npos) << sql.text;
        EXPECT_FALSE(sql.params.empty()) << "the run's key is a bound value: " << sql.text;
        odbc::Statement st(*conn, sql.text);
        ASSERT_TRUE(st.execute(odbc::boundValues(sql))) << st.diagnostic().message;
        std::vector<odbc::Row> rows;
        std::size_t columns = st.columnNames().size();
        ASSERT_GE(columns, 2u);
        ASSERT_TRUE(st.fetchAll(std::vector<odbc::ColumnType>(columns, {true, 64}), 30, rows));
        // The select lists the person's name and home first, as the page shows them.
        std::vector<std::vector<std::string>> got, want;
        for (const odbc::Row& row : rows) got.push_back({trimmed(row[0]), trimmed(row[1])});
        for (const auto& row : c.first.rows) want.push_back({row[0], row[1]});
        ASSERT_EQ(want.size(), 30u);
        EXPECT_EQ(got, want) << sql.text;
    }
    EXPECT_GT(checked, 0u);
}

// Each accepted cell keeps the database's own plan of its last page's
// statement, asked with the values that statement was sent with (the
// last page of a long run has its key bound), in the page escaped and in
// the file.
TEST_P(ReportCells, AnAcceptedCellKeepsTheDatabasesPlanOfItsLastPage) {
    fill(140);
    reports::Report r = childParent();
    const std::string page = reports::html(r), table = reports::csv(r);
    EXPECT_NE(table.find("\"last page plan\""), std::string::npos);
    std::size_t bound = 0;
    for (std::size_t i = 0; i < reports::optionSets().size(); ++i) {
        const reports::Cell& c = r.views[0].cells[i];
        if (!c.accepted) continue;
        SCOPED_TRACE(reports::optionSets()[i].label() + ": " + c.last.sql.text);
        EXPECT_EQ(c.planError, "");
        ASSERT_FALSE(c.plan.columns.empty());
        ASSERT_FALSE(c.plan.rows.empty());
        if (!c.last.sql.params.empty()) ++bound;
        std::string all;
        for (const auto& row : c.plan.rows)
            for (const std::string& v : row) all += v + "\n";
        // The person table by its alias, in each database's words.
        EXPECT_NE(all.find("t0"), std::string::npos) << all;
        if (sqlite()) {
            EXPECT_TRUE(all.find("SCAN") != std::string::npos ||
                        all.find("SEARCH") != std::string::npos) << all;
        } else if (GetParam() == "QvTestPg") {
            EXPECT_NE(all.find("Scan"), std::string::npos) << all;
        } else {
            auto at = std::find(c.plan.columns.begin(), c.plan.columns.end(), "table");
            ASSERT_NE(at, c.plan.columns.end());
            std::set<std::string> tables;
            const auto column = static_cast<std::size_t>(at - c.plan.columns.begin());
            for (const auto& row : c.plan.rows) tables.insert(row[column]);
            EXPECT_TRUE(tables.count("t0"));
            if (c.last.sql.lookups.empty()) {
                EXPECT_TRUE(tables.count("t1")) << "the state joined";
            }
        }
        for (const auto& row : c.plan.rows)
            for (const std::string& v : row) {
                EXPECT_NE(page.find("<td><code>" + escaped(v) + "</code></td>"), std::string::npos)
                    << v;
            }
        std::string first;
        for (std::size_t k = 0; k < c.plan.rows[0].size(); ++k)
            first += (k ? " | " : "") + c.plan.rows[0][k];
        std::string quoted;
        for (char ch : first) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        EXPECT_NE(table.find(quoted), std::string::npos) << first;
    }
    EXPECT_GT(bound, 0u) << "a last page with bound values";
    EXPECT_NE(page.find("Time of the last page"), std::string::npos);
    EXPECT_NE(page.find("box-shadow:inset 0 -6px 0 #"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dsn, ReportCells, ::testing::ValuesIn(testDsns));

} // namespace
} // namespace qv::test
