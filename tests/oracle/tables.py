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
  tshark_complete, tshark_tested, tshark_repeat, demultiplexed, single   optional: how a decoder
                                     completes the table and treats repeats (see tshark_reader.Assembler)
  tshark_accepts                     optional: the section problems with which a decoder still takes
                                     a section, and what it then delivers (see tshark_reader)
  sectab_view(obj) -> value          a sectab JSON object in the same shape as tshark_table
  reference_view(entry) -> value     a reference decode entry
  sectab_reference_view(obj) -> value  a sectab JSON object in the same shape as reference_view
  reference_series(view) -> key      optional: the reference's order is compared only among views
                                     of one key (a table whose PIDs the reference knew beforehand)
  reference_carrier(reference) -> predicate  instead of carried_on, for a table whose PIDs other
                                     tables announce: whether a reference entry is on a PID, and
                                     after the packet, where sectab's dump listens for it

A new table adds one class here; the drivers pick it up.
"""

from dataclasses import replace

import descriptor_views as dv
from tshark_reader import Pairs, Piece, crc32_mpeg, delivered_tables, number, tshark_time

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


# ---- PIDs that sectab's dump finds by what they carry ---------------------------------------------

# The PIDs on which the dump decodes DVB tables from the start (ETSI EN 300 468, 5.1.3): NIT,
# SDT/BAT, EIT, TDT/TOT.
SI_PIDS = {0x0010, 0x0011, 0x0012, 0x0014}


def eit_begins(s):
    f = s.fields
    return f.first("mpeg_sect.syntax_indicator") == "1" and 15 <= number(f.first("mpeg_sect.len", "0")) <= 4093


def splice_begins(s):
    f = s.fields
    return number(f.get("scte35.protocol_version", "1")) == 0 and 17 <= number(f.get("scte35.len", "0")) <= 4093


# How the dump recognises the start of a section of the tables it finds by their own bytes: a long
# form EIT, a splice information section of protocol_version 0, each of a section_length it can have.
BEGINS = {"dvb_eit": eit_begins, "scte35": splice_begins}


def pat_named(events):
    """PID -> frame of the first PAT that sectab's dump delivers naming it (network PID included)."""
    named = {}
    for frame, pat in delivered_tables(Pat(), events):
        for e in pat["programs"]:
            named.setdefault(e["pid"], frame)
    return named


def pmt_splice_pids(events):
    """PID -> frame of the first PMT that sectab's dump delivers listing it as splice information."""
    since = {}
    for frame, pmt in delivered_tables(Pmt(), events):
        for e in pmt["es"]:
            if e["type"] == SPLICE_STREAM_TYPE:
                since.setdefault(e["pid"], frame)
    return since


def found_by_own_bytes(events):
    """PID -> (protocol, frame) for the PIDs on which sectab's dump starts a demultiplexer, from
    that packet (frame) on, because an EIT section or a splice information section begins there
    right after a pointer_field: a PID 0x0010-0x1FFE other than SI_PIDS that no PAT it delivered
    named and no PMT announced as splice information before. Only the first section that begins in
    a packet counts; tshark's sections of the compared tables stand for all the sections."""
    named, announced = pat_named(events), pmt_splice_pids(events)
    first_in_packet, found = set(), {}
    for s in events:
        if not hasattr(s, "fields") or (s.pid, s.first_frame) in first_in_packet:
            continue
        first_in_packet.add((s.pid, s.first_frame))
        earlier = min(named.get(s.pid, s.first_frame), announced.get(s.pid, s.first_frame))
        if (s.pid in found or s.pid in SI_PIDS or not 0x0010 <= s.pid <= 0x1FFE or earlier < s.first_frame
                or s.protocol not in BEGINS or not BEGINS[s.protocol](s)):
            continue
        found[s.pid] = (s.protocol, s.first_frame)
    return found


