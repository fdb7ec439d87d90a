// The report over the real driver: refusals with their SQLSTATE, rows the
// reference agrees with, a wrong row caught, and cells that show what the
// view browses show under the same options.
#include "fixture.hpp"

#include "list/sql_line.hpp"
#include "platform/odbc/connection.hpp"

#include <regex>

namespace qv::test {
namespace {

using ReportCells = ReportTest;

TEST_P(ReportCells, RefusedOptionSetsCarryTheirSqlStateAndMessage) {
    fill();
    reports::Report r = makeReport();
    ASSERT_EQ(r.views.size(), 8u);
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

// The cell of a view under a set of options holds what the view browse,
// opened under the same options, shows on its second tab.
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
        for (const Set& s : sets) {
            std::size_t i = setIndex(s.type, s.nesting, s.pk);
            const reports::Cell& c = viewOf(r, in.procedure).cells[i];
            SCOPED_TRACE(std::string(in.procedure) + " under " + reports::optionSets()[i].label());
            dict::globals().driverOptions.assign(reports::optionSets()[i].options());
            // View Open Error at each open, tab change and move of a refused view.
            if (!c.accepted)
                for (int k = 0; k < 8; ++k) h.answer(rt::button::Ok);
            rt::Window& w = open(in.procedure);
            h.chooseTab(w, 2, 2);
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
    for (const auto& m : h.messages()) EXPECT_EQ(m.caption, "View Open Error") << m.text;
    dict::globals().driverOptions.assign("");
}

INSTANTIATE_TEST_SUITE_P(Dsn, ReportCells, ::testing::ValuesIn(testDsns));

} // namespace
} // namespace qv::test
