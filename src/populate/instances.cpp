// The eight import processes as data, and their progress windows, which are
// all alike: one definition per process, generated from its row.
#include "populate/import.hpp"
#include "populate/populate.hpp"

#include "platform/runtime/window.hpp"

namespace qv::populate {

using dict::Tables;

// Keeps the table of import rows and derives from it the windows the imports run in. The rows are
// built on the first call and never change, so spans and pointers into them stay good for the rest
// of the run. ImportProcess takes everything particular to a run from its row: a wholeRecord row
// is copied with memcpy and throws if the record lengths differ, while the others go field by
// field. In BuildLocation, {0, 2, 2, 3, 3, 5} means two pairs, input 3 to output 2 and input 5 to
// output 3; fill() stops after that count, so an added pair must raise it.
std::span<const Instance> instances() {
    // clang-format off
    static const std::vector<Instance> rows{
        {.procedure = "BuildMultiState", .windowId = "BUILDMULTISTATE$PROGRESSWINDOW",
         .caption = "Building Extended State List",
         .input = &Tables::stateInput, .output = &Tables::multiState, .inputOpensFirst = false,
         .condition = {}, .wholeRecord = true},
        {.procedure = "BuildMultiLocation", .windowId = "BUILDMULTILOCATION$PROGRESSWINDOW",
         .caption = "Building Extended Location List",
         .input = &Tables::locationInput, .output = &Tables::multiLocation, .inputOpensFirst = true,
         .condition = {}, .wholeRecord = true},
        {.procedure = "BuildMultiEmployee", .windowId = "BUILDMULTIEMPLOYEE$PROGRESSWINDOW",
         .caption = "Buildin Extended Employee List",
         .input = &Tables::employeeInput, .output = &Tables::multiEmployee, .inputOpensFirst = true,
         .condition = {}, .wholeRecord = true},
        {.procedure = "BuildMultiPerson", .windowId = "BUILDMULTIPERSON$PROGRESSWINDOW",
         .caption = "Building Extended Person List",
         .input = &Tables::personInput, .output = &Tables::multiPerson, .inputOpensFirst = false,
         .condition = {}, .wholeRecord = true},
        // STA:ID from STAI:STATE, STA:NAME from STAI:NAME.
        {.procedure = "BuildState", .windowId = "BUILDSTATE$PROGRESSWINDOW",
         .caption = "Building State List",
         .input = &Tables::stateInput, .output = &Tables::state, .inputOpensFirst = false,
         .condition = {{1, "USA"}}, .wholeRecord = false,
         .pairTable = {}, .then = {{1, 2}, {2, 3}}},
        // LOC:NAME and LOC:State by pairs, then LOC:LocID from LOCI:LOCID1.
        {.procedure = "BuildLocation", .windowId = "BUILDLOCATION$PROGRESSWINDOW",
         .caption = "Building Location List",
         .input = &Tables::locationInput, .output = &Tables::location, .inputOpensFirst = false,
         .condition = {{2, "1"}, {4, "USA"}}, .wholeRecord = false,
         .pairTable = {0, 2, 2, 3, 3, 5}, .then = {{1, 1}}},
        // EMP:NAME and EMP:Location by pairs, then EMP:EmpID from EMPI:EMPID1.
        {.procedure = "BuildEmployee", .windowId = "BUILDEMPLOYEE$PROGRESSWINDOW",
         .caption = "Building Employee List",
         .input = &Tables::employeeInput, .output = &Tables::employee, .inputOpensFirst = false,
         .condition = {{2, "AA"}, {5, "1"}}, .wholeRecord = false,
         .pairTable = {0, 2, 2, 3, 3, 4}, .then = {{1, 1}}},
        // PER:ID, NAME, HOME, State, Salesman all by pairs.
        {.procedure = "BuildPerson", .windowId = "BUILDPERSON$PROGRESSWINDOW",
         .caption = "Building Person List",
         .input = &Tables::personInput, .output = &Tables::person, .inputOpensFirst = false,
         .condition = {{4, "USA"}, {7, "AA"}}, .wholeRecord = false,
         .pairTable = {0, 5, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6}, .then = {}},
    };
    // clang-format on
    return rows;
}

// Walks the rows in order and compares without regard to case, so "buildstate" finds BuildState.
// The result points into the static table and must not be freed; a name that matches no row gives
// null, which the caller has to check before use.
const Instance* findInstance(std::string_view procedure) {
    for (const Instance& i : instances())
        if (rt::equalsNoCase(i.procedure, procedure)) return &i;
    return nullptr;
}

namespace {

using rt::ControlType;

// The control set shared by the progress windows. ImportProcess reaches the controls by number: it
// binds the bar's variable to Thermometer, writes the row's caption into UserString and the
// percentage into PctText, and ends the run when Cancel is accepted. A control dropped or
// renumbered here must be changed there too.
const std::vector<rt::ControlDef>& progressControls() {
    // From top to bottom the controls take 3 to 13, 15 to 27, 30 to 40 and 42 to 57, which just
    // fits the window height of 59 set in makeWindows(); a further row needs a taller window.
    static const std::vector<rt::ControlDef> controls{
        {.number = progress::Thermometer,
         .type = ControlType::Progress,
         .use = "?PROGRESS:THERMOMETER",
         .at = {15, 15, 111, 12}},
        {.number = progress::UserString,
         .type = ControlType::String,
         .use = "?PROGRESS:USERSTRING",
         .at = {0, 3, 141, 10}},
        {.number = progress::PctText,
         .type = ControlType::String,
         .use = "?PROGRESS:PCTTEXT",
         .text = "0% Completed",
         .at = {0, 30, 141, 10}},
        {.number = progress::Cancel,
         .type = ControlType::Button,
         .use = "?PROGRESS:CANCEL",
         .text = "Cancel",
         .at = {45, 42, 50, 15}},
    };
    return controls;
}

// Builds one window per row and then the wait window.
std::vector<rt::WindowDef> makeWindows() {
    std::vector<rt::WindowDef> defs;
    // The id comes from the same row that ImportProcess::run() loads its window by, so a new row
    // gets its window with no change here. The title is only a starting value: openWindow()
    // replaces it once the window is open.
    for (const Instance& i : instances())
        defs.push_back({.id = i.windowId,
                        .title = "Progress...",
                        .kind = rt::WindowKind::Dialog,
                        .at = {rt::DefaultPos, rt::DefaultPos, 142, 59},
                        .controls = progressControls()});
    // Belongs to no import row, so it is added by hand after the loop. Its controls 1 and 2 are
    // numbered within this window and have nothing to do with the progress constants of the same
    // value. It has no button, so it offers no Cancel.
    defs.push_back(
        {.id = "POPULATEDATABASE$WAITWINDOW",
         .title = "Creating Tables",
         .kind = rt::WindowKind::Dialog,
         .at = {rt::DefaultPos, rt::DefaultPos, 211, 24},
         .controls = {{.number = 1,
                       .type = ControlType::String,
                       .text = "Please wait while the program creates the necessary tables.",
                       .at = {27, 3, 0, 0}},
                      {.number = 2,
                       .type = ControlType::String,
                       .text = "This process could take several seconds.",
                       .at = {27, 12, 0, 0}}}});
    return defs;
}

} // namespace

// The definitions are built on the first call and kept for the rest of the run; a later call hands
// over the same vector instead of building a second set.
void registerWindows() {
    static const std::vector<rt::WindowDef> defs = makeWindows();
    rt::registerWindows(defs);
}

} // namespace qv::populate
