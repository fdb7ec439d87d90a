// A database server of the test program's own (tests/support/private_server.sh),
// which its tests stop and start again: the shared test servers, and the
// tests that run beside this one, never see it go. Installed as a global
// test environment, it names its data sources in QV_TEST_DSNS and ODBCINI
// before any connection is made; without the test databases' driver
// configuration (ODBCSYSINI) it starts nothing and the tests skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv::test {

class PrivateServer : public ::testing::Environment {
  public:
    explicit PrivateServer(std::string kind) : kind_(std::move(kind)) {}

    static constexpr const char* Dsn = "QvPrivatePg";

    void SetUp() override {
        if (!std::getenv("ODBCSYSINI")) return;
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-private-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        dir_ = pattern;
        if (!run("start " + kind_ + " " + dir_)) return;
        ::setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
        ::setenv("QV_TEST_DSNS", Dsn, 1);
        up_ = true;
    }
    void TearDown() override {
        if (!dir_.empty()) run("remove " + dir_);
    }

    // The server goes away as in a shutdown ("fast") or a crash ("immediate").
    void stop(const std::string& mode = "fast") { EXPECT_TRUE(run("stop " + dir_ + " " + mode)); }
    // Back on the same port and data folder.
    void restart() { EXPECT_TRUE(run("restart " + dir_)); }
    bool up() const { return up_; }

  private:
    static bool run(const std::string& args) {
        std::string cmd = "bash " QV_SOURCE_DIR "/tests/support/private_server.sh " + args;
        return std::system(cmd.c_str()) == 0;
    }
    std::string kind_, dir_;
    bool up_ = false;
};

} // namespace qv::test
