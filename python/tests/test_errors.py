"""Bad arguments: TypeError for a wrong type, sectab.Error (a ValueError) naming the field at fault
for a wrong value; exceptions raised by callbacks end the push with that exception."""

import gc
import io
import re
import weakref
from pathlib import Path

import pytest

import sectab
from conftest import SAMPLE, dump

PMT = {"table": "pmt", "pid": 0x100, "program_number": 1, "version": 0, "current_next": 1, "pcr_pid": 0x101,
       "descriptors": [], "es": [{"type": 2, "pid": 9000, "descriptors": []}]}


def test_error_is_a_value_error():
    assert issubclass(sectab.Error, ValueError)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: sectab.sections(PMT), "line 1: pmt.es[0].pid: 9000 is out of range (0 to 0x1FFF)"),
        (lambda: sectab.sections(dict(PMT, version=True)), "line 1: pmt.version: expected an unsigned integer, got a "
                                                           "boolean"),
        (lambda: sectab.sections({"table": "xyz", "pid": 0}), 'line 1: table: "xyz" is not a table'),
        (lambda: sectab.sections({"table": "pat", "pid": 0, "version": 0, "current_next": 1, "programs": []}),
         "line 1: pat.ts_id: missing"),
        (lambda: sectab.gen([dump(SAMPLE)[0], PMT]), "line 2: pmt.es[0].pid: 9000 is out of range"),
        (lambda: sectab.gen('{"table":"pat"'), "line 1: bad JSON at column"),
        (lambda: sectab.gen(dump(SAMPLE), bitrate=1000), "--bitrate 1000 is too low"),
        (lambda: sectab.gen(dump(SAMPLE), cycles=0), "cycles: 0 is out of range"),
        (lambda: sectab.tables(SAMPLE, tables="pat,nope"), 'tables: "nope" is none of pat, pmt'),
        (lambda: sectab.tables(SAMPLE, pids=[0, 9000]), "pids: 9000 is no PID"),
        (lambda: sectab.packets([b"\x00\xb0\x05\x00"], pid=0), "sections[0]: 4 bytes, not a whole section"),
        (lambda: sectab.packets([b"\x00\xb0\x01\x00"], pid=0x2000), "pid: 8192 is no PID"),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_bad_values(call, message):
    with pytest.raises(sectab.Error, match="^" + re.escape(message)):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: sectab.tables(12),
        lambda: next(sectab.tables(io.StringIO("text"))),
        lambda: sectab.tables(SAMPLE, tables=[1]),
        lambda: sectab.tables(SAMPLE, pids=["0x11"]),
        lambda: sectab.Decoder(on_table="print"),
        lambda: sectab.Decoder(print).push("text"),
        lambda: sectab.sections([PMT]),
        lambda: sectab.packets([b"\x00\xb0\x01\x00"]),
        lambda: sectab.gen(42),
        lambda: sectab.gen(dump(SAMPLE), bitrate="fast"),
    ],
)
def test_bad_types(call):
    with pytest.raises(TypeError):
        call()


def test_a_missing_file():
    with pytest.raises(FileNotFoundError):
        sectab.tables("/nonexistent/stream.ts")


class Stop(Exception):
    pass


def test_callback_exception_stops_the_push():
    data = Path(SAMPLE).read_bytes()
    seen = []

    def on_table(table):
        seen.append(weakref.ref(table))
        if len(seen) == 2:
            raise Stop("enough")

    decoder = sectab.Decoder(on_table)
    with pytest.raises(Stop, match="enough"):
        decoder.push(data)
    assert len(seen) == 2
    # The push ended at the packet that completed the second table; the decoder takes more after.
    decoder.push(b"")
    gc.collect()
    assert all(ref() is None for ref in seen)


def test_a_callback_cannot_push_its_own_decoder():
    data = Path(SAMPLE).read_bytes()
    decoder = None

    def on_table(table):
        decoder.push(data)

    decoder = sectab.Decoder(on_table)
    with pytest.raises(ValueError, match="already running"):
        decoder.push(data)


def test_a_raising_reader_stops_the_iteration():
    class Broken:
        def __init__(self):
            self.calls = 0

        def read(self, n):
            self.calls += 1
            if self.calls > 1:
                raise Stop("read failed")
            return Path(SAMPLE).read_bytes()[:188 * 40]

    with pytest.raises(Stop, match="read failed"):
        list(sectab.tables(Broken()))
