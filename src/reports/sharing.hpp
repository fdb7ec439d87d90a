// Checks that would read the same rows as a check made before: many option
// sets send the same statements for a view in one order (the nesting that
// changes nothing for a view of one parent, the primary key in ORDER BY of
// an order that is the primary key). Their rows are compared once, and the
// later cells say whose comparison they share.
#pragma once

#include "reports/report.hpp"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace qv::reports {

class SharedReads {
  public:
    // What decides the rest of a read once its first page is read: the view
    // and its order, the page's statement with its values and the parents'
    // lookups (the join phrasing and type the options give), whether the
    // inner reference applies, and the primary key in ORDER BY where the
    // order has ties for it to order (the driver reads a run of equal keys
    // by its primary keys without it, which the first page need not show).
    struct Key {
        std::size_t view = 0;
        bool inner = false;
        int primaryInOrder = -1; // -1: the order is the primary key itself
        std::string text;
        std::vector<std::string> params, lookups;
        bool operator<(const Key& o) const {
            return std::tie(view, inner, primaryInOrder, text, params, lookups) <
                   std::tie(o.view, o.inner, o.primaryInOrder, o.text, o.params, o.lookups);
        }
    };
    static Key keyOf(std::size_t view, const OptionSet& set, bool orderIsPrimary,
                     const rt::SentSql& first);

    // A comparison as the read left it, before the last page was read.
    struct Compared {
        bool rowsEqual = false, readToEnd = false;
        std::size_t rowsRead = 0;
        std::string difference, cut, readError, sqlState, message;
        std::string label; // of the option set that read the rows
    };
    static Compared of(const Cell& c, const OptionSet& set);
    // The comparison given to a cell of the same key, marked as shared.
    static void share(const Compared& from, Cell& to);

    // The comparison known for the key, if a cell read it.
    const Compared* find(const Key& k) const;
    void add(Key k, Compared c);

  private:
    std::map<Key, Compared> read_;
};

} // namespace qv::reports
