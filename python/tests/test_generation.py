"""Generation: a table given as a dump-shaped dict gives sections, packets and streams that decode to
the same dict, and `sectab.gen` writes what `sectab gen` writes."""

import json
from pathlib import Path

import pytest

import sectab
from conftest import SAMPLE, SOURCE, STREAM_FILES, TABLE_TYPES, dump, tool

SAMPLE_DESCRIPTION = SOURCE / "tools" / "sectab" / "sample.jsonl"
# A few tables of each type from every stream; a BAT's activation line sends another BAT again and
# has no sections of its own.
PER_STREAM = 4


def examples():
    cases = []
    for path in STREAM_FILES:
        count = {}
        for d in dump(path):
            if d.get("activated") or count.get(d["table"], 0) >= PER_STREAM:
                continue
            count[d["table"]] = count.get(d["table"], 0) + 1
            cases.append(pytest.param(d, id="%s-%s-%d" % (Path(path).stem, d["table"], count[d["table"]])))
    return cases


@pytest.mark.parametrize("table", examples())
def test_round_trip(table):
    sections = sectab.sections(table)
    assert sections and all(isinstance(s, bytes) for s in sections)
    assert [t.to_dict() for t in sectab.tables(sectab.packets(sections, pid=table["pid"]))] == [table]
    # The same through the stream of the dict itself, and of its typed object.
    assert [t.to_dict() for t in sectab.tables(sectab.packets([table]))] == [table]


def test_round_trips_cover_every_table_type():
    assert {c.values[0]["table"] for c in examples()} == set(TABLE_TYPES)


def test_typed_objects_generate_as_their_dicts():
    for t in sectab.tables(SAMPLE):
        assert sectab.sections(t) == sectab.sections(t.to_dict())


def test_sections_carry_their_crc():
    pat = dump(SAMPLE, "--tables", "pat")[0]
    (section,) = sectab.sections(pat)
    assert section[0] == 0x00 and len(section) == 3 + ((section[1] & 0x0F) << 8 | section[2])
    crc = 0xFFFFFFFF
    for b in section:
        crc ^= b << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    assert crc == 0  # the CRC_32 over a whole section, its own 4 bytes included, leaves 0


def test_packets_run_the_continuity_counters():
    pat = dump(SAMPLE, "--tables", "pat")[0]
    ts = sectab.packets([pat, pat, pat], pid=0x0000)
    assert len(ts) == 3 * 188
    assert [ts[i + 3] & 0x0F for i in range(0, len(ts), 188)] == [0, 1, 2]
    # Sections given together are packed: the small PAT three times in one packet.
    packed = sectab.packets(sectab.sections(pat) * 3, pid=0)
    assert len(packed) == 188 and packed[4] == 0
    assert [t.to_dict() for t in sectab.tables(packed)] == [pat]


@pytest.mark.parametrize("form", ["list", "text", "path", "str path"])
def test_gen_writes_what_the_tool_writes(form):
    text = SAMPLE_DESCRIPTION.read_text()
    description = {
        "list": [json.loads(line) for line in text.splitlines() if line.strip()],
        "text": text,
        "path": SAMPLE_DESCRIPTION,
        "str path": str(SAMPLE_DESCRIPTION),
    }[form]
    assert sectab.gen(description) == Path(SAMPLE).read_bytes()


@pytest.mark.parametrize("options", [{"cycles": 3}, {"bitrate": 2000000, "duration": 1.5},
                                     {"bitrate": 5000000, "cycles": 2}], ids=repr)
def test_gen_timing_as_the_tool(options):
    args = []
    for name, value in options.items():
        args += ["--" + name, value]
    assert sectab.gen(SAMPLE_DESCRIPTION, **options) == tool("gen", SAMPLE_DESCRIPTION, *args)
