#!/usr/bin/env bash
# Runs client_paging_bench on a virtual X display of its own (never the
# developer's desktop), with the accessibility bridge off and then on.
#
#   source tests/support/databases.sh start
#   bench/client_paging.sh build/bench/client_paging_bench [pages [rows]]
set -euo pipefail

exe=$(realpath "$1")
shift
if [ "${QV_ON_DISPLAY:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run missing" >&2; exit 1; }
  QV_ON_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$exe" "$@"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
echo "accessibility off"
QT_ACCESSIBILITY=0 "$exe" "$@"
if command -v dbus-run-session >/dev/null; then
  echo "accessibility on"
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 dbus-run-session -- "$exe" "$@"
fi
