"""Every table version sectab delivers for the test streams is the one tshark decodes, in order.

For each stream: tshark's sections of each compared table, without those it marks malformed or
whose CRC_32 fails (a decoder drops them too) and without those on PIDs that cannot carry the
table (for the PMT: the PIDs and program numbers of the PATs, from the packet after each PAT on;
for the SDT and the EIT: PIDs 0x0011 and 0x0012, where sectab's dump listens for them), are
assembled into table versions by the decoder's rules; `sectab dump --json` must deliver exactly
those, field for field, in the same order.

Sections left out, and why: in test-184.ts many EIT sections are cut short (packets are missing
from the capture without a continuity break), so tshark marks them malformed and a decoder finds
their CRC_32 wrong; in test-030.ts a continuity break on PID 0x0012 (packet 104) cuts a section
short, and PID 0x0112 carries EITs too; test-120.ts and test-138.ts hold bytes that tshark reads as
EIT or SDT sections on PIDs that carry neither.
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
            notes.append("left out: " + ", ".join(f"frame {f} ({why})" for f, why in left_out))
        if elsewhere:
            notes.append(f"{elsewhere} section(s) where no decoder listens for it ignored")
        return tables, "; ".join(notes)

    def actual(self, c, delivered):
        return [c.sectab_view(t) for t in delivered if t["table"] == c.name]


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
