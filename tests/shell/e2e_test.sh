#!/usr/bin/env bash
# End to end: the real program on a private virtual display with a private
# odbc.ini. Picks the data source with the keyboard, opens the join settings
# from the Edit menu, presses OK and leaves through File, Exit.
#
#   e2e_test.sh path/to/quorvane
#
# Exit 77 (skipped) when the virtual display or the input tool is missing.
set -euo pipefail

exe=$(realpath "$1")
if [ "${2:-}" != "--on-display" ]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || {
    echo "xvfb-run or xdotool missing: skipped"; exit 77; }
  # Always a display of its own: never the developer's desktop. No reset when
  # a client leaves: an xdotool search that gets in before the program would
  # leave the program to connect during the reset, which refuses it.
  exec xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "$exe" --on-display
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-e2e.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Two data sources: the list shows them sorted, so Down then Enter picks the second.
mkdir "$work/sys"
: >"$work/sys/odbc.ini"
cat >"$work/sys/odbcinst.ini" <<EOF
[SQLite3]
Description=SQLite3 ODBC Driver
Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
EOF
cat >"$work/odbc.ini" <<EOF
[Another]
Driver=SQLite3
Database=$work/another.sqlite

[QvEndToEnd]
Driver=SQLite3
Database=$work/e2e.sqlite
EOF
export ODBCSYSINI="$work/sys" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Under the leak checker: on a real display Qt also talks to the session bus,
# whose library keeps a buffer for the life of the process.
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]]; then
  { cat "${BASH_REMATCH[1]}"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
  export LSAN_OPTIONS="${LSAN_OPTIONS/suppressions=${BASH_REMATCH[1]}/suppressions=$work/lsan.supp}"
fi

fail() { echo "e2e: $*" >&2; exit 1; }

# The visible top-level window with exactly this title (xdotool matches
# without regard to case, so the title is checked again).
window() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return 0; }
  done
  return 1
}
wait_for() {
  local i id
  for i in $(seq 300); do
    id=$(window "$1") && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for \"$1\""
    sleep 0.1
  done
  fail "no window \"$1\""
}
wait_gone() {
  local i
  for i in $(seq 300); do
    window "$1" >/dev/null || return 0
    sleep 0.1
  done
  fail "window \"$1\" did not close"
}
shown() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
# Opens a menu of the frame and waits until its popup is on the screen, so
# that the keys after it go to the menu.
open_menu() {
  local before i
  before=$(shown)
  keys "$frame" "$1"
  for i in $(seq 300); do
    [ "$(shown)" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "the menu $1 did not open"
}
keys() {
  local id=$1; shift
  xdotool windowfocus --sync "$id"
  xdotool key --delay 100 "$@"
}

cd "$work"
"$exe" &
pid=$!

dialog=$(wait_for "Select Data Source")
keys "$dialog" Down Return
frame=$(wait_for "Quorvane")
wait_gone "Select Data Source"
wait_gone "Initializing Database"
[ -s "$work/e2e.sqlite" ] || fail "nothing was written to the chosen data source"
[ ! -e "$work/another.sqlite" ] || fail "the other data source was opened"

# Edit: Cut, Copy, Paste, Populate Database, Set Join Type.
open_menu alt+e
keys "$frame" Down Down Down Down Return
joins=$(wait_for "Join Capacity")
keys "$joins" Return
wait_gone "Join Capacity"

open_menu alt+f
keys "$frame" x

for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after File, Exit"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status"
tables=$(sqlite3 "$work/e2e.sqlite" .tables)
case "$tables" in
  *VexTestSta*) ;;
  *) fail "State was not opened: tables $tables" ;;
esac
echo "e2e: passed"
