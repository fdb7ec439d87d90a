#!/usr/bin/env bash
# Builds everything twice (plain with GCC, and with Clang under the address
# and undefined-behaviour sanitizers, with the fuzz targets) and runs every
# test in both builds against real databases: private PostgreSQL and MariaDB
# servers and a SQLite file, reached through unixODBC. Warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON >/dev/null
ninja -C build -j"$jobs"
# A sanitizer build folder made with another compiler starts anew.
if [ -f build-asan/CMakeCache.txt ] &&
   ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
  -DQV_SANITIZE=ON -DQV_FUZZ=ON -DQV_WERROR=ON >/dev/null
ninja -C build-asan -j"$jobs"

source tests/support/databases.sh start
trap 'source tests/support/databases.sh stop' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for dir in build build-asan; do
  echo "== tests in $dir"
  ctest --test-dir "$dir" --output-on-failure --timeout 900 -j2 || status=1
done
exit $status
