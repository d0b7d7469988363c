#!/usr/bin/env python3
"""Replaces one section of docs/reliability.md (or another report) with the text on standard input.

Each script that measures one side of the library's reliability owns one section of the report,
between the lines <!-- begin NAME --> and <!-- end NAME -->; it replaces only that section and
leaves the others, and the hand-kept list of faults, as they are. A section not yet in the report
is added before the list of faults.

usage: report_section.py REPORT NAME < section.md
"""
import os
import re
import sys

HEADER = """# Reliability

What the library has been put through to show that bad input cannot crash it, and what that found.
Each section is written by the script named in it and can be run again on its own; the figures
say how long each measurement ran.

## Faults found

"""
FAULTS = "## Faults found"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    path, name = argv[1], argv[2]
    body = sys.stdin.read().rstrip("\n") + "\n"
    block = "<!-- begin %s -->\n%s<!-- end %s -->\n" % (name, body, name)
    text = open(path).read() if os.path.exists(path) else HEADER
    pattern = re.compile(r"<!-- begin %s -->\n.*?<!-- end %s -->\n" % (re.escape(name), re.escape(name)), re.S)
    if pattern.search(text):
        text = pattern.sub(lambda _: block, text, count=1)
    elif FAULTS in text:
        at = text.index(FAULTS)
        text = text[:at] + block + "\n" + text[at:]
    else:
        text = text.rstrip("\n") + "\n\n" + block
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
