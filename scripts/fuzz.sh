#!/usr/bin/env bash
# Builds the "fuzz" preset (clang, libFuzzer, ASan+UBSan) and runs every fuzz target for a bounded
# time, seeded with small cuts of the test streams. Fails when any target reports a crash, a leak,
# undefined behaviour, a timeout or running out of memory; the input that did it is left in
# build/fuzz/artifacts/<target>/.
#
# Every input is bounded: at most FUZZ_MAX_LEN bytes (default 4096: 21 packets, a whole 4096-byte
# section, any descriptor body), FUZZ_TIMEOUT seconds (default 10), FUZZ_MALLOC_MB in one allocation
# (default 512) and FUZZ_RSS_MB of memory (default 2048); every target reads fuzz/sectab.dict.
#
# Environment: FUZZ_SECONDS (per target, default 60), FUZZ_JOBS (targets run at once, default 2: the
# real cores of the build machine, whatever nproc counts), FUZZ_TARGETS (the targets to run, default
# all), FUZZ_ARGS (more libFuzzer options), SECTAB_STREAMS (the test streams, default tests/streams).
# FUZZ_NO_BUILD=1 runs the targets as built.
set -euo pipefail
shopt -s nullglob

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-2}"
[ "$jobs" -ge 1 ] || jobs=1
streams="${SECTAB_STREAMS:-$root/tests/streams}"
build="$root/build/fuzz"

max_len="${FUZZ_MAX_LEN:-4096}"
timeout="${FUZZ_TIMEOUT:-10}"
malloc_mb="${FUZZ_MALLOC_MB:-512}"
rss_mb="${FUZZ_RSS_MB:-2048}"

[ "${FUZZ_NO_BUILD:-0}" = 1 ] || scripts/build.sh fuzz

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<< "$FUZZ_TARGETS"
else
  for source in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz.sh: no fuzz target in fuzz/" >&2
  exit 1
fi

# Seeds are cut afresh from the streams on every run; the corpus each target grows is kept between
# runs in the build directory.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
stream_files=("$streams"/*.ts)
if [ "${#stream_files[@]}" -gt 0 ]; then
  python3 fuzz/make_seeds.py "$seeds" "${stream_files[@]}"
else
  echo "fuzz.sh: no streams in $streams: fuzzing without seeds" >&2
fi

export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && command -v llvm-symbolizer-14 > /dev/null; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14)"
fi

logs="$build/logs"
mkdir -p "$logs"

run_target() {
  local name="$1"
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name/"
  # A target reading something other than packets takes the seeds named after it
  # (fuzz_descriptors: seeds/descriptors, fuzz_sections: seeds/sections); the others take the
  # packet seeds.
  local seed_dir="$seeds/packets"
  [ -d "$seeds/${name#fuzz_}" ] && seed_dir="$seeds/${name#fuzz_}"
  mkdir -p "$corpus" "$artifacts" "$seed_dir"
  # -close_fd_mask=2 silences the library's diagnostic lines (every malformed input writes one);
  # libFuzzer and the sanitizers keep reporting on a copy of standard error.
  "$build/fuzz/$name" "$corpus" "$seed_dir" -max_total_time="$seconds" -timeout="$timeout" \
    -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" -max_len="$max_len" -dict=fuzz/sectab.dict \
    -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$artifacts" ${FUZZ_ARGS:-} > "$logs/$name.log" 2>&1
}

echo "fuzz.sh: ${#targets[@]} target(s), ${seconds} s each, up to $jobs at once"
declare -A pids=()
declare -A status=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" &
  pids[$name]=$!
done
for name in "${targets[@]}"; do
  rc=0
  wait "${pids[$name]}" || rc=$?
  status[$name]=$rc
done

failed=0
for name in "${targets[@]}"; do
  log="$logs/$name.log"
  rc="${status[$name]}"
  # A run counts only if libFuzzer finished its time budget cleanly: exit 0, the closing "Done" line,
  # and no sanitizer report (which the no-recover build turns into an exit anyway).
  if [ "$rc" -ne 0 ] || ! grep -q '^Done [0-9]* runs' "$log" || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    failed=1
    echo "FAILED $name (exit $rc); log $log"
    grep -E 'ERROR:|runtime error:|SUMMARY:|^artifact_prefix|Test unit written to' "$log" || true
    echo "----- last lines of $log -----"
    tail -n 60 "$log"
    echo "------------------------------"
  else
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
    cov="$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -n 1)"
    echo "ok     $name: $runs runs, $speed exec/s, $cov"
  fi
done
exit "$failed"
