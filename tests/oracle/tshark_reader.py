"""tshark as an independent decoder of transport streams.

tshark reads a raw .ts file with its MPEG-2 transport stream file reader (one frame per 188-byte
packet), reassembles sections in its mp2t dissector and hands each section to a table dissector
(mpeg_pat, mpeg_pmt, mpeg_ca, dvb_sdt, ...). It is run with the CRC_32 check of the section
dissector switched on (preference mpeg_sect.verify_crc) and its JSON output (-T json) is read with
the order and repetition of keys kept, because one frame can hold several sections and the
malformed-packet marker follows the section it belongs to.

tshark reports every section it sees; the assembler below turns them into table versions the way
a decoder delivers them (every section 0 to last_section_number of one version present, each
version once), so that they can be compared with what sectab delivers.

With raw=True tshark also writes the bytes behind every field (-x): each section then carries its
own bytes and the offset of its first byte, from which a comparison cuts out the bytes of fields
that tshark dissects into values (descriptor bodies above all).
"""

import json
import os
import re
import subprocess
import tempfile
from dataclasses import dataclass
from datetime import datetime

# Wireshark's checksum status values (3, not present, does not occur for a CRC_32 that was read).
CRC_BAD, CRC_GOOD, CRC_UNVERIFIED = "0", "1", "2"


class Pairs(list):
    """A JSON object as the list of its (key, value) pairs, in document order, duplicates kept."""

    def get(self, key, default=None):
        """The value of a direct member."""
        return next((v for k, v in self if k == key), default)

    def first(self, key, default=None):
        """The first scalar named key at any depth."""
        for k, v in walk(self):
            if k == key:
                return v
        return default

    def all(self, key):
        return [v for k, v in walk(self) if k == key]

    def has(self, key):
        return any(k == key for k, _ in walk(self))


def walk(value, key=None):
    """Every (key, scalar) below value, depth first in document order."""
    if isinstance(value, Pairs):
        for k, v in value:
            yield from walk(v, k)
    elif isinstance(value, list):
        for v in value:
            yield from walk(v, key)
    else:
        yield key, value


def crc32_mpeg(data):
    """The CRC-32 of ISO/IEC 13818-1 Annex A (polynomial 0x04C11DB7, preset 0xFFFFFFFF, no reflection
    or final inversion); 0 over a section that ends in its correct CRC_32."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def number(text):
    """tshark writes integer fields in decimal or as 0x-prefixed hexadecimal."""
    return int(text, 0)


def tshark_time(text):
    """tshark's UTC time ("Jun  1, 2025 21:30:00.000000000 UTC") as "2025-06-01 21:30:00"."""
    stamp = datetime.strptime(re.sub(r"\.\d+", "", " ".join(text.split())), "%b %d, %Y %H:%M:%S UTC")
    return stamp.strftime("%Y-%m-%d %H:%M:%S")


@dataclass
class Section:
    """One section as tshark dissected it."""
    protocol: str       # the dissector's layer name, e.g. mpeg_pat
    frame: int          # frame (packet) number, from 1, of the packet that completed the section
    pid: int
    fields: Pairs
    problem: str = ""   # why the section is unusable: malformed, bad CRC_32, incomplete
    first_frame: int = 0  # the packet in which the section started (frame unless it was reassembled)
    data: bytes = b""     # with raw=True: the section's bytes, table_id to CRC_32
    data_offset: int = 0  # where data starts in the buffer that field offsets count in

    @property
    def usable(self):
        return not self.problem

    def field_bytes(self, raw, skip=0, length=None):
        """The section bytes from a field's raw record ([hex, offset, length, bitmask, type]) on:
        `length` bytes (the field's own length by default) starting `skip` bytes after the field."""
        if not self.data or not isinstance(raw, list) or len(raw) < 3:
            raise ValueError(f"frame {self.frame}: no raw bytes (tshark must run with raw=True)")
        start = raw[1] - self.data_offset + skip
        n = raw[2] if length is None else length
        if start < 0 or start + n > len(self.data):
            raise ValueError(f"frame {self.frame}: field bytes {start}..{start + n} outside the section of {len(self.data)}")
        return self.data[start:start + n]


@dataclass
class Discontinuity:
    """tshark detected missing packets (a continuity counter jump) on pid before this frame."""
    frame: int
    pid: int


def section_problem(fields, malformed):
    if malformed:
        return "malformed"
    if fields.has("mpeg_sect.crc.invalid"):
        return "bad CRC_32"
    status = fields.first("mpeg_sect.crc.status")
    if status is not None:
        return {CRC_GOOD: "", CRC_BAD: "bad CRC_32", CRC_UNVERIFIED: "CRC_32 not checked"}.get(status, f"CRC_32 status {status}")
    # A long-form section always ends in a CRC_32: without its status the section was cut short.
    if fields.first("mpeg_sect.syntax_indicator") == "1":
        return "incomplete (no CRC_32)"
    return ""


