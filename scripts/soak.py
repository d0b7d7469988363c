#!/usr/bin/env python3
"""A long soak: the test streams looped into `sectab dump --json -` (every decoder of the library
attached: PAT, CAT, PMTs, and a demultiplexer with SDT, EIT, NIT, BAT, TDT/TOT and splice
information decoders) and into `sectab check -`, through a pipe, with the resident memory of the
process sampled as the bytes go in. Memory must stay flat: once the first tenth of the soak is in,
it may not grow by more than the slack.

Prints a Markdown section for docs/reliability.md (the curve: bytes in, resident memory) and exits
1 when memory grew.

Run as: soak.py --sectab build/default/sectab [--gigabytes 10] [--streams DIR] [--slack-kb 512]
"""

import argparse
import subprocess
import sys
import time
from pathlib import Path

CHUNK = 188 * 5000  # bytes written to the pipe at a time


def resident_kb(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def soak(sectab, command, loop, total, samples_wanted):
    """Pipes `total` bytes of `loop` (repeated) into the command; returns [(bytes, rss_kb)]."""
    proc = subprocess.Popen([sectab, *command, "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    curve, sent = [], 0
    every = max(total // samples_wanted, 1)
    next_sample = every
    view = memoryview(loop)
    try:
        while sent < total:
            at = sent % len(loop)
            piece = view[at:at + min(CHUNK, total - sent, len(loop) - at)]
            proc.stdin.write(piece)
            sent += len(piece)
            if sent >= next_sample:
                proc.stdin.flush()
                rss = resident_kb(proc.pid)
                if rss is not None:
                    curve.append((sent, rss))
                next_sample += every
        proc.stdin.close()
    except BrokenPipeError:
        pass
    status = proc.wait()
    if status < 0:
        raise SystemExit(f"soak.py: sectab {' '.join(command)} died of signal {-status}")
    return curve


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sectab", required=True)
    p.add_argument("--gigabytes", type=float, default=10)
    p.add_argument("--streams", default=str(Path(__file__).resolve().parents[1] / "tests" / "streams"))
    p.add_argument("--slack-kb", type=int, default=512)
    args = p.parse_args()
    # One loop of every test stream, each cut to whole packets.
    loop = b"".join(data[:len(data) - len(data) % 188] for data in
                    (f.read_bytes() for f in sorted(Path(args.streams).glob("*.ts"))))
    total = int(args.gigabytes * 1e9) // 188 * 188
    print("## Soak\n")
    print(f"{total / 1e9:.1f} GB ({total // 188} packets): the {len(list(Path(args.streams).glob('*.ts')))} "
          f"test streams looped ({len(loop) / 1e6:.1f} MB a loop) through a pipe into each command; resident "
          f"memory sampled as the bytes go in.\n")
    grew = False
    for command in (["dump", "--json"], ["check"]):
        started = time.monotonic()
        curve = soak(args.sectab, command, loop, total, 20)
        seconds = time.monotonic() - started
        if not curve:
            raise SystemExit("soak.py: no sample of resident memory")
        settled = [rss for sent, rss in curve if sent >= total // 10]
        base = settled[0] if settled else curve[0][1]
        peak = max(rss for _, rss in curve)
        ok = peak <= base + args.slack_kb
        grew = grew or not ok
        print(f"`sectab {' '.join(command)}`: {seconds:.0f} s ({total / seconds / 1e6:.0f} MB/s); resident memory "
              f"{curve[0][1]} KB at the first sample, {base} KB after a tenth, {peak} KB at most, "
              f"{curve[-1][1]} KB at the end: {'flat' if ok else 'GREW'}.\n")
        print("| GB in | resident KB |")
        print("|---:|---:|")
        shown = curve[::2]
        if shown[-1] != curve[-1]:
            shown.append(curve[-1])
        for sent, rss in shown:
            print(f"| {sent / 1e9:.1f} | {rss} |")
        print()
    return 1 if grew else 0


if __name__ == "__main__":
    sys.exit(main())