def listened_since(events, protocol, since):
    """A predicate on sections: whether the dump listens on its PID when it begins, given `since`
    (PID -> the last frame before it listens there) and the PIDs found by their own bytes."""
    since = dict(since)
    for pid, (found, frame) in found_by_own_bytes(events).items():
        if found == protocol:
            since[pid] = min(since.get(pid, frame - 1), frame - 1)
    return lambda s: s.pid in since and s.first_frame > since[s.pid]


def reference_found(reference, names, pid):
    """The reference's stand-in for found_by_own_bytes: the PID is one the dump finds by its own
    bytes, the reference not showing where its first section begins: a PID 0x0010-0x1FFE other than
    SI_PIDS that no PAT of the reference names before its first table of `names` (which begins no
    earlier than the first such section)."""
    if pid in SI_PIDS or not 0x0010 <= pid <= 0x1FFE:
        return False
    first = min(reference_packets(e)[0] for e in reference if e.get("#name") in names and reference_pid(e) == pid)
    for e in reference:
        if e.get("#name") in Pat.reference_names and reference_packets(e)[1] < first:
            if pid in [e.get("network_pid")] + [n["program_map_pid"] for n in reference_children(e, "service")]:
                return False
    return True


# ---- DVB service information on a demultiplexer ---------------------------------------------------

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
    """What the SDT, the EIT, the NIT and the BAT share: a subtable per (PID, table_id,
    table_id_extension) on a demultiplexer, header fields that a decoder takes from the section that
    opened the collection (`opener_fields`, view key -> tshark field), for the NIT and the BAT a loop
    of descriptors of the whole table (`table_descriptors`), and a loop of entries (services, events,
    transport streams) with their descriptors. A class gives the PID that sectab's dump listens on,
    the names of the table_id_extension and of the loop in the views, tshark's fields and the
    reference's names for them, where the loops lie on the wire (wire_loops), and one entry's values
    besides its descriptors (tshark_entry, reference_entry).
    """

    demultiplexed = True
    tshark_raw = True
    table_descriptors = False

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
                                      "descriptors": dv.tshark_descriptors(s, f) if self.table_descriptors else [],
                                      "entries": entries})

    def first_loop(self, make):
        """The table's own descriptors, make(), as a view member, for the tables that have them."""
        return {"descriptors": make()} if self.table_descriptors else {}

    def tshark_table(self, pieces, opening):
        pid, table_id, extension = opening.key
        return {"pid": pid, "table_id": table_id, self.extension: extension, "version": opening.version,
                "current_next": opening.current_next, **opening.body["opener"],
                **self.first_loop(lambda: [d for p in pieces for d in p.body["descriptors"]]),
                self.entries: [e for p in pieces for e in p.body["entries"]]}

    def sectab_table(self, obj, descriptors):
        keys = ("pid", "table_id", self.extension, "version", "current_next", *self.opener_fields)
        return {**{k: obj[k] for k in keys}, **self.first_loop(lambda: descriptors(obj["descriptors"])),
                self.entries: [{**{k: e[k] for k in self.entry_keys}, "descriptors": descriptors(e["descriptors"])}
                               for e in obj[self.entries]]}

    def wire_loops(self, payload, where):
        """The (tag, body) list of the table's own descriptors and the entries (head bytes, loop) of
        one section's payload."""
        return [], wire_entries(payload, self.loop_start, self.entry_head, where)

    def sectab_view(self, obj):
        return self.sectab_table(obj, dv.sectab_tshark_descriptors)

    def sectab_reference_view(self, obj):
        return self.sectab_table(obj, dv.sectab_reference_descriptors)

    # An entry is known by its id (service_id, event_id) in the first two of its fixed bytes.
    def reference_key(self, node):
        return node[self.reference_entry_id]

    def wire_key(self, head):
        return (head[0] << 8) | head[1]

    def in_wire_order(self, named, wire, where):
        """The reference's entries in the order of the wire's, matched by key (the reference may hold
        them sorted), repeated keys in their order."""
        queues = {}
        for n in named:
            queues.setdefault(self.reference_key(n), []).append(n)
        keys = [self.wire_key(h) for h, _ in wire]
        if sorted(map(self.reference_key, named)) != sorted(keys):
            raise ValueError(f"{where}: the reference names the entries {[self.reference_key(n) for n in named]}, "
                             f"its section bytes hold {keys}")
        return [queues[k].pop(0) for k in keys]

    def reference_table(self, entry, table_id, opener):
        """The view of a reference entry, given its table_id and the opener fields."""
        pid = reference_pid(entry)
        where = f"reference {entry['#name']} {table_id:#04x}/{entry[self.reference_extension]} on PID {pid:#x}"
        loops = [self.wire_loops(section_payload(sec), where) for sec in reference_sections(entry)]
        first = [d for loop, _ in loops for d in loop]
        wire = [e for _, entries in loops for e in entries]
        named = self.in_wire_order(reference_children(entry, self.reference_entry_name), wire, where)
        return {"pid": pid, "table_id": table_id, self.extension: entry[self.reference_extension],
                "version": entry["version"], "current_next": 1 if entry["current"] else 0, **opener,
                **self.first_loop(lambda: dv.reference_descriptors(entry["#nodes"], first, where)),
                self.entries: [{**self.reference_entry(n, head), "descriptors": dv.reference_descriptors(
                    n.get("#nodes", []), loop, f"{where} entry {n[self.reference_entry_id]}")}
                    for n, (head, loop) in zip(named, wire)]}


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

    def reference_entry(self, n, head):
        return {"service_id": n["service_id"], "eit_schedule": int(n["eit_schedule"]),
                "eit_present": int(n["eit_present_following"]), "running_status": running_status(n["running_status"]),
                "free_ca": int(n["ca_mode"])}


