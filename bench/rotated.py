#!/usr/bin/env python3
"""Cold-cache runs with the order of the commands rotated between rounds.

    rotated.py RUNS RESULT.json NAME COMMAND [NAME COMMAND ...]

Runs RUNS rounds; round r runs the commands starting from the r-th, each
after the page cache is dropped (sync; echo 3 > /proc/sys/vm/drop_caches),
so that no command always runs first, right after whatever the one before
left in the disk's queue and the inode caches the drop keeps. Each command is
run through sh, its output thrown away. Writes the times in the shape of a
hyperfine export (results: command, mean, median, stddev, min, max, times,
exit_codes) and prints one line per command with its median.
"""

import json
import statistics
import subprocess
import sys
import time


def drop_caches():
    subprocess.run(["sh", "-c", "sync; echo 3 > /proc/sys/vm/drop_caches"], check=True)


def main(argv):
    if len(argv) < 5 or len(argv) % 2 != 1:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    runs, out = int(argv[1]), argv[2]
    commands = list(zip(argv[3::2], argv[4::2]))
    times = {name: [] for name, _ in commands}
    codes = {name: [] for name, _ in commands}
    for round_ in range(runs):
        shift = round_ % len(commands)
        for name, command in commands[shift:] + commands[:shift]:
            drop_caches()
            start = time.perf_counter()
            done = subprocess.run(["sh", "-c", command], stdout=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
            codes[name].append(done.returncode)
    results = []
    for name, _ in commands:
        t = times[name]
        results.append({
            "command": name,
            "mean": statistics.fmean(t),
            "median": statistics.median(t),
            "stddev": statistics.stdev(t) if len(t) > 1 else None,
            "min": min(t),
            "max": max(t),
            "times": t,
            "exit_codes": codes[name],
        })
        print(f"  {name:<24} median {statistics.median(t):8.3f} s   "
              f"({', '.join(f'{x:.3f}' for x in t)})")
    with open(out, "w", encoding="utf-8") as handle:
        json.dump({"results": results}, handle, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
