"""Tables that sectab builds make the programs that ffprobe (FFmpeg's MPEG-TS demultiplexer) lists.

For each stream under test (see clients_common.py), `ffprobe -show_programs` must list exactly the
programs of the last PAT that `sectab dump --json` gives (program_number 0, the network PID, is no
program) and the services of the last SDT of the actual transport stream, each with its PMT PID,
the PCR_PID and elementary streams (PIDs and stream types) of the last PMT of that program, and the
service name and provider name of the service descriptor of the service with that service_id in
that SDT (none without one).
"""

import json
import sys

import clients_common as cc
import oracle_common as oc
from ffprobe_generated import case_names, find_ffprobe

SDT_ACTUAL = 0x42


class NoStream(Exception):
    """ffprobe stops at the end of a file in which it found no elementary stream."""


def ffprobe_programs(ffprobe, path):
    """program_id -> what ffprobe lists of the program."""
    # The format is named: a short file is otherwise "detected only with low score".
    r = oc.run([ffprobe, "-v", "error", "-f", "mpegts", "-show_programs", "-of", "json", str(path)])
    if r.returncode != 0:
        message = r.stderr.decode(errors="replace").strip()
        if message.endswith("End of file"):
            raise NoStream(message)
        raise RuntimeError(f"ffprobe {path.name} exited with {r.returncode}: {message}")
    programs = {}
    for p in json.loads(r.stdout.decode()).get("programs", []):
        tags = p.get("tags", {})
        programs[p["program_id"]] = {
            "pmt_pid": p["pmt_pid"], "pcr_pid": p["pcr_pid"],
            "names": {k: tags[k] for k in ("service_name", "service_provider") if k in tags},
            "streams": sorted((int(s["id"], 16), stream_type(s)) for s in p.get("streams", []))}
    return programs


def stream_type(s):
    """The stream_type that ffprobe gives a stream as its codec tag; a registration descriptor's
    format_identifier takes its place (HDMV, for one), and a stream it reads as SCTE 35 splice
    information has tag 0: for those the type is not compared (None)."""
    tag = int(s.get("codec_tag", "0x0"), 16)
    return tag if 0 < tag <= 0xFF else None


def sectab_programs(delivered, types_of):
    """program_id -> the same facts from sectab's last PAT, PMTs and SDT of the actual stream."""
    def last(name, keep=lambda t: True):
        found = [t for t in delivered if t["table"] == name and keep(t)]
        return found[-1] if found else None
    pat, sdt = last("pat"), last("sdt", lambda t: t["table_id"] == SDT_ACTUAL)
    names = case_names(sdt) if sdt else {}
    # FFmpeg makes a program of every service of the SDT too, with PMT PID and PCR_PID 0 where the
    # PAT does not name it; the PCR_PID is 0 until a PMT of the program comes.
    programs = {sid: {"pmt_pid": 0, "pcr_pid": 0, "names": n, "streams": []} for sid, n in names.items()}
    for e in (pat["programs"] if pat else []):
        if e["number"] == 0:
            continue
        pmt = last("pmt", lambda t: t["pid"] == e["pid"] and t["program_number"] == e["number"])
        es = pmt["es"] if pmt else []
        programs[e["number"]] = {"pmt_pid": e["pid"], "pcr_pid": pmt["pcr_pid"] if pmt else 0,
                                 "names": names.get(e["number"], {}),
                                 "streams": sorted((s["pid"], types_of.get(s["pid"], s["type"])) for s in es)}
    return programs


def check_stream(ffprobe, sectab, path):
    try:
        delivered = oc.sectab_dump(sectab, path)
        got = ffprobe_programs(ffprobe, path)
    except NoStream as e:
        if any(t["table"] == "pmt" for t in delivered):
            return [f"{path.name}: ffprobe finds no elementary stream, though sectab delivers PMTs ({e})"], 0
        print(f"{path.name:20} not compared: without a PMT ffprobe finds no elementary stream and stops ({e})")
        return [], 0
    except (RuntimeError, ValueError, oc.ToolError) as e:
        return [f"{path.name}: {e}"], 0
    # Where ffprobe gives no stream_type, sectab's is not compared either.
    types_of = {pid: None for p in got.values() for pid, t in p["streams"] if t is None}
    want = sectab_programs(delivered, types_of)
    failures = []
    for num in sorted(set(want) | set(got)):
        if num not in got:
            failures.append(f"{path.name}: ffprobe lists no program {num} (sectab: {want[num]})")
        elif num not in want:
            failures.append(f"{path.name}: ffprobe lists a program {num} that is neither in sectab's last PAT nor "
                            f"a service of its SDT: {got[num]}")
        else:
            for key in want[num]:
                if want[num][key] != got[num][key]:
                    failures.append(f"{path.name}: program {num} {key}: sectab {want[num][key]}, "
                                    f"ffprobe {got[num][key]}")
    named = sum(1 for p in got.values() if p["names"])
    print(f"{path.name:20} programs sectab {len(want):3}  ffprobe {len(got):3} ({named} named)  "
          f"{'agree' if not failures else 'DIFFER'}")
    return failures, named


def main():
    args = oc.parse_args(__doc__, cc.streams_argument)

    def body():
        ffprobe = find_ffprobe()
        failures, named = [], 0
        for path in cc.streams_under_test(args.streams):
            f, n = check_stream(ffprobe, args.sectab, path)
            failures += f
            named += n
        if named == 0:
            failures.append("ffprobe names no program in any stream: no service name was compared")
        return failures

    return oc.run_main(body)


if __name__ == "__main__":
    sys.exit(main())
