// The checking process: a checker on a connection of its own, given groups
// of cells on standard input, each cell sent back as checked.
#include "reports/atonce.hpp"
#include "reports/wire.hpp"

#include "dictionary/globals.hpp"
#include "platform/headless/headless.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <sstream>

namespace qv::reports {

using namespace wire;

namespace {

int check(const std::string& dsn, double readLimit, const std::function<bool(const wire::Writer&)>& send) {
    rt::Headless headless;
    dict::globals().reset();
    dict::globals().connectString.assign(dsn);
    Checker checker;
    checker.setReadLimit(readLimit);
    if (auto no = checker.connect()) return send(stoppedFrame(*no)) ? 0 : 1;
    if (auto no = checker.prepare()) return send(stoppedFrame(*no)) ? 0 : 1;
    {
        wire::Writer w = said(Heading);
        wire::put(w, checker.report(), checker.groups());
        rusage use{};
        ::getrusage(RUSAGE_SELF, &use);
        w.u(static_cast<std::uint64_t>(use.ru_maxrss) * 1024);
        if (!send(w)) return 1;
    }
    const std::size_t sets = optionSets().size();
    std::vector<std::size_t> queued; // as the checker holds them
    for (std::string line; std::getline(std::cin, line);) {
        std::vector<std::size_t> cells;
        std::istringstream in(line);
        for (std::size_t c; in >> c;)
            if (c < checker.total()) cells.push_back(c);
        checker.queue(cells);
        queued.insert(queued.end(), cells.begin(), cells.end());
        while (checker.done() < checker.queued()) {
            std::size_t done = checker.done(), repeated = checker.report().repeated;
            if (!checker.step()) break;
            // The check made again is the one it was making.
            if (checker.report().repeated != repeated && !send(said(Repeating).u(queued[done])))
                return 1;
            if (checker.done() == done) continue;
            std::vector<Cell>& held = checker.report().views[checker.last() / sets].cells;
            wire::Writer w = said(Checked);
            w.u(checker.last());
            wire::put(w, held.back());
            held.pop_back(); // sent: this process keeps no report
            if (!send(w)) return 1;
        }
        if (const auto& no = checker.stopped()) return send(stoppedFrame(*no)) ? 0 : 1;
        if (!send(said(GroupDone))) return 1;
    }
    wire::Writer w = said(Ended);
    wire::put(w, checker.report().phases);
    return send(w) ? 0 : 1;
}

} // namespace

int checkingProcess(const std::string& dsn, double readLimit) {
    // Frames go out on the pipe that was standard output; anything else
    // written there goes to standard error instead.
    const int out = ::dup(1);
    ::dup2(2, 1);
    auto send = [&](const wire::Writer& w) { return writeAll(out, w.frame()); };
    try {
        return check(dsn, readLimit, send);
    } catch (const rt::UnexpectedWindow& w) {
        // Without a display, a window nobody answers ends the checks.
        return send(stoppedFrame({NotReady::Why::Unreachable, w.what()})) ? 0 : 1;
    }
}


} // namespace qv::reports
