"""One comparison per table type: how tshark's sections, the reference decode and sectab's JSON
output are each reduced to the same plain values, so that the drivers (tshark_streams.py,
reference_streams.py, tshark_generated.py) compare them without knowing any table.

A comparison is a class registered with @comparison. It gives:
  name              the "table" value of sectab's JSON objects
  tshark_protocol   tshark's dissector (layer name) for the table's sections
  reference_names   the "#name" values of the table in the reference decode
  carried_on(pid) -> bool            whether the table may be on that PID (tshark reads sections of
                                     its table_id on any PID, payloads of other streams included)
  tshark_carrier(events) -> predicate  instead of carried_on, for a table whose PIDs other tables
                                     announce: whether a decoder listens for a section (the PMT)
  tshark_raw                         True when tshark_piece needs the bytes of the fields (tshark -x)
  tshark_piece(section) -> tshark_reader.Piece or None   one usable section of tshark's decode
  tshark_table(pieces, opening) -> value  a complete table from its pieces, in section order, and
                                     the piece of the section that opened the collection
  tshark_complete, tshark_tested, demultiplexed   optional: how a decoder completes the table
                                     (see tshark_reader.Assembler)
  sectab_view(obj) -> value          a sectab JSON object in the same shape as tshark_table
  reference_view(entry) -> value     a reference decode entry
  sectab_reference_view(obj) -> value  a sectab JSON object in the same shape as reference_view
  reference_series(view) -> key      optional: the reference's order is compared only among views
                                     of one key (a table whose PIDs the reference knew beforehand)

A new table adds one class here; the drivers pick it up.
"""

import re
from datetime import datetime

import descriptor_views as dv
from tshark_reader import Pairs, Piece, delivered_tables, number

COMPARISONS = []


def comparison(cls):
    COMPARISONS.append(cls())
    return cls


def reference_pid(entry):
    """The PID a reference decode entry came on, from its metadata node."""
    for node in entry.get("#nodes", []):
        if isinstance(node, dict) and node.get("#name") == "metadata":
            return node["pid"]
    raise ValueError(f"reference entry {entry.get('#name')} has no metadata node")


def reference_children(entry, name):
    return [n for n in entry.get("#nodes", []) if isinstance(n, dict) and n.get("#name") == name]


@comparison
class Pat:
    """Program association table (ISO/IEC 13818-1, 2.4.4.3): transport_stream_id, version_number,
    current_next_indicator and the (program_number, PID) pairs, in wire order."""

    name = "pat"
    tshark_protocol = "mpeg_pat"
    reference_names = ("PAT",)

    def carried_on(self, pid):
        return pid == 0x0000

    def tshark_piece(self, s):
        f = s.fields
        numbers, pids = f.all("mpeg_pat.prog_num"), f.all("mpeg_pat.prog_map_pid")
        if len(numbers) != len(pids):
            raise ValueError(f"frame {s.frame}: {len(numbers)} program numbers but {len(pids)} PIDs")
        return Piece(key=(s.pid,), version=number(f.first("mpeg_pat.version")),
                     current_next=number(f.first("mpeg_pat.cur_next_ind")),
                     number=number(f.first("mpeg_pat.sect_num")), last_number=number(f.first("mpeg_pat.last_sect_num")),
                     header={"ts_id": number(f.first("mpeg_pat.tsid"))},
                     body=[{"number": number(n), "pid": number(p)} for n, p in zip(numbers, pids)])

    def tshark_table(self, pieces, opening):
        first = pieces[0]
        return {"pid": first.key[0], "ts_id": first.header["ts_id"], "version": first.version,
                "current_next": first.current_next, "programs": [e for p in pieces for e in p.body]}

    def sectab_view(self, obj):
        return {"pid": obj["pid"], "ts_id": obj["ts_id"], "version": obj["version"], "current_next": obj["current_next"],
                "programs": [{"number": e["number"], "pid": e["pid"]} for e in obj["programs"]]}

    # The reference decode keeps program 0 apart as network_pid and the other programs as services
    # sorted by number (it holds them in a map), so sectab's list is brought into that form.
    def reference_view(self, entry):
        return {"pid": reference_pid(entry), "ts_id": entry["transport_stream_id"], "version": entry["version"],
                "current_next": 1 if entry["current"] else 0, "network_pid": entry.get("network_pid"),
                "services": sorted((s["service_id"], s["program_map_pid"]) for s in reference_children(entry, "service"))}

    def sectab_reference_view(self, obj):
        network = [e["pid"] for e in obj["programs"] if e["number"] == 0]
        return {"pid": obj["pid"], "ts_id": obj["ts_id"], "version": obj["version"], "current_next": obj["current_next"],
                "network_pid": network[-1] if network else None,
                "services": sorted((e["number"], e["pid"]) for e in obj["programs"] if e["number"] != 0)}


