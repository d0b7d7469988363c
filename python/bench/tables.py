"""Times the Python module against the tool on one stream: iterating sectab.tables() (objects, and
objects with to_dict()), the same work as `sectab dump --json` piped into json.loads line by line,
and the C++ path alone (the tool's dump to /dev/null). Prints the best of several runs and the
ratios; asserts nothing.

Run as: PYTHONPATH=build/default/python /usr/bin/python3 python/bench/tables.py \\
            --sectab build/default/sectab [--stream tests/streams/test-184.ts] [--runs 7]
"""

import argparse
import json
import subprocess
import time
from pathlib import Path

import sectab


def best(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    root = Path(__file__).resolve().parents[2]
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sectab", required=True, help="the built tool")
    p.add_argument("--stream", default=str(root / "tests" / "streams" / "test-184.ts"))
    p.add_argument("--runs", type=int, default=7)
    a = p.parse_args()

    def module_objects():
        return sum(1 for _ in sectab.tables(a.stream))

    def module_dicts():
        return [t.to_dict() for t in sectab.tables(a.stream)]

    def tool_json():
        with subprocess.Popen([a.sectab, "dump", "--json", a.stream], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL) as proc:
            out = [json.loads(line) for line in proc.stdout]
        return out

    def tool_only():
        subprocess.run([a.sectab, "dump", "--json", a.stream], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    import warnings
    warnings.simplefilter("ignore", sectab.StreamWarning)
    assert module_dicts() == tool_json()
    results = {
        "sectab.tables() objects": best(a.runs, module_objects),
        "sectab.tables() + to_dict()": best(a.runs, module_dicts),
        "dump --json | json.loads": best(a.runs, tool_json),
        "dump --json > /dev/null (C++)": best(a.runs, tool_only),
    }
    size = Path(a.stream).stat().st_size
    print("%s: %d bytes, %d tables, best of %d" % (Path(a.stream).name, size, module_objects(), a.runs))
    for name, t in results.items():
        print("  %-32s %8.2f ms" % (name, t * 1000))
    module = results["sectab.tables() objects"]
    print("  module / (dump --json | json.loads): %.2f" % (module / results["dump --json | json.loads"]))
    print("  module / C++ dump:                   %.2f" % (module / results["dump --json > /dev/null (C++)"]))

if __name__ == "__main__":
    main()
