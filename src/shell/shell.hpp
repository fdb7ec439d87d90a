// The application shell: start-up, the choice of data source, the main frame
// with its menus and toolbar, and the join settings.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace qv::shell {

// Window ids of the shell's own windows.
namespace window {
constexpr std::string_view Frame = "MAIN$APPFRAME";
constexpr std::string_view Connecting = "MAIN$SQLOPENWINDOW";
constexpr std::string_view DataSource = "GETDATASOURCE$DATAWIN";
constexpr std::string_view JoinSettings = "SETJOINS$WINDOW";
} // namespace window

// Frame menu items the program acts on itself; the others are standard actions.
namespace item {
constexpr int Exit = -2;
constexpr int PopulateDatabase = -6;
constexpr int SetJoinType = -7;
constexpr int MultiMenu = -16;
constexpr int LastServed = -24; // -6 to -24: the items the frame's loop serves
constexpr int Reports = -25;
constexpr int JoinReport = -32;
} // namespace item

// The frame toolbar: the active child receives these as accepted controls.
namespace toolbar {
constexpr int First = 2000;
constexpr int Last = 2012;
} // namespace toolbar

// Makes the shell's windows known to the runtime.
void registerWindows();

// Lets the user pick an ODBC data source; its name becomes the connect string.
// False when the user cancelled.
bool GetDataSource();

// The main procedure: data source, connection, then the frame until it closes.
void Main();

// The join options the ODBC driver phrases joined queries with.
void SetJoins();

// One procedure the frame's menu starts on a thread of its own, found by its
// name; a procedure that is not part of the program yet starts nothing.
struct StartItem {
    int menu;
    std::string_view procedure;
    std::size_t stackSize;
};
std::span<const StartItem> startTable();

// The program from start to end. `exec` runs the front-end: it starts the
// main procedure it is given on a thread and returns once the program is
// over. The result is the program's exit status.
using MainProcedure = std::function<void()>;
using FrontEndExec = std::function<int(const MainProcedure&)>;
int run(const FrontEndExec& exec);

// What run() does before the front-end starts, for tests that drive single
// procedures: the platform's limits, the windows, the drivers, the globals.
// False when the platform cannot give what the program needs.
bool startUp();

} // namespace qv::shell
