#!/bin/sh
# deep_chain.sh TAVRIN_BINARY [DEPTH=20000] [WORKDIR]
# A chain of DEPTH nested folders, each with one small file, then the time of
# `tavrin --list` against `tavrin --list --largest 5` on it: the search for the
# largest files must cost about what the walk does, whatever the depth.
# CHAIN_ONLY=1: make the chain (kept between runs), print its path, time nothing.
set -eu
tavrin=$1
depth=${2:-20000}
work=${3:-${TMPDIR:-/tmp}/tavrin-bench}
chain="$work/chain-$depth"
mkdir -p "$work"
if [ ! -d "$chain" ]; then
  # Made with descriptors: a path of this depth is far past PATH_MAX.
  python3 - "$chain" "$depth" <<'PY'
import os, sys
top, depth = sys.argv[1], int(sys.argv[2])
os.mkdir(top)
fd = os.open(top, os.O_RDONLY)
for i in range(depth):
    f = os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
    os.write(f, b"x" * (i % 97))
    os.close(f)
    os.mkdir("d", dir_fd=fd)
    below = os.open("d", os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = below
os.close(fd)
PY
fi
if [ "${CHAIN_ONLY:-0}" = 1 ]; then
  echo "$chain"
  exit 0
fi
if command -v hyperfine >/dev/null 2>&1; then
  hyperfine --warmup 1 -N "$tavrin --list $chain" "$tavrin --list --largest 5 $chain"
else
  for run in 1 2 3 4 5; do
    /usr/bin/time -f "list %e s" "$tavrin" --list "$chain" >/dev/null
    /usr/bin/time -f "largest %e s" "$tavrin" --list --largest 5 "$chain" >/dev/null
  done
fi
