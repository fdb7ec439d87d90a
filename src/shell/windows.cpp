// The shell's windows as data: the frame with its menus and toolbar, the
// connecting window, the data-source dialog and the join settings.
#include "shell/shell.hpp"

#include "platform/runtime/window.hpp"

#include <vector>

namespace qv::shell {

namespace {

using rt::ControlType;
using rt::MenuDef;
using rt::StdAction;

// A menu entry with every member left at its default: no text, hint or action of its own, which is
// how the menus below put a line between groups of items.
MenuDef separator() {
    return MenuDef{};
}

// Both Browse menus come from this one list, so their texts and order cannot drift apart. The
// numbers count down from first: browseItems(-8) gives -8 for Person to -15 for Complex, and
// browseItems(-17) gives -17 to -24. These are the numbers in the starts table of mainframe.cpp,
// where MainFrame::act() looks up the procedure to start. An item added or moved here needs the
// same change there, or a menu line starts another procedure or none.
std::vector<MenuDef> browseItems(int first) {
    // The separator takes no number, so the count runs on across it: State is first - 3 and
    // Child->Parent is first - 4. With first at -8 those are -11 and -12.
    return {
        {.text = "Browse the Person file", .number = first, .hint = "Browse Person"},
        {.text = "Browse the Employee file", .number = first - 1, .hint = "Browse Employee"},
        {.text = "Browse the Location file", .number = first - 2, .hint = "Browse Location"},
        {.text = "Browse the State file", .number = first - 3, .hint = "Browse State"},
        separator(),
        {.text = "Child->Parent", .number = first - 4},
        {.text = "Child->Parent->Parent", .number = first - 5},
        {.text = "Child->Parent->GrandParent", .number = first - 6},
        {.text = "Complex", .number = first - 7},
    };
}

// Items with an action are standard ones that the frame's loop has no case for. Those without one,
// under Edit, Reports and the two Browse menus, reach MainFrame::act() by their number. Numbers -6
// to -24 must stay one unbroken block, because served() and busy() treat them as a range from
// item::LastServed to item::PopulateDatabase. The join report, at -32, lies outside that block and
// is therefore named separately in both.
std::vector<MenuDef> frameMenu() {
    // Designated initialisers have to follow the order in which MenuDef declares its members, so a
    // new .hint or .action must go in the same place as in its neighbours or the code does not
    // compile.
    return {
        {.text = "&File",
         .items = {{.text = "&Print Setup ...",
                    .number = -1,
                    .hint = "Setup printer",
                    .action = StdAction::PrintSetup},
                   separator(),
                   {.text = "E&xit",
                    .number = item::Exit,
                    .hint = "Exit this application",
                    .action = StdAction::Close}}},
        {.text = "&Edit",
         .items = {{.text = "Cu&t",
                    .number = -3,
                    .hint = "Remove item to Windows Clipboard",
                    .action = StdAction::Cut},
                   {.text = "&Copy",
                    .number = -4,
                    .hint = "Copy item to Windows Clipboard",
                    .action = StdAction::Copy},
                   {.text = "&Paste",
                    .number = -5,
                    .hint = "Paste contents of Windows Clipboard",
                    .action = StdAction::Paste},
                   separator(),
                   {.text = "Populate Database", .number = item::PopulateDatabase},
                   separator(),
                   {.text = "Set Join Type", .number = item::SetJoinType}}},
        {.text = "&Browse", .items = browseItems(-8)},
        {.text = "&Browse Multi Key Component Files",
         .number = item::MultiMenu,
         .items = browseItems(-17)},
        {.text = "&Reports",
         .number = item::Reports,
         .hint = "Report data",
         .items = {{.text = "&Join Compatibility Report",
                    .number = item::JoinReport,
                    .hint = "Which joins this data source accepts, with which rows, how fast"}},
         .submenu = true},
        {.text = "&Window",
         .hint = "Create and Arrange windows",
         .action = StdAction::WindowList,
         .items = {{.text = "T&ile",
                    .number = -26,
                    .hint = "Make all open windows visible",
                    .action = StdAction::Tile},
                   {.text = "&Cascade",
                    .number = -27,
                    .hint = "Stack all open windows",
                    .action = StdAction::Cascade},
                   {.text = "&Arrange Icons",
                    .number = -28,
                    .hint = "Align all window icons",
                    .action = StdAction::ArrangeIcons}}},
        {.text = "&Help",
         .hint = "Windows Help",
         .items = {{.text = "&Contents",
                    .number = -29,
                    .hint = "View the contents of the help file",
                    .action = StdAction::HelpContents},
                   {.text = "&Search for Help On...",
                    .number = -30,
                    .hint = "Search for help on a subject",
                    .action = StdAction::HelpSearch},
                   {.text = "&How to Use Help",
                    .number = -31,
                    .hint = "How to use Windows Help",
                    .action = StdAction::HelpOnHelp}}},
    };
}

// The toolbar: one row of icon buttons at y 2, disabled until a child serves them.
struct ToolButton {
    // Between toolbar::First (2000) and toolbar::Last (2012). The frame's loop posts a number in
    // that range to the active child's thread as an accepted control; a button numbered outside it
    // would go to act() instead and reach no child.
    int number;
    // The left edge only; toolbar() gives every button the same y and size.
    int x;
    // Views of string literals, which last as long as the program, so nothing here owns or frees
    // text.
    std::string_view use, icon, tip;
};
// The rows stand in order of position, not of number: x grows from 4 to 204 while the numbers jump
// about. Buttons are 16 wide, so a step of 16 sets them edge to edge and a step of 20 leaves a gap
// of 4. Such gaps come before 2003 (100 to 120) and before 2011 (168 to 188), and divide the row
// into moving about, acting on a record, and the last two.
constexpr ToolButton toolButtons[] = {
    {2005, 4, "?TBARBRWTOP", "VCRFIRST.ICO", "Go to the First Page"},
    {2007, 20, "?TBARBRWPGUP", "VCRPRIOR.ICO", "Go to the Prior Page"},
    {2009, 36, "?TBARBRWUP", "VCRUP.ICO", "Go to the Prior Record"},
    {2010, 52, "?TBARBRWLOCATE", "FIND.ICO", "Locate record"},
    {2008, 68, "?TBARBRWDOWN", "VCRDOWN.ICO", "Go to the Next Record"},
    {2006, 84, "?TBARBRWPGDN", "VCRNEXT.ICO", "Go to the Next Page"},
    {2004, 100, "?TBARBRWBOTTOM", "VCRLAST.ICO", "Go to the Last Page"},
    {2003, 120, "?TBARBRWSELECT", "MARK.ICO", "Select This Record"},
    {2000, 136, "?TBARBRWINSERT", "INSERT.ICO", "Insert a New Record"},
    {2001, 152, "?TBARBRWCHANGE", "EDIT.ICO", "Edit This Record"},
    {2002, 168, "?TBARBRWDELETE", "DELETE.ICO", "Delete This Record"},
    {2011, 188, "?TBARBRWHISTORY", "DITTO.ICO", "Previous value"},
    {2012, 204, "?TBARBRWHELP", "HELP.ICO", "Get Help"},
};

// Turns each row of toolButtons into a button control. They start disabled because the frame does
// nothing with a click itself: it passes it on, and with no active child the click would be lost.
std::vector<rt::ControlDef> toolbar() {
    std::vector<rt::ControlDef> controls;
    for (const ToolButton& b : toolButtons)
        controls.push_back({.number = b.number,
                            .type = ControlType::Button,
                            .use = b.use,
                            .at = {b.x, 2, 16, 14},
                            .icon = b.icon,
                            .tip = b.tip,
                            .disabled = true});
    return controls;
}

// The menu items the frame serves itself also stand as controls of no kind,
// so that the frame can make them unavailable while it is busy.
std::vector<rt::ControlDef> frameControls() {
    // The 13 buttons come first, then 18 controls for menu numbers, which share one number space
    // with them. Menu numbers are negative and button numbers start at 2000, so the two sets
    // cannot collide.
    std::vector<rt::ControlDef> controls = toolbar();
    // LastServed is the smaller number, so the loop climbs from -24 to -6. It leaves out -16,
    // which is the heading of the second Browse menu and not a command the frame carries out.
    for (int n = item::LastServed; n <= item::PopulateDatabase; ++n)
        if (n != item::MultiMenu) controls.push_back({.number = n, .type = ControlType::None});
    return controls;
}

// Builds the four windows the shell looks up by id. The control numbers are a contract with the
// procedures: the data source dialog's 2, 3 and 4 are List, Cancel and Ok in datasource.cpp, and
// 1, 2, 3, 11 and 16 of the join settings are the constants at the top of setjoins.cpp.
// Renumbering on one side only makes a procedure answer the wrong control.
std::vector<rt::WindowDef> makeWindows() {
    std::vector<rt::WindowDef> defs;
    // Defined first but opened last at start-up: MainFrame::prepare() loads it once a data source
    // is chosen and connect() has returned.
    defs.push_back({.id = window::Frame,
                    .title = "Quorvane",
                    .kind = rt::WindowKind::Frame,
                    .at = {rt::DefaultPos, rt::DefaultPos, 400, 240},
                    .resizable = true,
                    .icon = "CONNECT.ICO",
                    .controls = frameControls(),
                    .menu = frameMenu()});
    // Holds text only, with no button to answer. MainFrame::connect() opens the State table on
    // this window's OpenWindow event and then posts CloseWindow, so the window goes away by
    // itself.
    defs.push_back({.id = window::Connecting,
                    .title = "Initializing Database",
                    .kind = rt::WindowKind::Dialog,
                    .at = {rt::DefaultPos, rt::DefaultPos, 198, 24},
                    .controls = {{.number = 1,
                                  .type = ControlType::String,
                                  .text = "Please wait while the program connects to the database.",
                                  .at = {27, 3, 0, 0}},
                                 {.number = 2,
                                  .type = ControlType::String,
                                  .text = "This process could take several seconds.",
                                  .at = {27, 12, 0, 0}}}});
    // Its alert keys come before the list sees them: Enter and Esc answer the dialog.
    defs.push_back({.id = window::DataSource,
                    .title = "Select Data Source",
                    .kind = rt::WindowKind::Dialog,
                    .at = {rt::DefaultPos, rt::DefaultPos, 165, 174},
                    .controls = {{.number = 1,
                                  .type = ControlType::Prompt,
                                  .text = "&Data Sources (Driver):",
                                  .at = {6, 9, 0, 0}},
                                 {.number = 2,
                                  .type = ControlType::List,
                                  .use = "?DRIVERLIST",
                                  .at = {8, 23, 142, 96},
                                  .format = "30LS(165)",
                                  .hscroll = true},
                                 {.number = 3,
                                  .type = ControlType::Button,
                                  .use = "?CANCEL",
                                  .text = "Cancel",
                                  .at = {95, 134, 0, 0}},
                                 {.number = 4,
                                  .type = ControlType::Button,
                                  .use = "?OK",
                                  .text = "OK",
                                  .at = {22, 134, 0, 0}}},
                    .alertEvent = rt::ev::PreAlertKey});
    // Makes one radio button of a group. The option argument is the number of the Option control
    // it belongs to, 3 for the join type or 11 for nesting, and value is the letter that the
    // group's bound variable holds while this button is chosen.
    auto radio = [](int number, std::string_view use, std::string_view text, int x, int y,
                    int option, std::string_view value) {
        return rt::ControlDef{.number = number,
                              .type = ControlType::Radio,
                              .use = use,
                              .text = text,
                              .at = {x, y, 0, 0},
                              .parent = option,
                              .value = value};
    };
    // The radio letters must match the tables in setjoins.cpp, and are one character because the
    // bound variables are FixedString<1>. A driver answer of MICROSOFT gives 'M', which selects
    // button 7, and OK turns 'M' into "/JoinType=Microsoft". The join type's "E" has no row in
    // joinParts, so it falls to the last one and adds no join type to the options. Nesting's "N"
    // likewise takes the last row of nestingParts, " /Nesting=FALSE".
    defs.push_back({.id = window::JoinSettings,
                    .title = "Join Capacity",
                    .kind = rt::WindowKind::Dialog,
                    .at = {rt::DefaultPos, rt::DefaultPos, 213, 144},
                    .controls = {
                        {.number = 1,
                         .type = ControlType::Button,
                         .use = "?CLOSE",
                         .text = "OK",
                         .at = {100, 116, 0, 0}},
                        {.number = 2,
                         .type = ControlType::Button,
                         .use = "?CANCEL",
                         .text = "Cancel",
                         .at = {160, 116, 0, 0}},
                        {.number = 3,
                         .type = ControlType::Option,
                         .use = "?JOINOPTION",
                         .text = "&Multi-Child JOIN type",
                         .at = {4, 4, 81, 130}},
                        radio(4, "?OPTION1:DB2", "DB2", 20, 19, 3, "D"),
                        radio(5, "?OPTION1:FIRSTSQL", "FirstSQL", 20, 36, 3, "F"),
                        radio(6, "?OPTION1:INNER", "Inner", 20, 53, 3, "I"),
                        radio(7, "?OPTION1:MICROSOFT", "Microsoft", 20, 70, 3, "M"),
                        radio(8, "?JOINOPTION:WATCOM", "Watcom", 20, 87, 3, "W"),
                        radio(9, "?OPTION1:NONE", "None", 20, 104, 3, "N"),
                        radio(10, "?JOINOPTION:DEFAULT", "(Default)", 20, 121, 3, "E"),
                        {.number = 11,
                         .type = ControlType::Option,
                         .use = "?NESTING",
                         .text = "Nested Join Support",
                         .at = {101, 4, 80, 86}},
                        radio(12, "?OPTION2:FULL", "Full", 107, 19, 11, "F"),
                        radio(13, "?OPTION2:PARTIAL", "Partial", 107, 36, 11, "P"),
                        radio(14, "?OPTION2:NONE", "None", 107, 53, 11, "N"),
                        // Shown for any value the other three do not have.
                        radio(15, "?NESTING:DEFAULT", "(Default)", 107, 70, 11, "E"),
                        {.number = 16,
                         .type = ControlType::Check,
                         .use = "?USEPRIMARY",
                         .text = "Use Primary key in ORDER BY",
                         .at = {100, 99, 0, 0}},
                    }});
    return defs;
}

} // namespace

// startUp() calls this before the main procedure runs. The order matters, because GetDataSource()
// and MainFrame::connect() look their windows up by id and throw a logic_error when the id is not
// registered.
void registerWindows() {
    // Static, so the definitions are built once, on the first call, and stay alive until the
    // program exits. A later call hands over the same vector again instead of building another.
    static const std::vector<rt::WindowDef> defs = makeWindows();
    rt::registerWindows(defs);
}

} // namespace qv::shell
