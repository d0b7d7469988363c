#!/usr/bin/env python3
"""The allocation census: which allocation points of the library the unit tests reach, and which of
them they fail.

Runs the unit test binary once with SECTAB_ALLOC_CENSUS set (tests/support/alloc_failure.cpp then
records the call stack of every allocation, and whether it was failed), maps the stacks to source
lines with addr2line, keeps the allocation points inside src/, sets them beside every allocating
line found in src/ by reading the sources (so that a point no test reaches shows up too), and
prints the "Allocation failure" section of docs/reliability.md as Markdown (scripts/reliability.sh
puts it there; --output writes it to a file as well).

An allocation point is the line of src/ that asks for memory: a heap_new<T>(), malloc, calloc or
nothrow new, or the call of one of the helpers whose only work is to allocate (ALLOCATORS below)
from the code that handles the failure, with the chain of lines in between. A line inside a
template is one point per instantiation (one per descriptor codec, one per table), since each
handles its failure in its own code.

    scripts/alloc_census.py [--binary build/asan/tests/sectab_tests] [--output FILE]
                            [--census FILE] [-- gtest arguments]

Exits with 1 when an allocation point was never reached or never failed.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")

# Functions whose whole work is to allocate and hand the result (or null) back: their callers in
# src/ are the allocation points, shown with the chain of lines that leads to the allocation.
ALLOCATORS = ("sectab_NewPSISection", "sectab_NewDescriptor", "SectionChain::open", "add_descriptor",
              "DescriptorList::operator()", "walk_descriptor_loop", "walk_entry_loop", "walk_entry_descriptors")
# The helper every record allocation goes through; never a point of its own.
HELPER_FILE = os.path.join(SRC, "internal", "heap.hpp")
# Its name, for the frames whose lines the debug information gives wrongly (a template folded into
# one copy at link time).
HELPER_FUNCTION = re.compile(r"\bsectab::detail::heap_new<")
# What an allocating line of src/ looks like when the sources are read.
ALLOCATING = re.compile(
    r"heap_new<|std::malloc\(|std::calloc\(|new \(std::nothrow\)|sectab_NewPSISection\(|sectab_NewDescriptor\(")
# Files outside the library proper that live in src/ (the stream monitor of the tool).
NOT_LIBRARY = {os.path.join(SRC, "monitor.hpp")}


def static_lines():
    """Every allocating line of src/, as (path, line): calls and allocations, not definitions."""
    found = []
    for dirpath, _, names in os.walk(SRC):
        for name in sorted(names):
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(dirpath, name)
            if path in NOT_LIBRARY or path == HELPER_FILE:
                continue
            with open(path, encoding="utf-8") as f:
                for number, text in enumerate(f, 1):
                    code = text.split("//", 1)[0]
                    if not ALLOCATING.search(code):
                        continue
                    if re.search(r"SECTAB_API\s+\w+\*\s+(" + "|".join(ALLOCATORS) + r")\(", code):
                        continue  # the definition of an allocator
                    found.append((path, number))
    return sorted(found)


def run_tests(binary, census, gtest_args):
    if os.path.exists(census):
        os.remove(census)
    env = dict(os.environ, SECTAB_ALLOC_CENSUS=census)
    # The out-of-memory lines of the library go to stderr by the thousand; only the verdict matters.
    proc = subprocess.run([binary, "--gtest_brief=1", *gtest_args], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, check=False)
    tail = proc.stdout.strip().splitlines()[-3:]
    return proc.returncode, tail


def read_census(census):
    """{stack (tuple of (object, offset)): [reached, failed]}, summed over the processes."""
    stacks = collections.defaultdict(lambda: [0, 0])
    overflow = 0
    with open(census, encoding="utf-8") as f:
        for line in f:
            if line.startswith("# overflow"):
                overflow += int(line.split("\t")[1])
                continue
            frames, reached, failed = line.rstrip("\n").split("\t")
            key = []
            for frame in frames.split(" "):
                obj, _, offset = frame.rpartition(":")
                key.append((obj, int(offset, 16)) if obj else (None, 0))
            entry = stacks[tuple(key)]
            entry[0] += int(reached)
            entry[1] += int(failed)
    return stacks, overflow


def load_base(binary):
    """The address the offsets are relative to: 0 for a position-independent binary."""
    header = subprocess.run(["readelf", "-hW", binary], stdout=subprocess.PIPE, text=True, check=True).stdout
    if "EXEC (" not in header:
        return 0
    segments = subprocess.run(["readelf", "-lW", binary], stdout=subprocess.PIPE, text=True, check=True).stdout
    loads = [int(m.group(1), 16) for m in re.finditer(r"^\s*LOAD\s+\S+\s+(0x[0-9a-f]+)", segments, re.M)]
    return min(loads) if loads else 0


def resolve(binary, offsets):
    """{offset: [(function, path, line)]}, innermost inlined frame first."""
    base = load_base(binary)
    result = {}
    offsets = sorted(offsets)
    for start in range(0, len(offsets), 2000):
        batch = offsets[start:start + 2000]
        out = subprocess.run(["addr2line", "-a", "-i", "-f", "-C", "-e", binary] +
                             ["0x%x" % (o + base) for o in batch],
                             stdout=subprocess.PIPE, text=True, check=True).stdout.splitlines()
        current = None
        i = 0
        while i < len(out):
            if re.fullmatch(r"0x[0-9a-f]+", out[i]):
                current = int(out[i], 16) - base
                result[current] = []
                i += 1
                continue
            function = out[i]
            where = out[i + 1] if i + 1 < len(out) else "??:0"
            where = where.split(" (discriminator", 1)[0]
            path, _, line = where.rpartition(":")
            path = os.path.normpath(path) if path not in ("", "??") else "??"
            result[current].append((function, path, int(line) if line.isdigit() else 0))
            i += 2
    return result


def short_function(name):
    """The function name without its parameters and the library's namespaces."""
    depth = 0
    for i in range(len(name) - 1, -1, -1):  # drop the last top-level parameter list
        if name[i] == ")":
            depth += 1
        elif name[i] == "(":
            depth -= 1
            if depth == 0:
                name = name[:i]
                break
    if re.search(r"TestBody|_Test::|sectab::test::", name):
        # Instantiated for a client's callable: one point for all of them, named without arguments.
        name = strip_template_arguments(name)
    for prefix in ("sectab::detail::", "sectab::bits::", "sectab::", "(anonymous namespace)::"):
        name = name.replace(prefix, "")
    return name.strip()


