// A joined view read to its end: block by block (a LIMIT statement per 64
// rows) against a first page of 30 rows and then one stream for the rest,
// per view and join options, on tables populated through the program's own
// Populate Database from generated input files.
//
// It REPLACES the eight SQL tables in every data source named in
// QV_TEST_DSNS. Give it the test data sources only.
//
//   source tests/support/databases.sh start
//   build/bench/stream_bench [persons]   (default 100000)
//   source tests/support/databases.sh stop
//
// Rows per second both ways, the statements each sent, and how much more
// memory the process held at most while reading than before (sampled every
// 4096 rows: what the driver, SQLite's sorter or the program held).
#include "program_fill.hpp"
#include "support.hpp"

#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/headless/headless.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/odbc/traffic.hpp"
#include "platform/text/text.hpp"
#include "populate/populate.hpp"
#include "views/joined_views.hpp"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

using benchfill::closeAll;
using benchfill::fill;
using benchfill::generate;

// Bytes the process has allocated now (the drivers' and SQLite's included).
long heldKb() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

void openTables(const std::vector<rt::JoinDecl>& joins) {
    for (const rt::JoinDecl& j : joins) {
        if (!j.parent->isOpen()) j.parent->open();
        openTables(j.joins);
    }
}

struct Read {
    long rows = 0;
    double seconds = 0;
    std::uint64_t statements = 0;
    long grewKb = 0;
    int end = 0;
};

// The whole view; streamed after the first page when asked.
Read readWhole(const views::JoinedView& jv, const std::string& options, bool stream) {
    rt::ViewDecl decl = views::viewDecl(jv);
    decl.options = options;
    if (!decl.primary->isOpen()) decl.primary->open();
    openTables(decl.joins);
    Read r;
    long before = heldKb(), peak = before;
    std::uint64_t sent = odbc::traffic().statements;
    auto t = Clock::now();
    rt::View view(decl);
    view.open(decl.primary->keys()[1]);
    if (rt::errorCode()) {
        r.end = rt::errorCode();
        return r;
    }
    for (;; ++r.rows) {
        if (stream && r.rows == 30) view.sequential();
        view.next();
        if (rt::errorCode()) break;
        if (r.rows % 4096 == 0) peak = std::max(peak, heldKb());
    }
    r.end = rt::errorCode();
    r.seconds = std::chrono::duration<double>(Clock::now() - t).count();
    r.statements = odbc::traffic().statements - sent;
    r.grewKb = peak - before;
    return r;
}

struct Case {
    std::string_view view, options;
};

const Case cases[] = {
    {"ChildParentParent", "/JoinType=Microsoft /Nesting=TRUE"},
    {"ChildParentParent", "/JoinType=Microsoft /Nesting=TRUE /UsePrimary=TRUE"},
    {"ChildParentParent", "/JoinType=Inner /Nesting=TRUE /UsePrimary=TRUE"},
    {"ChildParentParent", "/JoinType=None /Nesting=TRUE"},
    {"Complex", "/JoinType=DB2 /Nesting=FALSE /UsePrimary=TRUE"},
    {"MultiComplex", "/JoinType=Microsoft /Nesting=TRUE /UsePrimary=TRUE"},
    {"MultiComplex", "/JoinType=Watcom /Nesting=Partial"},
    {"MultiComplex", "/JoinType=None /Nesting=TRUE /UsePrimary=TRUE"},
};

} // namespace

int main(int argc, char** argv) {
    long persons = benchenv::rowsArgument(argc, argv, 100000);
    std::vector<std::string> dsns = benchenv::testDsns();
    if (dsns.empty()) return 2;
    text::registerDriver();
    odbc::registerDriver();
    common::install();
    populate::registerWindows();
    std::string dir = (std::filesystem::temp_directory_path() / "qv-stream-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return 1;
    std::filesystem::current_path(dir);
    if (!generate(persons, dir)) {
        std::fprintf(stderr, "the input generator failed\n");
        return 1;
    }
    int status = 0;
    std::printf("%ld persons; each view in the order of its second tab\n", persons);
    std::printf("%-13s %-18s %-50s %8s %10s %9s %8s %10s %9s %8s\n", "data source", "view",
                "options", "rows", "paged r/s", "stmts", "grew MB", "stream r/s", "stmts",
                "grew MB");
    for (const std::string& dsn : dsns) {
        if (!fill(dsn)) {
            std::fprintf(stderr, "%s: populating failed\n", dsn.c_str());
            status = 1;
            continue;
        }
        dict::globals().connectString.assign(dsn);
        for (const Case& c : cases) {
            const views::JoinedView& jv = views::joinedView(c.view);
            Read paged = readWhole(jv, std::string(c.options), false);
            Read streamed = readWhole(jv, std::string(c.options), true);
            bool same = paged.rows == streamed.rows && paged.end == rt::err::NoRecord &&
                        streamed.end == rt::err::NoRecord;
            if (!same) status = 1;
            auto rate = [](const Read& r) {
                return r.seconds > 0 ? static_cast<double>(r.rows) / r.seconds : 0.0;
            };
            std::printf("%-13s %-18s %-50s %8ld %10.0f %9llu %8.1f %10.0f %9llu %8.1f%s\n",
                        dsn.c_str(), std::string(c.view).c_str(), std::string(c.options).c_str(),
                        paged.rows, rate(paged), static_cast<unsigned long long>(paged.statements),
                        static_cast<double>(paged.grewKb) / 1024, rate(streamed),
                        static_cast<unsigned long long>(streamed.statements),
                        static_cast<double>(streamed.grewKb) / 1024, same ? "" : "  ROWS DIFFER");
            std::fflush(stdout);
        }
        closeAll();
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return status;
}
