#!/usr/bin/env bash
# Regenerates the fuzzing section of docs/reliability.md: runs every fuzz target for
# RELIABILITY_FUZZ_SECONDS (default 60) through scripts/fuzz.sh, measures the coverage of src/ that
# each corpus reaches (scripts/fuzz_coverage.sh), and writes per target the executions, the
# executions per second, the corpus, the line and branch coverage, and the crashes, hangs
# (timeouts) and out-of-memory events. The other sections of the report and its list of faults are
# left as they are (scripts/report_section.py).
#
# A long campaign is the same command: RELIABILITY_FUZZ_SECONDS=1800 scripts/reliability.sh.
# FUZZ_JOBS and the other settings of scripts/fuzz.sh apply. Exits non-zero when a target failed,
# after writing the report.
set -euo pipefail
shopt -s nullglob

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${RELIABILITY_FUZZ_SECONDS:-60}"
report="${RELIABILITY_REPORT:-$root/docs/reliability.md}"
build="$root/build/fuzz"

# The artifacts and logs of this run only; the corpora grow from one run to the next.
rm -rf "$build/artifacts" "$build/logs"
fuzz_status=0
FUZZ_SECONDS="$seconds" scripts/fuzz.sh || fuzz_status=$?
scripts/fuzz_coverage.sh

summary="$root/build/coverage/summary.tsv"
percent() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f %%", 100 * a / b; else printf "-" }'; }
count_artifacts() { local files=("$build/artifacts/$1/$2"-*); echo "${#files[@]}"; }

section="$(mktemp)"
trap 'rm -f "$section"' EXIT
{
  echo "## Fuzzing"
  echo
  echo "Written by \`scripts/reliability.sh\`: ${seconds} s per target, $(nproc) processors counted, up to" \
    "${FUZZ_JOBS:-2} targets at once, on $(date -u +%Y-%m-%d) at commit $(git describe --always --dirty)."
  echo "libFuzzer under ASan and UBSan, inputs of at most ${FUZZ_MAX_LEN:-4096} bytes, ${FUZZ_TIMEOUT:-10} s," \
    "${FUZZ_MALLOC_MB:-512} MB per allocation and ${FUZZ_RSS_MB:-2048} MB in all, with \`fuzz/sectab.dict\`."
  echo "The corpus is what the target kept (seeds included) after this run and the ones before it in"
  echo "\`build/fuzz/corpus\`; coverage is that of the library sources (\`src/\`) linked into the target, from a"
  echo "replay of that corpus (\`scripts/fuzz_coverage.sh\`). A crash, hang or out-of-memory event stops the"
  echo "target and leaves its input in \`build/fuzz/artifacts/<target>/\`."
  echo
  echo "| Target | Executions | Exec/s | Corpus (files, KiB) | Lines of src/ | Branches of src/ | Crashes | Hangs | Out of memory |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  for source in fuzz/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    log="$build/logs/$name.log"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2> /dev/null | tail -n 1)"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" 2> /dev/null | tail -n 1)"
    corpus_files=("$build/corpus/$name"/*)
    corpus_kib="$(cat "$build/corpus/$name"/* 2> /dev/null | wc -c | awk '{ printf "%.0f", $1 / 1024 }')"
    read -r _ lc ln bc bn < <(grep "^$name	" "$summary" || echo "$name 0 0 0 0")
    crashes=$(($(count_artifacts "$name" crash) + $(count_artifacts "$name" leak)))
    hangs="$(count_artifacts "$name" timeout)"
    ooms="$(count_artifacts "$name" oom)"
    echo "| \`$name\` | ${runs:-0} | ${speed:-0} | ${#corpus_files[@]}, ${corpus_kib:-0} | $lc of $ln ($(percent "$lc" "$ln")) |" \
      "$bc of $bn ($(percent "$bc" "$bn")) | $crashes | $hangs | $ooms |"
  done
  read -r _ lc ln bc bn < <(grep "^all	" "$summary" || echo "all 0 0 0 0")
  echo
  echo "All targets together reach $lc of $ln lines ($(percent "$lc" "$ln")) and $bc of $bn branches" \
    "($(percent "$bc" "$bn")) of \`src/\`."
  echo
  echo "Targets:"
  echo
  for source in fuzz/fuzz_*.cpp; do
    # The first paragraph of each target's opening comment says what it feeds to what.
    what="$(awk '/^\/\/ / { sub(/^\/\/ (Fuzz target: )?/, ""); printf "%s%s", sep, $0; sep = " "; next } { exit }' "$source")"
    echo "- \`$(basename "$source" .cpp)\`: $what"
  done
} > "$section"
python3 scripts/report_section.py "$report" fuzzing < "$section"
echo "reliability.sh: wrote the fuzzing section of ${report#"$root"/}"
exit "$fuzz_status"