def strip_template_arguments(name):
    out, depth = [], 0
    for ch in name:
        if ch == "<":
            depth += 1
        elif ch == ">" and depth > 0:
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return re.sub(r"\s+", " ", "".join(out)).strip()


def display(function):
    """The name shown in the table: no return type, and a long template argument list cut to its
    first argument."""
    depth, start = 0, 0
    for i, ch in enumerate(function):  # the return type ends at the last top-level space
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        elif ch == " " and depth == 0 and "operator" not in function[start:i]:
            start = i + 1
    name = re.sub(r"\([^()]*\)::", "::", function[start:])  # the parameters of an enclosing function

    def cut(match):
        args = match.group(1)
        if len(args) <= 48 or "\x01" in args:  # short, or holding a list already cut
            return match.group(0)
        return "<%s, …>" % args.split(",")[0]

    previous = None
    while previous != name:  # innermost lists first
        previous = name
        name = re.sub(r"<([^<>]*)>", lambda m: cut(m).replace("<", "\x01").replace(">", "\x02"), name)
    return name.replace("\x01", "<").replace("\x02", ">")


def bare_name(function):
    """The qualified name alone: no return type, template arguments or parameters."""
    return strip_template_arguments(short_function(function)).split(" ")[-1]


def in_src(path):
    return path.startswith(SRC + os.sep) and path not in NOT_LIBRARY


def point_of(frames):
    """The allocation point of a resolved stack: (path, line, function, inner) or None when the
    allocation is not the library's. `inner` is the chain of allocator lines the point reaches,
    outermost first, when the point is a call of one."""
    chain = [f for f in frames if f[1] != HELPER_FILE and not HELPER_FUNCTION.search(f[0])]
    if not chain or not in_src(chain[0][1]):
        return None
    at = 0
    while bare_name(chain[at][0]) in ALLOCATORS and at + 1 < len(chain) and in_src(chain[at + 1][1]):
        at += 1
    function, path, line = chain[at]
    inner = " → ".join("%s:%d" % (rel(p), n) for _, p, n in reversed(chain[:at]))
    return (path, line, short_function(function), inner)


def rel(path):
    return os.path.relpath(path, ROOT)


def census_points(binary, stacks):
    objects = collections.defaultdict(set)
    for stack in stacks:
        for obj, offset in stack:
            if obj is not None:
                objects[obj].add(offset)
    own = os.path.realpath(binary)
    resolved = {}
    for obj, offsets in objects.items():
        if os.path.realpath(obj) == own or os.path.basename(obj) == os.path.basename(binary):
            resolved[obj] = resolve(binary, offsets)
    points = collections.defaultdict(lambda: [0, 0])
    for stack, (reached, failed) in stacks.items():
        frames = []
        for obj, offset in stack:
            frames.extend(resolved.get(obj, {}).get(offset, [("??", "??", 0)]))
        point = point_of(frames)
        if point is None:
            continue
        points[point][0] += reached
        points[point][1] += failed
    return points


def outcome(reached, failed):
    if reached == 0:
        return "never reached"
    if failed == 0:
        return "reached, never failed"
    return "failed"


