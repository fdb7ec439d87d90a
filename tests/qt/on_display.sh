#!/usr/bin/env bash
# The Qt tests once more on a private virtual X display, where windows are
# really exposed and the pointer really moves (the test run itself uses the
# offscreen platform).
#
#   on_display.sh path/to/test_qt
#
# Exit 77 (skipped) when the virtual display is missing.
set -euo pipefail

exe=$(realpath "$1")
if [ "${2:-}" != "--on-display" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 77; }
  # Always a display of its own: never the developer's desktop.
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$exe" --on-display
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-qt.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

# Under the leak checker: on a real display Qt also talks to the session bus,
# whose library keeps a buffer for the life of the process.
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]]; then
  { cat "${BASH_REMATCH[1]}"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
  export LSAN_OPTIONS="${LSAN_OPTIONS/suppressions=${BASH_REMATCH[1]}/suppressions=$work/lsan.supp}"
fi

"$exe"
