// The program: the shell under the Qt front-end.
#include "platform/qt/frontend.hpp"
#include "reports/report.hpp"
#include "shell/shell.hpp"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage =
    "Usage: quorvane [--help] [--version] [Qt options]\n"
    "       quorvane --join-report DSN [--output FILE]\n"
    "\n"
    "A desktop test bench for SQL joins through ODBC. The program asks for an\n"
    "ODBC data source, connects, and shows its main window. Populate Database\n"
    "reads the input files person.inp, Employee.inp, Location.inp and State.inp\n"
    "from the working folder; sample files are installed in\n"
    "<prefix>/share/quorvane.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "  --join-report DSN\n"
    "             without a display: try every joined view under every set of\n"
    "             join options on the populated data source DSN, compare the\n"
    "             rows with those computed from single-table reads, time the\n"
    "             first and last page, and write the report as FILE (HTML,\n"
    "             default join-report-DSN.html) with a CSV file beside it.\n"
    "             Progress goes to standard error. Exit status 0: written\n"
    "             (refused joins are results); 1: DSN cannot be reached,\n"
    "             or its connection was lost for good (nothing written);\n"
    "             2: wrong arguments; 3: DSN is not populated; 4: the report\n"
    "             cannot be written there.\n"
    "  --output FILE\n"
    "             with --join-report: where the HTML report goes\n"
    "\n"
    "Other options are Qt's own, for example -platform or -style.\n";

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
    "without one: quorvane --join-report DSN [--output FILE]\n";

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

// --join-report DSN [--output FILE], in any order; nothing else beside them.
int joinReport(int argc, char** argv) {
    std::string dsn, output;
    bool haveDsn = false, haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string* into = arg == "--join-report" ? &dsn : arg == "--output" ? &output : nullptr;
        bool& seen = into == &dsn ? haveDsn : haveOutput;
        if (!into || seen || i + 1 >= argc) {
            std::fprintf(stderr, "quorvane: %s\nUsage: quorvane --join-report DSN [--output FILE]\n",
                         !into ? ("unknown argument " + std::string(arg)).c_str()
                         : seen ? (std::string(arg) + " given twice").c_str()
                                : (std::string(arg) + " needs a value").c_str());
            return 2;
        }
        seen = true;
        *into = argv[++i];
    }
    if (!qv::shell::startUp()) {
        std::fputs("quorvane: the system cannot give the program the file handles it needs\n",
                   stderr);
        return 1;
    }
    return qv::reports::commandLine(dsn, output);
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
    qtHandler = qInstallMessageHandler(startingHandler);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(qtHandler);
    return qv::shell::run([&](const qv::shell::MainProcedure& mainProcedure) {
        return qv::qt::exec(argc, argv, mainProcedure);
    });
}
