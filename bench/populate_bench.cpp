// Populating the database from generated input files, against the database's
// own bulk loader on the same files (sqlite3 .import, PostgreSQL COPY through
// psql, MariaDB LOAD DATA LOCAL INFILE through its client), side by side in
// one run on every data source of QV_TEST_DSNS.
//
//   source tests/support/databases.sh start
//   build/bench/populate_bench [persons [rounds]]   (default 1000000, 10)
//
// Each round is a pair: ours, then the native loader, on the same empty
// tables. The headline is the median of the pairs' ratios ours / native and
// their range, for the whole sequence and for the largest single import
// (person.inp into MultiPerson); the medians of either side's seconds stand
// beside it. On the cluster (QvTestGalera) the native loader is the same
// LOAD DATA, sent to node 1, the node the data source reaches, which
// replicates it to the others as it does our statements.
#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/headless/headless.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/text/text.hpp"
#include "populate/import.hpp"
#include "populate/populate.hpp"
#include "support.hpp"

#include <odbcinst.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Runs a program with its arguments, no shell in between; true on exit status 0.
bool runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string dsnAttribute(const std::string& dsn, const char* key) {
    char buf[1024] = {};
    SQLGetPrivateProfileString(dsn.c_str(), key, "", buf, sizeof buf, "odbc.ini");
    return buf;
}

// Records when each window opened and closed.
class Timing : public rt::Headless {
  public:
    std::map<std::string, Clock::time_point> openedAt;
    std::map<std::string, double> seconds;
    void opened(rt::Window& w) override {
        openedAt[std::string(w.id())] = Clock::now();
        Headless::opened(w);
    }
    void closed(rt::Window& w) override {
        seconds[std::string(w.id())] = since(openedAt[std::string(w.id())]);
        Headless::closed(w);
    }
};

void closeAll() {
    for (rt::Table* t : dict::tables().all()) {
        if (t->isOpen()) t->close();
        t->useCount = 0;
    }
}

// The eight tables, empty, as the program's driver makes them.
void recreateTables() {
    dict::Tables& t = dict::tables();
    for (rt::Table* table : {&t.person, &t.employee, &t.location, &t.state, &t.multiPerson,
                             &t.multiEmployee, &t.multiLocation, &t.multiState}) {
        table->create();
        if (rt::errorCode())
            std::fprintf(stderr, "create %s failed\n", table->decl().externalName.data());
    }
    closeAll();
}

// The single tables from the multi ones, in SQL: what a bulk load does for
// the kept records. The conditions and fills are the imports' own.
const std::vector<std::string> singleTablesSql{
    "INSERT INTO VexTestSta (ID, NAME) SELECT substr(STATE, 1, 2), NAME FROM Vex2TestSta "
    "WHERE COUNTRY = 'USA'",
    "INSERT INTO VexTestLoc (LocID, NAME, State) SELECT LocID1, NAME, substr(STATE, 1, 2) "
    "FROM Vex2TestLoc WHERE LocID2 = 1 AND COUNTRY = 'USA'",
    "INSERT INTO VexTestEmp (EmpID, NAME, Location) SELECT EmpID1, NAME, Location "
    "FROM Vex2TestEmp WHERE EmpID2 = 'AA' AND LocID2 = 1",
    "INSERT INTO VexTestPer (ID, NAME, HOME, State, Salesman) SELECT ID, NAME, HOME, "
    "substr(STATE, 1, 2), Salesman FROM Vex2TestPer WHERE COUNTRY = 'USA' AND SalesmanID2 = 'AA'",
};

const std::vector<std::pair<std::string, std::string>> multiLoads{
    {"State.inp", "Vex2TestSta"},
    {"Location.inp", "Vex2TestLoc"},
    {"Employee.inp", "Vex2TestEmp"},
    {"person.inp", "Vex2TestPer"},
};

struct Native {
    double person = 0; // person.inp into the MultiPerson table
    double total = 0;
    bool ok = true;
};