# Section numbers per segment of an EIT schedule (ETSI TS 101 211, 4.1.4).
SEGMENT = 8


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

    # PID 0x0012, and a PID of its own that the dump finds by its first EIT section (test-030.ts
    # carries EITs on PID 0x0112 too).
    def tshark_carrier(self, events):
        return listened_since(events, self.tshark_protocol, {self.pid: 0})

    def reference_carrier(self, reference):
        return lambda e: reference_pid(e) == self.pid or reference_found(reference, self.reference_names,
                                                                          reference_pid(e))

    def tshark_entry(self, n):
        def v(name):
            return n.get(self.field("evt." + name))
        # tshark leaves out a start_time of all ones, which is undefined (ETSI EN 300 468, 5.2.4).
        start = v("start_time")
        return {"event_id": number(v("id")), "start_time": tshark_time(start) if start is not None else "undefined",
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
            "segment_last_section_number": dv.OneOf(segment_last), "last_table_id": entry["last_table_id"]})

    # The reference writes an undefined start_time (all ones) as 1970-01-01 00:00:00; its bytes follow
    # the event_id.
    def reference_entry(self, n, head):
        start = "undefined" if head[2:7] == b"\xff" * 5 else n["start_time"]
        return {"event_id": n["event_id"], "start_time": start, "duration": n["duration"],
                "running_status": running_status(n["running_status"]), "free_ca": int(n["ca_mode"])}

    # The reference completes a schedule table when every section number is present, and writes the
    # tables that are complete only by segments at the end of the file, while a decoder delivers
    # them during the stream: the order is compared within each subtable.
    def reference_series(self, view):
        return view["pid"], view["table_id"], view["service_id"]


