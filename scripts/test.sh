#!/usr/bin/env bash
# The whole check: dependencies, the CTest suite in the "default" build and again under
# AddressSanitizer + UndefinedBehaviorSanitizer ("asan"), damaged copies of the test streams through
# the asan tool, the unit tests and the tool under valgrind's memcheck, then every fuzz target for
# FUZZ_SECONDS (default 60) each. Stops at the first failure with a non-zero status.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
start=$SECONDS

step() { printf '\n===== %s (%d s) =====\n' "$1" "$((SECONDS - start))"; }

step "dependencies"
scripts/deps.sh

for preset in default asan; do
  step "build: $preset"
  scripts/build.sh "$preset"
  step "tests: $preset"
  ctest --preset "$preset" --no-tests=error
done

step "corrupted streams (asan)"
python3 scripts/corrupt_streams.py --sectab build/asan/sectab --copies 1 > /dev/null

step "memcheck"
scripts/memcheck.sh

step "fuzzing"
scripts/fuzz.sh

step "test.sh: everything passed"
