#!/usr/bin/env python3
"""Turns hyperfine JSON exports into the speed-up table printed by run.sh.

    summarize.py [--flat-memory MIB] [--tree-memory TITLE BYTES ...] KIND TITLE RESULT.json [KIND TITLE RESULT.json ...]

Each result file holds one hyperfine run over one tree in one cache mode. The
command names are the ones run.sh gives with -n: "tavrin --list" is the
reference, names starting with "floor" are the floor walker, names starting
with "walk" are tavrin's walk alone (with and without the tree it keeps), the
rest are peers. KIND picks the goals the run is held to: warm, cold, flat (the
folder of a million files) or tree (the walk with the tree against the walk
without it). MIB is tavrin's peak memory on the flat folder above that of
`tavrin --version`. Each --tree-memory gives, for the tree named TITLE, the
bytes per entry of tavrin's peak memory above that of `tavrin --version`.

Each goal is printed as PASS or FAIL next to its figure, and once more in a
list at the end. The exit status is 0 whatever the figures: this is a
benchmark, not a test.
"""

import json
import sys

TAVRIN = "tavrin --list"
FLOOR_2 = "floor 2 threads"
DU = "du -sb"

# The figures tavrin is held to.
WARM_MIN_SPEEDUP = 2.0  # fastest peer ÷ tavrin, warm cache
WARM_MAX_OVER_FLOOR = 1.2  # tavrin ÷ two-thread floor, warm cache
COLD_MIN_SPEEDUP = 1.8  # fastest peer ÷ tavrin, cold cache
FLAT_MAX_OVER_DU = 1.0  # tavrin ÷ du on the flat folder
FLAT_MAX_EXTRA_MB = 100.0  # tavrin --list minus --version, in MB (10^6 bytes)
TREE_MAX_OVER_BARE = 1.1  # the walk keeping the tree ÷ the walk without it, warm cache
TREE_MAX_BYTES_PER_ENTRY = 48.0  # tavrin --list minus --version, per entry of the tree
WALK_TREE = "walk, tree kept"
WALK_BARE = "walk, no tree"
MIB_PER_MB = 1e6 / (1 << 20)

# (title, goal text, figure text, passed), in the order they were checked.
verdicts = []


def check(title, goal, figure, passed):
    verdicts.append((title, goal, figure, passed))
    print(f"   {'PASS' if passed else 'FAIL'}  {goal}: {figure}")


def seconds(value):
    # hyperfine reports no deviation for a single run.
    return "-" if value is None else f"{value:8.3f} s"


def summarize(kind, title, path, flat_memory):
    with open(path, encoding="utf-8") as handle:
        results = json.load(handle)["results"]

    print(f"== {title}")
    by_name = {r["command"]: r for r in results}
    tavrin = by_name.get(TAVRIN)
    print(f"   {'command':<24} {'mean':>10} {'± sd':>10}   {'peer ÷ tavrin':>13}")
    failed = []
    for r in results:
        name = r["command"]
        ratio = ""
        if tavrin and name != TAVRIN and not name.startswith(("floor", "walk")):
            ratio = f"{r['mean'] / tavrin['mean']:12.2f}x"
        print(f"   {name:<24} {seconds(r['mean']):>10} {seconds(r['stddev']):>10}   {ratio:>13}")
        if any(code != 0 for code in r.get("exit_codes", [])):
            failed.append(name)

    if tavrin:
        for r in results:
            if r["command"].startswith("floor"):
                print(f"   tavrin ÷ {r['command']}: {tavrin['mean'] / r['mean']:.2f}")
    else:
        print("   (no tavrin result in this run)")
    for name in failed:
        print(f"   WARNING: '{name}' exited with a non-zero status in some runs")
    if tavrin:
        check_goals(kind, title, tavrin, by_name, flat_memory)
    print()


