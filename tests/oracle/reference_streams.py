"""Every table version sectab delivers for the test streams is the one of the reference decode.

The reference decode (STREAMS/reference/NAME.json, made by another decoder; its README.md says
how) lists every complete table version of NAME.ts in the order it completed them. For each
compared table type, the entries of the reference on the PIDs where sectab's dump listens for the
table and the tables of `sectab dump --json` must be equal, field for field, in the same order (for
the PMT: in the same order on each PMT PID and program; for the EIT: in each subtable).

The reference decoder completes a table only when every section number is present, so it delivers
no EIT schedule that is sent by segments; NAME.fill-eit.json, where it exists, holds the same decode
followed by those tables, completed at the end of the file. It is read instead of NAME.json.

Not compared, and why: the `generic_short_table` entries (test-120.ts: bytes behind a TDT,
test-184.ts: stray bytes behind cut-short EIT sections) are no table of the library. A decoder
forgets the versions it delivered at a continuity break on their PID and delivers them again, which
the reference decoder does not: sectab's repeats of a table right after itself, on a PID whose
continuity_counter jumps (test-030.ts, PID 0x0112), are set aside.
"""

import json
import sys
from dataclasses import dataclass

import oracle_common as oc
from tables import COMPARISONS, reference_pid


class ReferenceOracle:
    name = "reference"

    def __init__(self, folder):
        self.folder = folder

    def load(self, path):
        for ref in (self.folder / (path.stem + ".fill-eit.json"), self.folder / (path.stem + ".json")):
            if ref.is_file():
                return Decode(json.loads(ref.read_text()), broken_pids(path))
        return None

    def expected(self, decode, c):
        reference = decode.reference
        if hasattr(c, "reference_carrier"):
            listened = c.reference_carrier(reference)
        else:
            on_pid = getattr(c, "carried_on", lambda pid: True)
            listened = lambda e: on_pid(reference_pid(e))
        entries = [e for e in reference if e.get("#name") in c.reference_names]
        views = [c.reference_view(e) for e in entries if listened(e)]
        ignored = len(entries) - len(views)
        return in_order(c, views), f"{ignored} on PIDs where sectab's dump does not listen for it" if ignored else ""

    def actual(self, decode, c, delivered):
        # The reference leaves out tables whose current_next_indicator is 0.
        views = in_order(c, [c.sectab_reference_view(t) for t in delivered
                             if t["table"] == c.name and t.get("current_next", 1) == 1])
        # A decoder forgets the versions it delivered at a continuity break on their PID and delivers
        # them again; the reference decoder keeps them (test-030.ts, PID 0x0112).
        kept = [v for i, v in enumerate(views) if not (
            i > 0 and v == views[i - 1] and v["pid"] in decode.broken and not getattr(c, "single", False))]
        repeats = len(views) - len(kept)
        return kept, f"{repeats} delivered again after a continuity break set aside" if repeats else ""


@dataclass
class Decode:
    reference: list  # the reference decode's entries
    broken: set      # the PIDs of the stream whose continuity_counter jumps


def broken_pids(path):
    """The PIDs whose continuity_counter jumps somewhere in a stream (ISO/IEC 13818-1, 2.4.3.3): it
    counts the packets that carry a payload, and a packet may be sent twice with the same one."""
    data, last, broken = path.read_bytes(), {}, set()
    for at in range(0, len(data) - 187, 188):
        if data[at] != 0x47 or not data[at + 3] & 0x10:
            continue
        pid, counter = ((data[at + 1] & 0x1F) << 8) | data[at + 2], data[at + 3] & 0x0F
        if pid in last and counter not in (last[pid], (last[pid] + 1) % 16):
            broken.add(pid)
        last[pid] = counter
    return broken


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
