// The whole join compatibility report against table size: the input files
// generated for each number of persons, the database populated from them
// through the program's own Populate Database, then the report made as the
// command line makes it, timed from the first read to the written files.
//
// It REPLACES the eight SQL tables in every data source named in
// QV_TEST_DSNS. Give it the test data sources only.
//
//   source tests/support/databases.sh start
//   build/bench/report_bench [--out DIR] [persons ...]   (default 1000 100000)
//
// 0 persons stands for the sample input files of data/; the tables keep the
// last size's rows afterwards. The reports it timed stay, HTML and CSV, as
// join-report-DSN-PERSONS.* in DIR (by default report-bench in the working
// folder), so that what was measured can be read; the generated inputs go.
//   source tests/support/databases.sh stop
#include "support.hpp"

#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/headless/headless.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/text/text.hpp"
#include "populate/populate.hpp"
#include "reports/report.hpp"
#include "views/view_browse.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

bool generate(long persons, const std::string& dir) {
    if (persons == 0) {
        for (const char* f : {"person.inp", "Employee.inp", "Location.inp", "State.inp"})
            std::filesystem::copy_file(std::string(QV_SOURCE_DIR "/data/") + f,
                                       std::filesystem::path(dir) / f,
                                       std::filesystem::copy_options::overwrite_existing);
        return true;
    }
    pid_t pid = fork();
    if (pid == 0) {
        std::string n = std::to_string(persons);
        execlp("python3", "python3", QV_SOURCE_DIR "/tools/generate_inputs.py", "--persons",
               n.c_str(), "--out", dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void closeAll() {
    for (rt::Table* t : dict::tables().all()) {
        if (t->isOpen()) t->close();
        t->useCount = 0;
    }
}

bool fill(const std::string& dsn) {
    dict::globals().reset();
    dict::globals().connectString.assign(dsn);
    closeAll();
    rt::Headless h;
    for (int i = 0; i < 16; ++i) h.answer(rt::button::Ok); // "Rows Not Added" of duplicates
    rt::runtime().start("frame", [] { populate::PopulateDatabase(); }, 50000);
    h.run(INT_MAX);
    closeAll();
    return !rt::runtime().halted();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    std::filesystem::path kept = "report-bench";
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--out" && i + 1 < argc)
            kept = argv[++i];
        else
            sizes.push_back(std::strtol(argv[i], nullptr, 10));
    }
    std::error_code folder;
    std::filesystem::create_directories(kept, folder);
    kept = std::filesystem::absolute(kept, folder);
    if (folder || !std::filesystem::is_directory(kept)) {
        std::fprintf(stderr, "report_bench: no folder %s for the reports\n", kept.c_str());
        return 2;
    }
    if (sizes.empty()) sizes = {1000, 100000};
    std::vector<std::string> dsns = benchenv::testDsns();
    if (dsns.empty()) return 2;
    text::registerDriver();
    odbc::registerDriver();
    common::install();
    populate::registerWindows();
    views::registerWindows();
    reports::registerWindows();
    std::string dir = (std::filesystem::temp_directory_path() / "qv-report-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return 1;
    std::filesystem::current_path(dir);
    int status = 0;
    std::printf("%-14s %9s %12s %12s %12s\n", "data source", "persons", "populate s", "report s",
                "report MB");
    for (long persons : sizes) {
        if (!generate(persons, dir)) {
            std::fprintf(stderr, "the input generator failed\n");
            return 1;
        }
        for (const std::string& dsn : dsns) {
            auto t = Clock::now();
            if (!fill(dsn)) {
                std::fprintf(stderr, "%s: populating failed\n", dsn.c_str());
                status = 1;
                continue;
            }
            double filled = since(t);
            std::string out =
                (kept / ("join-report-" + dsn + "-" + std::to_string(persons) + ".html")).string();
            t = Clock::now();
            int rc = reports::commandLine(dsn, out);
            double made = since(t);
            if (rc != 0) status = 1;
            double mb = rc == 0 ? static_cast<double>(std::filesystem::file_size(out)) / 1e6 : 0;
            std::printf("%-14s %9ld %12.1f %12.1f %12.2f%s\n", dsn.c_str(), persons, filled, made,
                        mb, rc ? "  FAILED" : "");
            std::fflush(stdout);
        }
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    std::printf("the reports are in %s\n", kept.c_str());
    return status;
}
