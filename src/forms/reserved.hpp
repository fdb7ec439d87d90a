// The row an insert form reserves for its new record: added the moment the
// form opens, blank but for its number and the fields its caller primed, so
// that no other station takes the number; and watched like any record read,
// so that the form writes over it, or gives it back, only while it is still
// that blank row. A number an open form holds is never handed out again by
// this program, even when another station deleted its row meanwhile.
#pragma once

#include "platform/runtime/file.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::forms {

class Reservation {
  public:
    Reservation(rt::Table& table, std::string_view numberField);
    ~Reservation() { release(); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    // The highest number taken: the table's highest, or a higher one an open
    // form of this program holds; 0 for none. Nothing when the table cannot
    // be read (the error state says why).
    std::optional<std::int64_t> highest();
    // Adds the record buffer, numbered, as the reserved row; the error state
    // says whether it was added.
    void reserve();
    bool held() const { return held_; }
    std::int32_t number() const { return number_; }

    struct Saved {
        int error = 0;               // the runtime's error code; the saved error tells the rest
        bool framing = false;        // the transaction did not begin
        std::int32_t renumbered = 0; // saved under this fresh number, not the reserved one
    };
    // Saves the record buffer in a transaction of its own: over the reserved
    // row while it is still the row as reserved; else that row is another
    // station's now, and the record is added under the number the user typed
    // or, where the user kept the reserved one, under a fresh number (the
    // buffer then holds it). A failure leaves the buffer and the row as they
    // were.
    Saved save();
    // Gives the reserved row back while it is still the row as reserved;
    // another station's record under the number stays. False on a failure
    // the user must hear of (the error state says which). The buffer is
    // left as it was.
    bool giveBack();

  private:
    enum class Row { Ours, Changed, Gone, Unreadable };
    Row check(); // the reserved row, read now with the watch armed
    bool addFresh(std::int32_t& number);
    void release();

    rt::Table& t_;
    std::string_view numberField_;
    std::vector<std::byte> blank_; // the row as reserved
    std::int32_t number_ = 0;
    bool held_ = false;
};

} // namespace qv::forms
