// The command line, as a script or CI job runs it: the real program, its
// exit status and what it says on standard error.
#include "fixture.hpp"

#include "platform/odbc/connection.hpp"
#include "support/run_program.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

using test::Ran;

#ifdef QV_PROGRAM
// Exists only in builds that define QV_PROGRAM, the path of the built program. Whatever calls it
// directly has to stand under the same condition.
Ran program(const std::vector<std::string>& args) { return test::runProgram(QV_PROGRAM, args); }
#endif

// Each test runs the program as a child process against the data source of its parameter and gets
// a temporary folder of its own, so outputs of one test are never found by the next.
class CommandLine : public ReportTest {
  protected:
    // GTEST_SKIP returns from SetUp at once, so without the program neither the base fixture nor
    // the folder is set up. GoogleTest then passes over the test body but still calls TearDown.
    void SetUp() override {
#ifndef QV_PROGRAM
        GTEST_SKIP() << "the program is not built (no Qt)";
#endif
        ReportTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before a folder is made.
        if (IsSkipped()) return;
        // mkdtemp writes the final name over the six X characters in place, hence a string that
        // can be changed. The member is set only after it succeeded, so TearDown never deletes by
        // the unfilled pattern.
        std::string d = (fs::temp_directory_path() / "qv-report-XXXXXX").string();
        ASSERT_NE(mkdtemp(d.data()), nullptr);
        dir_ = d;
    }
    void TearDown() override {
        ReportTest::TearDown();
        // Empty when SetUp was left before the folder was made; then there is nothing to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // The program puts its CSV beside the page under the same stem: a report to r.html is checked
    // through out("r.csv").
    std::string out(const std::string& name = "r.html") const { return (fs::path(dir_) / name).string(); }
    // Runs one report on the parameter's data source and waits for its exit status and output.
    // Extra options go after --output, and the empty result of the other branch is never looked
    // at, because SetUp has skipped those tests.
    Ran report(const std::string& output, const std::vector<std::string>& more = {}) {
#ifdef QV_PROGRAM
        closeAll(); // the program opens the tables itself
        // --join-report takes every name up to the next option, so the data source stands directly
        // after it and --output ends the list.
        std::vector<std::string> args{"--join-report", GetParam(), "--output", output};
        args.insert(args.end(), more.begin(), more.end());
        return program(args);
#else
        (void)output;
        (void)more;
        return {};
#endif
    }
    // Takes away the tables that dict declares for ODBC, leaving those of other drivers alone. IF
    // EXISTS lets it run on a data source where some or all of them are already gone.
    void dropAll() {
        rt::Error e;
        auto c = odbc::Connection::get(GetParam() + "2", e);
        ASSERT_TRUE(c) << e.driverText;
        for (const rt::TableDecl& d : dict::declarations())
            if (d.driver == rt::DriverKind::Odbc)
                c->run("DROP TABLE IF EXISTS " + c->dialect().ident(d.externalName));
        c->forgetStatements();
    }
    std::string dir_;
};

TEST_P(CommandLine, WritesTheReportAndItsCsvAndExitsZero) {
    fill();
    Ran r = report(out(), {"--view-limit", "0.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[924/924]"), std::string::npos) << "progress on standard error";
    EXPECT_NE(r.err.find("wrote " + out()), std::string::npos) << r.err;
    std::ifstream csv(out("r.csv"));
    std::size_t lines = 0;
    // getline strips the newline, so a row ended by CR LF still ends in a carriage return.
    // Counting only those counts a row once even if one of its quoted fields holds a bare line
    // feed.
    for (std::string line; std::getline(csv, line);) lines += line.ends_with('\r');
    // One header and a row for each view order under each option set. The progress total of 924 is
    // the same product, 22 orders times 42 option sets, which makes 925 lines.
    EXPECT_EQ(lines, 1 + 22 * reports::optionSets().size())
        << "eight views, each in the order of each of its tabs";
    std::ifstream html(out());
    std::stringstream page;
    page << html.rdbuf();
    EXPECT_NE(page.str().find("Join compatibility of the data source " + GetParam()), std::string::npos);
    EXPECT_NE(page.str().find("A view that takes longer than 0.5 s to read"), std::string::npos);
    EXPECT_EQ(page.str().find("Portable phrasings"), std::string::npos) << "one data source";
    // The database and the driver it was made through, with their versions.
    rt::Error e;
    auto c = odbc::Connection::get(GetParam(), e);
    ASSERT_TRUE(c) << e.driverText;
    // A digit stands for the version here. Asking for one in both texts also keeps the search in
    // the page below from matching on blank names.
    EXPECT_NE(c->database().find_first_of("0123456789"), std::string::npos) << c->database();
    EXPECT_NE(c->driver().find_first_of("0123456789"), std::string::npos) << c->driver();
    EXPECT_NE(page.str().find(" on " + c->database() + " through " + c->driver() + "."),
              std::string::npos);
}

// The checks made on several connections at once, each in a process of its
// own, give the cells one connection gives, in their places.
TEST_P(CommandLine, ChecksOnSeveralConnectionsAtOnceGiveTheCellsOfOne) {
    fill();
    Ran one = report(out("one.html"), {"--connections", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    Ran four = report(out("four.html"), {"--connections", "4"});
    ASSERT_EQ(four.status, 0) << four.err;
    auto a = untimedCsv(slurp(out("one.csv"))), b = untimedCsv(slurp(out("four.csv")));
    // Checked before the comparison, since two CSVs that are both cut short in the same way would
    // be equal too.
    ASSERT_EQ(a.size(), 1 + 22 * reports::optionSets().size());
    EXPECT_EQ(a, b);
    EXPECT_NE(four.err.find("[924/924] "), std::string::npos) << four.err;
    EXPECT_NE(four.err.find("; checked on 4 connections at once, each phase the sum of theirs"),
              std::string::npos) << four.err;
    // The remark on parallel checking belongs to runs with more than one connection; a single one
    // must not claim it.
    EXPECT_EQ(one.err.find("connections at once"), std::string::npos);
}

#ifdef QV_PROGRAM
// The checking processes of a report whose output is `marker`: the
// program's children started for it.
std::vector<pid_t> checkingProcesses(const std::string& marker) {
    // Linux ends each argument in this file with a NUL byte, so it is read whole, NULs included.
    // For a process that is gone the file does not open and the result is empty, which matches
    // nothing.
    auto cmdline = [](const std::string& pid) {
        std::ifstream in("/proc/" + pid + "/cmdline");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        // Only entries of /proc made of digits alone are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // The NUL is added as a character because a string literal would end at it. With it the
        // match has to reach the end of an argument, so a longer option that merely begins this
        // way does not count.
        if (cmdline(pid).find(std::string("--join-report-worker") + '\0') == std::string::npos) continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        // The line reads like "4711 (name) S 4700 ...". The name may itself hold spaces or
        // parentheses, so the fields are taken from after the last one: the state, then the
        // parent's id.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state, parent;
        fields >> state >> parent;
        // The marker is looked for in the parent's command line. An output path in the test's own
        // folder thus picks out the workers of this run, even when another report is running on
        // the machine.
        if (cmdline(parent).find(marker) != std::string::npos) out.push_back(std::stoi(pid));
    }
    return out;
}

// A checking process that dies says nothing of the joins: the data source
// is named with why, nothing is written, and none of its processes stays.
TEST_P(CommandLine, ACheckingProcessThatDiesLeavesNoReportAndNoProcess) {
    fill();
    closeAll(); // the program opens the tables itself
    std::vector<pid_t> started;
    Ran r = test::runProgramSeeing(
        QV_PROGRAM, {"--join-report", GetParam(), "--output", out(), "--connections", "3"},
        [&](const std::string& line) {
            // The count is padded to the width of the total. At ten of 924 the workers are up and
            // most checks are still to come, so the kill lands in the middle; a filled list keeps
            // it from happening twice.
            if (!started.empty() || !line.starts_with("[ 10/924]")) return;
            started = checkingProcesses(out());
            if (!started.empty()) ::kill(started[0], SIGKILL);
        });
    // One process for each of the three connections. This also fails if the awaited progress line
    // never came, in which case nothing was killed and the checks below would mean nothing.
    ASSERT_EQ(started.size(), 3u) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("quorvane: a checking process of the report on " + GetParam() +
                         " stopped before its checks did (it ended on signal 9)"),
              std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[924/924]"), std::string::npos);
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_FALSE(fs::exists(out("r.csv")));
    // Signal 0 is not delivered, it only asks whether the process exists. A child that ended but
    // was not waited for still counts as existing, so this also proves that the program collected
    // its workers.
    for (pid_t p : started) EXPECT_NE(::kill(p, 0), 0) << "process " << p << " is still there";
}
#endif

TEST_P(CommandLine, AnUnpopulatedDataSourceIsAClearFailureAndNothingIsCreated) {
    dropAll();
    Ran r = report(out());
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("the data source " + GetParam() + " is not populated: the tables"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("are missing"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out()));
    dict::tables().person.open();
    // Opening the table from the test after the run shows that it is still missing.
    EXPECT_EQ(rt::errorCode(), rt::err::NotFound) << "the report creates no table";

    fill();
    // The tables now exist and only the persons are gone: the other way to be unpopulated, with
    // the same status but a message of its own.
    sql("DELETE FROM VexTestPer");
    r = report(out());
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("(Person) is empty"), std::string::npos) << r.err;
}

TEST_P(CommandLine, AnUnwritableOutputFailsBeforeAnyCheck) {
    fill();
    Ran r = report(out("no/such/folder/r.html"));
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("cannot write in the folder"), std::string::npos) << r.err;
    // This is how the first progress line would begin, the 1 padded to three places.
    EXPECT_EQ(r.err.find("[  1/"), std::string::npos) << "nothing was checked first";
    r = report(dir_); // a folder in place of the file
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;
    // The CSV beside it is known to fail as early.
    fs::create_directory(out("r.csv"));
    r = report(out());
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find(out("r.csv") + " is a folder"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[  1/"), std::string::npos) << "nothing was checked first";
    EXPECT_FALSE(fs::exists(out()));
}

INSTANTIATE_TEST_SUITE_P(Dsn, CommandLine, ::testing::ValuesIn(testDsns));

#ifdef QV_PROGRAM
// Needs no data source and no fixture, so it makes and removes its own folder and runs once
// instead of once for each parameter.
TEST(CommandLineAlone, UnknownDataSourceWrongArgumentsAndHelp) {
    std::string d = (fs::temp_directory_path() / "qv-report-XXXXXX").string();
    ASSERT_NE(mkdtemp(d.data()), nullptr);
    Ran r = program({"--join-report", "QvNoSuchSource", "--output", d + "/r.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the data source QvNoSuchSource cannot be reached"), std::string::npos) << r.err;
    // The ODBC driver manager's SQLSTATE for a data source name it does not find, passed on to the
    // user.
    EXPECT_NE(r.err.find("IM002"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d + "/r.html"));

    // Several that cannot be reached: each named, and nothing written.
    r = program({"--join-report", "QvNoSuchSource", "QvNoOtherSource", "--output", d + "/r.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the data source QvNoOtherSource cannot be reached"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no data source could be checked, so no report was written"), std::string::npos);
    EXPECT_FALSE(fs::exists(d + "/r.html"));
    fs::remove_all(d);

    struct Bad {
        std::vector<std::string> args;
        const char* why;
    };
    // Status 2 rather than 1 shows that the arguments are refused before a connection is tried, as
    // A is no data source set up for this. In the case with x and B, x is the value of --output
    // and the list of sources is already closed, so B is unknown.
    const Bad bad[] = {
        {{"--join-report"}, "--join-report needs a value"},
        {{"--join-report", "--output", "x"}, "--join-report needs a value"},
        {{"--join-report", "A", "--output"}, "--output needs a value"},
        {{"--join-report", "A", "--bogus", "x"}, "unknown argument --bogus"},
        {{"--join-report", "A", "--output", "x", "B"}, "unknown argument B"},
        {{"--join-report", "A", "--join-report", "B"}, "--join-report given twice"},
        {{"--join-report", "A", "B", "A"}, "the data source A is named twice"},
        {{"--join-report", "A", "--view-limit"}, "--view-limit needs a value"},
        {{"--join-report", "A", "--view-limit", "5", "--view-limit", "6"}, "--view-limit given twice"},
        {{"--join-report", "A", "--connections"}, "--connections needs a value"},
        {{"--join-report", "A", "--connections", "2", "--connections", "2"}, "--connections given twice"},
    };
    for (const Bad& b : bad) {
        r = program(b.args);
        EXPECT_EQ(r.status, 2) << b.why;
        // The newline directly after the reason makes the match fail if the message goes on with
        // anything else.
        EXPECT_NE(r.err.find(std::string("quorvane: ") + b.why + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: quorvane --join-report DSN [DSN ...] [--output FILE] "
                             "[--view-limit SECONDS]"),
                  std::string::npos);
    }
    // Seconds: a positive number as digits with a point at most.
    for (std::string limit : {"0", "0.0", "-1", "abc", "", "1e3", "inf", "nan", "1.2.3", ".", "5s"}) {
        // 0.0 is well formed but not positive; 1e3, inf and nan are numbers to the C library's
        // parser and still refused. An empty text is a value that was given, so it gets this
        // message and not the one for a missing value.
        r = program({"--join-report", "A", "--view-limit", limit});
        EXPECT_EQ(r.status, 2) << limit;
        EXPECT_NE(r.err.find("--view-limit needs a positive number of seconds, not \"" + limit + "\""),
                  std::string::npos) << r.err;
    }
    // 0 and 65 lie just outside the range. A leading blank, as in " 2", is refused although the C
    // library's conversions would skip it.
    for (std::string n : {"0", "65", "-1", "x", "", "1.5", "100", " 2"}) {
        r = program({"--join-report", "A", "--connections", n});
        EXPECT_EQ(r.status, 2) << n;
        EXPECT_NE(r.err.find("--connections needs a whole number from 1 to 64, not \"" + n + "\""),
                  std::string::npos) << r.err;
    }
    r = program({"--help"});
    // Help that was asked for is a success and goes to standard output, while the usage after a
    // wrong argument goes to standard error.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--join-report DSN"), std::string::npos);
    EXPECT_NE(r.out.find("--output FILE"), std::string::npos);
    EXPECT_NE(r.out.find("--view-limit SECONDS"), std::string::npos);
    EXPECT_NE(r.out.find("--connections N"), std::string::npos);
    EXPECT_NE(r.out.find("5: written,"), std::string::npos);
}
#endif

// Several data sources in one run, one of them not there: the others
// checked in turn into one page and one CSV, the missing one named there
// and in the last line, and the status that says the report is not whole.
// SQLite refuses the FirstSQL phrasings with nesting that the server
// accepts: the page's portable phrasings leave them out and say where they
// fail and why.
using SeveralOnTheCommandLine = CommandLine;

TEST_P(SeveralOnTheCommandLine, ChecksEachInTurnIntoOnePageAndNamesTheMissingOne) {
    const std::string other = "QvTestSqlite";
    if (!haveDsn(other)) GTEST_SKIP() << other << " is not in QV_TEST_DSNS";
    fill();
    fillOn(other);
#ifdef QV_PROGRAM
    // This run does not go through report(), so the tables have to be closed here.
    closeAll();
    // The order of the names matters below: the page numbers its sections by it, SQLite first, the
    // parameter's source second.
    Ran r = program({"--join-report", other, GetParam(), "QvNoSuchSource", "--view-limit", "30",
                     "--output", out()});
#else
    Ran r;
#endif
    // Status 5 means written but not whole; with no source reached at all it is 1 and there is no
    // page.
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("[924/924] " + GetParam() + ": "), std::string::npos) << "each named in its progress";
    EXPECT_NE(r.err.find("[924/924] " + other + ": "), std::string::npos);
    EXPECT_NE(r.err.find("the data source QvNoSuchSource cannot be reached"), std::string::npos);
    // The search starts before the final newline and so finds the one that ends the line before.
    // In "a\nb\n", of size 4, it starts at 2, finds 1 and leaves "b\n".
    std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("quorvane: wrote " + out() + " and " + out("r.csv") + " in ", 0), 0u) << last;
    EXPECT_NE(last.find("; not checked: QvNoSuchSource (not reached)\n"), std::string::npos) << last;

    std::ifstream html(out());
    std::stringstream in;
    in << html.rdbuf();
    const std::string page = in.str();
    for (std::string part :
         {"Join compatibility of the data sources " + other + ", " + GetParam() + " and QvNoSuchSource",
          "<h2>1. " + other + "</h2>", "<h2>2. " + GetParam() + "</h2>",
          std::string("<li><b>QvNoSuchSource</b>: not reached: the data source QvNoSuchSource cannot be reached"),
          std::string("A view that takes longer than 30 s to read"),
          // Refused on SQLite alone: where and why.
          "<li><b>FirstSQL, nesting Full, no primary key in ORDER BY</b> <code>/JoinType=FirstSQL "
          "/Nesting=TRUE</code>: right in every view on " + GetParam() + "<div>on <b>" + other + "</b> ",
          std::string("refused (SQLSTATE HY000: "), std::string("near &quot;ON&quot;: syntax error")})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // The portable ones by join type, with their options.
    const std::size_t at = page.find("option sets give the right rows in every view");
    ASSERT_NE(at, std::string::npos);
    // Cut down to the list of portable option sets, because the FirstSQL nesting phrasing does
    // appear elsewhere on the page, among the refused ones. A search of the whole page could not
    // show that it is absent here.
    const std::string portable = page.substr(at, page.find("</ul>", at) - at);
    EXPECT_NE(portable.find("<li><b>(Default)</b>: <code>/Nesting=TRUE</code>, "), std::string::npos)
        << portable;
    EXPECT_NE(portable.find("<code>/JoinType=Microsoft /Nesting=TRUE /UsePrimary=TRUE</code>"),
              std::string::npos);
    EXPECT_EQ(portable.find("/JoinType=FirstSQL /Nesting=TRUE"), std::string::npos) << "not portable";
    // One matrix, a column per data source under each option set.
    EXPECT_NE(page.find("<th class=\"g\" title=\"" + other + "\"><small>1</small></th><th title=\"" +
                        GetParam() + "\"><small>2</small></th>"),
              std::string::npos);

    // The CSV: the data source in the first field, every cell of both.
    std::ifstream csv(out("r.csv"));
    std::map<std::string, std::size_t> lines;
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line.rfind("\"data source\",\"view\",", 0), 0u) << line;
    for (; std::getline(csv, line);)
        if (line.starts_with("\"Qv")) ++lines[line.substr(1, line.find('"', 1) - 1)];
    // The key is the text between the first two quotes: for "QvTestPg" the closing one is at 9, so
    // 8 characters are taken. Comparing the whole map also proves that QvNoSuchSource, which would
    // pass the same prefix test, has no row.
    EXPECT_EQ(lines, (std::map<std::string, std::size_t>{{other, 924}, {GetParam(), 924}}));
}

// The alias gives this test a suite name of its own, so it runs for this one server only and not
// for each source in testDsns.
INSTANTIATE_TEST_SUITE_P(Pair, SeveralOnTheCommandLine, ::testing::Values("QvTestPg"));

} // namespace
} // namespace qv::test
