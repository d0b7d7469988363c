"""The client programs of the README and of the installed examples folder, built against the
installed library (installed.sh readme, installed.sh examples), run on the test streams: what each
prints must be what `sectab dump --json` of the installed tool reads in the same file.

Run as: examples_test.py --prefix PREFIX --bin DIR --sample BUILD/sample.ts --streams DIR
        [unittest arguments, e.g. a class name]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ARGS = None


def library_dir():
    """The directory of sectab.pc's library, whatever the install layout."""
    pcs = sorted(Path(ARGS.prefix).rglob("pkgconfig/sectab.pc"))
    assert pcs, f"no sectab.pc under {ARGS.prefix}"
    return pcs[0].parent.parent


def tool():
    tools = [p for p in Path(ARGS.prefix).rglob("sectab") if p.is_file() and os.access(p, os.X_OK)]
    assert tools, f"no sectab tool under {ARGS.prefix}"
    return tools[0]


def run(program, *args):
    """Runs a client program (its library found through LD_LIBRARY_PATH, as pkg-config leaves no
    run path) and returns its standard output as bytes."""
    env = dict(os.environ, LD_LIBRARY_PATH=str(library_dir()))
    r = subprocess.run([str(Path(ARGS.bin) / program), *map(str, args)], capture_output=True, env=env)
    assert r.returncode == 0, f"{program} {' '.join(map(str, args))}: exit {r.returncode}\n{r.stderr.decode()}"
    return r.stdout


def dump(path, *options):
    """The tables of the file as the installed tool reads them, one dict per line."""
    r = subprocess.run([str(tool()), "dump", "--json", *options, str(path)], capture_output=True)
    assert r.returncode == 0, f"sectab dump {path}: exit {r.returncode}\n{r.stderr.decode()}"
    return [json.loads(line) for line in r.stdout.decode().splitlines()]


def streams():
    """The bundled sample and every test stream."""
    found = sorted(Path(os.environ.get("SECTAB_STREAMS") or ARGS.streams).glob("*.ts"))
    return [Path(ARGS.sample), *found]


def pat_lines(tables):
    out = []
    for t in tables:
        if t["table"] != "pat":
            continue
        out.append(f"PAT transport_stream_id {t['ts_id']} version {t['version']}")
        out += [f"program {p['number']}: PID 0x{p['pid']:04x}" for p in t["programs"]]
    return "".join(line + "\n" for line in out).encode()


def descriptor_lines(indent, descriptors):
    out = []
    for d in descriptors:
        out.append(f"{indent}descriptor 0x{d['tag']:02x}:".encode() +
                   b"".join(f" {b:02x}".encode() for b in bytes.fromhex(d["data"])) + b"\n")
        if d["tag"] == 0x0A and "decoded" in d:
            for c in d["decoded"]["code"]:
                # The tool shows the code's bytes as Latin-1 characters; the example prints the bytes.
                out.append(f"{indent}  language ".encode() + c["iso_639_code"].encode("latin-1") +
                           f", audio type {c['audio_type']}\n".encode())
    return out


def pmt_blocks(tables):
    """What the example prints of each PMT, by program number, in the order of their versions."""
    blocks = {}
    for t in tables:
        if t["table"] != "pmt":
            continue
        out = [f"PMT program {t['program_number']} version {t['version']} PCR PID 0x{t['pcr_pid']:04x}\n".encode()]
        out += descriptor_lines("  ", t["descriptors"])
        for es in t["es"]:
            out.append(f"  stream type 0x{es['type']:02x} PID 0x{es['pid']:04x}\n".encode())
            out += descriptor_lines("    ", es["descriptors"])
        blocks.setdefault(t["program_number"], []).append(b"".join(out))
    return blocks


def printed_pmt_blocks(text):
    """The output of pmt_descriptors cut into its PMTs, by program number."""
    blocks, current = {}, None
    for line in text.splitlines(keepends=True):
        if line.startswith(b"PMT program "):
            current = blocks.setdefault(int(line.split()[2]), [])
            current.append(b"")
        assert current is not None, f"output before the first PMT: {line!r}"
        current[-1] += line
    return blocks


def quoted(hex_bytes):
    """A DVB string as the example prints it: printable ASCII as is, other bytes as \\xNN."""
    out = '"'
    for b in bytes.fromhex(hex_bytes):
        out += f"\\x{b:02x}" if b < 0x20 or b >= 0x7F or b in b'"\\' else chr(b)
    return out + '"'


