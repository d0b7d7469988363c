#!/usr/bin/env bash
# Writes docs/performance.md: builds sectab_sidebyside and the sectab tool in release
# (build/release), verifies that every workload decodes the same sections (--check), runs the
# measurement pinned to one core, then times `sectab dump --json` against tshark on every stream
# (bench/dump_path.py) and measures the dump's peak memory and heap allocations on looped captures
# of 10 MB, 100 MB and 1 GB (bench/memory.py, bench/alloc_sites.py), and writes the document with
# the figures, the machine, the date and how to reproduce them.
#
#   scripts/performance.sh [--quick] [--cpu N] [--rounds N] [--min-pass-us N]
#
# --quick leaves out the slow parts: the 100 MB file of the tshark comparison and the 1 GB size of
# the memory measurement. Other options go to the program (the core defaults to the first one this
# process may run on). JOBS sets the build's parallel jobs (2 by default); SECTAB_STREAMS another
# directory of streams; OUT another output file.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="${OUT:-$root/docs/performance.md}"
build="$root/build/release"

quick=0
passed=()
for arg in "$@"; do
  if [[ $arg == --quick ]]; then quick=1; else passed+=("$arg"); fi
done
set -- ${passed[@]+"${passed[@]}"}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSECTAB_BUILD_TESTS=OFF -DSECTAB_BUILD_BENCH=ON \
  -DSECTAB_BUILD_FUZZ=OFF -DSECTAB_SANITIZE=OFF > /dev/null
cmake --build "$build" -j "${JOBS:-2}" --target sectab_sidebyside sectab_tool
program="$build/bench/sectab_sidebyside"
tool="$build/sectab"
streams="${SECTAB_STREAMS:-$root/tests/streams}"
# The capture looped for the large files: every packet of it is on a PID that the dump decodes
# (PAT, NIT, SDT, EIT, TDT/TOT), so no packet is skipped cheaply; the memory measurement adds one
# with video, null packets and version changes.
looped="$streams/test-184.ts"
also_looped="$streams/test-103.ts"

"$program" --check > /dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
figures="$work/figures"
"$program" "$@" > "$figures"

if ((quick)); then
  large=()
  sizes=10M,100M
else
  large=(--large "$looped" --large-size 100M --large-runs 3)
  sizes=10M,100M,1G
