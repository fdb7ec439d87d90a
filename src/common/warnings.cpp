/*
 * Turns a warning number into a message box, and for some warnings into the end of the program.
 * showWarning finds the row, takes the error text, fills the template and shows the box, then
 * returns the button or calls stop. The error comes from one of two places: the copy made by
 * keepError or saveError, or else the runtime's current error. That copy is shared by the whole
 * program and lasts for one warning, so it has to be taken before other table calls replace the
 * runtime's error.
 */
#include "common/warnings.hpp"

#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace qv::common {

namespace {

using rt::Icon;
namespace b = rt::button;

// clang-format off
constexpr Warning rows[] = {
    {1, "invalid-file", "Invalid File",
     "Error: ({E}) accessing {P1}.  Press OK to end this application.", {},
     Icon::Information, b::Ok, b::Ok, "Invalid File!"},
    {2, "invalid-key", "Invalid Key",
     "{P1} key file is invalid.  Do you want to rebuild the key?", {},
     Icon::Exclamation, b::Yes + b::No, b::Yes, "Invalid Key!", b::Yes},
    {3, "key-rebuild-error", "Key Rebuild Error",
     "Error: ({E}) repairing key for {P1}.  Press OK to end this application.", {},
     Icon::Information, b::Ok, b::Ok, "Error Rebuilding Key!"},
    {4, "file-creation-error", "File Creation Error",
     "Error: ({E}) creating {P1}.  Press OK to end this application.", {},
     Icon::Information, b::Ok, b::Ok, "File Creation Error!"},
    {5, "created-file-open-error", "File Creation Error",
     "Error: ({E}) opening created file:{P1}.  Press OK to end this application.", {},
     Icon::Information, b::Ok, b::Ok, "File Creation Error!"},
    {11, "field-not-in-file", "Field Contents Error",
     "The value for {P1} must be found in the {P2} file.", {},
     Icon::Information, b::Ok, b::Ok, {}},
    {14, "record-insert-error", "Record Insert Error",
     "An error was experienced during the update of record.  Error: {E}.", {},
     Icon::Information, b::Ok, b::Ok, {}},
    {15, "update-operation-error", "Update Operation Error",
     "An error ({E}) was experienced when attempting to update a record from the file.  "
     "Probable Cause: {P1}.",
     "This record was changed by another station.",
     Icon::Information, b::Ok, b::Ok, {}},
    {16, "record-update-retry", "Record Update Error",
     "An error was experienced changing this record.  Do you want to try to save again?", {},
     Icon::Information, b::Yes + b::No + b::Cancel, b::Cancel, {}},
    {17, "delete-operation-error", "Delete Operation Error",
     "An error ({E}) was experienced when attempting to delete a record from the file {P1}.", {},
     Icon::Information, b::Ok, b::Ok, {}},
    {18, "record-delete-retry", "Record Update Error",
     "An error was experienced deleting this record.  Do you want to try to save again?", {},
     Icon::Information, b::Yes + b::No + b::Cancel, b::Cancel, {}},
    {24, "duplicate-key", "Duplicate Key Error",
     "Adding this record creates a duplicate entry for the key:{P1}", {},
     Icon::Information, b::Ok, b::Ok, {}},
    {25, "auto-increment-error", "Auto Increment Error",
     "Attempts to automatically number this record have failed.  Error: {E}.", {},
     Icon::Information, b::Retry + b::Cancel, b::Cancel, {}},
    {30, "file-access-error", "File Access Error",
     "File ({P1}) could not be opened.  Error: {E}.", {},
     Icon::Information, b::Ok, b::Ok, {}},
    {32, "confirm-delete", "Confirm Delete",
     "You've selected to delete the highlighted record.  "
     "Press OK to confirm deletion of this record.", {},
     Icon::Exclamation, b::Ok + b::Cancel, b::Cancel, {}},
    {34, "transaction-framing-error", "Transaction Framing Error",
     "Error: ({E}) attempting to frame the {P1^} transaction on {P2}.  "
     "{P1} transaction cancelled.", {},
     Icon::Information, b::Ok, b::Ok, {}},
    {35, "record-retrieval-error", "Record Retrieval Error",
     "Error: ({E}) attempting to access a record from the {P1} file.  "
     "Returning to previous window.", {},
     Icon::Information, b::Ok, b::Ok, {}},
    {36, "view-open-error", "View Open Error",
     "Error: ({E}) attempting to open the current VIEW. Filter and Range Limits ignored.", {},
     Icon::Information, b::Ok, b::Ok, {}},
    {38, "record-not-updated", "Record Was Not Updated",
     "This record was changed by another station. Those changes will now be displayed. "
     "Use the Ditto Button or Ctrl+' to recall your changes.", {},
     Icon::Information, b::Ok, b::Ok, {}},
    {39, "record-renumbered", "Record Saved Under Another Number",
     "Another station took or changed record {P1} while you were adding this one.  "
     "Your record was saved as number {P2}.", {},
     Icon::Information, b::Ok, b::Ok, {}},
};
// clang-format on

SavedError& saved() {
    // The one saved error, built on first use; code 0 means that nothing is saved.
    static SavedError e;
    return e;
}

// The first `limit` bytes of a text, never splitting a UTF-8 sequence, and
// up to its first NUL as a zero-terminated copy would keep it.
std::string cut(std::string_view s, std::size_t limit) {
    // When there is no NUL, find gives npos and substr keeps the whole text.
    s = s.substr(0, s.find('\0'));
    if (s.size() <= limit) return std::string(s);
    // s[n] is the first byte left out. While it is a UTF-8 continuation byte (binary 10xxxxxx) the
    // cut would fall inside a character, so n moves back to that character's lead byte, which is
    // dropped as well. With limit 254 and a two-byte character at 253 and 254, s[254] is a
    // continuation byte, n becomes 253, and 253 bytes are returned.
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return std::string(s.substr(0, n));
}

// Limits the value to the 32-bit range instead of letting it wrap: 3000000000 becomes 2147483647.
std::int32_t toLong(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Trailing spaces go first, so that "Disk full  " with code "5" gives "Disk full (5)".
std::string withCode(std::string_view text, std::string_view code) {
    return std::string(rt::trimRight(text)) + " (" + std::string(code) + ")";
}

struct ErrorText {
    std::string text;
    int code; // the code that decides between the two texts of a warning
};

// The error text, from the saved error when there is one (which clears it),
// else from the runtime's current error.
ErrorText takeError() {
    // For a driver error, both branches show the driver's own text and code, while `code` keeps
    // the runtime's number, the one showWarning compares.
    ErrorText out;
    SavedError& s = saved();
    if (s.code != 0) {
        out.code = s.code;
        out.text = s.code == rt::err::Driver ? withCode(s.driverText, std::to_string(s.driverCode))
                                             : withCode(s.text, std::to_string(s.code));
        // Cleared only after the text has been built from it; the next warning then reads the
        // runtime's error again.
        s = {};
    } else {
        const rt::Error& e = rt::lastError();
        out.code = e.code;
        if (e.code == rt::err::Driver)
            out.text = withCode(e.driverText, rt::trimRight(e.driverCode));
        else
            out.text =
                withCode(e.text.empty() ? rt::errorText(e.code) : e.text, std::to_string(e.code));
    }
    out.text = cut(out.text, ErrorTextLimit);
    return out;
}

// One pass over the template, so that inserted texts are never expanded again.
std::string expand(std::string_view tpl, std::string_view e, std::string_view p1,
                   std::string_view p2) {
    std::string out;
    for (std::size_t i = 0; i < tpl.size(); ++i) {
        // A brace that is never closed gives npos and is copied as an ordinary character.
        std::size_t close = tpl[i] == '{' ? tpl.find('}', i) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out.push_back(tpl[i]);
            continue;
        }
        // The text between the braces: for "{P1^}" at i = 0, close is 4 and the key is the three
        // characters "P1^".
        std::string_view key = tpl.substr(i + 1, close - i - 1);
        if (key == "E")
            out += e;
        else if (key == "P1")
            out += p1;
        else if (key == "P1^")
            out += rt::upper(p1);
        else if (key == "P2")
            out += p2;
        else
            throw std::logic_error("unknown insert in a warning text: " + std::string(key));
        // Continues at the closing brace, which the loop's increment then steps over.
        i = close;
    }
    return out;
}

} // namespace

