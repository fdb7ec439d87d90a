// The report from the command line: no display, progress on standard error,
// the report written where asked. A refusal is a result; a connection lost
// for good, like anything else that keeps the report from being made, is a
// failure with its reason.
#include "reports/report.hpp"

#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/headless/headless.hpp"

#include <cctype>
#include <cstdio>
#include <iostream>

namespace qv::reports {

namespace {

// Exit statuses, as the usage text tells them.
constexpr int Unreachable = 1, NotPopulated = 3, Unwritable = 4;
// What the connect string holds.
constexpr std::size_t MaxDsn = 79;

std::string defaultOutput(std::string_view dsn) {
    std::string s = "join-report-";
    for (char c : dsn) s += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    return s + ".html";
}

void closeTables() {
    for (rt::Table* t : dict::tables().all()) {
        if (t->isOpen()) t->close();
        t->useCount = 0;
    }
}

std::string verdict(const Cell& c) {
    char buf[96];
    if (!c.accepted) return "refused (" + (c.sqlState.empty() ? std::string("no SQLSTATE") : c.sqlState) + ")";
    if (!c.readError.empty()) return "accepted, reading failed (" + c.sqlState + ")";
    std::snprintf(buf, sizeof buf, "%s, first page %.1f ms, last page %.1f ms",
                  c.rowsEqual ? "rows equal" : "ROWS DIFFER", c.first.ms, c.last.ms);
    std::string out = buf;
    if (!c.cut.empty()) out += " (a value shown cut to its field)";
    if (!c.readToEnd)
        out += " (reading stopped at the time limit after " + std::to_string(c.rowsRead) + " of " +
               std::to_string(c.rowsExpected) + " rows)";
    return out;
}

int make(const std::string& dsn, const std::string& out) {
    Checker checker;
    std::cerr << "quorvane: reading the tables of " << dsn << "\n";
    if (auto no = checker.prepare()) {
        std::cerr << "quorvane: " << no->message << "\n";
        return no->why == NotReady::Why::Unreachable ? Unreachable : NotPopulated;
    }
    const std::size_t total = checker.total(), sets = optionSets().size();
    while (checker.done() < total) {
        std::string what = checker.next();
        std::size_t n = checker.done();
        std::size_t repeated = checker.report().repeated;
        if (!checker.step()) break;
        if (checker.report().repeated != repeated)
            std::fprintf(stderr, "quorvane: the connection to %s was lost at check %zu; checking it again\n",
                         dsn.c_str(), n + 1);
        if (checker.done() == n) continue; // a large view is read in several steps
        const Cell& c = checker.report().views[n / sets].cells.back();
        std::fprintf(stderr, "[%3zu/%zu] %s: %s\n", n + 1, total, what.c_str(), verdict(c).c_str());
    }
    // A report whose remaining cells would only say that the server went
    // away is no report of the joins: nothing is written.
    if (const auto& no = checker.stopped()) {
        std::cerr << "quorvane: " << no->message << "\n";
        return Unreachable;
    }
    if (auto e = write(checker.report(), out)) {
        std::cerr << "quorvane: " << *e << "\n";
        return Unwritable;
    }
    std::fprintf(stderr, "quorvane: wrote %s and %s in %.1f s (%s)\n", out.c_str(),
                 csvPathFor(out).c_str(), checker.report().seconds,
                 phasesText(checker.report()).c_str());
    return 0;
}

} // namespace

int commandLine(const std::string& dsn, const std::string& output) {
    std::string out = output.empty() ? defaultOutput(dsn) : output;
    if (dsn.empty() || dsn.size() > MaxDsn) {
        std::cerr << "quorvane: \"" << dsn << "\" is no data source name (1 to " << MaxDsn
                  << " characters)\n";
        return Unreachable;
    }
    // Known before an hour of checks, not after.
    if (auto e = checkOutputs(out)) {
        std::cerr << "quorvane: " << *e << "\n";
        return Unwritable;
    }
    rt::Headless headless; // no display: a window nobody answers is a failure, not a wait
    dict::globals().reset();
    dict::globals().connectString.assign(dsn);
    int status = Unreachable;
    try {
        status = make(dsn, out);
    } catch (const rt::UnexpectedWindow& w) {
        std::cerr << "quorvane: " << w.what() << "\n";
    }
    closeTables();
    return status;
}

} // namespace qv::reports
