// The standard warning catalogue: every error or question the program shows
// goes through showWarning, by number. Also the saved error (a copy of the
// error that made a transaction fail, taken before the rollback overwrites
// it) and the table-open check, through which every table is opened.
#pragma once

#include "platform/runtime/file.hpp"
#include "platform/runtime/window.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::common {

namespace warning {
constexpr int InvalidFile = 1;
constexpr int InvalidKey = 2;
constexpr int KeyRebuildError = 3;
constexpr int FileCreationError = 4;
constexpr int CreatedFileOpenError = 5;
constexpr int FieldNotInFile = 11;
constexpr int RecordInsertError = 14;
constexpr int UpdateOperationError = 15;
constexpr int RecordUpdateRetry = 16;
constexpr int DeleteOperationError = 17;
constexpr int RecordDeleteRetry = 18;
constexpr int DuplicateKey = 24;
constexpr int AutoIncrementError = 25;
constexpr int FileAccessError = 30;
constexpr int ConfirmDelete = 32;
constexpr int TransactionFramingError = 34;
constexpr int RecordRetrievalError = 35;
constexpr int ViewOpenError = 36;
constexpr int RecordNotUpdated = 38;
constexpr int RecordRenumbered = 39;
} // namespace warning

// One row of the catalogue. In the texts {E} stands for the error text, {P1}
// and {P2} for the caller's texts and {P1^} for the first one in upper case.
struct Warning {
    int number;
    std::string_view name;
    std::string_view caption;
    std::string_view text;
    std::string_view changedText; // instead of text when the error code is 0 or 89
    rt::Icon icon;
    int buttons;
    int defaultButton;
    std::string_view stopText; // empty: the warning returns the pressed button
    int goOn = 0;              // with a stop text: the button that returns instead of stopping
};

std::span<const Warning> catalogue();
const Warning* findWarning(int number); // nullptr when there is no such warning

// Shows warning `number` and returns the pressed button, or ends the program
// for the stopping warnings. Inserted texts lose their trailing spaces.
int showWarning(int number, std::string_view p1 = {}, std::string_view p2 = {});

// Longest error text a warning shows.
constexpr std::size_t ErrorTextLimit = 150;

struct SavedError {
    std::int32_t code = 0;
    std::string text; // at most 254 characters
    std::int32_t driverCode = 0;
    std::string driverText; // at most 254 characters
};
const SavedError& savedError();

// Copies the runtime's error state into the saved error, then rolls back the
// transaction in progress on `inTransaction` (the table the caller began it
// on). The next warning shown, whichever it is, shows and clears it.
void saveError(rt::Table& inTransaction);
// The same copy for a transaction that never started: nothing is rolled
// back, so a transaction that someone else has open on the same connection
// is left alone.
void keepError();

// Opens a table or ends the program after telling why. Missing tables are
// created when `createAllowed` (unless `skipCreate`); standard mode opens
// read/write, deny none, otherwise with `accessMode`.
void openCheck(rt::Table& table, bool skipCreate, bool createAllowed, bool standardMode = true,
               int accessMode = 0);
// The form every procedure uses: creation as the table's declaration allows.
void openCheck(rt::Table& table);

// Makes openCheck the way the use protocol opens a table. Called at start-up.
void install();

// Ends the program with exit status 1, the stop text also on standard error.
[[noreturn]] void stop(std::string_view text);

} // namespace qv::common
