#!/usr/bin/env python3
"""Whole-process time of `sectab dump --json FILE` against `tshark -r FILE -T json`, both written to
/dev/null, on the same files. The runs of the two commands are interleaved, so that a change in the
machine's load touches both alike; the report gives the fastest and the median run of each.

usage: dump_path.py --sectab PATH [--runs N] FILE.ts...
"""
import argparse
import shutil
import statistics
import subprocess
import sys
import time


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sectab", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("files", nargs="+")
    args = p.parse_args()
    tshark = shutil.which("tshark")
    commands = {"sectab dump --json": lambda f: [args.sectab, "dump", "--json", f]}
    if tshark is None:
        print("dump_path.py: tshark is not installed: sectab alone", file=sys.stderr)
    else:
        commands["tshark -T json"] = lambda f: [tshark, "-r", f, "-T", "json"]
    print(f"{'file':<16} {'command':<20} {'fastest s':>10} {'median s':>10}")
    for f in args.files:
        times = {name: [] for name in commands}
        for _ in range(args.runs):
            for name, cmd in commands.items():
                times[name].append(timed(cmd(f)))
        name_of_file = f.rsplit("/", 1)[-1]
        for name, t in times.items():
            print(f"{name_of_file:<16} {name:<20} {min(t):>10.3f} {statistics.median(t):>10.3f}")
        if len(times) == 2:
            ratio = statistics.median(times["tshark -T json"]) / statistics.median(times["sectab dump --json"])
            print(f"{name_of_file:<16} {'tshark / sectab':<20} {ratio:>21.1f}")


if __name__ == "__main__":
    main()
