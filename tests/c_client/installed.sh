#!/bin/bash
# Checks of the library as installed, run by CTest from tests/c_client/CMakeLists.txt:
#   installed.sh install  <build dir> <prefix>
#   installed.sh client   <prefix> <work dir> <source dir>   (C compiler in $CC, extra flags in $SANITIZE_FLAGS)
#   installed.sh headers  <prefix> <work dir>                (C and C++ compilers in $CC, $CXX)
#   installed.sh consumer <prefix> <work dir> <source dir>   (cmake in $CMAKE)
#   installed.sh exports  <prefix>                           (nm and readelf in $NM, $READELF)
#   installed.sh tool     <prefix> <work dir>                (readelf in $READELF)
#   installed.sh readme   <prefix> <work dir> <README.md>    ($CC, $CXX, $SANITIZE_FLAGS)
#   installed.sh examples <prefix> <work dir>                ($CC, $CXX, $CMAKE, $SANITIZE_FLAGS)
set -euo pipefail

step=$1
shift

# The library directory of the prefix, whatever the install layout (lib, lib64, lib/<triplet>).
libdir_of() {
  local pc
  pc=$(find "$1" -name sectab.pc -path '*/pkgconfig/*' | head -n 1)
  [ -n "$pc" ] || { echo "no sectab.pc under $1" >&2; exit 1; }
  dirname "$(dirname "$pc")"
}

# Every installed public header, relative to <prefix>/include, in a stable order.
headers_of() {
  (cd "$1/include" && find sectab -name '*.h' | LC_ALL=C sort)
}

case $step in
install)
  build=$1 prefix=$2
  rm -rf "$prefix"
  "${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null
  ;;

client)
  prefix=$1 work=$2 src=$3
  rm -rf "$work" && mkdir -p "$work"
  libdir=$(libdir_of "$prefix")
  headers=$(headers_of "$prefix")
  [ -n "$headers" ] || { echo "no header installed under $prefix/include/sectab" >&2; exit 1; }
  for h in $headers; do echo "#include <$h>"; done >"$work/sectab_all_headers.h"
  echo "client includes $(echo "$headers" | wc -l) installed headers"
  # As installed, with nothing overridden: the .pc file must find its prefix by itself.
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  flags=$(pkg-config --cflags --libs sectab)
  # shellcheck disable=SC2086  # word splitting of the flags is intended
  "${CC:-cc}" -std=c99 -Wall -Wextra -Werror -pedantic ${SANITIZE_FLAGS:-} -I"$work" "$src/client.c" $flags \
    -o "$work/client"
  LD_LIBRARY_PATH="$libdir" "$work/client"
  ;;

headers)
  prefix=$1 work=$2
  rm -rf "$work" && mkdir -p "$work"
  count=0
  for h in $(headers_of "$prefix"); do
    # Included twice: the include guard must hold as well. main() keeps a header of macros only
    # from making an empty translation unit.
    printf '#include <%s>\n#include <%s>\nint main(void) { return 0; }\n' "$h" "$h" >"$work/one.c"
    cp "$work/one.c" "$work/one.cpp"
    "${CC:-cc}" -std=c99 -Wall -Wextra -Werror -pedantic -Wstrict-prototypes -fsyntax-only -I"$prefix/include" \
      "$work/one.c" || { echo "$h does not compile alone as C99" >&2; exit 1; }
    for std in c++11 c++20; do
      "${CXX:-c++}" -std=$std -Wall -Wextra -Werror -pedantic -fsyntax-only -I"$prefix/include" "$work/one.cpp" ||
        { echo "$h does not compile alone as $std" >&2; exit 1; }
    done
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] || { echo "no header installed" >&2; exit 1; }
  echo "$count headers compile alone as C99, C++11 and C++20"
  # The C++ interface is C++20 only, and must not need exceptions or RTTI.
  cxx=0
  for h in $(cd "$prefix/include" && find sectab -name '*.hpp' | LC_ALL=C sort); do
    printf '#include <%s>\n#include <%s>\nint main() { return 0; }\n' "$h" "$h" >"$work/one.cpp"
    "${CXX:-c++}" -std=c++20 -Wall -Wextra -Werror -pedantic -fno-exceptions -fno-rtti -fsyntax-only \
      -I"$prefix/include" "$work/one.cpp" || { echo "$h does not compile alone as C++20" >&2; exit 1; }
    cxx=$((cxx + 1))
  done
  [ "$cxx" -gt 0 ] || { echo "no C++ header installed" >&2; exit 1; }
  echo "$cxx C++ headers compile alone as C++20 without exceptions or RTTI"
  ;;

