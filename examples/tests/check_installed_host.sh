#!/usr/bin/env bash
# Installs the library into a staging prefix with cmake --install, builds the
# example host from its source with the C compiler and pkg-config alone (as a
# host developer does), and runs it like check_burn_folder.sh.
#   check_installed_host.sh CMAKE BUILD_DIR EXAMPLES_DIR [SANITIZERS]
# SANITIZERS: what the library was built with ("address,undefined"); a host
# of a sanitized library is built with the same runtime.
set -euo pipefail
cmake=$1
build=$2
examples=$3
sanitize=${4:-}
# A missing tool skips the test (exit 77), or fails it under
# QLN_REQUIRE_TOOLS=1 (scripts/test), since scripts/setup installs them all.
for tool in cc pkg-config readelf; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "not installed: $tool (scripts/setup installs the tools the tests use)" >&2
    if [ "${QLN_REQUIRE_TOOLS:-}" = 1 ]; then exit 1; else exit 77; fi
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name quillon.pc)
[ -n "$pc" ] || { echo "no quillon.pc below $prefix" >&2; exit 1; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")

libdir=$(pkg-config --variable=libdir quillon)
includedir=$(pkg-config --variable=includedir quillon)
[ -f "$includedir/quillon/QlnSDK.h" ] || { echo "QlnSDK.h is not in $includedir/quillon" >&2; exit 1; }
# The library carries its SONAME; the development name links to it.
soname=$(readelf -d "$libdir/libQlnSDK32c.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
case "$soname" in
  libQlnSDK32c.so.[0-9]*) ;;
  *) echo "libQlnSDK32c.so has the SONAME '$soname'" >&2; exit 1 ;;
esac
[ -e "$libdir/$soname" ] || { echo "$soname is not installed in $libdir" >&2; exit 1; }
# The library loads the audio player library from its own folder only.
if ! readelf --dyn-syms -W "$libdir/libQlnPlayer32.so" 2>/dev/null | grep ' PlayMp3$' >/dev/null; then
  echo "libQlnPlayer32.so (with PlayMp3) is not installed beside the library in $libdir" >&2
  exit 1
fi

flags=()
if [ -n "$sanitize" ]; then
  flags=(-fsanitize="$sanitize")
fi
# shellcheck disable=SC2046 # pkg-config's flags are words
cc -std=c99 -Wall -Wextra -pedantic -Werror "${flags[@]}" -o "$work/burn_folder" "$examples/burn_folder.c" \
   $(pkg-config --cflags --libs quillon)

LD_LIBRARY_PATH="$libdir" bash "$examples/tests/check_burn_folder.sh" "$work/burn_folder" "$examples/sample"
echo "a host built with pkg-config against $prefix runs ($soname)"