def reference_sections(entry):
    """The bytes of every section of a reference decode entry, from its metadata node."""
    for node in reference_children(entry, "metadata"):
        return [bytes.fromhex("".join(x for x in s.get("#nodes", []) if isinstance(x, str)))
                for s in reference_children(node, "section")]
    raise ValueError(f"reference entry {entry.get('#name')} has no metadata node")


def section_payload(section):
    """The bytes after the 8-byte long-form header, without the CRC_32."""
    length = ((section[1] & 0x0F) << 8) | section[2]
    return section[8:3 + length - 4]


@comparison
class Pmt:
    """Program map table (ISO/IEC 13818-1, 2.4.4.8): program_number, version_number,
    current_next_indicator, PCR_PID, the program descriptors and the elementary streams (stream_type,
    elementary_PID, descriptors), in wire order; descriptors as descriptor_views shows them.

    sectab's dump listens for a PMT on the PMT PID of every program of every PAT version it delivers,
    from the packet after that PAT on, for that program_number only; and, on a PID that no PAT it
    delivered names, for the program_number of a PMT section that starts in a packet, from that
    packet on. tshark's sections are taken the same way, from the PATs of tshark's own decode."""

    name = "pmt"
    tshark_protocol = "mpeg_pmt"
    reference_names = ("PMT",)
    tshark_raw = True

    def tshark_carrier(self, events):
        since = {}  # (PMT PID, program_number) -> the last frame before its decoder exists
        named = {}  # PID -> frame of the first PAT that names it
        for frame, pat in delivered_tables(Pat(), events):
            for e in pat["programs"]:
                named.setdefault(e["pid"], frame)
                if e["number"] != 0:
                    since.setdefault((e["pid"], e["number"]), frame)
        # Sections whose CRC_32 fails count too: the dump looks at the packet, not at the section.
        for s in events:
            num = s.fields.get("mpeg_pmt.pg_num") if getattr(s, "protocol", None) == self.tshark_protocol else None
            if num is None or not 0x0010 <= s.pid <= 0x1FFE or s.first_frame > named.get(s.pid, s.first_frame):
                continue
            key = (s.pid, number(num))
            since[key] = min(since.get(key, s.first_frame), s.first_frame - 1)

        def carried(s):
            num = s.fields.get("mpeg_pmt.pg_num")
            first = None if num is None else since.get((s.pid, number(num)))
            # A section that started before its decoder existed is not seen whole by it.
            return first is not None and s.first_frame > first

        return carried

    def tshark_piece(self, s):
        f = s.fields
        streams = [{"type": number(n.get("mpeg_pmt.stream.type")), "pid": number(n.get("mpeg_pmt.stream.elementary_pid")),
                    "descriptors": dv.tshark_descriptors(s, n)}
                   for _, n in f if isinstance(n, Pairs) and n.get("mpeg_pmt.stream.type") is not None]
        return Piece(key=(s.pid, number(f.get("mpeg_pmt.pg_num"))), version=number(f.get("mpeg_pmt.version")),
                     current_next=number(f.get("mpeg_pmt.cur_next_ind")),
                     number=number(f.get("mpeg_pmt.sect_num")), last_number=number(f.get("mpeg_pmt.last_sect_num")),
                     header={},
                     body={"pcr_pid": number(f.get("mpeg_pmt.pcr_pid")), "descriptors": dv.tshark_descriptors(s, f),
                           "es": streams})

    # A decoder takes the PCR_PID from the section that opened the collection.
    def tshark_table(self, pieces, opening):
        first = pieces[0]
        return {"pid": first.key[0], "program_number": first.key[1], "version": first.version,
                "current_next": first.current_next, "pcr_pid": opening.body["pcr_pid"],
                "descriptors": [d for p in pieces for d in p.body["descriptors"]],
                "es": [e for p in pieces for e in p.body["es"]]}

    # sectab's PMT with its descriptor lists shown by `descriptors` (a view of descriptor_views).
    @staticmethod
    def sectab_table(obj, descriptors):
        return {"pid": obj["pid"], "program_number": obj["program_number"], "version": obj["version"],
                "current_next": obj["current_next"], "pcr_pid": obj["pcr_pid"],
                "descriptors": descriptors(obj["descriptors"]),
                "es": [{"type": e["type"], "pid": e["pid"], "descriptors": descriptors(e["descriptors"])}
                       for e in obj["es"]]}

    def sectab_view(self, obj):
        return self.sectab_table(obj, dv.sectab_tshark_descriptors)

    # The reference leaves out a PCR_PID of 0x1FFF (no PCR).
    def reference_view(self, entry):
        pid = reference_pid(entry)
        where = f"reference PMT {entry.get('service_id')} on PID {pid:#x}"
        program, streams = [], []
        for sec in reference_sections(entry):
            payload = section_payload(sec)
            info = ((payload[2] & 0x0F) << 8) | payload[3]
            program += dv.walk_loop(payload[4:4 + info], where)
            i = 4 + info
            while i + 5 <= len(payload):
                es_info = ((payload[i + 3] & 0x0F) << 8) | payload[i + 4]
                streams.append((payload[i], ((payload[i + 1] & 0x1F) << 8) | payload[i + 2],
                                dv.walk_loop(payload[i + 5:i + 5 + es_info], where)))
                i += 5 + es_info
        components = reference_children(entry, "component")
        wire = [(t, p) for t, p, _ in streams]
        named = [(c["stream_type"], c["elementary_pid"]) for c in components]
        if named != wire:
            raise ValueError(f"{where}: the reference names the streams {named}, its section bytes hold {wire}")
        return {"pid": pid, "program_number": entry["service_id"], "version": entry["version"],
                "current_next": 1 if entry["current"] else 0, "pcr_pid": entry.get("pcr_pid", 0x1FFF),
                "descriptors": dv.reference_descriptors(entry["#nodes"], program, where),
                "es": [{"type": c["stream_type"], "pid": c["elementary_pid"],
                        "descriptors": dv.reference_descriptors(c.get("#nodes", []), loop, f"{where} stream {p:#x}")}
                       for c, (_, p, loop) in zip(components, streams)]}

    # The reference decoder was given the PMT PIDs beforehand and so completes a PMT sent before the
    # first PAT, which a decoder attached from the PAT cannot see (test-018: the PMT of PID 0x0101 in
    # packets 0 and 1, the PAT in packet 2): the order across PMT PIDs differs for that reason alone.
    def reference_series(self, view):
        return view["pid"], view["program_number"]

    def sectab_reference_view(self, obj):
        return self.sectab_table(obj, dv.sectab_reference_descriptors)


