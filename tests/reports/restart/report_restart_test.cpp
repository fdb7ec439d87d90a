// The report while its database server goes away, on servers of this test
// program's own: a lost connection is never a result. A server back in time
// gets the check repeated, and every cell says what it says when nothing
// went away; a server that stays down stops the report with exit status 1,
// nothing written, the data source named, in the command and in the window,
// and is left out of a report of several.
#include "reports/fixture.hpp"
#include "support/private_server.hpp"
#include "support/run_program.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace qv;
using qv::test::PrivateServers;
using qv::test::Ran;
namespace fs = std::filesystem;

namespace {

auto& servers =
    *static_cast<PrivateServers*>(::testing::AddGlobalTestEnvironment(new PrivateServers));

// A shutdown and a crash of the server.
const char* const stopModes[] = {"fast", "immediate"};

// What a cell says, all but its timings and its SQL.
std::vector<std::string> verdicts(const reports::Report& r) {
    std::vector<std::string> out;
    for (const reports::ViewResult& v : r.views)
        for (const reports::Cell& c : v.cells)
            out.push_back(v.view + ": " + (c.accepted ? "accepted" : "refused " + c.sqlState) +
                          (c.rowsEqual ? ", rows equal" : ", " + c.difference) + c.readError);
    return out;
}

#ifdef QV_PROGRAM
Ran program(const std::vector<std::string>& args, const std::function<void(const std::string&)>& seen) {
    return test::runProgramSeeing(QV_PROGRAM, args, seen);
}
#endif

class ReportRestart : public test::ReportTest {};

TEST_P(ReportRestart, AServerBackInTimeGetsTheCheckRepeatedAndEveryCellAsWithoutTheLoss) {
    fill();
    const std::vector<std::string> want = verdicts(makeReport());
    ASSERT_EQ(want.size(), 924u);
    for (const char* mode : stopModes) {
        SCOPED_TRACE(mode);
        reports::Checker c;
        ASSERT_FALSE(c.prepare());
        for (int i = 0; i < 50; ++i) c.step();
        servers.stop(GetParam(), mode);
        servers.restart(GetParam());
        while (c.step()) {}
        EXPECT_FALSE(c.stopped()) << c.stopped()->message;
        EXPECT_EQ(verdicts(c.report()), want);
        EXPECT_EQ(c.report().repeated, 1u) << "the check that met the lost connection";
        EXPECT_NE(reports::html(c.report()).find("(1 check was made again after the connection was lost or a lock wait ran out)"),
                  std::string::npos);
    }
}

TEST_P(ReportRestart, AServerThatStaysDownStopsTheCommandWithNothingWritten) {
#ifndef QV_PROGRAM
    GTEST_SKIP() << "the program is not built (no Qt)";
#else
    fill();
    closeAll(); // the program opens the tables itself
    std::string dir = (fs::temp_directory_path() / "qv-report-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string out = dir + "/r.html";
    for (const char* mode : stopModes) {
        SCOPED_TRACE(mode);
        bool stopped = false;
        Ran r = program({"--join-report", GetParam(), "--output", out}, [&](const std::string& line) {
            if (!stopped && line.starts_with("[ 20/924]")) {
                servers.stop(GetParam(), mode);
                stopped = true;
            }
        });
        ASSERT_TRUE(stopped) << r.err;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("quorvane: the connection to the data source " + GetParam() +
                             " was lost at check "),
                  std::string::npos) << r.err;
        EXPECT_NE(r.err.find("and again when that check was repeated, so its checks stopped there: "),
                  std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("refused (08"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("reading failed"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("[924/924]"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(dir + "/r.csv"));
        EXPECT_TRUE(fs::is_empty(dir)) << "no temporary file either";
        servers.restart(GetParam());
    }
    fs::remove_all(dir);
#endif
}

// With another data source in the same run, the one whose server stays down
// is left out and named, and the other is reported: status 5.
TEST_P(ReportRestart, AServerThatStaysDownIsLeftOutOfAReportOfSeveral) {
#ifndef QV_PROGRAM
    GTEST_SKIP() << "the program is not built (no Qt)";
#else
    std::string dir = (fs::temp_directory_path() / "qv-report-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string other = "QvRestartSqlite", out = dir + "/r.html";
    std::ofstream(std::getenv("ODBCINI"), std::ios::app)
        << "\n[" << other << "]\nDriver=SQLite3\nDatabase=" << dir << "/other.sqlite\nTimeout=10000\n";
    fill();
    fillOn(other);
    closeAll(); // the program opens the tables itself
    bool stopped = false;
    Ran r = program({"--join-report", GetParam(), other, "--output", out}, [&](const std::string& line) {
        if (!stopped && line.starts_with("[ 20/924] " + GetParam() + ": ")) {
            servers.stop(GetParam(), "immediate");
            stopped = true;
        }
    });
    ASSERT_TRUE(stopped) << r.err;
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("[924/924] " + other + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; not checked: " + GetParam() + " (not reached)\n"), std::string::npos) << r.err;
    std::ifstream html(out);
    std::string page((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
    EXPECT_NE(page.find("<li><b>" + GetParam() + "</b>: not reached: the connection to the data source " +
                        GetParam() + " was lost at check "),
              std::string::npos);
    EXPECT_NE(page.find("<h2>Not in the report</h2>"), std::string::npos);
    EXPECT_EQ(page.find("<h2>1. "), std::string::npos) << "one data source checked: one block";
    servers.restart(GetParam());
    fs::remove_all(dir);
#endif
}

TEST_P(ReportRestart, AServerThatStaysDownIsToldInTheWindowAndNoReportIsOffered) {
    fill();
    rt::runtime().start("frame", [] { reports::JoinReport(); }, 50000);
    h.run();
    h.get("JOINREPORT$SOURCESWINDOW").input(rt::ev::Accepted, 4); // OK: the data source in force
    h.run(20); // a few checks
    ASSERT_TRUE(h.find("JOINREPORT$PROGRESSWINDOW"));
    servers.stop(GetParam(), "immediate");
    h.answer(rt::button::Ok);
    h.run(100000);
    EXPECT_FALSE(h.find("JOINREPORT$PROGRESSWINDOW"));
    EXPECT_FALSE(h.find("JOINREPORT$DONEWINDOW"));
    ASSERT_EQ(h.messages().size(), 1u);
    EXPECT_EQ(h.messages()[0].caption, "Join Compatibility Report");
    EXPECT_TRUE(h.messages()[0].text.starts_with("No report: the connection to the data source " +
                                                 GetParam() + " was lost at check "))
        << h.messages()[0].text;
    EXPECT_NE(h.messages()[0].text.find("so its checks stopped there: "), std::string::npos)
        << h.messages()[0].text;
    EXPECT_TRUE(h.documents.empty());
    EXPECT_FALSE(rt::runtime().live());
    servers.restart(GetParam());
}

auto dsnName = [](const auto& p) { return p.param; };
INSTANTIATE_TEST_SUITE_P(PrivateServers, ReportRestart, ::testing::ValuesIn(PrivateServers::dsns()),
                         dsnName);

} // namespace
