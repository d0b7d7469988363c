#!/usr/bin/env python3
"""Heap allocations of one `sectab dump` run, counted by heaptrack and sorted by what made them.

heaptrack records the call stack of every allocation; its folded stacks (heaptrack_print -F, cost
type allocations) are sorted here, by the frames each stack holds, into what the run must allocate
and what it need not:

- section: the reassembler opening a section (sectab_NewPSISection under sectab_PushPacket): a
  record and a buffer per section, two per section completed or dropped.
- table: a decoder building a table it delivers (the table record, its entries and raw descriptors,
  under a sectab_Gather... function and outside the tool's printing).
- printing: the tool turning a delivered table into its tree and its text (the *_node builders,
  rendering, decoding descriptors for their fields) and writing it; allocations per table printed.
- attach: decoders attached as the stream names PIDs and subtables (once per PID or subtable).
- other, per packet: any other allocation made while a packet is pushed. Nothing should be here:
  a packet that completes no section and delivers no table allocates nothing.
- outside the packets: start-up (command line, static data) and the end of the run.

The packet, section and table counts come from `sectab dump --json --stats` on the same file.

usage: alloc_sites.py --sectab PATH [--mode json|stats] [--json-out FILE] FILE.ts
"""
import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

CLASSES = ["section", "table", "printing", "attach", "other, per packet", "outside the packets"]
DESCRIPTOR_DECODER = re.compile(r"^sectab_Decode\w+Dr\b")


def is_library(frame):
    """A function of the library's C interface (the allocation and decoding functions)."""
    return frame.startswith("sectab_") and not frame.startswith("sectab_tool")


def is_tool(frame):
    return frame.startswith("sectab_tool::")


def classify(frames):
    """The class of one allocation stack, frames from the outermost call to the allocation. The
    innermost code of the tool or of the library says who allocated: the library, for a section, a
    table or an attached decoder, unless the tool called it to decode a descriptor it prints; the
    tool, inside a library callback (a table delivered) to print, or attaching a decoder."""
    push = next((i for i, f in enumerate(frames) if f.startswith("sectab_tool::Dump::push(")), None)
    if push is None:
        return "outside the packets"
    lib = max((i for i, f in enumerate(frames) if i > push and is_library(f)), default=None)
    tool = max(i for i, f in enumerate(frames) if is_tool(f))
    if lib is not None and lib > tool:
        inner = frames[tool + 1:]
        if any(DESCRIPTOR_DECODER.match(f) for f in inner):
            return "printing"
        if any(f.startswith("sectab_Attach") for f in inner):
            return "attach"
        if any(f.startswith("sectab_NewPSISection") for f in inner):
            return "section"
        if any(f.startswith(("sectab_Gather", "sectab_Decode", "sectab_New", "sectab_")) for f in inner):
            return "table"
        return "other, per packet"
    inner = frames[(lib if lib is not None else push) + 1:]
    if any(f.startswith("sectab_tool::Dump::attach") and "{lambda" not in f for f in inner):
        return "attach"
    return "printing" if lib is not None else "other, per packet"


def folded_counts(sectab, mode, path):
    """(class -> allocations, stacks of the class 'other, per packet') of one heaptrack run."""
    with tempfile.TemporaryDirectory(prefix="sectab-heaptrack-") as tmp:
        record = os.path.join(tmp, "run")
        subprocess.run(["heaptrack", "-o", record, sectab, "dump", mode, path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        data = next(os.path.join(tmp, f) for f in os.listdir(tmp) if f.startswith("run"))
        folded = os.path.join(tmp, "stacks.txt")
        subprocess.run(["heaptrack_print", data, "--flamegraph-cost-type", "allocations", "-F", folded],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        counts = collections.Counter({c: 0 for c in CLASSES})
        strays = collections.Counter()
        with open(folded) as f:
            for line in f:
                stack, _, n = line.rstrip("\n").rpartition(" ")
                # Each frame is "function (file)" when the build has line tables.
                frames = [re.sub(r" \([^()]*\)$", "", fr) for fr in stack.split(";") if fr]
                c = classify(frames)
                counts[c] += int(n)
                if c == "other, per packet":
                    strays[";".join(frames[-6:])] += int(n)
    return counts, strays


def stream_counts(sectab, path):
    """Packets, sections and tables printed, from the statistics of the dump."""
    out = subprocess.run([sectab, "dump", "--json", "--stats", path], capture_output=True, check=True).stdout
    stats = json.loads(out.decode().strip().splitlines()[-1])["stats"]
    return stats["packets"], stats["sections"], sum(stats["tables"].values())


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sectab", required=True)
    p.add_argument("--mode", default="json", choices=["json", "stats"], help="dump --json or dump --stats")
    p.add_argument("--json-out", help="also write the counts to this file as JSON")
    p.add_argument("file")
    args = p.parse_args()
    for tool in ("heaptrack", "heaptrack_print"):
        if shutil.which(tool) is None:
            print(f"alloc_sites.py: {tool} is not installed", file=sys.stderr)
            return 1
    counts, strays = folded_counts(args.sectab, "--" + args.mode, args.file)
    packets, sections, tables = stream_counts(args.sectab, args.file)
    total = sum(counts.values())
    print(f"{args.file}: {packets} packets, {sections} sections, {tables} tables printed; "
          f"sectab dump --{args.mode}: {total} allocations")
    print(f"{'made by':<22} {'allocations':>12} {'per packet':>11} {'per section':>12}")
    for c in CLASSES:
        print(f"{c:<22} {counts[c]:>12} {counts[c] / packets:>11.3f} {counts[c] / max(sections, 1):>12.3f}")
    for stack, n in strays.most_common(5):
        print(f"  other: {n} at {stack}")
    if args.json_out:
        with open(args.json_out, "w") as f:
            json.dump({"file": args.file, "mode": args.mode, "packets": packets, "sections": sections,
                       "tables": tables, "total": total, "classes": counts}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