@comparison
class Cat:
    """Conditional access table (ISO/IEC 13818-1, 2.4.4.6) on PID 0x0001: version_number,
    current_next_indicator and the descriptors, in wire order, as descriptor_views shows them."""

    name = "cat"
    tshark_protocol = "mpeg_ca"
    reference_names = ("CAT",)
    tshark_raw = True

    def carried_on(self, pid):
        return pid == 0x0001

    def tshark_piece(self, s):
        f = s.fields
        return Piece(key=(s.pid,), version=number(f.get("mpeg_ca.version")), current_next=number(f.get("mpeg_ca.cur_next_ind")),
                     number=number(f.get("mpeg_ca.sect_num")), last_number=number(f.get("mpeg_ca.last_sect_num")),
                     header={}, body=dv.tshark_descriptors(s, f))

    def tshark_table(self, pieces, opening):
        first = pieces[0]
        return {"pid": first.key[0], "version": first.version, "current_next": first.current_next,
                "descriptors": [d for p in pieces for d in p.body]}

    @staticmethod
    def sectab_table(obj, descriptors):
        return {"pid": obj["pid"], "version": obj["version"], "current_next": obj["current_next"],
                "descriptors": descriptors(obj["descriptors"])}

    def sectab_view(self, obj):
        return self.sectab_table(obj, dv.sectab_tshark_descriptors)

    def reference_view(self, entry):
        pid = reference_pid(entry)
        where = f"reference CAT on PID {pid:#x}"
        wire = [d for sec in reference_sections(entry) for d in dv.walk_loop(section_payload(sec), where)]
        return {"pid": pid, "version": entry["version"], "current_next": 1 if entry["current"] else 0,
                "descriptors": dv.reference_descriptors(entry["#nodes"], wire, where)}

    def sectab_reference_view(self, obj):
        return self.sectab_table(obj, dv.sectab_reference_descriptors)


