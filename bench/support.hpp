// What every benchmark here shares: it runs over the data sources the test
// command starts (tests/support/databases.sh), named in QV_TEST_DSNS.
#pragma once

#include "platform/runtime/file.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace qv::benchenv {

// The started data sources; none (and a hint on standard error) when the
// databases were not started.
inline std::vector<std::string> testDsns() {
    std::vector<std::string> dsns;
    if (const char* env = std::getenv("QV_TEST_DSNS")) {
        std::istringstream in(env);
        for (std::string d; in >> d;) dsns.push_back(d);
    }
    if (dsns.empty())
        std::fprintf(stderr, "QV_TEST_DSNS names no data source "
                             "(source tests/support/databases.sh start)\n");
    return dsns;
}

// The row count given on the command line, or the default.
inline long rowsArgument(int argc, char** argv, long fallback) {
    return argc > 1 ? std::strtol(argv[1], nullptr, 10) : fallback;
}

inline double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A benchmark whose fixture fails has nothing to measure: say why and stop.
inline void check(const char* what) {
    if (rt::errorCode() != 0) {
        std::fprintf(stderr, "%s: error %d %s %s\n", what, rt::errorCode(),
                     rt::lastError().driverCode.c_str(), rt::lastError().driverText.c_str());
        std::exit(1);
    }
}

} // namespace qv::benchenv
