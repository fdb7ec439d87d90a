// The eight import processes as data, and their progress windows, which are
// all alike: one definition per process, generated from its row.
#include "populate/import.hpp"
#include "populate/populate.hpp"

#include "platform/runtime/window.hpp"

namespace qv::populate {

using dict::Tables;

std::span<const Instance> instances() {
    static const std::vector<Instance> rows{
        {"BuildMultiState", "BUILDMULTISTATE$PROGRESSWINDOW", "Building Extended State List",
         &Tables::stateInput, &Tables::multiState, false, {}, true, {}, {}},
        {"BuildMultiLocation", "BUILDMULTILOCATION$PROGRESSWINDOW",
         "Building Extended Location List", &Tables::locationInput, &Tables::multiLocation, true,
         {}, true, {}, {}},
        {"BuildMultiEmployee", "BUILDMULTIEMPLOYEE$PROGRESSWINDOW",
         "Buildin Extended Employee List", &Tables::employeeInput, &Tables::multiEmployee, true,
         {}, true, {}, {}},
        {"BuildMultiPerson", "BUILDMULTIPERSON$PROGRESSWINDOW", "Building Extended Person List",
         &Tables::personInput, &Tables::multiPerson, false, {}, true, {}, {}},
        // STA:ID from STAI:STATE, STA:NAME from STAI:NAME.
        {"BuildState", "BUILDSTATE$PROGRESSWINDOW", "Building State List", &Tables::stateInput,
         &Tables::state, false, {{1, "USA"}}, false, {}, {{1, 2}, {2, 3}}},
        // LOC:NAME, LOC:State by pairs, then LOC:LocID from LOCI:LOCID1.
        {"BuildLocation", "BUILDLOCATION$PROGRESSWINDOW", "Building Location List",
         &Tables::locationInput, &Tables::location, false, {{2, "1"}, {4, "USA"}}, false,
         {0, 2, 2, 3, 3, 5}, {{1, 1}}},
        // EMP:NAME, EMP:Location by pairs, then EMP:EmpID from EMPI:EMPID1.
        {"BuildEmployee", "BUILDEMPLOYEE$PROGRESSWINDOW", "Building Employee List",
         &Tables::employeeInput, &Tables::employee, false, {{2, "AA"}, {5, "1"}}, false,
         {0, 2, 2, 3, 3, 4}, {{1, 1}}},
        {"BuildPerson", "BUILDPERSON$PROGRESSWINDOW", "Building Person List",
         &Tables::personInput, &Tables::person, false, {{4, "USA"}, {7, "AA"}}, false,
         {0, 5, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6}, {}},
    };
    return rows;
}

const Instance* findInstance(std::string_view procedure) {
    for (const Instance& i : instances())
        if (rt::equalsNoCase(i.procedure, procedure)) return &i;
    return nullptr;
}

namespace {

using rt::ControlType;

const std::vector<rt::ControlDef>& progressControls() {
    static const std::vector<rt::ControlDef> controls{
        {.number = progress::Thermometer, .type = ControlType::Progress,
         .use = "?PROGRESS:THERMOMETER", .at = {15, 15, 111, 12}},
        {.number = progress::UserString, .type = ControlType::String,
         .use = "?PROGRESS:USERSTRING", .at = {0, 3, 141, 10}},
        {.number = progress::PctText, .type = ControlType::String, .use = "?PROGRESS:PCTTEXT",
         .text = "0% Completed", .at = {0, 30, 141, 10}},
        {.number = progress::Cancel, .type = ControlType::Button, .use = "?PROGRESS:CANCEL",
         .text = "Cancel", .at = {45, 42, 50, 15}},
    };
    return controls;
}

std::vector<rt::WindowDef> makeWindows() {
    std::vector<rt::WindowDef> defs;
    for (const Instance& i : instances())
        defs.push_back({.id = i.windowId,
                        .title = "Progress...",
                        .kind = rt::WindowKind::Dialog,
                        .at = {rt::DefaultPos, rt::DefaultPos, 142, 59},
                        .controls = progressControls()});
    defs.push_back(
        {.id = "POPULATEDATABASE$WAITWINDOW",
         .title = "Creating Tables",
         .kind = rt::WindowKind::Dialog,
         .at = {rt::DefaultPos, rt::DefaultPos, 211, 24},
         .controls = {{.number = 1, .type = ControlType::String,
                       .text = "Please wait while the program creates the necessary tables.",
                       .at = {27, 3, 0, 0}},
                      {.number = 2, .type = ControlType::String,
                       .text = "This process could take several seconds.", .at = {27, 12, 0, 0}}}});
    return defs;
}

} // namespace

void registerWindows() {
    static const std::vector<rt::WindowDef> defs = makeWindows();
    rt::registerWindows(defs);
}

} // namespace qv::populate
