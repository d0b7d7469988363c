"""Plumbing shared by the comparisons with independent decoders: prerequisites, the sectab dump,
the test streams and the report.

A comparison needs outside things (tshark, the test streams). Where one is missing the test exits
with SKIP_CODE, which CTest reports as skipped, never as passed. With SECTAB_REQUIRE_ORACLES=1 (or
CI=true) in the environment a missing prerequisite is a failure instead, so a CI run cannot skip
them by accident.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIP_CODE = 77


class Skip(Exception):
    """A prerequisite of the comparison is missing."""


def prerequisites_required():
    if os.environ.get("SECTAB_REQUIRE_ORACLES", "") not in ("", "0"):
        return True
    return os.environ.get("CI", "").lower() in ("1", "true", "yes")


def parse_args(description, extra=None):
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--sectab", required=True, help="the sectab tool")
    p.add_argument("--root", required=True, help="the project root (streams default to ROOT/tests/streams)")
    if extra is not None:
        extra(p)
    return p.parse_args()


def run_main(body):
    """Runs body() -> list of failure messages and turns the outcome into the exit status."""
    try:
        failures = body()
    except Skip as why:
        if prerequisites_required():
            print(f"FAIL: {why} (prerequisites are required here: SECTAB_REQUIRE_ORACLES or CI is set)")
            return 1
        print(f"SKIP: {why}")
        return SKIP_CODE
    if failures:
        print(f"\nFAIL: {len(failures)} disagreement(s):")
        for f in failures:
            print(f"  {f}")
        return 1
    print("\nPASS")
    return 0


def streams_dir(root):
    env = os.environ.get("SECTAB_STREAMS")
    d = Path(env) if env else Path(root).resolve() / "tests" / "streams"
    if not d.is_dir():
        raise Skip(f"no test streams: {d} is not a directory (set SECTAB_STREAMS to the streams folder)")
    streams = sorted(d.glob("*.ts"))
    if not streams:
        raise Skip(f"no test streams: {d} holds no .ts file (set SECTAB_STREAMS to the streams folder)")
    return d, streams


def find_tshark():
    path = shutil.which("tshark")
    if path is None:
        raise Skip("tshark is not installed (Debian package tshark; scripts/deps.sh installs it)")
    return path


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, **kw)


class ToolError(Exception):
    pass


def sectab_dump(sectab, path):
    """The tables `sectab dump --json` delivers for one file, as a list of dicts, in output order."""
    r = run([sectab, "dump", "--json", str(path)])
    if r.returncode != 0:
        raise ToolError(f"sectab dump {path} exited with {r.returncode}: {r.stderr.decode(errors='replace').strip()}")
    tables = []
    for n, line in enumerate(r.stdout.decode().splitlines(), 1):
        try:
            obj = json.loads(line)
        except json.JSONDecodeError as e:
            raise ToolError(f"sectab dump --json {path}: line {n} is not JSON ({e}): {line[:200]}")
        if not isinstance(obj, dict) or "table" not in obj or "pid" not in obj:
            raise ToolError(f"sectab dump --json {path}: line {n} is not a table object: {line[:200]}")
        tables.append(obj)
    return tables


def compare_lists(what, expected, actual, expected_name, actual_name):
    """Messages for every way two lists of normalised tables differ (empty when they are equal)."""
    if expected == actual:
        return []
    out = []
    if len(expected) != len(actual):
        out.append(f"{what}: {expected_name} has {len(expected)} table(s), {actual_name} {len(actual)}")
    for i, (e, a) in enumerate(zip(expected, actual)):
        if e != a:
            path, ev, av = first_difference(e, a)
            out.append(f"{what}: table {i} differs at {path or 'the top'}: {expected_name} {brief(ev)}, "
                       f"{actual_name} {brief(av)}\n      {expected_name}: {brief(e)}\n      {actual_name}: {brief(a)}")
            break
    else:
        longer, name = (expected, expected_name) if len(expected) > len(actual) else (actual, actual_name)
        extra = longer[min(len(expected), len(actual))]
        out.append(f"{what}: first table only {name} has: {extra}")
    return out


def first_difference(e, a, path=""):
    """(path, expected value, actual value) of the first place where two nested values differ."""
    if isinstance(e, dict) and isinstance(a, dict) and e.keys() == a.keys():
        for k in e:
            if e[k] != a[k]:
                return first_difference(e[k], a[k], f"{path}.{k}" if path else str(k))
    if isinstance(e, list) and isinstance(a, list):
        for i, (x, y) in enumerate(zip(e, a)):
            if x != y:
                return first_difference(x, y, f"{path}[{i}]")
        if len(e) != len(a):
            n = min(len(e), len(a))
            return f"{path}[{n}]", e[n] if n < len(e) else NOTHING, a[n] if n < len(a) else NOTHING
    return path, e, a


class Nothing:
    """Where one list ends before the other."""

    def __repr__(self):
        return "<nothing: the list ends before>"


NOTHING = Nothing()


def brief(value, limit=600):
    """A value's repr, cut to limit characters (tables of hundreds of events make a report unreadable)."""
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + f"... ({len(text)} characters)"


