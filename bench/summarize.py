#!/usr/bin/env python3
"""Turns hyperfine JSON exports into the speed-up table printed by run.sh.

    summarize.py [--cpus TEXT] [--flat-memory MIB] [--flat-window-memory MIB] [--tree-memory TITLE BYTES ...] [--op TITLE OPERATION TIME WALK ...] [KIND TITLE RESULT.json ...]

Each result file holds one hyperfine run over one tree in one cache mode. The
command names are the ones run.sh gives with -n: "tavrin --list" is the
reference, names starting with "floor" are the floor walker, names starting
with "walk" are tavrin's walk alone (with and without the tree it keeps), the
rest are peers. KIND picks the goals the run is held to: warm, cold, flat (the
folder of a million files) or tree (the walk with the tree against the walk
without it). MIB is tavrin's peak memory on the flat folder above that of
`tavrin --version`. Each --tree-memory gives, for the tree named TITLE, the
bytes per entry of tavrin's peak memory above that of `tavrin --version`.
The flat window memory is the window's peak holding the flat folder above
its peak on an empty folder, in MiB. Each --op gives a use of the walked
tree (going up, the largest files, growth, export) on the tree named TITLE:
its time and the time of the walk of the same folder, in ms.
Cold results are held to the goals by their medians (rotated.py), warm ones
by their means. --cpus is printed first: the cpus the run had.

Each goal is printed as PASS or FAIL next to its figure, and once more in a
list at the end. The exit status is 0 whatever the figures: this is a
benchmark, not a test.
"""

import json
import sys

TAVRIN = "tavrin --list"
FLOOR_2 = "floor 2 threads"

# The figures tavrin is held to, numbered as the goals they belong to.
WARM_MIN_SPEEDUP = 2.5  # 1: fastest peer ÷ tavrin, warm cache
WARM_MAX_OVER_FLOOR = 1.0  # 1: tavrin ÷ two-thread floor, warm cache
COLD_MIN_SPEEDUP = 2.0  # 2: fastest peer ÷ tavrin, cold cache, medians
COLD_MAX_OVER_FLOOR = 1.0  # 2: tavrin ÷ eight-thread floor, cold cache, medians
FLOOR_8 = "floor 8 threads"
NCDU = "ncdu -0 -o /dev/null"
FLAT_MIN_OVER_NCDU = 1.6  # 3: ncdu ÷ tavrin on the flat folder, warm cache
FLAT_MAX_EXTRA_MB = 64.0  # 3: tavrin --list (and the window) above its idle self, in MB (10^6 bytes)
TREE_MAX_BYTES_PER_ENTRY = 40.0  # 4: tavrin list - version, per entry of the tree
OPS_MAX_OVER_WALK = 1.5  # 5: a use of the tree ÷ the walk of the same folder
TREE_MAX_OVER_BARE = 1.1  # (earlier) the walk keeping the tree ÷ the walk without it
WALK_TREE = "walk, tree kept"
WALK_BARE = "walk, no tree"
MIB_PER_MB = 1e6 / (1 << 20)

# (number, title, goal text, figure text, passed), in the order they were checked.
verdicts = []


def check(number, title, goal, figure, passed):
    verdicts.append((number, title, goal, figure, passed))
    print(f"   {'PASS' if passed else 'FAIL'}  {number}. {goal}: {figure}")


def time_of(kind, result):
    return result.get("median", result["mean"]) if kind == "cold" else result["mean"]


def seconds(value):
    # hyperfine reports no deviation for a single run.
    return "-" if value is None else f"{value:8.3f} s"


def summarize(kind, title, path, memory):
    with open(path, encoding="utf-8") as handle:
        results = json.load(handle)["results"]

    print(f"== {title}")
    by_name = {r["command"]: r for r in results}
    tavrin = by_name.get(TAVRIN)
    column = "median" if kind == "cold" else "mean"
    print(f"   {'command':<24} {column:>10} {'± sd':>10}   {'peer ÷ tavrin':>13}")
    failed = []
    for r in results:
        name = r["command"]
        ratio = ""
        if tavrin and name != TAVRIN and not name.startswith(("floor", "walk")):
            ratio = f"{time_of(kind, r) / time_of(kind, tavrin):12.2f}x"
        print(f"   {name:<24} {seconds(time_of(kind, r)):>10} {seconds(r['stddev']):>10}   {ratio:>13}")
        if any(code != 0 for code in r.get("exit_codes", [])):
            failed.append(name)

    if tavrin:
        for r in results:
            if r["command"].startswith("floor"):
                print(f"   tavrin ÷ {r['command']}: {time_of(kind, tavrin) / time_of(kind, r):.2f}")
    else:
        print("   (no tavrin result in this run)")
    for name in failed:
        print(f"   WARNING: '{name}' exited with a non-zero status in some runs")
    if tavrin:
        check_goals(kind, title, tavrin, by_name, memory)
    print()


def check_ratio(number, title, goal, by_name, kind, over, under, at_most, limit):
    """over ÷ under against limit, at most or at least; either missing fails."""
    a, b = by_name.get(over), by_name.get(under)
    if not a or not b:
        check(number, title, goal, f"'{over if not a else under}' was not run", False)
        return
    ratio = time_of(kind, a) / time_of(kind, b)
    figure = f"{ratio:.2f} ({time_of(kind, a):.3f} s vs {time_of(kind, b):.3f} s)"
    check(number, title, goal, figure, ratio <= limit if at_most else ratio >= limit)


