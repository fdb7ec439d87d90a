#!/usr/bin/env bash
# The real program's memory paging down the Person browse, as a user does it:
# quorvane on a virtual X display of its own, keys typed through the X server
# (xdotool), on a SQLite file of its own holding 1,000 or 1,000,000 persons,
# registered as the only data source. Prints VmRSS after the first page,
# after N pages down and after paging back up over them.
#
#   source tests/support/databases.sh start     # for the SQLite driver's odbcinst.ini
#   bench/real_client_paging.sh build/src/shell/quorvane [pages [rows...]]
#
# QV_A11Y=1 runs it with the accessibility bridge on (a session bus of its own);
# QV_WRAP="heaptrack -o FILE" runs the measured program under that command.
set -euo pipefail

exe=$(realpath "$1")
pages=${2:-2000}
shift $(( $# >= 2 ? 2 : 1 ))
sizes=("${@:-1000 1000000}")
read -r -a sizes <<<"${sizes[*]}"
if [ "${QV_ON_DISPLAY:-}" != 1 ]; then
  for tool in xvfb-run xdotool sqlite3; do
    command -v $tool >/dev/null || { echo "$tool missing" >&2; exit 1; }
  done
  [ -n "${ODBCSYSINI:-}" ] || { echo "start the test databases first" >&2; exit 1; }
  QV_ON_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$exe" "$pages" "${sizes[@]}"
fi

if [ "${QV_A11Y:-0}" = 1 ] && [ "${QV_ON_BUS:-}" != 1 ]; then # a session bus of its own
  QV_ON_BUS=1 exec dbus-run-session -- "$0" "$exe" "$pages" "${sizes[@]}"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-client.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
export ODBCINI="$work/odbc.ini"
if [ "${QV_A11Y:-0}" = 1 ]; then
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
else
  export QT_ACCESSIBILITY=0
fi

rss() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
keys() { # key count: typed in runs of 50, 5 ms apart
  local left=$2 run
  while ((left > 0)); do
    run=$((left < 50 ? left : 50))
    xdotool key --delay 5 $(yes "$1" | head -n "$run")
    left=$((left - run))
  done
}
# The data source list takes Return; the frame takes the keyboard once
# clicked (no window manager gives it the focus); Alt+B and Return open
# the Person browse, whose list has the focus.
browse() {
  sleep 3
  xdotool key Return
  sleep 3
  xdotool mousemove --window "$(xdotool search --onlyvisible --name '^Quorvane$' | head -1)" 300 300 click 1
  sleep 0.5
  xdotool key alt+b Return
  sleep 3
}

for rows in "${sizes[@]}"; do
  db="$work/person-$rows.sqlite"
  # The Person table as the program makes it (created on first use), then
  # filled inside SQLite.
  printf '[QvClientBench]\nDriver=SQLite3\nDatabase=%s\nTimeout=10000\n' "$db" >"$ODBCINI"
  "$exe" >"$work/out" 2>&1 &
  pid=$!
  browse # creates the tables
  kill "$pid"; wait "$pid" 2>/dev/null || true
  sqlite3 "$db" "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < $rows)
                 INSERT INTO VexTestPer SELECT n, 'Name ' || n, 'Home ' || n, 'FL', n % 100 FROM g;"
  ${QV_WRAP:-} "$exe" >"$work/out" 2>&1 &
  pid=$!
  browse
  [ -z "${QV_WRAP:-}" ] || pid=$(pgrep -n -x quorvane)
  keys Next 20; keys Home 1; sleep 2
  first=$(rss "$pid")
  t0=$(date +%s.%N)
  keys Next "$pages"
  t1=$(date +%s.%N)
  sleep 2
  after=$(rss "$pid")
  keys Prior "$pages"
  sleep 2
  back=$(rss "$pid")
  peak=$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")
  printf '%8d rows: %d Page Downs in %.1f s; VmRSS %s MiB first page, %s after, %s back up; %s KiB a new page; VmHWM %s MiB\n' \
    "$rows" "$pages" "$(echo "$t1 - $t0" | bc)" "$first" "$after" "$back" \
    "$(echo "scale=2; ($after - $first) * 1024 / $pages" | bc)" "$peak"
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
