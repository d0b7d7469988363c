#!/usr/bin/env bash
# Builds the "default" preset and runs the benchmarks, then times `sectab dump --json` against
# `tshark -T json` on two test streams (bench/dump_path.py). Arguments go to Google Benchmark, e.g.
#   scripts/bench.sh --benchmark_filter=PushPAT --benchmark_min_time=0.5
# The benchmarks over the test streams read tests/streams, or the directory named by SECTAB_STREAMS.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/deps.sh
scripts/build.sh default sectab_bench sectab_tool
build/default/bench/sectab_bench "$@"

# The whole dump path, process start to exit, against tshark's JSON decode of the same files.
streams="${SECTAB_STREAMS:-$root/tests/streams}"
echo
python3 bench/dump_path.py --sectab build/default/sectab "$streams/test-138.ts" "$streams/test-184.ts"
