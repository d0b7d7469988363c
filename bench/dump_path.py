#!/usr/bin/env python3
"""Whole-process time of `sectab dump --json FILE` against `tshark -T json` on the same files.

Both commands write to /dev/null and run as whole processes, start-up included. Their runs are
interleaved (sectab, tshark, sectab, ...), so that a change in the machine's load touches both
alike; the report gives the median and the fastest run of each, the ratio of the medians (tshark
over sectab) per file, and over all files the ratio of the summed medians and the smallest ratio.

tshark runs as a decoder of the same tables: its MPEG-2 transport stream file reader (one frame per
188-byte packet), its section reassembly and its dissectors of the PAT, PMT, CAT, NIT, SDT, BAT, EIT,
TDT, TOT and SCTE 35 splice information, all enabled by default, with an empty configuration
directory (no personal preferences) and the CRC_32 check of sections switched on
(mpeg_sect.verify_crc), since sectab tests every CRC_32 too. What each printed is counted in one
more run of each, outside the timed ones: tshark prints every section its table dissectors decode
(a layer per section, every repetition), sectab prints every table version once (and every TDT,
TOT and splice information section) and counts the sections it reassembled (`--stats`). A table
type that sectab prints and tshark never decodes would make the comparison unfair; the per-type
summary shows that there is none.

With --large SOURCE the capture is also looped to --large-size bytes (bench/ts_loop.py, continuity
kept) in a temporary file, measured with --large-runs runs, and deleted: on the small files the
start of the processes is most of the time, on the large one it is amortised.

usage: dump_path.py --sectab PATH [--runs N] [--large SOURCE.ts] [--markdown] FILE.ts...
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# tshark's layer (dissector) of each table type of the dump, and the types in the dump's order.
TSHARK_LAYERS = {"mpeg_pat": "pat", "mpeg_pmt": "pmt", "mpeg_ca": "cat", "dvb_nit": "nit", "dvb_sdt": "sdt",
                 "dvb_bat": "bat", "dvb_eit": "eit", "dvb_tdt": "tdt", "dvb_tot": "tot", "scte35": "sis"}
TYPES = ["pat", "pmt", "cat", "nit", "sdt", "bat", "eit", "tdt", "tot", "sis"]
LAYER_LINE = re.compile(rb'^\s*"(' + b"|".join(k.encode() for k in TSHARK_LAYERS) + rb')": \{')


def timed(cmd, env=None):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, env=env)
    return time.perf_counter() - start


class Tshark:
    def __init__(self, path, conf):
        self.path = path
        self.env = dict(os.environ, WIRESHARK_CONFIG_DIR=conf)

    def command(self, f):
        return [self.path, "-n", "-r", f, "-o", "mpeg_sect.verify_crc:TRUE", "-T", "json"]

    def counts(self, f):
        """Sections per table type that tshark printed, from its JSON read line by line."""
        counts = dict.fromkeys(TYPES, 0)
        with subprocess.Popen(self.command(f), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              env=self.env) as p:
            for line in p.stdout:
                m = LAYER_LINE.match(line)
                if m:
                    counts[TSHARK_LAYERS[m.group(1).decode()]] += 1
        return counts


def sectab_counts(sectab, f):
    """(tables printed per type, sections reassembled) of `sectab dump --json --stats`."""
    out = subprocess.run([sectab, "dump", "--json", "--stats", f], capture_output=True, check=True).stdout
    stats = json.loads(out.splitlines()[-1])["stats"]
    return {t: stats["tables"].get(t, 0) for t in TYPES}, stats["sections"]


def measure(f, runs, sectab, tshark):
    times = {"sectab": [], "tshark": []}
    for _ in range(runs):
        times["sectab"].append(timed([sectab, "dump", "--json", f]))
        if tshark:
            times["tshark"].append(timed(tshark.command(f), tshark.env))
    tables, sections = sectab_counts(sectab, f)
    row = {"file": os.path.basename(f), "bytes": os.path.getsize(f), "runs": runs,
           "sectab": times["sectab"], "sectab_tables": tables, "sectab_sections": sections}
    if tshark:
        row["tshark"] = times["tshark"]
        row["tshark_sections"] = tshark.counts(f)
    return row


def median(t):
    return statistics.median(t)


def ratio(row):
    return median(row["tshark"]) / median(row["sectab"]) if row.get("tshark") else None


def summary(rows):
    """Over the files: the summed medians, their ratio, and the smallest per-file ratio."""
    s = sum(median(r["sectab"]) for r in rows)
    t = sum(median(r["tshark"]) for r in rows) if all(r.get("tshark") for r in rows) else None
    ratios = [ratio(r) for r in rows if ratio(r) is not None]
    return {"files": len(rows), "bytes": sum(r["bytes"] for r in rows), "sectab": s, "tshark": t,
            "ratio": t / s if t else None, "smallest": min(ratios) if ratios else None}


def stream_table(rows, title):
    out = [f"#### {title}", "",
           "| stream | bytes | sectab median s | sectab best s | tshark median s | tshark best s | tshark / sectab | "
           "tshark sections | sectab sections | sectab tables |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        t = r.get("tshark")
        out.append(f"| {r['file']} | {r['bytes']} | {median(r['sectab']):.4f} | {min(r['sectab']):.4f} | "
                   + (f"{median(t):.4f} | {min(t):.4f} | {ratio(r):.1f} | {sum(r['tshark_sections'].values())} | "
                      if t else "- | - | - | - | ")
                   + f"{r['sectab_sections']} | {sum(r['sectab_tables'].values())} |")
    return out


def type_table(rows):
    """Per table type over the files: tshark's sections and sectab's tables."""
    out = ["| type | " + " | ".join(TYPES) + " |", "|---|" + "---:|" * len(TYPES)]
    if all(r.get("tshark_sections") for r in rows):
        out.append("| tshark sections | " + " | ".join(str(sum(r["tshark_sections"][t] for r in rows))
                                                      for t in TYPES) + " |")
    out.append("| sectab tables | " + " | ".join(str(sum(r["sectab_tables"][t] for r in rows)) for t in TYPES)
               + " |")
    return out


def markdown(small, large):
    out = stream_table(small, f"Every test stream, {small[0]['runs']} runs each")
    s = summary(small)
    out.append("")
    if s["ratio"]:
        out.append(f"Over the {s['files']} streams ({s['bytes']} bytes): sectab {s['sectab']:.3f} s, tshark "
                   f"{s['tshark']:.3f} s (sums of the medians): **{s['ratio']:.1f} times** faster; the smallest "
                   f"ratio of a stream is {s['smallest']:.1f}.")
    out += ["", "Table types over the streams (tshark: sections its table dissectors decoded, every "
            "repetition; sectab: table versions printed):", ""] + type_table(small)
    if large:
        out += [""] + stream_table(large, f"A capture looped, {large[0]['runs']} runs")
        out += ["", "Table types of the looped capture:", ""] + type_table(large)
    every = small + (large or [])
    ratios = [ratio(r) for r in every if ratio(r) is not None]
    if ratios:
        met = min(ratios) >= 10
        out += ["", f"G3 (at least 10 times faster than tshark on every stream): "
                    f"{'met' if met else 'not met'}, the smallest ratio is {min(ratios):.1f}."]
    return "\n".join(out)


def plain(rows):
    print(f"{'file':<22} {'bytes':>11} {'sectab med':>11} {'best':>8} {'tshark med':>11} {'best':>8} "
          f"{'ratio':>7} {'tshark sec':>10} {'sectab sec':>10} {'tables':>7}")
    for r in rows:
        t = r.get("tshark")
        print(f"{r['file']:<22} {r['bytes']:>11} {median(r['sectab']):>11.4f} {min(r['sectab']):>8.4f} "
              + (f"{median(t):>11.4f} {min(t):>8.4f} {ratio(r):>7.1f} {sum(r['tshark_sections'].values()):>10} "
                 if t else f"{'-':>11} {'-':>8} {'-':>7} {'-':>10} ")
              + f"{r['sectab_sections']:>10} {sum(r['sectab_tables'].values()):>7}")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sectab", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--large", help="a capture to loop into a large file as well")
    p.add_argument("--large-size", default="100M", help="its size (k, M, G suffixes; default 100M)")
    p.add_argument("--large-runs", type=int, default=3)
    p.add_argument("--markdown", action="store_true", help="print the tables of docs/performance.md")
    p.add_argument("--json-out", help="also write every run's figures to this file")
    p.add_argument("files", nargs="+")
    args = p.parse_args()
    found = shutil.which("tshark")
    if found is None:
        print("dump_path.py: tshark is not installed: sectab alone", file=sys.stderr)
    with tempfile.TemporaryDirectory(prefix="sectab-dump-path-") as tmp:
        conf = os.path.join(tmp, "wireshark")
        os.mkdir(conf)
        tshark = Tshark(found, conf) if found else None
        small = [measure(f, args.runs, args.sectab, tshark) for f in args.files]
        large = None
        if args.large:
            looped = os.path.join(tmp, "looped-" + os.path.basename(args.large))
            loop = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ts_loop.py")
            subprocess.run([sys.executable, loop, args.large, looped, "--size", args.large_size], check=True)
            large = [measure(looped, args.large_runs, args.sectab, tshark)]
            large[0]["file"] = f"{os.path.basename(args.large)} looped"
            os.remove(looped)
    if args.json_out:
        with open(args.json_out, "w") as f:
            json.dump({"small": small, "large": large}, f)
    if args.markdown:
        print(markdown(small, large))
    else:
        plain(small + (large or []))
        s = summary(small)
        if s["ratio"]:
            print(f"over {s['files']} files: tshark / sectab {s['ratio']:.1f} (summed medians), smallest {s['smallest']:.1f}")


if __name__ == "__main__":
    main()
