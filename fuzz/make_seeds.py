#!/usr/bin/env python3
"""Cuts transport streams into small seed files for the fuzz targets.

For every stream, the packets of each PID that carries sections (not PES, not the null PID) are
grouped in their order of arrival, and a few windows of consecutive packets of that PID become one
seed each, so that a seed holds complete sections of one table. A raw window of the stream as it
stands and one shifted off the packet grid are added per stream for the paths that refuse input.
These go to OUTPUT_DIR/packets.

The descriptors found in the PMT, CAT, NIT, SDT, BAT, EIT and TOT sections that start in a packet
of their own go to OUTPUT_DIR/descriptors, one seed each in the form the descriptor target reads:
the tag byte, then the body.

The whole sections of the signalling PIDs, reassembled, go to OUTPUT_DIR/sections, one seed each
in the form the section target reads: the byte that picks the table, then the section. The packet
seeds with the two option bytes of the monitor target in front (a bit rate, and none) go to
OUTPUT_DIR/monitor, and one record recipe per generator to OUTPUT_DIR/generators.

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


def loop_descriptors(loop):
    pos = 0
    while pos + 2 <= len(loop):
        tag, length = loop[pos], loop[pos + 1]
        if pos + 2 + length > len(loop):
            return
        yield bytes([tag]) + loop[pos + 2:pos + 2 + length]
        pos += 2 + length


def length12(b, at):
    return ((b[at] & 0x0F) << 8) | b[at + 1]


def si_descriptors(table_id, section, end):
    """The descriptor loops of an SDT, EIT, BAT, NIT or TOT section, up to `end` (before the CRC_32)."""
    if table_id in (0x42, 0x46):  # SDT: 11 header bytes, then 5 per service before its loop
        at = 11
        while at + 5 <= end:
            n = length12(section, at + 3)
            yield from loop_descriptors(section[at + 5:min(at + 5 + n, end)])
            at += 5 + n
    elif 0x4E <= table_id <= 0x6F:  # EIT: 14 header bytes, then 12 per event
        at = 14
        while at + 12 <= end:
            n = length12(section, at + 10)
            yield from loop_descriptors(section[at + 12:min(at + 12 + n, end)])
            at += 12 + n
    elif table_id in (0x40, 0x41, 0x4A) and end >= 10:  # NIT, BAT: first loop, then 6 per transport stream
        n = length12(section, 8)
        yield from loop_descriptors(section[10:min(10 + n, end)])
        at = 10 + n + 2
        while at + 6 <= end:
            m = length12(section, at + 4)
            yield from loop_descriptors(section[at + 6:min(at + 6 + m, end)])
            at += 6 + m
    elif table_id == 0x73 and end >= 10:  # TOT: 3 header bytes, UTC_time, then its one loop
        n = length12(section, 8)
        yield from loop_descriptors(section[10:min(10 + n, end)])


def descriptors_of(data):
    """The descriptors of PMT, CAT and DVB SI sections, as far as the packet that starts them holds."""
    for p in packets(data):
        if not p[1] & 0x40 or not p[3] & 0x10:
            continue
        pos = 4 + (1 + p[4] if p[3] & 0x20 else 0)
        if pos >= PACKET:
            continue
        pos += 1 + p[pos]
        section = p[pos:]
        if len(section) < 8:
            continue
        end = 3 + (((section[1] & 0x0F) << 8) | section[2]) - 4  # before the CRC_32
        body = section[8:min(end, len(section))]
        if section[0] == 0x01:  # CAT: one loop filling the payload
            yield from loop_descriptors(body)
        elif section[0] == 0x02 and len(body) >= 4:  # PMT: program loop, then the streams' loops
            info = ((body[2] & 0x0F) << 8) | body[3]
            yield from loop_descriptors(body[4:4 + info])
            at = 4 + info
            while at + 5 <= len(body):
                es_info = ((body[at + 3] & 0x0F) << 8) | body[at + 4]
                yield from loop_descriptors(body[at + 5:at + 5 + es_info])
                at += 5 + es_info
        else:
            yield from si_descriptors(section[0], section, min(end, len(section)))


# The order of the tables in fuzz_sections.cpp, by table_id.
SECTION_TABLES = [(0x00,), (0x02,), (0x01,), (0x42, 0x46), tuple(range(0x4E, 0x70)), (0x40, 0x41), (0x4A,),
                  (0x70, 0x73), (0xFC,)]
MAX_SECTIONS_PER_STREAM = 40


def sections_of(data):
    """The complete sections of the PIDs that carry them, in the order they end."""
    pending = {}
    for p in packets(data):
        pid = ((p[1] & 0x1F) << 8) | p[2]
        if pid == NULL_PID or not p[3] & 0x10 or carries_pes(p):
            continue
        pos = 4 + (1 + p[4] if p[3] & 0x20 else 0)
        if pos >= PACKET:
            continue
        payload = p[pos:]
        if p[1] & 0x40:
            pending[pid] = bytearray(payload[1 + payload[0]:])
        elif pid in pending:
            pending[pid] += payload
        else:
            continue
        buf = pending[pid]
        while len(buf) >= 3 and buf[0] != 0xFF:
            total = 3 + length12(buf, 1)
            if len(buf) < total:
                break
            yield bytes(buf[:total])
            del buf[:total]
        if buf[:1] == b"\xff":
            del pending[pid]


def section_seeds(data):
    seen = 0
    for section in sections_of(data):
        for index, ids in enumerate(SECTION_TABLES):
            if section[0] in ids:
                yield bytes([index]) + section
                seen += 1
                break
        if seen >= MAX_SECTIONS_PER_STREAM:
            return


# One recipe per generator of fuzz_generators.cpp, in its order: header bytes, then operations
# (0 an entry, 1 a descriptor of the last entry, 2 one of the table's loop) with their fields.
GENERATOR_SEEDS = [
    bytes([0, 0x12, 0x34, 0x03, 0x01, 0x02]) + bytes([0, 0, 1, 0x01, 0x00, 0, 0, 2, 0x01, 0x01]) * 4,
    bytes([1, 0, 1, 0x05, 1, 0x01, 0x00]) + bytes([2, 0x09, 4, 1, 2, 3, 4, 0, 0x1B, 0x01, 0x00,
                                                   1, 0x0A, 4, ord("e"), ord("n"), ord("g"), 0]),
    bytes([2, 0, 0, 0x04, 1]) + bytes([2, 0x09, 4, 0x0B, 0x00, 0xE1, 0x00]) * 3,
    bytes([3, 0, 1, 2, 1, 0x20, 0x85]) + bytes([0, 0, 1, 0x25, 1, 0x48, 5, 1, 0, 2, ord("A"), ord("B")]),
    bytes([4, 0, 0x30, 0x39, 7, 1]) + bytes([2, 0x40, 3, ord("n"), ord("e"), ord("t"), 0, 0, 1, 0x20, 0x85,
                                             1, 0x41, 3, 0, 1, 1]),
    bytes([5, 0x10, 0x01, 2, 0]) + bytes([2, 0x47, 2, ord("B"), ord("q"), 0, 0, 2, 0x20, 0x85]),
    bytes([6, 0xE3, 0x5A, 0x12, 0x30, 0x45]) + bytes([2, 0x58, 13]) + bytes(range(13)),
    bytes([7, 0x00, 0, 0, 0, 0x01, 0x23, 0x42, 0x00, 0x05, 0x80, 0x01]) + bytes([2, 0x00, 4, ord("C"), ord("U"), ord("E"), ord("I")]),
]


def write_seed(directory, name, seed):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(seed)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    count = 0
    sections = 0
    descriptors = set()
    for path in argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        stem = os.path.splitext(os.path.basename(path))[0]
        for name, seed in seeds_of(data):
            if seed:
                write_seed(os.path.join(out, "packets"), "%s-%s.ts" % (stem, name), seed)
                count += 1
        descriptors.update(descriptors_of(data))
        for n, seed in enumerate(section_seeds(data)):
            write_seed(os.path.join(out, "sections"), "%s-%03d.bin" % (stem, n), seed)
            sections += 1
        for name, seed in seeds_of(data):
            if seed:
                write_seed(os.path.join(out, "monitor"), "%s-%s.ts" % (stem, name), bytes([0x01, 0x30]) + seed)
                write_seed(os.path.join(out, "monitor"), "%s-%s-pcr.ts" % (stem, name), bytes([0x02, 0x00]) + seed)
    for n, seed in enumerate(sorted(descriptors)):
        write_seed(os.path.join(out, "descriptors"), "%02x-%03d.bin" % (seed[0], n), seed)
    for n, seed in enumerate(GENERATOR_SEEDS):
        write_seed(os.path.join(out, "generators"), "recipe-%d.bin" % n, seed)
    print("%d packet seeds, %d descriptor seeds and %d section seeds from %d streams in %s"
          % (count, len(descriptors), sections, len(argv) - 2, out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
