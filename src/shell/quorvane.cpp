// The program: the shell under the Qt front-end.
#include "platform/qt/frontend.hpp"
#include "reports/report.hpp"
#include "shell/shell.hpp"

#include <cstdio>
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
    "             (refused joins are results); 1: DSN cannot be reached;\n"
    "             2: wrong arguments; 3: DSN is not populated; 4: the report\n"
    "             cannot be written there.\n"
    "  --output FILE\n"
    "             with --join-report: where the HTML report goes\n"
    "\n"
    "Other options are Qt's own, for example -platform or -style.\n";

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
    return qv::shell::run([&](const qv::shell::MainProcedure& mainProcedure) {
        return qv::qt::exec(argc, argv, mainProcedure);
    });
}
