// Typed in-memory queues: records of one layout, kept in order, read and
// written through one entry buffer as the procedures expect.
#pragma once

#include "platform/runtime/field.hpp"

#include <cstdint>
#include <vector>

namespace qv::rt {

class Queue {
public:
    explicit Queue(Layout layout);

    const Layout& layout() const { return layout_; }
    std::byte* entry() { return entry_.data(); }
    const std::byte* entry() const { return entry_.data(); }
    Var field(std::size_t index) { return Var::of(entry(), layout_[index]); }
    Var field(std::string_view name); // throws when the layout has no such field
    void clearEntry();

    std::size_t count() const { return count_; }
    // Position (1-based) of the entry last read or added; 0 when none, also
    // once that entry was deleted.
    std::size_t pointer() const { return pointer_; }

    void add();                         // append the entry buffer
    void add(std::size_t position);     // insert it at a 1-based position (past the end appends)
    void addSorted(std::size_t field);  // insert it in ascending order of one field, after equals
    bool get(std::size_t position);     // copy an entry into the buffer; false when out of range
    void put();                         // write the buffer back over the entry last read, if any
    void erase();                       // delete the entry last read, if any
    void erase(std::size_t position);
    void free();                        // delete every entry

    const std::byte* at(std::size_t position) const; // read-only view, 1-based
    std::uint64_t version() const { return version_; } // bumped on every change

private:
    std::size_t stride() const { return layout_.size(); }

    Layout layout_;
    std::vector<std::byte> entry_;
    std::vector<std::byte> rows_;
    std::size_t count_ = 0; // kept apart: an empty layout has entries of no bytes
    std::size_t pointer_ = 0;
    std::uint64_t version_ = 0;
};

} // namespace qv::rt