std::span<const Warning> catalogue() {
    return rows;
}

// Searches by number because the numbers have gaps (5 is followed by 11) and can't serve as an
// index. The row returned is static, so the pointer stays valid.
const Warning* findWarning(int number) {
    for (const Warning& w : rows)
        if (w.number == number) return &w;
    return nullptr;
}

const SavedError& savedError() {
    return saved();
}

// Overwrites whatever was saved before. If the runtime has no error, the saved code becomes 0 and
// the next warning falls back to the runtime's current error.
void keepError() {
    const rt::Error& e = rt::lastError();
    SavedError& s = saved();
    s.code = e.code;
    // Without a text of its own, the error gets the standard text for its code now, so the saved
    // copy needs no later lookup.
    s.text = cut(e.text.empty() ? rt::errorText(e.code) : e.text, 254);
    s.driverCode = toLong(rt::parseNumber(e.driverCode));
    s.driverText = cut(e.driverText, 254);
}

void saveError(rt::Table& inTransaction) {
    keepError();
    inTransaction.rollback();
}

// An unknown number throws before takeError runs, so a saved error survives it.
int showWarning(int number, std::string_view p1, std::string_view p2) {
    const Warning* w = findWarning(number);
    if (!w) throw std::invalid_argument("no warning " + std::to_string(number));
    ErrorText e = takeError();
    // Only warning 15 has a second text. It is used when the code is Changed, or 0 because no
    // error is set; any other code keeps the main text with its {E}.
    bool changed = !w->changedText.empty() && (e.code == 0 || e.code == rt::err::Changed);
    std::string text =
        expand(changed ? w->changedText : w->text, e.text, rt::trimRight(p1), rt::trimRight(p2));
    int pressed = rt::runtime().message(std::move(text), std::string(w->caption), w->icon,
                                        w->buttons, w->defaultButton);
    // With goOn 0 any button ends the program. Warning 2 has goOn set to Yes: pressing Yes
    // returns, so that openCheck can rebuild the keys, and No stops with "Invalid Key!".
    if (!w->stopText.empty() && (w->goOn == 0 || pressed != w->goOn)) stop(w->stopText);
    return pressed;
}

// std::endl flushes the text before halt ends the program.
void stop(std::string_view text) {
    std::cerr << text << std::endl;
    rt::runtime().halt(1, std::string(text));
}

} // namespace qv::common
