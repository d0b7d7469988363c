"""One comparison per table type: how tshark's sections, the reference decode and sectab's JSON
output are each reduced to the same plain values, so that the drivers (tshark_streams.py,
reference_streams.py, tshark_generated.py) compare them without knowing any table.

A comparison is a class registered with @comparison. It gives:
  name              the "table" value of sectab's JSON objects
  tshark_protocol   tshark's dissector (layer name) for the table's sections
  reference_names   the "#name" values of the table in the reference decode
  carried_on(pid) -> bool            whether the table may be on that PID (tshark reads sections of
                                     its table_id on any PID, payloads of other streams included)
  tshark_piece(section) -> tshark_reader.Piece or None   one usable section of tshark's decode
  tshark_table(pieces) -> value      a complete table from its pieces, sections 0..last in order
  sectab_view(obj) -> value          a sectab JSON object in the same shape as tshark_table
  reference_view(entry) -> value     a reference decode entry
  sectab_reference_view(obj) -> value  a sectab JSON object in the same shape as reference_view

A new table adds one class here; the drivers pick it up.
"""

from tshark_reader import Piece, number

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
