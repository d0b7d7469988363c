"""Every table version sectab delivers for the test streams is the one tshark decodes, in order.

For each stream: tshark's sections of each compared table, without those it marks malformed or
whose CRC_32 fails (a decoder drops them too; a TOT whose CRC_32 fails is delivered without its
descriptors) and without those on PIDs that cannot carry the table, are assembled into table
versions by the decoder's rules; `sectab dump --json` must deliver exactly those, field for field,
in the same order. Where sectab's dump listens: for the PMT, on the PIDs and program numbers of the
PATs, from the packet after each PAT on; for the NIT, SDT, BAT, EIT, TDT and TOT, on PIDs 0x0010,
0x0011, 0x0012 and 0x0014; for the splice information, on the PIDs of the streams of type 0x86 of
the PMTs, from the packet after the first such PMT on; and for the EIT and the splice information
also on a PID that nothing announces, from the packet in which such a section begins (see
found_by_own_bytes in tables.py; test-030.ts carries EITs on PID 0x0112 too, and every PMT section
of test-143.ts fails its CRC_32).

Sections set apart, and why: in test-184.ts many EIT sections are cut short (packets are missing
from the capture without a continuity break), so tshark marks them malformed and a decoder finds
their CRC_32 wrong; a NIT section there is cut short the same way, and the stray bytes behind
such EIT sections are what tshark reads as TOTs on PID 0x0012. In test-030.ts continuity breaks on
PIDs 0x0012 and 0x0112 cut sections short. test-120.ts and test-138.ts hold bytes that tshark reads
as tables on PIDs that carry none: in test-120.ts the 4 bytes after every TDT on PID 0x0014 (a NIT
for tshark; a decoder drops them as a section cut short by the next packet's pointer_field), in
test-138.ts the T2-MI payload of PID 0x0040 (NIT, BAT, TOT, EIT, SDT).
"""

import sys

import oracle_common as oc
from tables import COMPARISONS
from tshark_reader import read_sections, tshark_tables


class TsharkOracle:
    name = "tshark"

    def __init__(self, tshark):
        self.tshark = tshark

    def load(self, path):
        raw = any(getattr(c, "tshark_raw", False) for c in COMPARISONS)
        return read_sections(self.tshark, path, [c.tshark_protocol for c in COMPARISONS], raw)

    def expected(self, events, c):
        tables, left_out, elsewhere = tshark_tables(c, events)
        notes = []
        if left_out:
            notes.append("set apart: " + ", ".join(f"frame {f} ({why})" for f, why in left_out))
        if elsewhere:
            notes.append(f"{elsewhere} section(s) where no decoder listens for it ignored")
        return tables, "; ".join(notes)

    def actual(self, events, c, delivered):
        return [c.sectab_view(t) for t in delivered if t["table"] == c.name], ""


def main():
    args = oc.parse_args(__doc__)

    def body():
        tshark = oc.find_tshark()
        folder, streams = oc.streams_dir(args.root)
        print(f"tshark {tshark}, streams in {folder}")
        return oc.compare_streams(TsharkOracle(tshark), args.sectab, streams, COMPARISONS)

    return oc.run_main(body)


if __name__ == "__main__":
    sys.exit(main())
