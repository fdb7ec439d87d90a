// What a checking process sends the process that makes the report: the
// report's heading once, then each cell as it is checked, in frames of
// their own (a length, then the bytes) over a pipe between the two.
#pragma once

#include "reports/report.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::reports::wire {

// Bytes written in the order they are read back; the numbers in the
// machine's own order (both ends are the same program on the same machine).
class Writer {
  public:
    Writer& u(std::uint64_t v);
    Writer& d(double v);
    Writer& s(std::string_view v);
    Writer& strings(const std::vector<std::string>& v);
    // The frame: its length, then the bytes written so far.
    std::string frame() const;

  private:
    std::string bytes_;
};

// Reads what a Writer wrote; once short of bytes, every read gives zero or
// empty and ok() says so.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t u();
    double d();
    std::string s();
    std::vector<std::string> strings();
    bool ok() const { return ok_; }

  private:
    bool take(void* into, std::size_t n);
    std::string_view bytes_;
    bool ok_ = true;
};

// The frame at the start of the bytes, when they hold it whole: its bytes,
// and how many bytes it took with its length.
std::optional<std::pair<std::string_view, std::size_t>> frameAt(std::string_view bytes);

// What a checking process says, the first field of each frame; its input
// is a line of cell numbers a group.
enum Said : std::uint64_t {
    Heading = 'R',   // the reference is read: the report's heading, the groups, the memory taken
    Stopped = 'N',   // not ready, or stopped: the reason
    Repeating = 'P', // a check met a lost connection (or a lock wait ran out) and is made again
    Checked = 'K',   // a cell
    GroupDone = 'U',
    Ended = 'E', // its phases, after standard input ended
};

Writer said(Said what);
Writer stoppedFrame(const NotReady& no);
// The bytes written whole to the pipe, however many writes it takes.
bool writeAll(int fd, std::string_view bytes);

void put(Writer& w, const Cell& c);
Cell cell(Reader& r);
// The heading: the database, its driver, the tables' rows, the views in
// their orders (without cells) and the groups of cells to check.
void put(Writer& w, const Report& r, const std::vector<std::vector<std::size_t>>& groups);
Report heading(Reader& r, std::vector<std::vector<std::size_t>>& groups);
void put(Writer& w, const Phases& p);
Phases phases(Reader& r);

} // namespace qv::reports::wire