def sdt_lines(tables):
    out = []
    for t in tables:
        if t["table"] != "sdt":
            continue
        out.append(f"SDT table_id 0x{t['table_id']:02x} transport_stream_id {t['ts_id']} version {t['version']} "
                   f"original_network_id {t['network_id']}")
        for s in t["services"]:
            line = f"service {s['service_id']}"
            for d in s["descriptors"]:
                if d["tag"] != 0x48 or "decoded" not in d:
                    continue
                r = d["decoded"]
                line += (f" type 0x{r['service_type']:02x} provider {quoted(r['service_provider_name_bytes'])}"
                         f" name {quoted(r['service_name_bytes'])}")
            out.append(line)
    return "".join(line + "\n" for line in out).encode()


class Readme(unittest.TestCase):
    """The C and the C++ PAT client of the README print the programs of every PAT version."""

    def check(self, program):
        printed = 0
        for ts in streams():
            with self.subTest(stream=ts.name):
                expected = pat_lines(dump(ts, "--tables", "pat"))
                self.assertEqual(run(program, ts).decode(), expected.decode())
                printed += expected.count(b"\n")
        # The sample alone has two PAT versions: a run that compared only empty outputs fails.
        self.assertGreater(printed, 0)

    def test_c(self):
        self.check("pat_client_c")

    def test_cpp(self):
        self.check("pat_client_cpp")

    def test_usage(self):
        for program in ("pat_client_c", "pat_client_cpp"):
            env = dict(os.environ, LD_LIBRARY_PATH=str(library_dir()))
            r = subprocess.run([str(Path(ARGS.bin) / program)], capture_output=True, env=env)
            self.assertEqual(r.returncode, 1, program)
            self.assertIn(b"usage:", r.stderr, program)


class Examples(unittest.TestCase):
    """The installed examples, built as their own project, against the dump of the same files."""

    def test_pmt_descriptors(self):
        languages = 0
        for ts in streams():
            with self.subTest(stream=ts.name):
                # Compared program by program: the tool also reads a PMT met before the first PAT
                # (a stream cut at its start), which the example, attaching its PMT decoders from
                # the PAT, reads at its next repetition, after the PMTs of other programs.
                expected = pmt_blocks(dump(ts, "--tables", "pmt"))
                self.assertEqual(printed_pmt_blocks(run("pmt_descriptors", ts)), expected)
                languages += sum(b.count(b"  language ") for bs in expected.values() for b in bs)
        self.assertGreater(languages, 0, "no ISO 639 language descriptor met in the streams")

    def test_sdt_names(self):
        services = 0
        for ts in streams():
            with self.subTest(stream=ts.name):
                expected = sdt_lines(dump(ts, "--tables", "sdt"))
                self.assertEqual(run("sdt_names", ts).decode(), expected.decode())
                services += expected.count(b" name ")
        self.assertGreater(services, 0, "no service descriptor met in the streams")

    def test_build_tables(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "built.ts"
            printed = run("build_tables", out).decode()
            size = out.stat().st_size
            self.assertEqual(size % 188, 0)
            self.assertEqual(printed, f"{size // 188} packets written to {out}\n")
            tables = dump(out)
        self.assertEqual([t["table"] for t in tables], ["pat", "pmt"])
        pat, pmt = tables
        self.assertEqual((pat["pid"], pat["ts_id"], pat["version"], pat["current_next"]), (0, 1, 0, 1))
        self.assertEqual(pat["programs"], [{"number": 1, "pid": 0x100}])
        self.assertEqual((pmt["pid"], pmt["program_number"], pmt["version"], pmt["current_next"], pmt["pcr_pid"]),
                         (0x100, 1, 0, 1, 0x101))
        self.assertEqual(pmt["descriptors"], [])
        self.assertEqual([(es["type"], es["pid"]) for es in pmt["es"]], [(0x1B, 0x101), (0x04, 0x102)])
        self.assertEqual(pmt["es"][0]["descriptors"], [])
        [language] = pmt["es"][1]["descriptors"]
        self.assertEqual((language["tag"], language["data"]), (0x0A, "656e6700"))
        self.assertEqual(language["decoded"]["code"], [{"iso_639_code": "eng", "audio_type": 0, "audio_type_name": "undefined"}])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--streams", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
