// The report from the Reports menu, driven as a user would: the progress
// window with Cancel, then Open and Save As in the window that follows.
#include "fixture.hpp"

#include "platform/odbc/connection.hpp"

#include <filesystem>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view Progress = "JOINREPORT$PROGRESSWINDOW";
constexpr std::string_view Done = "JOINREPORT$DONEWINDOW";
constexpr int Cancel = 4, Summary = 1, Saved = 2, Open = 3, Save = 4, Close = 5;

class ReportWindow : public ReportTest {
  protected:
    void start(int timerRounds = 100000) {
        rt::runtime().start("frame", [] { reports::JoinReport(); }, 50000);
        h.run(timerRounds);
    }
};

TEST_P(ReportWindow, RunsToTheEndThenOpensAndSaves) {
    fill();
    start();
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

} // namespace
} // namespace qv::test
