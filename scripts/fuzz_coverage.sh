#!/usr/bin/env bash
# Line and branch coverage of the library sources (src/) reached by each fuzz target's corpus.
#
# Builds the fuzz targets without sanitizers and with clang's source-based coverage in
# build/coverage, replays each target's corpus (build/fuzz/corpus/<target>, grown by
# scripts/fuzz.sh) and its seeds once, without fuzzing (-runs=0), and prints one line per target
# and one for all of them together. The figures are also written, tab-separated, to
# build/coverage/summary.tsv (target, lines covered, lines, branches covered, branches), which
# scripts/reliability.sh reads.
#
# Environment: FUZZ_TARGETS (the targets, default all), SECTAB_STREAMS (the streams the seeds are
# cut from, default tests/streams).
set -euo pipefail
shopt -s nullglob

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$root/build/coverage"
fuzz_build="$root/build/fuzz"
streams="${SECTAB_STREAMS:-$root/tests/streams}"
profdata_tool="$(command -v llvm-profdata-14 || command -v llvm-profdata)"
cov_tool="$(command -v llvm-cov-14 || command -v llvm-cov)"

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<< "$FUZZ_TARGETS"
else
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DSECTAB_BUILD_FUZZ=ON -DSECTAB_BUILD_TESTS=OFF -DSECTAB_BUILD_BENCH=OFF -DSECTAB_SANITIZE=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate > /dev/null
cmake --build "$build" -j 2 --target "${targets[@]}"

seeds="$fuzz_build/seeds"
if [ ! -d "$seeds" ]; then
  stream_files=("$streams"/*.ts)
  [ "${#stream_files[@]}" -eq 0 ] || python3 fuzz/make_seeds.py "$seeds" "${stream_files[@]}"
fi

profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
summary="$build/summary.tsv"
: > "$summary"

# Every file but those of src/: the targets, the test support, the standard library.
outside_src="^$root/(tests|fuzz|tools|build|bench|examples)/|^/usr/"

# The totals of src/ in a coverage export: lines covered, lines, branches covered, branches.
totals() {
  "$cov_tool" export -summary-only -instr-profile="$1" "${@:2}" -ignore-filename-regex="$outside_src" |
    python3 -c 'import json, sys
t = json.load(sys.stdin)["data"][0]["totals"]
print(t["lines"]["covered"], t["lines"]["count"], t["branches"]["covered"], t["branches"]["count"], sep="\t")'
}

print_line() {
  awk -F'\t' '{ printf "%-18s lines %5d/%-5d %5.1f%%   branches %5d/%-5d %5.1f%%\n", $1, $2, $3, $3 ? 100 * $2 / $3 : 0, $4, $5, $5 ? 100 * $4 / $5 : 0 }' <<< "$1"
}

objects=()
for name in "${targets[@]}"; do
  binary="$build/fuzz/$name"
  objects+=(-object "$binary")
  dirs=()
  [ -d "$fuzz_build/corpus/$name" ] && dirs+=("$fuzz_build/corpus/$name")
  seed_dir="$seeds/packets"
  [ -d "$seeds/${name#fuzz_}" ] && seed_dir="$seeds/${name#fuzz_}"
  [ -d "$seed_dir" ] && dirs+=("$seed_dir")
  # An empty first directory: a replay adds nothing to the corpora.
  empty="$profiles/empty-$name"
  mkdir -p "$empty"
  LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" "$binary" "$empty" "${dirs[@]}" -runs=0 -close_fd_mask=2 \
    > "$profiles/$name.log" 2>&1 || { echo "fuzz_coverage.sh: $name failed, see $profiles/$name.log" >&2; exit 1; }
  "$profdata_tool" merge -sparse "$profiles/$name"-*.profraw -o "$profiles/$name.profdata"
  line="$name	$(totals "$profiles/$name.profdata" "$binary")"
  echo "$line" >> "$summary"
  print_line "$line"
done

"$profdata_tool" merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"
line="all	$(totals "$profiles/all.profdata" "${objects[@]:1}")"
echo "$line" >> "$summary"
print_line "$line"
