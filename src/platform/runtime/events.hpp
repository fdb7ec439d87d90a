// Event codes, key codes and control type codes as the program's procedures
// know them; every front-end maps its own input onto these numbers.
#pragma once

namespace qv::rt {

namespace ev {
constexpr int Accepted = 1;
constexpr int NewSelection = 2;
constexpr int ScrollUp = 3;
constexpr int ScrollDown = 4;
constexpr int PageUp = 5;
constexpr int PageDown = 6;
constexpr int ScrollTop = 7;
constexpr int ScrollBottom = 8;
constexpr int Locate = 9;
constexpr int AlertKey = 15;
constexpr int PreAlertKey = 16; // an alert key of a window that asks for it before the control
constexpr int ScrollDrag = 20;
constexpr int TabChanging = 21;
constexpr int Rejected = 26;
constexpr int Selected = 257;
constexpr int CloseWindow = 0x201;
constexpr int CloseDown = 0x202;
constexpr int OpenWindow = 0x203;
constexpr int GainFocus = 0x206;
constexpr int Timer = 0x20B;
constexpr int Completed = 549;
constexpr int Moved = 560;
constexpr int Sized = 561;
} // namespace ev

namespace key {
constexpr int MouseLeft = 1;
constexpr int MouseRight = 2;
constexpr int MouseLeft2 = 5; // double click of the left button
constexpr int Enter = 13;
constexpr int Esc = 27;
constexpr int Insert = 0x2D;
constexpr int Delete = 0x2E;
constexpr int F1 = 0x70;
constexpr int Ctrl = 0x200;
constexpr int CtrlEnter = Ctrl + Enter;
constexpr int Ditto = Ctrl + 0xC0; // Ctrl+'
constexpr int Up = 0x26;
constexpr int Down = 0x28;
constexpr int PgUp = 0x21;
constexpr int PgDn = 0x22;
constexpr int Home = 0x24;
constexpr int End = 0x23;
} // namespace key

// The runtime's control type codes.
enum class ControlType : int {
    None = 0,
    Line = 1,
    String = 2,
    Image = 3,
    Region = 4,
    Entry = 8,
    Button = 9,
    Prompt = 10,
    Option = 11,
    Check = 12,
    Group = 13,
    List = 14,
    Combo = 15,
    Spin = 16,
    Menu = 19,
    Item = 20,
    Radio = 21,
    Text = 34,
    Progress = 35,
    Sheet = 37,
    Tab = 38,
};

// Button codes of message boxes, combined by addition into button sets.
namespace button {
constexpr int Ok = 1;
constexpr int Yes = 2;
constexpr int No = 4;
constexpr int Abort = 8;
constexpr int Retry = 16;
constexpr int Ignore = 32;
constexpr int Cancel = 64;
} // namespace button

enum class Icon { None, Exclamation, Information, Question, Hand };

enum class Cursor { Arrow, Wait };

} // namespace qv::rt
