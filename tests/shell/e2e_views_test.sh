#!/usr/bin/env bash
# End to end: a joined view in the real program on a private virtual display.
# Populates a fresh SQLite database from the sample input files, opens
# Complex, pages to the end and copies the SQL line under its list; chooses
# Inner in Set Join Type, opens Complex again and copies the other SQL; the
# window opened first still shows its own. The clipboard is read back with a
# small Qt program of the tests.
#
#   e2e_views_test.sh path/to/quorvane path/to/clipboard_text path/to/data
#
# Exit 77 (skipped) when the virtual display or the input tool is missing.
set -euo pipefail

exe=$(realpath "$1")
clip=$(realpath "$2")
data=$(realpath "$3")
if [ "${4:-}" != "--on-display" ]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null &&
    command -v sqlite3 >/dev/null || { echo "xvfb-run, xdotool or sqlite3 missing: skipped"; exit 77; }
  # Always a display of its own: never the developer's desktop.
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$exe" "$clip" "$data" --on-display
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-e2e-views.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/sys"
: >"$work/sys/odbc.ini"
cat >"$work/sys/odbcinst.ini" <<EOF
[SQLite3]
Description=SQLite3 ODBC Driver
Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
EOF
cat >"$work/odbc.ini" <<EOF
[QvViews]
Driver=SQLite3
Database=$work/views.sqlite
EOF
cp "$data"/*.inp "$work/"
export ODBCSYSINI="$work/sys" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Under the leak checker: on a real display Qt also talks to the session bus,
# whose library keeps a buffer for the life of the process.
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]]; then
  { cat "${BASH_REMATCH[1]}"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
  export LSAN_OPTIONS="${LSAN_OPTIONS/suppressions=${BASH_REMATCH[1]}/suppressions=$work/lsan.supp}"
fi

fail() { echo "e2e views: $*" >&2; exit 1; }

# The visible top-level window with exactly this title.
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
shown() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
keys() {
  local id=$1; shift
  xdotool windowfocus --sync "$id"
  xdotool key --delay 100 "$@"
}
# Opens a menu of the frame and waits until its popup is on the screen.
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
# Complex: the eighth item of the Browse menu, whose first item is active.
open_complex() {
  open_menu alt+b
  keys "$frame" Down Down Down Down Down Down Down Return
}
# The SQL line of the active view window, through Alt+S, select all and copy;
# again until it holds the text looked for (the window may still be opening).
sql_line() {
  local i text
  for i in $(seq 50); do
    keys "$frame" alt+s ctrl+a ctrl+c
    text=$("$clip" 2>/dev/null || true)
    [[ "$text" == *"$1"* ]] && { echo "$text"; return 0; }
    sleep 0.2
  done
  fail "the SQL line never showed \"$1\"; last: $text"
}
persons() { sqlite3 "$work/views.sqlite" "SELECT count(*) FROM VexTestPer" 2>/dev/null || echo 0; }

cd "$work"
"$exe" &
pid=$!

dialog=$(wait_for "Select Data Source")
keys "$dialog" Return
frame=$(wait_for "Quorvane")

# Edit: Cut, Copy, Paste, Populate Database. Person is filled last, in one commit.
open_menu alt+e
keys "$frame" Down Down Down Return
for _ in $(seq 300); do
  [ "$(persons)" -gt 0 ] && break
  sleep 0.2
done
[ "$(persons)" -gt 0 ] || fail "Populate Database filled no persons"

open_complex
first=$(sql_line "SELECT ")
# Back from the line to the list (through the sheet's tabs), then its last page.
keys "$frame" shift+Tab shift+Tab ctrl+End
last=$(sql_line " DESC LIMIT ")
[[ "$last" == *"LEFT OUTER JOIN"* ]] || fail "the default join is not an outer join: $last"
[[ "$last" != *"-- values"* ]] || fail "the last page needs no values: $last"

# Set Join Type: OK has the focus; Tab, Tab reach the first join type (DB2),
# Down, Down the Inner one, Space chooses it, three Tabs lead back to OK.
open_menu alt+e
keys "$frame" Down Down Down Down Return
joins=$(wait_for "Join Capacity")
keys "$joins" Tab Tab Down Down space Tab Tab Tab Return
for _ in $(seq 100); do window "Join Capacity" >/dev/null || break; sleep 0.1; done

open_complex
inner=$(sql_line " CROSS JOIN ")
[[ "$inner" != *"OUTER"* ]] || fail "Complex opened after Inner was chosen: $inner"

# Back to the window opened first: rebuilt, and still under its own options.
keys "$frame" ctrl+Tab
again=$(sql_line "SELECT ")
for _ in $(seq 20); do
  [[ "$again" == *"LEFT OUTER JOIN"* ]] && break
  sleep 0.2
  again=$(sql_line "SELECT ")
done
[[ "$again" == *"LEFT OUTER JOIN"* ]] || fail "the first window changed its joins: $again"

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
echo "e2e views: passed ($(persons) persons; first page: ${first:0:60}...)"
