// The ODBC file driver: SQL tables and views over unixODBC.
#pragma once

namespace qv::odbc {

// Makes the driver the one that opens every table declared for ODBC.
void registerDriver();

} // namespace qv::odbc