def run_tshark(tshark, path, display_filter, raw=False):
    """tshark's JSON decode of path: a list of frames, each the Pairs of its layers. With raw, every
    field and layer NAME is preceded by NAME_raw, the record of its bytes."""
    with tempfile.TemporaryDirectory(prefix="sectab-tshark-") as conf:
        # An empty configuration directory keeps personal preferences (disabled protocols, decode-as
        # rules) out of the decode.
        env = dict(os.environ, WIRESHARK_CONFIG_DIR=conf)
        cmd = [tshark, "-n", "-r", str(path), "-o", "mpeg_sect.verify_crc:TRUE", "-Y", display_filter, "-T", "json"]
        if raw:
            cmd.append("-x")
        r = subprocess.run(cmd, capture_output=True, env=env)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} exited with {r.returncode}: {r.stderr.decode(errors='replace').strip()}")
    out = r.stdout.decode(errors="replace").strip()
    if not out:
        return []
    frames = []
    for packet in json.loads(out, object_pairs_hook=Pairs):
        frames.append(packet.get("_source", Pairs()).get("layers", Pairs()))
    return frames


def is_raw(name):
    return name.endswith("_raw")


def reassembled_from(fragments):
    """The first packet of a section that tshark reassembled from the packets listed in its
    mp2t.msg.fragments layer."""
    frames = [number(v) for k, v in fragments if k == "mp2t.msg.fragment"] if isinstance(fragments, Pairs) else []
    return min(frames) if frames else None


def read_sections(tshark, path, protocols, raw=False):
    """Sections of the given table dissectors and continuity breaks, in stream order."""
    protocols = set(protocols)
    display_filter = " || ".join(sorted(protocols) + ["mp2t.cc.drop"])
    events = []
    for layers in run_tshark(tshark, path, display_filter, raw):
        frame = number(layers.first("frame.number"))
        mp2t = layers.get("mp2t", Pairs())
        pid = number(mp2t.first("mp2t.pid", "0x1fff"))
        if mp2t.has("mp2t.cc.drop"):
            events.append(Discontinuity(frame, pid))
        # The layers with the byte record (NAME_raw, just before NAME) of each, when there is one.
        cooked, record = [], None
        for name, value in layers:
            if is_raw(name):
                record = value
            else:
                cooked.append((name, value, record))
                record = None
        reassembled = None  # the first packet of the section that tshark reassembled in this frame
        for i, (name, value, record) in enumerate(cooked):
            if name == "mp2t.msg.fragments":
                reassembled = reassembled_from(value)
                continue
            if name.startswith(("frame", "mp2t", "_ws")) or name == "Stuffing":
                continue
            # Any other layer is a section. The reassembled one comes first after the fragment list;
            # every later section of the frame starts in it.
            first_frame, reassembled = (reassembled or frame), None
            if name not in protocols:
                continue
            fields = value if isinstance(value, Pairs) else Pairs()
            malformed = i + 1 < len(cooked) and cooked[i + 1][0] == "_ws.malformed"
            sec = Section(name, frame, pid, fields, section_problem(fields, malformed), first_frame)
            if raw and isinstance(record, list) and len(record) >= 2:
                sec.data, sec.data_offset = bytes.fromhex(record[0]), record[1]
            events.append(sec)
    return events


@dataclass
class Piece:
    """A usable section reduced to what the assembler needs, built by a table comparison."""
    key: tuple          # the subtable it belongs to; key[0] is the PID
    version: int
    current_next: int
    number: int
    last_number: int
    header: dict        # further fields every section of one table version carries alike
    body: object        # the table's content from this section (the comparison combines them)


@dataclass
class _Subtable:
    ident: tuple = None
    slots: dict = None          # section_number -> Piece while a version is being collected
    opening: Piece = None       # the section that opened the collection under way
    delivered: tuple = None     # (version, current_next) of the last table delivered


