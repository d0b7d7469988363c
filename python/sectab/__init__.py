"""Decode and generate the PSI/SI tables of MPEG-2 transport streams.

`tables(source)` iterates over every table version of a stream, in stream order, as typed objects
(Pat, Pmt, Cat, Nit, Sdt, Bat, Eit, Tdt, Tot, Sis); `Decoder` does the same for packets an
application reads itself. Each object's `to_dict()` is the object that `sectab dump --json` prints
for the table. `sections`, `packets` and `gen` build tables given in that same shape.
"""

import datetime as _datetime
import json as _json
import os as _os

from . import _sectab

__all__ = [
    "Error", "StreamWarning", "Record", "Table", "Pat", "Pmt", "Cat", "Nit", "Sdt", "Bat", "Eit", "Tdt", "Tot",
    "Sis", "Descriptor", "Decoded", "Program", "Stream", "Service", "Event", "TransportStream", "tables", "Decoder",
    "sections", "packets", "gen",
]


class Error(ValueError):
    """A value that sectab refuses: the message names the field and says what is wrong."""


class StreamWarning(UserWarning):
    """A problem in a stream (a bad CRC_32, a continuity break...): the library's diagnostic line."""


def _plain(value):
    if isinstance(value, Record):
        return value.to_dict()
    if isinstance(value, list):
        return [_plain(v) for v in value]
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, _datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(value, _datetime.timedelta):
        s = int(value.total_seconds())
        return "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)
    return value


class Record:
    """An object of a table: its fields are attributes under the names of `sectab dump --json`.

    Numbers are int (a number with a name also has `<field>_name`), lists are lists, byte fields
    bytes, DVB strings str with their raw bytes in `<field>_bytes`, times datetime (UTC) and
    durations timedelta; an undefined time, or one that is not valid BCD, stays its text.
    """

    def to_dict(self):
        """The object as `sectab dump --json` prints it (json.loads of its line equals this)."""
        return {k: _plain(v) for k, v in self.__dict__.items() if v is not None}

    def __eq__(self, other):
        return type(self) is type(other) and self.__dict__ == other.__dict__

    __hash__ = None

    def __repr__(self):
        fields = ", ".join("%s=%r" % kv for kv in self.__dict__.items() if not isinstance(kv[1], list))
        return "%s(%s)" % (type(self).__name__, fields)


class Table(Record):
    """A table version: `table` is its type, `pid` the PID it came on."""


class Pat(Table):
    """A program association table: `programs`."""


class Pmt(Table):
    """A program map table: `descriptors` and the elementary streams `es`."""


class Cat(Table):
    """A conditional access table: `descriptors`."""


class Nit(Table):
    """A network information table: `descriptors` and `transport_streams`."""


class Sdt(Table):
    """A service description table: `services`."""


class Bat(Table):
    """A bouquet association table: `descriptors` and `transport_streams` (`activated` when the
    version delivered as not yet current comes into force)."""


class Eit(Table):
    """An event information table: `events`."""


class Tdt(Table):
    """A time and date table: `utc_time`."""


class Tot(Table):
    """A time offset table: `utc_time` and `descriptors`."""


class Sis(Table):
    """A splice information section (SCTE 35): `splice_command` (bytes) when known, `descriptors`."""


class Descriptor(Record):
    """A descriptor: `tag`, `length`, `data` (bytes) and `decoded` (a Decoded object, or None when
    no codec decodes it or the codec refused it)."""


class Decoded(Record):
    """The fields of a descriptor as its codec decoded them."""


class Program(Record):
    """A program of a PAT: `number` and `pid`."""


class Stream(Record):
    """An elementary stream of a PMT: `type`, `pid` and `descriptors`."""


class Service(Record):
    """A service of an SDT."""


class Event(Record):
    """An event of an EIT: `start_time` (datetime), `duration` (timedelta), `descriptors`..."""


class TransportStream(Record):
    """A transport stream of a NIT or a BAT: `ts_id`, `orig_network_id` and `descriptors`."""


_TABLES = {c.__name__.lower(): c for c in (Pat, Pmt, Cat, Nit, Sdt, Bat, Eit, Tdt, Tot, Sis)}
_ENTRIES = {"programs": Program, "es": Stream, "services": Service, "events": Event,
            "transport_streams": TransportStream}

# One class per descriptor codec, named after its descriptor: ServiceDescriptor for tag 0x48.
_CODECS = {
    0x02: "VideoStream", 0x03: "AudioStream", 0x04: "Hierarchy", 0x05: "Registration", 0x06: "DataStreamAlignment",
    0x07: "TargetBackgroundGrid", 0x08: "VideoWindow", 0x09: "Ca", 0x0A: "Iso639Language", 0x0B: "SystemClock",
    0x0C: "MultiplexBufferUtilization", 0x0D: "Copyright", 0x0E: "MaximumBitrate", 0x0F: "PrivateDataIndicator",
    0x42: "Stuffing", 0x43: "SatelliteDeliverySystem", 0x44: "CableDeliverySystem", 0x45: "VbiData",
    0x46: "VbiTeletext", 0x47: "BouquetName", 0x48: "Service", 0x4D: "ShortEvent", 0x4E: "ExtendedEvent",
    0x52: "StreamIdentifier", 0x55: "ParentalRating", 0x56: "Teletext", 0x58: "LocalTimeOffset", 0x59: "Subtitling",
    0x5A: "TerrestrialDeliverySystem", 0x69: "Pdc", 0x8A: "Cuei",
}
_DECODED = {}
for _tag, _name in _CODECS.items():
    _cls = type(_name + "Descriptor", (Decoded,), {"__doc__": "The decoded descriptor of tag 0x%02x." % _tag,
                                                    "tag": _tag})
    globals()[_cls.__name__] = _cls
    __all__.append(_cls.__name__)
    _DECODED[_tag] = _cls
