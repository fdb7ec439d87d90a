// The whole join compatibility report against table size: the input files
// generated for each number of persons, the database populated from them
// through the program's own Populate Database, then the report made as the
// command line makes it, timed from the first read to the written files,
// with the time of each of its phases, the cells that took the comparison of
// another cell's read, and those whose reading stopped at the time limit.
//
// It REPLACES the eight SQL tables in every data source named in
// QV_TEST_DSNS. Give it the test data sources only.
//
//   source tests/support/databases.sh start
//   build/bench/report_bench [--out DIR] [--reuse] [--connections N,M] [persons ...]
//                            (default 1000 100000, connections 1 and the program's default)
//
// Each size and data source is reported once for each number of connections
// the checks are made on at once, side by side in one run (1: in this
// process, one check at a time; more: processes of the program).
// 0 persons stands for the sample input files of data/; the tables keep the
// last size's rows afterwards. The reports it timed stay, HTML and CSV, as
// join-report-DSN-PERSONS-CONNECTIONS.* in DIR (by default report-bench in the working
// folder), so that what was measured can be read, and so does the printed
// table, as report-bench-TIME.txt; the generated inputs go. With --reuse the
// tables already hold the first size (populated by an earlier run: the
// generator's rows are the same for the same size) and are not filled again.
//   source tests/support/databases.sh stop
#include "program_fill.hpp"
#include "support.hpp"

#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/headless/headless.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/text/text.hpp"
#include "populate/populate.hpp"
#include "reports/atonce.hpp"
#include "reports/report.hpp"
#include "views/view_browse.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>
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

using benchfill::closeAll;
using benchfill::fill;
using benchfill::generate;

// The report as the command line makes it, without its progress lines.
struct Made {
    bool written = false;
    reports::Report report;
    std::string why;
};

Made make(const std::string& dsn, const std::string& out, std::size_t connections) {
    Made m;
    rt::Headless headless;
    dict::globals().reset();
    dict::globals().connectString.assign(dsn);
    closeAll();
#ifdef QV_PROGRAM
    if (connections > 1) {
        reports::AtOnce how{QV_PROGRAM, dsn, reports::Checker::DefaultReadLimit, connections, {}};
        if (auto no = reports::checkAtOnce(how, m.report))
            m.why = no->message;
        else if (auto e = reports::write(m.report, out))
            m.why = *e;
        else
            m.written = true;
        return m;
    }
#endif
    (void)connections;
    try {
        reports::Checker checker;
        if (auto no = checker.prepare()) {
            m.why = no->message;
        } else {
            while (checker.step()) {}
            if (const auto& stopped = checker.stopped())
                m.why = stopped->message;
            else if (auto e = reports::write(checker.report(), out))
                m.why = *e;
            else
                m.written = true;
            m.report = checker.report();
        }
    } catch (const rt::UnexpectedWindow& w) {
        m.why = w.what();
    }
    closeAll();
    return m;
}

// The table, on standard output and into the file that keeps it.
FILE* kept = nullptr;
void print(const char* format, ...) {
    va_list a, b;
    va_start(a, format);
    va_copy(b, a);
    std::vprintf(format, a);
    std::fflush(stdout);
    if (kept) {
        std::vfprintf(kept, format, b);
        std::fflush(kept);
    }
    va_end(b);
    va_end(a);
}

