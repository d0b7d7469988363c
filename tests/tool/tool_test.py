"""The sectab command-line tool: what `sectab dump` and `sectab gen` print and return, for good,
bad and damaged input.

Run as: tool_test.py --sectab PATH --sample BUILD/sample.ts [unittest arguments, e.g. a class name]
"""

import argparse
import json
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SECTAB = None
SAMPLE = None
PACKET = 188
NULL_PACKET = bytes([0x47, 0x1F, 0xFF, 0x10]) + b"\xff" * (PACKET - 4)


def sectab(*args, stdin=None):
    return subprocess.run([SECTAB, *map(str, args)], input=stdin, capture_output=True)


def gen_pat(*args):
    """A PAT written by `sectab gen pat` to standard output."""
    r = sectab("gen", "pat", *args)
    assert r.returncode == 0, r.stderr
    return r.stdout


def packets(data):
    assert len(data) % PACKET == 0
    return [data[i:i + PACKET] for i in range(0, len(data), PACKET)]


def pid_of(packet):
    return ((packet[1] & 0x1F) << 8) | packet[2]


def stream(*parts):
    """Packets joined into one stream, with the continuity counters of each PID running on from 0
    (each `gen pat` output starts its own counter at 0)."""
    counters, out = {}, bytearray()
    for part in parts:
        for p in packets(part):
            p = bytearray(p)
            cc = counters.get(pid_of(p), 0)
            p[3] = (p[3] & 0xF0) | cc
            counters[pid_of(p)] = (cc + 1) & 0x0F
            out += p
    return bytes(out)


def lines(data):
    return data.decode().splitlines()


# Two versions of a PAT with null packets around them: the second version is sent once only, so a
# reader that loses the packet after damaged bytes loses that table.
PAT_V0 = ("--ts-id", "0x0001", "--version", "0", "--program", "0:0x10", "--program", "1:0x100")
PAT_V1 = ("--ts-id", "0x0001", "--version", "1", "--program", "0:0x10", "--program", "1:0x100", "--program", "2:0x200")


class ToolCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="sectab-tool-")
        self.tmp = Path(self._tmp.name)
        self.v0, self.v1 = gen_pat(*PAT_V0), gen_pat(*PAT_V1)

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, name, data):
        path = self.tmp / name
        path.write_bytes(data)
        return path

    def two_versions(self):
        return [self.v0, NULL_PACKET, self.v1, NULL_PACKET, NULL_PACKET]

    def dump(self, *args, stdin=None):
        r = sectab("dump", *args, stdin=stdin)
        return r.returncode, r.stdout, r.stderr.decode()

    def assert_one_error_line(self, stderr, pattern):
        got = stderr.splitlines()
        self.assertEqual(len(got), 1, f"expected exactly one line on stderr, got {got}")
        self.assertRegex(got[0], pattern)


