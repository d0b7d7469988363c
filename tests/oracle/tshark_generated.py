"""PATs written by `sectab gen pat` are read by tshark as what was asked for.

For each case: tshark finds no malformed packet and no expert warning or error in the stream, every
section passes tshark's CRC_32 check, the table is split into the expected sections (numbered 0 to
last_section_number, at most --max-pps programs each, in order), and the assembled table holds the
requested transport_stream_id, version, current_next_indicator and programs. `sectab dump` of the
same file delivers that table too.

tshark's file reader does not recognise a file of a single packet as a transport stream, so every
generated file is followed by null packets (PID 0x1FFF) before tshark reads it.
"""

import sys
from dataclasses import dataclass
from pathlib import Path

import oracle_common as oc
from tables import Pat
from tshark_reader import number, read_sections, run_tshark, tshark_tables

PACKET = 188
NULL_PACKET = bytes([0x47, 0x1F, 0xFF, 0x10]) + b"\xff" * (PACKET - 4)
PROGRAMS_PER_SECTION = 253  # the generator's limit: 253 entries of 4 bytes fill a 1024-byte section
EXPERT_WARNING = 0x00600000  # Wireshark's severity of expert warnings; errors are above


@dataclass
class Case:
    name: str
    ts_id: int
    programs: list
    version: int = 0
    next: bool = False
    max_pps: int = 0
    expected_sections: int = 1

    def command(self):
        cmd = ["gen", "pat", "--ts-id", hex(self.ts_id), "--version", str(self.version)]
        if self.next:
            cmd.append("--next")
        if self.max_pps:
            cmd += ["--max-pps", str(self.max_pps)]
        for num, pid in self.programs:
            cmd += ["--program", f"{num}:{pid:#x}"]
        return cmd

    def table(self):
        return {"pid": 0, "ts_id": self.ts_id, "version": self.version, "current_next": 0 if self.next else 1,
                "programs": [{"number": n, "pid": p} for n, p in self.programs]}

    def per_section(self):
        return self.max_pps or PROGRAMS_PER_SECTION


def many(count):
    return [(n, 0x0020 + n) for n in range(1, count + 1)]


CASES = [
    Case("one program", ts_id=0x0001, programs=[(1, 0x0100)]),
    Case("no program", ts_id=0xFFFF, version=31, programs=[]),
    Case("network PID and extreme values", ts_id=0x0000, version=7,
         programs=[(0, 0x0010), (0xFFFF, 0x1FFF), (1, 0x0000), (2, 0x1FFE)]),
    Case("next table", ts_id=0x0042, version=17, next=True, programs=[(0, 0x0010), (5, 0x0500)]),
    Case("split by --max-pps", ts_id=0x1234, version=5, max_pps=2, expected_sections=4,
         programs=[(0, 0x0010), (1, 0x0100), (2, 0x0200), (3, 0x0300), (4, 0x0400), (5, 0x0500), (6, 0x0600)]),
    Case("one program per section", ts_id=0x0B0B, version=1, max_pps=1, expected_sections=3,
         programs=[(10, 0x0A00), (11, 0x0B00), (12, 0x0C00)]),
    Case("253 programs fill one section", ts_id=0x2000, version=2, programs=many(253)),
    Case("254 programs take two sections", ts_id=0x2001, version=3, programs=many(254), expected_sections=2),
]


def expert_problems(frames):
    out = []
    for layers in frames:
        frame = layers.first("frame.number")
        if any(name == "_ws.malformed" for name, _ in layers):
            out.append(f"frame {frame} is malformed")
        messages, severities = layers.all("_ws.expert.message"), layers.all("_ws.expert.severity")
        for msg, sev in zip(messages, severities):
            if int(sev) >= EXPERT_WARNING:
                out.append(f"frame {frame}: {msg}")
    return out


def check_case(case, sectab, tshark, work):
    what = case.name
    out = work / (case.name.replace(" ", "_").replace("-", "") + ".ts")
    r = oc.run([sectab, *case.command(), "-o", str(out)])
    if r.returncode != 0:
        return [f"{what}: sectab {' '.join(case.command())} exited with {r.returncode}: {r.stderr.decode().strip()}"]
    data = out.read_bytes()
    if not data or len(data) % PACKET:
        return [f"{what}: the generated stream is {len(data)} bytes, not whole packets"]
    padded = work / (out.stem + "-padded.ts")
    padded.write_bytes(data + NULL_PACKET * 2)

    failures = [f"{what}: {p}" for p in expert_problems(run_tshark(tshark, padded, "frame"))]
    pat = Pat()
    events = read_sections(tshark, padded, [pat.tshark_protocol])
    sections = [e for e in events if getattr(e, "protocol", None) == pat.tshark_protocol]
    bad = [f"frame {s.frame}: {s.problem}" for s in sections if not s.usable]
    if bad:
        failures.append(f"{what}: unusable sections: {', '.join(bad)}")
    pieces = [pat.tshark_piece(s) for s in sections if s.usable and s.pid == 0]
    k, pps = case.expected_sections, case.per_section()
    numbering = [(p.number, p.last_number) for p in pieces]
    if numbering != [(i, k - 1) for i in range(k)]:
        failures.append(f"{what}: sections (number, last) {numbering}, expected {[(i, k - 1) for i in range(k)]}")
    want = case.table()["programs"]
    chunks = [want[i:i + pps] for i in range(0, len(want), pps)] or [[]]
    got = [p.body for p in pieces]
    if got != chunks:
        failures.append(f"{what}: programs per section {got}, expected {chunks}")
    # section_length: 5 header bytes after it, 4 bytes per program, the CRC_32.
    lengths = [number(s.fields.first("mpeg_sect.len")) for s in sections if s.usable and s.pid == 0]
    if lengths != [9 + 4 * len(c) for c in chunks]:
        failures.append(f"{what}: section_length {lengths}, expected {[9 + 4 * len(c) for c in chunks]}")
    for p in pieces:
        header = (p.header["ts_id"], p.version, p.current_next)
        expected = (case.ts_id, case.version, 0 if case.next else 1)
        if header != expected:
            failures.append(f"{what}: section {p.number} has (ts_id, version, current_next) {header}, expected {expected}")
    tables, _, _ = tshark_tables(pat, events)
    if tables != [case.table()]:
        failures.append(f"{what}: tshark assembles {tables}, expected {[case.table()]}")
    try:
        delivered = [pat.sectab_view(t) for t in oc.sectab_dump(sectab, out) if t["table"] == pat.name]
    except oc.ToolError as e:
        return failures + [f"{what}: {e}"]
    if delivered != [case.table()]:
        failures.append(f"{what}: sectab dump delivers {delivered}, expected {[case.table()]}")
    return failures


def main():
    args = oc.parse_args(__doc__)

    def body():
        tshark = oc.find_tshark()
        failures = []
        with oc.temp_dir() as tmp:
            for case in CASES:
                f = check_case(case, args.sectab, tshark, Path(tmp))
                print(f"{case.name:32} {'ok' if not f else 'FAILED'}")
                failures += f
        return failures

    return oc.run_main(body)


if __name__ == "__main__":
    sys.exit(main())