// One load step through the command-line tool of the data source's database.
class Loader {
  public:
    explicit Loader(const std::string& dsn) {
        std::string driver = dsnAttribute(dsn, "Driver");
        if (driver.find("SQLite") != std::string::npos) {
            sqlite_ = true;
            database_ = dsnAttribute(dsn, "Database");
            std::string sync = dsnAttribute(dsn, "SyncPragma");
            // The same durability the ODBC driver runs with.
            pragma_ = "PRAGMA synchronous = " + (sync.empty() ? std::string("NORMAL") : sync);
        } else if (driver.find("PostgreSQL") != std::string::npos) {
            psql_ = {"psql",
                     "-X",
                     "-q",
                     "-v",
                     "ON_ERROR_STOP=1",
                     "-h",
                     dsnAttribute(dsn, "Servername"),
                     "-p",
                     dsnAttribute(dsn, "Port"),
                     "-U",
                     dsnAttribute(dsn, "Username"),
                     "-d",
                     dsnAttribute(dsn, "Database")};
        } else if (driver.find("MariaDB") != std::string::npos) {
            mariadb_ = {"mariadb",
                        "--no-defaults",
                        "--local-infile=1",
                        "-h",
                        dsnAttribute(dsn, "Server"),
                        "-P",
                        dsnAttribute(dsn, "Port"),
                        "-u",
                        dsnAttribute(dsn, "User"),
                        dsnAttribute(dsn, "Database")};
        }
    }
    bool known() const { return sqlite_ || !psql_.empty() || !mariadb_.empty(); }
    std::string tool() const {
        return sqlite_ ? ".import" : !mariadb_.empty() ? "LOAD DATA" : "COPY";
    }

    bool load(const std::string& file, const std::string& table) {
        if (sqlite_)
            return runProgram({"sqlite3", "-batch", "-bail", database_, pragma_,
                               ".import --csv " + file + " " + table});
        if (!mariadb_.empty())
            return sql("LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE " + table +
                       " CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY "
                       "'\"' ESCAPED BY '' LINES TERMINATED BY '\\n'");
        std::vector<std::string> args = psql_;
        args.push_back("-c");
        args.push_back("\\copy " + table + " FROM '" + file + "' WITH (FORMAT csv)");
        return runProgram(args);
    }
    bool sql(const std::string& statement) {
        if (sqlite_)
            return runProgram({"sqlite3", "-batch", "-bail", database_, pragma_, statement});
        std::vector<std::string> args = mariadb_.empty() ? psql_ : mariadb_;
        args.push_back(mariadb_.empty() ? "-c" : "-e");
        args.push_back(statement);
        return runProgram(args);
    }

  private:
    bool sqlite_ = false;
    std::string database_, pragma_;
    std::vector<std::string> psql_, mariadb_;
};

Native nativeLoad(Loader& loader) {
    Native n;
    auto start = Clock::now();
    for (const auto& [file, table] : multiLoads) {
        auto t = Clock::now();
        n.ok = loader.load(file, table) && n.ok;
        if (file == "person.inp") n.person = since(t);
    }
    for (const std::string& s : singleTablesSql)
        n.ok = loader.sql(s) && n.ok;
    n.total = since(start);
    return n;
}

struct Ours {
    double total = 0;
    std::map<std::string, double> steps; // seconds per progress window
    std::string message;                 // the first message box, if one came up
};

Ours ourLoad() {
    Ours o;
    Timing h;
    auto start = Clock::now();
    rt::runtime().start(
        "frame", [] { populate::PopulateDatabase(); }, 50000);
    h.run(INT_MAX);
    o.total = since(start);
    o.steps = h.seconds;
    if (!h.messages().empty()) o.message = h.messages()[0].text;
    closeAll();
    return o;
}

// Both loads start from the same empty tables: dropping what an earlier
// load left is not part of either measurement.
void emptyTables() {
    rt::Headless h;
    recreateTables();
}

// What the pairs of one data source measured: per pair ours / native.
struct Pairs {
    std::vector<double> ours, native, ourPerson, nativePerson;
    void add(const Ours& o, const Native& n) {
        ours.push_back(o.total);
        native.push_back(n.total);
        auto step = o.steps.find("BUILDMULTIPERSON$PROGRESSWINDOW");
        ourPerson.push_back(step == o.steps.end() ? 0 : step->second);
        nativePerson.push_back(n.person);
    }
};

