// The import process: one template, told once, and one row of data per
// instance. A process reads its input file front to back, keeps the records
// that pass its condition, fills its SQL table's record from each and adds it,
// while a progress window shows how far it has come.
#pragma once

#include "dictionary/dictionary.hpp"
#include "platform/runtime/window.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qv::populate {

// One test of a condition: the input field (1-based) equals the value.
// Text fields compare without trailing spaces; number fields by value.
struct FieldEquals {
    int field;
    std::string_view value;
};

// An assignment of one field to another: output field, input field (1-based).
struct FieldPair {
    int output;
    int input;
};

struct Instance {
    std::string_view procedure; // "BuildMultiState"
    std::string_view windowId;  // "BUILDMULTISTATE$PROGRESSWINDOW"
    std::string_view caption;
    rt::Table dict::Tables::*input;
    rt::Table dict::Tables::*output;
    bool inputOpensFirst;
    std::vector<FieldEquals> condition; // all must hold; empty: every record
    bool wholeRecord;                   // a byte-for-byte copy (equal layouts)
    // The runtime's field-number pair table: 0, the number of pairs, then
    // per pair the output field and the input field.
    std::vector<std::uint8_t> pairTable;
    std::vector<FieldPair> then; // assigned after the pair table
};

// In the order the populate sequence runs them.
std::span<const Instance> instances();
const Instance* findInstance(std::string_view procedure);

// How an import ended: as its Part tells, or at a connection to the
// database that was lost, after which nothing more can be added.
enum class Ended { Normally, ConnectionLost };

// Runs one import process to its end on the caller's thread, over the
// instance's tables or, for a test, over tables of the same layouts.
Ended runImport(const Instance& instance);
Ended runImport(const Instance& instance, rt::Table& input, rt::Table& output);

// An error as the populate messages show it, composed the way the warnings
// compose it.
std::string describeError(const rt::Error& e);

// Tells the user, once, that the connection was lost while `table` was
// created or filled, and that the populate sequence stops.
void tellConnectionLost(std::string_view table, const rt::Error& e);

// The engine's fixed numbers.
constexpr std::int64_t BytesPerTick = 1000;
// One batch whenever the progress window is idle: the user's events come
// first, and a large file is not held back by a clock.
constexpr int TimerInterval = rt::Window::TimerIdle;
// Added rows are committed in transactions of rowsPerCommit() rows, after
// every batch while other windows could run before the next one, before a
// warning, and whenever the process ends, however it ends. Large transactions
// are what a million-row load needs (a commit every 20,000 rows cost SQLite a
// quarter of its time); a test sets a small size to place a commit boundary.
constexpr int DefaultRowsPerCommit = 250000;
int rowsPerCommit();
void setRowsPerCommit(int rows);
// Filled records are handed to the table in blocks of at most this many
// rows, and of one statement's rows where the table adds a block while the
// next is read (10,000 rows on PostgreSQL, 2000 on MariaDB, 500 on SQLite).
constexpr std::size_t RowsPerBlock = 10000;

// Controls of a progress window.
namespace progress {
constexpr int Thermometer = 1;
constexpr int UserString = 2;
constexpr int PctText = 3;
constexpr int Cancel = 4;
} // namespace progress

} // namespace qv::populate
