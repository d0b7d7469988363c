#!/usr/bin/env python3
"""Writes a transport stream of a given size by repeating a capture, with the continuity kept.

Each repetition's continuity_counters are moved on, per PID, by what the PID's counter advanced over
one pass of the capture, so the first packet of a PID in one pass follows the last one of the pass
before as the next packet in sequence (ISO/IEC 13818-1, 2.4.3.3: up by one on a packet with payload,
unchanged on one without). Nothing else is touched: the tables keep their versions, so a decoder
sees the capture's own tables again as repetitions, and a table whose version changes within the
capture changes again at the same place of every pass. Null packets (PID 0x1FFF) are copied as
they are. The last pass is cut at a packet boundary so the output is the size asked for, rounded
down to whole packets.

Since every shift is taken modulo 16, the passes repeat with a period of 16 at most: those are built
once, and the output is written from them.

usage: ts_loop.py SOURCE.ts OUTPUT.ts --size BYTES (suffixes k, M, G: powers of 1000)
"""
import argparse
import sys

PACKET = 188
NULL_PID = 0x1FFF


def size_of(text):
    scale = {"k": 10**3, "M": 10**6, "G": 10**9}
    if text and text[-1] in scale:
        return int(float(text[:-1]) * scale[text[-1]])
    return int(text)


def packets_of(data):
    """The capture's packets; it must start on a sync byte and keep one every 188 bytes."""
    n = len(data) // PACKET
    if n == 0 or any(data[i * PACKET] != 0x47 for i in range(n)):
        raise ValueError("not a stream of aligned 188-byte packets")
    return n


def pass_shifts(data, n):
    """Per PID, how far the continuity_counter of one pass must move the next pass's counters."""
    first = {}  # pid -> (counter of its first packet, whether that packet has a payload)
    last = {}   # pid -> counter of its last packet
    for i in range(n):
        p = i * PACKET
        pid = (data[p + 1] & 0x1F) << 8 | data[p + 2]
        if pid == NULL_PID:
            continue
        counter = data[p + 3] & 0x0F
        first.setdefault(pid, (counter, (data[p + 3] & 0x10) != 0))
        last[pid] = counter
    shifts = {}
    for pid, (counter, payload) in first.items():
        shifts[pid] = (last[pid] + (1 if payload else 0) - counter) & 0x0F
    return shifts


def shifted_pass(data, n, shifts, k):
    """Pass number k of the output: the capture with each PID's counters moved on by k shifts."""
    out = bytearray(data[: n * PACKET])
    for i in range(n):
        p = i * PACKET
        pid = (out[p + 1] & 0x1F) << 8 | out[p + 2]
        step = (shifts.get(pid, 0) * k) & 0x0F
        if step:
            out[p + 3] = (out[p + 3] & 0xF0) | ((out[p + 3] + step) & 0x0F)
    return bytes(out)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("source")
    p.add_argument("output")
    p.add_argument("--size", required=True, type=size_of, help="bytes to write (k, M, G suffixes)")
    args = p.parse_args()
    with open(args.source, "rb") as f:
        data = f.read()
    try:
        n = packets_of(data)
    except ValueError as e:
        print(f"ts_loop.py: {args.source}: {e}", file=sys.stderr)
        return 1
    shifts = pass_shifts(data, n)
    period = 16
    passes = {}
    left = args.size // PACKET * PACKET
    k = 0
    with open(args.output, "wb") as out:
        while left > 0:
            if k % period not in passes:
                passes[k % period] = shifted_pass(data, n, shifts, k % period)
            chunk = passes[k % period]
            out.write(chunk if len(chunk) <= left else chunk[:left])
            left -= min(len(chunk), left)
            k += 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
