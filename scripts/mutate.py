#!/usr/bin/env python3
"""Mutation testing: single-point mutants of the library's sources, each built and run against the
unit tests. A mutant is killed when a test fails (or the run times out), survives when every test
passes, and is stillborn when it does not compile (not counted).

The mutants come from these operators, applied to code (comments left alone):
  comparison  <  <=  >  >=  ==  != turned into their neighbour (< into <=, == into !=, ...)
  bound       a +1 or -1 step turned into +2 / -2 (or removed)
  mask        a hexadecimal mask losing its top bit (0x0F into 0x07, 0x1FFF into 0x0FFF)
  drop        a release, a reset to null or zero, or a return of a state flag removed
  swap        two neighbouring statements exchanged
  text        a diagnostic text changed (its first letter)
From all candidates of the files, --count are drawn with --seed, spread over the operators.

The mutants are built in a work tree of HEAD beside the build directories (build/mutation/), so the
checkout stays untouched. Prints a Markdown section for docs/reliability.md; with --survivors, also
writes each surviving mutant's diff there.

Run as: mutate.py [--paths psi|dvb | --files src/sectab.cpp ...] [--count 45] [--seed 1]
                  [--preset default|asan] [--heading "## Mutation testing"]
"""

import argparse
import random
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
PSI_PATHS = ["src/sectab.cpp", "src/psi.cpp", "src/tables/pat.cpp", "src/tables/pmt.cpp", "src/tables/cat.cpp",
             "src/internal/gather.hpp", "src/descriptor.cpp"]
DVB_PATHS = ["src/demux.cpp", "src/tables/sdt.cpp", "src/tables/eit.cpp", "src/tables/nit.cpp", "src/tables/bat.cpp",
             "src/tables/tot.cpp", "src/tables/sis.cpp", "src/internal/two_loop_table.hpp",
             "src/internal/section_chain.hpp", "src/internal/descriptor_codec.hpp"]
PATH_SETS = {"psi": PSI_PATHS, "dvb": DVB_PATHS}

COMPARISONS = [("<=", "<"), (">=", ">"), ("==", "!="), ("!=", "=="), ("<", "<="), (">", ">=")]


def code_part(line):
    """The line without a // comment (string literals kept)."""
    out, in_string = [], False
    i = 0
    while i < len(line):
        c = line[i]
        if c == '"' and (i == 0 or line[i - 1] != "\\"):
            in_string = not in_string
        if not in_string and line.startswith("//", i):
            break
        out.append(c)
        i += 1
    return "".join(out)


def outside_strings(line):
    """Index ranges of the line that are code outside string and character literals."""
    spans, start, quote = [], 0, None
    for i, c in enumerate(line):
        if quote:
            if c == quote and line[i - 1] != "\\":
                quote, start = None, i + 1
        elif c in "\"'":
            spans.append((start, i))
            quote = c
    if not quote:
        spans.append((start, len(line)))
    return spans


