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
"""

import json
import os
import subprocess
import tempfile
from dataclasses import dataclass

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


def number(text):
    """tshark writes integer fields in decimal or as 0x-prefixed hexadecimal."""
    return int(text, 0)


@dataclass
class Section:
    """One section as tshark dissected it."""
    protocol: str       # the dissector's layer name, e.g. mpeg_pat
    frame: int          # frame (packet) number, from 1
    pid: int
    fields: Pairs
    problem: str = ""   # why the section is unusable: malformed, bad CRC_32, incomplete

    @property
    def usable(self):
        return not self.problem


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


def run_tshark(tshark, path, display_filter):
    """tshark's JSON decode of path: a list of frames, each the Pairs of its layers."""
    with tempfile.TemporaryDirectory(prefix="sectab-tshark-") as conf:
        # An empty configuration directory keeps personal preferences (disabled protocols, decode-as
        # rules) out of the decode.
        env = dict(os.environ, WIRESHARK_CONFIG_DIR=conf)
        cmd = [tshark, "-n", "-r", str(path), "-o", "mpeg_sect.verify_crc:TRUE", "-Y", display_filter, "-T", "json"]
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


def read_sections(tshark, path, protocols):
    """Sections of the given table dissectors and continuity breaks, in stream order."""
    protocols = set(protocols)
    display_filter = " || ".join(sorted(protocols) + ["mp2t.cc.drop"])
    events = []
    for layers in run_tshark(tshark, path, display_filter):
        frame = number(layers.first("frame.number"))
        mp2t = layers.get("mp2t", Pairs())
        pid = number(mp2t.first("mp2t.pid", "0x1fff"))
        if mp2t.has("mp2t.cc.drop"):
            events.append(Discontinuity(frame, pid))
        for i, (name, value) in enumerate(layers):
            if name not in protocols:
                continue
            fields = value if isinstance(value, Pairs) else Pairs()
            malformed = i + 1 < len(layers) and layers[i + 1][0] == "_ws.malformed"
            events.append(Section(name, frame, pid, fields, section_problem(fields, malformed)))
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
    delivered: tuple = None     # (version, current_next) of the last table delivered


class Assembler:
    """Collects pieces into complete table versions.

    A version is complete when sections 0 to last_section_number are present with one header; a
    section with another header starts the collection anew. Once delivered, the same version and
    current_next_indicator are not delivered again until another version was seen or the stream
    broke (a continuity break on the PID forgets what was delivered), as a decoder does.
    """

    def __init__(self, combine):
        self.combine = combine
        self.subtables = {}

    def discontinuity(self, pid):
        for key in [k for k in self.subtables if k[0] == pid]:
            del self.subtables[key]

    def push(self, p):
        if p.number > p.last_number:
            return None
        st = self.subtables.setdefault(p.key, _Subtable())
        ident = (p.version, p.current_next, p.last_number, tuple(sorted(p.header.items())))
        if st.slots is None:
            if st.delivered == (p.version, p.current_next):
                return None
            st.ident, st.slots = ident, {}
        elif st.ident != ident:
            st.ident, st.slots = ident, {}
        st.slots[p.number] = p
        if any(n not in st.slots for n in range(p.last_number + 1)):
            return None
        pieces = [st.slots[n] for n in range(p.last_number + 1)]
        st.slots, st.delivered = None, (p.version, p.current_next)
        return self.combine(pieces)


def tshark_tables(comparison, events):
    """The table versions of one comparison in tshark's decode, the sections left out (frame and why)
    and the number of sections of its table_id that tshark found on PIDs that cannot carry the table."""
    asm = Assembler(comparison.tshark_table)
    tables, left_out, elsewhere = [], [], 0
    for ev in events:
        if isinstance(ev, Discontinuity):
            asm.discontinuity(ev.pid)
            continue
        if ev.protocol != comparison.tshark_protocol:
            continue
        if not comparison.carried_on(ev.pid):
            elsewhere += 1
            continue
        if not ev.usable:
            left_out.append((ev.frame, ev.problem))
            continue
        piece = comparison.tshark_piece(ev)
        if piece is None:
            continue
        table = asm.push(piece)
        if table is not None:
            tables.append(table)
    return tables, left_out, elsewhere
