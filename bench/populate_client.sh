#!/usr/bin/env bash
# Populate Database as the user runs it: the real program on a virtual X
# display of its own, the menu item chosen with keys typed through the X
# server (xdotool), on a SQLite file of its own registered as the only data
# source, against sqlite3's .import (and the INSERT..SELECT of the single
# tables that populate_bench uses) of the same files into the same empty
# tables. Paired rounds, ours then the native load; prints each pair and the
# median of the pairs' ratios with their range.
#
#   bench/populate_client.sh build/src/shell/quorvane [persons [rounds [DSN]]]   (300000, 5)
#
# With a DSN of the test databases (source tests/support/databases.sh start
# first: QvTestPg or QvTestMaria), the program works on that data source,
# the only one it lists, and the native load is psql's \copy or MariaDB's
# LOAD DATA LOCAL INFILE into the same tables emptied (TRUNCATE), as
# populate_bench loads them. It REPLACES that data source's tables.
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
dsn=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
if [ "${QV_ON_DISPLAY:-}" != 1 ]; then
  for tool in xvfb-run xdotool sqlite3 python3; do
    command -v $tool >/dev/null || { echo "$tool missing" >&2; exit 1; }
  done
  QV_ON_DISPLAY=1 exec xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "$exe" "$persons" "$rounds" "$dsn"
fi
if [ "${QV_A11Y:-0}" = 1 ] && [ "${QV_ON_BUS:-}" != 1 ]; then
  QV_ON_BUS=1 exec dbus-run-session -- "$0" "$exe" "$persons" "$rounds" "$dsn"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-populate-client.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/sys" "$work/in"
db="$work/bench.sqlite"
# An attribute of the named data source in an odbc.ini.
attribute() {
  awk -v s="[$2]" -v k="$3" -F= '$0 == s { on = 1; next } /^\[/ { on = 0 }
    on && $1 == k { print substr($0, length(k) + 2); exit }' "$1"
}
if [ -z "$dsn" ]; then
  kind=sqlite
  cat >"$work/sys/odbcinst.ini" <<EOF
[SQLite3]
Description=SQLite3 ODBC Driver
Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
EOF
  printf '[QvPopulateClient]\nDriver=SQLite3\nDatabase=%s\nTimeout=10000\n' "$db" >"$work/odbc.ini"
  export ODBCSYSINI="$work/sys" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"
else
  [ -n "${ODBCINI:-}" ] && [ -n "$(attribute "$ODBCINI" "$dsn" Driver)" ] ||
    { echo "no data source $dsn in ODBCINI (source tests/support/databases.sh start)" >&2; exit 1; }
  # That data source alone, so that the chooser's first entry is it.
  awk -v s="[$dsn]" '$0 == s { on = 1; print; next } /^\[/ { on = 0 } on' "$ODBCINI" >"$work/odbc.ini"
  export ODBCINI="$work/odbc.ini"
  case "$(attribute "$ODBCINI" "$dsn" Driver)" in
    *PostgreSQL*)
      kind=pg
      client=(psql -X -q -v ON_ERROR_STOP=1 -h "$(attribute "$ODBCINI" "$dsn" Servername)"
        -p "$(attribute "$ODBCINI" "$dsn" Port)" -U "$(attribute "$ODBCINI" "$dsn" Username)"
        -d "$(attribute "$ODBCINI" "$dsn" Database)") ;;
    *MariaDB*)
      kind=maria
      client=(mariadb --no-defaults --local-infile=1 -h "$(attribute "$ODBCINI" "$dsn" Server)"
        -P "$(attribute "$ODBCINI" "$dsn" Port)" -u "$(attribute "$ODBCINI" "$dsn" User)"
        "$(attribute "$ODBCINI" "$dsn" Database)") ;;
    *) echo "$dsn: neither PostgreSQL nor MariaDB" >&2; exit 1 ;;
  esac
