"""Tables written by sectab's generators are read by tshark as what was asked for.

PATs of `sectab gen pat`: for each case, tshark finds no malformed packet and no expert warning or
error in the stream, every section passes tshark's CRC_32 check, the table is split into the
expected sections (numbered 0 to last_section_number, at most --max-pps programs each, in order),
and the assembled table holds the requested transport_stream_id, version, current_next_indicator
and programs. `sectab dump` of the same file delivers that table too.

The sample of `sectab gen sample` (PATs, a CAT, PMTs): the same checks of the stream, and tshark's
PATs, PMTs and CATs are those that `sectab dump` delivers.

The PMTs, CATs, SDTs, NITs, BATs, TDTs, TOTs and splice information sections of
oracle_table_cases (table_cases.cpp, built with the library's generators): the same checks of the
stream; the sections are numbered 0 to last_section_number, repeat the table's header and hold the
entries the case's layout puts in each, with a section_length that is exactly what tshark read in
them; the table that tshark assembles and the one that `sectab dump` delivers are what the case put
in (for a BAT of a next version sent again as current, followed by the header-only table that
announces it). tshark does not test the CRC_32 of a splice information section: the comparison does.

tshark's file reader does not recognise a file of a single packet as a transport stream, so every
generated file is followed by null packets (PID 0x1FFF) before tshark reads it.
"""

import sys
from dataclasses import dataclass
from pathlib import Path

import oracle_common as oc
from tables import COMPARISONS, Bat, Cat, Nit, Pat, Pmt, Sdt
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


def read_generated(path, tshark, work, protocols, raw=False):
    """tshark's sections of a generated stream, after the checks every generated stream passes:
    whole packets, no malformed packet or expert warning, every section of protocols usable.
    Returns (failures, events)."""
    data = path.read_bytes()
    if not data or len(data) % PACKET:
        return [f"the generated stream is {len(data)} bytes, not whole packets"], []
    # tshark tells the file format by the name too: the padded copy keeps the .ts extension.
    padded = work / (path.stem + "-padded.ts")
    padded.write_bytes(data + NULL_PACKET * 2)
    failures = expert_problems(run_tshark(tshark, padded, "frame"))
    events = read_sections(tshark, padded, protocols, raw)
    bad = [f"frame {e.frame}: {e.problem}" for e in sections_of(events, protocols) if not e.usable]
    if bad:
        failures.append(f"unusable sections: {', '.join(bad)}")
    return failures, events


def sections_of(events, protocols):
    return [e for e in events if getattr(e, "protocol", None) in protocols]


def delivered_by_sectab(sectab, path, c):
    return [c.sectab_view(t) for t in oc.sectab_dump(sectab, path) if t["table"] == c.name]


def check_case(case, sectab, tshark, work):
    what = case.name
    out = work / (case.name.replace(" ", "_").replace("-", "") + ".ts")
    r = oc.run([sectab, *case.command(), "-o", str(out)])
    if r.returncode != 0:
        return [f"{what}: sectab {' '.join(case.command())} exited with {r.returncode}: {r.stderr.decode().strip()}"]
    pat = Pat()
    problems, events = read_generated(out, tshark, work, [pat.tshark_protocol])
    failures = [f"{what}: {p}" for p in problems]
    sections = sections_of(events, [pat.tshark_protocol])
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
        delivered = delivered_by_sectab(sectab, out, pat)
    except oc.ToolError as e:
        return failures + [f"{what}: {e}"]
    if delivered != [case.table()]:
        failures.append(f"{what}: sectab dump delivers {delivered}, expected {[case.table()]}")
    return failures


def check_sample(sectab, tshark, work):
    """tshark's decode of the sample stream is what `sectab dump` delivers, table type by table type."""
    out = work / "sample.ts"
    r = oc.run([sectab, "gen", "sample", "-o", str(out)])
    if r.returncode != 0:
        return [f"sample: sectab gen sample exited with {r.returncode}: {r.stderr.decode().strip()}"]
    comparisons = [Pat(), Pmt(), Cat()]
    problems, events = read_generated(out, tshark, work, [c.tshark_protocol for c in comparisons], raw=True)
    failures = [f"sample: {p}" for p in problems]
    try:
        for c in comparisons:
            tables, _, _ = tshark_tables(c, events)
            if not tables:
                failures.append(f"sample: tshark finds no {c.name}")
            failures += oc.compare_lists(f"sample {c.name}", tables, delivered_by_sectab(sectab, out, c),
                                         "tshark", "sectab")
    except (oc.ToolError, ValueError) as e:
        failures.append(f"sample: {e}")
    return failures


# Bytes of a section besides its entries, counted in section_length: for a PMT the 5 header bytes
# after section_length, PCR_PID, program_info_length and the CRC_32; for a CAT the header and CRC_32;
# for an SDT the header, original_network_id, reserved_future_use and the CRC_32; for a NIT or a BAT
# the header, both loop lengths and the CRC_32; for a TDT the UTC_time; for a TOT the UTC_time, the
# loop length and the CRC_32; for a splice information section the 14 bytes after section_length up
# to splice_command_type, descriptor_loop_length and the CRC_32.
PMT_FIXED, CAT_FIXED, SDT_FIXED, TWO_LOOP_FIXED, TDT_FIXED, TOT_FIXED, SIS_FIXED = 13, 9, 12, 13, 5, 11, 17