class Assembler:
    """Collects the pieces of one comparison into complete table versions.

    A version is complete when sections 0 to last_section_number are present with one header (the
    version, last_section_number and a comparison's further header fields; the current_next_indicator
    is that of the section that opened the collection, and not compared while collecting); a section
    with another header starts the collection anew. Once delivered, the same version and
    current_next_indicator are not delivered again until another version was seen or the stream
    broke (a continuity break on the PID forgets what was delivered), as a decoder does. The
    comparison may change these rules:
      tshark_complete(slots, last) -> bool   which sections make the version complete
      tshark_tested(first, number, last) -> bool   whether the section numbered `number` makes the
                                     decoder test for completeness, in a collection opened by
                                     section `first` (default: every section does)
      tshark_repeat(subtable, piece) -> (bool, table or None)   whether a section that arrives
                                     while nothing is under collection repeats the version delivered
                                     last (subtable.delivered: version, current_next) and is dropped,
                                     and the table a decoder hands over for it all the same (default:
                                     a repeat has the same version and current_next_indicator, and
                                     gives none). It may change subtable.delivered.
      demultiplexed                  True for the tables decoded on a demultiplexer: one continuity
                                     break on the PID restarts only the subtable of the next section
                                     (the subtables share one discontinuity flag, which the first of
                                     them to receive a section clears), not every subtable of the PID
      single                         True for the tables of one section without a version (TDT, TOT,
                                     splice information): every section is a table of its own
    tshark_table(pieces, opening) gets the pieces in section order and the one that opened the
    collection, from which a decoder takes the fields it does not compare between sections.
    """

    def __init__(self, comparison):
        self.c = comparison
        self.subtables = {}
        self.broken = set()  # demultiplexed PIDs with a continuity break no subtable has seen yet

    def discontinuity(self, pid):
        if getattr(self.c, "demultiplexed", False):
            self.broken.add(pid)
            return
        for key in [k for k in self.subtables if k[0] == pid]:
            del self.subtables[key]

    def complete(self, slots, last):
        if hasattr(self.c, "tshark_complete"):
            return self.c.tshark_complete(slots, last)
        return all(n in slots for n in range(last + 1))

    def repeat(self, st, p):
        hook = getattr(self.c, "tshark_repeat", None)
        if hook is not None:
            return hook(st, p)
        return st.delivered == (p.version, p.current_next), None

    def push(self, p):
        if getattr(self.c, "single", False):
            return self.c.tshark_table([p], p)
        if p.key[0] in self.broken:
            self.broken.discard(p.key[0])
            self.subtables.pop(p.key, None)
        if p.number > p.last_number:
            return None
        st = self.subtables.setdefault(p.key, _Subtable())
        ident = (p.version, p.last_number, tuple(sorted(p.header.items())))
        if st.slots is None:
            if st.delivered is not None:
                dropped, table = self.repeat(st, p)
                if dropped:
                    return table
            st.ident, st.slots, st.opening = ident, {}, p
        elif st.ident != ident:
            st.ident, st.slots, st.opening = ident, {}, p
        st.slots[p.number] = p
        tested = getattr(self.c, "tshark_tested", None)
        if tested is not None and not tested(st.opening.number, p.number, p.last_number):
            return None
        if not self.complete(st.slots, p.last_number):
            return None
        pieces = [st.slots[n] for n in sorted(st.slots)]
        opening = st.opening
        st.slots, st.opening, st.delivered = None, None, (p.version, p.current_next)
        return self.c.tshark_table(pieces, opening)


def carrier(comparison, events):
    """Whether a section of the comparison's table_id is on a PID (and under a key) where a decoder
    listens for the table. A comparison whose PIDs come from other tables (the PMT from the PATs)
    gives tshark_carrier(events) -> predicate; the others carried_on(pid)."""
    if hasattr(comparison, "tshark_carrier"):
        return comparison.tshark_carrier(events)
    return lambda section: comparison.carried_on(section.pid)


def delivered_tables(comparison, events, log=None):
    """(frame, table) for every table version of one comparison in tshark's decode, with the frame of
    the packet that completed it. log, a dict, receives the sections left out (frame and why; a
    comparison's tshark_accepts maps the problems that a decoder takes a section with all the same to
    what it then delivers) and the number of sections of its table_id on PIDs that cannot carry the
    table."""
    asm = Assembler(comparison)
    carried = carrier(comparison, events)
    left_out, elsewhere = [], 0
    for ev in events:
        if isinstance(ev, Discontinuity):
            asm.discontinuity(ev.pid)
            continue
        if ev.protocol != comparison.tshark_protocol:
            continue
        if not carried(ev):
            elsewhere += 1
            continue
        if not ev.usable:
            taken = getattr(comparison, "tshark_accepts", {}).get(ev.problem)
            if taken is None:
                left_out.append((ev.frame, ev.problem))
                continue
            left_out.append((ev.frame, f"{ev.problem}: {taken}"))
        piece = comparison.tshark_piece(ev)
        if piece is None:
            continue
        table = asm.push(piece)
        if table is not None:
            yield ev.frame, table
    if log is not None:
        log["left_out"], log["elsewhere"] = left_out, elsewhere


def tshark_tables(comparison, events):
    """The table versions of one comparison in tshark's decode, the sections left out (frame and why)
    and the number of sections of its table_id that tshark found on PIDs that cannot carry the table."""
    log = {}
    tables = [t for _, t in delivered_tables(comparison, events, log)]
    return tables, log["left_out"], log["elsewhere"]