fi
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
# Statements on the data source, their results as text.
on_db() {
  local s
  case $kind in
    sqlite) sqlite3 -batch -bail -cmd ".timeout 10000" "$db" "PRAGMA synchronous = NORMAL" "$@" ;;
    pg) for s in "$@"; do "${client[@]}" -A -t -c "$s" || return 1; done ;;
    maria) for s in "$@"; do "${client[@]}" -N -B -e "$s" || return 1; done ;;
  esac
}
persons_in() {
  local n
  n=$(on_db "SELECT count(*) FROM VexTestPer" 2>/dev/null | tail -n 1) || true
  echo "${n:--1}"
}

# Started in the folder of the input files, the data source chosen: ready for the menu.
start_program() {
  [ $kind != sqlite ] || rm -f "$db" "$db"-*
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
singles=(
  "INSERT INTO VexTestSta (ID, NAME) SELECT substr(STATE, 1, 2), NAME FROM Vex2TestSta WHERE COUNTRY = 'USA'"
  "INSERT INTO VexTestLoc (LocID, NAME, State) SELECT LocID1, NAME, substr(STATE, 1, 2) FROM Vex2TestLoc WHERE LocID2 = 1 AND COUNTRY = 'USA'"
  "INSERT INTO VexTestEmp (EmpID, NAME, Location) SELECT EmpID1, NAME, Location FROM Vex2TestEmp WHERE EmpID2 = 'AA' AND LocID2 = 1"
  "INSERT INTO VexTestPer (ID, NAME, HOME, State, Salesman) SELECT ID, NAME, HOME, substr(STATE, 1, 2), Salesman FROM Vex2TestPer WHERE COUNTRY = 'USA' AND SalesmanID2 = 'AA'"
)
multis=("State.inp Vex2TestSta" "Location.inp Vex2TestLoc" "Employee.inp Vex2TestEmp" "person.inp Vex2TestPer")
native() {
  local t0 pair file table
  if [ $kind = sqlite ]; then
    rm -f "$db" "$db"-*
    sqlite3 "$db" <"$work/schema.sql"
  else
    for table in VexTestPer VexTestEmp VexTestLoc VexTestSta Vex2TestPer Vex2TestEmp Vex2TestLoc Vex2TestSta; do
      on_db "TRUNCATE TABLE $table" >/dev/null
    done
  fi
  t0=$(now)
  case $kind in
    sqlite)
      (cd "$work/in" && sqlite3 -batch -bail "$db" "PRAGMA synchronous = NORMAL" \
        ".import --csv State.inp Vex2TestSta" ".import --csv Location.inp Vex2TestLoc" \
        ".import --csv Employee.inp Vex2TestEmp" ".import --csv person.inp Vex2TestPer") ;;
    pg)
      for pair in "${multis[@]}"; do
        read -r file table <<<"$pair"
        "${client[@]}" -c "\\copy $table FROM '$work/in/$file' WITH (FORMAT csv)"
      done ;;
    maria)
      for pair in "${multis[@]}"; do
        read -r file table <<<"$pair"
        "${client[@]}" -e "LOAD DATA LOCAL INFILE '$work/in/$file' INTO TABLE $table CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' LINES TERMINATED BY '\\n'"
      done ;;
  esac
  on_db "${singles[@]}" >/dev/null
  echo "$(now) - $t0" | bc
}

# A first run, not timed, gives the tables' shapes and the count to wait for.
start_program
ours "" >/dev/null
expected=$(persons_in)
[ $kind != sqlite ] ||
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
printf '%s\n' "${ratios[@]}" | sort -n | awk -v p="$persons" -v a="$a11y" -v k="${dsn:-SQLite}" '
  { v[NR] = $1 }
  END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "populate from the menu, %d persons, %s, accessibility %s: paired median %.2f (range %.2f to %.2f, %d pairs)\n", p, k, a, m, v[1], v[NR], NR
  }'
