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
  tshark_table(pieces) -> value      a complete table from its pieces, sections 0..last in order
  sectab_view(obj) -> value          a sectab JSON object in the same shape as tshark_table
  reference_view(entry) -> value     a reference decode entry
  sectab_reference_view(obj) -> value  a sectab JSON object in the same shape as reference_view
  reference_series(view) -> key      optional: the reference's order is compared only among views
                                     of one key (a table whose PIDs the reference knew beforehand)

A new table adds one class here; the drivers pick it up.
"""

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

    def tshark_table(self, pieces):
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
    from the packet after that PAT on, for that program_number only: tshark's sections are taken the
    same way, from the PATs of tshark's own decode."""

    name = "pmt"
    tshark_protocol = "mpeg_pmt"
    reference_names = ("PMT",)
    tshark_raw = True

    def tshark_carrier(self, events):
        announced = {}  # (PMT PID, program_number) -> frame of the first PAT that lists it
        for frame, pat in delivered_tables(Pat(), events):
            for e in pat["programs"]:
                if e["number"] != 0:
                    announced.setdefault((e["pid"], e["number"]), frame)

        def carried(s):
            num = s.fields.get("mpeg_pmt.pg_num")
            since = None if num is None else announced.get((s.pid, number(num)))
            # A section that started before its decoder existed is not seen whole by it.
            return since is not None and s.first_frame > since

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

    # The PCR_PID is the one of the first section; a decoder takes that of the section it started
    # the collection with, the same in a table whose sections agree.
    def tshark_table(self, pieces):
        first = pieces[0]
        return {"pid": first.key[0], "program_number": first.key[1], "version": first.version,
                "current_next": first.current_next, "pcr_pid": first.body["pcr_pid"],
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

    def tshark_table(self, pieces):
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