class BadInput(ToolCase):
    """A file that cannot be decoded: one clear line on stderr, a non-zero exit."""

    def test_unreadable_or_not_a_stream(self):
        text = "This is a text file, not a transport stream.\n" * 40
        # A text with sync-byte characters, none of them a packet length before another one.
        sync_text = "Good God, Greg!\n" * 60
        cases = [
            ("missing file", None, r"^sectab: cannot open .*/missing\.ts: No such file or directory$"),
            ("empty file", b"", r"^sectab: .*/empty file is not an MPEG transport stream"),
            ("text file", text.encode(), r"^sectab: .*/text file is not an MPEG transport stream"),
            ("text with G", sync_text.encode(), r"^sectab: .*/text with G is not an MPEG transport stream"),
            ("less than a packet", self.v0[:100], r"^sectab: .*/less than a packet is not an MPEG transport stream"),
            ("directory", "dir", r"^sectab: error reading .*/directory: Is a directory$"),
        ]
        for name, content, pattern in cases:
            with self.subTest(name):
                if content is None:
                    path = self.tmp / "missing.ts"
                elif content == "dir":
                    path = self.tmp / name
                    path.mkdir()
                else:
                    path = self.write(name, content)
                rc, out, err = self.dump(path)
                self.assertNotEqual(rc, 0)
                self.assertEqual(out, b"")
                self.assert_one_error_line(err, pattern)

    def test_truncated_stream_prints_the_whole_packets_then_fails(self):
        whole = stream(*self.two_versions())
        for cut in (1, 100, PACKET - 1):
            with self.subTest(cut=cut):
                path = self.write("cut.ts", whole[:-cut])
                rc, out, err = self.dump("--json", path)
                self.assertNotEqual(rc, 0)
                self.assert_one_error_line(err, rf"^sectab: .*/cut\.ts is truncated: its last packet has "
                                                rf"{PACKET - cut} of 188 bytes$")
                # Everything in the whole packets before the cut is still printed.
                rc_ok, out_ok, _ = self.dump("--json", self.write("prefix.ts", whole[:len(whole) - PACKET]))
                self.assertEqual(rc_ok, 0)
                self.assertEqual(out, out_ok)
                self.assertEqual(len(lines(out)), 2)

    def test_standard_input_is_named_in_the_error(self):
        whole = stream(*self.two_versions())
        cases = [
            ("text", b"no packets here\n" * 30, r"^sectab: standard input is not an MPEG transport stream"),
            ("truncated", whole[:-50], r"^sectab: standard input is truncated: its last packet has 138 of 188 bytes$"),
        ]
        for name, data, pattern in cases:
            with self.subTest(name):
                rc, _, err = self.dump("-", stdin=data)
                self.assertNotEqual(rc, 0)
                self.assert_one_error_line(err, pattern)


class LostSync(ToolCase):
    """Bytes that are not packets, between packets: skipped and counted, every table still printed."""

    def test_garbage_between_packets(self):
        clean = stream(*self.two_versions())
        rc, expected, err = self.dump("--json", self.write("clean.ts", clean))
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual([json.loads(l)["version"] for l in lines(expected)], [0, 1])
        boundary = PACKET * 2  # after the first PAT and a null packet, before the second PAT
        garbage_cases = [
            ("zero bytes", b"\x00" * 100),
            ("more than a packet", b"\xaa" * 500),
            ("sync bytes not a packet apart", bytes([0x47, 1, 2, 0x47, 5]) * 30),
            ("a torn null packet", NULL_PACKET[:120]),
            ("a torn PAT packet", stream(self.v0)[:77]),
            ("a sync byte alone", b"\x47"),
        ]
        for name, garbage in garbage_cases:
            for where, data in (("between packets", clean[:boundary] + garbage + clean[boundary:]),
                                ("before the first packet", garbage + clean)):
                with self.subTest(garbage=name, where=where):
                    path = self.write("damaged.ts", data)
                    rc, out, err = self.dump("--json", path)
                    self.assertEqual(rc, 0)
                    self.assertEqual(out, expected)
                    self.assert_one_error_line(err, rf"^sectab: lost sync in .*/damaged\.ts, skipped {len(garbage)} bytes$")


class Sample(ToolCase):
    """The bundled sample: built in, as the build's sample.ts and as `gen sample` write it, one stream."""

    def test_the_three_forms_print_the_same(self):
        written = self.tmp / "x.ts"
        r = sectab("gen", "sample", "-o", written)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(written.read_bytes(), Path(SAMPLE).read_bytes())
        to_stdout = sectab("gen", "sample")
        self.assertEqual(to_stdout.stdout, Path(SAMPLE).read_bytes())
        for mode in ([], ["--json"]):
            with self.subTest(mode=mode):
                builtin = self.dump(*mode)
                self.assertEqual(builtin[0], 0)
                self.assertNotEqual(builtin[1], b"")
                self.assertEqual(self.dump(*mode, SAMPLE), builtin)
                self.assertEqual(self.dump(*mode, written), builtin)
                self.assertEqual(self.dump(*mode, "-", stdin=Path(SAMPLE).read_bytes()), builtin)