// One report timed and its row printed; populated is the seconds the fill
// took, -1 for tables reused, -2 for those filled for the row above.
bool timeOne(const std::filesystem::path& folder, const std::string& dsn, long persons,
             std::size_t conns, double populated) {
    std::string out = (folder / ("join-report-" + dsn + "-" + std::to_string(persons) + "-" +
                                 std::to_string(conns) + ".html"))
                          .string();
    auto t = Clock::now();
    Made m = make(dsn, out, conns);
    double made = since(t);
    if (!m.written) std::fprintf(stderr, "%s: %s\n", dsn.c_str(), m.why.c_str());
    double mb = m.written ? static_cast<double>(std::filesystem::file_size(out)) / 1e6 : 0;
    std::size_t shared = 0, stopped = 0;
    for (const reports::ViewResult& v : m.report.views)
        for (const reports::Cell& c : v.cells) {
            if (!c.sharedWith.empty()) ++shared;
            if (c.accepted && c.readError.empty() && !c.readToEnd) ++stopped;
        }
    const reports::Phases& p = m.report.phases;
    char pop[32];
    std::snprintf(pop, sizeof pop, populated == -1 ? "reused" : populated == -2 ? "-" : "%.1f", populated);
    print("%-13s %8ld %9s %5zu %8.1f | %9.1f %7.1f %8.1f %9.1f %7.1f %6.1f | %6zu %7zu %6.2f%s\n",
          dsn.c_str(), persons, pop, conns, made, p.reference, p.firstPages, p.reading, p.comparing,
          p.lastPages, p.plans, shared, stopped, mb, m.written ? "" : "  FAILED");
    return m.written;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    std::filesystem::path folderOut = "report-bench";
    bool reuse = false;
    std::vector<std::size_t> connections;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--out" && i + 1 < argc)
            folderOut = argv[++i];
        else if (std::string_view(argv[i]) == "--reuse")
            reuse = true;
        else if (std::string_view(argv[i]) == "--connections" && i + 1 < argc)
            for (std::string_view list = argv[++i]; !list.empty();) {
                connections.push_back(std::strtoul(std::string(list).c_str(), nullptr, 10));
                std::size_t comma = list.find(',');
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
        else
            sizes.push_back(std::strtol(argv[i], nullptr, 10));
    }
    std::error_code folder;
    std::filesystem::create_directories(folderOut, folder);
    folderOut = std::filesystem::absolute(folderOut, folder);
    if (folder || !std::filesystem::is_directory(folderOut)) {
        std::fprintf(stderr, "report_bench: no folder %s for the reports\n", folderOut.c_str());
        return 2;
    }
    {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        char name[64];
        std::strftime(name, sizeof name, "report-bench-%Y%m%dT%H%M%SZ.txt", &tm);
        kept = std::fopen((folderOut / name).c_str(), "w");
        if (!kept) {
            std::fprintf(stderr, "report_bench: cannot write %s\n", (folderOut / name).c_str());
            return 2;
        }
    }
    if (sizes.empty()) sizes = {1000, 100000};
#ifdef QV_PROGRAM
    if (connections.empty()) connections = {1, reports::defaultConnections()};
#else
    connections = {1}; // no program to start the checking processes of
#endif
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
    // The phases in seconds; the cells that took an earlier read's
    // comparison, and those whose reading stopped at the time limit.
    // With several connections the phases are the sums of every checking
    // process's own.
    const char* header = "%-13s %8s %9s %5s %8s | %9s %7s %8s %9s %7s %6s | %6s %7s %6s\n";
    print(header, "data source", "persons", "populate", "conns", "report", "reference", "first",
          "read on", "comparing", "last", "plans", "shared", "stopped", "report");
    print(header, "", "", "s", "", "s", "s", "pages s", "s", "s", "pages s", "s", "cells", "cells",
          "MB");
    for (std::size_t size = 0; size < sizes.size(); ++size) {
        const long persons = sizes[size];
        const bool filled = reuse && size == 0;
        if (!filled && !generate(persons, dir)) {
            std::fprintf(stderr, "the input generator failed\n");
            return 1;
        }
        for (const std::string& dsn : dsns) {
            auto t = Clock::now();
            if (!filled && !fill(dsn)) {
                std::fprintf(stderr, "%s: populating failed\n", dsn.c_str());
                status = 1;
                continue;
            }
            double populated = filled ? 0 : since(t);
            for (std::size_t conns : connections)
                if (!timeOne(folderOut, dsn, persons, conns,
                             filled ? -1 : conns == connections[0] ? populated : -2))
                    status = 1;
        }
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    print("the reports are in %s\n", folderOut.c_str());
    std::fclose(kept);
    return status;
}
