"""The sectab command-line tool: what `sectab dump` and `sectab gen` print and return, for good,
bad and damaged input.

Run as: tool_test.py --sectab PATH --sample BUILD/sample.ts [unittest arguments, e.g. a class name]
"""

import argparse
import datetime
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SECTAB = None
SAMPLE = None
SOURCE = Path(__file__).resolve().parents[2]
PACKET = 188
# Every table type of the dump, as the "table" value of its JSON objects and in --tables.
ALL_TABLES = ("pat", "pmt", "cat", "nit", "sdt", "bat", "eit", "tdt", "tot", "sis")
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


def project_version():
    """The version that the top CMakeLists.txt gives the project."""
    cmake = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(sectab VERSION (\S+)", cmake).group(1)


class Usage(ToolCase):
    """Bad command lines: exit status 2 and the reason on the first line of stderr, followed by where
    the usage is for a line that does not parse; --help and --version."""

    def test_bad_command_lines(self):
        cases = [  # arguments, the reason, the command whose --help is pointed to (None: a bad value)
            ([], r"^sectab: missing command \(dump, gen, check or report\)$", "sectab"),
            (["frobnicate"], r"^sectab: unknown command frobnicate$", "sectab"),
            (["--jsn"], r"^sectab: unknown option --jsn$", "sectab"),
            (["dump", "a.ts", "b.ts"], r"^sectab: unexpected argument b\.ts$", "sectab dump"),
            (["dump", "--jsn"], r"^sectab: unknown option --jsn$", "sectab dump"),
            (["dump", "--stat"], r"^sectab: unknown option --stat$", "sectab dump"),
            (["gen"], r"^sectab: gen needs a description or a table", "sectab gen"),
            (["gen", "--nit"], r"^sectab: unknown option --nit$", "sectab gen"),
            (["gen", "-", "--cycle", "2"], r"^sectab: unknown option --cycle$", "sectab gen"),
            (["gen", "-", "--cycles", "x"], r"^sectab: bad --cycles \(1 to 1000000\)$", None),
            (["gen", "-", "--cycles", "2", "--duration", "1", "--bitrate", "1000000"],
             r"^sectab: --cycles excludes --duration$", "sectab gen"),
            (["gen", "-", "--duration", "1"], r"^sectab: --duration requires --bitrate$", "sectab gen"),
            (["gen", "sample", "--ts-id", "1"], r"^sectab: unknown option --ts-id$", "sectab gen"),
            (["gen", "pat"], r"^sectab: --ts-id is required$", "sectab gen pat"),
            (["gen", "pat", "--ts-id", "1", "--cycles", "2"], r"^sectab: unknown option --cycles$", "sectab gen pat"),
            (["gen", "pat", "--ts-idd", "1"], r"^sectab: unknown option --ts-idd$", "sectab gen pat"),
            # Each --program takes one value.
            (["gen", "pat", "--program", "1:0x100", "2:0x200", "--ts-id", "1"], r"^sectab: unexpected argument 2:0x200$",
             "sectab gen pat"),
            (["gen", "pat", "--ts-id", "0x10000"], r"^sectab: bad --ts-id \(0 to 0xFFFF\)$", None),
            (["gen", "pat", "--ts-id", "-1"], r"^sectab: bad --ts-id", None),
            (["gen", "pat", "--ts-id", "1", "--version", "32"], r"^sectab: bad --version \(0 to 31\)$", None),
            (["gen", "pat", "--ts-id", "1", "--version", ""], r"^sectab: bad --version \(0 to 31\)$", None),
            (["gen", "pat", "--ts-id", "1", "--max-pps", "254"], r"^sectab: bad --max-pps", None),
            (["gen", "pat", "--ts-id", "1", "--program", "1:0x2000"], r'^sectab: bad --program "1:0x2000"', None),
            (["gen", "pat", "--ts-id", "1", "--program", "1"], r'^sectab: bad --program "1" \(NUM:PID', None),
            (["gen", "pat", "--ts-id"], r"^sectab: missing value after --ts-id$", "sectab gen pat"),
            (["gen", "pat", "--ts-id", "1", "-o"], r"^sectab: missing value after -o$", "sectab gen pat"),
            (["dump", "--tables"], r"^sectab: missing value after --tables$", "sectab dump"),
            (["dump", "--pids"], r"^sectab: missing value after --pids$", "sectab dump"),
        ]
        for args, pattern, command in cases:
            with self.subTest(args=args):
                r = sectab(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                err = r.stderr.decode().splitlines()
                self.assertRegex(err[0], pattern)
                hint = [f"Run '{command} --help' for more information."] if command else []
                self.assertEqual(err[1:], hint)

    def test_help_of_every_command(self):
        cases = [  # arguments, the usage line, options and words the help names
            ([], "Usage: sectab [OPTIONS] SUBCOMMAND", ["--version", "dump", "gen"]),
            (["dump"], "Usage: sectab dump [OPTIONS] [file]", ["--json", "--stats", "--tables", "--pids", "FILE.ts|-"]),
            (["gen"], "Usage: sectab gen [OPTIONS] [description] [SUBCOMMAND]",
             ["-o FILE", "--cycles", "--bitrate", "--duration", "--interval TABLE=MS", "pat", "sample",
              "--check-description", "pat     100 ms", "eit    5000 ms  EIT schedule"]),
            (["gen", "pat"], "Usage: sectab gen pat [OPTIONS]",
             ["--ts-id", "--version", "--next", "--max-pps", "--program NUM:PID", "-o FILE"]),
            (["report"], "Usage: sectab report [OPTIONS] file",
             ["-o FILE", "--bitrate BPS", "FILE.ts|-", "inline SVG", "Exit status"]),
        ]
        for args, usage, names in cases:
            for flag in ("--help", "-h"):
                with self.subTest(args=args, flag=flag):
                    r = sectab(*args, flag)
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    text = r.stdout.decode()
                    self.assertIn(usage + "\n", text)
                    for name in names:
                        self.assertIn(name, text)

    def test_version(self):
        r = sectab("--version")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout.decode(), f"sectab {project_version()}\n")

    def test_output_that_cannot_be_created(self):
        r = sectab("gen", "sample", "-o", self.tmp / "no-such-dir" / "x.ts")
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode(), r"^sectab: cannot create .*/no-such-dir/x\.ts: No such file or directory\n$")


# ---- sections and packets built here, for the DVB tables and the PAT-less streams ------------------

def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def section(table_id, extension, payload, version=0, number=0, last=0):
    """A long-form section with its CRC_32 (section_syntax_indicator and reserved bits set)."""
    length = 5 + len(payload) + 4
    head = bytes([table_id, 0xF0 | (length >> 8), length & 0xFF, extension >> 8, extension & 0xFF,
                  0xC1 | (version << 1), number, last])
    body = head + payload
    return body + crc32_mpeg(body).to_bytes(4, "big")


def section_packets(pid, sec, adaptation=b"", before=b""):
    """A section cut into packets: the first starts it (payload_unit_start_indicator) after an
    optional adaptation field and a pointer_field over `before`, the rest of the last is stuffing."""
    out, data, first = bytearray(), bytes(before) + sec, True
    while data or first:
        head = bytes([0x47, (0x40 if first else 0) | (pid >> 8), pid & 0xFF,
                      (0x30 if first and adaptation else 0x10)])
        prefix = head + (bytes([len(adaptation)]) + adaptation if first and adaptation else b"")
        if first:
            prefix += bytes([len(before)])
        room = PACKET - len(prefix)
        out += prefix + data[:room] + b"\xff" * max(0, room - len(data))
        data, first = data[room:], False
    return bytes(out)


def descriptor(tag, body):
    return bytes([tag, len(body)]) + bytes(body)


def service_descriptor(name, provider=b"sectab", service_type=0x01):
    return descriptor(0x48, bytes([service_type, len(provider)]) + provider + bytes([len(name)]) + name)


def short_event(name, text=b"", language=b"eng"):
    return descriptor(0x4D, language + bytes([len(name)]) + name + bytes([len(text)]) + text)


def sdt_section(services, ts_id=1, network_id=0x2F01, version=0, table_id=0x42):
    """services: (service_id, descriptor bytes) pairs, each EIT p/f flag set, running, not scrambled."""
    payload = network_id.to_bytes(2, "big") + b"\xff"
    for service_id, descriptors in services:
        payload += service_id.to_bytes(2, "big") + bytes([0xFD, 0x80 | (len(descriptors) >> 8),
                                                          len(descriptors) & 0xFF]) + descriptors
    return section(table_id, ts_id, payload, version)


def eit_section(service_id, events, table_id=0x4E, number=0, last=0, ts_id=1, network_id=0x2F01):
    """events: (event_id, start_time, duration, descriptor bytes), running and not scrambled."""
    payload = ts_id.to_bytes(2, "big") + network_id.to_bytes(2, "big") + bytes([last, table_id])
    for event_id, start, duration, descriptors in events:
        payload += (event_id.to_bytes(2, "big") + start.to_bytes(5, "big") + duration.to_bytes(3, "big")
                    + (0x8000 | len(descriptors)).to_bytes(2, "big") + descriptors)
    return section(table_id, service_id, payload, 0, number, last)


def json_lines(out):
    """Every line of `dump --json` as an object; the whole output must be strict UTF-8."""
    return [json.loads(l) for l in out.decode("utf-8", errors="strict").splitlines()]


def tables_of(objs):
    return [(o["table"], o["pid"]) for o in objs]


def hexs(b):
    return b.hex()


def text_field(name, raw, text):
    """A DVB string as `dump --json` shows it: the text and the bytes."""
    return {name: text, name + "_bytes": hexs(raw)}


