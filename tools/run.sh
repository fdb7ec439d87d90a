#!/usr/bin/env bash
# Installs what is missing, builds, registers the embedded default data source
# (a SQLite database through the SQLite ODBC driver) for this user, and starts
# the program in a working folder that holds the sample input files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build quorvane

data="${XDG_DATA_HOME:-$HOME/.local/share}/quorvane"
mkdir -p "$data"
# Sample input files, unless the user already has (perhaps edited) copies.
for f in data/*.inp; do [ -e "$data/$(basename "$f")" ] || cp "$f" "$data/"; done

# The user data source, registered once and never touching any other.
dsn=Quorvane
if ! odbcinst -q -s -h -n "$dsn" >/dev/null 2>&1; then
  template=$(mktemp)
  cat >"$template" <<INI
[$dsn]
Description = Quorvane embedded database
Driver = SQLite3
Database = $data/quorvane.db
Timeout = 5000
INI
  odbcinst -i -s -h -f "$template"
  rm -f "$template"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: start a desktop session (or set DISPLAY) and run this again." >&2
  exit 1
fi
cd "$data"
exec "$top/build/src/shell/quorvane"
