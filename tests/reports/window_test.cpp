// The report from the Reports menu, driven as a user would: the data
// sources to check, the progress window with Cancel, then Open and Save As
// in the window that follows.
#include "fixture.hpp"

#include "reports/atonce.hpp"

#include "platform/odbc/connection.hpp"
#include "platform/odbc/sources.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view Sources = "JOINREPORT$SOURCESWINDOW";
constexpr std::string_view Progress = "JOINREPORT$PROGRESSWINDOW";
constexpr int SourceList = 2, SourcesOk = 4, SourcesCancel = 5, Space = 0x20;
constexpr std::string_view Done = "JOINREPORT$DONEWINDOW";
constexpr int Cancel = 4, Summary = 1, Saved = 2, Open = 3, Save = 4, Close = 5;

class ReportWindow : public ReportTest {
  protected:
    // The report of the data source in force, as the chooser offers it.
    void start(int timerRounds = 100000) {
        rt::Window& w = choose();
        EXPECT_EQ(checked(w), std::vector<std::string>{GetParam()});
        w.input(rt::ev::Accepted, SourcesOk);
        h.run(timerRounds);
    }
    rt::Window& choose() {
        rt::runtime().start("frame", [] { reports::JoinReport(); }, 50000);
        h.run();
        return h.get(Sources);
    }
    // The names in the chooser's list, and those checked.
    static std::vector<std::string> rows(rt::Window& w, bool checkedOnly = false) {
        rt::Queue& q = *w.control(SourceList)->queue;
        std::vector<std::string> out;
        for (std::size_t i = 1; q.get(i); ++i)
            if (!checkedOnly || !q.field(0).trimmed().empty()) out.push_back(q.field(2).trimmed());
        return out;
    }
    static std::vector<std::string> checked(rt::Window& w) { return rows(w, true); }
    static int rowOf(rt::Window& w, const std::string& dsn) {
        std::vector<std::string> all = rows(w);
        auto at = std::find(all.begin(), all.end(), dsn);
        return at == all.end() ? 0 : static_cast<int>(at - all.begin()) + 1;
    }
};

// From the menu, the checks made at once in processes of the program give
// the cells that one at a time gives, and the window counts them as they end.
TEST_P(ReportWindow, ChecksAtOnceInProcessesOfTheProgramGiveTheCellsOfOne) {
#ifndef QV_PROGRAM
    GTEST_SKIP() << "the program is not built (no Qt)";
#else
    fill();
    const auto want = untimedCsv(reports::csv(makeReport()));
    closeAll();
    reports::setCheckingProcesses(QV_PROGRAM, 3);
    struct Back {
        ~Back() { reports::setCheckingProcesses({}, 1); }
    } back;
    start(3);
    rt::Window& p = h.get(Progress);
    EXPECT_NE(p.control(2)->text.find("Checking 3 at once"), std::string::npos) << p.control(2)->text;
    h.run(100000);
    EXPECT_FALSE(h.find(Progress));
    rt::Window& w = h.get(Done);
    EXPECT_NE(w.control(Summary)->text.find(" of 924 accepted"), std::string::npos) << w.control(Summary)->text;
    h.click(w, Open);
    ASSERT_EQ(h.documents.size(), 1u);
    EXPECT_EQ(untimedCsv(slurp(reports::csvPathFor(h.documents[0]))), want);
    EXPECT_NE(slurp(h.documents[0]).find("checked on 3 connections at once"), std::string::npos);
    fs::remove_all(fs::path(h.documents[0]).parent_path());
    h.click(w, Close);
    h.run();
#endif
}