class DvbTables(ToolCase):
    """The SDT and the EIT: each version of each subtable, with its table_id, services and events, and
    the decoded DVB service and event descriptors."""

    def service(self, service_id, flags, name, provider, extra=()):
        raw = bytes([1, len(provider)]) + provider + bytes([len(name)]) + name
        decoded = {"service_type": 1, "service_type_name": "digital television",
                   "service_provider_name_length": len(provider),
                   **text_field("service_provider_name", provider, provider.decode()),
                   "service_name_length": len(name)}
        return {"service_id": service_id, **flags, "descriptors": [
            {"tag": 0x48, "tag_name": "service_descriptor", "length": len(raw), "data": hexs(raw),
             "decoded": decoded}, *extra]}

    def test_sample_sdt_json(self):
        rc, out, err = self.dump("--json")
        self.assertEqual((rc, err), (0, ""))
        sdts = [o for o in json_lines(out) if o["table"] == "sdt"]
        # Repetitions of a version are printed once: the SDT of the actual transport stream, then
        # that of another one.
        self.assertEqual([o["table_id"] for o in sdts], [0x42, 0x46])
        sdt = sdts[0]
        self.assertEqual(list(sdt), ["table", "pid", "table_id", "table_id_name", "ts_id", "version",
                                     "current_next", "network_id", "services"])
        running = {"running_status": 4, "running_status_name": "running"}
        one = self.service(1, {"eit_schedule": 1, "eit_present": 1, **running, "free_ca": 0},
                           b"Sectab One", b"sectab")
        one["descriptors"][0]["decoded"].update(text_field("service_name", b"Sectab One", "Sectab One"))
        bouquet = b"Sectab Bouquet"
        one["descriptors"].append({"tag": 0x47, "tag_name": "bouquet_name_descriptor", "length": len(bouquet),
                                   "data": hexs(bouquet), "decoded": {
            "name_length": len(bouquet), **text_field("char", bouquet, "Sectab Bouquet")}})
        turkish = b"\x05\xc7ocuk Kanal\xfd"  # ISO/IEC 8859-9
        two = self.service(2, {"eit_schedule": 0, "eit_present": 1, **running, "free_ca": 1},
                           turkish, b"sectab")
        two["descriptors"][0]["decoded"].update(text_field("service_name", turkish, "Çocuk Kanalı"))
        self.assertEqual(sdt, {"table": "sdt", "pid": 0x11, "table_id": 0x42, "table_id_name": "SDT actual",
                               "ts_id": 1, "version": 0, "current_next": 1, "network_id": 0x2F01,
                               "services": [one, two]})
        self.assertEqual(list(sdt["services"][0]), ["service_id", "eit_schedule", "eit_present", "running_status",
                                                    "running_status_name", "free_ca", "descriptors"])

    def test_sample_eit_json(self):
        rc, out, err = self.dump("--json")
        self.assertEqual((rc, err), (0, ""))
        eits = [o for o in json_lines(out) if o["table"] == "eit"]
        # p/f of both services, program 1's segmented schedule, then the next p/f version.
        self.assertEqual([(e["table_id"], e["service_id"], e["version"], [v["event_id"] for v in e["events"]])
                          for e in eits],
                         [(0x4E, 1, 0, [0x101, 0x102]), (0x4E, 2, 0, [0x201]),
                          (0x50, 1, 0, [0x101, 0x102, 0x103, 0x110]), (0x4E, 1, 1, [0x102, 0x103])])
        head = {k: v for k, v in eits[0].items() if k != "events"}
        self.assertEqual(list(eits[0]), ["table", "pid", "table_id", "table_id_name", "service_id", "version",
                                         "current_next", "ts_id", "network_id", "segment_last_section_number",
                                         "last_table_id", "events"])
        self.assertEqual(head, {"table": "eit", "pid": 0x12, "table_id": 0x4E, "table_id_name": "EIT p/f actual",
                                "service_id": 1, "version": 0, "current_next": 1, "ts_id": 1, "network_id": 0x2F01,
                                "segment_last_section_number": 1, "last_table_id": 0x4E})
        self.assertEqual(eits[2]["last_table_id"], 0x50)
        event = eits[0]["events"][0]
        self.assertEqual(list(event), ["event_id", "start_time", "duration", "running_status", "running_status_name",
                                       "free_ca", "descriptors"])
        self.assertEqual({k: v for k, v in event.items() if k != "descriptors"},
                         {"event_id": 0x101, "start_time": "2026-12-22 10:00:00", "duration": "01:30:00",
                          "running_status": 4, "running_status_name": "running", "free_ca": 0})
        name = b"Caf\xc2e Society"  # the acute accent is sent before its letter
        short, extended, rating = (d["decoded"] for d in event["descriptors"])
        self.assertEqual(short, {"iso_639_code": "eng", "event_name_length": len(name),
                                 **text_field("event_name", name, "Café Society"), "text_length": 15,
                                 **text_field("text", b"Talk and music.", "Talk and music.")})
        self.assertEqual(extended, {"descriptor_number": 0, "last_descriptor_number": 0, "iso_639_code": "eng",
                                    "entry_count": 1, "items": [{
                                        "item_description_length": 4, **text_field("item_description", b"Host", "Host"),
                                        "item_length": 9, **text_field("item", b"Ann Smith", "Ann Smith")}],
                                    "text_length": 21,
                                    **text_field("text", b"Live from the studio.", "Live from the studio.")})
        self.assertEqual(rating, {"ratings_number": 1, "parental_rating": [{"country_code": "GBR", "rating": 9}]})
        news = eits[0]["events"][1]["descriptors"][0]["decoded"]
        self.assertEqual(news["event_name"], "Nachrichten – Überblick")  # UTF-8, selected by 0x15
        self.assertEqual(eits[1]["events"][0]["descriptors"][0]["decoded"]["event_name"], "Çizgi Film")

    def test_sample_text(self):
        rc, out, err = self.dump()
        self.assertEqual((rc, err), (0, ""))
        text = out.decode("utf-8")
        heads = [l for l in text.splitlines() if l.startswith(("SDT", "EIT"))]
        self.assertEqual(heads, [
            "SDT pid=0x0011 table_id=0x42 (SDT actual) ts_id=0x0001 version=0 current_next=1 network_id=0x2f01",
            "SDT pid=0x0011 table_id=0x46 (SDT other) ts_id=0x0003 version=2 current_next=1 network_id=0x2f02",
            "EIT pid=0x0012 table_id=0x4e (EIT p/f actual) service_id=0x0001 version=0 current_next=1 ts_id=0x0001 "
            "network_id=0x2f01 segment_last_section_number=1 last_table_id=0x4e",
            "EIT pid=0x0012 table_id=0x4e (EIT p/f actual) service_id=0x0002 version=0 current_next=1 ts_id=0x0001 "
            "network_id=0x2f01 segment_last_section_number=1 last_table_id=0x4e",
            "EIT pid=0x0012 table_id=0x50 (EIT schedule actual) service_id=0x0001 version=0 current_next=1 "
            "ts_id=0x0001 network_id=0x2f01 segment_last_section_number=1 last_table_id=0x50",
            "EIT pid=0x0012 table_id=0x4e (EIT p/f actual) service_id=0x0001 version=1 current_next=1 ts_id=0x0001 "
            "network_id=0x2f01 segment_last_section_number=1 last_table_id=0x4e",
        ])
        self.assertIn('service_name_length=13 service_name="Çocuk Kanalı"\n', text)
        self.assertIn("tag=0x48 service_descriptor length=22 data=", text)
        self.assertIn("decoded: service_type=0x01 (digital television) service_provider_name_length=6 ", text)
        # The events of a list line up: "running" is padded to the width of "not running".
        self.assertIn('    event_id=0x0101 start_time="2026-12-22 10:00:00" duration="01:30:00" '
                      'running_status=4 (running)     free_ca=0\n', text)
        self.assertIn('    event_id=0x0102 start_time="2026-12-22 11:30:00" duration="00:45:00" '
                      'running_status=1 (not running) free_ca=0\n', text)
        # The bytes of a string are in the JSON only; the text form shows them in the descriptor's data.
        self.assertNotIn("_bytes", text)

    def test_descriptors_and_times(self):
        """Every DVB service and event descriptor decoded, and times that are not BCD or undefined."""
        items = bytes([4]) + b"Cast" + bytes([3]) + b"Ann" + bytes([8]) + b"Director" + bytes([3]) + b"Bob"
        extended = descriptor(0x4E, bytes([0x12]) + b"fre" + bytes([len(items)]) + items + bytes([4]) + b"Plot")
        loop = (short_event(b"Film", b"", b"fre") + extended + descriptor(0x55, b"FRA\x0aDEU\x0c")
                + descriptor(0x52, b"\x07") + descriptor(0x42, b"\xff\xff\xff"))
        mjd = 49273 << 24  # 1993-10-13
        events = [(1, mjd | 0x124500, 0x014530, loop),
                  (2, 0xFFFFFFFFFF, 0x000000, b""),       # undefined start time (NVOD reference)
                  (3, mjd | 0x1A4500, 0x00600A, b""),     # digits that are not BCD
                  (4, mjd | 0x240000, 0x990000, b"")]     # hour 24; a 99-hour duration is fine
        data = stream(section_packets(0x12, eit_section(0x0101, events)))
        rc, out, err = self.dump("--json", "-", stdin=data)
        self.assertEqual((rc, err), (0, ""))
        [eit] = json_lines(out)
        self.assertEqual([(e["start_time"], e["duration"]) for e in eit["events"]],
                         [("1993-10-13 12:45:00", "01:45:30"), ("undefined", "00:00:00"),
                          ("0xc0791a4500", "0x00600a"), ("0xc079240000", "99:00:00")])
        decoded = [d.get("decoded") for d in eit["events"][0]["descriptors"]]
        self.assertEqual(decoded[1], {
            "descriptor_number": 1, "last_descriptor_number": 2, "iso_639_code": "fre", "entry_count": 2,
            "items": [{"item_description_length": 4, **text_field("item_description", b"Cast", "Cast"),
                       "item_length": 3, **text_field("item", b"Ann", "Ann")},
                      {"item_description_length": 8, **text_field("item_description", b"Director", "Director"),
                       "item_length": 3, **text_field("item", b"Bob", "Bob")}],
            "text_length": 4, **text_field("text", b"Plot", "Plot")})
        self.assertEqual(decoded[2:], [
            {"ratings_number": 2, "parental_rating": [{"country_code": "FRA", "rating": 10},
                                                      {"country_code": "DEU", "rating": 12}]},
            {"component_tag": 7},
            {"stuffing_length": 3, "stuffing_byte": "ffffff"}])

    def test_other_transport_streams_and_refused_descriptors(self):
        """SDT other (0x46) and EIT p/f other (0x4F) are decoded too; a descriptor its codec refuses
        is shown raw."""
        truncated = descriptor(0x48, b"\x01\x05AB")  # provider name of 5 bytes, 2 present: name not copied
        refused = descriptor(0x55, b"FRA")            # not a multiple of 4
        data = stream(section_packets(0x11, sdt_section([(7, truncated + refused)], ts_id=9, table_id=0x46)),
                      section_packets(0x12, eit_section(7, [(1, 0, 0, b"")], table_id=0x4F, ts_id=9)))
        rc, out, err = self.dump("--json", "-", stdin=data)
        self.assertEqual(rc, 0)
        self.assert_one_error_line(err, r"^libsectab error \(dr_55 decoder\): length not multiple of 4 \(3\)$")
        sdt, eit = json_lines(out)
        self.assertEqual((sdt["table"], sdt["table_id"], sdt["ts_id"]), ("sdt", 0x46, 9))
        self.assertEqual((eit["table"], eit["table_id"], eit["ts_id"], eit["service_id"]), ("eit", 0x4F, 9, 7))
        d0, d1 = sdt["services"][0]["descriptors"]
        self.assertEqual(d0["decoded"], {"service_type": 1, "service_type_name": "digital television",
                                         "service_provider_name_length": 5,
                                         **text_field("service_provider_name", b"", ""),
                                         "service_name_length": 0, **text_field("service_name", b"", "")})
        self.assertEqual(d1, {"tag": 0x55, "tag_name": "parental_rating_descriptor", "length": 3,
                              "data": hexs(b"FRA")})


