#!/usr/bin/env bash
# Populate Database as the user runs it: the real program on a virtual X
# display of its own, the menu item chosen with keys typed through the X
# server (xdotool), on a SQLite file of its own registered as the only data
# source, against sqlite3's .import (and the INSERT..SELECT of the single
# tables that populate_bench uses) of the same files into the same empty
# tables. Paired rounds, ours then the native load; prints each pair and the
# median of the pairs' ratios with their range.
#
#   bench/populate_client.sh build/src/shell/quorvane [persons [rounds]]   (300000, 5)
#
# Ours is timed from the key that chooses the menu item until the last
# table (Person) holds all its rows, each round in a program started anew
# on an empty file (the start is not timed). QV_A11Y=1 runs the program with
# the accessibility bridge on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, on a
# session bus of its own); QV_WRAP="perf record -g -o FILE" runs it under
# that command.
set -euo pipefail

exe=$(realpath "$1")
persons=${2:-300000}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
if [ "${QV_ON_DISPLAY:-}" != 1 ]; then
  for tool in xvfb-run xdotool sqlite3 python3; do
    command -v $tool >/dev/null || { echo "$tool missing" >&2; exit 1; }
  done
  QV_ON_DISPLAY=1 exec xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "$exe" "$persons" "$rounds"
fi
if [ "${QV_A11Y:-0}" = 1 ] && [ "${QV_ON_BUS:-}" != 1 ]; then
  QV_ON_BUS=1 exec dbus-run-session -- "$0" "$exe" "$persons" "$rounds"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-populate-client.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/sys" "$work/in"
cat >"$work/sys/odbcinst.ini" <<EOF
[SQLite3]
Description=SQLite3 ODBC Driver
Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
EOF
db="$work/bench.sqlite"
printf '[QvPopulateClient]\nDriver=SQLite3\nDatabase=%s\nTimeout=10000\n' "$db" >"$work/odbc.ini"
export ODBCSYSINI="$work/sys" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME"
export QT_QPA_PLATFORM=xcb
if [ "${QV_A11Y:-0}" = 1 ]; then
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  unset AT_SPI_BUS_ADDRESS
else
  export QT_ACCESSIBILITY=0
fi
python3 "$here/../tools/generate_inputs.py" --persons "$persons" --out "$work/in" >/dev/null

now() { date +%s.%N; }
window() { # the visible window with exactly this title
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return 0; }
  done
  return 1
}
wait_for() {
  local i id
  for i in $(seq 600); do
    id=$(window "$1") && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || { echo "the program ended" >&2; exit 1; }
    sleep 0.05
  done
  echo "no window \"$1\"" >&2
  exit 1
}
persons_in() { sqlite3 -cmd ".timeout 10000" "$db" "SELECT count(*) FROM VexTestPer" 2>/dev/null || echo -1; }

# Started in the folder of the input files, the data source chosen: ready for the menu.
start_program() {
  rm -f "$db" "$db"-*
  (cd "$work/in" && exec ${QV_WRAP:-} "$exe" >"$work/out" 2>&1) &
  pid=$!
  local dialog
  dialog=$(wait_for "Select Data Source")
  xdotool windowfocus --sync "$dialog" key Return
  frame=$(wait_for "Quorvane")
  while window "Initializing Database" >/dev/null; do sleep 0.05; done
  sleep 1
}
stop_program() {
  kill "$pid"; wait "$pid" 2>/dev/null || true
  pid=
}

# Edit, then the fourth item: Populate Database. Timed until Person holds
# `expected` rows (or, without it, until no progress window shows and the
# count stays for a second). The database is read only while no progress
# window shows, so that the reads do not hold up a commit.
ours() {
  local expected=$1 t0 n last=-2 stable=0
  xdotool windowfocus --sync "$frame" key alt+e
  sleep 0.5
  t0=$(now)
  xdotool key Down Down Down Return
  while :; do
    sleep 0.05
    window "Processing Records" >/dev/null && continue
    n=$(persons_in)
    if [ -n "$expected" ]; then
      [ "$n" = "$expected" ] && break
    elif [ "$n" -gt 0 ] && [ "$n" = "$last" ]; then
      stable=$((stable + 1))
      [ $stable -ge 20 ] && break
    else
      stable=0
    fi
    last=$n
  done
  echo "$(now) - $t0" | bc
}

# The native load, into the same empty tables the program made.
native() {
  rm -f "$db" "$db"-*
  sqlite3 "$db" <"$work/schema.sql"
  local t0
  t0=$(now)
  (cd "$work/in" && sqlite3 -batch -bail "$db" "PRAGMA synchronous = NORMAL" \
    ".import --csv State.inp Vex2TestSta" ".import --csv Location.inp Vex2TestLoc" \
    ".import --csv Employee.inp Vex2TestEmp" ".import --csv person.inp Vex2TestPer")
  sqlite3 -batch -bail "$db" "PRAGMA synchronous = NORMAL" \
    "INSERT INTO VexTestSta (ID, NAME) SELECT substr(STATE, 1, 2), NAME FROM Vex2TestSta WHERE COUNTRY = 'USA'" \
    "INSERT INTO VexTestLoc (LocID, NAME, State) SELECT LocID1, NAME, substr(STATE, 1, 2) FROM Vex2TestLoc WHERE LocID2 = 1 AND COUNTRY = 'USA'" \
    "INSERT INTO VexTestEmp (EmpID, NAME, Location) SELECT EmpID1, NAME, Location FROM Vex2TestEmp WHERE EmpID2 = 'AA' AND LocID2 = 1" \
    "INSERT INTO VexTestPer (ID, NAME, HOME, State, Salesman) SELECT ID, NAME, HOME, substr(STATE, 1, 2), Salesman FROM Vex2TestPer WHERE COUNTRY = 'USA' AND SalesmanID2 = 'AA'"
  echo "$(now) - $t0" | bc
}

# A first run, not timed, gives the tables' shapes and the count to wait for.
start_program
ours "" >/dev/null
expected=$(persons_in)
sqlite3 "$db" "SELECT sql || ';' FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'" >"$work/schema.sql"
stop_program
native >/dev/null
[ "$(persons_in)" = "$expected" ] || { echo "native load: $(persons_in) persons, ours $expected" >&2; exit 1; }

a11y=$([ "${QV_A11Y:-0}" = 1 ] && echo on || echo off)
ratios=()
for round in $(seq "$rounds"); do
  start_program
  o=$(ours "$expected")
  stop_program
  n=$(native)
  r=$(echo "scale=3; $o / $n" | bc)
  ratios+=("$r")
  printf 'pair %d: ours %.2f s, native %.2f s, ratio %.2f\n' "$round" "$o" "$n" "$r" >&2
done
printf '%s\n' "${ratios[@]}" | sort -n | awk -v p="$persons" -v a="$a11y" '
  { v[NR] = $1 }
  END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "populate from the menu, %d persons, SQLite, accessibility %s: paired median %.2f (range %.2f to %.2f, %d pairs)\n", p, a, m, v[1], v[NR], NR
  }'