# ---- DVB service information on a demultiplexer ---------------------------------------------------

class OneOf:
    """Stands for a value that the reference does not state but narrows to a few: equal to any of them."""

    def __init__(self, values):
        self.values = sorted(set(values))

    def __eq__(self, other):
        return other in self.values

    __hash__ = None

    def __repr__(self):
        return f"<one of {self.values}>"


# running_status (ETSI EN 300 468, table 6) as the reference names it; 6 and 7 are reserved.
RUNNING_STATUS = ("undefined", "not-running", "starting", "pausing", "running", "off-air")


def running_status(value):
    return RUNNING_STATUS.index(value) if isinstance(value, str) else value


def wire_entries(payload, start, head, where):
    """(head bytes, descriptor loop) of every entry of a loop that starts at payload[start]: each entry
    is `head` fixed bytes, the last two of which end in the 12-bit descriptors_loop_length."""
    out, i = [], start
    while i + head <= len(payload):
        length = ((payload[i + head - 2] & 0x0F) << 8) | payload[i + head - 1]
        if i + head + length > len(payload):
            raise ValueError(f"{where}: the entry at payload byte {i} runs past the section")
        out.append((payload[i:i + head], dv.walk_loop(payload[i + head:i + head + length], where)))
        i += head + length
    return out


