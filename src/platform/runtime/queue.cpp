/*
 * Keeps fixed-size records back to back in one byte vector and copies them to and from a single
 * entry buffer. Record p starts at byte (p - 1) * stride(). Adding or reading a record sets the
 * pointer that put() and the argument-less erase() act on. Changing the rows bumps the version;
 * reading them or editing the buffer does not.
 */
#include "platform/runtime/queue.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qv::rt {

Queue::Queue(Layout layout) : layout_(std::move(layout)), entry_(layout_.size()) { clearEntry(); }

Var Queue::field(std::string_view name) {
    int i = layout_.find(name);
    if (i < 0) throw std::out_of_range("queue has no field " + std::string(name));
    return field(static_cast<std::size_t>(i));
}

void Queue::clearEntry() {
    for (const Field& f : layout_.fields()) Var::of(entry(), f).clear();
}

void Queue::add() { add(count() + 1); }

void Queue::add(std::size_t position) {
    // Position 0 becomes 1; with 3 entries, add(9) stores the new one as the fourth.
    position = std::clamp<std::size_t>(position, 1, count() + 1);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>((position - 1) * stride()),
                 entry_.begin(), entry_.end());
    ++count_;
    pointer_ = position;
    ++version_;
}

void Queue::addSorted(std::size_t index) {
    const Field& f = layout_[index];
    Var mine = Var::of(entry(), f);
    auto less = [&](const std::byte* row) {
        Var theirs{const_cast<std::byte*>(row) + f.offset, f.type, f.width};
        if (isText(f.type)) return compareTrimmed(mine.text(), theirs.text()) < 0;
        return mine.number() < theirs.number();
    };
    // Relies on rows already ascending by this field, since the scan stops at the first greater
    // one: keys 10, 20, 20, 30 and a new 20 give position 4.
    std::size_t position = 1;
    while (position <= count() && !less(at(position))) ++position;
    add(position);
}

bool Queue::get(std::size_t position) {
    if (position < 1 || position > count()) return false;
    if (stride()) std::memcpy(entry(), at(position), stride()); // no bytes: no buffer either
    pointer_ = position;
    return true;
}

void Queue::put() {
    if (pointer_ < 1 || pointer_ > count()) return;
    if (stride()) std::memcpy(rows_.data() + (pointer_ - 1) * stride(), entry(), stride());
    ++version_;
}

void Queue::erase() { erase(pointer_); }

void Queue::erase(std::size_t position) {
    if (position < 1 || position > count()) return;
    auto first = rows_.begin() + static_cast<std::ptrdiff_t>((position - 1) * stride());
    rows_.erase(first, first + static_cast<std::ptrdiff_t>(stride()));
    // With the pointer at 4, erase(2) moves it to 3, the same record's new place.
    --count_;
    // The pointer keeps naming the entry last read; once that entry is gone
    // there is none, so that a later put() cannot overwrite a neighbour.
    if (position < pointer_)
        --pointer_;
    else if (position == pointer_)
        pointer_ = 0;
    ++version_;
}

void Queue::free() {
    rows_.clear();
    count_ = 0;
    pointer_ = 0;
    ++version_;
}

// Does no range check, so callers test the position first; the address holds only until rows_ next
// changes size.
const std::byte* Queue::at(std::size_t position) const {
    return rows_.data() + (position - 1) * stride();
}

} // namespace qv::rt
