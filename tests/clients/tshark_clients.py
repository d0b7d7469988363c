"""Tables that sectab builds are read by tshark as `sectab dump --json` gives them.

For each stream under test (see clients_common.py): tshark finds no malformed packet and no
expert warning or error, every section of the table dissectors that tests/oracle compares passes
tshark's CRC_32 check (tshark does not test that of a splice information section: the comparison
of tests/oracle/tables.py does), and the table versions that tshark's sections make, assembled by
the decoder's rules, are exactly those of `sectab dump --json`, field for field and in order. The
checks and the comparisons are those of tests/oracle (tshark_generated.py, tshark_streams.py).
"""

import sys
from pathlib import Path

import clients_common as cc
import oracle_common as oc
from tables import COMPARISONS
from tshark_generated import read_generated
from tshark_streams import TsharkOracle


STRAY = "Trailing stray characters"
ISO_639_LANGUAGE, SEGMENTATION = 0x0A, 0x02
VERSIONED_ISAN = 0x06


def segmentation_upid_type(body):
    """The segmentation_upid_type of a segmentation descriptor's body (ANSI/SCTE 35, 10.3.3), or None
    when the event is cancelled or the body too short: identifier, segmentation_event_id, the cancel
    indicator, the flags, the components when the segmentation is not of the whole program, the
    duration when flagged, then the UPID type."""
    if len(body) < 10 or body[8] & 0x80:
        return None
    flags, at = body[9], 10
    if not flags & 0x80:
        at += 1 + 6 * body[at] if at < len(body) else 0
    if flags & 0x40:
        at += 5
    return body[at] if at < len(body) else None


def stray_sources(delivered):
    """The descriptors of sectab's tables that tshark reads only in part, warning of stray bytes:
    an ISO 639 language descriptor of more than one language (tshark reads the first), and a
    segmentation descriptor with a versioned ISAN UPID (tshark reads fewer than its 12 bytes)."""
    n = 0
    for t in delivered:
        loops = [t.get("descriptors", [])] + [e["descriptors"] for key in ("es", "services", "events",
                                                                           "transport_streams") for e in t.get(key, [])]
        for d in (d for loop in loops for d in loop):
            body = bytes.fromhex(d["data"])
            if t["table"] == "sis":
                n += d["tag"] == SEGMENTATION and segmentation_upid_type(body) == VERSIONED_ISAN
            else:
                n += d["tag"] == ISO_639_LANGUAGE and len(body) > 4
    return n


class GeneratedStreams(TsharkOracle):
    """tshark's decode of the streams under test, after the checks of every generated stream."""

    def __init__(self, tshark, sectab, work):
        super().__init__(tshark)
        self.sectab, self.work, self.problems = sectab, work, []

    def load(self, path):
        problems, events = read_generated(path, self.tshark, self.work, [c.tshark_protocol for c in COMPARISONS],
                                          raw=True)
        # tshark's warnings of stray bytes are accepted, as many as the stream holds descriptors
        # that tshark reads only in part.
        stray = [p for p in problems if p.endswith(STRAY)]
        known = stray_sources(oc.sectab_dump(self.sectab, path))
        if stray and len(stray) <= known:
            print(f"{path.name}: {len(stray)} warning(s) of stray bytes, from the {known} descriptor(s) that tshark "
                  "reads only in part")
            problems = [p for p in problems if not p.endswith(STRAY)]
        self.problems += [f"{path.name}: {p}" for p in problems]
        return events


def main():
    args = oc.parse_args(__doc__, cc.streams_argument)

    def body():
        tshark = oc.find_tshark()
        streams = cc.streams_under_test(args.streams)
        with oc.temp_dir() as tmp:
            oracle = GeneratedStreams(tshark, args.sectab, Path(tmp))
            failures = oc.compare_streams(oracle, args.sectab, streams, COMPARISONS)
        return oracle.problems + failures

    return oc.run_main(body)


if __name__ == "__main__":
    sys.exit(main())
