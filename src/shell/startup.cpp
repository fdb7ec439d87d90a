// Start-up and shut-down: the platform's limits, the windows and drivers
// registered, the globals set, the main procedure run under the front-end.
#include "dictionary/globals.hpp"
#include "shell/shell.hpp"

#include "browse/browse.hpp"
#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "forms/forms.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/text.hpp"
#include "populate/populate.hpp"
#include "reports/report.hpp"
#include "views/view_browse.hpp"

#include <sys/resource.h>

#include <iostream>

namespace qv::shell {

namespace {

// The program may hold every table, its input files and the driver's own
// files open at once.
constexpr rlim_t FileHandles = 255;

bool raiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= FileHandles) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < FileHandles) return false;
    limit.rlim_cur = FileHandles;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Closing the frame ends the program, and with it every window started from
// the frame that is still open: halting ends every thread.
void endTheOthers() {
    rt::Runtime& r = rt::runtime();
    for (const auto& t : r.threads())
        if (t.get() != r.current() && t->state != rt::ThreadState::Done) r.halt(0, "");
}

void shutDown() {
    // Threads that a halt ended have given their tables back; anything still
    // open was held by no procedure.
    for (rt::Table* t : dict::tables().all()) {
        if (t->isOpen()) t->close();
        t->useCount = 0;
    }
}

} // namespace

bool startUp() {
    if (!raiseFileLimit()) return false;
    registerWindows();
    populate::registerWindows();
    browse::registerWindows();
    forms::registerForms();
    views::registerWindows();
    reports::registerWindows();
    common::install();
    odbc::registerDriver();
    text::registerDriver();
    dict::globals().reset();
    return true;
}

int run(const FrontEndExec& exec) {
    if (!startUp()) {
        std::cerr << "quorvane: the system cannot give the program " << FileHandles
                  << " file handles\n";
        return 1;
    }
    int status = exec([] {
        Main();
        endTheOthers();
    });
    if (const auto& h = rt::runtime().halted()) status = h->status;
    shutDown();
    return status;
}

} // namespace qv::shell
