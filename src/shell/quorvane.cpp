// The program: the shell under the Qt front-end.
#include "platform/qt/frontend.hpp"
#include "reports/atonce.hpp"
#include "reports/report.hpp"
#include "shell/shell.hpp"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage =
    "Usage: quorvane [--help] [--version] [Qt options]\n"
    "       quorvane --join-report DSN [DSN ...] [--output FILE] [--view-limit SECONDS]\n"
    "                [--connections N]\n"
    "\n"
    "A desktop test bench for SQL joins through ODBC. The program asks for an\n"
    "ODBC data source, connects, and shows its main window. Populate Database\n"
    "reads the input files person.inp, Employee.inp, Location.inp and State.inp\n"
    "from the working folder; sample files are installed in\n"
    "<prefix>/share/quorvane.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "  --join-report DSN [DSN ...]\n"
    "             without a display: try every joined view under every set of\n"
    "             join options on each populated data source DSN in turn,\n"
    "             compare the rows with those computed from single-table reads,\n"
    "             time the first and last page, and write one report of them all\n"
    "             side by side as FILE (HTML, default join-report-DSN.html, or\n"
    "             join-report-DSN1-DSN2.html for several) with a CSV file beside\n"
    "             it. A DSN that cannot be checked is named in the report with\n"
    "             the reason. Progress goes to standard error. Exit status 0:\n"
    "             written (refused joins are results); 1: no DSN could be\n"
    "             reached, or their connections were lost for good (nothing\n"
    "             written); 2: wrong arguments; 3: no DSN is populated (nothing\n"
    "             written); 4: the report cannot be written there; 5: written,\n"
    "             but some DSN could not be checked (named in the report and in\n"
    "             the last line on standard error).\n"
    "  --output FILE\n"
    "             with --join-report: where the HTML report goes\n"
    "  --view-limit SECONDS\n"
    "             with --join-report: how long each view is read towards its\n"
    "             end before it is compared as far as read (a positive number,\n"
    "             default 10)\n"
    "  --connections N\n"
    "             with --join-report: how many checks are made at once, each on\n"
    "             a connection of its own (1 to 64, default one a processor core,\n"
    "             8 at most); the first and last pages are timed while the\n"
    "             others run\n"
    "\n"
    "Other options are Qt's own, for example -platform or -style.\n";

constexpr const char* reportUsage =
    "Usage: quorvane --join-report DSN [DSN ...] [--output FILE] [--view-limit SECONDS]\n"
    "                [--connections N]\n";

// The options Qt's application takes from the command line, with whether
// each takes a value: anything else is a mistake of the user's.
struct QtOption {
    std::string_view name;
    bool value;
};
constexpr QtOption qtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true},
    {"qwindowicon", true},     {"icon", true},
    {"qwindowtitle", true},    {"title", true},
    {"display", true},         {"name", true},
    {"session", true},         {"style", true},
    {"stylesheet", true},      {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"sync", false},
    {"visual", true},
};

// Qt's own option at argv[i], taken with its value; 0 when it is none.
int qtOptionAt(int argc, char** argv, int i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') return 0;
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    if (arg.starts_with("qmljsdebugger=")) return 1;
    std::size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    for (const QtOption& o : qtOptions) {
        if (o.name != name) continue;
        if (eq != std::string_view::npos) return o.value ? 1 : 0;
        if (!o.value) return 1;
        return i + 1 < argc ? 2 : 0;
    }
    return 0;
}

// The platform Qt is going to start: -platform beats QT_QPA_PLATFORM.
std::string qtPlatform(int argc, char** argv) {
    std::string platform;
    if (const char* env = std::getenv("QT_QPA_PLATFORM")) platform = env;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        for (std::string_view flag : {"-platform", "--platform"}) {
            if (arg == flag && i + 1 < argc) platform = argv[i + 1];
            if (arg.starts_with(std::string(flag) + "=")) platform = arg.substr(flag.size() + 1);
        }
    }
    return platform.substr(0, platform.find_first_of(":;"));
}

