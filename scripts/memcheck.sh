#!/usr/bin/env bash
# Runs the unit tests and the tool under valgrind's memcheck: no invalid access, no use of an
# uninitialised value (the bytes of every section the tool generates reach write(2), where memcheck
# looks at each of them), and no definite or indirect leak. Fails at the first process that has
# any; its report is left in build/default/memcheck/.
#
# The tool runs: dump --json, dump --stats and check of every test stream and of the sample, and
# each stream's description generated back into packets (dump --json | gen -).
#
# With MEMCHECK_TOOL_TESTS=1 (or a list of its test classes), the tool's own tests
# (tests/tool/tool_test.py) run too, each sectab process they start under memcheck: about twelve
# minutes for all of them. MEMCHECK_ALL=1 runs everything else the test suite runs as well: the
# tool tests, the comparisons with independent decoders and clients (the tool and the table-case
# program under memcheck), the README and example client programs (installed and built as the test
# suite does), and the Python module's tests in an interpreter under memcheck: about 30 minutes.
#
# Environment: SECTAB_STREAMS (the test streams, default tests/streams).
set -euo pipefail
shopt -s nullglob

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
streams="${SECTAB_STREAMS:-$root/tests/streams}"
build="$root/build/default"
logs="$build/memcheck"

if ! command -v valgrind > /dev/null; then
  echo "memcheck.sh: valgrind is missing (Debian package valgrind; scripts/deps.sh installs it)" >&2
  exit 1
fi
scripts/build.sh default
rm -rf "$logs"
mkdir -p "$logs"

# What every process under memcheck is held to; status 99 is a memcheck report.
memcheck_options=(--quiet --error-exitcode=99 --suppressions="$root/scripts/memcheck.supp" --leak-check=full
  "--errors-for-leak-kinds=definite,indirect" "--show-leak-kinds=definite,indirect")

runs=0
# memcheck NAME COMMAND...: one process under valgrind, its report in $logs/NAME.log.
memcheck() {
  local name="$1"
  shift
  runs=$((runs + 1))
  local status=0
  valgrind "${memcheck_options[@]}" --track-origins=yes --log-file="$logs/$name.log" "$@" > "$logs/$name.out" 2>&1 ||
    status=$?
  # The commands' own statuses (check's 1 and 2 for a stream with errors) are theirs; 99 is
  # memcheck's, and above 128 a signal.
  if [ "$status" -eq 99 ] || [ "$status" -gt 128 ] || [ -s "$logs/$name.log" ]; then
    echo "memcheck.sh: $name failed (status $status): $*" >&2
    cat "$logs/$name.log" >&2
    exit 1
  fi
}

for test in tests/sectab_tests tests/tool/sectab_tool_text_tests tests/tool/sectab_tool_names_tests \
  tests/tool/sectab_tool_report_tests; do
  memcheck "$(basename "$test")" "$build/$test"
done