class ServiceInformation:
    """What the SDT and the EIT share: a subtable per (PID, table_id, table_id_extension) on a
    demultiplexer, header fields that a decoder takes from the section that opened the collection
    (`opener_fields`, view key -> tshark field), and a loop of entries (services, events) with their
    descriptors. A class gives the PID that sectab's dump listens on, the names of the
    table_id_extension and of the loop in the views, tshark's fields and the reference's names for
    them, where an entry's fixed bytes lie on the wire, and one entry's values besides its
    descriptors (tshark_entry, reference_entry).
    """

    demultiplexed = True
    tshark_raw = True

    def carried_on(self, pid):
        return pid == self.pid

    def field(self, name):
        return f"{self.tshark_protocol}.{name}"

    def tshark_piece(self, s):
        f = s.fields
        entries = [{**self.tshark_entry(n), "descriptors": dv.tshark_descriptors(s, n)}
                   for _, n in f if isinstance(n, Pairs) and n.get(self.field(self.entry_id)) is not None]
        return Piece(key=(s.pid, number(f.get("mpeg_sect.tid")), number(f.get(self.field(self.extension_field)))),
                     version=number(f.get(self.field("version"))), current_next=number(f.get(self.field("cur_next_ind"))),
                     number=number(f.get(self.field("sect_num"))), last_number=number(f.get(self.field("last_sect_num"))),
                     header={}, body={"opener": {k: number(f.get(self.field(t))) for k, t in self.opener_fields.items()},
                                      "entries": entries})

    def tshark_table(self, pieces, opening):
        pid, table_id, extension = opening.key
        return {"pid": pid, "table_id": table_id, self.extension: extension, "version": opening.version,
                "current_next": opening.current_next, **opening.body["opener"],
                self.entries: [e for p in pieces for e in p.body["entries"]]}

    def sectab_table(self, obj, descriptors):
        keys = ("pid", "table_id", self.extension, "version", "current_next", *self.opener_fields)
        return {**{k: obj[k] for k in keys},
                self.entries: [{**{k: e[k] for k in self.entry_keys}, "descriptors": descriptors(e["descriptors"])}
                               for e in obj[self.entries]]}

    def sectab_view(self, obj):
        return self.sectab_table(obj, dv.sectab_tshark_descriptors)

    def sectab_reference_view(self, obj):
        return self.sectab_table(obj, dv.sectab_reference_descriptors)

    def reference_table(self, entry, table_id, opener):
        """The view of a reference entry, given its table_id and the opener fields."""
        pid = reference_pid(entry)
        where = f"reference {entry['#name']} {table_id:#04x}/{entry[self.reference_extension]} on PID {pid:#x}"
        wire = [e for sec in reference_sections(entry)
                for e in wire_entries(section_payload(sec), self.loop_start, self.entry_head, where)]
        named = reference_children(entry, self.reference_entry_name)
        ids = [n[self.reference_entry_id] for n in named]
        if ids != [(h[0] << 8) | h[1] for h, _ in wire]:
            raise ValueError(f"{where}: the reference names the entries {ids}, its section bytes hold "
                             f"{[(h[0] << 8) | h[1] for h, _ in wire]}")
        return {"pid": pid, "table_id": table_id, self.extension: entry[self.reference_extension],
                "version": entry["version"], "current_next": 1 if entry["current"] else 0, **opener,
                self.entries: [{**self.reference_entry(n), "descriptors": dv.reference_descriptors(
                    n.get("#nodes", []), loop, f"{where} entry {n[self.reference_entry_id]}")}
                    for n, (_, loop) in zip(named, wire)]}


@comparison
class Sdt(ServiceInformation):
    """Service description table (ETSI EN 300 468, 5.2.3) on PID 0x0011, actual (table_id 0x42) and
    other (0x46) transport streams: transport_stream_id, version_number, current_next_indicator,
    original_network_id and the services (service_id, EIT_schedule_flag, EIT_present_following_flag,
    running_status, free_CA_mode, descriptors), in wire order."""

    name = "sdt"
    tshark_protocol = "dvb_sdt"
    reference_names = ("SDT",)
    pid = 0x0011
    extension, extension_field, reference_extension = "ts_id", "tsid", "transport_stream_id"
    opener_fields = {"network_id": "original_nid"}
    entries, entry_id, reference_entry_name, reference_entry_id = "services", "svc.id", "service", "service_id"
    entry_keys = ("service_id", "eit_schedule", "eit_present", "running_status", "free_ca")
    loop_start, entry_head = 3, 5

    def tshark_entry(self, n):
        def v(name):
            return number(n.get(self.field("svc." + name)))
        return {"service_id": v("id"), "eit_schedule": v("eit_schedule_flag"),
                "eit_present": v("eit_present_following_flag"), "running_status": v("running_status"),
                "free_ca": v("free_ca_mode")}

    def reference_view(self, entry):
        return self.reference_table(entry, 0x42 if entry["actual"] else 0x46,
                                    {"network_id": entry["original_network_id"]})

    def reference_entry(self, n):
        return {"service_id": n["service_id"], "eit_schedule": int(n["eit_schedule"]),
                "eit_present": int(n["eit_present_following"]), "running_status": running_status(n["running_status"]),
                "free_ca": int(n["ca_mode"])}


# Section numbers per segment of an EIT schedule (ETSI TS 101 211, 4.1.4).
SEGMENT = 8