class TransportStreams(ServiceInformation):
    """What the NIT and the BAT share (ETSI EN 300 468, 5.2.1 and 5.2.2): the descriptors of the whole
    table, then the transport streams (transport_stream_id, original_network_id, descriptors), both
    in wire order across the sections. A class gives tshark's name for original_network_id."""

    table_descriptors = True
    opener_fields = {}
    entries, entry_id, reference_entry_name, reference_entry_id = \
        "transport_streams", "ts.id", "transport_stream", "transport_stream_id"
    entry_keys = ("ts_id", "orig_network_id")

    def tshark_entry(self, n):
        return {"ts_id": number(n.get(self.field("ts.id"))),
                "orig_network_id": number(n.get(self.field(self.orig_network_field)))}

    def reference_entry(self, n, head):
        return {"ts_id": n["transport_stream_id"], "orig_network_id": n["original_network_id"]}

    # The reference holds the transport streams sorted by this key, not in wire order.
    def reference_key(self, node):
        return node["transport_stream_id"], node["original_network_id"]

    def wire_key(self, head):
        return (head[0] << 8) | head[1], (head[2] << 8) | head[3]

    # The payload: 4 reserved bits and a 12-bit descriptors length, the descriptors, 4 reserved bits
    # and a 12-bit transport_stream_loop_length, the entries of 6 fixed bytes and their descriptors.
    def wire_loops(self, payload, where):
        n = ((payload[0] & 0x0F) << 8) | payload[1]
        loop = ((payload[2 + n] & 0x0F) << 8) | payload[3 + n]
        return dv.walk_loop(payload[2:2 + n], where), wire_entries(payload[:4 + n + loop], 4 + n, 6, where)


@comparison
class Nit(TransportStreams):
    """Network information table (ETSI EN 300 468, 5.2.1) on PID 0x0010, actual (table_id 0x40) and
    other (0x41) network: network_id, version_number, current_next_indicator, the network descriptors
    and the transport streams. sectab's dump has a decoder for each (table_id, network_id) it meets."""

    name = "nit"
    tshark_protocol = "dvb_nit"
    reference_names = ("NIT",)
    pid = 0x0010
    extension, extension_field, reference_extension = "network_id", "sid", "network_id"
    orig_network_field = "ts.original_network_id"

    def reference_view(self, entry):
        return self.reference_table(entry, 0x40 if entry["actual"] else 0x41, {})


@comparison
class Bat(TransportStreams):
    """Bouquet association table (ETSI EN 300 468, 5.2.2) on PID 0x0011, table_id 0x4A: bouquet_id,
    version_number, current_next_indicator, the bouquet descriptors and the transport streams.

    Unlike the SDT's, a BAT decoder drops every section of the version it delivered, whatever its
    current_next_indicator; when that version was delivered as not current and its sections come
    marked current, it hands over the version's header alone (no descriptors, no transport
    streams, current_next_indicator 1), once (tshark_repeat)."""

    name = "bat"
    tshark_protocol = "dvb_bat"
    reference_names = ("BAT",)
    pid = 0x0011
    extension, extension_field, reference_extension = "bouquet_id", "bouquet_id", "bouquet_id"
    orig_network_field = "ts.original_nid"

    def tshark_repeat(self, subtable, p):
        version, current = subtable.delivered
        if p.version != version:
            return False, None
        if current or not p.current_next:
            return True, None
        subtable.delivered = (version, 1)
        header = replace(p, current_next=1, body={"opener": {}, "descriptors": [], "entries": []})
        return True, self.tshark_table([], header)

    # The dump writes the header-only table as the header and "activated": 1.
    def sectab_table(self, obj, descriptors):
        if obj.get("activated"):
            obj = {**obj, "descriptors": [], self.entries: []}
        return super().sectab_table(obj, descriptors)

    # The reference leaves out the tables whose current_next_indicator is 0, and with them the
    # header-only table that announces one of them as current (no stream holds either).
    def reference_view(self, entry):
        return self.reference_table(entry, 0x4A, {})


# ---- tables of one section, delivered at every occurrence ---------------------------------------

class SingleSection:
    """A table without version or section numbers (TDT, TOT, splice information section): a decoder
    delivers every section that it accepts, repeats included, as a table of its own."""

    single = True
    tshark_raw = True

    def piece(self, s, body):
        return Piece(key=(s.pid,), version=0, current_next=1, number=0, last_number=0, header={}, body=body)

    def tshark_table(self, pieces, opening):
        return {"pid": opening.key[0], **opening.body}


def short_section(entry):
    """The one section of a reference entry of a table in the short form."""
    sections = reference_sections(entry)
    if len(sections) != 1:
        raise ValueError(f"reference {entry['#name']} on PID {reference_pid(entry):#x} has {len(sections)} sections")
    return sections[0]


