#!/usr/bin/env bash
# Builds the "default" preset and runs the benchmarks. Arguments go to Google Benchmark, e.g.
#   scripts/bench.sh --benchmark_filter=PushPAT --benchmark_min_time=0.5
# The benchmarks over the test streams read tests/streams, or the directory named by SECTAB_STREAMS.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/deps.sh
scripts/build.sh default sectab_bench
build/default/bench/sectab_bench "$@"
