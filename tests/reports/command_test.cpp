// The command line, as a script or CI job runs it: the real program, its
// exit status and what it says on standard error.
#include "fixture.hpp"

#include "platform/odbc/connection.hpp"
#include "support/run_program.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

using test::Ran;

#ifdef QV_PROGRAM
Ran program(const std::vector<std::string>& args) { return test::runProgram(QV_PROGRAM, args); }
#endif

class CommandLine : public ReportTest {
  protected:
    void SetUp() override {
#ifndef QV_PROGRAM
        GTEST_SKIP() << "the program is not built (no Qt)";
#endif
        ReportTest::SetUp();
        if (IsSkipped()) return;
        std::string d = (fs::temp_directory_path() / "qv-report-XXXXXX").string();
        ASSERT_NE(mkdtemp(d.data()), nullptr);
        dir_ = d;
    }
    void TearDown() override {
        ReportTest::TearDown();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    std::string out(const std::string& name = "r.html") const { return (fs::path(dir_) / name).string(); }
    Ran report(const std::string& output) {
#ifdef QV_PROGRAM
        closeAll(); // the program opens the tables itself
        return program({"--join-report", GetParam(), "--output", output});
#else
        (void)output;
        return {};
#endif
    }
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
    Ran r = report(out());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[924/924]"), std::string::npos) << "progress on standard error";
    EXPECT_NE(r.err.find("wrote " + out()), std::string::npos) << r.err;
    std::ifstream csv(out("r.csv"));
    std::size_t lines = 0;
    for (std::string line; std::getline(csv, line);) lines += line.ends_with('\r');
    EXPECT_EQ(lines, 1 + 22 * reports::optionSets().size())
        << "eight views, each in the order of each of its tabs";
    std::ifstream html(out());
    std::stringstream page;
    page << html.rdbuf();
    EXPECT_NE(page.str().find("Join compatibility of the data source " + GetParam()), std::string::npos);
    // The database and the driver it was made through, with their versions.
    rt::Error e;
    auto c = odbc::Connection::get(GetParam(), e);
    ASSERT_TRUE(c) << e.driverText;
    EXPECT_NE(c->database().find_first_of("0123456789"), std::string::npos) << c->database();
    EXPECT_NE(c->driver().find_first_of("0123456789"), std::string::npos) << c->driver();
    EXPECT_NE(page.str().find(" on " + c->database() + " through " + c->driver() + "."),
              std::string::npos);
}

TEST_P(CommandLine, AnUnpopulatedDataSourceIsAClearFailureAndNothingIsCreated) {
    dropAll();
    Ran r = report(out());
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("the data source " + GetParam() + " is not populated: the tables"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("are missing"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out()));
    dict::tables().person.open();
    EXPECT_EQ(rt::errorCode(), rt::err::NotFound) << "the report creates no table";

    fill();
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
TEST(CommandLineAlone, UnknownDataSourceWrongArgumentsAndHelp) {
    std::string d = (fs::temp_directory_path() / "qv-report-XXXXXX").string();
    ASSERT_NE(mkdtemp(d.data()), nullptr);
    Ran r = program({"--join-report", "QvNoSuchSource", "--output", d + "/r.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the data source QvNoSuchSource cannot be reached"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("IM002"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d + "/r.html"));
    fs::remove_all(d);

    for (std::vector<std::string> bad : {std::vector<std::string>{"--join-report"},
                                         {"--join-report", "A", "--output"},
                                         {"--join-report", "A", "--bogus", "x"},
                                         {"--join-report", "A", "--join-report", "B"}}) {
        r = program(bad);
        EXPECT_EQ(r.status, 2) << bad.back();
        EXPECT_NE(r.err.find("Usage: quorvane --join-report DSN [--output FILE]"), std::string::npos);
    }
    r = program({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--join-report DSN"), std::string::npos);
    EXPECT_NE(r.out.find("--output FILE"), std::string::npos);
}
#endif

} // namespace
} // namespace qv::test
