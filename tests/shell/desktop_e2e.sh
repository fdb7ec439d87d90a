#!/usr/bin/env bash
# End to end: a scenario of the real program on a private virtual display,
# with a private odbc.ini (one SQLite data source, QvDesktop) and a private
# session bus that carries the accessibility bus, over which the scenario
# reads the windows as a screen reader does (desktop.py).
#
#   desktop_e2e.sh SCENARIO.py path/to/quorvane
#
# The scenario runs in a work folder holding the sample State, Employee and
# Location input files; it writes person.inp there itself.
#
# Exit 77 (skipped) when the virtual display, the input tool, the session bus
# or the accessibility bindings are missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
scenario=$(realpath "$1")
exe=$(realpath "$2")

for tool in Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
# The distribution's bindings: a python3 first on PATH may be another build.
python=
for p in python3 /usr/bin/python3; do
  if command -v "$p" >/dev/null && "$p" -c 'import pyatspi' 2>/dev/null; then
    python=$p
    break
  fi
done
[ -n "$python" ] || { echo "python3 with pyatspi missing: skipped"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-desktop-e2e.XXXXXX")
xvfb=
cleanup() {
  # Gone before the next test starts a display of its own.
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT

# Always a display of its own, never the developer's desktop. The server picks
# a free number itself (a number chosen beforehand, as xvfb-run -a does, can
# be taken by another server starting at the same time), and does not reset
# when its first client, the accessibility bus launcher, leaves: a client that
# connects during a reset is refused.
unset XAUTHORITY
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 \
  3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] || { kill -0 "$xvfb" 2>/dev/null && sleep 0.1 && continue; }
  break
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb opened no display" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

mkdir "$work/sys"
cat >"$work/sys/odbcinst.ini" <<EOF
[SQLite3]
Description=SQLite3 ODBC Driver
Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
EOF
cat >"$work/odbc.ini" <<EOF
[QvDesktop]
Driver=SQLite3
Database=$work/e2e.sqlite
EOF
export ODBCSYSINI="$work/sys" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A home of its own: the frame keeps its place in the user's settings, which
# neither come from the developer's desktop nor go back to it.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
# Qt offers its windows to AT-SPI only when asked, or when a screen reader
# runs; both sides find the accessibility bus through the private session bus.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
unset AT_SPI_BUS_ADDRESS

# Under the leak checker: Qt talks to the session bus and the accessibility
# bus, whose library keeps buffers for the life of the process.
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]]; then
  { cat "${BASH_REMATCH[1]}"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
  export LSAN_OPTIONS="${LSAN_OPTIONS/suppressions=${BASH_REMATCH[1]}/suppressions=$work/lsan.supp}"
fi

# The sample state, employee and location files; the scenario writes person.inp.
cp "$here/../../data/State.inp" "$here/../../data/Employee.inp" \
  "$here/../../data/Location.inp" "$work/"

# The session bus ends with the scenario, and the accessibility bus with it.
status=0
dbus-run-session -- "$python" "$scenario" "$exe" "$work" || status=$?
[ "$status" -eq 0 ] || { echo "display $DISPLAY:" >&2; cat "$work/xvfb.log" >&2; }
exit "$status"
