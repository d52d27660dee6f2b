#!/usr/bin/env python3
"""Turns hyperfine JSON exports into the speed-up table printed by run.sh.

    summarize.py TITLE RESULT.json [TITLE RESULT.json ...]

Each result file holds one hyperfine run over one tree in one cache mode. The
command names are the ones run.sh gives with -n: "tavrin --list" is the
reference, names starting with "floor" are the floor walker, the rest are peers.
"""

import json
import sys

TAVRIN = "tavrin --list"


def seconds(value):
    # hyperfine reports no deviation for a single run.
    return "-" if value is None else f"{value:8.3f} s"


def summarize(title, path):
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
        if tavrin and name != TAVRIN and not name.startswith("floor"):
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
    print()


def main(argv):
    if len(argv) < 3 or len(argv) % 2 != 1:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    print("peer ÷ tavrin above 1 means tavrin is that many times faster than the peer;")
    print("tavrin ÷ floor is how far tavrin is from the bare walk (1.00 = as fast as the floor).")
    print()
    for title, path in zip(argv[1::2], argv[2::2]):
        summarize(title, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