def markdown(points, lines, binary, verdict, overflow):
    def points_for(path, number):
        here = "%s:%d" % (rel(path), number)
        return [c for pt, c in points.items() if (pt[0], pt[1]) == (path, number) or here in pt[3].split(" → ")]

    rows = []
    for point, (reached, failed) in points.items():
        rows.append((rel(point[0]), point[1], point[2], point[3], reached, failed))
    for path, number in lines:
        if not points_for(path, number):
            rows.append((rel(path), number, "", "", 0, 0))
    rows.sort(key=lambda r: (r[0], r[1], r[2], r[3]))

    lines_reached = sum(1 for p, n in lines if points_for(p, n))
    lines_failed = sum(1 for p, n in lines if points_for(p, n) and all(c[1] > 0 for c in points_for(p, n)))
    points_failed = sum(1 for c in points.values() if c[1] > 0)
    out = []
    out.append("## Allocation failure")
    out.append("")
    out.append("The library takes memory with malloc and calloc only, and the C++ interface with nothrow new; each "
               "allocation can fail, and what the library then does is fixed: the function returns "
               "null, a section is dropped (the next copy of the table is collected whole), a table stays as it "
               "was, and nothing leaks. The unit tests inject the failures (tests/support/alloc_failure.hpp: the "
               "test binary is linked with `--wrap=malloc,--wrap=calloc` and replaces the nothrow new), stepping "
               "through every allocation of each decoder, generator and descriptor codec; the leak checker of the "
               "ASan build sees what a failure leaves behind.")
    out.append("")
    out.append("The census below is made by `scripts/alloc_census.py`: it runs the unit test binary with "
               "`SECTAB_ALLOC_CENSUS` set, so that the injector records the call stack of every allocation and "
               "whether it was failed, and maps the stacks to lines of src/ with addr2line. An allocation point "
               "is a line of src/ that asks for memory: `heap_new<T>()`, malloc, calloc, nothrow new, or the call "
               "of a helper whose only work is to allocate (`sectab_NewPSISection`, `sectab_NewDescriptor`, the "
               "section chain's `open`, the descriptor loop walker and Add shape) from the table or codec that "
               "handles its failure, shown with the chain of lines the allocation goes through. A line in a "
               "template counts once per instantiation (per table, per codec). Lines that "
               "allocate, found by reading the sources, and that no test reaches appear as never reached.")
    out.append("")
    out.append("The figures come from the debug build of the sanitizers (`build/asan`), where no call is inlined "
               "and each instance keeps its name; in the release build the C++ interface's templates are inlined "
               "into the tests, whose names then stand for them, so the same points appear split by test.")
    out.append("")
    out.append("Run on `%s`: %s." % (rel(binary) if binary.startswith(ROOT) else binary, verdict))
    out.append("")
    out.append("| | count |")
    out.append("|---|---:|")
    out.append("| allocating lines in src/ (read from the sources) | %d |" % len(lines))
    out.append("| of them reached by the tests | %d |" % lines_reached)
    out.append("| of them failed at every point they stand for | %d |" % lines_failed)
    out.append("| allocation points reached (per instantiation and caller) | %d |" % len(points))
    out.append("| of them failed at least once | %d |" % points_failed)
    out.append("| allocations made / failed in the run | %d / %d |" %
               (sum(c[0] for c in points.values()), sum(c[1] for c in points.values())))
    if overflow:
        out.append("| stacks the census could not hold | %d |" % overflow)
    out.append("")
    out.append("| site | function | reached | failed | outcome |")
    out.append("|---|---|---:|---:|---|")
    for path, number, function, inner, reached, failed in rows:
        site = "%s:%d" % (path, number) + (" → %s" % inner if inner else "")
        out.append("| %s | `%s` | %d | %d | %s |" %
                   (site, display(function).replace("|", "\\|") or "—", reached, failed, outcome(reached, failed)))
    out.append("")
    gaps = [r for r in rows if r[5] == 0]
    return "\n".join(out), gaps


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "asan", "tests", "sectab_tests"))
    parser.add_argument("--output", help="write the section to this file as well")
    parser.add_argument("--census", help="keep the raw census in this file (default: a temporary file)")
    parser.add_argument("gtest_args", nargs="*", help="arguments for the test binary (after --)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.path.exists(binary):
        sys.exit("no test binary at %s (build it first: cmake --preset asan && cmake --build build/asan)" % binary)
    with tempfile.TemporaryDirectory() as tmp:
        census = os.path.abspath(args.census) if args.census else os.path.join(tmp, "census.txt")
        code, tail = run_tests(binary, census, args.gtest_args)
        verdict = "the tests passed" if code == 0 else "the tests FAILED (exit %d)" % code
        if not os.path.exists(census):
            sys.exit("the test binary wrote no census (%s)" % "; ".join(tail))
        stacks, overflow = read_census(census)
    points = census_points(binary, stacks)
    text, gaps = markdown(points, static_lines(), binary, verdict, overflow)
    print(text)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text + "\n")
    return 1 if gaps or code != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
