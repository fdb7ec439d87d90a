/*
 * Registers with the runtime a factory whose caller owns each OdbcTable it makes.
 */
#include "platform/odbc/odbc.hpp"

#include "platform/odbc/table.hpp"

namespace qv::odbc {

void registerDriver() {
    rt::registerDriver(rt::DriverKind::Odbc,
                       [](rt::Table& t) { return std::make_unique<OdbcTable>(t); });
}

} // namespace qv::odbc