del _tag, _name, _cls

_sectab._setup({"tables": _TABLES, "entries": _ENTRIES, "decoded": _DECODED, "record": Record,
                "descriptor": Descriptor, "error": Error, "warning": StreamWarning})


def _names(tables):
    if tables is None:
        return None
    if isinstance(tables, str):
        return tables.split(",")
    names = list(tables)
    for n in names:
        if not isinstance(n, str):
            raise TypeError("tables: expected table names (str), got %s" % type(n).__name__)
    return names


def _pids(pids):
    if pids is None:
        return None
    pids = list(pids)
    for p in pids:
        if not isinstance(p, int) or isinstance(p, bool):
            raise TypeError("pids: expected PIDs (int), got %s" % type(p).__name__)
    return pids


def tables(source, tables=None, pids=None):
    """Iterates over every table version of a stream, in stream order, as Table objects.

    `source` is a path (str or os.PathLike), a bytes-like object or a binary file object (anything
    with read(n), a pipe too), read a piece at a time. The tables followed are those of `sectab
    dump`: the PAT on PID 0, the PMTs it names, the CAT, the NIT, SDT, BAT, EIT and TDT/TOT on
    their PIDs, the splice information on the PIDs the PMTs list. `tables` (names such as "pat",
    or "pat,sdt") and `pids` (ints) select as the tool's --tables and --pids do. The library's
    diagnostics are StreamWarning warnings. The decode runs without the interpreter lock.
    """
    return _sectab.Tables(source, _names(tables), _pids(pids))


class Decoder:
    """A decoder for packets that the application reads itself: `push(packets)` decodes them and
    calls `on_table(table)` with each table version, as `tables` gives them."""

    def __init__(self, on_table, tables=None, pids=None):
        """`on_table` is called with each Table; `tables` and `pids` select as in `tables()`."""
        self._decoder = _sectab.Decoder(on_table, _names(tables), _pids(pids))

    def push(self, packets):
        """Decodes a bytes-like object of 188-byte packets; a partial packet at its end is kept for
        the next push. An exception raised by on_table ends the push and is raised here."""
        self._decoder.push(packets)


def _line(table, pid=None):
    if isinstance(table, Record):
        table = table.to_dict()
    if not isinstance(table, dict):
        raise TypeError("expected a table as a dict (or a Table), got %s" % type(table).__name__)
    if pid is not None:
        table = dict(table, pid=pid)
    return _json.dumps(table, ensure_ascii=False)


def sections(table):
    """The sections (bytes, CRC_32 included) of a table given as a dict shaped as `sectab dump
    --json` prints it (or a Table). Raises Error naming the field at fault."""
    return _sectab.sections(_line(table))


def packets(items, pid=None):
    """The 188-byte packets of tables or sections, continuity counters running per PID from 0.

    `items` is a list of tables (dicts or Tables, sent on their own "pid" unless `pid` is given,
    as `sectab gen` sends them) or a list of sections (bytes, `pid` required).
    """
    items = list(items)
    if items and all(isinstance(i, (bytes, bytearray, memoryview)) for i in items):
        if pid is None:
            raise TypeError("packets: sections need a pid")
        if not isinstance(pid, int):
            raise TypeError("pid: expected an int, got %s" % type(pid).__name__)
        return _sectab.packetize(pid, items)
    if pid is not None and not isinstance(pid, int):
        raise TypeError("pid: expected an int, got %s" % type(pid).__name__)
    return _sectab.gen("\n".join(_line(t, pid) for t in items), 1, 0, 0)


def gen(description, cycles=1, bitrate=None, duration=None):
    """The bytes that `sectab gen` writes for a description: a list of table dicts, JSON Lines
    text (str), or the path of a JSON Lines file (os.PathLike, or a str that is no JSON).

    `cycles`, `bitrate` (bit/s) and `duration` (seconds) are the tool's --cycles, --bitrate and
    --duration. Raises Error with the line and the field at fault.
    """
    if isinstance(description, (str, _os.PathLike)):
        text = description
        if isinstance(description, _os.PathLike) or not description.lstrip().startswith("{"):
            with open(description, encoding="utf-8") as f:
                text = f.read()
    elif isinstance(description, (list, tuple)):
        text = "\n".join(_line(t) for t in description)
    else:
        raise TypeError("description: expected a list of tables, JSON Lines or a path, got %s"
                        % type(description).__name__)
    for name, value in (("cycles", cycles), ("bitrate", bitrate)):
        if value is not None and (not isinstance(value, int) or isinstance(value, bool)):
            raise TypeError("%s: expected an int, got %s" % (name, type(value).__name__))
    if duration is not None and not isinstance(duration, (int, float)):
        raise TypeError("duration: expected seconds, got %s" % type(duration).__name__)
    if not 1 <= cycles <= 1000000:
        raise Error("cycles: %d is out of range (1 to 1000000)" % cycles)
    if bitrate is not None and not 1 <= bitrate <= 1000000000:
        raise Error("bitrate: %d is out of range (1 to 1000000000 bit/s)" % bitrate)
    duration_ms = 0
    if duration is not None:
        if bitrate is None:
            raise Error("duration: needs a bitrate")
        duration_ms = round(duration * 1000)
        if not 0 < duration_ms <= 86400000:
            raise Error("duration: %r is out of range (above 0 and up to 86400 seconds)" % duration)
    return _sectab.gen(text, cycles, bitrate or 0, duration_ms)