TEST_P(ReportWindow, RunsToTheEndThenOpensAndSaves) {
    fill();
    // Enter in the list takes the data source in force, checked already.
    rt::Window& chooser = choose();
    EXPECT_EQ(chooser.control(SourceList)->selected, rowOf(chooser, GetParam()));
    h.key(chooser, rt::key::Enter);
    EXPECT_FALSE(h.find(Progress));
    rt::Window& w = h.get(Done);
    EXPECT_NE(w.control(Summary)->text.find(GetParam() + ": "), std::string::npos);
    EXPECT_NE(w.control(Summary)->text.find(" of 924 accepted"), std::string::npos);

    h.click(w, Open);
    ASSERT_EQ(h.documents.size(), 1u);
    EXPECT_TRUE(fs::exists(h.documents[0])) << h.documents[0];
    EXPECT_TRUE(fs::exists(reports::csvPathFor(h.documents[0])));
    fs::remove_all(fs::path(h.documents[0]).parent_path());

    std::string d = (fs::temp_directory_path() / "qv-report-XXXXXX").string();
    ASSERT_NE(mkdtemp(d.data()), nullptr);
    h.answerFile(d + "/mine.html");
    h.click(w, Save);
    ASSERT_EQ(h.fileDialogs().size(), 1u);
    EXPECT_EQ(h.fileDialogs()[0].request.suggested, "join-report-" + GetParam() + ".html");
    EXPECT_TRUE(fs::exists(d + "/mine.html"));
    EXPECT_TRUE(fs::exists(d + "/mine.csv"));
    EXPECT_EQ(w.control(Saved)->text, "Saved as mine.html and mine.csv.");

    // Cancelled in the file dialog: nothing happens; a folder that is not
    // there: the reason, and the window stays.
    h.answerFile(std::nullopt);
    h.click(w, Save);
    h.answerFile(d + "/none/mine.html");
    h.answer(rt::button::Ok);
    h.click(w, Save);
    ASSERT_EQ(h.messages().size(), 1u);
    EXPECT_NE(h.messages()[0].text.find("The report was not saved: cannot write in the folder"),
              std::string::npos) << h.messages()[0].text;
    fs::remove_all(d);

    // No desktop to show it: where the report is.
    h.desktop = false;
    h.answer(rt::button::Ok);
    h.click(w, Open);
    ASSERT_EQ(h.messages().size(), 2u);
    EXPECT_NE(h.messages()[1].text.find("No application could show the report. It is in "),
              std::string::npos);
    fs::remove_all(fs::path(h.documents.back()).parent_path());

    h.click(w, Close);
    EXPECT_FALSE(h.find(Done));
    EXPECT_FALSE(rt::runtime().live());
}

TEST_P(ReportWindow, CancelWritesNoReportAndSaysSo) {
    fill();
    start(3); // a few checks, then the user presses Cancel
    rt::Window& w = h.get(Progress);
    EXPECT_NE(w.control(3)->text.find(" of 924 checked"), std::string::npos);
    EXPECT_GT(w.control(1)->var.number(), -1);
    h.answer(rt::button::Ok);
    h.click(w, Cancel);
    EXPECT_FALSE(h.find(Progress));
    EXPECT_FALSE(h.find(Done));
    ASSERT_EQ(h.messages().size(), 1u);
    EXPECT_NE(h.messages()[0].text.find("The report was cancelled after "), std::string::npos);
    EXPECT_NE(h.messages()[0].text.find("no report was written"), std::string::npos);
    EXPECT_TRUE(h.documents.empty());
    EXPECT_FALSE(rt::runtime().live());
    for (rt::Table* t : dict::tables().all()) EXPECT_EQ(t->useCount, 0) << t->label();
}

TEST_P(ReportWindow, AnUnpopulatedDataSourceIsToldAndLeftAsItIs) {
    fill();
    sql("DELETE FROM Vex2TestEmp");
    h.answer(rt::button::Ok);
    start();
    EXPECT_FALSE(h.find(Done));
    ASSERT_EQ(h.messages().size(), 1u);
    EXPECT_EQ(h.messages()[0].caption, "Join Compatibility Report");
    EXPECT_NE(h.messages()[0].text.find("No report: the data source " + GetParam() +
                                        " is not populated: the table Vex2TestEmp"),
              std::string::npos) << h.messages()[0].text;
}

