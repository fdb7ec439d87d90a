#include "forms/reserved.hpp"

#include "common/warnings.hpp"
#include "forms/integrity.hpp"

#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace qv::forms {

namespace {

// The numbers the open insert forms of this program hold, per table. Another
// station that deleted a held row and numbers again may take the number;
// the holder's save then finds the row changed and numbers afresh.
std::multiset<std::int32_t>& holds(const rt::Table& t) {
    static std::map<const rt::Table*, std::multiset<std::int32_t>> all;
    return all[&t];
}

// The record buffer, kept and put back around reads that overwrite it.
struct Kept {
    explicit Kept(rt::Table& of) : t(of), bytes(of.record(), of.record() + of.recordLength()) {}
    void putBack() const { std::memcpy(t.record(), bytes.data(), bytes.size()); }
    rt::Table& t;
    std::vector<std::byte> bytes;
};

} // namespace

Reservation::Reservation(rt::Table& table, std::string_view numberField)
    : t_(table), numberField_(numberField) {}

void Reservation::release() {
    if (!held_) return;
    held_ = false;
    auto& h = holds(t_);
    if (auto it = h.find(number_); it != h.end()) h.erase(it);
}

std::optional<std::int64_t> Reservation::highest() {
    Kept kept(t_);
    t_.setStart(t_.primaryKey());
    t_.previous();
    int e = rt::errorCode();
    std::int64_t top = e ? 0 : t_.field(numberField_).number();
    kept.putBack();
    if (e && e != rt::err::NoRecord) return std::nullopt;
    const auto& h = holds(t_);
    if (!h.empty()) top = std::max<std::int64_t>(top, *h.rbegin());
    if (e) rt::setError({}); // an empty table has no highest: not an error
    return top;
}

void Reservation::reserve() {
    release();
    number_ = static_cast<std::int32_t>(t_.field(numberField_).number());
    // Held before the add, so that no other form of this program takes it.
    holds(t_).insert(number_);
    held_ = true;
    t_.add();
    if (rt::errorCode()) {
        release();
        return;
    }
    blank_.assign(t_.record(), t_.record() + t_.recordLength());
}

Reservation::Row Reservation::check() {
    Kept kept(t_);
    t_.field(numberField_).setNumber(number_);
    t_.watch();
    t_.get(*t_.primaryKey());
    int e = rt::errorCode();
    Row row = Row::Changed;
    if (e == rt::err::NoRecord)
        row = Row::Gone;
    else if (e)
        row = Row::Unreadable;
    else if (std::memcmp(t_.record(), blank_.data(), blank_.size()) == 0)
        row = Row::Ours;
    kept.putBack();
    return row;
}

// Adds the record buffer under the next free number; a number another
// station takes meanwhile is skipped, as numbering does.
bool Reservation::addFresh(std::int32_t& number) {
    rt::Var field = t_.field(numberField_);
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<std::int64_t> top = highest();
        if (!top) return false;
        if (*top >= std::numeric_limits<std::int32_t>::max()) {
            rt::setError({rt::err::Driver, rt::errorText(rt::err::Driver), "0",
                          "no number is left above " + std::to_string(*top)});
            return false;
        }
        number = static_cast<std::int32_t>(*top + 1);
        field.setNumber(number);
        t_.add();
        if (rt::errorCode() != rt::err::DuplicateKey) return !rt::errorCode();
    }
    return false;
}

Reservation::Saved Reservation::save() {
    Kept edited(t_);
    t_.begin(WaitLimit);
    if (rt::errorCode()) {
        common::keepError(); // nothing began: nothing of ours to roll back
        return {rt::errorCode(), true, 0};
    }
    Saved out;
    // Inside the transaction, so that the write below sees what the check saw
    // or, should the row change in between, fails as changed.
    Row row = check();
    bool written = false;
    if (row == Row::Ours) {
        t_.put(); // watched: only over the row as reserved
        written = !rt::errorCode();
        if (!written && rt::errorCode() == rt::err::Changed) row = Row::Changed;
    }
    if (!written && row != Row::Ours && row != Row::Unreadable) {
        edited.putBack();
        bool kept = t_.field(numberField_).number() == number_;
        if (kept && row == Row::Gone) {
            // Deleted, not taken: the record keeps the number the user saw.
            t_.add();
            written = !rt::errorCode();
            if (!written && rt::errorCode() == rt::err::DuplicateKey) row = Row::Changed;
        } else if (!kept) {
            t_.add(); // under the number the user typed
            written = !rt::errorCode();
        }
        if (!written && kept && row == Row::Changed) {
            std::int32_t fresh = 0;
            written = addFresh(fresh);
            if (written) out.renumbered = fresh;
        }
    }
    if (written) t_.commit();
    if (!written || rt::errorCode()) {
        out = {rt::errorCode() ? rt::errorCode() : rt::err::Driver, false, 0};
        common::saveError(t_);
        edited.putBack();
        return out;
    }
    release(); // the row is the saved record now, or another station's
    return out;
}

bool Reservation::giveBack() {
    if (!held_) return true;
    Kept edited(t_);
    Row row = check();
    bool ok = row != Row::Unreadable;
    if (row == Row::Ours) {
        t_.erase(); // watched: only the row as reserved
        // Changed between the read and the delete: another station's now.
        int e = rt::errorCode();
        ok = !e || e == rt::err::Changed || e == rt::err::NoRecord;
    }
    edited.putBack();
    if (ok) {
        rt::setError({});
        release();
    }
    return ok;
}

} // namespace qv::forms
