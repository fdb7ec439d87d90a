// What the parts of the report's page share: escaping, times in words, a
// cell's mark, and the matrix's column headers.
#pragma once

#include "reports/report.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qv::reports::page {

std::string esc(std::string_view s);
std::string ms(double v);

struct Mark {
    const char* cls;
    const char* symbol;
    const char* words;
};
Mark markOf(const Cell& c);

// The right rows: accepted, and equal to the reference as far as read.
inline bool right(const Cell& c) { return c.accepted && c.rowsEqual; }

// The three header rows of a matrix of option sets (join type, nesting, the
// primary key in ORDER BY) under a first header spanning them; with several
// data sources a fourth row numbers a column per data source in each set.
std::string head(const std::string& corner, const std::vector<std::string>& sources);

// The view of another data source that stands for `like` (the same view in
// the order of the same tab), or none.
const ViewResult* viewLike(const Report& r, const ViewResult& like, std::size_t at);

// The option sets that give the right rows on every data source of the
// report, view by view and overall, then where and why the others fail.
std::string portable(const Reports& r);

} // namespace qv::reports::page
