#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when
# they are missing. Works as root or through sudo; does nothing when all are there.
# The database servers' packages bring their programs; the tests start private
# servers of their own (tests/support/databases.sh) and never use, start or
# need the system services these packages may set up.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  unixodbc unixodbc-dev odbcinst libsqliteodbc odbc-postgresql postgresql sqlite3
  mariadb-server mariadb-client odbc-mariadb
  qt6-base-dev libqt6opengl6-dev libgl-dev
  libboost-context-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool adwaita-icon-theme fonts-dejavu-core python3
  dbus-daemon at-spi2-core python3-pyatspi
  clang-14 libclang-rt-14-dev desktop-file-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
