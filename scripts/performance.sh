#!/usr/bin/env bash
# Writes docs/performance.md: builds sectab_sidebyside in release (build/release), verifies that
# every workload decodes the same sections (--check), runs the measurement pinned to one core and
# writes the document with the figures, the machine, the date and how to reproduce them.
#
#   scripts/performance.sh [--cpu N] [--rounds N] [--min-pass-us N]
#
# Options go to the program (the core defaults to the first one this process may run on). JOBS
# sets the build's parallel jobs (2 by default); SECTAB_STREAMS another directory of streams;
# OUT another output file.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="${OUT:-$root/docs/performance.md}"
build="$root/build/release"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSECTAB_BUILD_TESTS=OFF -DSECTAB_BUILD_BENCH=ON \
  -DSECTAB_BUILD_FUZZ=OFF -DSECTAB_SANITIZE=OFF > /dev/null
cmake --build "$build" -j "${JOBS:-2}" --target sectab_sidebyside
program="$build/bench/sectab_sidebyside"

"$program" --check > /dev/null
figures="$(mktemp)"
trap 'rm -f "$figures"' EXIT
"$program" "$@" > "$figures"

field() { lscpu | sed -n "s/^$1:[[:space:]]*//p" | head -n 1; }
model="$(field 'Model name') (family $(field 'CPU family'), model $(field 'Model'))"
hypervisor="$(field 'Hypervisor vendor')"
cpus="$(nproc --all)"
kernel="$(uname -sr)"
compiler="$(c++ --version | head -n 1)"
peers="libdvbv5 $(pkg-config --modversion libdvbv5 2> /dev/null || echo 'not found'), GStreamer MPEG-TS library $(pkg-config --modversion gstreamer-mpegts-1.0 2> /dev/null || echo 'not found')"
when="$(date -u '+%Y-%m-%d %H:%M UTC')"
commit="$(git rev-parse --short HEAD 2> /dev/null || echo unknown)$(git diff --quiet HEAD 2> /dev/null || echo ' with local changes')"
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

## How to reproduce

\`\`\`
scripts/performance.sh              # build, check, measure, write this file
scripts/performance.sh --cpu 3      # pinned to another core
build/release/bench/sectab_sidebyside --check   # the verification alone (exit status 0 or 1)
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
  the packet loop (the 4-byte header and the payload bounds of every packet, no reassembly).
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

## Figures

DOC
  # The program's own title is this document's; its sections go one level down.
  sed -e '1,/^Streams:/{/^Streams:/!d}' -e 's/^## /### /' "$figures"
} > "$out"
echo "performance.sh: wrote $out"
