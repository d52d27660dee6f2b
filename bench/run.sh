#!/usr/bin/env bash
# Benchmarks tavrin against du, ncdu, gdu and a bare floor walker, on a
# generated tree and on a real system folder, with warm and cold caches, and on
# one folder of a million empty files; measures tavrin's peak memory and
# prints each figure next to its goal. See bench/README.md.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/run.sh [--big] TAVRIN_BINARY [WORKDIR]

WORKDIR (default ${TMPDIR:-/tmp}/tavrin-bench) holds the helper binaries, the
generated trees and the hyperfine results; it must lie outside the repository.

Environment:
  TREE_COUNT=300000   entries in the generated tree
  SEED=1              generator seed
  SYSTEM_TREE=/usr    real folder benchmarked next to the generated tree
  WARM_RUNS=5 WARMUP=1 COLD_RUNS=3
  COLD=auto           auto: cold runs when caches can be dropped; 0: never
  BIG=1               same as --big: also measure memory on a BIG_COUNT tree
  BIG_COUNT=3000000
  FLAT_COUNT=1000000  empty files in the one flat folder (0: no flat folder)
  WINDOW_COUNT=100000 files in the folder the window lists (0: no window lines)
  DELETE_COUNT=100000 entries of the tree deleted against rm -rf (0: no delete)
  TREE_BIG_COUNT=10000000  entries of the tree the kept tree is weighed and
                      timed on besides the generated one (0: the generated one only)
  TREE_BIG_RUNS=3     timed runs on that tree
  GDU_MAX_COUNT=3000000  the largest kept tree gdu is run on (it holds about
                      a kilobyte an entry)
  TREEMAP_FILES=1000000  files of the tree the treemap is drawn for (0: no treemap lines)
  TREEMAP_RUNS=7      timed drawings, the median shown
  IMPORT_COUNT=10000000  entries of the scan file read by --import against
                      ncdu -f (0: no import lines)
  IMPORT_RUNS=3       timed readings of it
  GOUP_COUNT=1000000  entries of the generated folder gone up from
  CHAIN_DEPTH=20000   nested folders of the chain the tree's uses are timed on
                      (0: no chain)
  OPS_RUNS=5          rounds of tree_ops (walk, largest files, growth, export)
  BENCH_CPUS=N        run everything on cpus 0 to N-1 only (taskset), as on a
                      machine of N cpus; the figures of the goals were taken
                      on one of 2
EOF
}

BIG=${BIG:-0}
positional=()
for arg in "$@"; do
    case $arg in
        --big) BIG=1 ;;
        -h|--help) usage; exit 0 ;;
        -*) echo "run.sh: unknown option $arg" >&2; usage >&2; exit 2 ;;
        *) positional+=("$arg") ;;
    esac
