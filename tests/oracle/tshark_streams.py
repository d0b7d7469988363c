"""Every table version sectab delivers for the test streams is the one tshark decodes, in order.

For each stream: tshark's sections of each compared table, without those it marks malformed or
whose CRC_32 fails (a decoder drops them too) and without those on PIDs that cannot carry the
table (for the PMT: the PIDs and program numbers of the PATs, from the packet after each PAT on),
are assembled into table versions; `sectab dump --json` must deliver exactly those, field for
field, in the same order.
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
