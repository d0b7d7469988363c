#!/usr/bin/env python3
"""Cuts transport streams into small seed files for the fuzz targets.

For every stream, the packets of each PID that carries sections (not PES, not the null PID) are
grouped in their order of arrival, and a few windows of consecutive packets of that PID become one
seed each, so that a seed holds complete sections of one table. A raw window of the stream as it
stands and one shifted off the packet grid are added per stream for the paths that refuse input.

usage: make_seeds.py OUTPUT_DIR STREAM.ts...
"""
import os
import sys

PACKET = 188
SYNC = 0x47
NULL_PID = 0x1FFF
WINDOW = 8            # packets per seed: room for a 1024-byte section and its neighbours
WINDOWS_PER_PID = 3   # spread over the stream
MAX_PIDS = 24         # per stream, the lowest PIDs first (the signalling PIDs)


def packets(data):
    for off in range(0, len(data) - PACKET + 1, PACKET):
        p = data[off:off + PACKET]
        if p[0] == SYNC:
            yield p


def carries_pes(packet):
    # A payload unit that starts with the packet_start_code_prefix is a PES packet, not a section.
    if not packet[1] & 0x40 or not packet[3] & 0x10:
        return False
    pos = 4 + (1 + packet[4] if packet[3] & 0x20 else 0)
    return packet[pos:pos + 3] == b"\x00\x00\x01"


def seeds_of(data):
    by_pid = {}
    pes = set()
    for p in packets(data):
        pid = ((p[1] & 0x1F) << 8) | p[2]
        if pid == NULL_PID or pid in pes:
            continue
        if carries_pes(p):
            pes.add(pid)
            by_pid.pop(pid, None)
            continue
        by_pid.setdefault(pid, []).append(p)
    for pid in sorted(by_pid)[:MAX_PIDS]:
        pkts = by_pid[pid]
        starts = sorted({(len(pkts) - WINDOW) * i // WINDOWS_PER_PID for i in range(WINDOWS_PER_PID)}
                        if len(pkts) > WINDOW else {0})
        for n, start in enumerate(starts):
            yield "pid%04x-%d" % (pid, n), b"".join(pkts[start:start + WINDOW])
    yield "raw", data[:WINDOW * PACKET]
    yield "shifted", data[PACKET // 2:PACKET // 2 + WINDOW * PACKET]


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    count = 0
    for path in argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        stem = os.path.splitext(os.path.basename(path))[0]
        for name, seed in seeds_of(data):
            if seed:
                with open(os.path.join(out, "%s-%s.ts" % (stem, name)), "wb") as f:
                    f.write(seed)
                count += 1
    print("%d seeds from %d streams in %s" % (count, len(argv) - 2, out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
