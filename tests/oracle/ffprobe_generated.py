"""SDTs written by sectab's generator name their services in a player as the case asked.

The SDT cases of oracle_table_cases (table_cases.cpp, built with the library's generators) are
streams with a PAT, a PMT for every service and the SDT. ffprobe (FFmpeg's MPEG-TS demultiplexer)
lists a program for every program of the PAT and names it from the service descriptor of the SDT
service with the same service_id: for each case, `ffprobe -show_programs` must list exactly the
case's services, each with the service name and provider name of its service descriptor, and
without names where the service has no service descriptor.
"""

import json
import shutil
import sys
from pathlib import Path

import oracle_common as oc

SERVICE_DESCRIPTOR = 0x48


def find_ffprobe():
    path = shutil.which("ffprobe")
    if path is None:
        raise oc.Skip("ffprobe is not installed (Debian package ffmpeg; scripts/deps.sh installs it)")
    return path


def case_names(table):
    """service_id -> the names of the service's first service descriptor ({} without one), as the
    case put them in."""
    names = {}
    for s in table["services"]:
        named = [d["decoded"] for d in s["descriptors"] if d["tag"] == SERVICE_DESCRIPTOR]
        names[s["service_id"]] = ({"service_name": named[0]["service_name"],
                                   "service_provider": named[0]["service_provider_name"]} if named else {})
    return names


def ffprobe_names(ffprobe, path):
    """program_id -> the service name and provider tags that ffprobe gives the program."""
    # The format is named: a short file is otherwise "detected only with low score".
    r = oc.run([ffprobe, "-v", "error", "-f", "mpegts", "-show_programs", "-of", "json", str(path)])
    if r.returncode != 0:
        raise RuntimeError(f"ffprobe {path.name} exited with {r.returncode}: {r.stderr.decode(errors='replace').strip()}")
    names = {}
    for p in json.loads(r.stdout.decode()).get("programs", []):
        tags = p.get("tags", {})
        names[p["program_id"]] = {k: tags[k] for k in ("service_name", "service_provider") if k in tags}
    return names


def check_case(case, ffprobe, work):
    what = case["name"]
    try:
        expected, got = case_names(case["table"]), ffprobe_names(ffprobe, work / case["file"])
    except (RuntimeError, ValueError, KeyError) as e:
        return [f"{what}: {e}"]
    failures = []
    extra, missing = sorted(set(got) - set(expected)), sorted(set(expected) - set(got))
    if extra:
        failures.append(f"{what}: ffprobe lists programs that are no service of the case: {extra}")
    if missing:
        failures.append(f"{what}: ffprobe lists no program for the services {missing}")
    for sid, names in expected.items():
        if sid in got and got[sid] != names:
            failures.append(f"{what}: service {sid:#06x}: ffprobe names it {got[sid]}, the case {names}")
    return failures


def main():
    args = oc.parse_args(__doc__, oc.table_cases_argument)

    def body():
        ffprobe = find_ffprobe()
        with oc.temp_dir() as tmp:
            work = Path(tmp)
            try:
                cases = [c for c in oc.table_cases(args.table_cases, work) if c["table"]["table"] == "sdt"]
            except RuntimeError as e:
                return [str(e)]
            if not cases:
                return [f"{args.table_cases} wrote no SDT case: nothing was compared"]
            return oc.check_each(cases, lambda case: case["name"], lambda case: check_case(case, ffprobe, work))

    return oc.run_main(body)


if __name__ == "__main__":
    sys.exit(main())
