#!/bin/sh
# Installs a build into a temporary DESTDIR under /usr, as the package does,
# and checks what lands there: exactly the files listed in FILE_LIST (nothing
# else of the build: no test program, no static library, no benchmark), and
# that the desktop entry, the metadata and the icons name each other.
#   check-install-tree.sh BUILD_DIR FILE_LIST
set -eu
build=$1
list=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root

DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
(cd "$root" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort) >"$work/installed"
if ! diff -u "$list" "$work/installed"; then
  echo "FAIL: the installed files differ from $list (-listed +installed)"
  exit 1
fi

fail() { echo "FAIL: $*"; exit 1; }
share=$root/usr/share
desktop=$(cd "$share/applications" && ls -- *.desktop)
id=${desktop%.desktop}
metainfo=$share/metainfo/$id.metainfo.xml
[ -f "$metainfo" ] || fail "no metadata named after the desktop entry $desktop"
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $desktop"

program=$(sed -n 's/^TryExec=//p' "$share/applications/$desktop")
[ -x "$root/usr/bin/$program" ] || fail "TryExec names $program, which is not installed in bin"
icon=$(sed -n 's/^Icon=//p' "$share/applications/$desktop")
[ "$icon" = "$id" ] || fail "the desktop entry's icon is $icon, not $id"
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
for size in 16 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x$size/apps/$icon.png
  file "$png" | grep -q "PNG image data, $size x $size," ||
    fail "$png is not a $size x $size PNG: $(file -b "$png")"
done
echo "installed tree matches $list"
