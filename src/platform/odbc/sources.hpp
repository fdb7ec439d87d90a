// The data sources the driver manager knows, as the data source chooser
// and the join report list them.
#pragma once

#include <string>
#include <vector>

namespace qv::odbc {

struct DataSource {
    std::string name;        // as the driver manager spells it
    std::string description; // its driver's description, trailing blanks cut
};

// In the driver manager's order; empty when it lists none or cannot start.
std::vector<DataSource> dataSources();

} // namespace qv::odbc