class TimeTable(SingleSection):
    """What the TDT and the TOT share (ETSI EN 300 468, 5.2.5 and 5.2.6): PID 0x0014 and the UTC_time,
    "YYYY-MM-DD hh:mm:ss" in the views."""

    pid = 0x0014

    def carried_on(self, pid):
        return pid == self.pid


@comparison
class Tdt(TimeTable):
    """Time and date table: the UTC_time."""

    name = "tdt"
    tshark_protocol = "dvb_tdt"
    reference_names = ("TDT",)

    def tshark_piece(self, s):
        return self.piece(s, {"utc_time": tshark_time(s.fields.get("dvb_tdt.utc_time"))})

    def sectab_view(self, obj):
        return {"pid": obj["pid"], "utc_time": obj["utc_time"]}

    def reference_view(self, entry):
        return {"pid": reference_pid(entry), "utc_time": entry["utc_time"]}

    sectab_reference_view = sectab_view


@comparison
class Tot(TimeTable):
    """Time offset table: the UTC_time and the descriptors, in wire order. A decoder delivers a TOT
    whose CRC_32 fails too, with its time and without descriptors (tshark_accepts); the reference
    leaves such a section out (no stream holds one on PID 0x0014)."""

    name = "tot"
    tshark_protocol = "dvb_tot"
    reference_names = ("TOT",)
    tshark_accepts = {"bad CRC_32": "delivered without its descriptors, as a decoder does"}

    def tshark_piece(self, s):
        f = s.fields
        return self.piece(s, {"utc_time": tshark_time(f.get("dvb_tot.utc_time")),
                              "descriptors": [] if s.problem else dv.tshark_descriptors(s, f)})

    @staticmethod
    def sectab_table(obj, descriptors):
        return {"pid": obj["pid"], "utc_time": obj["utc_time"], "descriptors": descriptors(obj["descriptors"])}

    def sectab_view(self, obj):
        return self.sectab_table(obj, dv.sectab_tshark_descriptors)

    # After the 3 header bytes: UTC_time (5 bytes), 4 reserved bits and the 12-bit
    # descriptors_loop_length, the descriptors, the CRC_32.
    def reference_view(self, entry):
        pid = reference_pid(entry)
        sec = short_section(entry)
        loop = ((sec[8] & 0x0F) << 8) | sec[9]
        where = f"reference TOT of {entry['utc_time']} on PID {pid:#x}"
        return {"pid": pid, "utc_time": entry["utc_time"],
                "descriptors": dv.reference_descriptors(entry["#nodes"], dv.walk_loop(sec[10:10 + loop], where), where)}

    def sectab_reference_view(self, obj):
        return self.sectab_table(obj, dv.sectab_reference_descriptors)


# The stream_type of SCTE 35 splice information (ANSI/SCTE 35, 8.1), and the splice commands as the
# reference names them, by splice_command_type (9.7).
SPLICE_STREAM_TYPE = 0x86
SPLICE_COMMANDS = {"splice_null": 0x00, "splice_schedule": 0x04, "splice_insert": 0x05, "time_signal": 0x06,
                   "bandwidth_reservation": 0x07, "private_command": 0xFF}


def reference_packets(entry):
    """(first, last) packet numbers of a reference entry's sections."""
    for node in reference_children(entry, "metadata"):
        return node["first_ts_packet"], node["last_ts_packet"]
    raise ValueError(f"reference entry {entry.get('#name')} has no metadata node")


