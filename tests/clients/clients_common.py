"""What the comparisons with real clients share: the streams under test, and the tables of a client
program (gst_tables.c, dvbv5_tables.c) set against those of `sectab dump --json`.

The streams under test are those that sectab builds: for every test stream X.ts, the stream that
`sectab dump --json X.ts | sectab gen -` writes (made once by make_streams.py into a folder of the
build tree), and the bundled sample that the build makes with `sectab gen sample`.

A client program prints one JSON line per section it parsed: the header as the client read it
(table, pid, table_id, ext for table_id_extension, version, current_next, number, last) and a body in
the shape of the pieces of tests/oracle/tables.py, so that the assembler of tests/oracle (which
completes table versions the way a decoder does) and the comparisons there turn them into tables;
or a line with "error" for a section of a type the client knows that it did not parse. sectab's
tables are brought into the same shape with each comparison's own view, descriptors as tag, length
and body bytes.
"""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "oracle"))

import oracle_common as oc  # noqa: E402
from tables import COMPARISONS  # noqa: E402
from tshark_reader import Assembler, Piece  # noqa: E402

BY_NAME = {c.name: c for c in COMPARISONS}


def streams_argument(parser):
    parser.add_argument("--streams", required=True, help="the folder of the streams under test (make_streams.py)")


def streams_under_test(folder):
    """The streams that make_streams.py listed, in its order."""
    listing = Path(folder) / "streams.txt"
    if not listing.is_file():
        raise oc.Skip(f"no streams under test: {listing} is missing (the clients.streams test makes it)")
    streams = [Path(line) for line in listing.read_text().splitlines() if line]
    if not streams:
        raise RuntimeError(f"{listing} lists no stream: nothing would be compared")
    return streams


SERVICE_DESCRIPTOR = 0x48
SERVICE_FIELDS = ("service_type", "service_provider_name", "service_name")


def descriptor_view(d, typed):
    """One of sectab's descriptors as tag, length and body; for the tags in typed, which the client
    parses into structures of its own and does not keep as bytes, without the body, and for the
    service descriptor with its type and names as text instead (a client prints them as
    "service")."""
    view = {"tag": d["tag"], "length": d["length"]}
    if d["tag"] not in typed:
        return {**view, "data": d["data"]}
    if d["tag"] == SERVICE_DESCRIPTOR:
        decoded = d.get("decoded") or {}
        view["service"] = {k: decoded.get(k) for k in SERVICE_FIELDS}
    return view


def descriptors_view(descriptors, typed=()):
    return [descriptor_view(d, typed) for d in descriptors]


def sectab_view(c, obj, typed=()):
    """A table of `sectab dump --json` in the shape of the assembled client tables."""
    def descriptors(loop):
        return descriptors_view(loop, typed)
    if c.name in ("pat", "tdt"):
        return c.sectab_view(obj)
    if c.name == "sis":
        return {**{k: obj[k] for k in c.KEYS}, "descriptors": descriptors(obj["descriptors"])}
    return c.sectab_table(obj, descriptors)


# The key of a section's subtable, as the comparisons of tests/oracle/tables.py make it.
def piece_key(line):
    name = line["table"]
    if name in ("pat", "cat", "tdt", "tot", "sis"):
        return (line["pid"],)
    if name == "pmt":
        return line["pid"], line["ext"]
    return line["pid"], line["table_id"], line["ext"]


def piece(line):
    return Piece(key=piece_key(line), version=line["version"], current_next=line["current_next"],
                 number=line["number"], last_number=line["last"],
                 header={"ts_id": line["ext"]} if line["table"] == "pat" else {}, body=line["body"])


def run_client(program, path):
    """The lines a client program prints for one stream: (settings, sections, refused); settings is
    the first line when it holds no table (a client's own facts, such as the descriptor tags it
    parses into structures), refused the lines of the sections the client did not parse."""
    r = oc.run([program, str(path)])
    if r.returncode != 0:
        raise RuntimeError(f"{Path(program).name} {path.name} exited with {r.returncode}: "
                           f"{r.stderr.decode(errors='replace').strip()}")
    settings, sections, refused = {}, [], []
    for n, text in enumerate(r.stdout.decode().splitlines(), 1):
        try:
            line = json.loads(text)
        except json.JSONDecodeError as e:
            raise RuntimeError(f"{Path(program).name} {path.name}: line {n} is not JSON ({e}): {text[:200]}")
        if "table" not in line:
            settings = line
        elif "error" in line:
            refused.append(line)
        elif line["table"] in BY_NAME:
            sections.append(line)
    return settings, sections, refused


def assemble(c, sections):
    """The client's table versions of one comparison, completed as a decoder completes them."""
    asm = Assembler(c)
    tables = []
    for line in sections:
        if line["table"] == c.name:
            table = asm.push(piece(line))
            if table is not None:
                tables.append(table)
    return tables


class Client:
    """What a comparison knows of one client: its name, the table types it parses, and its known
    limits, each with its reason where the client gives it:
      hidden(name) -> keys        the fields of a table type that the client does not expose, or
                                  reads wrongly; left out of both sides
      set_apart(name, view) -> reason or None   a table left out of both sides
      refusal(line) -> reason or None           a section that the client is known to refuse
    """

    def __init__(self, name, tables):
        self.name, self.tables = name, tables

    def hidden(self, name):
        return ()

    def set_apart(self, name, view):
        return None

    def refusal(self, line):
        return None


def without(view, keys):
    return {k: v for k, v in view.items() if k not in keys}


class ClientOracle:
    """A client program as an oracle of oracle_common.compare_streams, which compares stream by
    stream and table type by table type, and fails for a type found in no stream. Every section of
    a type the client parses must parse, but for the client's known refusals (problems)."""

    def __init__(self, client, program):
        self.client, self.program, self.name, self.problems = client, program, client.name, []

    def load(self, path):
        settings, sections, refused = run_client(self.program, path)
        for line in refused:
            why = self.client.refusal(line)
            what = f"{path.name}: {self.name} refuses a {line['table']} section on PID {line['pid']:#x}"
            if why is None:
                self.problems.append(f"{what} ({line['error']}): {line['section']}")
            else:
                print(f"{what}, as known: {why}")
        return sections, set(settings.get("typed_descriptor_tags", []))

    def kept(self, c, views):
        """The views but those the client sets apart, and a note of those."""
        notes, kept = {}, []
        for v in views:
            v = without(v, self.client.hidden(c.name))
            why = self.client.set_apart(c.name, v)
            if why is None:
                kept.append(v)
            else:
                notes[why] = notes.get(why, 0) + 1
        return kept, "; ".join(f"{n} set apart: {why}" for why, n in notes.items())

    def expected(self, state, c):
        return self.kept(c, assemble(c, state[0]))

    def actual(self, state, c, delivered):
        return self.kept(c, [sectab_view(c, t, state[1]) for t in delivered if t["table"] == c.name])


def compare_client(client, program, sectab, streams):
    """The failures of the comparison of one client with sectab over the streams."""
    oracle = ClientOracle(client, program)
    failures = oc.compare_streams(oracle, sectab, streams, [BY_NAME[name] for name in client.tables])
    return oracle.problems + failures


def program_argument(parser):
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--program", help="the client program (gst_tables.c or dvbv5_tables.c, built)")
    which.add_argument("--missing", help="why the client program was not built")


def client_program(args):
    if args.program is None:
        raise oc.Skip(args.missing)
    return args.program