// Qt ends a program whose display it cannot reach with an abort and advice
// about reinstalling; without a display of any kind the program says what
// it needs instead.
bool displayMissing(int argc, char** argv) {
    std::string platform = qtPlatform(argc, argv);
    for (std::string_view own : {"offscreen", "minimal", "vnc", "eglfs", "linuxfb", "vkkhrdisplay"})
        if (platform == own) return false;
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (platform == "xcb") return !set("DISPLAY");
    if (platform.starts_with("wayland")) return !set("WAYLAND_DISPLAY");
    return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

constexpr const char* needsDisplay =
    "quorvane: this program needs a display: no DISPLAY or WAYLAND_DISPLAY is set.\n"
    "Start it inside a desktop session, or make the join compatibility report\n"
    "without one: quorvane --join-report DSN [DSN ...] [--output FILE]\n";

// A display that is named but cannot be reached ends in Qt's fatal message:
// the same words then, and the exit status of a failed start, not an abort.
QtMessageHandler qtHandler = nullptr;
void startingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (qtHandler) qtHandler(type, context, text);
        return;
    }
    std::fputs(needsDisplay, stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

// Seconds as the user writes them: digits with at most one point, above zero.
std::optional<double> seconds(std::string_view text) {
    bool point = false, digit = false;
    for (char c : text) {
        if (c == '.' && !point) point = true;
        else if (c >= '0' && c <= '9') digit = true;
        else return std::nullopt;
    }
    if (!digit) return std::nullopt;
    double v = std::strtod(std::string(text).c_str(), nullptr);
    if (!(v > 0) || !std::isfinite(v)) return std::nullopt;
    return v;
}

// --join-report DSN [DSN ...] [--output FILE] [--view-limit SECONDS], in any
// order, the names right after --join-report up to the next option; nothing
// else beside them.
int joinReport(int argc, char** argv) {
    std::vector<std::string> dsns;
    std::string output, limit, connections;
    bool haveDsn = false, haveOutput = false, haveLimit = false, haveConnections = false;
    auto wrong = [](const std::string& why) {
        std::fprintf(stderr, "quorvane: %s\n%s", why.c_str(), reportUsage);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--join-report") {
            if (haveDsn) return wrong(arg + " given twice");
            haveDsn = true;
            for (; i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--"); ++i) {
                if (std::find(dsns.begin(), dsns.end(), argv[i + 1]) != dsns.end())
                    return wrong(std::string("the data source ") + argv[i + 1] + " is named twice");
                dsns.emplace_back(argv[i + 1]);
            }
            if (dsns.empty()) return wrong(arg + " needs a value");
            continue;
        }
        std::string* into = arg == "--output"        ? &output
                            : arg == "--view-limit"  ? &limit
                            : arg == "--connections" ? &connections
                                                     : nullptr;
        bool* seen = into == &output ? &haveOutput : into == &limit ? &haveLimit : &haveConnections;
        if (!into) return wrong("unknown argument " + arg);
        if (*seen) return wrong(arg + " given twice");
        if (i + 1 >= argc) return wrong(arg + " needs a value");
        *seen = true;
        *into = argv[++i];
    }
    double readLimit = qv::reports::Checker::DefaultReadLimit;
    if (haveLimit) {
        auto s = seconds(limit);
        if (!s) return wrong("--view-limit needs a positive number of seconds, not \"" + limit + "\"");
        readLimit = *s;
    }
    std::size_t at = qv::reports::defaultConnections();
    if (haveConnections) {
        bool digits = !connections.empty() && connections.size() <= 2 &&
                      connections.find_first_not_of("0123456789") == std::string::npos;
        at = digits ? std::stoul(connections) : 0;
        if (at < 1 || at > 64)
            return wrong("--connections needs a whole number from 1 to 64, not \"" + connections + "\"");
    }
    if (!qv::shell::startUp()) {
        std::fputs("quorvane: the system cannot give the program the file handles it needs\n",
                   stderr);
        return 1;
    }
    return qv::reports::commandLine(dsns, output, readLimit, at);
}

} // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("quorvane %s\n", QV_VERSION);
            return 0;
        }
    }
    // A process the report starts for checks of its own: the data source and
    // the view limit, as the report gives them, its checks on standard input.
    if (argc == 5 && std::string_view(argv[1]) == "--join-report-worker" &&
        std::string_view(argv[3]) == "--view-limit") {
        auto limit = seconds(argv[4]);
        if (!limit || !qv::shell::startUp()) return 1;
        return qv::reports::checkingProcess(argv[2], *limit);
    }
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--join-report") return joinReport(argc, argv);
    // Qt takes only its own platform options from the command line; the
    // program itself reads none other.
    for (int i = 1; i < argc;) {
        int taken = qtOptionAt(argc, argv, i);
        if (!taken) {
            std::fprintf(stderr, "quorvane: unknown argument %s\n\n%s", argv[i], usage);
            return 2;
        }
        i += taken;
    }
    if (displayMissing(argc, argv)) {
        std::fputs(needsDisplay, stderr);
        return 1;
    }
    // The Reports menu's report checks on several connections at once, in
    // processes of this program.
    qv::reports::setCheckingProcesses(qv::reports::thisProgram(), qv::reports::defaultConnections());
    qtHandler = qInstallMessageHandler(startingHandler);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(qtHandler);
    return qv::shell::run([&](const qv::shell::MainProcedure& mainProcedure) {
        return qv::qt::exec(argc, argv, mainProcedure);
    });
}