// The median of the values (of the middle two for an even count) and their range.
struct Spread {
    double median = 0, min = 0, max = 0;
    explicit Spread(std::vector<double> v) {
        if (v.empty()) return;
        std::sort(v.begin(), v.end());
        std::size_t m = v.size() / 2;
        median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
        min = v.front();
        max = v.back();
    }
};

std::vector<double> ratios(const std::vector<double>& ours, const std::vector<double>& native) {
    std::vector<double> r;
    for (std::size_t i = 0; i < ours.size(); ++i)
        r.push_back(ours[i] / native[i]);
    return r;
}

// One headline line: the paired ratio's median and range, the sides' median seconds.
void printPaired(const char* label, const char* what, const std::string& tool,
                 const std::vector<double>& ours, const std::vector<double>& native) {
    Spread r(ratios(ours, native));
    std::printf("%-14s %-26s paired median %5.2f (range %.2f to %.2f)   ours %7.2f s   %s %7.2f s"
                "   (medians of %zu pairs)\n",
                label, what, r.median, r.min, r.max, Spread(ours).median, tool.c_str(),
                Spread(native).median, ours.size());
}

} // namespace

int main(int argc, char** argv) {
    long persons = qv::benchenv::rowsArgument(argc, argv, 1000000);
    int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (persons <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: populate_bench [persons [rounds]]\n");
        return 2;
    }
    std::vector<std::string> dsns = qv::benchenv::testDsns();
    if (dsns.empty()) {
        return 2;
    }

    std::string dir = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return 1;
    auto t = Clock::now();
    if (!runProgram({"python3", QV_SOURCE_DIR "/tools/generate_inputs.py", "--persons",
                     std::to_string(persons), "--out", dir})) {
        std::fprintf(stderr, "the input generator failed\n");
        return 1;
    }
    std::filesystem::current_path(dir);
    std::printf("inputs for %ld persons generated in %.1f s:", persons, since(t));
    for (const char* f : {"person.inp", "Employee.inp", "Location.inp", "State.inp"})
        std::printf(" %s %.1f MB", f, static_cast<double>(std::filesystem::file_size(f)) / 1e6);
    std::printf("\n");
    std::fflush(stdout); // before the pairs' lines on standard error

    text::registerDriver();
    odbc::registerDriver();
    common::install();
    populate::registerWindows();
    // This machine's timings vary by a third from run to run: each data
    // source is loaded in pairs, ours and the native loader one after the
    // other, and each ratio is taken within its pair.
    int status = 0;
    for (const std::string& dsn : dsns) {
        Loader loader(dsn);
        if (!loader.known()) {
            std::printf("%s: no command-line loader known for its driver; skipped\n", dsn.c_str());
            continue;
        }
        dict::globals().reset();
        dict::globals().connectString.assign(dsn);
        closeAll();
        Ours best;
        Pairs pairs;
        for (int round = 0; round < rounds; ++round) {
            emptyTables();
            Ours o = ourLoad();
            if (!o.message.empty()) {
                std::printf("%s: a message came up: %s\n", dsn.c_str(), o.message.c_str());
                status = 1;
            }
            emptyTables();
            Native n = nativeLoad(loader);
            if (!n.ok) {
                std::printf("%s: the native load failed\n", dsn.c_str());
                status = 1;
            }
            pairs.add(o, n);
            std::fprintf(stderr, "%s pair %d: ours %.2f s, native %.2f s, ratio %.2f\n",
                         dsn.c_str(), round + 1, o.total, n.total, o.total / n.total);
            if (round == 0 || o.total < best.total) best = o;
        }
        std::string sequence = loader.tool() + "+INSERT..SELECT";
        printPaired(dsn.c_str(), "populate", sequence, pairs.ours, pairs.native);
        printPaired("", "person.inp -> MultiPerson", loader.tool(), pairs.ourPerson,
                    pairs.nativePerson);
        std::printf("%-14s each import (our fastest round, s):", "");
        for (const populate::Instance& i : populate::instances())
            std::printf(" %s %.2f", std::string(i.procedure).c_str(),
                        best.steps[std::string(i.windowId)]);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return status;
}