def loop_size(descriptors):
    return sum(2 + d["length"] for d in descriptors)


def entries_size(entries, head):
    return sum(head + loop_size(e["descriptors"]) for e in entries)


# Per table: what a section holds, in the shape of the case's layout, and its section_length computed
# from what tshark read in it (from the body of its piece).
SECTION_FACTS = {
    "pmt": lambda b: ([len(b["descriptors"]), len(b["es"])],
                      PMT_FIXED + loop_size(b["descriptors"]) + entries_size(b["es"], 5)),
    "cat": lambda b: (len(b), CAT_FIXED + loop_size(b)),
    "sdt": lambda b: (len(b["entries"]), SDT_FIXED + entries_size(b["entries"], 5)),
    "nit": lambda b: ([len(b["descriptors"]), len(b["entries"])],
                      TWO_LOOP_FIXED + loop_size(b["descriptors"]) + entries_size(b["entries"], 6)),
    "tdt": lambda b: (0, TDT_FIXED),
    "tot": lambda b: (len(b["descriptors"]), TOT_FIXED + loop_size(b["descriptors"])),
    "sis": lambda b: (len(b["descriptors"]), SIS_FIXED + b["splice_command_length"] + loop_size(b["descriptors"])),
}
SECTION_FACTS["bat"] = SECTION_FACTS["nit"]


def section_facts(c, piece):
    return SECTION_FACTS[c.name](piece.body)


def section_header(c, piece):
    """The header fields that every section of a table repeats, named as in the case's table."""
    if getattr(c, "single", False):
        return {}
    header = {"version": piece.version, "current_next": piece.current_next}
    if isinstance(c, Pmt):
        header.update(program_number=piece.key[-1], pcr_pid=piece.body["pcr_pid"])
    elif isinstance(c, Sdt):
        header.update(ts_id=piece.key[-1], network_id=piece.body["opener"]["network_id"])
    elif isinstance(c, (Nit, Bat)):
        header.update(table_id=piece.key[1], **{c.extension: piece.key[-1]})
    return header


def check_table_case(case, sectab, tshark, work):
    """One PMT, CAT or SDT of oracle_table_cases."""
    what = case["name"]
    table = case["table"]
    c = next(c for c in COMPARISONS if c.name == table["table"])
    path = work / case["file"]
    try:
        # The PAT and the PMTs lead to the PMTs and the splice information.
        protocols = [Pat.tshark_protocol, Pmt.tshark_protocol, c.tshark_protocol]
        problems, events = read_generated(path, tshark, work, protocols, raw=True)
        failures = [f"{what}: {p}" for p in problems]
        k = len(case["layout"])
        # A BAT sent again as current repeats its sections: the layout is that of the first sending.
        sections = [s for s in sections_of(events, [c.tshark_protocol]) if s.usable and s.pid == table["pid"]]
        sections = sections[:k] if "activated" in case else sections
        pieces = [c.tshark_piece(s) for s in sections]
        numbering = [(p.number, p.last_number) for p in pieces]
        if numbering != [(i, k - 1) for i in range(k)]:
            failures.append(f"{what}: sections (number, last) {numbering}, expected {[(i, k - 1) for i in range(k)]}")
        facts = [section_facts(c, p) for p in pieces]
        if [f for f, _ in facts] != case["layout"]:
            failures.append(f"{what}: entries per section {[f for f, _ in facts]}, expected {case['layout']}")
        lengths = [number(s.fields.first("mpeg_sect.len", s.fields.first("scte35.len"))) for s in sections]
        if lengths != [n for _, n in facts] or any(n > 1021 for n in lengths):
            failures.append(f"{what}: section_length {lengths}, the entries tshark read take {[n for _, n in facts]} "
                            "(at most 1021)")
        # Every section repeats the header (and a PMT's PCR_PID, an SDT's original_network_id).
        for p in pieces:
            got = section_header(c, p)
            want = {k: table[k] for k in got}
            if got != want:
                failures.append(f"{what}: section {p.number} has the header {got}, expected {want}")
        expected = [c.sectab_view(t) for t in (table, case.get("activated")) if t is not None]
        tables, _, _ = tshark_tables(c, events)
        failures += oc.compare_lists(f"{what}: tshark", expected, tables, "the case", "tshark")
        failures += oc.compare_lists(f"{what}: sectab dump", expected, delivered_by_sectab(sectab, path, c),
                                     "the case", "sectab")
    except (oc.ToolError, ValueError, KeyError) as e:
        return [f"{what}: {e}"]
    return failures


def main():
    args = oc.parse_args(__doc__, oc.table_cases_argument)

    def body():
        tshark = oc.find_tshark()
        failures = []
        with oc.temp_dir() as tmp:
            work = Path(tmp)
            failures += oc.check_each(CASES, lambda case: case.name,
                                      lambda case: check_case(case, args.sectab, tshark, work))
            failures += oc.check_each(["sample (PAT, PMT, CAT)"], str, lambda _: check_sample(args.sectab, tshark, work))
            try:
                cases = oc.table_cases(args.table_cases, work)
            except RuntimeError as e:
                return failures + [str(e)]
            if not cases:
                failures.append(f"{args.table_cases} wrote no case: nothing was compared")
            failures += oc.check_each(cases, lambda case: case["name"],
                                      lambda case: check_table_case(case, args.sectab, tshark, work))
        return failures

    return oc.run_main(body)


if __name__ == "__main__":
    sys.exit(main())
