#!/usr/bin/env bash
# Builds the library and the sectab tool ("default" preset) and prints the tables of the bundled
# sample stream, which the tool makes from its description tools/sectab/sample.jsonl.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/deps.sh
scripts/build.sh default sectab_tool
build/default/sectab dump
