"""The README's Python example, run on a test stream: it prints every service of the SDTs with the
names of its service descriptors."""

import re
import subprocess
import sys

from conftest import SOURCE, STREAMS, dump

STREAM = str(STREAMS / "test-184.ts")


def readme_example(name):
    text = (SOURCE / "README.md").read_text()
    m = re.search(r"^<!-- python example: %s -->\n```python\n(.*?)^```$" % re.escape(name), text, re.S | re.M)
    assert m, "the README has no Python example " + name
    return m.group(1)


def test_services_example(tmp_path):
    code = readme_example("services.py")
    assert len(code.splitlines()) == 4
    r = subprocess.run([sys.executable, "-c", code, STREAM], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    want = []
    for sdt in dump(STREAM, "--tables", "sdt"):
        for s in sdt["services"]:
            names = [d["decoded"]["service_name"] for d in s["descriptors"] if d["tag"] == 0x48 and "decoded" in d]
            want.append("%s %r" % (hex(s["service_id"]), names))
    assert want and r.stdout.splitlines() == want
