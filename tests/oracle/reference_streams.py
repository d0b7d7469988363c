"""Every table version sectab delivers for the test streams is the one of the reference decode.

The reference decode (STREAMS/reference/NAME.json, made by another decoder; its README.md says
how) lists every complete table version of NAME.ts in the order it completed them. For each
compared table type, the entries of the reference on the PIDs where sectab's dump listens for the
table and the tables of `sectab dump --json` must be equal, field for field, in the same order (for
the PMT: in the same order on each PMT PID and program; for the EIT: in each subtable).

The reference decoder completes a table only when every section number is present, so it delivers
no EIT schedule that is sent by segments; NAME.fill-eit.json, where it exists, holds the same decode
followed by those tables, completed at the end of the file. It is read instead of NAME.json.
"""

import json
import sys

import oracle_common as oc
from tables import COMPARISONS, reference_pid


class ReferenceOracle:
    name = "reference"

    def __init__(self, folder):
        self.folder = folder

    def load(self, path):
        for ref in (self.folder / (path.stem + ".fill-eit.json"), self.folder / (path.stem + ".json")):
            if ref.is_file():
                return json.loads(ref.read_text())
        return None

    def expected(self, reference, c):
        listened = getattr(c, "carried_on", lambda pid: True)
        entries = [e for e in reference if e.get("#name") in c.reference_names]
        views = [c.reference_view(e) for e in entries if listened(reference_pid(e))]
        ignored = len(entries) - len(views)
        return in_order(c, views), f"{ignored} on PIDs where sectab's dump does not listen for it" if ignored else ""

    def actual(self, c, delivered):
        # The reference leaves out tables whose current_next_indicator is 0.
        return in_order(c, [c.sectab_reference_view(t) for t in delivered
                            if t["table"] == c.name and t.get("current_next", 1) == 1])


def in_order(c, views):
    """The views in the order compared: as delivered, or grouped by c.reference_series (stable, so
    each series keeps its own order) where the order across series is not comparable."""
    key = getattr(c, "reference_series", None)
    return views if key is None else sorted(views, key=key)


def main():
    args = oc.parse_args(__doc__)

    def body():
        folder, streams = oc.streams_dir(args.root)
        ref_dir = folder / "reference"
        if not ref_dir.is_dir():
            raise oc.Skip(f"no reference decodes: {ref_dir} is not a directory")
        print(f"streams in {folder}, reference decodes in {ref_dir}")
        return oc.compare_streams(ReferenceOracle(ref_dir), args.sectab, streams, COMPARISONS)

    return oc.run_main(body)


if __name__ == "__main__":
    sys.exit(main())