consumer)
  prefix=$1 work=$2 src=$3
  rm -rf "$work"
  libdir=$(libdir_of "$prefix")
  "${CMAKE:-cmake}" -S "$src/consumer" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="${CC:-cc}" -DCMAKE_C_FLAGS="${SANITIZE_FLAGS:-}" \
    -DCMAKE_EXE_LINKER_FLAGS="${SANITIZE_FLAGS:-}" >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
  "${CMAKE:-cmake}" --build "$work" >>"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
  LD_LIBRARY_PATH="$libdir" "$work/consumer"
  ;;

exports)
  prefix=$1
  libdir=$(libdir_of "$prefix")
  lib=$(find "$libdir" -maxdepth 1 -name 'libsectab.so.*' -type f | head -n 1)
  [ -n "$lib" ] || { echo "no shared library under $libdir" >&2; exit 1; }
  soname=$("${READELF:-readelf}" -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ -n "$soname" ] || { echo "$lib has no soname" >&2; exit 1; }
  [ -e "$libdir/$soname" ] || { echo "soname $soname is not installed beside $lib" >&2; exit 1; }
  echo "soname: $soname"

  defined=$("${NM:-nm}" -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | LC_ALL=C sort -u)
  ours=$(grep -E '^sectab_' <<<"$defined" || true)
  # What the toolchain itself may add to the dynamic symbol table, and why it is not ours:
  #  - __odr_asan.X (gcc) and __odr_asan_gen_X (clang): AddressSanitizer's one-definition-rule
  #    marker, emitted beside every exported global X of an instrumented build; accepted only for an
  #    X that is itself an exported sectab_ symbol;
  #  - _init, _fini, _edata, _end, __bss_start: the section bounds some linkers export from every
  #    shared object.
  others=""
  while read -r sym; do
    [ -z "$sym" ] && continue
    case $sym in
    sectab_*) continue ;;
    _init | _fini | _edata | _end | __bss_start) continue ;;
    __odr_asan.* | __odr_asan_gen_*)
      target=${sym#__odr_asan.}
      target=${target#__odr_asan_gen_}
      grep -qx -- "$target" <<<"$ours" && continue
      ;;
    esac
    others+="$sym"$'\n'
  done <<<"$defined"
  if [ -n "$others" ]; then
    echo "exported symbols without the sectab_ prefix:" >&2
    printf '%s' "$others" >&2
    exit 1
  fi

  # Every exported sectab_ symbol is declared with SECTAB_API in an installed header, and each such
  # declaration is exported.
  declared=$(for h in $(headers_of "$prefix"); do grep -h 'SECTAB_API' "$prefix/include/$h"; done |
    grep -oE '\bsectab_[A-Za-z0-9_]+ *[([]' | sed -E 's/ *[([]$//' | LC_ALL=C sort -u)
  if [ "$declared" != "$ours" ]; then
    echo "exported (>) and declared (<) sectab_ symbols differ:" >&2
    diff <(echo "$declared") <(echo "$ours") >&2 || true
    exit 1
  fi
  echo "$(echo "$ours" | wc -l) sectab_ symbols exported, each declared in an installed header; nothing else"
  ;;

tool)
  # The installed tool starts with nothing telling the loader where the library is: its run path,
  # relative to the tool itself, finds the library of its own prefix. Run in place, and from a copy
  # of the prefix elsewhere, which an absolute run path (or the build tree's) would not survive.
  prefix=$1 work=$2
  rm -rf "$work" && mkdir -p "$work"
  # Wherever the bindir is (bin by default).
  tool=$(find "$prefix" -name sectab -type f -perm -u+x | head -n 1)
  [ -n "$tool" ] || { echo "no tool installed under $prefix" >&2; exit 1; }
  runpath=$("${READELF:-readelf}" -d "$tool" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  case $runpath in
  *'$ORIGIN'*) echo "run path of the installed tool: $runpath" ;;
  *) echo "the installed tool's run path is not relative to itself: '$runpath'" >&2; exit 1 ;;
  esac
  cp -a "$prefix" "$work/moved"
  for t in "$tool" "$work/moved/${tool#"$prefix"/}"; do
    out=$(env -u LD_LIBRARY_PATH "$t" dump 2>&1) || { echo "$t dump failed: $out" >&2; exit 1; }
    grep -q '^PAT pid=0x0000' <<<"$out" || { echo "$t dump printed no PAT:" >&2; echo "$out" >&2; exit 1; }
    echo "$t dump prints the sample's tables with no LD_LIBRARY_PATH"
  done
  ;;

