// Checks on several connections at once: processes of this program, each
// with a connection and the reference of its own, given groups of cells
// (Checker::groups) one at a time as each is free, the cells sent back as
// checked and put in their places. The report is the one a single checker
// makes: the groups never share a read with one another.
#pragma once

#include "reports/report.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::reports {

struct AtOnce {
    std::string program; // the executable that answers --join-report-worker
    std::string dsn;
    double readLimit = Checker::DefaultReadLimit;
    std::size_t connections = 1;
    // Told of each cell as it comes in (numbered as Checker::total numbers
    // them), and with no cell of one whose check is made again after its
    // connection was lost.
    std::function<void(const Report& heading, std::size_t cell, const Cell* checked)> told;
};

// The checks of one data source at once, as a Checker makes them one at a
// time: prepare() starts the first process and waits for its reference;
// the others start then, as many as asked and as the memory free holds
// (each takes what the first took); each step takes what they said.
class ChecksAtOnce {
  public:
    explicit ChecksAtOnce(AtOnce how);
    ~ChecksAtOnce(); // the processes still running are ended
    ChecksAtOnce(const ChecksAtOnce&) = delete;
    ChecksAtOnce& operator=(const ChecksAtOnce&) = delete;

    std::optional<NotReady> prepare();
    // Waits for the processes at most waitMs (-1: until one says
    // something); false once the report is whole or stopped.
    bool step(int waitMs);
    std::size_t total() const;
    std::size_t done() const; // total() once the report is whole
    std::string last() const; // the cell that came in last, in words
    // Why the checks stopped before the end: a checker's own reason (the
    // connection lost for good), or a process that ended before its checks.
    const std::optional<NotReady>& stopped() const;
    Report& report(); // whole once done() == total()

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The report of one data source, or why there is none.
std::optional<NotReady> checkAtOnce(const AtOnce& how, Report& into);

// The connections a report uses when not told: one a core, eight at most.
std::size_t defaultConnections();

// The other end, in the process started for it: checks the groups read from
// standard input on the data source, answering in wire frames on what was
// standard output. The exit status is 0 unless the pipe broke.
int checkingProcess(const std::string& dsn, double readLimit);

// The executable of this process, empty when it cannot be known.
std::string thisProgram();

// What the Reports menu's report checks with: processes of `program`, so
// many at once; without a program (the default), or with one connection,
// one check at a time in this process.
void setCheckingProcesses(std::string program, std::size_t connections);


} // namespace qv::reports
