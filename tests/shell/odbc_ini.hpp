// A private ODBC configuration for one test: its own odbc.ini with the data
// sources the test names and its own driver list, reached through ODBCINI and
// ODBCSYSINI, which are put back afterwards.
#pragma once

#include "../support/scratch_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

class PrivateOdbcIni : public ScratchDir {
  protected:
    struct DataSource {
        std::string name;
        std::string driver = "SQLite3";
        std::string database; // empty: a file in the test's folder
    };

    void SetUp() override {
        ScratchDir::SetUp();
        for (const char* name : {"ODBCINI", "ODBCSYSINI", "ODBCINSTINI"}) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        ScratchDir::TearDown();
    }

    // Only these data sources exist, in this order in the file.
    void useDataSources(const std::vector<DataSource>& sources) {
        std::filesystem::path sys = dir_ / "sys";
        std::filesystem::create_directories(sys);
        write((sys / "odbc.ini").string(), "");
        write((sys / "odbcinst.ini").string(),
              "[SQLite3]\nDescription=SQLite3 ODBC Driver\n"
              "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
        std::string ini;
        for (const DataSource& s : sources) {
            std::string db = s.database.empty() ? (dir_ / "test.sqlite").string() : s.database;
            ini += "[" + s.name + "]\nDriver=" + s.driver + "\nDatabase=" + db + "\n\n";
        }
        write((dir_ / "odbc.ini").string(), ini);
        ::setenv("ODBCSYSINI", sys.c_str(), 1);
        ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
        ::setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace qv::test