class JsonOutput(ToolCase):
    """`dump --json` prints one JSON object per table, named as the tables' records are."""

    def test_every_line_parses(self):
        clean = stream(*self.two_versions())
        for name, args in (("sample", []), ("two versions", [self.write("two.ts", clean)])):
            with self.subTest(name):
                rc, out, _ = self.dump("--json", *args)
                self.assertEqual(rc, 0)
                self.assertTrue(out.endswith(b"\n"))
                objs = [json.loads(l) for l in lines(out)]
                self.assertGreater(len(objs), 0)
                for o in objs:
                    self.assertIsInstance(o, dict)
                    self.assertIsInstance(o["table"], str)
                    self.assertIsInstance(o["pid"], int)
                # The text form prints the same tables: one unindented line each.
                text = self.dump(*args)[1].decode().splitlines()
                self.assertEqual(len([l for l in text if not l.startswith(" ")]), len(objs))

    def test_pat_object(self):
        cases = [
            (("--ts-id", "0x1234", "--version", "3", "--program", "0:0x10", "--program", "7:0x1FFF"),
             {"table": "pat", "pid": 0, "ts_id": 0x1234, "version": 3, "current_next": 1,
              "programs": [{"number": 0, "pid": 0x10}, {"number": 7, "pid": 0x1FFF}]}),
            (("--ts-id", "65535", "--version", "31", "--next"),
             {"table": "pat", "pid": 0, "ts_id": 0xFFFF, "version": 31, "current_next": 0, "programs": []}),
            (("--ts-id", "9", "--max-pps", "1", "--program", "1:0x101", "--program", "2:0x102", "--program", "3:0x103"),
             {"table": "pat", "pid": 0, "ts_id": 9, "version": 0, "current_next": 1,
              "programs": [{"number": 1, "pid": 0x101}, {"number": 2, "pid": 0x102}, {"number": 3, "pid": 0x103}]}),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                rc, out, err = self.dump("--json", "-", stdin=gen_pat(*args))
                self.assertEqual((rc, err), (0, ""))
                self.assertEqual([json.loads(l) for l in lines(out)], [expected])


class Usage(ToolCase):
    """Bad command lines: exit status 2, the reason on the first line of stderr, then the usage."""

    def test_bad_command_lines(self):
        cases = [
            ([], r"^sectab: missing command$"),
            (["frobnicate"], r"^sectab: unknown command frobnicate$"),
            (["dump", "a.ts", "b.ts"], r"^sectab: dump takes one file$"),
            (["dump", "--jsn"], r"^sectab: unknown option --jsn$"),
            (["gen"], r"^sectab: gen needs a table"),
            (["gen", "nit"], r"^sectab: unknown table nit$"),
            (["gen", "sample", "--ts-id", "1"], r"^sectab: gen sample takes no options but -o$"),
            (["gen", "pat"], r"^sectab: gen pat needs --ts-id$"),
            (["gen", "pat", "--ts-id", "0x10000"], r"^sectab: bad --ts-id$"),
            (["gen", "pat", "--ts-id", "-1"], r"^sectab: bad --ts-id$"),
            (["gen", "pat", "--ts-id", "1", "--version", "32"], r"^sectab: bad --version"),
            (["gen", "pat", "--ts-id", "1", "--max-pps", "254"], r"^sectab: bad --max-pps"),
            (["gen", "pat", "--ts-id", "1", "--program", "1:0x2000"], r"^sectab: bad --program"),
            (["gen", "pat", "--ts-id", "1", "--program", "1"], r"^sectab: bad --program"),
            (["gen", "pat", "--ts-id"], r"^sectab: missing value after --ts-id$"),
            (["gen", "pat", "--ts-id", "1", "-o"], r"^sectab: missing file after -o$"),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                r = sectab(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                err = r.stderr.decode().splitlines()
                self.assertRegex(err[0], pattern)
                self.assertTrue(any(l.startswith("usage: sectab dump") for l in err[1:]), err)

    def test_output_that_cannot_be_created(self):
        r = sectab("gen", "sample", "-o", self.tmp / "no-such-dir" / "x.ts")
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode(), r"^sectab: cannot create .*/no-such-dir/x\.ts: No such file or directory\n$")


def main():
    global SECTAB, SAMPLE
    p = argparse.ArgumentParser(description=__doc__, add_help=False)
    p.add_argument("--sectab", required=True)
    p.add_argument("--sample", required=True)
    args, rest = p.parse_known_args()
    SECTAB, SAMPLE = args.sectab, args.sample
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
