"""Nothing is kept: the objects of a long iteration are released, and memory stays flat over many."""

import gc
import os
import resource
import sys
import tracemalloc
import weakref
from pathlib import Path

import pytest

import sectab
from conftest import SAMPLE, STREAM_FILES

LARGE = str(Path(STREAM_FILES[0]).parent / "gen-large.ts")


def test_objects_are_released_after_a_long_iteration():
    refs = []
    for table in sectab.tables(LARGE):
        refs.append(weakref.ref(table))
        refs.extend(weakref.ref(d) for d in getattr(table, "descriptors", []))
    del table
    gc.collect()
    assert refs and all(r() is None for r in refs)


def test_callbacks_and_sources_are_not_held():
    data = bytearray(Path(SAMPLE).read_bytes())
    seen = []
    on_table = seen.append
    before = sys.getrefcount(on_table), sys.getrefcount(data)
    decoder = sectab.Decoder(on_table)
    decoder.push(data)
    it = sectab.tables(data)
    list(it)
    del decoder, it
    gc.collect()
    assert (sys.getrefcount(on_table), sys.getrefcount(data)) == before
    assert seen
    # The buffer is given back: a bytearray can grow again.
    data += b"\0"


def run(times):
    for _ in range(times):
        for table in sectab.tables(SAMPLE):
            table.to_dict()
        decoder = sectab.Decoder(lambda t: None)
        decoder.push(Path(SAMPLE).read_bytes())
        sectab.gen([t.to_dict() for t in sectab.tables(SAMPLE, tables="pat")])


def test_memory_stays_flat():
    run(3)  # caches of the interpreter and the modules settle
    gc.collect()
    tracemalloc.start()
    try:
        run(5)
        gc.collect()
        first = tracemalloc.get_traced_memory()[0]
        run(30)
        gc.collect()
        second = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    assert second - first < 64 * 1024, (first, second)


class Endless:
    """A binary file object of `size` bytes made on the fly: the sample, then null packets."""

    NULL = bytes([0x47, 0x1F, 0xFF, 0x10]) + b"\xff" * 184

    def __init__(self, size):
        self.head, self.left = Path(SAMPLE).read_bytes(), size

    def read(self, n):
        if self.head:
            piece, self.head = self.head, b""
        else:
            piece = self.NULL * min(n // 188, self.left // 188)
        self.left -= len(piece)
        return piece


@pytest.mark.skipif(bool(os.environ.get("SECTAB_SANITIZED")),
                    reason="AddressSanitizer keeps freed blocks in quarantine: the resident size grows with "
                           "what is freed")
def test_memory_stays_bounded_on_a_long_stream():
    size = 96 * 1024 * 1024
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # KiB
    got = [t.to_dict() for t in sectab.tables(Endless(size))]
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert got and grown < 16 * 1024, grown
