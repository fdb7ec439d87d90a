#!/usr/bin/env bash
# The program answers --help and --version without a display, and
# `cmake --install` puts the program, its desktop entry, its icon, the
# sample input files and the manual into the usual folders under a prefix.
#   install_test.sh <quorvane> <build dir> <version>
set -euo pipefail
program=$1 build=$2 version=$3
fail() { echo "install_test: $*" >&2; exit 1; }

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
out=$("$program" --help) || fail "--help exited with $?"
grep -q '^Usage: quorvane' <<<"$out" || fail "--help printed: $out"
out=$("$program" --version) || fail "--version exited with $?"
[ "$out" = "quorvane $version" ] || fail "--version printed: $out"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/qv-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quorvane share/applications/quorvane.desktop \
         share/icons/hicolor/scalable/apps/quorvane.svg \
         share/quorvane/person.inp share/quorvane/Employee.inp \
         share/quorvane/Location.inp share/quorvane/State.inp \
         share/doc/quorvane/manual/index.md share/doc/quorvane/manual/how-to-use-help.md; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/quorvane" ] || fail "bin/quorvane is not executable"
# The manual whole: every page of the source tree, and nothing else.
src=$(dirname "$0")/../../docs/manual
diff <(cd "$src" && ls *.md) <(cd "$prefix/share/doc/quorvane/manual" && ls) \
  || fail "the installed manual differs from docs/manual"
entry=$prefix/share/applications/quorvane.desktop
grep -qx 'Exec=quorvane' "$entry" || fail "the desktop entry does not start quorvane"
grep -qx 'Icon=quorvane' "$entry" || fail "the desktop entry does not name the icon"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
"$prefix/bin/quorvane" --version >/dev/null || fail "the installed program does not run"
echo "install_test: ok"