readme)
  # The complete programs of the README, each marked by a line "<!-- example: NAME -->" right before
  # its fenced block, written to <work dir>/NAME and compiled there as a client would: C as C99 and
  # C++ as C++20, with the flags of pkg-config. pat_client.c becomes the program pat_client_c.
  prefix=$1 work=$2 readme=$3
  rm -rf "$work" && mkdir -p "$work"
  libdir=$(libdir_of "$prefix")
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  flags=$(pkg-config --cflags --libs sectab)
  names=$(awk -v work="$work" '
    /^<!-- example: [^ ]+ -->$/ { name = $3; want = 1; next }
    want && /^```/ { want = 0; copying = 1; out = work "/" name; printf "" > out; print name; next }
    want { print "the example " name " is not followed by a fenced block" > "/dev/stderr"; exit 1 }
    copying && /^```$/ { copying = 0; close(out); next }
    copying { print > out }
    END { if (copying) { print "the block of " name " is not closed" > "/dev/stderr"; exit 1 } }
  ' "$readme")
  [ -n "$names" ] || { echo "no example marked in $readme" >&2; exit 1; }
  for name in $names; do
    exe="$work/${name%.*}_${name##*.}"
    # shellcheck disable=SC2086  # word splitting of the flags is intended
    case $name in
    *.c) "${CC:-cc}" -std=c99 -Wall -Wextra -Werror -pedantic ${SANITIZE_FLAGS:-} "$work/$name" $flags -o "$exe" ;;
    *.cpp) "${CXX:-c++}" -std=c++20 -Wall -Wextra -Werror -pedantic ${SANITIZE_FLAGS:-} "$work/$name" $flags -o "$exe" ;;
    *) echo "example $name is neither C (.c) nor C++ (.cpp)" >&2; exit 1 ;;
    esac || { echo "the README example $name does not compile" >&2; exit 1; }
    echo "README example $name compiled as $exe"
  done
  ;;

examples)
  # The examples folder as installed, built as its own CMake project against the prefix, warnings
  # as errors.
  prefix=$1 work=$2
  rm -rf "$work"
  src=$(find "$prefix" -type f -path '*/examples/CMakeLists.txt' | head -n 1)
  [ -n "$src" ] || { echo "no examples/CMakeLists.txt installed under $prefix" >&2; exit 1; }
  src=$(dirname "$src")
  echo "examples installed in $src"
  "${CMAKE:-cmake}" -S "$src" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="${CC:-cc}" -DCMAKE_CXX_COMPILER="${CXX:-c++}" \
    -DCMAKE_C_FLAGS="-Werror ${SANITIZE_FLAGS:-}" -DCMAKE_CXX_FLAGS="-Werror ${SANITIZE_FLAGS:-}" \
    -DCMAKE_EXE_LINKER_FLAGS="${SANITIZE_FLAGS:-}" >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
  "${CMAKE:-cmake}" --build "$work" >>"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
  ;;

*)
  echo "unknown step: $step" >&2
  exit 2
  ;;
esac
