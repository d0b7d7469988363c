"""Decoding: sectab.tables() and sectab.Decoder give, for every stream, the tables that `sectab dump
--json` prints, as typed objects."""

import datetime
import io
import os
import random
import sys
import threading
from pathlib import Path

import pytest

import sectab
from conftest import SAMPLE, STREAM_FILES, TABLE_TYPES, dump, dump_bytes, stream_id

SMALL = str(Path(STREAM_FILES[0]).parent / "test-184.ts")


@pytest.mark.parametrize("path", STREAM_FILES, ids=stream_id)
def test_every_stream_gives_the_dump(path):
    assert [t.to_dict() for t in sectab.tables(path)] == dump(path)


def test_every_table_type_is_covered():
    seen = {d["table"] for path in STREAM_FILES for d in dump(path)}
    assert seen == set(TABLE_TYPES)


@pytest.mark.parametrize("path", STREAM_FILES, ids=stream_id)
def test_objects_are_typed(path):
    classes = {name: getattr(sectab, name.capitalize()) for name in TABLE_TYPES}
    for t in sectab.tables(path):
        assert type(t) is classes[t.table]
        for name, value in vars(t).items():
            check_value(name, value, t)


def check_value(name, value, owner):
    """Every attribute has the type the module promises for what the tool prints."""
    if name in ("start_time", "utc_time", "time_of_change") and isinstance(value, datetime.datetime):
        assert value.tzinfo is datetime.timezone.utc
    elif name == "duration" and not isinstance(value, str):
        assert isinstance(value, datetime.timedelta)
    elif name.endswith("_bytes") or name == "data":
        assert isinstance(value, bytes)
        if name.endswith("_bytes"):
            assert isinstance(getattr(owner, name[: -len("_bytes")]), str)
    elif name == "decoded":
        assert value is None or (isinstance(value, sectab.Decoded) and value.tag == owner.tag)
    elif isinstance(value, list):
        for v in value:
            if isinstance(v, sectab.Record):
                for n, x in vars(v).items():
                    check_value(n, x, v)
        if name == "descriptors":
            assert all(type(d) is sectab.Descriptor for d in value)
    elif isinstance(value, sectab.Record):
        for n, x in vars(value).items():
            check_value(n, x, value)
    else:
        assert isinstance(value, (int, str, bytes))


def test_field_values():
    eit = next(t for t in sectab.tables(SAMPLE, tables="eit") if t.events)
    event = eit.events[0]
    assert event.start_time.strftime("%Y-%m-%d %H:%M:%S") == eit.to_dict()["events"][0]["start_time"]
    assert isinstance(event.duration, datetime.timedelta)
    sdt = next(sectab.tables(SAMPLE, tables="sdt"))
    service = next(d.decoded for s in sdt.services for d in s.descriptors if d.tag == 0x48)
    assert isinstance(service, sectab.ServiceDescriptor)
    assert service.service_name_bytes.decode("latin-1") == service.service_name
    assert service.service_type_name


@pytest.mark.parametrize(
    "args",
    [{"tables": "pat,sdt"}, {"tables": ["pmt"]}, {"tables": ["sis", "tot"]}, {"pids": [0x11, 0x12]},
     {"pids": [0], "tables": "pmt,pat"}, {"tables": []}],
    ids=repr,
)
def test_selection_as_the_tool(args):
    options = []
    names = args.get("tables")
    if names is not None:
        options += ["--tables", names if isinstance(names, str) else ",".join(names)]
    if "pids" in args:
        options += ["--pids", ",".join(map(str, args["pids"]))]
    for path in (SAMPLE, SMALL):
        got = [t.to_dict() for t in sectab.tables(path, **args)]
        if names == []:
            assert got == []
        else:
            assert got == dump(path, *options)


class Chunks(io.RawIOBase):
    """A binary file object that returns at most `size` bytes per read, cutting packets apart."""

    def __init__(self, data, size):
        self.data, self.size, self.at, self.reads = data, size, 0, 0

    def readable(self):
        return True

    def read(self, n=-1):
        self.reads += 1
        piece = self.data[self.at: self.at + min(n, self.size)]
        self.at += len(piece)
        return piece