class Selection(ToolCase):
    """--tables and --pids choose what `dump` prints and where it looks."""

    def test_tables_and_pids(self):
        every = tables_of(json_lines(self.dump("--json")[1]))
        self.assertEqual({t for t, _ in every}, set(ALL_TABLES))
        only = lambda *names: [t for t in every if t[0] in names]
        cases = [
            ([], every),
            (["--tables", "sdt"], [("sdt", 0x11)] * 2),  # actual, then other
            (["--tables", "eit,sdt"], only("sdt", "eit")),
            (["--tables", ",".join(ALL_TABLES)], every),
            # PMTs are found through a PAT that is not printed.
            (["--tables", "pmt"], only("pmt")),
            (["--pids", "0x11,18"], [t for t in every if t[1] in (0x11, 0x12)]),
            (["--pids", "0,0x100"], [t for t in every if t[1] in (0, 0x100)]),
            (["--pids", "0", "--tables", "pmt"], []),
            # The PAT is not read: program 2's PMT is found by its table_id.
            (["--pids", "512"], [t for t in every if t[1] == 0x200]),
            (["--tables", "pat", "--pids", "0x100,0x11"], []),
            # The DVB tables, each on its PID; the SDT and the BAT share theirs.
            (["--tables", "nit"], [("nit", 0x10)] * 2),
            (["--tables", "bat"], [("bat", 0x11)] * 2),  # the version, then its activation
            (["--tables", "tdt,tot"], only("tdt", "tot")),
            (["--tables", "tot"], only("tot")),
            (["--pids", "0x14"], only("tdt", "tot")),
            (["--pids", "0x11", "--tables", "sdt,pat"], [("sdt", 0x11)] * 2),
            # Splice information is found through the PMTs, which are read without being printed
            # when their PID is decoded, and by its own sections on a PID that no PMT read lists.
            (["--tables", "sis"], [("sis", 0x203)]),
            (["--tables", "sis", "--pids", "0,0x200,0x203"], [("sis", 0x203)]),
            (["--tables", "sis", "--pids", "0x203"], [("sis", 0x203)]),
            (["--tables", "pmt", "--pids", "0x200,0x203"], [("pmt", 0x200)]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                rc, out, err = self.dump("--json", *args)
                self.assertEqual((rc, err), (0, ""))
                self.assertEqual(tables_of(json_lines(out)), expected)

    def test_bad_values(self):
        cases = [
            (["--tables", "pat,ait"],
             r'^sectab: bad --tables: "ait" is none of pat, pmt, cat, nit, sdt, bat, eit, tdt, tot, sis$'),
            (["--tables", "sis,tdt,"], r'^sectab: bad --tables: "" is none of'),
            (["--tables", ""], r'^sectab: bad --tables: "" is none of'),
            (["--tables", "pat,,sdt"], r'^sectab: bad --tables: "" is none of'),
            (["--tables", "PAT"], r'^sectab: bad --tables: "PAT" is none of'),
            (["--pids", "0x2000"], r'^sectab: bad --pids: "0x2000" is no PID \(0 to 0x1FFF'),
            (["--pids", "17,abc"], r'^sectab: bad --pids: "abc" is no PID'),
            (["--pids", "17,"], r'^sectab: bad --pids: "" is no PID'),
            (["--pids", "-1"], r'^sectab: bad --pids: "-1" is no PID'),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                rc, out, err = self.dump(*args, SAMPLE)
                self.assertEqual((rc, out), (2, b""))
                self.assert_one_error_line(err, pattern)


class DvbText(ToolCase):
    """Service names in the character tables of EN 300 468, Annex A, shown as UTF-8; bytes that are not
    valid in their table are escaped, and the output stays valid UTF-8 and valid JSON."""

    CASES = [
        ("default table", b"BBC ONE", "BBC ONE"),
        ("default table, diacritical marks", b"\xc2Ecole \xc8uber \xcfcesky", "École über česky"),
        ("default table, euro sign and a byte it lacks", b"5\xa4 \xa6", "5€ \\xa6"),
        ("ISO/IEC 8859-9 by 0x05", b"\x05\xc7ocuk Kanal\xfd", "Çocuk Kanalı"),
        ("ISO/IEC 8859-5 by 0x10 0x00 0x05", b"\x10\x00\x05\xbf\xd5\xe0\xd2\xeb\xd9", "Первый"),
        ("UTF-8 by 0x15", "\x15Ärzte – Ω".encode(), "Ärzte – Ω"),
        ("UTF-8, invalid bytes", b"\x15ok\xff\xc3(\xf8\x88\x80\x80\x80!", "ok\\xff\\xc3(\\xf8\\x88\\x80\\x80\\x80!"),
        ("UCS-2 by 0x11", b"\x11\x04\x1f\x00!", "П!"),
        ("control codes", b"\x86News\x87\x8aat six", "News\nat six"),
        ("quotes and backslashes", b'a "b" \\c', 'a "b" \\c'),
        ("reserved table", b"\x0c\x41\xff", "\\x0c\\x41\\xff"),
    ]

    def test_service_names(self):
        services = [(i + 1, service_descriptor(raw)) for i, (_, raw, _) in enumerate(self.CASES)]
        data = stream(section_packets(0x11, sdt_section(services)))
        rc, out, err = self.dump("--json", "-", stdin=data)
        self.assertEqual((rc, err), (0, ""))
        [sdt] = json_lines(out)
        text = self.dump("-", stdin=data)[1].decode("utf-8", errors="strict")
        for (what, raw, expected), service in zip(self.CASES, sdt["services"], strict=True):
            with self.subTest(what):
                decoded = service["descriptors"][0]["decoded"]
                self.assertEqual(decoded["service_name"], expected)
                self.assertEqual(decoded["service_name_bytes"], hexs(raw))
                # The text form quotes the name as a JSON string.
                self.assertIn(f"service_name={json.dumps(expected, ensure_ascii=False)}\n", text)


class PatlessPmt(ToolCase):
    """A stream cut without its PAT still shows its PMTs: a PMT section found on a PID that no PAT
    names gets a decoder for its program_number."""

    def test_sample_without_its_pat(self):
        sample = Path(SAMPLE).read_bytes()
        without = b"".join(p for p in packets(sample) if pid_of(p) != 0)
        pmts = [o for o in json_lines(self.dump("--json")[1]) if o["table"] == "pmt"]
        self.assertEqual(len(pmts), 3)
        for name, args in (("all tables", []), ("PMTs", ["--tables", "pmt"])):
            with self.subTest(name):
                rc, out, err = self.dump("--json", *args, "-", stdin=without)
                self.assertEqual((rc, err), (0, ""))
                objs = json_lines(out)
                self.assertNotIn("pat", [o["table"] for o in objs])
                self.assertEqual([o for o in objs if o["table"] == "pmt"], pmts)

    def test_where_the_section_starts(self):
        """The PMT section behind an adaptation field and a pointer_field is found; packets whose
        bytes point outside the packet, and other PIDs' sections, are passed over without harm."""
        pmt = section(0x02, 0x0305, bytes([0xE1, 0x01, 0xF0, 0x00, 0x02, 0xE1, 0x01, 0xF0, 0x00]))
        expected = {"table": "pmt", "pid": 0x301, "program_number": 0x0305, "version": 0, "current_next": 1,
                    "pcr_pid": 0x101, "descriptors": [],
                    "es": [{"type": 2, "type_name": "MPEG-2 video", "pid": 0x101, "descriptors": []}]}
        # Adaptation field that fills the packet; a pointer_field past its end; a PID out of range.
        full = bytes([0x47, 0x43, 0x01, 0x30, 183]) + b"\x00" * 183
        pointer = bytes([0x47, 0x43, 0x01, 0x10, 183]) + b"\x02" * 183
        cases = [
            ("adaptation field and pointer_field", section_packets(0x301, pmt, adaptation=b"\x00" * 7,
                                                                   before=b"\xaa\xbb\xcc"), [expected]),
            ("after packets that point outside", full + pointer + section_packets(0x301, pmt), [expected]),
            ("on the PID of a null packet", section_packets(0x1FFF, pmt), []),
            ("on a reserved PID", section_packets(0x000F, pmt), []),
        ]
        for name, data, tables in cases:
            with self.subTest(name):
                rc, out, err = self.dump("--json", "-", stdin=stream(data))
                self.assertEqual((rc, err), (0, ""))
                self.assertEqual(json_lines(out), tables)


# ---- the NIT, BAT, TDT/TOT and splice information, built here -------------------------------------

def short_section(table_id, payload, with_crc=True, flags=0x70):
    """A short-form section (section_syntax_indicator 0). `flags` are the bits of byte 1 above
    section_length: 0x70 sets reserved_future_use and reserved as DVB sends them; SCTE 35 has its
    private_indicator 0 (0x30). TOTs and splice information sections carry a CRC_32 of their own."""
    length = len(payload) + (4 if with_crc else 0)
    body = bytes([table_id, flags | (length >> 8), length & 0xFF]) + payload
    return body + crc32_mpeg(body).to_bytes(4, "big") if with_crc else body


def utc(mjd, hms):
    """A UTC_time: the Modified Julian Date, then hours, minutes and seconds in BCD."""
    return ((mjd << 24) | hms).to_bytes(5, "big")


def loop_length(descriptors):
    return (0xF000 | len(descriptors)).to_bytes(2, "big")


def tdt_section(mjd, hms):
    return short_section(0x70, utc(mjd, hms), with_crc=False)


def tot_section(mjd, hms, descriptors):
    return short_section(0x73, utc(mjd, hms) + loop_length(descriptors) + descriptors)


def lto_entry(country, region, polarity, offset, change, next_offset):
    """One entry of a local time offset descriptor; `change` is the time of change's 5 bytes."""
    return (country + bytes([region << 2 | 0x02 | polarity]) + offset.to_bytes(2, "big") + change
            + next_offset.to_bytes(2, "big"))


def two_loop_section(table_id, extension, descriptors, streams, version=0):
    """A NIT or a BAT: its descriptors, then (ts_id, original_network_id, descriptors) entries."""
    entries = b"".join(ts.to_bytes(2, "big") + onid.to_bytes(2, "big") + loop_length(d) + d
                       for ts, onid, d in streams)
    payload = loop_length(descriptors) + descriptors + loop_length(entries) + entries
    return section(table_id, extension, payload, version)


def pmt_section(program, streams, program_descriptors=b""):
    """streams: (stream_type, PID, descriptor bytes); no PCR PID."""
    payload = b"\xff\xff" + loop_length(program_descriptors) + program_descriptors
    for stream_type, pid, descriptors in streams:
        payload += bytes([stream_type]) + (0xE000 | pid).to_bytes(2, "big") + loop_length(descriptors) + descriptors
    return section(0x02, program, payload)


def sis_section(command_type, command, descriptors, pts_adjustment=0, command_length=None, e_crc=None):
    """A splice_information_section (SCTE 35, 9.2), tier 0xFFF, cw_index 0. splice_command_length
    is that of the command unless `command_length` is given; with the 4 bytes of `e_crc` the section
    is encrypted (encrypted_packet 1, algorithm 0) and E_CRC_32 follows the descriptors."""
    length = len(command) if command_length is None else command_length
    encrypted = 0x80 if e_crc is not None else 0
    payload = (bytes([0, encrypted | (pts_adjustment >> 32) & 1]) + (pts_adjustment & 0xFFFFFFFF).to_bytes(4, "big")
               + bytes([0, 0xFF, 0xF0 | length >> 8, length & 0xFF, command_type]) + command
               + len(descriptors).to_bytes(2, "big") + descriptors + (e_crc or b""))
    return short_section(0xFC, payload, flags=0x30)


def flip(packet, offset):
    """The packet with one byte inverted."""
    p = bytearray(packet)
    p[offset] ^= 0xFF
    return bytes(p)


def pusi(packet):
    return packet[1] & 0x40 != 0


def lines_of(text, *heads):
    return [l for l in text.splitlines() if l.startswith(heads)]


class SampleTables(ToolCase):
    """The sample shows every table type the library knows, in the text form and as JSON objects of
    fixed shapes: the NITs, the BAT and its activation, TDTs and TOTs, the splice information, and the
    teletext, subtitling, VBI data, PDC and cue identifier descriptors."""

    def sample(self):
        rc, out, err = self.dump("--json")
        self.assertEqual((rc, err), (0, ""))
        return json_lines(out)

    def test_every_table_type_in_text_and_json(self):
        objs = self.sample()
        self.assertEqual({o["table"] for o in objs}, set(ALL_TABLES))
        rc, out, err = self.dump()
        self.assertEqual((rc, err), (0, ""))
        text = out.decode()
        # One unindented line per JSON object, headed by its table in capitals.
        heads = [l.split(" ")[0] for l in text.splitlines() if not l.startswith(" ")]
        self.assertEqual(heads, [o["table"].upper() for o in objs])
        self.assertEqual(lines_of(text, "NIT", "BAT", "TDT", "TOT", "SIS"), [
            "NIT pid=0x0010 table_id=0x40 (NIT actual) network_id=0x2f01 version=0 current_next=1",
            "NIT pid=0x0010 table_id=0x41 (NIT other) network_id=0x2f02 version=3 current_next=1",
            "BAT pid=0x0011 table_id=0x4a (BAT) bouquet_id=0x1001 version=0 current_next=0",
            'TDT pid=0x0014 utc_time="2026-12-22 10:00:00"',
            'TOT pid=0x0014 utc_time="2026-12-22 10:00:00"',
            "SIS pid=0x0203 protocol_version=0 encrypted_packet=0 encryption_algorithm=0 pts_adjustment=4886718345 "
            "cw_index=0 splice_command_length=0 splice_command_type=0x00 splice_null splice_command=-",
            'TDT pid=0x0014 utc_time="2026-12-22 10:00:10"',
            'TDT pid=0x0014 utc_time="2026-12-22 10:00:20"',
            "BAT pid=0x0011 table_id=0x4a (BAT) bouquet_id=0x1001 version=0 current_next=1 activated=1",
            'TDT pid=0x0014 utc_time="2026-12-22 10:00:30"',
            'TOT pid=0x0014 utc_time="2026-12-22 10:00:30"',
            'TDT pid=0x0014 utc_time="2026-12-22 10:00:40"',
        ])
        self.assertIn('          country_code="BRA" country_region_id=1 local_time_offset_polarity=1 '
                      'local_time_offset="-03:00" time_of_change="2027-03-28 01:00:00" next_time_offset="-03:00"\n', text)
        self.assertIn('decoded: frequency="11.75781 GHz" orbital_position="19.2 degrees" west_east_flag=1 (east) '
                      'polarization=0 (linear horizontal) roll_off=0 (0.35) modulation_system=1 (DVB-S2) '
                      'modulation_type=2 (8PSK) symbol_rate="27.5000 Msymbol/s" fec_inner=3 (3/4)\n', text)
        self.assertIn('decoded: frequency="346.0000 MHz" modulation=0x03 (64-QAM) symbol_rate="6.9000 Msymbol/s" '
                      'fec_inner=15 (no convolutional coding) fec_outer=2 (RS(204/188))\n', text)
        self.assertIn("    type=0x1b (H.264 video)                pid=0x0201\n"
                      "      descriptors:\n"
                      "        tag=0x05 registration_descriptor length=4 data=48444d56\n", text)
        self.assertIn("    type=0x86 (SCTE 35 splice information) pid=0x0203\n", text)
        # Padded to the widest tag name of its loop.
        self.assertIn("        tag=0xc0 (user defined)                    length=2 data=dead\n", text)
        self.assertIn("decoded: ca_system_id=0x0b00 (Conax) ca_pid=0x1ff0 ", text)

    def test_nit_and_bat(self):
        objs = self.sample()
        nits = [o for o in objs if o["table"] == "nit"]
        bats = [o for o in objs if o["table"] == "bat"]
        terrestrial = {"centre_frequency": "474.00000 MHz", "bandwidth": 0, "bandwidth_name": "8 MHz", "priority": 0,
                       "priority_name": "LP", "time_slice_indicator": 0, "mpe_fec_indicator": 0, "constellation": 2,
                       "constellation_name": "64-QAM", "hierarchy_information": 0,
                       "hierarchy_information_name": "non-hierarchical, native interleaver",
                       "code_rate_hp_stream": 2, "code_rate_hp_stream_name": "3/4", "code_rate_lp_stream": 0,
                       "code_rate_lp_stream_name": "1/2", "guard_interval": 2, "guard_interval_name": "1/8",
                       "transmission_mode": 1, "transmission_mode_name": "8k", "other_frequency_flag": 0}
        satellite = {"frequency": "11.75781 GHz", "orbital_position": "19.2 degrees", "west_east_flag": 1,
                     "west_east_flag_name": "east", "polarization": 0, "polarization_name": "linear horizontal",
                     "roll_off": 0, "roll_off_name": "0.35", "modulation_system": 1, "modulation_system_name": "DVB-S2",
                     "modulation_type": 2, "modulation_type_name": "8PSK", "symbol_rate": "27.5000 Msymbol/s",
                     "fec_inner": 3, "fec_inner_name": "3/4"}
        cable = {"frequency": "346.0000 MHz", "modulation": 3, "modulation_name": "64-QAM",
                 "symbol_rate": "6.9000 Msymbol/s", "fec_inner": 15, "fec_inner_name": "no convolutional coding",
                 "fec_outer": 2, "fec_outer_name": "RS(204/188)"}
        self.assertEqual(nits, [
            {"table": "nit", "pid": 0x10, "table_id": 0x40, "table_id_name": "NIT actual", "network_id": 0x2F01,
             "version": 0, "current_next": 1,
             "descriptors": [{"tag": 0x40, "tag_name": "network_name_descriptor", "length": 14,
                              "data": hexs(b"Sectab Network")}],
             "transport_streams": [
                 {"ts_id": 1, "orig_network_id": 0x2F01, "descriptors": [
                     {"tag": 0x5A, "tag_name": "terrestrial_delivery_system_descriptor", "length": 11,
                      "data": "02d34440038212ffffffff", "decoded": terrestrial}]},
                 {"ts_id": 2, "orig_network_id": 0x2F01, "descriptors": [
                     {"tag": 0x43, "tag_name": "satellite_delivery_system_descriptor", "length": 11,
                      "data": "0117578101928602750003", "decoded": satellite}]}]},
            {"table": "nit", "pid": 0x10, "table_id": 0x41, "table_id_name": "NIT other", "network_id": 0x2F02,
             "version": 3, "current_next": 1,
             "descriptors": [], "transport_streams": [{"ts_id": 3, "orig_network_id": 0x2F02, "descriptors": [
                 {"tag": 0x44, "tag_name": "cable_delivery_system_descriptor", "length": 11,
                  "data": "03460000fff2030069000f", "decoded": cable}]}]}])
        self.assertEqual(list(nits[0]), ["table", "pid", "table_id", "table_id_name", "network_id", "version",
                                         "current_next", "descriptors", "transport_streams"])
        self.assertEqual(list(nits[0]["transport_streams"][0]), ["ts_id", "orig_network_id", "descriptors"])
        self.assertEqual(list(terrestrial), list(nits[0]["transport_streams"][0]["descriptors"][0]["decoded"]))
        self.assertEqual(list(satellite), list(nits[0]["transport_streams"][1]["descriptors"][0]["decoded"]))
        name = b"Sectab Bouquet"
        self.assertEqual(bats, [
            {"table": "bat", "pid": 0x11, "table_id": 0x4A, "table_id_name": "BAT", "bouquet_id": 0x1001,
             "version": 0, "current_next": 0,
             "descriptors": [{"tag": 0x47, "tag_name": "bouquet_name_descriptor", "length": 14, "data": hexs(name),
                              "decoded": {"name_length": 14, **text_field("char", name, "Sectab Bouquet")}}],
             "transport_streams": [{"ts_id": 1, "orig_network_id": 0x2F01, "descriptors": [
                 {"tag": 0x41, "tag_name": "service_list_descriptor", "length": 6, "data": "000101000201"}]}]},
            # The same version sent as current: the decoder's activation signal, a header alone in
            # the shape of every BAT.
            {"table": "bat", "pid": 0x11, "table_id": 0x4A, "table_id_name": "BAT", "bouquet_id": 0x1001,
             "version": 0, "current_next": 1, "descriptors": [], "transport_streams": [], "activated": 1}])
        self.assertEqual(list(bats[0]), ["table", "pid", "table_id", "table_id_name", "bouquet_id", "version",
                                         "current_next", "descriptors", "transport_streams"])

    def test_time_and_splice_information(self):
        objs = self.sample()
        self.assertEqual([o for o in objs if o["table"] == "tdt"],
                         [{"table": "tdt", "pid": 0x14, "utc_time": f"2026-12-22 10:00:{s}0"} for s in range(5)])
        tots = [o for o in objs if o["table"] == "tot"]
        self.assertEqual([(list(t), t["utc_time"]) for t in tots],
                         [(["table", "pid", "utc_time", "descriptors"], "2026-12-22 10:00:00"),
                          (["table", "pid", "utc_time", "descriptors"], "2026-12-22 10:00:30")])
        [lto] = tots[0]["descriptors"]
        change = "2027-03-28 01:00:00"
        self.assertEqual((lto["tag"], lto["tag_name"], lto["length"]), (0x58, "local_time_offset_descriptor", 39))
        self.assertEqual(lto["decoded"], {"local_time_offsets_number": 3, "local_time_offset": [
            {"country_code": "GBR", "country_region_id": 0, "local_time_offset_polarity": 0,
             "local_time_offset": "+00:00", "time_of_change": change, "next_time_offset": "+01:00"},
            {"country_code": "DEU", "country_region_id": 0, "local_time_offset_polarity": 0,
             "local_time_offset": "+01:00", "time_of_change": change, "next_time_offset": "+02:00"},
            {"country_code": "BRA", "country_region_id": 1, "local_time_offset_polarity": 1,
             "local_time_offset": "-03:00", "time_of_change": change, "next_time_offset": "-03:00"}]})
        [sis] = [o for o in objs if o["table"] == "sis"]
        # An avail descriptor (SCTE 35 tag 0x00): shown raw, whatever MPEG or DVB gives that tag.
        self.assertEqual(sis, {"table": "sis", "pid": 0x203, "protocol_version": 0, "encrypted_packet": 0,
                               "encryption_algorithm": 0, "pts_adjustment": 0x123456789, "cw_index": 0,
                               "splice_command_length": 0, "splice_command_type": 0,
                               "splice_command_type_name": "splice_null", "splice_command": "",
                               "descriptors": [{"tag": 0, "tag_name": "avail_descriptor", "length": 8,
                                                "data": hexs(b"CUEI\0\0\0\x01")}]})
        self.assertEqual(list(sis), ["table", "pid", "protocol_version", "encrypted_packet", "encryption_algorithm",
                                     "pts_adjustment", "cw_index", "splice_command_length", "splice_command_type",
                                     "splice_command_type_name", "splice_command", "descriptors"])

    def test_stream_and_event_descriptors(self):
        objs = self.sample()
        pmt1, pmt2 = (o for o in objs if o["table"] == "pmt" and o["version"] == 0)
        decoded = {es["pid"]: [d.get("decoded") for d in es["descriptors"]] for es in pmt1["es"] + pmt2["es"]}
        self.assertEqual(decoded[0x104], [{"pages_number": 2, "pages": [
            {"iso6392_language_code": "eng", "teletext_type": 1, "teletext_type_name": "initial teletext page",
             "teletext_magazine_number": 1, "teletext_page_number": 0x00},
            {"iso6392_language_code": "deu", "teletext_type": 2, "teletext_type_name": "teletext subtitle page",
             "teletext_magazine_number": 0, "teletext_page_number": 0x88}]}])
        self.assertEqual(decoded[0x105], [{"subtitles_number": 2, "subtitle": [
            {"iso6392_language_code": "eng", "subtitling_type": 0x10, "subtitling_type_name": "DVB subtitles",
             "composition_page_id": 1, "ancillary_page_id": 1},
            {"iso6392_language_code": "deu", "subtitling_type": 0x10, "subtitling_type_name": "DVB subtitles",
             "composition_page_id": 2, "ancillary_page_id": 2}]}])
        # The line bytes of a data service outside 1 to 7 are reserved: their count alone is shown.
        self.assertEqual(decoded[0x106], [{"services_number": 3, "services": [
            {"data_service_id": 1, "data_service_id_name": "EBU teletext", "lines": 2,
             "line": [{"parity": 1, "line_offset": 7}, {"parity": 0, "line_offset": 20}]},
            {"data_service_id": 4, "data_service_id_name": "VPS", "lines": 1,
             "line": [{"parity": 1, "line_offset": 16}]},
            {"data_service_id": 0xF0, "data_service_id_name": "user defined", "lines": 1, "line": []}]}])
        self.assertEqual(decoded[0x203], [{"cue_stream_type": 1, "cue_stream_type_name": "all commands"}])
        self.assertEqual([(es["type"], es["type_name"]) for es in pmt2["es"]],
                         [(0x1B, "H.264 video"), (0x06, "PES private data"), (0x86, "SCTE 35 splice information")])
        news = next(e for o in objs if o["table"] == "eit" for e in o["events"] if e["event_id"] == 0x102)
        self.assertEqual(news["descriptors"][1], {"tag": 0x69, "tag_name": "PDC_descriptor", "length": 3,
                                                  "data": "fb62de",
                                                  "decoded": {"day": 22, "month": 12, "hour": 11, "minute": 30}})


    def test_every_table_type_and_every_codec(self):
        """The sample holds every table type (the NIT and the SDT of the actual and of another
        transport stream, EIT present/following and schedule) and a descriptor of every tag that
        the library has a codec for, each decoded."""
        objs = self.sample()
        kinds = {(o["table"], o.get("table_id")) for o in objs}
        for kind in [("pat", None), ("pmt", None), ("cat", None), ("nit", 0x40), ("nit", 0x41), ("sdt", 0x42),
                     ("sdt", 0x46), ("bat", 0x4A), ("eit", 0x4E), ("tdt", None), ("tot", None), ("sis", None)]:
            self.assertIn(kind, kinds)
        self.assertTrue(any(t == "eit" and 0x50 <= i <= 0x6F for t, i in kinds), "no EIT schedule")
        decoded = set()

        def walk(node):
            if isinstance(node, dict):
                if "tag" in node and "data" in node and "decoded" in node:
                    decoded.add(node["tag"])
                for value in node.values():
                    walk(value)
            elif isinstance(node, list):
                for value in node:
                    walk(value)
        walk(objs)
        tags = {int(h.stem[3:], 16) for h in (SOURCE / "src" / "descriptors").glob("dr_*.h")}
        self.assertTrue({0x02, 0x8A} <= tags, tags)
        self.assertEqual(sorted(tags - decoded), [])


class TimeTables(ToolCase):
    """TDTs and TOTs: every one is printed, with its UTC time; local time offsets carry the sign of
    their polarity, and the TOT's own CRC_32 is checked."""

    def test_local_time_offsets(self):
        leap_day = utc(60369, 0x013000)  # 2024-02-29 01:30:00
        cases = [  # (polarity, offset, next offset), what the dump shows for the two offsets
            ((0, 0x0100, 0x0200), ("+01:00", "+02:00")),
            ((1, 0x0330, 0x0430), ("-03:30", "-04:30")),
            ((0, 0x1300, 0x1345), ("+13:00", "+13:45")),
            ((1, 0x0045, 0x0000), ("-00:45", "-00:00")),
            ((0, 0x1A00, 0x0060), ("0x1a00", "0x0060")),  # not BCD; 60 minutes
        ]
        entries = b"".join(lto_entry(b"AUS", 63 if polarity else 5, polarity, offset, leap_day, next_offset)
                           for (polarity, offset, next_offset), _ in cases)
        data = stream(section_packets(0x14, tot_section(60369, 0x000000, descriptor(0x58, entries))))
        rc, out, err = self.dump("--json", "-", stdin=data)
        self.assertEqual((rc, err), (0, ""))
        [tot] = json_lines(out)
        self.assertEqual(tot["utc_time"], "2024-02-29 00:00:00")
        got = tot["descriptors"][0]["decoded"]["local_time_offset"]
        self.assertEqual(len(got), len(cases))
        for ((polarity, _, _), (now, later)), entry in zip(cases, got):
            with self.subTest(polarity=polarity, now=now):
                self.assertEqual(entry, {"country_code": "AUS", "country_region_id": 63 if polarity else 5,
                                         "local_time_offset_polarity": polarity, "local_time_offset": now,
                                         "time_of_change": "2024-02-29 01:30:00", "next_time_offset": later})

    def test_tdt_and_tot_sections(self):
        """Every TDT and TOT is printed, repeats included; a TOT whose CRC_32 fails is printed with its
        time and without descriptors; a TDT on another PID than 0x14 is left alone."""
        offsets = descriptor(0x58, lto_entry(b"FRA", 0, 0, 0x0100, utc(60400, 0x010000), 0x0200))
        bad_tot = bytearray(tot_section(60400, 0x005959, offsets))
        bad_tot[12] ^= 0x01  # a byte of the country code: the CRC_32 no longer matches
        data = stream(section_packets(0x14, tdt_section(51543, 0x235959)),   # 1999-12-31 23:59:59
                      section_packets(0x14, tdt_section(51543, 0x235959)),
                      section_packets(0x14, tot_section(51544, 0x000000, offsets)),
                      section_packets(0x14, bytes(bad_tot)),
                      section_packets(0x11, tdt_section(51544, 0x000001)))
        rc, out, err = self.dump("--json", "-", stdin=data)
        self.assertEqual(rc, 0)
        self.assert_one_error_line(err, r"^libsectab error \(TDT/TOT decoder\): Bad CRC_32 \(0x[0-9a-f]{8}\) !!!$")
        objs = json_lines(out)
        self.assertEqual([(o["table"], o["pid"], o["utc_time"], len(o.get("descriptors", []))) for o in objs],
                         [("tdt", 0x14, "1999-12-31 23:59:59", 0), ("tdt", 0x14, "1999-12-31 23:59:59", 0),
                          ("tot", 0x14, "2000-01-01 00:00:00", 1), ("tot", 0x14, "2024-03-31 00:59:59", 0)])
        self.assertNotIn("descriptors", objs[0])


class DeliverySystems(ToolCase):
    """The delivery system descriptors of a NIT: frequencies and symbol rates in their units, from
    their BCD digits (satellite, cable) or their count of 10 Hz (terrestrial)."""

    CASES = [  # tag, body, the fields shown for it
        (0x43, "0117578101928602750003", {"frequency": "11.75781 GHz", "orbital_position": "19.2 degrees",
                                          "symbol_rate": "27.5000 Msymbol/s", "fec_inner": 3}),
        (0x43, "123456783600819999999f", {"frequency": "123.45678 GHz", "orbital_position": "360.0 degrees",
                                          "symbol_rate": "999.9999 Msymbol/s", "fec_inner": 15}),
        (0x43, "0000000000050000000000", {"frequency": "0.00000 GHz", "orbital_position": "0.5 degrees",
                                          "symbol_rate": "0.0000 Msymbol/s"}),
        # A digit that is not BCD: the raw bits, as many hexadecimal digits as the field has.
        (0x43, "011a000001f0000000a001", {"frequency": "0x011a0000 GHz", "orbital_position": "0x01f0 degrees",
                                          "symbol_rate": "0x0000a00 Msymbol/s", "fec_inner": 1}),
        (0x44, "03460000fff2030069000f", {"frequency": "346.0000 MHz", "symbol_rate": "6.9000 Msymbol/s",
                                          "modulation": 3, "fec_outer": 2}),
        (0x44, "00001250fff0050000001f", {"frequency": "0.1250 MHz", "symbol_rate": "0.0001 Msymbol/s",
                                          "modulation": 5}),
        (0x5A, "02d34440038212ffffffff", {"centre_frequency": "474.00000 MHz", "constellation": 2}),
        (0x5A, "00000001e3ffffffffffff", {"centre_frequency": "0.00001 MHz", "bandwidth": 7}),
        (0x5A, "ffffffff03ffffffffffff", {"centre_frequency": "42949.67295 MHz", "bandwidth": 0}),
    ]

    def test_units(self):
        streams = [(k, 0x2F01, descriptor(tag, bytes.fromhex(body))) for k, (tag, body, _) in enumerate(self.CASES)]
        data = stream(section_packets(0x10, two_loop_section(0x40, 0x2F01, b"", streams)))
        rc, out, err = self.dump("--json", "-", stdin=data)
        self.assertEqual((rc, err), (0, ""))
        [nit] = json_lines(out)
        text = self.dump("-", stdin=data)[1].decode()
        for (tag, body, shown), ts in zip(self.CASES, nit["transport_streams"], strict=True):
            with self.subTest(tag=tag, body=body):
                [d] = ts["descriptors"]
                self.assertEqual((d["tag"], d["data"]), (tag, body))
                self.assertEqual({k: d["decoded"][k] for k in shown}, shown)
                first = next(iter(shown))
                self.assertIn(f'{first}="{shown[first]}"', text)

    def test_table_ids_and_pids(self):
        """NIT actual and other on PID 0x10, one line each; a NIT on PID 0x11 and a section of
        another table on PID 0x10 are left alone, without a line on standard error."""
        actual = two_loop_section(0x40, 0x1234, descriptor(0x40, b"Net"), [(1, 0x1234, b"")], version=7)
        other = two_loop_section(0x41, 0x4321, b"", [], version=2)
        data = stream(section_packets(0x10, actual), section_packets(0x10, other),
                      section_packets(0x11, two_loop_section(0x40, 0x9999, b"", [])),
                      section_packets(0x10, sdt_section([(1, b"")])))
        rc, out, err = self.dump("--json", "-", stdin=data)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual([(o["table"], o["pid"], o["table_id"], o["network_id"], o["version"]) for o in json_lines(out)],
                         [("nit", 0x10, 0x40, 0x1234, 7), ("nit", 0x10, 0x41, 0x4321, 2)])


def splice_time(b):
    """The pts_time of a splice_time() (SCTE 35, 9.8.1), or None without time_specified_flag; and the
    bytes it takes."""
    return (((b[0] & 1) << 32) | int.from_bytes(b[1:5], "big"), 5) if b[0] & 0x80 else (None, 1)


def splice_command_fields(command_type, body):
    """The fields of a splice_insert() (SCTE 35, 9.7.3, of a whole program) or a time_signal() (9.7.4)
    under the names that the reference decode gives them; {} for the commands without a body."""
    if command_type == 0x06:
        pts, size = splice_time(body)
        assert size == len(body)
        return {} if pts is None else {"pts_time": pts}
    if command_type != 0x05:
        assert body == b""
        return {}
    f = {"splice_event_id": int.from_bytes(body[:4], "big"), "splice_event_cancel": body[4] & 0x80 != 0}
    if f["splice_event_cancel"]:
        assert len(body) == 5
        return f
    flags, at = body[5], 6
    assert flags & 0x40, "program_splice_flag"
    f.update(out_of_network=flags & 0x80 != 0, splice_immediate=flags & 0x10 != 0)
    if not f["splice_immediate"]:
        pts, size = splice_time(body[at:])
        at += size
        if pts is not None:
            f["pts_time"] = pts
    if flags & 0x20:
        f["break_duration"] = {"auto_return": body[at] & 0x80 != 0, "duration": splice_time(body[at:])[0]}
        at += 5
    f.update(unique_program_id=int.from_bytes(body[at:at + 2], "big"), avail_num=body[at + 2],
             avails_expected=body[at + 3])
    assert at + 4 == len(body)
    return f


SPLICE_COMMAND_NAMES = ("splice_null", "splice_insert", "time_signal", "bandwidth_reservation")


def reference_splice_commands(path):
    """(PID, command body, named fields) of every splice information section of a reference decode,
    in its order; the body is read from the section's bytes, after splice_command_type."""
    found = []
    for entry in json.loads(path.read_text()):
        if entry["#name"] != "splice_information_table":
            continue
        nodes = {n["#name"]: n for n in entry["#nodes"]}
        meta = nodes["metadata"]
        sec = bytes.fromhex(meta["#nodes"][0]["#nodes"][0])
        length = ((sec[11] & 0x0F) << 8) | sec[12]
        [command] = [nodes[n] for n in SPLICE_COMMAND_NAMES if n in nodes]
        fields = {k: v for k, v in command.items() if not k.startswith("#")}
        for inner in command.get("#nodes", []):
            fields[inner["#name"]] = {k: v for k, v in inner.items() if not k.startswith("#")}
        found.append((meta["pid"], sec[14:14 + length], fields))
    return found


class SpliceInformation(ToolCase):
    """Splice information sections on the PIDs that a PMT lists with stream_type 0x86, and on PIDs
    that no PAT names where they begin (a PMT lost or failing its CRC_32), with their splice
    descriptors shown raw."""

    def test_found_through_the_pmt(self):
        pts = 0x1DEADBEEF
        time_signal = bytes([0xFE]) + (pts & 0xFFFFFFFF).to_bytes(4, "big")  # time_specified_flag, PTS
        segmentation = descriptor(0x02, b"CUEI" + bytes([0, 0, 0, 1, 0x7F, 0xDF, 0x00, 0x00, 0x30, 0x00, 0x00]))
        sis = sis_section(0x06, time_signal, segmentation, pts_adjustment=0x100000000)
        pmt = pmt_section(7, [(0x86, 0x301, descriptor(0x8A, b"\x02")), (0x06, 0x302, b"")],
                          program_descriptors=descriptor(0x05, b"CUEI"))
        pat = gen_pat("--ts-id", "1", "--program", "7:0x300")
        data = stream(section_packets(0x301, sis),  # before the PMT: found by its own bytes
                      pat, section_packets(0x300, pmt),
                      section_packets(0x301, sis), section_packets(0x302, sis))
        rc, out, err = self.dump("--json", "-", stdin=data)
        self.assertEqual((rc, err), (0, ""))
        objs = json_lines(out)
        self.assertEqual(tables_of(objs), [("sis", 0x301), ("pat", 0), ("pmt", 0x300), ("sis", 0x301), ("sis", 0x302)])
        self.assertEqual(objs[0], objs[3])
        self.assertEqual(objs[3], {
            "table": "sis", "pid": 0x301, "protocol_version": 0, "encrypted_packet": 0, "encryption_algorithm": 0,
            "pts_adjustment": 0x100000000, "cw_index": 0, "splice_command_length": 5, "splice_command_type": 6,
            "splice_command_type_name": "time_signal", "splice_command": hexs(time_signal),
            # SCTE 35's tag 0x02 is a segmentation descriptor, not MPEG's video stream descriptor.
            "descriptors": [{"tag": 2, "tag_name": "segmentation_descriptor", "length": len(segmentation) - 2,
                             "data": hexs(segmentation[2:])}]})
        self.assertEqual(objs[2]["es"][0]["descriptors"][0]["decoded"],
                         {"cue_stream_type": 2, "cue_stream_type_name": "segmentation"})
        text = self.dump("-", stdin=data)[1].decode()
        self.assertIn("SIS pid=0x0301 protocol_version=0 encrypted_packet=0 encryption_algorithm=0 "
                      "pts_adjustment=4294967296 cw_index=0 splice_command_length=5 splice_command_type=0x06 "
                      f"time_signal splice_command={hexs(time_signal)}\n"
                      "  descriptors:\n    tag=0x02 segmentation_descriptor length=15 data=", text)

    def test_the_command_as_sent(self):
        time_signal = bytes([0xFE, 0x12, 0x34, 0x56, 0x78])
        segmentation = descriptor(0x02, b"CUEI" + bytes([0, 0, 0, 1, 0x80]))
        # splice_command_length 0xFFF gives no length: the command's end is not known, nor where the
        # descriptors start. An encrypted section's body is shown as sent, its command type not.
        cases = [
            ("clear", sis_section(0x06, time_signal, segmentation), 5, 6, hexs(time_signal)),
            ("length not given", sis_section(0x06, time_signal, b"", command_length=0xFFF), 0xFFF, 6, None),
            ("encrypted", sis_section(0x06, time_signal, b"", e_crc=b"\x01\x02\x03\x04"), 5, 0, hexs(time_signal)),
        ]
        for name, sis, length, command_type, command in cases:
            with self.subTest(name):
                data = section_packets(0x301, sis)
                rc, out, err = self.dump("--json", "-", stdin=data)
                self.assertEqual((rc, err), (0, ""))
                [obj] = json_lines(out)
                self.assertEqual((obj["splice_command_length"], obj["splice_command_type"]), (length, command_type))
                self.assertEqual(obj.get("splice_command"), command)
                keys = list(obj)
                self.assertEqual(keys[keys.index("splice_command_type_name") + 1],
                                 "descriptors" if command is None else "splice_command")
                text = self.dump("-", stdin=data)[1].decode()
                shown = re.findall(r" splice_command=(\S+)", text)
                self.assertEqual(shown, [] if command is None else [command])

    def test_the_commands_of_the_test_streams(self):
        # The bodies that the reference decode (tests/streams/reference) read from its sections, and
        # the fields that it names in them.
        kinds = set()
        for name in ("gen-scte35", "test-143"):
            with self.subTest(stream=name):
                rc, out, _ = self.dump("--json", STREAMS / f"{name}.ts")
                self.assertEqual(rc, 0)
                shown = [o for o in json_lines(out) if o["table"] == "sis"]
                reference = reference_splice_commands(STREAMS / "reference" / f"{name}.json")
                self.assertEqual([(o["pid"], o["splice_command"]) for o in shown],
                                 [(pid, body.hex()) for pid, body, _ in reference])
                for o, (_, _, fields) in zip(shown, reference):
                    body = bytes.fromhex(o["splice_command"])
                    self.assertEqual(splice_command_fields(o["splice_command_type"], body), fields)
                    kinds.add(o["splice_command_type_name"])
        self.assertLessEqual({"splice_null", "splice_insert", "time_signal"}, kinds)


def stats_of(out):
    """The statistics object that closes `dump --stats --json`, and the tables before it."""
    objs = json_lines(out)
    return objs[-1]["stats"], objs[:-1]


class Stats(ToolCase):
    """`dump --stats`: packets, PIDs, sections, tables per type, continuity and CRC_32 errors."""

    def expected_pids(self, data, sections):
        """The per-PID entries for a stream: packets counted here, sections as given per PID."""
        per_pid = {}
        for p in packets(data):
            per_pid[pid_of(p)] = per_pid.get(pid_of(p), 0) + 1
        return [{"pid": pid, "packets": n, "continuity_errors": 0, "decoded": 1, "sections": sections[pid],
                 "crc_errors": 0} for pid, n in sorted(per_pid.items())]

    def test_sample(self):
        data = Path(SAMPLE).read_bytes()
        rc, out, err = self.dump("--json", "--stats")
        self.assertEqual((rc, err), (0, ""))
        stats, tables = stats_of(out)
        self.assertEqual(tables, json_lines(self.dump("--json")[1]))
        starts = section_counts(data)
        per_type = {t: sum(1 for o in tables if o["table"] == t and "activated" not in o) for t in ALL_TABLES}
        self.assertEqual(stats, {"packets": len(data) // PACKET, "pids": len(starts), "sections": sum(starts.values()),
                                 "continuity_errors": 0, "crc_errors": 0, "tables": per_type,
                                 "per_pid": self.expected_pids(data, starts)})
        self.assertEqual(list(stats["tables"]), list(ALL_TABLES))
        # The text form: the same numbers, the STATS line after the tables.
        text = self.dump("--stats")[1].decode().splitlines()
        at = text.index(next(l for l in text if l.startswith("STATS")))
        self.assertEqual(text[:at], self.dump()[1].decode().splitlines())
        self.assertEqual(text[at], f"STATS packets={stats['packets']} pids={stats['pids']} "
                                   f"sections={stats['sections']} continuity_errors=0 crc_errors=0")
        self.assertEqual(text[at + 1], "  tables: " + " ".join(f"{t}={n}" for t, n in per_type.items()))
        # The PID entries line up: each field is padded to the widest of its column.
        self.assertEqual(text[at + 2], "  per_pid:")
        rows = stats["per_pid"]
        width = {k: max(len(f"{k}={p[k]}") for p in rows) for k in ("packets", "sections")}
        self.assertEqual(text[at + 3:at + 3 + len(rows)], [
            f"    pid={p['pid']:#06x} {'packets=' + str(p['packets']):{width['packets']}} continuity_errors=0 "
            f"decoded=1 {'sections=' + str(p['sections']):{width['sections']}} crc_errors=0" for p in rows])

    def test_continuity_break_and_bad_crcs(self):
        """A packet missing from an EIT section, a CAT whose CRC_32 fails and a TOT whose own CRC_32
        fails: each is counted once, on its PID, and the library's lines still reach stderr."""
        damaged, starts, eit_cut = [], {}, False
        for p in packets(Path(SAMPLE).read_bytes()):
            pid = pid_of(p)
            starts[pid] = starts.get(pid, 0) + pusi(p)
            if pid == 0x12 and not pusi(p) and not eit_cut:
                eit_cut = True
                continue  # the first packet that continues an EIT section
            if pusi(p) and (pid, starts[pid]) in ((0x01, 2), (0x14, 2)):
                p = flip(p, 20)  # the second CAT, the first TOT: a descriptor byte
            damaged.append(p)
        data = b"".join(damaged)
        rc, out, err = self.dump("--json", "--stats", "-", stdin=data)
        self.assertEqual(rc, 0)
        self.assertEqual(len(err.splitlines()), 3, err)
        for line, pattern in zip(err.splitlines(), [
                r"^libsectab error \(PSI decoder\): TS discontinuity \(received \d+, expected \d+\) for PID 18$",
                r"^libsectab error \(TDT/TOT decoder\): Bad CRC_32 \(0x[0-9a-f]{8}\) !!!$",
                r"^libsectab error \(misc PSI\): Bad CRC_32 \(0x[0-9a-f]{8}\) !!!$"]):
            self.assertRegex(line, pattern)
        stats, _ = stats_of(out)
        self.assertEqual((stats["packets"], stats["continuity_errors"], stats["crc_errors"]), (len(damaged), 1, 2))
        by_pid = {e["pid"]: e for e in stats["per_pid"]}
        whole = section_counts(Path(SAMPLE).read_bytes())
        self.assertEqual({pid: (e["continuity_errors"], e["crc_errors"], e["sections"]) for pid, e in by_pid.items()
                          if e["continuity_errors"] or e["crc_errors"] or e["sections"] != whole[pid]},
                         # The EIT section lost with its packet, the CAT dropped for its CRC_32; the
                         # TOT still counts as a section, delivered without its descriptors.
                         {0x12: (1, 0, whole[0x12] - 1), 0x01: (0, 1, whole[0x01] - 1), 0x14: (0, 1, whole[0x14])})
        self.assertEqual(stats["sections"], sum(whole.values()) - 2)

    def test_a_shared_pmt_pid_counts_each_bad_section_once(self):
        """Two programs whose PMTs share a PID have a decoder each; a PMT with a bad CRC_32 gives two
        lines on stderr, but is one error of one PID."""
        good = pmt_section(2, [(0x02, 0x101, b"")])
        bad = bytearray(pmt_section(1, [(0x02, 0x102, b"")]))
        bad[-1] ^= 0xFF
        data = stream(gen_pat("--ts-id", "1", "--program", "1:0x100", "--program", "2:0x100"),
                      section_packets(0x100, bytes(bad)), section_packets(0x100, good))
        rc, out, err = self.dump("--json", "--stats", "-", stdin=data)
        self.assertEqual(rc, 0)
        self.assertEqual(len([l for l in err.splitlines() if "misc PSI): Bad CRC_32" in l]), 2, err)
        stats, tables = stats_of(out)
        self.assertEqual(tables_of(tables), [("pat", 0), ("pmt", 0x100)])
        self.assertEqual([(e["pid"], e["sections"], e["crc_errors"]) for e in stats["per_pid"]],
                         [(0, 1, 0), (0x100, 1, 1)])
        self.assertEqual((stats["sections"], stats["crc_errors"], stats["tables"]["pmt"]), (2, 1, 1))

    def test_every_bad_section_of_a_long_run_is_counted_once(self):
        """Hundreds of CATs whose CRC_32 fails, each after a repetition of a good one that writes
        nothing: every bad one has its line on stderr once and counts once, however many packets
        pass between the lines."""
        good = section(0x01, 0xFFFF, descriptor(0x09, bytes([0x01, 0x00, 0xE1, 0x00])))
        bad = bytearray(good)
        bad[-1] ^= 0xFF
        rounds = 300
        data = stream(*[section_packets(0x01, good) + section_packets(0x01, bytes(bad)) for _ in range(rounds)])
        rc, out, err = self.dump("--json", "--stats", "-", stdin=data)
        self.assertEqual(rc, 0)
        self.assertEqual(err.splitlines(), [f"libsectab error (misc PSI): Bad CRC_32 (0x{crc32_mpeg(bad):08x}) !!!"] *
                         rounds)
        stats, tables = stats_of(out)
        self.assertEqual(tables_of(tables), [("cat", 0x01)])
        self.assertEqual([(e["pid"], e["packets"], e["sections"], e["crc_errors"]) for e in stats["per_pid"]],
                         [(0x01, 2 * rounds, rounds, rounds)])

    def test_continuity_rules(self):
        """Counted on every PID, decoded or not: a packet without payload keeps its counter, one
        duplicate is allowed, a discontinuity_indicator starts anew, null packets have no counter."""
        def packet(pid, cc, payload=True, adaptation=b""):
            afc = (0x20 if adaptation else 0) | (0x10 if payload else 0)
            head = bytes([0x47, pid >> 8, pid & 0xFF, afc | cc])
            if adaptation:
                head += bytes([len(adaptation)]) + adaptation
            return head + b"\xff" * (PACKET - len(head))
        cases = [
            ("in order", [0, 1, 2, 3], 0),
            ("wrapping", [14, 15, 0, 1], 0),
            ("one duplicate", [3, 4, 4, 5], 0),
            ("two duplicates", [3, 4, 4, 4, 5], 1),
            ("a gap", [3, 4, 6, 7], 1),
            ("two gaps", [3, 5, 6, 9], 2),
        ]
        for name, counters, errors in cases:
            with self.subTest(name):
                data = b"".join(packet(0x777, cc) for cc in counters)
                stats, _ = stats_of(self.dump("--json", "--stats", "-", stdin=data)[1])
                self.assertEqual(stats["per_pid"], [{"pid": 0x777, "packets": len(counters),
                                                     "continuity_errors": errors, "decoded": 0, "sections": 0,
                                                     "crc_errors": 0}])
        # Without payload the counter stays; a discontinuity_indicator (0x80) allows a jump; the
        # counters of null packets mean nothing.
        data = (packet(0x777, 5) + packet(0x777, 5, payload=False, adaptation=b"\x00") + packet(0x777, 6)
                + packet(0x777, 7, payload=False, adaptation=b"\x00")
                + packet(0x777, 12, adaptation=b"\x80") + packet(0x777, 13)
                + packet(0x1FFF, 3) + packet(0x1FFF, 9))
        stats, _ = stats_of(self.dump("--json", "--stats", "-", stdin=data)[1])
        self.assertEqual([(e["pid"], e["continuity_errors"]) for e in stats["per_pid"]], [(0x777, 1), (0x1FFF, 0)])
        self.assertEqual((stats["packets"], stats["pids"]), (8, 2))

    def test_damaged_streams_keep_the_output_valid(self):
        """Random bytes written over the sample's packets (their headers left alone) never break the
        output: every line is a JSON object, and the statistics close it."""
        rng = random.Random(7)
        original = packets(Path(SAMPLE).read_bytes())
        for round_ in range(12):
            with self.subTest(round=round_):
                damaged = bytearray(b"".join(original))
                for _ in range(40):
                    at = rng.randrange(len(original)) * PACKET + rng.randrange(4, PACKET)
                    damaged[at] = rng.randrange(256)
                rc, out, _ = self.dump("--json", "--stats", "-", stdin=bytes(damaged))
                self.assertEqual(rc, 0)
                stats, tables = stats_of(out)
                self.assertEqual(stats["packets"], len(original))
                self.assertTrue(all(isinstance(o.get("table"), str) for o in tables))

    def test_no_statistics_without_a_stream(self):
        rc, out, err = self.dump("--stats", self.write("text.ts", b"not a transport stream\n" * 20))
        self.assertEqual((rc, out), (1, b""))
        self.assert_one_error_line(err, r"is not an MPEG transport stream")
        self.assertNotIn(b"STATS", self.dump()[1])


def named_numbers(value, found):
    """Adds to `found` every (key, name) of a dump object: a number's name stands under its key with
    "_name" appended, right after it. Returns the keys that break that form."""
    bad = []
    if isinstance(value, dict):
        keys = list(value)
        for i, k in enumerate(keys):
            number = k[:-len("_name")]
            if k.endswith("_name") and number in value:
                if i == 0 or keys[i - 1] != number or not isinstance(value[number], int) \
                        or not isinstance(value[k], str) or not value[k]:
                    bad.append(k)
                else:
                    found.add((number, value[k]))
        for v in value.values():
            bad += named_numbers(v, found)
    elif isinstance(value, list):
        for v in value:
            bad += named_numbers(v, found)
    return bad


def shown_name(name):
    """A name as the text form shows it beside its number: a syntax name bare, a phrase in parentheses."""
    return name if "_" in name and " " not in name else f"({name})"


class Names(ToolCase):
    """Coded values carry their names: in JSON under the number's key with "_name" appended, right
    after it; in the text form beside the number."""

    def test_every_stream(self):
        for path in [Path(SAMPLE), *sorted(STREAMS.glob("*.ts"))]:
            with self.subTest(path.name):
                rc, out, _ = self.dump("--json", path)
                self.assertEqual(rc, 0)
                found, bad = set(), []
                for line in lines(out):
                    bad += named_numbers(json.loads(line), found)
                self.assertEqual(bad, [])
                text = self.dump(path)[1].decode()
                for key, name in sorted(found):
                    self.assertRegex(text, rf"(?m)(^| ){key}=[0-9a-fx]+ {re.escape(shown_name(name))}( |$)")

    def test_sample(self):
        found = set()
        for line in lines(self.dump("--json")[1]):
            named_numbers(json.loads(line), found)
        for pair in [("type", "H.264 video"), ("type", "MPEG-2 video"), ("tag", "service_descriptor"),
                     ("tag", "user defined"), ("table_id", "SDT actual"), ("running_status", "running"),
                     ("running_status", "not running"), ("service_type", "digital television"),
                     ("ca_system_id", "Conax"), ("ca_system_id", "Viaccess"), ("fec_inner", "3/4"),
                     ("splice_command_type", "splice_null"), ("tag", "avail_descriptor")]:
            self.assertIn(pair, found)
        # Numbers without a name have no name key: the PAT and the stream identifiers.
        self.assertEqual({k for k, _ in found} & {"pid", "ts_id", "version", "component_tag"}, set())


# ---- table descriptions: dump lines read back into records ------------------------------------------
STREAMS = Path(__file__).resolve().parents[1] / "streams"
DELETE = object()


def changed(obj, path, value):
    """A copy of a dump object with the member at `path` (keys and indexes) set, or removed."""
    obj = json.loads(json.dumps(obj))
    *inner, last = path
    at = obj
    for key in inner:
        at = at[key]
    if value is DELETE:
        del at[last]
    else:
        at[last] = value
    return obj


def without_decoded(obj):
    if isinstance(obj, dict):
        return {k: without_decoded(v) for k, v in obj.items() if k != "decoded"}
    if isinstance(obj, list):
        return [without_decoded(v) for v in obj]
    return obj


class Description(ToolCase):
    """`sectab gen --check-description`: each line of a description read into the library's record,
    generated into sections, decoded again and dumped."""

    def check(self, text):
        r = sectab("gen", "--check-description", "-", stdin=text.encode())
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def first_of_each_table(self):
        rc, out, _ = self.dump("--json")
        self.assertEqual(rc, 0)
        first = {}
        for o in json_lines(out):
            first.setdefault(o["table"], o)
        self.assertEqual(sorted(first), sorted(ALL_TABLES))
        return first

    def test_every_stream_round_trips(self):
        streams = sorted(STREAMS.glob("*.ts")) + [Path(SAMPLE)]
        self.assertGreater(len(streams), 10)
        seen = set()
        for path in streams:
            with self.subTest(stream=path.name):
                rc, out, _ = self.dump("--json", path)
                self.assertEqual(rc, 0)
                rc, again, err = self.check(out.decode())
                self.assertEqual(rc, 0)
                # Only the codecs speak, of descriptors whose bytes they refuse (shown raw).
                self.assertTrue(all(e.startswith("libsectab error (dr_") for e in err.splitlines()), err)
                self.assertEqual(again.splitlines(), lines(out))
                seen.update(o["table"] for o in json_lines(out))
        self.assertEqual(sorted(seen), sorted(ALL_TABLES))

    def test_the_bytes_are_the_truth(self):
        # Without their decoded members, and with decoded members that say something else, the
        # descriptors give back the same dump: only "data" is read.
        first = self.first_of_each_table()
        expected = [json.dumps(o, separators=(",", ":"), ensure_ascii=False) for o in first.values()]
        stripped = "\n".join(json.dumps(without_decoded(o)) for o in first.values())
        self.assertEqual(self.check(stripped), (0, "\n".join(expected) + "\n", ""))
        pmt = first["pmt"]
        lying = changed(pmt, ["es", 0, "descriptors", 0, "decoded"], {"frame_rate_code": 7})
        rc, out, _ = self.check(json.dumps(lying))
        self.assertEqual((rc, out.splitlines()), (0, [expected[list(first).index("pmt")]]))

    def test_a_long_eit_takes_several_sections(self):
        first = self.first_of_each_table()
        eit = first["eit"]
        event = eit["events"][0]
        body = "ab" * 255
        many = [dict(event, event_id=k, descriptors=[{"tag": 0x80, "length": 255, "data": body}] * 3)
                for k in range(12)]
        line = json.dumps(changed(eit, ["events"], many), separators=(",", ":"))
        rc, out, err = self.check(line)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual([e["event_id"] for e in json.loads(out)["events"]], list(range(12)))

    def test_broken_descriptions(self):
        first = self.first_of_each_table()
        pat, pmt, sdt, eit, bat, sis = (first[t] for t in ("pat", "pmt", "sdt", "eit", "bat", "sis"))
        d0 = ["descriptors", 0]
        cases = [
            ('{"table":"pat",', "line 2: bad JSON at column 16: syntax error while parsing object key - "
                                "unexpected end of input; expected string literal"),
            ("[1,2]", "line 2: expected a JSON object, got an array"),
            ('{"pid":0}', "line 2: table: missing"),
            ('{"table":7}', "line 2: table: expected a string, got a number"),
            ('{"table":"xyz","pid":0}',
             'line 2: table: "xyz" is not a table (pat, pmt, cat, sdt, eit, nit, bat, tdt, tot, sis)'),
            (changed(pat, ["ts_id"], DELETE), "line 2: pat.ts_id: missing"),
            (changed(pat, ["pid"], 0x2000), "line 2: pat.pid: 8192 is out of range (0 to 0x1FFF)"),
            (changed(pat, ["version"], "0"), "line 2: pat.version: expected an unsigned integer, got a string"),
            (changed(pat, ["version"], 32), "line 2: pat.version: 32 is out of range (0 to 31)"),
            (changed(pat, ["current_next"], True),
             "line 2: pat.current_next: expected an unsigned integer, got a boolean"),
            (changed(pat, ["programs"], {}), "line 2: pat.programs: expected an array, got an object"),
            (changed(pat, ["programs", 1, "number"], -1),
             "line 2: pat.programs[1].number: -1 is out of range (0 to 0xFFFF)"),
            (changed(pmt, ["es", 1, "pid"], 9000), "line 2: pmt.es[1].pid: 9000 is out of range (0 to 0x1FFF)"),
            (changed(pmt, ["es", 0, *d0, "tag"], 256),
             "line 2: pmt.es[0].descriptors[0].tag: 256 is out of range (0 to 0xFF)"),
            (changed(pmt, ["es", 0, *d0, "data"], "18485g"),
             'line 2: pmt.es[0].descriptors[0].data: "18485g" is not hexadecimal bytes (two digits per byte)'),
            (changed(pmt, ["es", 0, *d0, "data"], "18485"),
             'line 2: pmt.es[0].descriptors[0].data: "18485" is not hexadecimal bytes (two digits per byte)'),
            (changed(pmt, ["es", 0, *d0, "length"], 2),
             "line 2: pmt.es[0].descriptors[0].length: 2 is not the 3 bytes of data"),
            (changed(changed(pmt, ["es", 0, *d0, "data"], "00" * 256), ["es", 0, *d0, "length"], 255),
             "line 2: pmt.es[0].descriptors[0].data: 256 bytes, more than the 255 of a descriptor body"),
            (changed(pmt, ["es", 0, *d0], []),
             "line 2: pmt.es[0].descriptors[0]: expected an object, got an array"),
            (changed(sdt, ["table_id"], 0x41),
             "line 2: sdt.table_id: 65 is not the table_id of the table (0x42, 0x46)"),
            (changed(sdt, ["services", 0, "running_status"], 8),
             "line 2: sdt.services[0].running_status: 8 is out of range (0 to 7)"),
            (changed(eit, ["table_id"], 0x70), "line 2: eit.table_id: 112 is not an EIT table_id (0x4E to 0x6F)"),
            (changed(eit, ["events", 0, "start_time"], "2026-13-22 10:00:00"),
             'line 2: eit.events[0].start_time: "2026-13-22 10:00:00" is not a time (YYYY-MM-DD HH:MM:SS, '
             "undefined or 0x and 10 digits)"),
            (changed(eit, ["events", 1, "duration"], "1:30:00"),
             'line 2: eit.events[1].duration: "1:30:00" is not a duration (HH:MM:SS or 0x and 6 digits)'),
            (changed(bat, ["activated"], 0), "line 2: bat.activated: 0 is not the activation signal (1, or no member)"),
            (changed(sis, ["pts_adjustment"], 1 << 33),
             "line 2: sis.pts_adjustment: 8589934592 is out of range (0 to 0x1FFFFFFFF)"),
            (changed(sis, ["cw_index"], 1.5), "line 2: sis.cw_index: expected an unsigned integer, got a fraction"),
            (changed(sis, ["splice_command"], "00"), "line 2: sis.splice_command: 1 bytes, not the 0 of "
                                                     "splice_command_length"),
            (changed(sis, ["splice_command"], "0g"),
             'line 2: sis.splice_command: "0g" is not hexadecimal bytes (two digits per byte)'),
        ]
        good = json.dumps(pat)
        for broken, expected in cases:
            text = broken if isinstance(broken, str) else json.dumps(broken)
            with self.subTest(expected=expected):
                # A good line before the broken one, and blank lines after: nothing is printed.
                rc, out, err = self.check(good + "\n" + text + "\n\n")
                self.assertEqual((rc, out), (1, ""))
                self.assertEqual(err.splitlines(), ["sectab: " + expected])

    def test_files_and_usage(self):
        first = self.first_of_each_table()
        path = self.write("description.jsonl", (json.dumps(first["tdt"]) + "\n").encode())
        r = sectab("gen", "--check-description", path)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(json.loads(r.stdout), first["tdt"])
        r = sectab("gen", "--check-description", self.tmp / "missing.jsonl")
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assert_one_error_line(r.stderr.decode(), r"^sectab: cannot open .*missing\.jsonl: ")
        r = sectab("gen", "--check-description")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.decode().splitlines()[0], "sectab: missing value after --check-description")


# The tables that a dump prints every time they are sent; the others once per version.
UNVERSIONED = ("tdt", "tot", "sis")


def continuity_runs_on(data):
    """True when the continuity_counter of every PID counts up by one from packet to packet, from 0."""
    counters = {}
    for p in packets(data):
        expected = counters.get(pid_of(p), 0)
        if p[3] & 0x0F != expected:
            return False
        counters[pid_of(p)] = (expected + 1) & 0x0F
    return True


def without_repeats(table_lines):
    """The lines without those of a versioned table that repeat the last line of their subtable
    (same table, PID, table_id and identifiers), and those repeats."""
    last, kept, repeats = {}, [], []
    for line in table_lines:
        o = json.loads(line)
        key = (o["table"], o["pid"], *(o.get(k) for k in ("table_id", "ts_id", "program_number", "network_id",
                                                          "bouquet_id", "service_id", "activated")))
        if o["table"] not in UNVERSIONED and last.get(key) == line:
            repeats.append(line)
        else:
            kept.append(line)
        last[key] = line
    return kept, repeats


class Generate(ToolCase):
    """`sectab gen DESCRIPTION`: the tables of a description (what `dump --json` prints) written as a
    transport stream, every table on its PID."""

    def gen(self, text, *args):
        out = self.tmp / "out.ts"
        r = sectab("gen", "-", "-o", out, *args, stdin=text.encode())
        return r.returncode, out, r.stderr.decode()

    def test_every_stream_is_rebuilt(self):
        streams = sorted(STREAMS.glob("*.ts")) + [Path(SAMPLE)]
        self.assertGreater(len(streams), 10)
        for path in streams:
            with self.subTest(stream=path.name):
                rc, first, _ = self.dump("--json", path)
                self.assertEqual(rc, 0)
                rc, out, err = self.gen(first.decode())
                # Only the codecs speak, of descriptors whose bytes they refuse (kept raw).
                self.assertEqual(rc, 0, err)
                self.assertTrue(all(e.startswith("libsectab error (dr_") for e in err.splitlines()), err)
                data = out.read_bytes()
                self.assertTrue(continuity_runs_on(data))
                rc, again, _ = self.dump("--json", out)
                self.assertEqual(rc, 0)
                expected, repeats = without_repeats(lines(first))
                # PID 274 of test-030.ts breaks its continuity (5 continuity errors): after each break
                # the decoder starts again and prints the next copy of an EIT version it had already
                # printed. The rebuilt stream sends every line once, without a break, so those two
                # copies are not there: the other lines come back in their order.
                self.assertEqual(len(repeats), 2 if path.name == "test-030.ts" else 0, repeats)
                self.assertTrue(all(json.loads(l)["table"] == "eit" and json.loads(l)["pid"] == 274 for l in repeats))
                self.assertEqual(lines(again), expected)

    def test_cycles_repeat_every_table(self):
        # The sample with one version of each versioned table (its first per PID and table_id, the
        # BAT's activation kept), so that a cycle sends no version over one the previous cycle sent.
        rc, first, _ = self.dump("--json")
        self.assertEqual(rc, 0)
        description, seen = [], set()
        for line in lines(first):
            o = json.loads(line)
            key = (o["table"], o["pid"], o.get("table_id"))
            if o["table"] in UNVERSIONED or "activated" in o or key not in seen:
                description.append(line)
            seen.add(key)
        self.assertLess(len(description), len(lines(first)))
        text = "\n".join(description) + "\n"
        rc, once, err = self.gen(text)
        self.assertEqual((rc, err), (0, ""))
        one = once.read_bytes()
        self.assertEqual(lines(self.dump("--json", once)[1]), description)
        rc, out, err = self.gen(text, "--cycles", "3")
        self.assertEqual((rc, err), (0, ""))
        three = out.read_bytes()
        # The packets of one cycle three times over, their continuity counters running on per PID.
        self.assertEqual(len(three), 3 * len(one))
        without_cc = lambda data: [p[:3] + bytes([p[3] & 0xF0]) + p[4:] for p in packets(data)]
        self.assertEqual(without_cc(three), without_cc(one) * 3)
        self.assertTrue(continuity_runs_on(three))
        # A versioned table is printed when its version first comes (a BAT's activation once too);
        # the time tables and splice information each time they are sent.
        repeated = [l for l in description if json.loads(l)["table"] in UNVERSIONED]
        self.assertEqual(sorted({json.loads(l)["table"] for l in repeated}), sorted(UNVERSIONED))
        self.assertTrue(any('"activated":1' in l for l in description))
        rc, again, _ = self.dump("--json", out)
        self.assertEqual(rc, 0)
        self.assertEqual(lines(again), description + repeated + repeated)

    def test_activation_sends_the_bat_again_as_current(self):
        rc, first, _ = self.dump("--json", "--tables", "bat")
        bats = [json.loads(l) for l in lines(first)]
        self.assertEqual([(b["current_next"], "activated" in b) for b in bats], [(0, False), (1, True)])
        rc, out, err = self.gen(first.decode())
        self.assertEqual((rc, err), (0, ""))
        sent = packets(out.read_bytes())
        # Two BATs of the same sections but their current_next_indicator (and CRC_32).
        self.assertEqual(len(sent), 2)
        self.assertEqual([p[10] & 0x01 for p in sent], [0, 1])
        header = lambda p: p[4:10] + bytes([p[10] & 0xFE])
        self.assertEqual(header(sent[0]), header(sent[1]))
        length = ((sent[0][6] & 0x0F) << 8 | sent[0][7]) + 3
        self.assertEqual(sent[0][11:5 + length - 4], sent[1][11:5 + length - 4])

    def test_broken_descriptions(self):
        rc, first, _ = self.dump("--json")
        objs = json_lines(first)
        pat, sis = (next(o for o in objs if o["table"] == t) for t in ("pat", "sis"))
        bat, activation = [o for o in objs if o["table"] == "bat"]
        good = json.dumps(pat)
        cases = [
            (json.dumps(changed(sis, ["splice_command_length"], 5)),
             "line 2: sis.splice_command: 0 bytes, not the 5 of splice_command_length"),
            ('{"table":"pat"', "line 2: bad JSON at column 15: syntax error while parsing object - "
                               "unexpected end of input; expected '}'"),
            (json.dumps(changed(pat, ["pid"], 0x2000)), "line 2: pat.pid: 8192 is out of range (0 to 0x1FFF)"),
            # An activation needs the BAT it activates before it: of its version and not yet current.
            (json.dumps(activation), "line 2: bat.activated: the BAT before it on its PID with its table_id and "
                                     "bouquet_id is not of its version with current_next 0"),
            (json.dumps(changed(bat, ["version"], 3)) + "\n" + json.dumps(activation),
             "line 3: bat.activated: the BAT before it on its PID with its table_id and bouquet_id is not of its "
             "version with current_next 0"),
        ]
        for broken, expected in cases:
            with self.subTest(expected=expected):
                rc, out, err = self.gen(good + "\n" + broken + "\n")
                self.assertEqual(rc, 1)
                self.assertEqual(err.splitlines(), ["sectab: " + expected])
                self.assertFalse(out.exists())
        # An activation after its BAT, other lines between them, is good.
        rc, out, err = self.gen("\n".join(json.dumps(o) for o in (bat, pat, activation)))
        self.assertEqual((rc, err), (0, ""))
        self.assertTrue(out.exists())

    def test_the_splice_command_takes_its_place(self):
        rc, first, _ = self.dump("--json", "--tables", "sis")
        [sis] = json_lines(first)
        time_signal = dict(sis, splice_command_length=5, splice_command_type=6, splice_command_type_name="time_signal")
        # Without a command the body is zero bytes, as long as splice_command_length says.
        cases = [("given", time_signal, "fe12345678", "fe12345678"),
                 ("not given", time_signal, DELETE, "0000000000"),
                 ("empty", sis, "", "")]
        for name, obj, command, shown in cases:
            with self.subTest(name):
                rc, out, err = self.gen(json.dumps(changed(obj, ["splice_command"], command)))
                self.assertEqual((rc, err), (0, ""))
                # The CRC_32 holds, or the section would not be delivered.
                rc, again, err = self.dump("--json", out)
                self.assertEqual((rc, err), (0, ""))
                self.assertEqual(json_lines(again), [changed(obj, ["splice_command"], shown)])

    def test_files_and_usage(self):
        rc, first, _ = self.dump("--json")
        path = self.write("description.jsonl", first)
        out = self.tmp / "from-file.ts"
        r = sectab("gen", path, "-o", out)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        rc, again, _ = self.dump("--json", out)
        self.assertEqual(lines(again), lines(first))
        # Without -o the stream goes to standard output.
        r = sectab("gen", path)
        self.assertEqual((r.returncode, r.stdout), (0, out.read_bytes()))
        r = sectab("gen", self.tmp / "missing.jsonl", "-o", self.tmp / "none.ts")
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assert_one_error_line(r.stderr.decode(), r"^sectab: cannot open .*missing\.jsonl: ")
        self.assertFalse((self.tmp / "none.ts").exists())
        for args, message in [(("--cycles", "0"), "bad --cycles (1 to 1000000)"),
                              (("--cycles",), "missing value after --cycles"),
                              (("--loops", "2"), "unknown option --loops")]:
            with self.subTest(args=args):
                r = sectab("gen", path, "-o", self.tmp / "none.ts", *args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.decode().splitlines()[0], "sectab: " + message)
                self.assertFalse((self.tmp / "none.ts").exists())


def one_of_each(dump_lines):
    """The first line of every subtable (table, PID, table_id and identifiers) of a dump, without a
    BAT's activation: a description that sends no two versions of one table."""
    kept, seen = [], set()
    for line in dump_lines:
        o = json.loads(line)
        key = (o["table"], o["pid"], *(o.get(k) for k in ("table_id", "ts_id", "program_number", "network_id",
                                                          "bouquet_id", "service_id")))
        if key not in seen and "activated" not in o:
            kept.append(line)
        seen.add(key)
    return kept


def section_counts(data):
    """The whole sections each PID carries (stuffing left out), found by following pointer_field
    and section_length through the payloads of an undamaged stream."""
    pending, counts = {}, {}

    def take(pid):
        buf = pending[pid]
        while len(buf) >= 3 and buf[0] != 0xFF:
            size = 3 + ((buf[1] & 0x0F) << 8 | buf[2])
            if len(buf) < size:
                return
            counts[pid] += 1
            del buf[:size]
        buf.clear()

    for p in packets(data):
        pid = pid_of(p)
        counts.setdefault(pid, 0)
        if pid == 0x1FFF or not p[3] & 0x10:
            continue
        payload = p[5 + p[4]:] if p[3] & 0x20 else p[4:]
        if pusi(p):
            if pid in pending:
                pending[pid] += payload[1:1 + payload[0]]
                take(pid)
            pending[pid] = bytearray(payload[1 + payload[0]:])
        elif pid in pending:
            pending[pid] += payload
        else:
            continue
        take(pid)
    return counts


def table_starts(data):
    """The packet indexes where a send of each table begins: its section 0 (or its one short
    section), by PID, table_id and table_id_extension."""
    starts = {}
    for k, p in enumerate(packets(data)):
        if pid_of(p) == 0x1FFF or not pusi(p) or p[4] != 0:
            continue
        table_id, long_form = p[5], p[6] & 0x80
        if long_form and p[11] != 0:
            continue
        key = (pid_of(p), table_id, (p[8] << 8 | p[9]) if long_form else None)
        starts.setdefault(key, []).append(k)
    return starts


class Timing(ToolCase):
    """`sectab gen --bitrate`: every table at its interval on a multiplex of constant bit rate, null
    packets between them."""

    BITRATE = 1000000
    PACKET_TIME = PACKET * 8 / BITRATE  # seconds

    def description(self):
        rc, out, _ = self.dump("--json")
        self.assertEqual(rc, 0)
        return one_of_each(lines(out))

    def gen(self, text, *args):
        out = self.tmp / "timed.ts"
        r = sectab("gen", "-", "-o", out, *args, stdin=text.encode())
        return r.returncode, out, r.stderr.decode()

    def test_every_table_at_its_interval(self):
        # The PMTs every 500 ms by their own member, the SDTs every 5 s and the TDT every second by
        # --interval, the others at their defaults.
        described = self.description()
        text = "\n".join(json.dumps(dict(json.loads(l), interval_ms=500)) if json.loads(l)["table"] == "pmt" else l
                         for l in described)
        duration = 10
        rc, out, err = self.gen(text, "--bitrate", self.BITRATE, "--duration", duration,
                                "--interval", "sdt=5000", "--interval=tdt=1000")
        self.assertEqual((rc, err), (0, ""))
        data = out.read_bytes()
        self.assertEqual(len(data), duration * self.BITRATE // (PACKET * 8) * PACKET)
        defaults = {"pat": 0.1, "cat": 0.1, "pmt": 0.5, "nit": {0x40: 1, 0x41: 5}, "sdt": 5, "bat": 5,
                    "eit": {0x4E: 1, 0x50: 5}, "tdt": 1, "tot": 5, "sis": 5}
        starts = table_starts(data)
        table_packets = 0
        for line in described:
            o = json.loads(line)
            interval = defaults[o["table"]]
            interval = interval[o["table_id"]] if isinstance(interval, dict) else interval
            key = next(k for k in starts if k[0] == o["pid"] and self.is_table(o, k))
            with self.subTest(table=o["table"], key=key):
                sent = starts[key]
                self.assertEqual(len(sent), math.ceil(duration / interval))
                self.assertLess(sent[0] * self.PACKET_TIME, 0.1)
                for a, b in zip(sent, sent[1:]):
                    self.assertLessEqual(abs((b - a) * self.PACKET_TIME - interval), self.PACKET_TIME)
        # The packets of the tables keep their continuity; null packets fill the rest.
        tables = b"".join(p for p in packets(data) if pid_of(p) != 0x1FFF)
        self.assertTrue(continuity_runs_on(tables))
        self.assertTrue(all(p == NULL_PACKET for p in packets(data) if pid_of(p) == 0x1FFF))
        self.assertGreater(len(data) - len(tables), len(tables))
        # The dump finds the tables of the description; the time tables and the splice information
        # each time they are sent.
        rc, again, err = self.dump("--json", out)
        self.assertEqual((rc, err), (0, ""))
        printed = lines(again)
        # The clock runs with the stream: each TDT and TOT carries the described time plus the
        # whole seconds of its send.
        def clock_stopped(line):
            o = json.loads(line)
            o.pop("utc_time", None)
            return json.dumps(o, sort_keys=True)
        self.assertEqual(set(map(clock_stopped, printed)), set(map(clock_stopped, described)))
        counts = {t: duration / i for t, i in (("tdt", 1), ("tot", 5), ("sis", 5))}
        for table, count in counts.items():
            self.assertEqual(len([l for l in printed if json.loads(l)["table"] == table]), count)
        for table, interval in (("tdt", 1), ("tot", 5)):
            start = next(json.loads(l)["utc_time"] for l in described if json.loads(l)["table"] == table)
            base = datetime.datetime.fromisoformat(start)
            self.assertEqual([json.loads(l)["utc_time"] for l in printed if json.loads(l)["table"] == table],
                             [str(base + datetime.timedelta(seconds=k * interval)) for k in range(duration // interval)])

    @staticmethod
    def is_table(o, key):
        """Whether the section key (PID, table_id, extension) is that of the dump object."""
        _, table_id, extension = key
        ids = {"pat": (0x00, o.get("ts_id")), "cat": (0x01, None), "pmt": (0x02, o.get("program_number")),
               "tdt": (0x70, None), "tot": (0x73, None), "sis": (0xFC, None)}
        if o["table"] in ids:
            want_id, want_extension = ids[o["table"]]
            return table_id == want_id and (want_extension is None or extension == want_extension)
        extension_of = {"nit": "network_id", "sdt": "ts_id", "bat": "bouquet_id", "eit": "service_id"}
        return table_id == o["table_id"] and extension == o[extension_of[o["table"]]]

    def test_cycles_at_their_intervals(self):
        described = self.description()
        rc, out, err = self.gen("\n".join(described), "--bitrate", self.BITRATE, "--cycles", 3)
        self.assertEqual((rc, err), (0, ""))
        data = out.read_bytes()
        starts = table_starts(data)
        self.assertTrue(all(len(s) == 3 for s in starts.values()), starts)
        # The stream ends with the last table packet: the third of the 5 s tables, 10 s in.
        self.assertNotEqual(pid_of(packets(data)[-1]), 0x1FFF)
        self.assertAlmostEqual(len(data) / PACKET * self.PACKET_TIME, 10, delta=0.1)
        # The options stand anywhere: each --interval takes one value, never the description.
        r = sectab("gen", "--interval", "pat=100", "--bitrate", self.BITRATE, "-", "--interval", "cat=100", "--cycles", 3,
                   stdin="\n".join(described).encode())
        self.assertEqual((r.returncode, r.stdout), (0, data))

    def test_refused(self):
        described = "\n".join(self.description())
        load = r"^sectab: --bitrate 20000 is too low: the tables take \d+ bit/s at their intervals$"
        pmt = json.loads(next(l for l in self.description() if json.loads(l)["table"] == "pmt"))
        member = "line 1: pmt.interval_ms: "
        cases = [  # arguments, description, status, the one line
            (["--bitrate", "20000", "--duration", "1"], described, 1, load),
            (["--bitrate", "1000000000", "--duration", "9"], described, 1,
             r"^sectab: the stream would be longer than the 1 GiB gen writes$"),
            (["--bitrate", "1000000", "--cycles", "1000000"], described, 1, r"^sectab: the stream would be longer"),
            (["--bitrate", "0", "--duration", "1"], described, 2, r'^sectab: bad --bitrate "0" \(1 to 1000000000'),
            (["--bitrate", "1M"], described, 2, r'^sectab: bad --bitrate "1M"'),
            (["--bitrate", "1000000", "--duration", "0"], described, 2, r'^sectab: bad --duration "0" \(seconds'),
            (["--bitrate", "1000000", "--duration", ""], described, 2, r'^sectab: bad --duration "" \(seconds'),
            (["--bitrate", "1000000", "--duration", "1.0005"], described, 2, r'^sectab: bad --duration "1\.0005"'),
            (["--bitrate", "1000000", "--duration", "86401"], described, 2, r'^sectab: bad --duration "86401"'),
            (["--bitrate", "1000000", "--duration", "1", "--interval", "x"], described, 2,
             r'^sectab: bad --interval "x" \(TABLE=MS, TABLE one of pat, pmt, cat, nit, sdt, bat, eit, tdt, tot, '
             r'sis, MS 25 to 3600000\)$'),
        ]
        for value in ("pat", "pat=", "pat=abc", "ait=100", "PAT=100", "pat=24", "pat=3600001", "pat=+100",
                      "pat=1e3", "=100"):
            cases.append((["--bitrate", "1000000", "--interval", value], described, 2,
                          rf'^sectab: bad --interval "{re.escape(value)}" \(TABLE=MS'))
        for value, what in (("100", 'expected a number of milliseconds, got "100"'),
                            (1.5, "expected a number of milliseconds, got 1.5"),
                            (24, r"24 is out of range \(25 to 3600000\)"), (-1, r"-1 is out of range")):
            cases.append((["--bitrate", "1000000", "--duration", "1"], json.dumps(dict(pmt, interval_ms=value)), 1,
                          "^sectab: " + re.escape(member) + what))
        # Within the bit rate on average, but a PAT of 6 packets every 150 ms does not get them all
        # before its next send: the 5 of the PAT every 100 ms come first.
        def pat(pid, programs, interval):
            return json.dumps({"table": "pat", "pid": pid, "ts_id": 1, "version": 0, "current_next": 1,
                               "programs": [{"number": k + 1, "pid": 0x100 + k} for k in range(programs)],
                               "interval_ms": interval})
        cases.append((["--bitrate", "150400", "--duration", "1"], pat(0, 200, 100) + "\n" + pat(0x30, 250, 150), 1,
                      r"^sectab: --bitrate 150400 is too low: table 2 \(pat on PID 0x0030\) is not sent whole within "
                      r"its interval of 150 ms$"))
        for args, text, status, pattern in cases:
            with self.subTest(args=args, text=text[:60]):
                rc, out, err = self.gen(text, *args)
                self.assertEqual(rc, status)
                self.assert_one_error_line(err, pattern)
                self.assertFalse(out.exists())


class Check(ToolCase):
    """`check` reports the TR 101 290 indicators of a stream: events one a line, a summary per
    indicator and PID, and an exit status by the highest priority that fired."""

    RATE = 2000000

    def clean(self):
        """Three seconds of a multiplex with one of each table of the sample, at gen's default
        intervals: short of the PID_error period, so that the PIDs the PMTs name and this stream
        never carries are not yet missed."""
        out = self.tmp / "clean.ts"
        r = sectab("gen", SOURCE / "tests" / "tool" / "multiplex.jsonl", "--bitrate", self.RATE, "--duration", "3", "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out.read_bytes()

    def check(self, data, *args):
        r = sectab("check", "--bitrate", self.RATE, *args, "-", stdin=data)
        return r.returncode, r.stdout.decode().splitlines()

    def test_a_generated_stream_is_clean(self):
        rc, lines = self.check(self.clean())
        self.assertEqual((rc, lines), (0, []))

    def test_exit_status_follows_the_highest_priority(self):
        ps = packets(self.clean())
        first_pat = next(i for i, p in enumerate(ps) if pid_of(p) == 0)
        later_pat = next(i for i, p in enumerate(ps) if pid_of(p) == 0 and i > first_pat)
        # Without its second packet, the next packet of PID 0 skips a continuity_counter.
        dropped = b"".join(ps[:later_pat] + ps[later_pat + 1:])
        tei = bytearray(b"".join(ps))
        tei[first_pat * PACKET + 1] |= 0x80
        cases = [
            (dropped, 1, "Continuity_count_error", 0),
            (bytes(tei), 2, "Transport_error", 0),
        ]
        for data, status, indicator, pid in cases:
            with self.subTest(indicator=indicator):
                rc, lines = self.check(data)
                self.assertEqual(rc, status, lines)
                self.assertRegex(lines[0], rf"^\d+\.\d{{6}} s packet \d+ PID 0x{pid:04X} {indicator} \(priority {status}\)")
                self.assertRegex(lines[-1], rf"^summary: {indicator} PID 0x{pid:04X}: 1, first at [0-9.]+ s, last at [0-9.]+ s$")
                self.assertEqual(len(lines), 2, lines)

    def test_json_lines(self):
        ps = packets(self.clean())
        ps[5] = bytes([0x46]) + ps[5][1:]
        rc, lines = self.check(b"".join(ps), "--json")
        self.assertEqual(rc, 1)
        objs = [json.loads(line) for line in lines]
        event = objs[0]
        self.assertEqual((event["indicator"], event["priority"], event["pid"], event["packet"]),
                         ("Sync_byte_error", 1, 0x1FFF, 5))
        self.assertAlmostEqual(event["time"], 5 * PACKET * 8 / self.RATE, places=6)
        self.assertIn("0x46", event["text"])
        summaries = [o for o in objs if "summary" in o]
        self.assertIn({"summary": "Sync_byte_error", "priority": 1, "pid": 0x1FFF, "count": 1,
                       "first": event["time"], "last": event["time"]}, summaries)

    def test_limits(self):
        """gen sends the SDT actual every second: a limit under that fires, one over it does not."""
        data = self.clean()
        for limit, fired in (("sdt-actual=0.9", True), ("sdt-actual=1.1", False)):
            with self.subTest(limit=limit):
                rc, lines = self.check(data, "--limit", limit)
                self.assertEqual(rc, 2 if fired else 0, lines)
                self.assertEqual(any(" SDT_actual_error (priority 3) SDT: no SDT actual section for " in l
                                     for l in lines), fired, lines)

    def test_a_stream_without_pcr_is_timed_by_its_tdt(self):
        """gen's clock runs in the TDT and TOT it sends every 5 s: a file without PCRs is timed
        from its first packet at the bit rate they give, standard input once they are 10 s apart."""
        out = self.tmp / "untimed.ts"
        r = sectab("gen", SOURCE / "tests" / "tool" / "multiplex.jsonl", "--bitrate", self.RATE, "--duration", "21",
                   "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The PAT of the first 15 s only: it is missed 0.5 s after its last send.
        ps = packets(out.read_bytes())
        cut = int(15 * self.RATE / (PACKET * 8))
        data = b"".join(p for k, p in enumerate(ps) if k < cut or pid_of(p) != 0)
        last_pat = max(k for k, p in enumerate(ps[:cut]) if pid_of(p) == 0) * PACKET * 8 / self.RATE
        path = self.tmp / "cut.ts"
        path.write_bytes(data)
        r = sectab("check", "--limit", "pid=60", "--json", path)
        events = [json.loads(l) for l in r.stdout.decode().splitlines() if "indicator" in json.loads(l)]
        self.assertEqual([e["indicator"] for e in events], ["PAT_error_2"], r.stdout)
        # The TDT has whole seconds: over the 20 s it spans, the rate is good to a few thousandths.
        self.assertAlmostEqual(events[0]["time"], last_pat + 0.5, delta=0.1)
        said = re.search(r"has no PCR: its times come from the packet positions at (\d+) bit/s, estimated from its "
                         r"TDT/TOT\n$", r.stderr.decode())
        self.assertTrue(said, r.stderr)
        self.assertAlmostEqual(int(said.group(1)), self.RATE, delta=self.RATE * 0.01)
        r = sectab("check", "--limit", "pid=60", "-", stdin=data)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(" PAT_error_2 ", r.stdout.decode())
        # Without a TDT or TOT nothing times it, and it says so.
        no_clock = b"".join(p for p in packets(data) if pid_of(p) != 0x14)
        r = sectab("check", "-", stdin=no_clock)
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        self.assertRegex(r.stderr.decode(), r"has no PCR and no TDT/TOT to time it: no interval was checked")

    def test_progress_on_a_terminal(self):
        """Standard error on a terminal shows how far the check is into a file, then clears it."""
        import pty
        path = self.tmp / "long.ts"
        path.write_bytes(self.clean() * 8)
        master, slave = pty.openpty()
        try:
            r = subprocess.run([SECTAB, "check", "--bitrate", str(self.RATE), str(path)], stdout=subprocess.PIPE,
                               stderr=slave, timeout=60)
            os.close(slave)
            shown = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            os.close(master)
        self.assertIn(b"\rsectab: reading ", shown)
        self.assertRegex(shown.decode(), r"reading .*long\.ts: \d+%")
        self.assertTrue(shown.endswith(b"\r\033[K"), shown[-40:])
        # Not on a pipe.
        r = sectab("check", "--bitrate", self.RATE, path)
        self.assertNotIn(b"reading", r.stderr)

    def test_unreadable_input_and_bad_options_give_3(self):
        for args in (["check", self.tmp / "absent.ts"], ["check", "--bitrate", "fast", "-"], ["check"],
                     ["check", "--limit", "pat", "-"], ["check", "--limit", "nope=1", "-"],
                     ["check", "--limit", "pat=0", "-"], ["check", "--limit", "pat=-1", "-"]):
            with self.subTest(args=args):
                r = sectab(*args, stdin=b"")
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertRegex(r.stderr.decode(), r"^sectab: ")



class Report(ToolCase):
    """`report` writes one HTML page once it is whole, and nothing when it cannot be made. (What the
    page shows is read in a browser by report_browser_test.py.)"""

    def sample(self):
        out = self.tmp / "sample.ts"
        r = sectab("gen", "sample", "--bitrate", 2000000, "--duration", "2", "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def test_failures_give_3_and_leave_no_page(self):
        page = self.tmp / "page.html"
        not_ts = self.write("noise.ts", bytes(range(256)) * 8)
        cases = [
            (["report", self.sample()], "-o"),  # no -o
            (["report", self.tmp / "absent.ts", "-o", page], "cannot open"),
            (["report", not_ts, "-o", page], "not an MPEG transport stream"),
            (["report", "--bitrate", "fast", self.sample(), "-o", page], "--bitrate"),
            (["report", "--limit", "pat=never", self.sample(), "-o", page], "--limit"),
            (["report", self.sample(), "-o", self.tmp / "no-such-dir" / "page.html"], "cannot create"),
        ]
        for args, words in cases:
            with self.subTest(args=args[1:]):
                page.write_text("an earlier page")
                r = sectab(*args)
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertRegex(r.stderr.decode(), r"^sectab: ")
                self.assertIn(words, r.stderr.decode().splitlines()[0])
                self.assertEqual(page.read_text(), "an earlier page")
                self.assertEqual(sorted(p.name for p in self.tmp.glob("*.writing")), [])

    def test_limits_are_check_s(self):
        """The page counts what check counts with the same limits: a limit under gen's one-second
        SDT actual makes SDT_actual_error fire on the page."""
        clean = self.tmp / "clean.ts"
        r = sectab("gen", SOURCE / "tests" / "tool" / "multiplex.jsonl", "--bitrate", 2000000, "--duration", "3",
                   "-o", clean)
        self.assertEqual(r.returncode, 0, r.stderr)
        for limit, fired in (("sdt-actual=0.9", True), ("sdt-actual=1.1", False)):
            with self.subTest(limit=limit):
                page = self.tmp / "limit.html"
                r = sectab("report", "--limit", limit, "--bitrate", 2000000, clean, "-o", page)
                self.assertEqual(r.returncode, 0, r.stderr)
                row = re.search(r"<tr[^>]*>\s*<td[^>]*>SDT_actual_error</td>.*?</tr>", page.read_text(), re.S)
                self.assertTrue(row, "no SDT_actual_error row")
                self.assertEqual("FAILED" in row.group(0), fired, row.group(0))

    def test_standard_input_and_output(self):
        data = self.sample().read_bytes()
        page = self.tmp / "page.html"
        to_file = sectab("report", "-", "-o", page, stdin=data)
        to_stdout = sectab("report", "-", "-o", "-", stdin=data)
        self.assertEqual((to_file.returncode, to_stdout.returncode), (0, 0), to_file.stderr + to_stdout.stderr)
        self.assertEqual(to_file.stdout, b"")
        self.assertEqual(page.read_bytes(), to_stdout.stdout)
        self.assertTrue(to_stdout.stdout.startswith(b"<!DOCTYPE html>"))
        self.assertIn(b"standard input", to_stdout.stdout)

    def test_damaged_stream_gives_one_line(self):
        """The decoders' lines on a damaged stream are held back: the page shows the errors."""
        ps = packets(self.sample().read_bytes())
        damaged = b"".join(p for i, p in enumerate(ps) if not (pid_of(p) == 0 and i % 3 == 0))
        r = sectab("report", "-", "-o", "-", stdin=damaged)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stderr.decode(), r"^sectab: \d+ lines of decoder diagnostics held back; the page shows "
                                             r"the stream's errors\n$")
        self.assertIn(b'<tr class="indicator p1" data-indicator="Continuity_count_error">', r.stdout)
        self.assertNotIn(b"libsectab", r.stdout)

    def test_time_base_is_said(self):
        """A stream without PCR is timed by its TDT/TOT, or has no time base; either is said."""
        cases = [
            (STREAMS / "gen-eit.ts", [], "No time base: the stream has no PCR, no TDT/TOT"),
            (self.sample(), [], "The stream has no PCR: times come from packet positions at"),
            (self.sample(), ["--bitrate", "2000000"], "Times come from packet positions at the given bit rate"),
        ]
        for stream, args, words in cases:
            with self.subTest(stream=stream.name, args=args):
                r = sectab("report", *args, stream, "-o", "-")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(words, r.stdout.decode())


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