def compare_streams(oracle, sectab, streams, comparisons):
    """Compares, stream by stream and table type by table type, what an oracle decodes with what
    `sectab dump` delivers. The oracle gives:
      name                        how the report calls it
      load(path) -> state         its decode of one stream (None: the stream is not compared)
      expected(state, c) -> (list, note)  its tables of comparison c, and a remark for the report
      actual(state, c, delivered) -> (list, note)  sectab's tables of comparison c, in the same
                                  shape, and a remark for the report
    A table type that no stream holds is a failure: the comparison would have proved nothing."""
    failures = []
    compared = {c.name: 0 for c in comparisons}
    for path in streams:
        try:
            state = oracle.load(path)
            if state is None:
                print(f"{path.name:18} no {oracle.name} decode, not compared")
                continue
            delivered = sectab_dump(sectab, path)
        except (RuntimeError, ValueError, ToolError) as e:
            failures.append(f"{path.name}: {e}")
            continue
        for c in comparisons:
            expected, note = oracle.expected(state, c)
            actual, actual_note = oracle.actual(state, c, delivered)
            note = "; ".join(filter(None, [note, actual_note]))
            msgs = compare_lists(f"{path.name} {c.name}", expected, actual, oracle.name, "sectab")
            compared[c.name] += len(expected)
            print(f"{path.name:18} {c.name:4} {oracle.name} {len(expected):3}  sectab {len(actual):3}  "
                  f"{'agree' if not msgs else 'DIFFER'}{'; ' + note if note else ''}")
            failures += msgs
    for name, n in compared.items():
        if n == 0:
            failures.append(f"no stream holds a {name} that {oracle.name} decodes: nothing was compared")
    return failures


def table_cases_argument(parser):
    parser.add_argument("--table-cases", required=True,
                        help="the oracle_table_cases program (tests/oracle/table_cases.cpp)")


def table_cases(generator, work):
    """Runs oracle_table_cases, which writes its streams into work: one dict per case (name, file,
    table, layout)."""
    r = run([generator, str(work)])
    if r.returncode != 0:
        raise RuntimeError(f"{generator} exited with {r.returncode}: {r.stderr.decode(errors='replace').strip()}")
    return [json.loads(line) for line in r.stdout.decode().splitlines()]


def check_each(items, name, check):
    """The failures of check(item) for every item, with one line per item on how it went."""
    failures = []
    for item in items:
        f = check(item)
        print(f"{name(item):48} {'ok' if not f else 'FAILED'}")
        failures += f
    return failures


def temp_dir():
    return tempfile.TemporaryDirectory(prefix="sectab-oracle-")


def flush():
    sys.stdout.flush()
