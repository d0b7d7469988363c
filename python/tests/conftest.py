"""What the module's tests share: the tool (the reference for every dict), the test streams and the
build's sample stream."""

import functools
import json
import os
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
STREAMS = SOURCE / "tests" / "streams"
TOOL = os.environ.get("SECTAB_TOOL", "")
SAMPLE = os.environ.get("SECTAB_SAMPLE", "")
# The streams every comparison runs over: the test streams and the sample.
STREAM_FILES = sorted(str(p) for p in STREAMS.glob("*.ts")) + [SAMPLE]
TABLE_TYPES = ("pat", "pmt", "cat", "nit", "sdt", "bat", "eit", "tdt", "tot", "sis")


def pytest_configure(config):
    if not TOOL or not SAMPLE:
        raise pytest.UsageError("SECTAB_TOOL and SECTAB_SAMPLE name the built tool and sample.ts")
    # The library's lines about the damaged test streams are expected: tests that look for them
    # say so.
    config.addinivalue_line("filterwarnings", "ignore::sectab.StreamWarning")


def tool(*args, stdin=None):
    r = subprocess.run([TOOL, *map(str, args)], input=stdin, capture_output=True)
    assert r.returncode == 0, r.stderr.decode()
    return r.stdout


@functools.lru_cache(maxsize=None)
def dump(path, *args):
    """The objects that `sectab dump --json` prints for a stream, one per line."""
    return [json.loads(line) for line in tool("dump", "--json", *args, path).decode().splitlines()]


def dump_bytes(data, *args):
    """The objects that `sectab dump --json` prints for a stream given as bytes."""
    return [json.loads(line) for line in tool("dump", "--json", *args, "-", stdin=data).decode().splitlines()]


def stream_id(path):
    return Path(path).name