def tshark_time(text):
    """tshark's UTC start time ("Jun  1, 2025 21:30:00.000000000 UTC") as "2025-06-01 21:30:00"."""
    stamp = datetime.strptime(re.sub(r"\.\d+", "", " ".join(text.split())), "%b %d, %Y %H:%M:%S UTC")
    return stamp.strftime("%Y-%m-%d %H:%M:%S")


def bcd_duration(value):
    """A duration's six BCD digits (hours, minutes, seconds) as "hh:mm:ss"."""
    return f"{value >> 16:02x}:{(value >> 8) & 0xFF:02x}:{value & 0xFF:02x}"


@comparison
class Eit(ServiceInformation):
    """Event information table (ETSI EN 300 468, 5.2.4) on PID 0x0012, present/following and schedule,
    actual and other: service_id, version_number, current_next_indicator, transport_stream_id,
    original_network_id, segment_last_section_number, last_table_id and the events (event_id,
    start_time, duration, running_status, free_CA_mode, descriptors), in wire order.

    A schedule table is sent by segments of 8 section numbers, each with at least one section, and
    the numbers after a segment's last section are never used, so a decoder completes it by
    segments (tshark_complete): every segment present up to its segment_last_section_number. It
    tests for completion when the last section arrives in a collection opened by section 0, and when
    the section that opened the collection or the one before it comes round again otherwise
    (tshark_tested): a table completed after its opening section came round for the last time in
    the stream is not delivered."""

    name = "eit"
    tshark_protocol = "dvb_eit"
    reference_names = ("EIT",)
    pid = 0x0012
    extension, extension_field, reference_extension = "service_id", "sid", "service_id"
    opener_fields = {"ts_id": "tsid", "network_id": "original_nid",
                     "segment_last_section_number": "segment_last_sect_num", "last_table_id": "last_tid"}
    entries, entry_id, reference_entry_name, reference_entry_id = "events", "evt.id", "event", "event_id"
    entry_keys = ("event_id", "start_time", "duration", "running_status", "free_ca")
    loop_start, entry_head = 6, 12

    def tshark_complete(self, slots, last):
        n = 0
        while n in slots:
            if n == last:
                return True
            if n == slots[n].body["opener"]["segment_last_section_number"]:
                # The rest of the segment is unused: go on at the next segment.
                while (n + 1) % SEGMENT and n + 1 < last and n + 1 not in slots:
                    n += 1
            n += 1
        return False

    def tshark_tested(self, first, n, last):
        return n == last if first == 0 else n in (first, first - 1)

    def tshark_entry(self, n):
        def v(name):
            return n.get(self.field("evt." + name))
        return {"event_id": number(v("id")), "start_time": tshark_time(v("start_time")),
                "duration": bcd_duration(number(v("duration"))), "running_status": number(v("running_status")),
                "free_ca": number(v("free_ca_mode"))}

    # The reference gives the table as actual or other and "pf" or the schedule's number. It does not
    # give segment_last_section_number, which a decoder takes from the section it opened the
    # collection with: the view holds that of any section of the table.
    def reference_view(self, entry):
        kind = entry["type"]
        if kind == "pf":
            table_id = 0x4E if entry["actual"] else 0x4F
        else:
            table_id = (0x50 if entry["actual"] else 0x60) + int(kind)
        segment_last = [section_payload(s)[4] for s in reference_sections(entry)]
        return self.reference_table(entry, table_id, {
            "ts_id": entry["transport_stream_id"], "network_id": entry["original_network_id"],
            "segment_last_section_number": OneOf(segment_last), "last_table_id": entry["last_table_id"]})

    def reference_entry(self, n):
        return {"event_id": n["event_id"], "start_time": n["start_time"], "duration": n["duration"],
                "running_status": running_status(n["running_status"]), "free_ca": int(n["ca_mode"])}

    # The reference completes a schedule table when every section number is present, and writes the
    # tables that are complete only by segments at the end of the file, while a decoder delivers
    # them during the stream: the order is compared within each subtable.
    def reference_series(self, view):
        return view["pid"], view["table_id"], view["service_id"]