sectab="$build/sectab"
for ts in "$streams"/*.ts "$build/sample.ts"; do
  name="$(basename "$ts" .ts)"
  memcheck "$name.dump" "$sectab" dump --json "$ts"
  memcheck "$name.stats" "$sectab" dump --stats "$ts"
  memcheck "$name.check" "$sectab" check "$ts"
  "$sectab" dump --json "$ts" > "$logs/$name.jsonl" 2> /dev/null
  [ -s "$logs/$name.jsonl" ] || continue
  memcheck "$name.gen" "$sectab" gen "$logs/$name.jsonl" -o "$logs/$name.gen.ts"
done
memcheck "sample.timed" "$sectab" gen sample --bitrate 2000000 --duration 12 -o "$logs/sample.timed.ts"

# wrap NAME PROGRAM [VALGRIND OPTION...]: $logs/bin/NAME, which runs PROGRAM under memcheck with
# its arguments, one report per process ($logs/wrapped-NAME-PID.log), each required empty at the end.
wrap() {
  local name="$1" program="$2"
  shift 2
  mkdir -p "$logs/bin"
  {
    echo '#!/bin/bash'
    echo "exec valgrind $(printf '%q ' "${memcheck_options[@]}" "$@" --log-file="$logs/wrapped-$name-%p.log" \
      "$program")\"\$@\""
  } > "$logs/bin/$name"
  chmod +x "$logs/bin/$name"
}

# suite NAME COMMAND...: a test script whose programs are wrapped; it must pass.
suite() {
  local name="$1"
  shift
  local status=0
  "$@" > "$logs/$name.out" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "memcheck.sh: $name failed under memcheck (status $status): $*" >&2
    tail -n 30 "$logs/$name.out" >&2
    exit 1
  fi
}

wrap sectab "$sectab"
if [ -n "${MEMCHECK_TOOL_TESTS:-}" ] || [ "${MEMCHECK_ALL:-0}" = 1 ]; then
  classes=()
  [ -z "${MEMCHECK_TOOL_TESTS:-}" ] || [ "$MEMCHECK_TOOL_TESTS" = 1 ] || read -r -a classes <<< "$MEMCHECK_TOOL_TESTS"
  suite tool-tests python3 tests/tool/tool_test.py --sectab "$logs/bin/sectab" --sample "$build/sample.ts" \
    "${classes[@]}"
fi

if [ "${MEMCHECK_ALL:-0}" = 1 ]; then
  export PYTHONDONTWRITEBYTECODE=1
  # The comparisons with independent decoders and clients, the tool and the table-case program
  # under memcheck; the decoders and clients themselves are not ours and run as they are.
  wrap table_cases "$build/tests/oracle/oracle_table_cases"
  common=(--sectab "$logs/bin/sectab" --root "$root")
  suite oracle.tshark_streams python3 tests/oracle/tshark_streams.py "${common[@]}"
  suite oracle.reference_streams python3 tests/oracle/reference_streams.py "${common[@]}"
  for oracle in tshark_generated ffprobe_generated; do
    suite "oracle.$oracle" python3 "tests/oracle/$oracle.py" "${common[@]}" --table-cases "$logs/bin/table_cases"
  done
  client_streams="$logs/client-streams"
  suite clients.streams python3 tests/clients/make_streams.py "${common[@]}" --sample "$build/sample.ts" \
    --out "$client_streams"
  suite clients.tshark python3 tests/clients/tshark_clients.py "${common[@]}" --streams "$client_streams"
  suite clients.ffprobe python3 tests/clients/ffprobe_clients.py "${common[@]}" --streams "$client_streams"
  for client in gstreamer dvbv5; do
    program="$build/tests/clients/clients_$([ "$client" = gstreamer ] && echo gst || echo dvbv5)_tables"
    if [ -x "$program" ]; then
      suite "clients.$client" python3 tests/clients/section_parsers.py "${common[@]}" --streams "$client_streams" \
        --client "$client" --program "$program"
    fi
  done

  # The client programs of the README and of the examples folder, installed and built against the
  # installed library by the tests that do so in the suite, each run under memcheck.
  prefix="$build/tests/c_client/prefix"
  suite c_client.build ctest --test-dir "$build" -R '^c_client[.](install|readme[.]build|examples[.]build)$'
  for group in readme examples; do
    bin="$build/tests/c_client/$group"
    for program in "$bin"/*; do
      [ -f "$program" ] && [ -x "$program" ] && wrap "$(basename "$program")" "$program"
    done
    class="${group^}"
    suite "c_client.$group" python3 tests/c_client/examples_test.py --prefix "$prefix" --bin "$logs/bin" \
      --sample "$build/sample.ts" --streams "$streams" "$class"
  done

  # The Python module's tests in an interpreter under memcheck, with PYTHONMALLOC=malloc, so that
  # memcheck sees every allocation, Debian's suppressions of the interpreter's own reads, and ours
  # of the objects the interpreter leaves at exit; the tool they start is wrapped too. Fair
  # scheduling lets the test threads run while a decode has let the interpreter lock go, as they
  # would outside valgrind, which otherwise runs one thread for long stretches.
  if [ ! -f /usr/lib/valgrind/python3.supp ]; then
    echo "memcheck.sh: /usr/lib/valgrind/python3.supp is missing: the Python module tests are not run" >&2
    exit 1
  fi
  wrap python3 /usr/bin/python3 --fair-sched=yes --suppressions=/usr/lib/valgrind/python3.supp \
    --suppressions="$root/scripts/memcheck-python.supp"
  suite python env PYTHONMALLOC=malloc PYTHONPATH="$build/python" SECTAB_TOOL="$logs/bin/sectab" \
    SECTAB_SAMPLE="$build/sample.ts" "$logs/bin/python3" -m pytest -q -p no:cacheprovider python/tests
fi

wrapped_logs=("$logs"/wrapped-*.log)
runs=$((runs + ${#wrapped_logs[@]}))
for log in "${wrapped_logs[@]}"; do
  if [ -s "$log" ]; then
    echo "memcheck.sh: a wrapped process failed: ${log#"$logs"/}" >&2
    cat "$log" >&2
    exit 1
  fi
done

echo "memcheck.sh: $runs processes, no memcheck error"
