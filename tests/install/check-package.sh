#!/bin/sh
# Checks a built Debian package: lintian finds no error (its warnings are
# shown), the package holds exactly the files listed in FILE_LIST, and its
# dependencies were read from the libraries the program links.
#   check-package.sh PACKAGE.deb FILE_LIST
set -eu
deb=$1
list=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
lintian --display-info --fail-on error "$deb" >"$work/lintian" 2>&1 || status=$?
# lintian warns that it runs as root; that is CI's business, not the package's.
grep -v '^running with root privileges' "$work/lintian" || true
if [ "$status" -ne 0 ]; then
  echo "FAIL: lintian reports errors in $deb (status $status)"
  exit 1
fi

dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | LC_ALL=C sort >"$work/packaged"
if ! diff -u "$list" "$work/packaged"; then
  echo "FAIL: the files in $deb differ from $list (-listed +packaged)"
  exit 1
fi

depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libqt6widgets6*libstdc++6* | *libstdc++6*libqt6widgets6*) ;;
  *) echo "FAIL: Depends was not read from the linked libraries: $depends"; exit 1 ;;
esac
echo "$deb: no lintian error; files match $list; Depends: $depends"
