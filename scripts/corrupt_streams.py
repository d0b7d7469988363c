#!/usr/bin/env python3
"""Corrupted real streams through the tool under AddressSanitizer + UndefinedBehaviorSanitizer.

Every test stream, and streams made with `sectab gen`, is damaged in each of these ways, and each
damaged copy goes through `sectab dump --json` (every table type), `sectab check` and
`sectab report`, each under a CPU-time and a memory limit:
  - bytes flipped at random, at each of a sweep of byte-error probabilities;
  - packets dropped, packets duplicated, packets swapped with a neighbour;
  - the stream cut at random points (a packet torn in two, the rest gone).
A run passes when no process crashes, hangs (runs out of CPU time), leaks, reports undefined
behaviour or runs out of memory; the tool's own exit statuses for a damaged stream are fine.

Prints a Markdown section (files, damaged copies, packets, probabilities, outcome) for
docs/reliability.md, and exits 1 on the first failure, leaving the damaged copy beside the report.

With --valgrind the same runs go through valgrind's memcheck instead, on a build without the
sanitizers: no invalid access, no use of an uninitialised value, no definite or indirect leak.

Run as: corrupt_streams.py --sectab build/asan/sectab [--streams DIR] [--seed N] [--copies N]
        corrupt_streams.py --valgrind --sectab build/default/sectab [...]
"""

import argparse
import os
import random
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PACKET = 188
PROBABILITIES = (1e-5, 1e-4, 1e-3, 1e-2, 5e-2)
CPU_SECONDS = 60
# Resident memory: ASan reserves far more address space than it uses, so the bound is on what is
# resident, enforced by the sanitizer (hard_rss_limit_mb) and checked again from the peak.
RSS_LIMIT_KB = 512 * 1024
# The sanitizers' exit statuses, apart from any the tool gives.
SANITIZER_STATUS = 86


def flip_bytes(data, probability, rng):
    out = bytearray(data)
    count = max(1, int(len(out) * probability))
    for _ in range(count):
        out[rng.randrange(len(out))] ^= 1 << rng.randrange(8)
    return bytes(out)


def packets(data):
    return [data[i:i + PACKET] for i in range(0, len(data) - PACKET + 1, PACKET)]


def drop(data, probability, rng):
    return b"".join(p for p in packets(data) if rng.random() >= probability)


def duplicate(data, probability, rng):
    out = []
    for p in packets(data):
        out.append(p)
        if rng.random() < probability:
            out.append(p)
    return b"".join(out)


def reorder(data, probability, rng):
    ps = packets(data)
    for i in range(len(ps) - 1):
        if rng.random() < probability:
            ps[i], ps[i + 1] = ps[i + 1], ps[i]
    return b"".join(ps)


def cut(data, _probability, rng):
    return data[:rng.randrange(1, len(data))] if len(data) > 1 else data


DAMAGES = (("flipped bytes", flip_bytes, PROBABILITIES), ("dropped packets", drop, (0.01, 0.1, 0.5)),
           ("duplicated packets", duplicate, (0.01, 0.1, 0.5)), ("reordered packets", reorder, (0.01, 0.1, 0.5)),
           ("cut", cut, (None,)))


def limits():
    resource.setrlimit(resource.RLIMIT_CPU, (CPU_SECONDS, CPU_SECONDS))


