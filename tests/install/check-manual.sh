#!/bin/sh
# Checks that the manual page and --help cannot drift apart: the options its
# OPTIONS section describes are the options --help lists, each environment
# variable the program reads is described under ENVIRONMENT, and the page
# renders without a warning.
#   check-manual.sh PROGRAM MANUAL_PAGE SOURCE_DIR
set -eu
program=$1
page=$2
sources=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# The roff text of one section, with \- read as a plain hyphen.
section() {
  sed -n "/^\.SH $1\$/,/^\.SH /p" "$page" | sed 's/\\-/-/g'
}

# Options long and short, each where a word begins.
options() {
  grep -oE -- '(^|[[:space:]])--?[a-z][a-z-]*' | sed 's/^[[:space:]]*//'
}
"$program" --help | options | LC_ALL=C sort -u >"$work/help"
# The option lines of the page are the tags of .TP paragraphs.
section OPTIONS | sed -n '/^\.TP/{n;p;}' | options | LC_ALL=C sort -u >"$work/manual"
if ! diff -u "$work/help" "$work/manual"; then
  echo "FAIL: the options of --help (-) and of the manual page's OPTIONS (+) differ"
  status=1
fi

grep -rhoE 'getenv\("[A-Za-z0-9_]+"\)' "$sources" | sed 's/getenv("\(.*\)")/\1/' | LC_ALL=C sort -u >"$work/variables"
section ENVIRONMENT >"$work/environment"
while read -r variable; do
  grep -q "^\.B $variable\$" "$work/environment" ||
    { echo "FAIL: the program reads $variable; the manual page's ENVIRONMENT does not describe it"; status=1; }
done <"$work/variables"

LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>"$work/warnings" >/dev/null
if [ -s "$work/warnings" ]; then
  cat "$work/warnings"
  echo "FAIL: the manual page renders with warnings"
  status=1
fi
exit $status