def check_goals(kind, title, tavrin, by_name, flat_memory):
    peers = [r for name, r in by_name.items() if name != TAVRIN and not name.startswith(("floor", "walk"))]
    fastest = min(peers, key=lambda r: r["mean"]) if peers else None
    if kind in ("warm", "cold"):
        least = WARM_MIN_SPEEDUP if kind == "warm" else COLD_MIN_SPEEDUP
        goal = f"fastest peer ÷ tavrin >= {least:.2f}"
        if fastest:
            ratio = fastest["mean"] / tavrin["mean"]
            check(title, goal, f"{ratio:.2f} ({fastest['command']})", ratio >= least)
        else:
            check(title, goal, "no peer was run", False)
    if kind == "warm":
        goal = f"tavrin ÷ {FLOOR_2} <= {WARM_MAX_OVER_FLOOR:.2f}"
        floor = by_name.get(FLOOR_2)
        if floor:
            ratio = tavrin["mean"] / floor["mean"]
            check(title, goal, f"{ratio:.2f}", ratio <= WARM_MAX_OVER_FLOOR)
        else:
            check(title, goal, "the floor was not run", False)
    if kind == "tree":
        goal = f"{WALK_TREE} ÷ {WALK_BARE} <= {TREE_MAX_OVER_BARE:.2f}"
        kept, bare = by_name.get(WALK_TREE), by_name.get(WALK_BARE)
        if kept and bare:
            ratio = kept["mean"] / bare["mean"]
            check(title, goal, f"{ratio:.2f} ({kept['mean']:.3f} s vs {bare['mean']:.3f} s)",
                  ratio <= TREE_MAX_OVER_BARE)
        else:
            check(title, goal, "the walks were not both run", False)
    if kind == "flat":
        goal = f"tavrin ÷ du <= {FLAT_MAX_OVER_DU:.2f} (not slower than du)"
        du = by_name.get(DU)
        if du:
            ratio = tavrin["mean"] / du["mean"]
            check(title, goal, f"{ratio:.2f} ({tavrin['mean']:.3f} s vs {du['mean']:.3f} s)",
                  ratio <= FLAT_MAX_OVER_DU)
        else:
            check(title, goal, "du was not run", False)
        limit = FLAT_MAX_EXTRA_MB * MIB_PER_MB
        goal = f"tavrin list - version <= {FLAT_MAX_EXTRA_MB:.0f} MB ({limit:.1f} MiB)"
        if flat_memory is None:
            check(title, goal, "memory was not measured", False)
        else:
            check(title, goal, f"{flat_memory:.1f} MiB", flat_memory <= limit)


def usage():
    print("usage: " + __doc__.strip().splitlines()[2].strip(), file=sys.stderr)
    return 2


def main(argv):
    args = argv[1:]
    flat_memory = None
    tree_memory = []
    try:
        while args[:1] and args[0].startswith("--"):
            if args[0] == "--flat-memory":
                flat_memory = float(args[1])
                args = args[2:]
            elif args[0] == "--tree-memory":
                tree_memory.append((args[1], float(args[2])))
                args = args[3:]
            else:
                return usage()
    except (IndexError, ValueError):
        return usage()
    if len(args) % 3 != 0 or any(k not in ("warm", "cold", "flat", "tree") for k in args[::3]):
        return usage()
    if not args and not tree_memory:
        return usage()
    print("peer ÷ tavrin above 1 means tavrin is that many times faster than the peer;")
    print("tavrin ÷ floor is how far tavrin is from the bare walk (1.00 = as fast as the floor).")
    print()
    for kind, title, path in zip(args[::3], args[1::3], args[2::3]):
        summarize(kind, title, path, flat_memory)
    if tree_memory:
        print("== memory the tree takes")
        for title, per_entry in tree_memory:
            goal = f"tavrin list - version per entry <= {TREE_MAX_BYTES_PER_ENTRY:.0f} bytes"
            check(title, goal, f"{per_entry:.1f} bytes", per_entry <= TREE_MAX_BYTES_PER_ENTRY)
        print()
    if verdicts:
        print("goals:")
        for title, goal, figure, passed in verdicts:
            print(f"   {'PASS' if passed else 'FAIL'}  {title}: {goal}: {figure}")
        failed = sum(1 for v in verdicts if not v[3])
        print(f"   {len(verdicts) - failed} of {len(verdicts)} goals met")
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