def run(args, env):
    """Runs one command; returns (status, peak RSS in KB, stderr)."""
    start = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    r = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, preexec_fn=limits)
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return r.returncode, max(peak, start), r.stderr.decode(errors="replace")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sectab", required=True, help="the tool, built with the sanitizers")
    p.add_argument("--streams", default=str(Path(__file__).resolve().parents[1] / "tests" / "streams"))
    p.add_argument("--seed", type=int, default=2026)
    p.add_argument("--copies", type=int, default=2, help="damaged copies per stream, damage and probability")
    p.add_argument("--valgrind", action="store_true", help="run each command under valgrind's memcheck")
    args = p.parse_args()
    rng = random.Random(args.seed)
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (f"detect_leaks=1:exitcode={SANITIZER_STATUS}:abort_on_error=0:"
                           f"hard_rss_limit_mb={RSS_LIMIT_KB // 1024}")
    env["UBSAN_OPTIONS"] = f"print_stacktrace=1:halt_on_error=1:exitcode={SANITIZER_STATUS}"
    env["LSAN_OPTIONS"] = f"exitcode={SANITIZER_STATUS}"
    work = Path(tempfile.mkdtemp(prefix="sectab-corrupt-"))
    wrapper = []
    if args.valgrind:
        supp = Path(__file__).resolve().parent / "memcheck.supp"
        wrapper = ["valgrind", "--quiet", f"--error-exitcode={SANITIZER_STATUS}", f"--suppressions={supp}",
                   "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
                   "--show-leak-kinds=definite,indirect"]

    sources = sorted(Path(args.streams).glob("*.ts"))
    for name, extra in (("gen-sample.ts", ["sample", "--bitrate", "2000000", "--duration", "4"]),
                        ("gen-sample-cycles.ts", ["sample", "--cycles", "3"])):
        out = work / name
        subprocess.run([args.sectab, "gen", *extra, "-o", out], check=True, env=env)
        sources.append(out)

    started = time.monotonic()
    rows, runs, total_packets, peak_rss = [], 0, 0, 0
    for damage, function, probabilities in DAMAGES:
        copies = packets_seen = 0
        for probability in probabilities:
            for source in sources:
                data = source.read_bytes()
                for _ in range(args.copies):
                    damaged = function(data, probability, rng)
                    path = work / "damaged.ts"
                    path.write_bytes(damaged)
                    copies += 1
                    packets_seen += len(damaged) // PACKET
                    for command in (["dump", "--json", path], ["check", path],
                                    ["report", path, "-o", work / "page.html"]):
                        status, rss, err = run([*wrapper, args.sectab, *command], env)
                        runs += 1
                        peak_rss = max(peak_rss, rss)
                        failure = None
                        if status < 0:
                            failure = f"signal {-status}"
                        elif status == SANITIZER_STATUS or "Sanitizer" in err or "runtime error" in err:
                            failure = "memcheck report" if args.valgrind else "sanitizer report"
                        elif rss > RSS_LIMIT_KB and not args.valgrind:
                            failure = f"{rss} KB resident"
                        if failure:
                            kept = Path.cwd() / f"corrupt-failure-{source.stem}.ts"
                            kept.write_bytes(damaged)
                            print(f"corrupt_streams.py: {failure}: sectab {' '.join(map(str, command[:-1]))} on "
                                  f"{source.name} ({damage}, {probability}); kept as {kept}\n{err}", file=sys.stderr)
                            return 1
        total_packets += packets_seen
        shown = ", ".join("-" if q is None else f"{q:g}" for q in probabilities)
        checker = "memcheck" if args.valgrind else "sanitizer"
        rows.append(f"| {damage} | {shown} | {copies} | {packets_seen} | no crash, hang, leak or {checker} report |")

    print("## Corrupted streams under memcheck\n" if args.valgrind else "## Corrupted streams\n")
    print(f"{len(sources)} streams ({len(sources) - 2} test streams and 2 made by `sectab gen`), {args.copies} "
          f"damaged copies per stream, damage and probability (seed {args.seed}); each copy through "
          f"`sectab dump --json`, `sectab check` and `sectab report` "
          + ("under valgrind's memcheck (release build)" if args.valgrind else
             f"built with ASan+UBSan, under a resident-memory bound of {RSS_LIMIT_KB // 1024} MB")
          + f", with a CPU limit of {CPU_SECONDS} s.\n")
    print("| damage | probabilities | copies | packets | outcome |")
    print("|---|---|---:|---:|---|")
    for row in rows:
        print(row)
    print(f"\n{runs} runs over {total_packets} packets in {time.monotonic() - started:.0f} s; the largest "
          f"resident memory of a run: {peak_rss // 1024} MB.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
