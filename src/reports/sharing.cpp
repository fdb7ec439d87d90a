/*
 * Keeps finished comparisons by what was sent, so that a later cell can take one over: find looks
 * up the key from keyOf and share copies a hit into the cell, while of and add record a fresh
 * read.
 */
#include "reports/sharing.hpp"

namespace qv::reports {

SharedReads::Key SharedReads::keyOf(std::size_t view, const OptionSet& set, bool orderIsPrimary,
                                    const rt::SentSql& first) {
    return {view, set.inner(), orderIsPrimary ? -1 : static_cast<int>(set.usePrimary), first.text,
            first.params, first.lookups};
}

SharedReads::Compared SharedReads::of(const Cell& c, const OptionSet& set) {
    // A cell that took its comparison from another passes on that one's label, so the label names
    // the set that really read the rows.
    Compared out{c.rowsEqual, c.readToEnd, c.rowsRead, c.difference, c.cut, c.readError, {}, {},
                 c.sharedWith.empty() ? set.shortLabel() : c.sharedWith};
    if (!c.readError.empty()) {
        out.sqlState = c.sqlState;
        out.message = c.message;
    }
    return out;
}

void SharedReads::share(const Compared& from, Cell& to) {
    to.rowsEqual = from.rowsEqual;
    to.readToEnd = from.readToEnd;
    to.rowsRead = from.rowsRead;
    to.difference = from.difference;
    to.cut = from.cut;
    to.readError = from.readError;
    if (!from.readError.empty()) {
        to.sqlState = from.sqlState;
        to.message = from.message;
    }
    to.sharedWith = from.label;
}

const SharedReads::Compared* SharedReads::find(const Key& k) const {
    auto it = read_.find(k);
    return it == read_.end() ? nullptr : &it->second;
}

// A key already present keeps its first comparison.
void SharedReads::add(Key k, Compared c) { read_.emplace(std::move(k), std::move(c)); }

} // namespace qv::reports
