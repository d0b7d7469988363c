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
# minutes for all of them.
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

runs=0
# memcheck NAME COMMAND...: one process under valgrind, its report in $logs/NAME.log.
memcheck() {
  local name="$1"
  shift
  runs=$((runs + 1))
  local status=0
  valgrind --quiet --error-exitcode=99 --suppressions="$root/scripts/memcheck.supp" --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect --track-origins=yes \
    --log-file="$logs/$name.log" "$@" > "$logs/$name.out" 2>&1 || status=$?
  # The commands' own statuses (check's 1 and 2 for a stream with errors) are theirs; 99 is
  # memcheck's, and above 128 a signal.
  if [ "$status" -eq 99 ] || [ "$status" -gt 128 ] || [ -s "$logs/$name.log" ]; then
    echo "memcheck.sh: $name failed (status $status): $*" >&2
    cat "$logs/$name.log" >&2
    exit 1
  fi
}

for test in tests/sectab_tests tests/tool/sectab_tool_text_tests tests/tool/sectab_tool_names_tests; do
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

if [ -n "${MEMCHECK_TOOL_TESTS:-}" ]; then
  # The tool under memcheck in place of the tool: one report per process, each required empty.
  wrapper="$logs/sectab"
  {
    echo '#!/bin/sh'
    echo "exec valgrind --quiet --error-exitcode=99 --suppressions=\"$root/scripts/memcheck.supp\"" \
      "--leak-check=full --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect" \
      "--log-file=\"$logs/tool-test-%p.log\" \"$sectab\" \"\$@\""
  } > "$wrapper"
  chmod +x "$wrapper"
  classes=()
  [ "$MEMCHECK_TOOL_TESTS" = 1 ] || read -r -a classes <<< "$MEMCHECK_TOOL_TESTS"
  if ! python3 tests/tool/tool_test.py --sectab "$wrapper" --sample "$build/sample.ts" "${classes[@]}" \
    > "$logs/tool-tests.out" 2>&1; then
    echo "memcheck.sh: the tool tests failed under memcheck" >&2
    tail -n 30 "$logs/tool-tests.out" >&2
    exit 1
  fi
  tool_logs=("$logs"/tool-test-*.log)
  runs=$((runs + ${#tool_logs[@]}))
  for log in "${tool_logs[@]}"; do
    if [ -s "$log" ]; then
      echo "memcheck.sh: a tool process of the tool tests failed:" >&2
      cat "$log" >&2
      exit 1
    fi
  done
fi

echo "memcheck.sh: $runs processes, no memcheck error"