done
if [ ${#positional[@]} -lt 1 ] || [ ${#positional[@]} -gt 2 ]; then
    usage >&2
    exit 2
fi

die() { echo "run.sh: $*" >&2; exit 1; }
note() { echo "-- $*"; }

# BENCH_CPUS=N: the whole run, and so every timed command, on cpus 0 to N-1
# (taskset), to compare with figures taken on a machine of N cpus. The
# walkers size their pools by the cpus they may run on.
CPUS_ONLINE=$(getconf _NPROCESSORS_ONLN)
if [ -n "${BENCH_CPUS:-}" ] && [ -z "${BENCH_PINNED:-}" ]; then
    case $BENCH_CPUS in
        ''|*[!0-9]*) die "BENCH_CPUS must be a number of cpus, not '$BENCH_CPUS'" ;;
    esac
    [ "$BENCH_CPUS" -ge 1 ] && [ "$BENCH_CPUS" -le "$CPUS_ONLINE" ] ||
        die "BENCH_CPUS=$BENCH_CPUS: this machine has $CPUS_ONLINE cpus online"
    command -v taskset >/dev/null || die "taskset is missing (Debian package: util-linux)"
    cpu_list=0
    for ((c = 1; c < BENCH_CPUS; c++)); do cpu_list+=",$c"; done
    export BENCH_PINNED=$cpu_list
    exec taskset -c "$cpu_list" "$0" "$@"
fi
if [ -n "${BENCH_PINNED:-}" ]; then
    echo "cpus: $(nproc) of $CPUS_ONLINE (BENCH_CPUS=${BENCH_CPUS:-?}: every command under taskset -c $BENCH_PINNED)"
else
    echo "cpus: $(nproc) of $CPUS_ONLINE (BENCH_CPUS=2 runs every command on cpus 0,1)"
fi

TREE_COUNT=${TREE_COUNT:-300000}
SEED=${SEED:-1}
BIG_COUNT=${BIG_COUNT:-3000000}
FLAT_COUNT=${FLAT_COUNT:-1000000}
WINDOW_COUNT=${WINDOW_COUNT:-100000}
SYSTEM_TREE=${SYSTEM_TREE:-/usr}
WARM_RUNS=${WARM_RUNS:-5}
WARMUP=${WARMUP:-1}
COLD_RUNS=${COLD_RUNS:-3}
COLD=${COLD:-auto}

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(git -C "$BENCH_DIR" rev-parse --show-toplevel 2>/dev/null || dirname "$BENCH_DIR")

[ -f "${positional[0]}" ] && [ -x "${positional[0]}" ] || die "${positional[0]} is not an executable file"
TAVRIN=$(realpath -- "${positional[0]}")

WORKDIR=${positional[1]:-${TMPDIR:-/tmp}/tavrin-bench}
WORKDIR=$(realpath -m -- "$WORKDIR")
# Generated trees hold hundreds of thousands of entries and must never end
# up in a commit.
case "$WORKDIR/" in
    "$REPO_DIR"/*) die "WORKDIR $WORKDIR lies inside the repository; pick a folder outside it" ;;
esac
mkdir -p -- "$WORKDIR"

command -v hyperfine >/dev/null || die "hyperfine is missing (Debian package: hyperfine)"
command -v python3 >/dev/null || die "python3 is missing (Debian package: python3)"
CXX=${CXX:-g++}
command -v "$CXX" >/dev/null || die "$CXX is missing (Debian package: g++)"

RESULTS=$WORKDIR/results
rm -rf -- "$RESULTS"
mkdir -p -- "$RESULTS"

build() {
    local name=$1 source=$BENCH_DIR/$1.cpp binary=$WORKDIR/$1
    if [ ! -x "$binary" ] || [ "$source" -nt "$binary" ]; then
        note "building $name"
        "$CXX" -O2 -std=c++20 -pthread -o "$binary" "$source"
    fi
}
build gen_tree
build gen_flat
build floor_walk
GEN=$WORKDIR/gen_tree
GEN_FLAT=$WORKDIR/gen_flat
FLOOR=$WORKDIR/floor_walk

# The stamp ties a folder to its generator, count, seed and generator source,
# so it is reused across runs but rebuilt when any of them changes or a run was
# cut short. Prints the folder's path.
ensure_generated() {
    local generator=$1 count=$2 tree=$3
    local stamp=$tree.stamp
    local want
    want="count=$count seed=$SEED generator=$(sha256sum < "$BENCH_DIR/$generator.cpp" | cut -c1-16)"
    if [ -d "$tree" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then
        note "reusing $tree" >&2
    else
        rm -rf -- "$tree" "$stamp"
        note "generating $count entries into $tree" >&2
        local start=$SECONDS
        "$WORKDIR/$generator" "$tree" "$count" "$SEED" >&2 || die "generating $tree failed"
        note "generated in $((SECONDS - start)) s, using $(du -sh -- "$tree" | cut -f1) of disk" >&2
        echo "$want" > "$stamp"
    fi
    echo "$tree"
}
ensure_tree() { ensure_generated gen_tree "$1" "$WORKDIR/tree-$1-s$SEED"; }

# The floor walker is the yardstick, so make sure it counts what du counts
# before trusting any ratio against it. The generated folders have no hard
# links, so du's apparent total is the floor's plus the top folder's own size.
check_floor() {
    local tree=$1 count=$2
    local floor_entries floor_bytes floor_errors du_bytes root_bytes
    read -r _ floor_entries _ floor_bytes _ floor_errors < <("$FLOOR" "$tree" 2)
    du_bytes=$(du -sb -- "$tree" | cut -f1)
    root_bytes=$(stat -c %s -- "$tree")
    if [ "$floor_entries" = "$count" ] && [ "$floor_errors" = 0 ] &&
       [ "$du_bytes" = $((floor_bytes + root_bytes)) ]; then
        note "floor walk agrees with du and the generator on $tree: $floor_entries entries, $du_bytes bytes"
    else
        die "floor walk disagrees on $tree: $floor_entries entries ($count expected), $floor_errors errors, $((floor_bytes + root_bytes)) bytes vs du $du_bytes"
    fi
}

fstype() { df --output=fstype -- "$1" | tail -n1; }
free_inodes() { df --output=iavail -- "$1" | tail -n1 | tr -d ' '; }

TREE=$(ensure_tree "$TREE_COUNT")
check_floor "$TREE" "$TREE_COUNT"

# A million files on tmpfs would cost gigabytes of memory and time nothing
# but the page cache, so the flat folder is made on a disk or not at all.
FLAT=
if [ "$FLAT_COUNT" != 0 ]; then
    flat_dir=$WORKDIR/flat-$FLAT_COUNT-s$SEED
    if [ "$(fstype "$WORKDIR")" = tmpfs ]; then
        note "flat folder skipped: $WORKDIR is on tmpfs; pass a WORKDIR on disk"
    elif [ ! -d "$flat_dir" ] && [ "$(free_inodes "$WORKDIR")" -lt $((FLAT_COUNT + FLAT_COUNT / 10)) ]; then
        note "flat folder skipped: $((FLAT_COUNT + FLAT_COUNT / 10)) free inodes needed under $WORKDIR, $(free_inodes "$WORKDIR") available"
    else
        FLAT=$(ensure_generated gen_flat "$FLAT_COUNT" "$flat_dir")
        check_floor "$FLAT" "$FLAT_COUNT"
    fi
fi

peers=()
for peer in du ncdu gdu; do
    if command -v "$peer" >/dev/null; then
        peers+=("$peer")
    else
        note "$peer is not installed; left out (Debian package: $peer)"
    fi
done
has_peer() { [[ " ${peers[*]} " == *" $1 "* ]]; }

cold_ok=0
if [ "$COLD" != 0 ]; then
    if [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ] &&
       sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches' 2>/dev/null; then
        cold_ok=1
    else
        note "cold-cache runs skipped: dropping the page cache needs root and a writable /proc/sys/vm/drop_caches"
    fi
fi

trees=(generated "generated tree, $TREE_COUNT entries" "$TREE")
tree_line="$TREE ($(fstype "$TREE"))"
if [ "$(fstype "$TREE")" = tmpfs ]; then
    note "the generated tree is on tmpfs, so its cold and warm runs measure the same thing; pass a WORKDIR on disk"
fi
if [ -d "$SYSTEM_TREE" ]; then
    trees+=(system "$SYSTEM_TREE" "$SYSTEM_TREE")
    tree_line+=", $SYSTEM_TREE ($(fstype "$SYSTEM_TREE"))"
else
    note "$SYSTEM_TREE does not exist; benchmarking the generated tree only"
fi
if [ -n "$FLAT" ]; then tree_line+=", $FLAT ($(fstype "$FLAT"))"; fi

echo
echo "machine: $(nproc) cpus, $(uname -sr), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "tavrin:  $TAVRIN ($("$TAVRIN" --version 2>&1 | head -n1))"
echo "trees:   $tree_line"
echo "peers:   $(hyperfine --version); du $(du --version | head -n1 | awk '{print $NF}')$(has_peer ncdu && echo "; $(ncdu -v)")$(has_peer gdu && echo "; gdu $(gdu -v 2>&1 | awk '/Version/ {print $2; exit}')")"
echo

summary_args=()
ops_args=()

# One hyperfine invocation per tree and cache mode. Failures are recorded in
# the JSON rather than aborting the run, and summarize.py flags them.
bench() {
    local label=$1 title=$2 tree=$3 mode=$4   # $5: the goals summarize.py checks
    local q json=$RESULTS/$label-$mode.json
    printf -v q '%q' "$tree"
    local args=()
    args+=(-n "tavrin --list" "$(printf '%q' "$TAVRIN") --list $q > /dev/null")
    if has_peer du; then args+=(-n "du -sb" "du -sb $q"); fi
    if has_peer ncdu; then args+=(-n "ncdu -0 -o /dev/null" "ncdu -0 -o /dev/null $q"); fi
    if has_peer gdu; then args+=(-n "gdu -n -p" "gdu -n -p $q"); fi
    args+=(-n "floor 2 threads" "$(printf '%q' "$FLOOR") $q 2")
    # With cold caches the disk's queue depth matters more than the cpus, so
    # show what a walker with many requests in flight achieves too.
    if [ "$mode" = cold ]; then args+=(-n "floor 8 threads" "$(printf '%q' "$FLOOR") $q 8"); fi

    echo "=== $title, $mode cache"
    local ran=0
    if [ "$mode" = warm ]; then
        hyperfine --ignore-failure --export-json "$json" --warmup "$WARMUP" --runs "$WARM_RUNS" "${args[@]}" && ran=1
    else
        # The order of the commands rotates from one round to the next, so
        # that none always runs first after the drop; the median is held to
        # the goals.
        local rotated=()
        for ((k = 0; k < ${#args[@]}; k += 3)); do rotated+=("${args[k + 1]}" "${args[k + 2]}"); done
        python3 "$BENCH_DIR/rotated.py" "$COLD_RUNS" "$json" "${rotated[@]}" && ran=1
    fi
    if [ "$ran" = 1 ]; then
        summary_args+=("$5" "$title, $mode cache" "$json")
    else
        note "hyperfine failed for $title, $mode cache"
    fi
    echo
}

for ((i = 0; i < ${#trees[@]}; i += 3)); do
    bench "${trees[i]}" "${trees[i + 1]}" "${trees[i + 2]}" warm warm
    if [ "$cold_ok" = 1 ]; then bench "${trees[i]}" "${trees[i + 1]}" "${trees[i + 2]}" cold cold; fi
done
# Warm only: with a cold cache one folder's blocks are read in a few large
# requests, and the time is the disk's, not the scanner's.
flat_title="one folder of $FLAT_COUNT empty files"
if [ -n "$FLAT" ]; then bench flat "$flat_title" "$FLAT" warm flat; fi

# The delete of a whole tree against rm -rf of an identical one: each run
# gets a freshly generated tree (not timed), warm in the cache as generating
# leaves it. delete_tree is built beside the tavrin binary (make bench does).
DELETE_COUNT=${DELETE_COUNT:-100000}
DELETE_TOOL=$(dirname "$TAVRIN")/delete_tree
delete_line=
if [ "$DELETE_COUNT" = 0 ]; then
    :
elif [ ! -x "$DELETE_TOOL" ]; then
    note "delete benchmark skipped: $DELETE_TOOL is missing (cmake --build --preset release --target delete_tree)"
else
    doomed=$WORKDIR/delete-$DELETE_COUNT
    printf -v dq '%q' "$doomed"
    delete_json=$RESULTS/delete.json
    echo "=== delete of a generated tree of $DELETE_COUNT entries, warm cache"
    if hyperfine --export-json "$delete_json" --warmup 1 --runs "$WARM_RUNS" \
        --prepare "rm -rf $dq && $(printf '%q' "$GEN") $dq $DELETE_COUNT $SEED > /dev/null" \
        -n "tavrin delete" "$(printf '%q' "$DELETE_TOOL") $dq" \
        -n "rm -rf" "rm -rf $dq"; then
        delete_line=$(python3 - "$delete_json" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
ratio = results["tavrin delete"] / results["rm -rf"]
print(f"delete: tavrin {results['tavrin delete']:.3f} s, rm -rf {results['rm -rf']:.3f} s, "
      f"tavrin / rm -rf {ratio:.2f} (goal at most 1.20: {'PASS' if ratio <= 1.2 else 'FAIL'})")
PY
)
    else
        note "hyperfine failed for the delete"
    fi
    rm -rf -- "$doomed"
    echo
fi

# The tree the walk keeps: the walk with it against the walk without it
# (tree_walk, built beside tavrin), tavrin --list and the peers that keep a
# tree too, warm; then tavrin's memory per entry of the tree. On the
# generated tree and on one of TREE_BIG_COUNT entries.
TREE_BIG_COUNT=${TREE_BIG_COUNT:-10000000}
TREE_BIG_RUNS=${TREE_BIG_RUNS:-3}
TREE_WALK=$(dirname "$TAVRIN")/tree_walk
tree_cost_args=()
tree_memory_args=()
tree_cost() {
    local label=$1 title=$2 tree=$3 count=$4 runs=$5
    local q json=$RESULTS/tree-$label.json
    printf -v q '%q' "$tree"
    local args=(--ignore-failure --export-json "$json" --warmup 1 --runs "$runs")
    args+=(-n "tavrin --list" "$(printf '%q' "$TAVRIN") --list $q > /dev/null")
    args+=(-n "walk, no tree" "$(printf '%q' "$TREE_WALK") $q bare")
    args+=(-n "walk, tree kept" "$(printf '%q' "$TREE_WALK") $q tree")
    if has_peer ncdu; then args+=(-n "ncdu -0 -o /dev/null" "ncdu -0 -o /dev/null $q"); fi
    # gdu holds about a kilobyte an entry: ten gigabytes for ten million.
    local with_gdu=0
    if has_peer gdu && [ "$count" -le "${GDU_MAX_COUNT:-3000000}" ]; then with_gdu=1; fi
    if [ "$with_gdu" = 1 ]; then
        args+=(-n "gdu -n -p" "gdu -n -p $q")
    elif has_peer gdu; then
        note "gdu left out of the kept tree on $title: it would hold about $((count / 1000000)) GB (GDU_MAX_COUNT=${GDU_MAX_COUNT:-3000000})"
    fi
    echo "=== the kept tree: $title, warm cache"
    if hyperfine "${args[@]}"; then
        tree_cost_args+=(tree "the kept tree: $title, warm cache" "$json")
    else
        note "hyperfine failed for the kept tree on $title"
    fi
    if [ -x /usr/bin/time ]; then
        local base list
        base=$(peak_kib "$TAVRIN" --version)
        list=$(peak_kib "$TAVRIN" --list "$tree")
        local per_entry
        per_entry=$(awk -v b="$base" -v l="$list" -v n="$count" 'BEGIN {printf "%.1f", (l - b) * 1024 / n}')
        tree_memory_args+=(--tree-memory "$title" "$per_entry")
        {
            echo "memory per entry of $title:"
            printf '   %-24s %8.1f bytes\n' "tavrin list - version" "$per_entry"
            if has_peer ncdu; then
                printf '   %-24s %8.1f bytes\n' "ncdu -0 -o /dev/null" \
                    "$(awk -v k="$(peak_kib ncdu -0 -o /dev/null "$tree")" -v n="$count" 'BEGIN {print k * 1024 / n}')"
            fi
            if [ "$with_gdu" = 1 ]; then
                printf '   %-24s %8.1f bytes\n' "gdu -n -p" \
                    "$(awk -v k="$(peak_kib gdu -n -p "$tree")" -v n="$count" 'BEGIN {print k * 1024 / n}')"
            fi
        } | tee -a "$RESULTS/tree-memory.txt"
    fi
    echo
}

# Peak resident memory, in KiB, of one run of a command.
peak_kib() {
    local report=$RESULTS/time-v.txt
    if ! /usr/bin/time -v -o "$report" "$@" > /dev/null 2>> "$RESULTS/memory-stderr.txt"; then
        echo "   warning: '$*' exited with a non-zero status" >&2
    fi
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$report"
}

# The medians of the two columns of the lines read.
median_pair() {
    python3 -c '
import statistics, sys
rows = [line.split() for line in sys.stdin if line.strip()]
print(*(statistics.median(float(r[i]) for r in rows) for i in (0, 1)))'
}

mib() { awk -v k="$1" 'BEGIN {printf "%8.1f MiB", k / 1024}'; }

memory_table() {
    local tree=$1 title=$2
    local base list
    echo "peak memory (max RSS) on $title:"
    base=$(peak_kib "$TAVRIN" --version)
    list=$(peak_kib "$TAVRIN" --list "$tree")
    printf '   %-24s %s\n' "tavrin --version" "$(mib "$base")"
    printf '   %-24s %s\n' "tavrin --list" "$(mib "$list")"
    printf '   %-24s %s\n' "tavrin list - version" "$(mib $((list - base)))"
    # The export holds the walked tree, as the listing does.
    printf '   %-24s %s\n' "tavrin --export -" "$(mib "$(peak_kib "$TAVRIN" --export - "$tree")")"
    if has_peer du; then printf '   %-24s %s\n' "du -sb" "$(mib "$(peak_kib du -sb "$tree")")"; fi
    if has_peer ncdu; then printf '   %-24s %s\n' "ncdu -0 -o /dev/null" "$(mib "$(peak_kib ncdu -0 -o /dev/null "$tree")")"; fi
    if has_peer gdu; then printf '   %-24s %s\n' "gdu -n -p" "$(mib "$(peak_kib gdu -n -p "$tree")")"; fi
    printf '   %-24s %s\n' "floor 2 threads" "$(mib "$(peak_kib "$FLOOR" "$tree" 2)")"
}

if [ ! -x "$TREE_WALK" ]; then
    note "kept-tree lines skipped: $TREE_WALK is missing (make bench builds it)"
else
    tree_cost generated "generated tree, $TREE_COUNT entries" "$TREE" "$TREE_COUNT" "$WARM_RUNS"
    if [ "$TREE_BIG_COUNT" != 0 ]; then
        # Sparse files: about 180 bytes of disk an entry, and one inode each.
        need=$((TREE_BIG_COUNT + TREE_BIG_COUNT / 10))
        need_kib=$((TREE_BIG_COUNT / 4))
        if [ -d "$WORKDIR/tree-$TREE_BIG_COUNT-s$SEED" ] ||
           { [ "$(free_inodes "$WORKDIR")" -ge "$need" ] &&
             [ "$(df --output=avail -- "$WORKDIR" | tail -n1 | tr -d ' ')" -ge "$need_kib" ]; }; then
            TREE_BIG=$(ensure_tree "$TREE_BIG_COUNT")
            tree_cost big "generated tree, $TREE_BIG_COUNT entries" "$TREE_BIG" "$TREE_BIG_COUNT" "$TREE_BIG_RUNS"
        else
            note "the kept tree on $TREE_BIG_COUNT entries skipped: $need free inodes and $need_kib KiB needed under $WORKDIR"
        fi
    fi
fi
# Going up from a walked folder of GOUP_COUNT entries to its parent, which
# holds a small tree beside it: the parent is walked, the child's tree taken
# as it is, so going up should cost about what the small tree costs alone,
# not what a fresh walk of everything costs.
GOUP_COUNT=${GOUP_COUNT:-1000000}
GO_UP=$(dirname "$TAVRIN")/go_up
if [ ! -x "$GO_UP" ] || [ ! -x "$TREE_WALK" ] || [ "$GOUP_COUNT" = 0 ]; then
    note "going-up line skipped: $GO_UP or $TREE_WALK is missing (make bench builds them)"
else
    goup_parent=$WORKDIR/goup-$GOUP_COUNT-s$SEED
    mkdir -p -- "$goup_parent"
    ensure_generated gen_tree "$GOUP_COUNT" "$goup_parent/walked" > /dev/null
    ensure_generated gen_tree 10000 "$goup_parent/beside" > /dev/null
    "$TREE_WALK" "$goup_parent/beside" bare > /dev/null # warm
    echo "=== going up from a walked folder of $GOUP_COUNT entries, warm cache"
    {
        for run in 1 2 3; do
            beside_start=$(date +%s%N)
            "$TREE_WALK" "$goup_parent/beside" tree > /dev/null
            beside_ms=$(( ($(date +%s%N) - beside_start) / 1000000 ))
            read -r _ up_ms _ fresh_ms _ entries < <("$GO_UP" "$goup_parent" walked)
            printf '   run %d: going up %8.1f ms   the 10,000 entries beside alone %6d ms   the parent afresh %8.1f ms   (%s entries)\n' \
                "$run" "$up_ms" "$beside_ms" "$fresh_ms" "$entries"
            echo "$up_ms $fresh_ms" >> "$RESULTS/go-up-ms.txt"
        done
    } | tee "$RESULTS/go-up.txt"
    read -r up_ms fresh_ms < <(median_pair < "$RESULTS/go-up-ms.txt")
    ops_args+=(--op "generated tree, $GOUP_COUNT entries below the parent" "going up" "$up_ms" "$fresh_ms")
    echo
fi

# What the window does with a walked tree, each against the walk of the same
# folder: going up (go_up), the largest files (tavrin --list --largest
# against tavrin --list; and LargestFiles alone), growth matching against a
# second walk and against the first walk's export read back (GrowthWeights
# and MatchFolders) and the export of the tree to /dev/null (tree_ops), on the generated tree and on a chain of CHAIN_DEPTH
# nested folders.
CHAIN_DEPTH=${CHAIN_DEPTH:-20000}
OPS_RUNS=${OPS_RUNS:-5}
TREE_OPS=$(dirname "$TAVRIN")/tree_ops
tree_uses() {
    local title=$1 tree=$2 label=$3
    local q json=$RESULTS/largest-$label.json
    printf -v q '%q' "$tree"
    echo "=== the tree's uses: $title, warm cache"
    if hyperfine --ignore-failure --export-json "$json" --warmup 1 --runs "$WARM_RUNS" \
        -n "tavrin --list" "$(printf '%q' "$TAVRIN") --list $q > /dev/null" \
        -n "tavrin --list --largest 20" "$(printf '%q' "$TAVRIN") --list --largest 20 $q > /dev/null"; then
        read -r largest_ms list_ms < <(python3 -c '
import json, sys
m = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(m["tavrin --list --largest 20"] * 1000, m["tavrin --list"] * 1000)' "$json")
        ops_args+=(--op "$title" "largest files (--list --largest 20 against --list)" "$largest_ms" "$list_ms")
    else
        note "hyperfine failed for the largest files on $title"
    fi
    if [ -x "$TREE_OPS" ]; then
        local line
        if line=$("$TREE_OPS" "$tree" "$OPS_RUNS" 20); then
            echo "   tree_ops (medians of $OPS_RUNS): $line" | tee -a "$RESULTS/tree-ops.txt"
            local walk largest growth export scan_growth
            read -r _ walk _ largest _ growth _ export _ scan_growth _ <<< "$line"
            ops_args+=(--op "$title" "largest files alone (LargestFiles)" "$largest" "$walk")
            ops_args+=(--op "$title" "growth against a second walk (GrowthWeights and MatchFolders)" "$growth" "$walk")
            ops_args+=(--op "$title" "growth against its export read back" "$scan_growth" "$walk")
            ops_args+=(--op "$title" "export of the walked tree to /dev/null" "$export" "$walk")
        else
            note "tree_ops failed on $title"
        fi
    fi
    echo
}
if [ ! -x "$TREE_OPS" ]; then
    note "tree_ops lines skipped: $TREE_OPS is missing (make bench builds it)"
fi
tree_uses "generated tree, $TREE_COUNT entries" "$TREE" generated
if [ "$CHAIN_DEPTH" != 0 ]; then
    CHAIN=$(CHAIN_ONLY=1 "$BENCH_DIR/deep_chain.sh" "$TAVRIN" "$CHAIN_DEPTH" "$WORKDIR")
    chain_title="a chain of $CHAIN_DEPTH nested folders"
    if [ -x "$GO_UP" ]; then
        "$GO_UP" "$CHAIN" d > /dev/null # warm
        for run in 1 2 3; do
            read -r _ up_ms _ fresh_ms _ < <("$GO_UP" "$CHAIN" d)
            echo "$up_ms $fresh_ms" >> "$RESULTS/go-up-chain-ms.txt"
        done
        read -r up_ms fresh_ms < <(median_pair < "$RESULTS/go-up-chain-ms.txt")
        echo "=== going up the chain: $up_ms ms, the chain afresh $fresh_ms ms (medians of 3)"
        ops_args+=(--op "$chain_title" "going up" "$up_ms" "$fresh_ms")
    fi
    tree_uses "$chain_title" "$CHAIN" chain
fi

if [ ${#tree_cost_args[@]} -gt 0 ] || [ ${#tree_memory_args[@]} -gt 0 ]; then
    summary_args+=("${tree_cost_args[@]}")
fi

memory_out=$RESULTS/memory.txt
if [ -x /usr/bin/time ]; then
    memory_table "$TREE" "generated tree, $TREE_COUNT entries" | tee "$memory_out"
    small_delta=$(awk '/tavrin list - version/ {print $(NF-1)}' "$memory_out")
    if [ "$BIG" = 1 ]; then
        need=$((BIG_COUNT + BIG_COUNT / 10))
        if [ -d "$WORKDIR/tree-$BIG_COUNT-s$SEED" ] || [ "$(free_inodes "$WORKDIR")" -ge "$need" ]; then
            echo
            BIG_TREE=$(ensure_tree "$BIG_COUNT")
            memory_table "$BIG_TREE" "generated tree, $BIG_COUNT entries" | tee -a "$memory_out"
            big_delta=$(awk '/tavrin list - version/ {v = $(NF-1)} END {print v}' "$memory_out")
            echo "   tavrin's memory above --version: $small_delta MiB for $TREE_COUNT entries, $big_delta MiB for $BIG_COUNT entries" | tee -a "$memory_out"
        else
            note "big tree skipped: $need free inodes needed under $WORKDIR, $(free_inodes "$WORKDIR") available"
        fi
    fi
    if [ -n "$FLAT" ]; then
        echo
        memory_table "$FLAT" "$flat_title" | tee -a "$memory_out"
        flat_delta=$(awk '/tavrin list - version/ {v = $(NF-1)} END {print v}' "$memory_out")
        if [ ${#summary_args[@]} -gt 0 ]; then summary_args=(--flat-memory "$flat_delta" "${summary_args[@]}"); fi
        # The window holding the same folder, against the window on an
        # empty one: its own start-up (Qt, fonts, the offscreen surface) is
        # not the folder's cost.
        flat_window_bench=$(dirname -- "$TAVRIN")/window_bench
        if [ -x "$flat_window_bench" ]; then
            mkdir -p -- "$WORKDIR/empty"
            full=$(XDG_CONFIG_HOME=$WORKDIR/config QT_QPA_PLATFORM=offscreen peak_kib "$flat_window_bench" "$FLAT")
            empty=$(XDG_CONFIG_HOME=$WORKDIR/config QT_QPA_PLATFORM=offscreen peak_kib "$flat_window_bench" "$WORKDIR/empty")
            flat_window_delta=$(awk -v f="$full" -v e="$empty" 'BEGIN {printf "%.1f", (f - e) / 1024}')
            printf '   %-24s %s\n' "window on it" "$(mib "$full")" | tee -a "$memory_out"
            printf '   %-24s %s\n' "window on an empty one" "$(mib "$empty")" | tee -a "$memory_out"
            printf '   %-24s %8.1f MiB\n' "window - empty window" "$flat_window_delta" | tee -a "$memory_out"
            if [ ${#summary_args[@]} -gt 0 ]; then summary_args=(--flat-window-memory "$flat_window_delta" "${summary_args[@]}"); fi
        fi
    fi
else
    note "/usr/bin/time is missing (Debian package: time); memory not measured"
fi
echo

# The window: the refresh of one folder of WINDOW_COUNT files, from command to
# last row painted (offscreen), against the headless listing of the same
# folder, and the window's peak memory with those rows against an empty folder.
WINDOW_BENCH=$(dirname -- "$TAVRIN")/window_bench
window_out=$RESULTS/window.txt
if [ "$WINDOW_COUNT" != 0 ] && [ -x "$WINDOW_BENCH" ]; then
    WINDOW_FOLDER=$(ensure_generated gen_flat "$WINDOW_COUNT" "$WORKDIR/flat-$WINDOW_COUNT-s$SEED")
    EMPTY_FOLDER=$WORKDIR/empty
    mkdir -p -- "$EMPTY_FOLDER"
    # The window records what it opened; keep that away from the user's profile.
    export XDG_CONFIG_HOME=$WORKDIR/config QT_QPA_PLATFORM=offscreen
    printf -v qw '%q' "$WINDOW_FOLDER"
    echo "=== one folder of $WINDOW_COUNT files: window against headless listing, warm cache"
    hyperfine --ignore-failure --export-json "$RESULTS/window.json" --warmup "$WARMUP" --runs "$WARM_RUNS" \
        -n "tavrin --list" "$(printf '%q' "$TAVRIN") --list $qw > /dev/null" \
        -n "window" "$(printf '%q' "$WINDOW_BENCH") $qw" \
        -n "window, empty folder" "$(printf '%q' "$WINDOW_BENCH") $(printf '%q' "$EMPTY_FOLDER")"
    {
        python3 - "$RESULTS/window.json" <<'PY'
import json, sys
means = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
listing, window = means["tavrin --list"], means["window"]
ratio = window / listing
print(f"window refresh: {window * 1000:.0f} ms, tavrin --list {listing * 1000:.0f} ms, "
      f"{ratio:.2f}x (goal <= 1.50x: {'met' if ratio <= 1.5 else 'MISSED'}); "
      f"window on an empty folder {means['window, empty folder'] * 1000:.0f} ms")
PY
        full=$(peak_kib "$WINDOW_BENCH" "$WINDOW_FOLDER")
        empty=$(peak_kib "$WINDOW_BENCH" "$EMPTY_FOLDER")
        awk -v f="$full" -v e="$empty" -v n="$WINDOW_COUNT" 'BEGIN {
            d = (f - e) / 1024
            printf "window memory: %.1f MiB with %d rows, %.1f MiB empty, %.1f MiB more (goal <= 30 MB: %s)\n",
                   f / 1024, n, e / 1024, d, (d * 1048576 <= 30000000 ? "met" : "MISSED") }'
        "$WINDOW_BENCH" "$WINDOW_FOLDER" --interact | sed 's/^/window interaction: /'
    } | tee "$window_out"
    unset XDG_CONFIG_HOME QT_QPA_PLATFORM
    echo
elif [ "$WINDOW_COUNT" != 0 ]; then
    note "window lines skipped: $WINDOW_BENCH is missing (make bench builds it)"
fi

# The treemap pane: layout and painting of a map of TREEMAP_FILES files
# (a tree built in memory, then one folder of as many) at 1000x600, as its
# drawing thread does, median of TREEMAP_RUNS; and of the generated tree,
# walked.
TREEMAP_FILES=${TREEMAP_FILES:-1000000}
TREEMAP_RUNS=${TREEMAP_RUNS:-7}
TREEMAP_BENCH=$(dirname -- "$TAVRIN")/treemap_bench
treemap_out=$RESULTS/treemap.txt
if [ "$TREEMAP_FILES" != 0 ] && [ -x "$TREEMAP_BENCH" ]; then
    echo "=== the treemap of $TREEMAP_FILES files, 1000x600"
    {
        for source in memory flat "$TREE"; do
            if [ "$source" = memory ]; then
                line=$(QT_QPA_PLATFORM=offscreen "$TREEMAP_BENCH" --files "$TREEMAP_FILES" --runs "$TREEMAP_RUNS")
                what="a tree of $TREEMAP_FILES files"
            elif [ "$source" = flat ]; then
                line=$(QT_QPA_PLATFORM=offscreen "$TREEMAP_BENCH" --flat --files "$TREEMAP_FILES" --runs "$TREEMAP_RUNS")
                what="one folder of $TREEMAP_FILES files"
            else
                line=$(QT_QPA_PLATFORM=offscreen "$TREEMAP_BENCH" "$source" --runs "$TREEMAP_RUNS")
                what="the generated tree"
            fi
            awk -v what="$what" '{
                for (i = 1; i < NF; i += 2) v[$i] = $(i + 1)
                printf "treemap of %s (%s files, %s folders, %s tiles, %s labels): layout %.0f ms, layout, shading, labels and painting %.0f ms (goal <= 300 ms: %s)\n",
                       what, v["files"], v["folders"], v["tiles"], v["labels"], v["layout_ms"], v["total_ms"], (v["total_ms"] <= 300 ? "met" : "MISSED") }' <<< "$line"
        done
    } | tee "$treemap_out"
    echo
elif [ "$TREEMAP_FILES" != 0 ]; then
    note "treemap lines skipped: $TREEMAP_BENCH is missing (make bench builds it)"
fi

# Import: a scan of IMPORT_COUNT entries in ncdu's format (written by
# ncdu_read --make, as ncdu 2 writes one), read by tavrin --list --import
# against ncdu reading it (-f) and writing it back out to /dev/null, the
# nearest ncdu has to a headless reading. Both read the whole file and build
# their tree; ncdu then also writes. Memory: what the import holds beyond
# --version, per entry, against the kept tree's goal.
IMPORT_COUNT=${IMPORT_COUNT:-10000000}
IMPORT_RUNS=${IMPORT_RUNS:-3}
NCDU_READ=$(dirname -- "$TAVRIN")/ncdu_read
import_out=$RESULTS/import.txt
if [ "$IMPORT_COUNT" != 0 ] && [ -x "$NCDU_READ" ]; then
    scan=$WORKDIR/scan-$IMPORT_COUNT.json
    want="count=$IMPORT_COUNT generator=$(sha256sum < "$BENCH_DIR/ncdu_read.cpp" | cut -c1-16)"
    if [ ! -f "$scan" ] || [ "$(cat "$scan.stamp" 2>/dev/null)" != "$want" ]; then
        rm -f -- "$scan" "$scan.stamp"
        note "writing a scan of $IMPORT_COUNT entries to $scan"
        "$NCDU_READ" --make "$scan" "$IMPORT_COUNT" > /dev/null || die "writing $scan failed"
        echo "$want" > "$scan.stamp"
    fi
    echo "=== reading a scan of $IMPORT_COUNT entries ($(du -h -- "$scan" | cut -f1)), warm cache"
    printf -v qs '%q' "$scan"
    import_cmds=(-n "tavrin --list --import" "$(printf '%q' "$TAVRIN") --list --import $qs > /dev/null")
    if has_peer ncdu; then
        import_cmds+=(-n "ncdu -f -o /dev/null" "ncdu -f $qs -o /dev/null")
    fi
    hyperfine --ignore-failure --export-json "$RESULTS/import.json" --warmup 1 --runs "$IMPORT_RUNS" \
        "${import_cmds[@]}"
    {
        python3 - "$RESULTS/import.json" <<'PY'
import json, sys
means = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
tavrin = means["tavrin --list --import"]
ncdu = means.get("ncdu -f -o /dev/null")
if ncdu:
    ratio = tavrin / ncdu
    print(f"import: tavrin {tavrin:.2f} s, ncdu -f {ncdu:.2f} s, {ratio:.2f}x "
          f"(goal <= 1.50x: {'met' if ratio <= 1.5 else 'MISSED'})")
else:
    print(f"import: tavrin {tavrin:.2f} s (ncdu missing: no ratio)")
PY
        base=$(peak_kib "$TAVRIN" --version)
        imported=$(peak_kib "$TAVRIN" --list --import "$scan")
        awk -v i="$imported" -v b="$base" -v n="$IMPORT_COUNT" 'BEGIN {
            per = (i - b) * 1024 / n
            printf "import memory: %.1f MiB peak, %.1f bytes an entry beyond --version (goal <= 48: %s)\n",
                   i / 1024, per, (per <= 48 ? "met" : "MISSED") }'
        if has_peer ncdu; then
            printf 'ncdu -f memory: %.1f MiB peak\n' "$(awk -v k="$(peak_kib ncdu -f "$scan" -o /dev/null)" 'BEGIN {print k / 1024}')"
        fi
    } | tee "$import_out"
    echo
elif [ "$IMPORT_COUNT" != 0 ]; then
    note "import lines skipped: $NCDU_READ is missing (make bench builds it)"
fi

echo "===== summary ====="
if [ ${#summary_args[@]} -gt 0 ] || [ ${#tree_memory_args[@]} -gt 0 ] || [ ${#ops_args[@]} -gt 0 ]; then
    python3 "$BENCH_DIR/summarize.py" --cpus "$(nproc) of $CPUS_ONLINE${BENCH_PINNED:+ (taskset -c $BENCH_PINNED)}" \
        "${ops_args[@]}" "${tree_memory_args[@]}" "${summary_args[@]}" | tee "$RESULTS/summary.txt"
fi
if [ -f "$memory_out" ]; then cat "$memory_out"; fi
if [ -f "$window_out" ]; then cat "$window_out"; fi
if [ -f "$treemap_out" ]; then cat "$treemap_out"; fi
if [ -f "$import_out" ]; then cat "$import_out"; fi
if [ -n "$delete_line" ]; then echo; echo "$delete_line" | tee "$RESULTS/delete.txt"; fi
echo
echo "raw results: $RESULTS"
