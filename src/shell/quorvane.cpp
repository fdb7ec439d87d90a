// The program: the shell under the Qt front-end.
#include "platform/qt/frontend.hpp"
#include "shell/shell.hpp"

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* usage =
    "Usage: quorvane [--help] [--version] [Qt options]\n"
    "\n"
    "A desktop test bench for SQL joins through ODBC. The program asks for an\n"
    "ODBC data source, connects, and shows its main window. Populate Database\n"
    "reads the input files person.inp, Employee.inp, Location.inp and State.inp\n"
    "from the working folder; sample files are installed in\n"
    "<prefix>/share/quorvane.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Other options are Qt's own, for example -platform or -style.\n";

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
    // Qt takes only its own platform options from the command line; the
    // program itself reads none other.
    return qv::shell::run([&](const qv::shell::MainProcedure& mainProcedure) {
        return qv::qt::exec(argc, argv, mainProcedure);
    });
}
