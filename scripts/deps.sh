#!/usr/bin/env bash
# Checks that the Debian packages needed to build, test, benchmark and fuzz sectab are installed.
# As root, installs the missing ones (one `apt-get update`, then a non-interactive install); as any
# other user, prints the command that installs them and exits with status 1.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config binutils python3   # build, install checks (nm), seed cutting
  clang-14 libclang-rt-14-dev llvm-14                # the fuzz targets: libFuzzer, sanitizers, symbolizer
  libgtest-dev libgmock-dev                          # unit tests (GTest's CMake package names gmock too)
  libbenchmark-dev                                   # benchmarks
  nlohmann-json3-dev libcli11-dev                    # the tool: table descriptions, command line
  tshark ffmpeg                                      # independent decodes for the comparison tests
  libgstreamer-plugins-bad1.0-dev libdvbv5-dev       # independent section parsers read generated streams
  pybind11-dev python3-dev python3-pytest            # the Python module and its tests (Debian's python3)
  valgrind                                           # memcheck over the unit tests and the tool
  chromium chromium-driver python3-selenium          # report pages read in a real browser (headless)
  fonts-dejavu-core                                  # its fonts, for readable screenshots
)
# Commands the scripts call, with the package that provides each.
commands=(cmake:cmake ninja:ninja-build g++:g++ pkg-config:pkg-config nm:binutils python3:python3
          clang++-14:clang-14 tshark:tshark ffprobe:ffmpeg valgrind:valgrind chromium:chromium
          chromedriver:chromium-driver)

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2> /dev/null)" = "installed" ]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
for c in "${commands[@]}"; do
  cmd="${c%%:*}" pkg="${c#*:}"
  if ! command -v "$cmd" > /dev/null && [[ " ${missing[*]} " != *" $pkg "* ]]; then missing+=("$pkg"); fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "deps.sh: all build and test packages are installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: missing packages: ${missing[*]}" >&2
  echo "deps.sh: install them (as root) with:" >&2
  echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# tshark's package asks whether non-root users may capture; answer before it is installed.
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}" < /dev/null

for c in "${commands[@]}"; do
  if ! command -v "${c%%:*}" > /dev/null; then
    echo "deps.sh: ${c%%:*} is still not on PATH after installing ${c#*:}" >&2
    exit 1
  fi
done
echo "deps.sh: done"
