#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json: scripts/build.sh PRESET [TARGET...]
# (every target when none is named). The build directory is build/PRESET.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

preset="$1"
shift
cmake --preset "$preset"
cmake --build --preset "$preset" ${1:+--target "$@"}