INSTANTIATE_TEST_SUITE_P(Dsn, ReportWindow, ::testing::ValuesIn(testDsns));

using SeveralInTheWindow = ReportWindow;

// Data sources checked from the chooser's list with Space and a double
// click, each in turn in one progress window, into one page; another data
// source waits until no window uses the tables of the one in force.
TEST_P(SeveralInTheWindow, ChecksTheDataSourcesChosenInTurnIntoOnePage) {
    const std::string other = "QvTestSqlite";
    if (!haveDsn(other)) GTEST_SKIP() << other << " is not in QV_TEST_DSNS";
    fill();
    fillOn(other);
    rt::Window& browse = open("ChildParent");
    rt::Window& w = choose();
    EXPECT_EQ(rows(w).size(), odbc::dataSources().size()) << "the chooser's list";
    ASSERT_GT(rowOf(w, other), 0);

    // Nothing checked: OK says what to do, and the list stays.
    h.key(w, Space, ' '); // the highlighted row: the data source in force
    EXPECT_TRUE(checked(w).empty());
    h.answer(rt::button::Ok);
    h.click(w, SourcesOk);
    ASSERT_EQ(h.messages().size(), 1u);
    EXPECT_NE(h.messages()[0].text.find("Check at least one data source"), std::string::npos);

    h.doubleClick(w, SourceList, rowOf(w, other));
    h.selectRow(w, SourceList, rowOf(w, GetParam()));
    h.key(w, Space, ' ');
    EXPECT_EQ(checked(w), (std::vector<std::string>{GetParam(), other}));
    h.answer(rt::button::Ok);
    h.click(w, SourcesOk);
    ASSERT_EQ(h.messages().size(), 2u);
    EXPECT_EQ(h.messages()[1].text, "The open windows use " + GetParam() + ": close them to check " +
                                        other + ", or check " + GetParam() + " alone.");
    ASSERT_TRUE(h.find(Sources));
    h.closeWindow(browse);

    w.input(rt::ev::Accepted, SourcesOk);
    h.run(3);
    EXPECT_NE(h.get(Progress).control(3)->text.find(GetParam() + ", 1 of 2: "), std::string::npos)
        << h.get(Progress).control(3)->text;
    h.run();
    rt::Window& d = h.get(Done);
    EXPECT_EQ(d.control(Summary)->text.rfind("2 data sources: ", 0), 0u) << d.control(Summary)->text;
    EXPECT_NE(d.control(Summary)->text.find(" of 1848 accepted"), std::string::npos);
    EXPECT_EQ(dict::globals().connectString.trimmed(), GetParam()) << "the data source in force again";
    h.click(d, Open);
    ASSERT_EQ(h.documents.size(), 1u);
    EXPECT_EQ(fs::path(h.documents[0]).filename(), "join-report-" + GetParam() + "-" + other + ".html");
    std::ifstream in(h.documents[0]);
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::string part : {"<h2>1. " + GetParam() + "</h2>", "<h2>2. " + other + "</h2>",
                             std::string("<h2>Portable phrasings</h2>")})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    fs::remove_all(fs::path(h.documents[0]).parent_path());
    h.click(d, Close);
    EXPECT_FALSE(rt::runtime().live());
    for (rt::Table* t : dict::tables().all()) EXPECT_EQ(t->useCount, 0) << t->label();
}

// Cancel in the chooser: nothing is checked.
TEST_P(SeveralInTheWindow, CancelInTheChooserChecksNothing) {
    rt::Window& w = choose();
    h.click(w, SourcesCancel);
    EXPECT_FALSE(h.find(Progress));
    EXPECT_FALSE(rt::runtime().live());
    EXPECT_TRUE(h.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Pair, SeveralInTheWindow, ::testing::Values("QvTestPg"));

} // namespace
} // namespace qv::test