@comparison
class Sis(SingleSection):
    """Splice information section (ANSI/SCTE 35, 9.6), table_id 0xFC, on the PIDs of the streams of
    stream_type 0x86: protocol_version, encrypted_packet, encryption_algorithm, pts_adjustment,
    cw_index, splice_command_length, splice_command_type and the splice descriptors, in wire order
    (their tags are not those of the MPEG-2 and DVB descriptors: see descriptor_views). A decoder
    drops a section whose CRC_32 fails, which tshark does not test: the comparison tests it on
    tshark's bytes of the section.

    sectab's dump listens on such a PID from the packet after the first PMT it delivers that names
    it, and on a PID that nothing announces from the packet in which a splice information section
    begins (see found_by_own_bytes): every PMT section of test-143.ts fails its CRC_32, and its
    splice information is found so. tshark's sections are taken the same way, from the PATs and
    PMTs of tshark's own decode, and the reference's from its PATs and PMTs."""

    name = "sis"
    tshark_protocol = "scte35"
    reference_names = ("splice_information_table",)

    def tshark_carrier(self, events):
        return listened_since(events, self.tshark_protocol, pmt_splice_pids(events))

    def reference_carrier(self, reference):
        since = {}  # PID -> packet of the first PMT that names it as a splice information stream
        for e in reference:
            if e.get("#name") in Pmt.reference_names:
                for c in reference_children(e, "component"):
                    if c["stream_type"] == SPLICE_STREAM_TYPE:
                        since.setdefault(c["elementary_pid"], reference_packets(e)[1])

        def listened(e):
            pid = reference_pid(e)
            return (pid in since and reference_packets(e)[0] > since[pid]) or reference_found(
                reference, self.reference_names, pid)
        return listened

    def tshark_piece(self, s):
        f = s.fields
        if crc32_mpeg(s.data) != 0:
            return None

        def v(name):
            return number(f.get("scte35." + name))
        return self.piece(s, {
            "protocol_version": v("protocol_version"), "encrypted_packet": v("encrypted_packet"),
            "encryption_algorithm": v("encryption_algorithm"), "pts_adjustment": v("pts_adjustment"),
            "cw_index": v("cw_index"), "splice_command_length": v("splice_command_length"),
            "splice_command_type": v("splice_command_type"), "descriptors": dv.tshark_splice_descriptors(s, f)})

    KEYS = ("pid", "protocol_version", "encrypted_packet", "encryption_algorithm", "pts_adjustment", "cw_index",
            "splice_command_length", "splice_command_type")

    def sectab_view(self, obj):
        return {**{k: obj[k] for k in self.KEYS}, "descriptors": dv.sectab_splice_descriptors(obj["descriptors"])}

    sectab_reference_view = sectab_view

    # The reference names protocol_version, pts_adjustment and the command; the rest comes from the
    # section bytes: after the 3 header bytes protocol_version, encrypted_packet (1 bit),
    # encryption_algorithm (6), pts_adjustment (33), cw_index, tier (12), splice_command_length (12),
    # splice_command_type, the command, descriptor_loop_length (16) and the descriptors.
    def reference_view(self, entry):
        pid = reference_pid(entry)
        where = f"reference splice information in packet {reference_packets(entry)[0]} on PID {pid:#x}"
        sec = short_section(entry)
        length = ((sec[11] & 0x0F) << 8) | sec[12]
        loop = (sec[14 + length] << 8) | sec[15 + length]
        wire = dv.walk_loop(sec[16 + length:16 + length + loop], where)
        commands = [SPLICE_COMMANDS[n["#name"]] for n in entry["#nodes"] if n.get("#name") in SPLICE_COMMANDS]
        pts = ((sec[4] & 0x01) << 32) | int.from_bytes(sec[5:9], "big")
        named = (entry["protocol_version"], entry["pts_adjustment"], commands)
        if named != (sec[3], pts, [sec[13]]):
            raise ValueError(f"{where}: the reference names (protocol_version, pts_adjustment, commands) {named}, "
                             f"its section bytes hold {(sec[3], pts, [sec[13]])}")
        return {"pid": pid, "protocol_version": entry["protocol_version"], "encrypted_packet": sec[4] >> 7,
                "encryption_algorithm": (sec[4] >> 1) & 0x3F, "pts_adjustment": entry["pts_adjustment"],
                "cw_index": sec[9], "splice_command_length": length, "splice_command_type": commands[0],
                "descriptors": dv.reference_splice_descriptors(entry["#nodes"], wire, where)}