def candidates(path, lines):
    """Every (operator, line index, new line, description) of the file."""
    found = []
    in_block_comment = False
    for n, full in enumerate(lines):
        stripped = full.strip()
        if in_block_comment:
            in_block_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*") and "*/" not in stripped:
            in_block_comment = True
            continue
        if not stripped or stripped.startswith(("//", "#", "*", "/*")):
            continue
        code = code_part(full)
        for a, b in outside_strings(code):
            segment = code[a:b]
            # comparison: binary operators stand between spaces (templates, arrows and shifts do not)
            for old, new in COMPARISONS:
                for m in re.finditer(" " + re.escape(old) + " ", segment):
                    i = a + m.start() + 1
                    found.append(("comparison", n, full[:i] + new + full[i + len(old):], f"{old} into {new}"))
            # bound
            for m in re.finditer(r"([+-]) 1\b(?!\.)", segment):
                i = a + m.start()
                sign = m.group(1)
                found.append(("bound", n, full[:i] + f"{sign} 2" + full[i + 3:], f"{sign} 1 into {sign} 2"))
            # mask
            for m in re.finditer(r"0x([0-9A-Fa-f]+)\b", segment):
                value = int(m.group(1), 16)
                if value < 3 or value & (value + 1):  # masks of low bits only: 0x3, 0x7, 0x0F, 0x1FFF, ...
                    continue
                smaller = value >> 1
                i = a + m.start()
                text = f"0x{smaller:0{len(m.group(1))}X}"
                found.append(("mask", n, full[:i] + text + full[i + len(m.group(0)):], f"{m.group(0)} into {text}"))
        # drop
        if re.match(r"\s*(std::free\(|sectab_Delete\w+\(|free\()", full) or \
                re.match(r"\s*[\w.\->\[\]]+ = (nullptr|0|false);\s*$", code) or \
                re.match(r"\s*[\w.\->\[\]]+\.reset\(\);", full):
            indent = full[:len(full) - len(full.lstrip())]
            found.append(("drop", n, indent + ";\n", f"dropped: {stripped}"))
        # text
        m = re.search(r'report\([^"]*"(.*?)"', full)
        if m and m.group(1):
            i = m.start(1)
            first = full[i]
            other = "X" if first != "X" else "Y"
            found.append(("text", n, full[:i] + other + full[i + 1:], f"diagnostic text changed: {m.group(1)[:40]}"))
        # swap with the next line: two plain statements alike in indentation
        if n + 1 < len(lines):
            nxt = lines[n + 1]
            plain = re.compile(r"\s*[\w.\->\[\]*]+ (=|\+=|-=) [^;{}]*;\s*$")
            if plain.match(code) and plain.match(code_part(nxt)) and \
                    len(full) - len(full.lstrip()) == len(nxt) - len(nxt.lstrip()) and full.strip() != nxt.strip():
                # Only steps where the order matters: one reads what the other writes.
                target = lambda line: re.split(r"\s*(?:=|\+=|-=)\s", line.strip(), maxsplit=1)
                (lhs1, rhs1), (lhs2, rhs2) = target(code), target(code_part(nxt))
                reads = lambda rhs, lhs: re.search(r"(?<![\w.>])" + re.escape(lhs) + r"(?!\w)", rhs)
                if reads(rhs2, lhs1) or reads(rhs1, lhs2) or lhs1 == lhs2:
                    found.append(("swap", n, (nxt, full), f"swapped with the next line: {stripped}"))
    return found


def apply(lines, mutant):
    operator, n, new, _ = mutant
    out = list(lines)
    if operator == "swap":
        out[n], out[n + 1] = new
    else:
        out[n] = new
    return out


