#!/bin/sh
# Takes a screenshot of the window listing a folder under a virtual display:
#   scripts/screenshot.sh BINARY FOLDER OUTPUT.png
# Needs xvfb-run (xvfb) and import (imagemagick).
set -eu
binary=$1
folder=$2
output=$3
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
XDG_CONFIG_HOME=$profile xvfb-run -a -s "-screen 0 760x520x24" sh -c '
  "$1" "$2" &
  pid=$!
  sleep 5
  import -window root "$3"
  kill $pid
' sh "$binary" "$folder" "$output"
