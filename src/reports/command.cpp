// The report from the command line: no display, progress on standard error,
// the report written where asked. A refusal is a result; a data source whose
// connection is lost for good, like anything else that keeps its cells from
// being made, is named with its reason, and the others are checked all the
// same.
#include "reports/atonce.hpp"
#include "reports/report.hpp"

#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/headless/headless.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace qv::reports {

namespace {

// Exit statuses, as the usage text tells them.
constexpr int Unreachable = 1, NotPopulated = 3, Unwritable = 4, SomeNotChecked = 5;
// What the connect string holds.
constexpr std::size_t MaxDsn = 79;
// A default name longer than this (many data sources) names the first alone.
constexpr std::size_t MaxDefaultName = 200;

std::string safeName(std::string_view dsn) {
    std::string s;
    for (char c : dsn) s += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    return s;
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

struct Settings {
    double readLimit = Checker::DefaultReadLimit;
    std::size_t connections = 1;
    std::string program; // this program's executable, for the checking processes
};

// One data source checked whole over the program's tables, the connect
// string set to it: its report joins the others, or the reason it cannot.
// A report whose remaining cells would only say that the server went away
// is no report of the joins: a connection lost for good leaves it out.
std::optional<NotReady> checkOne(const std::string& dsn, const Settings& how, bool several,
                                 Reports& into) {
    dict::globals().connectString.assign(dsn);
    closeTables();
    std::cerr << "quorvane: reading the tables of " << dsn << "\n";
    const std::string prefix = several ? dsn + ": " : std::string();
    auto repeating = [&](std::size_t n) {
        std::fprintf(stderr,
                     "quorvane: check %zu on %s met a lost connection or a lock wait that ran out; "
                     "checking it again\n",
                     n + 1, dsn.c_str());
    };
    // "[ 20/924] Complex by ...: rows equal, ...", k counting the checks as they end.
    auto checked = [&](std::size_t k, std::size_t total, const std::string& what, const Cell& c) {
        std::fprintf(stderr, "[%3zu/%zu] %s%s: %s\n", k, total, prefix.c_str(), what.c_str(),
                     verdict(c).c_str());
    };
    if (how.connections > 1) {
        std::size_t arrived = 0;
        auto told = [&](const Report& r, std::size_t n, const Cell* c) {
            if (c)
                checked(++arrived, r.views.size() * optionSets().size(), cellName(r, n), *c);
            else
                repeating(n);
        };
        Report report;
        if (auto no = checkAtOnce({how.program, dsn, how.readLimit, how.connections, told}, report)) return no;
        into.sources.push_back(std::move(report));
        return std::nullopt;
    }
    Checker checker;
    checker.setReadLimit(how.readLimit);
    if (auto no = checker.prepare()) return no;
    const std::size_t total = checker.total(), sets = optionSets().size();
    while (checker.done() < total) {
        std::string what = checker.next();
        std::size_t n = checker.done();
        std::size_t repeated = checker.report().repeated;
        if (!checker.step()) break;
        if (checker.report().repeated != repeated) repeating(n);
        if (checker.done() == n) continue; // a large view is read in several steps
        const Cell& c = checker.report().views[n / sets].cells.back();
        checked(n + 1, total, what, c);
    }
    if (const auto& no = checker.stopped()) return *no;
    into.sources.push_back(std::move(checker.report()));
    return std::nullopt;
}

// "QvX (not reached), QvY (not populated)"
std::string notChecked(const Reports& r) {
    std::string out;
    for (const Unreached& u : r.unreached)
        out += (out.empty() ? "" : ", ") + u.dsn +
               (u.why.why == NotReady::Why::NotPopulated ? " (not populated)" : " (not reached)");
    return out;
}

int make(const std::vector<std::string>& dsns, const std::string& out, const Settings& how,
         Reports& reports) {
    const bool several = dsns.size() > 1;
    const auto started = std::chrono::steady_clock::now();
    for (const std::string& dsn : dsns) {
        std::optional<NotReady> no;
        try {
            no = checkOne(dsn, how, several, reports);
        } catch (const rt::UnexpectedWindow& w) {
            no = NotReady{NotReady::Why::Unreachable, w.what()};
        }
        closeTables();
        if (no) {
            std::cerr << "quorvane: " << no->message << "\n";
            reports.unreached.push_back({dsn, *no});
        }
    }
    if (reports.sources.empty()) {
        bool populated = false;
        for (const Unreached& u : reports.unreached)
            populated = populated || u.why.why != NotReady::Why::NotPopulated;
        if (several) std::cerr << "quorvane: no data source could be checked, so no report was written\n";
        return populated ? Unreachable : NotPopulated;
    }
    if (auto e = write(reports, out)) {
        std::cerr << "quorvane: " << *e << "\n";
        return Unwritable;
    }
    double seconds = several ? std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                             : reports.sources[0].seconds;
    if (several)
        for (const Report& source : reports.sources)
            std::fprintf(stderr, "quorvane: %s: %s\n", source.dsn.c_str(), phasesText(source).c_str());
    std::fprintf(stderr, "quorvane: wrote %s and %s in %.1f s", out.c_str(), csvPathFor(out).c_str(),
                 seconds);
    if (!several) std::fprintf(stderr, " (%s)", phasesText(reports.sources[0]).c_str());
    if (!reports.unreached.empty()) {
        std::fprintf(stderr, "; not checked: %s\n", notChecked(reports).c_str());
        return SomeNotChecked;
    }
    std::fputs("\n", stderr);
    return 0;
}

} // namespace

std::string defaultOutput(const std::vector<std::string>& dsns) {
    std::string s = "join-report";
    for (const std::string& d : dsns) s += "-" + safeName(d);
    if (s.size() > MaxDefaultName && !dsns.empty())
        s = "join-report-" + safeName(dsns[0]) + "-and-" + std::to_string(dsns.size() - 1) + "-more";
    return s + ".html";
}

int commandLine(const std::vector<std::string>& named, const std::string& output, double readLimit,
                std::size_t connections) {
    std::vector<std::string> dsns;
    for (const std::string& d : named)
        if (std::find(dsns.begin(), dsns.end(), d) == dsns.end()) dsns.push_back(d);
    std::string out = output.empty() ? defaultOutput(dsns) : output;
    Reports reports;
    std::vector<std::string> valid;
    for (const std::string& dsn : dsns) {
        if (!dsn.empty() && dsn.size() <= MaxDsn) {
            valid.push_back(dsn);
            continue;
        }
        std::string why = "\"" + dsn + "\" is no data source name (1 to " + std::to_string(MaxDsn) +
                          " characters)";
        std::cerr << "quorvane: " << why << "\n";
        reports.unreached.push_back({dsn, NotReady{NotReady::Why::Unreachable, why}});
    }
    if (valid.empty()) return Unreachable;
    // Known before an hour of checks, not after.
    if (auto e = checkOutputs(out)) {
        std::cerr << "quorvane: " << *e << "\n";
        return Unwritable;
    }
    rt::Headless headless; // no display: a window nobody answers is a failure, not a wait
    dict::globals().reset();
    Settings how{readLimit, connections, thisProgram()};
    // Without its own executable to start, the checks are made here.
    if (how.program.empty()) how.connections = 1;
    int status = make(valid, out, how, reports);
    closeTables();
    return status;
}

int commandLine(const std::string& dsn, const std::string& output) {
    return commandLine(std::vector<std::string>{dsn}, output);
}

} // namespace qv::reports
