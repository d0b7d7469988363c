#!/usr/bin/env python3
"""Peak resident memory and heap allocations of `sectab dump --json` and `--stats` as a stream grows.

Each capture is looped (bench/ts_loop.py, continuity kept, versions as they are) into temporary
files of the sizes asked for (10 MB, 100 MB and 1 GB by default), in a directory of /tmp that is
removed at the end; the free space is checked first. On each file, for each mode:

- peak resident set size: "Maximum resident set size" of GNU time (/usr/bin/time), the largest of
  --runs runs, with the median wall time of the runs;
- heap allocations: one more run with bench/alloc_count.cpp preloaded, which counts every call of
  the C library's allocation functions (C++'s operator new among them), per packet and per section;
- packets, sections reassembled and tables printed: from `dump --json --stats`.

A dump that keeps nothing per packet has the same peak on every size, and its allocations follow
the sections (a record and a buffer each) and the tables it prints, not the packets; bench/
alloc_sites.py sorts the allocations of one run by what made them.

usage: memory.py --sectab PATH [--sizes 10M,100M,1G] [--runs N] [--markdown] CAPTURE.ts...
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from ts_loop import size_of

HERE = os.path.dirname(os.path.abspath(__file__))
MODES = ["--json", "--stats"]
TIME = "/usr/bin/time"


def peak_run(cmd, env=None):
    """(peak resident set size in KiB, wall seconds) of one run, output to /dev/null. GNU time starts
    the command: the peak that the kernel keeps for a process survives its exec, so a child forked
    from this interpreter would report at least the interpreter's own size."""
    with tempfile.NamedTemporaryFile("r", prefix="sectab-peak-") as out:
        start = time.perf_counter()
        subprocess.run([TIME, "-f", "%M", "-o", out.name] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env, check=True)
        elapsed = time.perf_counter() - start
        return int(out.read().split()[-1]), elapsed


def allocations(sectab, mode, f, shim, tmp):
    out = os.path.join(tmp, "alloc-count.txt")
    env = dict(os.environ, LD_PRELOAD=shim, SECTAB_ALLOC_COUNT=out)
    subprocess.run([sectab, "dump", mode, f], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                   check=True)
    with open(out) as fh:
        fields = dict(kv.split("=") for kv in fh.read().split())
    return int(fields["allocations"])


def stream_counts(sectab, f):
    out = subprocess.run([sectab, "dump", "--json", "--stats", f], capture_output=True, check=True).stdout
    stats = json.loads(out.splitlines()[-1])["stats"]
    return stats["packets"], stats["sections"], sum(stats["tables"].values())


def build_shim(tmp):
    shim = os.path.join(tmp, "alloc_count.so")
    subprocess.run(["c++", "-std=c++20", "-O2", "-shared", "-fPIC", "-Wall", "-Wextra", "-Werror", "-o", shim,
                    os.path.join(HERE, "alloc_count.cpp")], check=True)
    return shim


def measure(args, capture, tmp, shim):
    rows = []
    for size in args.sizes:
        f = os.path.join(tmp, f"looped-{size}-{os.path.basename(capture)}")
        subprocess.run([sys.executable, os.path.join(HERE, "ts_loop.py"), capture, f, "--size", size], check=True)
        packets, sections, tables = stream_counts(args.sectab, f)
        row = {"capture": os.path.basename(capture), "size": size, "bytes": os.path.getsize(f), "packets": packets,
               "sections": sections, "tables": tables, "modes": {}}
        for mode in MODES:
            runs = [peak_run([args.sectab, "dump", mode, f]) for _ in range(args.runs)]
            row["modes"][mode] = {"rss_kib": max(r[0] for r in runs),
                                  "seconds": statistics.median(r[1] for r in runs),
                                  "allocations": allocations(args.sectab, mode, f, shim, tmp)}
        os.remove(f)
        rows.append(row)
        print(f"memory.py: {row['capture']} {size}: " + ", ".join(
            f"{m} {v['rss_kib']} KiB {v['allocations']} allocations" for m, v in row["modes"].items()),
            file=sys.stderr)
    return rows


def markdown(rows):
    out = ["| capture | size | packets | sections | tables | mode | peak RSS KiB | ratio to the first size | "
           "seconds | allocations | per packet | per section |",
           "|---|---|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|"]
    worst = 0.0
    for r in rows:
        for mode, v in r["modes"].items():
            first = next(x for x in rows if x["capture"] == r["capture"])["modes"][mode]["rss_kib"]
            worst = max(worst, v["rss_kib"] / first)
            out.append(f"| {r['capture']} | {r['size']} ({r['bytes']} bytes) | {r['packets']} | {r['sections']} | "
                       f"{r['tables']} | `{mode}` | {v['rss_kib']} | {v['rss_kib'] / first:.3f} | {v['seconds']:.3f} | "
                       f"{v['allocations']} | {v['allocations'] / r['packets']:.3f} | "
                       f"{v['allocations'] / max(r['sections'], 1):.3f} |")
    out += ["", f"G4 (peak within 10% of the first size's on every size): {'met' if worst <= 1.10 else 'not met'}, "
                f"the largest ratio is {worst:.3f}."]
    return "\n".join(out)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sectab", required=True)
    p.add_argument("--sizes", default="10M,100M,1G", type=lambda s: s.split(","))
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--markdown", action="store_true")
    p.add_argument("--json-out")
    p.add_argument("captures", nargs="+")
    args = p.parse_args()
    if not os.access(TIME, os.X_OK):
        print(f"memory.py: {TIME} (GNU time) is not installed", file=sys.stderr)
        return 1
    need = 2 * max(size_of(s) for s in args.sizes)
    free = shutil.disk_usage("/tmp").free
    if free < need:
        print(f"memory.py: /tmp has {free} bytes free, {need} needed", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="sectab-memory-", dir="/tmp") as tmp:
        shim = build_shim(tmp)
        rows = [r for c in args.captures for r in measure(args, c, tmp, shim)]
    if args.json_out:
        with open(args.json_out, "w") as f:
            json.dump(rows, f)
    print(markdown(rows) if args.markdown else json.dumps(rows, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
