// The program: the shell under the Qt front-end.
#include "platform/qt/frontend.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
    // Qt takes only its own platform options from the command line; the
    // program itself reads none.
    return qv::shell::run([&](const qv::shell::MainProcedure& mainProcedure) {
        return qv::qt::exec(argc, argv, mainProcedure);
    });
}