def run(cmd, cwd, timeout=None):
    try:
        return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return "timeout"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--files", nargs="*", help="the sources to mutate (default: those of --paths)")
    p.add_argument("--paths", default="psi", choices=sorted(PATH_SETS),
                   help="psi: the frame, PAT, PMT, CAT and descriptor loop; dvb: the demultiplexer, the DVB "
                        "tables, splice information and the shared table and codec skeletons")
    p.add_argument("--heading", default="## Mutation testing", help="the Markdown heading of the section printed")
    p.add_argument("--count", type=int, default=45)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--preset", default="default", choices=["default", "asan"])
    p.add_argument("--timeout", type=int, default=300, help="seconds for one run of the tests")
    p.add_argument("--survivors", action="store_true", help="print the diff of every survivor")
    p.add_argument("--asan-survivors", action="store_true",
                   help="run the survivors again against the unit tests built with ASan+UBSan (leaks, bounds)")
    args = p.parse_args()
    args.files = args.files or PATH_SETS[args.paths]

    work = ROOT / "build" / "mutation"
    tree = work / "tree"
    if tree.exists():
        subprocess.run(["git", "worktree", "remove", "--force", str(tree)], cwd=ROOT, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(tree, ignore_errors=True)
    work.mkdir(parents=True, exist_ok=True)
    subprocess.run(["git", "worktree", "add", "--detach", str(tree), "HEAD"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    build = tree / "build" / args.preset
    try:
        subprocess.run(["cmake", "--preset", args.preset, "-DSECTAB_BUILD_BENCH=OFF"], cwd=tree, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(build), "-j2", "--target", "sectab_tests"], cwd=tree, check=True,
                       stdout=subprocess.DEVNULL)
        tests = build / "tests" / "sectab_tests"
        if run([str(tests)], tree, args.timeout) != 0:
            raise SystemExit("mutate.py: the unit tests fail without any mutant")

        pool = []
        for f in args.files:
            lines = (tree / f).read_text().splitlines(keepends=True)
            pool += [(f, c) for c in candidates(f, lines)]
        rng = random.Random(args.seed)
        by_operator = {}
        for item in pool:
            by_operator.setdefault(item[1][0], []).append(item)
        for items in by_operator.values():
            rng.shuffle(items)
        chosen = []
        while len(chosen) < args.count and any(by_operator.values()):
            for op in sorted(by_operator):
                if by_operator[op] and len(chosen) < args.count:
                    chosen.append(by_operator[op].pop())

        def outcome_of(f, mutant, build_dir):
            path = tree / f
            original = path.read_text()
            path.write_text("".join(apply(original.splitlines(keepends=True), mutant)))
            try:
                if run(["cmake", "--build", str(build_dir), "-j2", "--target", "sectab_tests"], tree) != 0:
                    return "stillborn"
                status = run([str(build_dir / "tests" / "sectab_tests"), "--gtest_brief=1"], tree, args.timeout)
                return "survived" if status == 0 else "killed"
            finally:
                path.write_text(original)

        results = []
        started = time.monotonic()
        for f, mutant in chosen:
            outcome = outcome_of(f, mutant, build)
            results.append((f, mutant, outcome))
            print(f"mutate.py: {outcome}: {f}:{mutant[1] + 1} {mutant[0]} ({mutant[3]})", file=sys.stderr)
        # The survivors once more, where the sanitizers see leaks and out-of-bounds accesses.
        asan_killed = []
        if args.asan_survivors and any(r[2] == "survived" for r in results):
            asan = tree / "build" / "asan"
            subprocess.run(["cmake", "--preset", "asan", "-DSECTAB_BUILD_BENCH=OFF"], cwd=tree, check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", str(asan), "-j2", "--target", "sectab_tests"], cwd=tree, check=True,
                           stdout=subprocess.DEVNULL)
            for f, mutant, outcome in results:
                if outcome == "survived" and outcome_of(f, mutant, asan) == "killed":
                    asan_killed.append((f, mutant))
                    print(f"mutate.py: killed under asan: {f}:{mutant[1] + 1} {mutant[0]}", file=sys.stderr)
    finally:
        subprocess.run(["git", "worktree", "remove", "--force", str(tree)], cwd=ROOT, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    counted = [r for r in results if r[2] != "stillborn"]
    killed = sum(1 for r in counted if r[2] == "killed")
    print(f"{args.heading}\n")
    print(f"{len(pool)} candidate mutants in {', '.join(args.files)}; {len(chosen)} drawn (seed {args.seed}), "
          f"{len(chosen) - len(counted)} of them stillborn (no build). Unit tests of the `{args.preset}` build, "
          f"{time.monotonic() - started:.0f} s.\n")
    print(f"**Score: {killed} of {len(counted)} killed by the `{args.preset}` build", end="")
    if args.asan_survivors:
        print(f", {killed + len(asan_killed)} of {len(counted)} with the survivors run again under ASan+UBSan", end="")
    print(".**\n")
    print("| operator | killed | survived |")
    print("|---|---:|---:|")
    for op in sorted({r[1][0] for r in counted}):
        k = sum(1 for r in counted if r[1][0] == op and r[2] == "killed")
        s = sum(1 for r in counted if r[1][0] == op and r[2] == "survived")
        print(f"| {op} | {k} | {s} |")
    survivors = [r for r in counted if r[2] == "survived" and (r[0], r[1]) not in asan_killed]
    if survivors:
        print("\nSurvivors:\n")
        for f, mutant, _ in survivors:
            print(f"- `{f}:{mutant[1] + 1}` {mutant[0]}: {mutant[3]}")
            if args.survivors:
                lines = (ROOT / f).read_text().splitlines(keepends=True)
                new = apply(lines, mutant)
                print("  ```diff")
                for k in range(len(lines)):
                    if lines[k] != new[k]:
                        print(f"  - {lines[k].rstrip()}\n  + {new[k].rstrip()}")
                print("  ```")
    return 0


if __name__ == "__main__":
    sys.exit(main())
