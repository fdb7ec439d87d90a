// A private ODBC configuration for one test: its own odbc.ini with the data
// sources the test names, reached through ODBCINI, and a private system folder
// (no system data sources, the SQLite driver) through ODBCSYSINI; both are put
// back afterwards.
#pragma once

#include "../support/scratch_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

// The driver manager reads ODBCSYSINI once per process and keeps the folder,
// so every test of the process shares one system folder that outlives them.
inline const std::filesystem::path& privateSystemFolder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "qv-odbcsys-XXXXXX").string();
            if (::mkdtemp(pattern.data())) path = pattern;
            std::ofstream(path / "odbc.ini");
            std::ofstream(path / "odbcinst.ini")
                << "[SQLite3]\nDescription=SQLite3 ODBC Driver\n"
                   "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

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
        std::string ini;
        for (const DataSource& s : sources) {
            std::string db = s.database.empty() ? (dir_ / "test.sqlite").string() : s.database;
            ini += "[" + s.name + "]\nDriver=" + s.driver + "\nDatabase=" + db + "\n\n";
        }
        write((dir_ / "odbc.ini").string(), ini);
        ::setenv("ODBCSYSINI", privateSystemFolder().c_str(), 1);
        ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
        ::setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace qv::test