@pytest.mark.parametrize("size", [1, 187, 189, 1000, 65537])
def test_chunked_file_object(size):
    data = Path(SMALL).read_bytes()
    source = Chunks(data, size)
    assert [t.to_dict() for t in sectab.tables(source)] == dump(SMALL)
    assert source.reads > len(data) // max(size, 65536)


@pytest.mark.parametrize("make", [bytes, bytearray, memoryview, Path, lambda b: io.BytesIO(b)],
                         ids=["bytes", "bytearray", "memoryview", "path", "BytesIO"])
def test_sources(make):
    data = Path(SAMPLE).read_bytes()
    source = make(SAMPLE) if make is Path else make(data)
    assert [t.to_dict() for t in sectab.tables(source)] == dump(SAMPLE)


def test_pipe():
    data = Path(SMALL).read_bytes()
    r, w = os.pipe()

    def write():
        with os.fdopen(w, "wb") as out:
            out.write(data)

    writer = threading.Thread(target=write)
    writer.start()
    with os.fdopen(r, "rb", buffering=0) as source:
        got = [t.to_dict() for t in sectab.tables(source)]
    writer.join()
    assert got == dump(SMALL)


@pytest.mark.parametrize("path", [SAMPLE, SMALL], ids=stream_id)
def test_decoder_pushes_of_any_size(path):
    data = Path(path).read_bytes()
    got = []
    decoder = sectab.Decoder(lambda t: got.append(t.to_dict()))
    rng = random.Random(7)
    at = 0
    while at < len(data):
        n = rng.choice([1, 100, 188, 188 * 7 + 3, 40000])
        decoder.push(memoryview(data)[at: at + n])
        at += n
    assert got == dump(path)


def test_a_damaged_stream_warns(capfd):
    data = bytearray(Path(SAMPLE).read_bytes())
    # The PAT's first section: its CRC_32 no longer matches.
    first = next(i for i in range(0, len(data), 188) if data[i + 1] & 0x40 and (data[i + 1] & 0x1F) == 0 and
                 data[i + 2] == 0)
    data[first + 10] ^= 0xFF
    with pytest.warns(sectab.StreamWarning, match=r"^libsectab error \(misc PSI\): Bad CRC_32"):
        tables = list(sectab.tables(bytes(data), tables="pat"))
    with pytest.warns(sectab.StreamWarning, match="Bad CRC_32"):
        sectab.Decoder(lambda t: None).push(data)
    assert [t.to_dict() for t in tables] == dump_bytes(bytes(data), "--tables", "pat")
    assert capfd.readouterr().err == ""


def test_lost_sync_warns():
    data = Path(SMALL).read_bytes()
    with pytest.warns(sectab.StreamWarning, match="skipped 5 bytes"):
        got = [t.to_dict() for t in sectab.tables(b"\x47\0\0\0\0" + data)]
    assert got == dump(SMALL)


@pytest.mark.parametrize("decode", ["tables", "push"])
def test_decoding_releases_the_interpreter_lock(decode):
    data = Path(SMALL).read_bytes() * 2
    ready, go, ran = threading.Event(), threading.Event(), []

    def other():
        ready.set()
        go.wait()
        ran.append(True)

    thread = threading.Thread(target=other)
    thread.start()
    ready.wait()
    interval = sys.getswitchinterval()
    # The interpreter no longer takes the lock away from a running thread: the other thread runs
    # only where the lock is let go.
    sys.setswitchinterval(1000)
    try:
        go.set()
        if decode == "tables":
            for _ in sectab.tables(data, tables="pat"):
                pass
        else:
            sectab.Decoder(lambda t: None, tables="pat").push(data)
        ran_during = bool(ran)
    finally:
        sys.setswitchinterval(interval)
    thread.join()
    assert ran_during