def check_goals(kind, title, tavrin, by_name, memory):
    peers = [r for name, r in by_name.items() if name != TAVRIN and not name.startswith(("floor", "walk"))]
    fastest = min(peers, key=lambda r: time_of(kind, r)) if peers else None
    if kind in ("warm", "cold"):
        number = 1 if kind == "warm" else 2
        least = WARM_MIN_SPEEDUP if kind == "warm" else COLD_MIN_SPEEDUP
        goal = f"fastest peer ÷ tavrin >= {least:.2f}"
        if fastest:
            check_ratio(number, title, goal, by_name, kind, fastest["command"], TAVRIN, False, least)
        else:
            check(number, title, goal, "no peer was run", False)
    if kind == "warm":
        goal = f"tavrin ÷ {FLOOR_2} <= {WARM_MAX_OVER_FLOOR:.2f}"
        check_ratio(1, title, goal, by_name, kind, TAVRIN, FLOOR_2, True, WARM_MAX_OVER_FLOOR)
    if kind == "cold":
        goal = f"tavrin ÷ {FLOOR_8} <= {COLD_MAX_OVER_FLOOR:.2f}"
        check_ratio(2, title, goal, by_name, kind, TAVRIN, FLOOR_8, True, COLD_MAX_OVER_FLOOR)
    if kind == "tree":
        goal = f"{WALK_TREE} ÷ {WALK_BARE} <= {TREE_MAX_OVER_BARE:.2f} (earlier goal)"
        check_ratio("-", title, goal, by_name, kind, WALK_TREE, WALK_BARE, True, TREE_MAX_OVER_BARE)
    if kind == "flat":
        goal = f"{NCDU} ÷ tavrin >= {FLAT_MIN_OVER_NCDU:.2f}"
        check_ratio(3, title, goal, by_name, kind, NCDU, TAVRIN, False, FLAT_MIN_OVER_NCDU)
        limit = FLAT_MAX_EXTRA_MB * MIB_PER_MB
        for what, value in (("tavrin list - version", memory.get("list")),
                            ("window - window on an empty folder", memory.get("window"))):
            goal = f"{what} <= {FLAT_MAX_EXTRA_MB:.0f} MB ({limit:.1f} MiB)"
            if value is None:
                check(3, title, goal, "memory was not measured", False)
            else:
                check(3, title, goal, f"{value:.1f} MiB", value <= limit)


def usage():
    print("usage: " + __doc__.strip().splitlines()[2].strip(), file=sys.stderr)
    return 2


def main(argv):
    args = argv[1:]
    memory = {}
    tree_memory = []
    ops = []
    cpus = None
    try:
        while args[:1] and args[0].startswith("--"):
            if args[0] == "--cpus":
                cpus = args[1]
                args = args[2:]
            elif args[0] == "--flat-memory":
                memory["list"] = float(args[1])
                args = args[2:]
            elif args[0] == "--flat-window-memory":
                memory["window"] = float(args[1])
                args = args[2:]
            elif args[0] == "--tree-memory":
                tree_memory.append((args[1], float(args[2])))
                args = args[3:]
            elif args[0] == "--op":
                ops.append((args[1], args[2], float(args[3]), float(args[4])))
                args = args[5:]
            else:
                return usage()
    except (IndexError, ValueError):
        return usage()
    if len(args) % 3 != 0 or any(k not in ("warm", "cold", "flat", "tree") for k in args[::3]):
        return usage()
    if not args and not tree_memory and not ops:
        return usage()
    if cpus:
        print(f"cpus: {cpus}")
    print("peer ÷ tavrin above 1 means tavrin is that many times faster than the peer;")
    print("tavrin ÷ floor is how far tavrin is from the bare walk (1.00 = as fast as the floor).")
    print()
    for kind, title, path in zip(args[::3], args[1::3], args[2::3]):
        summarize(kind, title, path, memory)
    if tree_memory:
        print("== memory the tree takes")
        for title, per_entry in tree_memory:
            goal = f"tavrin list - version per entry <= {TREE_MAX_BYTES_PER_ENTRY:.0f} bytes"
            check(4, title, goal, f"{per_entry:.1f} bytes", per_entry <= TREE_MAX_BYTES_PER_ENTRY)
        print()
    if ops:
        print("== the tree's uses against the walk of the same folder")
        for title, operation, took, walk in ops:
            ratio = took / walk if walk > 0 else float("inf")
            goal = f"{operation} ÷ walk <= {OPS_MAX_OVER_WALK:.2f}"
            check(5, title, goal, f"{ratio:.2f} ({took:.1f} ms vs {walk:.1f} ms)", ratio <= OPS_MAX_OVER_WALK)
        print()
    if verdicts:
        print("goals:")
        if cpus:
            print(f"   cpus: {cpus}")
        for number, title, goal, figure, passed in sorted(verdicts, key=lambda v: (v[0] == "-", str(v[0]))):
            print(f"   {'PASS' if passed else 'FAIL'}  {number}. {title}: {goal}: {figure}")
        failed = sum(1 for v in verdicts if not v[4])
        print(f"   {len(verdicts) - failed} of {len(verdicts)} goals met")
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
