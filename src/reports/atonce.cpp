// The report's side of the checks at once: the processes started, given
// their groups, heard, and their cells put in place.
#include "reports/atonce.hpp"
#include "reports/wire.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

// Spreads the cells of one report over several worker processes and gathers the results into a
// single Report. Each process has two pipes: it takes groups of cell numbers as lines on its input
// and answers in frames. prepare() must come first: it starts process 0 and waits for its heading,
// which fixes the views, groups and cells and sets off the other processes. Each step() then
// handles what has arrived, until no process is running or a failure is kept, and end() puts the
// cells in their views. No thread is created here; frames are handled inside the caller's
// prepare() and step().
extern char** environ;

namespace qv::reports {

using namespace wire;

std::string thisProgram() {
    std::error_code e;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", e);
    return e ? std::string() : p.string();
}

std::size_t defaultConnections() {
    // hardware_concurrency() may return 0 when the count is not known; the clamp makes that 1, and
    // makes 16 cores 8.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

namespace {

struct Process {
    pid_t pid = -1;
    int in = -1, out = -1; // its standard input, its frames
    std::string bytes;     // read, not yet taken as frames
    bool working = false;  // a group given and not done
    bool ended = false;    // said Ended, or its pipe closed
};

// Returns nothing on success and the reason in words on failure. The pipe ends and pid are stored
// in p only when the process runs, so a failed start leaves p with nothing to close or wait for.
std::optional<std::string> start(const AtOnce& how, Process& p) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of processes started later. Otherwise a later process
    // would hold a copy of this input's write end, and closing p.in would not bring the end of
    // input. The copies made by dup2 below stay open in the new process.
    if (::pipe2(in, O_CLOEXEC) != 0) return std::string("no pipe: ") + std::strerror(errno);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::string("no pipe: ") + std::strerror(errno);
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in[0], 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    // This process ignores a broken pipe (a process that ended); the
    // checking process ends on one.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipe);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    // Digits and a point, as the command line takes them.
    std::string limit(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.17f", how.readLimit)),
                      '\0');
    std::snprintf(limit.data(), limit.size() + 1, "%.17f", how.readLimit);
    std::vector<std::string> args{how.program, "--join-report-worker", how.dsn, "--view-limit",
                                  limit};
    // argv points into the strings of args, so args must be complete before this loop and
    // unchanged until the spawn returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int failed = posix_spawn(&p.pid, how.program.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    // posix_spawn returns its error number instead of setting errno.
    if (failed) {
        ::close(in[1]);
        ::close(out[0]);
        p.pid = -1;
        return "the checking process " + how.program +
               " cannot be started: " + std::strerror(failed);
    }
    // This side keeps the opposite ends. Its own copy of out[1] is closed above, so a read of
    // p.out gives 0 once the process has gone.
    p.in = in[1];
    p.out = out[0];
    return std::nullopt;
}

// The pipes are closed before the wait, so a process reading its input sees the end of it and can
// exit. With kill false, the wait lasts until the process exits by itself. The pid is cleared
// afterwards, so a second call waits for nothing.
void finish(Process& p, bool kill) {
    if (p.in >= 0) ::close(p.in);
    if (p.out >= 0) ::close(p.out);
    p.in = p.out = -1;
    if (p.pid > 0) {
        if (kill) ::kill(p.pid, SIGKILL);
        int status = 0;
        while (::waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
        }
        p.pid = -1;
    }
    p.ended = true;
}

std::string howEnded(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "it ended";
    if (WIFSIGNALED(status)) return "it ended on signal " + std::to_string(WTERMSIG(status));
    return "it ended with status " + std::to_string(WEXITSTATUS(status));
}

// How many more processes that each take `each` bytes fit in three
// quarters of the memory the system has free.
std::size_t othersFitting(std::uint64_t each) {
    std::ifstream in("/proc/meminfo");
    for (std::string name, unit; in >> name;) {
        std::uint64_t kb = 0;
        in >> kb >> unit;
        // With 8,000,000 kB available and 500,000,000 bytes each: 8,192,000,000 / 4 * 3 =
        // 6,144,000,000, which holds 12 more processes. Dividing by 4 first keeps the product
        // small; a size of 0 sets no real limit.
        if (name == "MemAvailable:") return each ? static_cast<std::size_t>(kb * 1024 / 4 * 3 / each) : 64;
    }
    return 64; // not known: as asked
}

} // namespace

struct ChecksAtOnce::Impl {
    AtOnce how;
    std::vector<Process> procs;
    // Processes started and not yet finished. Whoever calls finish() on a frame or a closed pipe
    // also lowers this, and step() calls end() when it reaches 0.
    std::size_t running = 0;
    std::optional<NotReady> stopped;
    bool headed = false, whole = false;
    std::size_t spawned = 1; // processes started
    Report report;
    std::vector<std::vector<std::size_t>> groups;
    std::deque<std::size_t> waiting; // groups not given yet
    // Indexed by cell number and filled in whatever order the cells arrive; an empty entry has not
    // come in.
    std::vector<std::optional<Cell>> cells;
    std::size_t arrived = 0, last = 0;
    Phases phases;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    void fail(NotReady no) {
        // The first reason stays; later failures are often only its consequence.
        if (!stopped) stopped = std::move(no);
    }
    void unreachable(std::string why) { fail({NotReady::Why::Unreachable, std::move(why)}); }
    void give(Process& p);
    void take(Process& p, std::string_view frame);
    void pump(int waitMs);
    void end();
};

void ChecksAtOnce::Impl::give(Process& p) {
    if (waiting.empty()) {
        ::close(p.in); // no more: it says Ended
        p.in = -1;
        return;
    }
    std::string line;
    for (std::size_t c : groups[waiting.front()]) line += std::to_string(c) + " ";
    // The last space becomes the line end, so cells 3, 7 and 12 go out as "3 7 12" and a newline.
    line.back() = '\n';
    waiting.pop_front();
    p.working = true;
    if (!writeAll(p.in, line)) unreachable("a checking process of the report cannot be given its checks");
}

void ChecksAtOnce::Impl::take(Process& p, std::string_view frame) {
    wire::Reader r(frame);
    switch (r.u()) {
    case Heading: {
        std::vector<std::vector<std::size_t>> g;
        Report h = wire::heading(r, g);
        const std::uint64_t memory = r.u();
        // The first heading defines the report and the cell numbering. Later ones are only
        // compared with it, since every process reads the tables for itself and the numbers must
        // mean the same in each.
        if (!headed) {
            headed = true;
            report = std::move(h);
            groups = std::move(g);
            for (std::size_t i = 0; i < groups.size(); ++i) waiting.push_back(i);
            cells.assign(report.views.size() * optionSets().size(), std::nullopt);
            // The data source answers and the reference is known: as many
            // other processes as the memory free holds, each reading its own.
            for (std::size_t i = 1; i < std::min(procs.size(), 1 + othersFitting(memory)); ++i) {
                // A process that cannot be started here is no failure: the ones already running
                // take all the groups.
                if (start(how, procs[i])) break;
                ++running;
                ++spawned;
            }
        } else if (h.views.size() != report.views.size() || h.tableRows != report.tableRows) {
            unreachable("the tables of the data source " + how.dsn +
                        " changed while the report was being made: make it again");
        }
        give(p);
        break;
    }
    case Stopped: {
        bool notPopulated = r.u();
        std::string message = r.s();
        // A process that never got checks leaves them to the others; one
        // stopped in its checks stops the report, as a checker does, and so
        // does the first, or the last with checks still to make.
        bool mattered = p.working || !headed || (running == 1 && arrived < cells.size());
        finish(p, false);
        --running;
        if (mattered) fail({notPopulated ? NotReady::Why::NotPopulated : NotReady::Why::Unreachable, message});
        break;
    }
    case Repeating:
        ++report.repeated;
        // Before a heading the report has no views, so a cell number could not be named to the
        // listener.
        if (how.told && headed) how.told(report, r.u(), nullptr);
        break;
    case Checked: {
        std::size_t n = r.u();
        Cell c = wire::cell(r);
        // Refusing a number out of range or a cell already filled keeps arrived equal to the count
        // of filled entries, which end() relies on. Before the heading cells is empty, so every
        // number is refused.
        if (!r.ok() || n >= cells.size() || cells[n]) {
            unreachable("a checking process of the report sent what it cannot have checked");
            break;
        }
        cells[n] = std::move(c);
        ++arrived;
        last = n;
        if (how.told) how.told(report, n, &*cells[n]);
        break;
    }
    case GroupDone:
        // Cleared before give(), which sets it again only when a group is left.
        p.working = false;
        give(p);
        break;
    case Ended: {
        phases += wire::phases(r);
        finish(p, false);
        --running;
        break;
    }
    default:
        unreachable("a checking process of the report sent what this program does not know");
    }
}

// Takes what the processes say within waitMs (-1: until one says something).
void ChecksAtOnce::Impl::pump(int waitMs) {
    std::vector<pollfd> fds;
    // Matches fds index by index. The pointers hold while take() starts more processes because
    // procs is sized once, in the constructor; the new ones are polled from the next pump on.
    std::vector<Process*> of;
    for (Process& p : procs)
        if (!p.ended && p.out >= 0) {
            fds.push_back({p.out, POLLIN, 0});
            of.push_back(&p);
        }
    // Without this, a wait of -1 on no descriptors would never return.
    if (fds.empty()) return;
    if (::poll(fds.data(), fds.size(), waitMs) < 0) {
        if (errno != EINTR)
            unreachable(std::string("waiting for the checking processes failed: ") + std::strerror(errno));
        return;
    }
    for (std::size_t i = 0; i < fds.size() && !stopped; ++i) {
        // Any event counts, including a hang-up without data, which the read below turns into 0.
        if (!fds[i].revents) continue;
        Process& p = *of[i];
        char buf[65536];
        ssize_t n = ::read(p.out, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Gone without its last word: a crash, or killed.
            std::string ended = howEnded(p.pid);
            // howEnded() has already waited for this pid; clearing it keeps finish() from waiting
            // again.
            p.pid = -1;
            finish(p, false);
            --running;
            unreachable("a checking process of the report on " + how.dsn + " stopped before its checks did (" +
                        ended + ")");
            return;
        }
        p.bytes.append(buf, static_cast<std::size_t>(n));
        // A read may end inside a frame. If 140 bytes hold a frame of 100 and the start of
        // another, used becomes 100 and the other 40 stay for the next read. The bytes are erased
        // only after the loop, because the frames are views into them.
        std::size_t used = 0;
        while (!stopped && !p.ended) {
            auto f = wire::frameAt(std::string_view(p.bytes).substr(used));
            if (!f) break;
            used += f->second;
            take(p, f->first);
        }
        if (!p.ended) p.bytes.erase(0, used);
    }
}

// Every process gone: the cells put in their places, or why there are none.
void ChecksAtOnce::Impl::end() {
    for (Process& p : procs)
        if (!p.ended && p.pid > 0) finish(p, true);
    if (stopped || whole) return;
    if (!headed || arrived != cells.size()) {
        unreachable("the checking processes of the report on " + how.dsn + " ended before every check was made");
        return;
    }
    const std::size_t sets = optionSets().size();
    // Going by cell number restores the order of a single checker: with 10 option sets, cell 23
    // becomes the fourth cell of view 2, counting views from 0.
    for (std::size_t n = 0; n < cells.size(); ++n) report.views[n / sets].cells.push_back(std::move(*cells[n]));
    cells.clear();
    report.phases = phases;
    report.connections = spawned;
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    whole = true;
}

ChecksAtOnce::ChecksAtOnce(AtOnce how) : impl_(std::make_unique<Impl>()) {
    std::signal(SIGPIPE, SIG_IGN);
    impl_->how = std::move(how);
    // At least one entry, even for 0 connections, because prepare() uses procs[0].
    impl_->procs.resize(std::max<std::size_t>(1, impl_->how.connections));
}

ChecksAtOnce::~ChecksAtOnce() {
    for (Process& p : impl_->procs)
        if (!p.ended && p.pid > 0) finish(p, true);
}

std::optional<NotReady> ChecksAtOnce::prepare() {
    Impl& m = *impl_;
    if (auto e = start(m.how, m.procs[0])) {
        m.unreachable(*e);
        return m.stopped;
    }
    m.running = 1;
    while (!m.headed && !m.stopped && m.running > 0) m.pump(-1);
    // Reached when the process ended in order but never sent a heading; end() then records that as
    // the reason.
    if (!m.headed && !m.stopped) m.end();
    return m.stopped;
}

bool ChecksAtOnce::step(int waitMs) {
    Impl& m = *impl_;
    // The step that completes the report still returns true; the next call returns false here.
    if (m.stopped || m.whole) return false;
    m.pump(waitMs);
    if (m.stopped || m.running == 0) m.end();
    return !m.stopped;
}

std::size_t ChecksAtOnce::total() const { return impl_->report.views.size() * optionSets().size(); }
// Held one below the total until end() has run: with all 40 cells in but a process still to
// finish, this gives 39.
std::size_t ChecksAtOnce::done() const { return impl_->whole ? total() : std::min(impl_->arrived, total() - 1); }
std::string ChecksAtOnce::last() const {
    return impl_->arrived ? cellName(impl_->report, impl_->last) : std::string();
}
const std::optional<NotReady>& ChecksAtOnce::stopped() const { return impl_->stopped; }
Report& ChecksAtOnce::report() { return impl_->report; }

std::optional<NotReady> checkAtOnce(const AtOnce& how, Report& into) {
    ChecksAtOnce checks(how);
    if (auto no = checks.prepare()) return no;
    while (checks.step(-1)) {}
    if (checks.stopped()) return checks.stopped();
    // into is written only on success; after a failure it keeps what it held.
    into = std::move(checks.report());
    return std::nullopt;
}

} // namespace qv::reports

