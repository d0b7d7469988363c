#!/usr/bin/env bash
# Regenerates docs/reliability.md, one section per measurement (RELIABILITY_PARTS, default all of
# them, in this order):
#   fuzzing    every fuzz target for RELIABILITY_FUZZ_SECONDS (default 60) through scripts/fuzz.sh,
#              the coverage of src/ that each corpus reaches (scripts/fuzz_coverage.sh), and per
#              target the executions, the executions per second, the corpus, the line and branch
#              coverage, and the crashes, hangs (timeouts) and out-of-memory events;
#   alloc      every allocation point of the library reached by the unit tests and failed in turn
#              (scripts/alloc_census.py);
#   memcheck   the unit tests and the tool under valgrind's memcheck (scripts/memcheck.sh);
#   corrupted  the test streams damaged and run through the tool built with the sanitizers
#              (scripts/corrupt_streams.py, RELIABILITY_CORRUPT_COPIES copies, default 2);
#   corrupted-memcheck  the same damaged streams through the release tool under valgrind's memcheck
#              (one copy each);
#   soak       RELIABILITY_SOAK_GB (default 10) GB of looped streams, resident memory sampled
#              (scripts/soak.py);
#   mutation   RELIABILITY_MUTANTS (default 45) mutants of the PSI paths, and as many of the DVB
#              paths, against the unit tests, the survivors again under the sanitizers
#              (scripts/mutate.py).
# The other sections of the report and its list of faults are left as they are
# (scripts/report_section.py).
#
# A long fuzzing campaign is the same command: RELIABILITY_PARTS=fuzzing
# RELIABILITY_FUZZ_SECONDS=1800 scripts/reliability.sh. FUZZ_JOBS and the other settings of
# scripts/fuzz.sh apply. Exits non-zero when a measurement failed, after writing what it could.
set -euo pipefail
shopt -s nullglob

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${RELIABILITY_FUZZ_SECONDS:-60}"
report="${RELIABILITY_REPORT:-$root/docs/reliability.md}"
build="$root/build/fuzz"

section="$(mktemp)"
trap 'rm -f "$section" "$section.log"' EXIT
parts="${RELIABILITY_PARTS:-fuzzing alloc memcheck corrupted corrupted-memcheck soak mutation}"
wants() { [[ " $parts " == *" $1 "* ]]; }
status=0
section_of() { python3 scripts/report_section.py "$report" "$1" && echo "reliability.sh: wrote the $1 section of ${report#"$root"/}"; }

if wants fuzzing; then
  # The artifacts and logs of this run only; the corpora grow from one run to the next.
  rm -rf "$build/artifacts" "$build/logs"
  FUZZ_SECONDS="$seconds" scripts/fuzz.sh || status=$?
  scripts/fuzz_coverage.sh

  summary="$root/build/coverage/summary.tsv"
  percent() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f %%", 100 * a / b; else printf "-" }'; }
  count_artifacts() { local files=("$build/artifacts/$1/$2"-*); echo "${#files[@]}"; }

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
fi

if wants alloc; then
  scripts/build.sh asan
  python3 scripts/alloc_census.py --binary build/asan/tests/sectab_tests > "$section" || status=1
  section_of alloc < "$section"
fi

if wants memcheck; then
  {
    echo "## Memcheck"
    echo
    echo "Written by \`scripts/memcheck.sh\` with \`MEMCHECK_ALL=1\` (valgrind" \
      "$(valgrind --version 2> /dev/null | sed 's/valgrind-//'), on $(date -u +%Y-%m-%d) at commit" \
      "$(git describe --always --dirty)): everything the test suite runs, each process of ours under memcheck" \
      "with \`--leak-check=full\`. The unit test programs; the tool's \`dump --json\`, \`dump --stats\`," \
      "\`check\` and \`gen\` of every test stream; every sectab process that the tool tests, the comparisons" \
      "with independent decoders and clients and the Python module's tests start, and the table-case program" \
      "of the comparisons; the README and example client programs, built against the installed library; and" \
      "the Python module's tests, in an interpreter under memcheck (\`PYTHONMALLOC=malloc\`; the objects the" \
      "interpreter allocates and leaves at exit are suppressed, the module's and the library's own are not)." \
      "Any invalid access, use of an uninitialised value (the generated sections included, as their bytes are" \
      "written) or definite or indirect leak fails it."
    echo
    if MEMCHECK_ALL=1 scripts/memcheck.sh > "$section.log" 2>&1; then
      echo "Outcome: $(grep -o '[0-9]* processes, no memcheck error' "$section.log")."
    else
      status=1
      echo "Outcome: FAILED: $(grep 'memcheck.sh: .* failed' "$section.log" | head -n 1)."
    fi
  } > "$section"
  section_of memcheck < "$section"
fi

if wants corrupted; then
  scripts/build.sh asan
  python3 scripts/corrupt_streams.py --sectab build/asan/sectab --copies "${RELIABILITY_CORRUPT_COPIES:-2}" \
    > "$section" || status=1
  section_of corrupted < "$section"
fi

if wants corrupted-memcheck; then
  scripts/build.sh default
  python3 scripts/corrupt_streams.py --valgrind --sectab build/default/sectab --copies 1 > "$section" || status=1
  section_of corrupted-memcheck < "$section"
fi

if wants soak; then
  scripts/build.sh default
  python3 scripts/soak.py --sectab build/default/sectab --gigabytes "${RELIABILITY_SOAK_GB:-10}" > "$section" ||
    status=1
  section_of soak < "$section"
fi

if wants mutation; then
  {
    echo "## Mutation testing"
    for paths in psi dvb; do
      echo
      python3 scripts/mutate.py --paths "$paths" --count "${RELIABILITY_MUTANTS:-45}" --asan-survivors --survivors \
        --heading "### The ${paths^^} paths" || status=1
    done
  } > "$section"
  section_of mutation < "$section"
fi
exit "$status"
