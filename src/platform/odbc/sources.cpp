// The driver manager's list of data sources, read through an environment of
// its own so that it never waits on a connection.
#include "platform/odbc/sources.hpp"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string_view>

namespace qv::odbc {

namespace {

constexpr SQLSMALLINT BufferSize = 80;

std::string_view terminated(const SQLCHAR* buffer) {
    const char* p = reinterpret_cast<const char*>(buffer);
    return {p, strnlen(p, BufferSize)};
}

std::string trimmedRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

} // namespace

std::vector<DataSource> dataSources() {
    std::vector<DataSource> out;
    SQLHENV env = SQL_NULL_HENV;
    SQLAllocEnv(&env); // a failure leaves the handle null and the list empty
    for (;;) {
        SQLCHAR name[BufferSize], description[BufferSize];
        std::memset(name, 0, sizeof name);
        std::memset(description, 0, sizeof description);
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        SQLRETURN rc = SQLDataSources(env, SQL_FETCH_NEXT, name, BufferSize, &nameLength,
                                      description, BufferSize, &descriptionLength);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
        out.push_back({std::string(terminated(name)), trimmedRight(terminated(description))});
    }
    if (env != SQL_NULL_HENV) SQLFreeEnv(env);
    return out;
}

} // namespace qv::odbc
