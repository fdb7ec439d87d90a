// Database servers of the test program's own (tests/support/private_server.sh),
// which its tests stop and start again: the shared test servers, and the
// tests that run beside this one, never see them go. Installed as a global
// test environment, it names their data sources in QV_TEST_DSNS and ODBCINI
// before any connection is made; without the test databases' driver
// configuration (ODBCSYSINI) it starts nothing and the tests skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qv::test {

class PrivateServers : public ::testing::Environment {
  public:
    // The data source of each kind of server, in the order they start.
    static inline const std::vector<std::pair<std::string, std::string>> kinds{
        {"pg", "QvPrivatePg"}, {"maria", "QvPrivateMaria"}, {"galera", "QvPrivateGalera"}};
    static std::vector<std::string> dsns() {
        std::vector<std::string> out;
        for (const auto& k : kinds) out.push_back(k.second);
        return out;
    }

    void SetUp() override {
        if (!std::getenv("ODBCSYSINI")) return;
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-private-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        base_ = pattern;
        // The servers run as users of their own, which must reach their folders.
        std::filesystem::permissions(base_, std::filesystem::perms::owner_all |
                                                std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
        std::ofstream ini(base_ + "/odbc.ini");
        std::string started;
        // A run of one test (as CTest runs them) starts only the server it names.
        const std::string filter = ::testing::GTEST_FLAG(filter);
        bool named = filter.find("QvPrivate") != std::string::npos;
        for (const auto& [kind, dsn] : kinds) {
            if (named && filter.find(dsn) == std::string::npos) continue;
            std::string dir = base_ + "/" + kind;
            if (!run("start " + kind + " " + dir)) continue;
            dirs_[dsn] = dir;
            ini << std::ifstream(dir + "/odbc.ini").rdbuf();
            started += (started.empty() ? "" : " ") + dsn;
        }
        ini.close();
        ::setenv("ODBCINI", (base_ + "/odbc.ini").c_str(), 1);
        ::setenv("QV_TEST_DSNS", started.c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [dsn, dir] : dirs_) run("remove " + dir);
        if (!base_.empty()) std::filesystem::remove_all(base_);
    }

    // The server goes away as in a shutdown ("fast") or a crash ("immediate").
    void stop(const std::string& dsn, const std::string& mode = "fast") {
        EXPECT_TRUE(run("stop " + dirs_.at(dsn) + " " + mode)) << dsn;
    }
    // Back on the same port and data folder.
    void restart(const std::string& dsn) { EXPECT_TRUE(run("restart " + dirs_.at(dsn))) << dsn; }
    // A cluster's first node cut off from the other two (which go on), and back.
    void isolate(const std::string& dsn) { EXPECT_TRUE(run("isolate " + dirs_.at(dsn))) << dsn; }
    void rejoin(const std::string& dsn) { EXPECT_TRUE(run("rejoin " + dirs_.at(dsn))) << dsn; }

  private:
    static bool run(const std::string& args) {
        std::string cmd = "bash " QV_SOURCE_DIR "/tests/support/private_server.sh " + args;
        return std::system(cmd.c_str()) == 0;
    }
    std::string base_;
    std::map<std::string, std::string> dirs_;
};

} // namespace qv::test