fi
shopt -s nullglob
stream_files=("$streams"/*.ts)
python3 bench/dump_path.py --sectab "$tool" --runs 5 ${large[@]+"${large[@]}"} --markdown "${stream_files[@]}" \
  > "$work/g3"
python3 bench/memory.py --sectab "$tool" --sizes "$sizes" --runs 3 --markdown "$looped" "$also_looped" > "$work/g4"
python3 bench/ts_loop.py "$looped" "$work/looped-10M.ts" --size 10M
for mode in json stats; do
  python3 bench/alloc_sites.py --sectab "$tool" --mode "$mode" "$work/looped-10M.ts" | sed "s|$work/||" \
    > "$work/sites-$mode"
done
rm -f "$work/looped-10M.ts"

field() { lscpu | sed -n "s/^$1:[[:space:]]*//p" | head -n 1; }
model="$(field 'Model name') (family $(field 'CPU family'), model $(field 'Model'))"
hypervisor="$(field 'Hypervisor vendor')"
cpus="$(nproc --all)"
kernel="$(uname -sr)"
compiler="$(c++ --version | head -n 1)"
peers="libdvbv5 $(pkg-config --modversion libdvbv5 2> /dev/null || echo 'not found'), GStreamer MPEG-TS library $(pkg-config --modversion gstreamer-mpegts-1.0 2> /dev/null || echo 'not found')"
tshark_version="$(tshark --version 2> /dev/null | head -n 1 | sed 's/\.$//' || echo 'tshark not found')"
quick_note=""
((quick)) && quick_note=" Written with \`--quick\`: without the 100 MB file of G3 and the 1 GB size of G4."
when="$(date -u '+%Y-%m-%d %H:%M UTC')"
# The document itself does not count as a local change: it is the output of the last run.
commit="$(git rev-parse --short HEAD 2> /dev/null || echo unknown)$(git diff --quiet HEAD -- . ":(exclude)$out" 2> /dev/null || echo ' with local changes')"
args="${*:-(defaults)}"

mkdir -p "$(dirname "$out")"
{
  cat << DOC
# Performance: sectab beside its peers and its floors

Written by \`scripts/performance.sh\` on $when; do not edit by hand, run the script again.

- Machine: $model, $cpus CPUs visible${hypervisor:+, a $hypervisor guest}, $kernel.
- Build: release (\`-DCMAKE_BUILD_TYPE=Release\`), $compiler; commit $commit.
- Peers: $peers.
- Program: \`build/release/bench/sectab_sidebyside\`, options: $args.
- G3 and G4: \`build/release/sectab\`; $tshark_version.$quick_note

## How to reproduce

\`\`\`
scripts/performance.sh              # build, check, measure, write this file
scripts/performance.sh --cpu 3      # pinned to another core
build/release/bench/sectab_sidebyside --check   # the verification alone (exit status 0 or 1)
scripts/performance.sh --quick      # without the 100 MB tshark comparison and the 1 GB stream
\`\`\`

G3 and G4 alone, on the release tool (\`cmake --build build/release --target sectab_tool\`):

\`\`\`
bench/dump_path.py --sectab build/release/sectab --runs 5 --large tests/streams/test-184.ts tests/streams/*.ts
bench/memory.py --sectab build/release/sectab --sizes 10M,100M,1G tests/streams/test-184.ts tests/streams/test-103.ts
bench/ts_loop.py tests/streams/test-184.ts /tmp/looped.ts --size 10M
bench/alloc_sites.py --sectab build/release/sectab --mode json /tmp/looped.ts   # needs heaptrack
\`\`\`

The machine is shared and virtualised: figures move by some per cent from run to run. The ratios,
taken inside one process from interleaved passes over the same sections, move much less than the
times.

## What is measured

The corpus is every complete section of the PSI/SI PIDs of \`tests/streams/*.ts\`: PID 0 (PAT), 1
(CAT), the PMT PIDs that the PATs name, 0x10 (NIT), 0x11 (SDT, BAT), 0x12 (EIT), 0x14 (TDT, TOT)
and the splice PIDs (stream type 0x86 in the PMTs). The library's own reassembly cuts them: a
handle whose section callback copies each section. Sections whose table_id does not belong to
their PID, and short sections that fail their own table's test (the TOT's and the splice
information section's CRC_32, the TDT's length), are not in the corpus. Before anything is timed
every section goes to every decoder that covers its type; a section that a peer refuses (or crashes
on), or decodes into another number of entries than the library, is listed and left out of every
workload, so no one wins by doing less. Every timed pass must then give the result of that check.

Workloads, each over the same sections, per table type and in total:

- Floors: \`memcpy\` of the section bytes; the byte-wise CRC through \`sectab_crc32_table\` (the unit
  of the × figures); "2 alloc + copy + CRC", the reassembler's prescribed work per section (a record
  and a buffer of the decoder's section size, one copy, the CRC over the sections that carry one);
  the packet loop (the 4-byte header and the payload bounds of every packet, no reassembly); the
  prescribed floor of G1: per section, the heap allocations and releases that the library's decode
  of it makes (found by decoding each section once with the program's stand-ins for malloc,
  calloc, realloc and free, which forward to the C library's allocator: the section's record and
  buffer, one per entry, two per descriptor), released in the order the decode releases them, the
  section copied into its buffer and each descriptor body copied as a block, and the library's own
  CRC_32 (the fastest method of this CPU).
- sectab G1, sections to tables: the section record built from the bytes as the reassembler builds
  it, \`sectab_ValidPSISection\`, then Init, Decode and Empty of the table record, descriptors left
  raw; the splice information section's CRC_32 tested as its gather function tests it; the
  TDT/TOT decoder tests its sections itself.
- sectab G2, packets to tables: the packets of each PID group through PAT, CAT and PMT decoders and
  demultiplexers with every DVB and splice decoder attached, attached and detached per stream, every
  table delivered and released. Its floor is the packet loop plus, over the sections those packets
  carry, two allocations, a copy per packet payload (runs of 184 bytes) and the CRC.
- sectab G5, generation: each table decoded from the comparison set generated again (the library has
  no EIT generator), alone and with \`sectab::Packetizer\` into TS packets.
- libdvbv5: \`dvb_crc32\` over the whole section (its parsers test no CRC_32; its section reader
  does, with this call), then \`dvb_table_{pat,cat,pmt,nit,sdt,eit}_init\` on the section without
  its CRC_32 (given the 4 bytes, the NIT and EIT parsers warn of spurious bytes) and the matching
  \`_free\`. It has no parser for the BAT, TDT, TOT or splice information section.
- GStreamer: \`gst_mpegts_section_new\` on a copy of the bytes (it takes them over), then the typed
  getter (\`gst_mpegts_section_get_pat\` and its siblings, \`get_tdt\`, \`get_tot\`,
  \`get_scte_sit\`), which parses the table and tests the CRC_32 of every long section and of the
  splice information section (\`gst_mpegts_section_new\` does not: a damaged PAT gets a section
  object, and \`get_pat\` then returns null), then unref. \`get_tot\` tests no CRC_32 (a TOT whose
  CRC_32 is damaged is parsed), so the TOT is left out when GStreamer is the fastest peer of a
  target. For G5
  \`gst_mpegts_section_from_pat\`, \`_from_pmt\`, \`_from_sdt\` and \`_from_nit\` on the tables it
  parsed, and \`gst_mpegts_section_packetize\`, which writes the section bytes only (no TS
  packets); it has no creation function for the CAT, BAT or TOT, and its splice information
  record is not what the library decodes.

What the decoders do beyond the library's work: libdvbv5 decodes every descriptor it knows into
its own records while it parses (the library leaves descriptors raw until asked), which is what
its SDT and EIT figures show. Its PMT parser gives up on some descriptors (it logs that it cannot
handle one, for example an ISO 639 descriptor of several languages): such a section counts as
refused, and releasing such a table can crash it, which the check finds by decoding every section
in a child process first (the figures list the sections left out for either reason). GStreamer turns the TDT's time into a \`GstDateTime\`, keeps
descriptors raw in arrays, and needs its own copy of the bytes.

Measurement: one process, the passes interleaved round after round (each round starts at another
workload), pinned to one core with \`sched_setaffinity\`, warm-up rounds first; each pass is
repeated until it lasts the minimum time and counted per pass. Per workload: the median and the
best pass, in µs, and the median as a multiple of the byte-wise CRC over the same sections.

## Targets

- G1 at most 0.6 times the fastest peer that tests the CRC_32, per table type and overall (taken
  on the types that peer decodes), and within 1.5 times the prescribed-work floor.
- G2 within 1.3 times the reassembler's floor.
- G5 at least 3 times GStreamer's creation and packetization.

The table "Targets" at the end of the figures says which are met in this run. The program
measures the library as it is built: a faster CRC inside the library shows as lower multiples in
G1, G2 and G5, while the floors keep the byte-wise CRC through the exported table as their unit.

Where a target is missed, this is what holds it back (the figures below show the sizes):

- G2 against the reassembler's floor: that floor is the packet loop, two allocations, the copies
  and the CRC of every section, but G2 also decodes every table it delivers, with the allocations
  the records prescribe (one per entry, two per descriptor), and the demultiplexer routes each
  section to its subtable's collection. Compare G2's total with G1's, which decodes every section
  once, and with G1's prescribed floor: the decoding, not the reassembly, is most of G2's excess.
  A demultiplexer's section buffer is 4096 bytes, a request that makes glibc's allocator
  consolidate its fast bins each time; the allocation is prescribed.
- G1 of the TDT against its floor: a TDT section is 8 bytes, so the fixed cost of a table (Init,
  the decode of the UTC time, Empty of the record) weighs against a floor of two allocations and a
  copy; the ratio moves from run to run on a pass of a few microseconds.

## Figures

DOC
  # The program's own title is this document's; its sections go one level down.
  sed -e '1,/^Streams:/{/^Streams:/!d}' -e 's/^## /### /' "$figures"
  cat << DOC

## G3: \`sectab dump --json\` beside \`tshark -T json\`

Target: the whole process of \`sectab dump --json FILE > /dev/null\` at least 10 times faster than
\`tshark -n -r FILE -o mpeg_sect.verify_crc:TRUE -T json > /dev/null\` on every stream of
\`tests/streams\` (the broadcast captures \`test-*.ts\` and the generated \`gen-*.ts\`), and on a
capture looped to 100 MB. Measured by \`bench/dump_path.py\`: 5 runs per stream (3 on the looped
file), the two commands interleaved, not pinned; times are wall seconds, start-up included.

tshark decodes the same tables with the dissectors it enables by default (PAT, PMT, CAT, NIT, SDT,
BAT, EIT, TDT, TOT, SCTE 35), the CRC_32 check of sections switched on as sectab has it, an empty
configuration directory. Both are counted in one more run each: "tshark sections" are the
sections its table dissectors printed (every repetition of a table is printed again), "sectab
sections" the sections that sectab reassembled and checked (\`--stats\`), "sectab tables" the
table versions it printed (a repetition is not printed again; TDT, TOT and splice information
count at every occurrence). tshark prints a JSON object for every packet, sectab one per table:
that is the difference of the two tools' work, on the same decoding. On the small files the
start of the processes is most of the time (test-134.ts holds two packets), which is why the
looped file is there too: its time is the decoding's. Where tshark counts more sections than
sectab reassembled, the difference is what \`tests/streams/README.md\` describes: sections that
fail their CRC_32 or are cut short (tshark prints them, marked; sectab drops them), and bytes that
tshark reads as sections where there are none (the T2-MI payload of test-138.ts, the bytes after
each TDT of test-120.ts).

DOC
  cat "$work/g3"
  cat << DOC

## G4: memory of \`sectab dump\`

Target: no heap allocation per packet beyond a section's record and buffer, and the peak resident
memory of \`sectab dump --json\` and \`--stats\` on a 1 GB stream within 10% of its peak on a 10 MB
one. The streams are real captures looped by \`bench/ts_loop.py\`, which moves each PID's
continuity_counter on from one pass to the next so the loop joins without a break and leaves the
tables as they are: the decoders see the capture's tables repeat (test-184.ts: PAT, NIT, SDT, EIT
present/following and schedule, TDT, TOT, every packet on a decoded PID; test-103.ts: video and
null packets, and PAT, NIT and SDT version changes, which come again at every pass). Measured by
\`bench/memory.py\`: the peak is GNU time's maximum resident set size, the largest of 3 runs, with
their median time; the allocations are counted in one more run by \`bench/alloc_count.cpp\`, a
preloaded library that counts every call of the C library's allocation functions (C++'s
\`operator new\` among them). Sections are those reassembled, tables those printed.

DOC
  cat "$work/g4"
  cat << DOC

What the allocations are, sorted by \`bench/alloc_sites.py\` from heaptrack's call stacks on
test-184.ts looped to 10 MB: "section" is the record and the buffer of each section the
reassembler opens (two per section, a few more than the sections counted, since sections cut
short are opened too), "table" the records a decoder builds for a table it delivers (table,
entries, raw descriptors), "printing" what the tool allocates to print a delivered table (its
tree, the decoded descriptors, the text), "attach" the decoders attached as PIDs and subtables
appear, "other, per packet" anything else made while a packet is pushed, and "outside the
packets" the start and the end of the run. The text form of \`--stats\` builds more strings per
table than JSON; neither allocates for a packet that completes no section.

\`\`\`
DOC
  cat "$work/sites-json"
  echo
  cat "$work/sites-stats"
  echo '```'
} > "$out"
echo "performance.sh: wrote $out"
