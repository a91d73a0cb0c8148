#!/usr/bin/env bash
# Installs the library into a staging prefix with cmake --install, builds the
# example host from its source with the C compiler and pkg-config alone (as a
# host developer does), and runs it like check_burn_folder.sh; checks that the
# player and encoder libraries are private modules in <libdir>/quillon/ that
# export C functions only, and that a host built so grabs a track through
# them; that the admission program Gatelist is installed into sbin/; and
# that quillon.pc names plain folders, which pkg-config prints as they are
# and drops when they are system folders (an install into /usr below
# DESTDIR, as a package build makes it).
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
for tool in cc pkg-config readelf ldd; do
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
# The flags name the folders that hold the header and the library, plainly
# (no "." or ".." on the way); words() drops pkg-config's spare blanks.
words() { tr -s ' ' <<<"$1" | sed 's/^ //; s/ $//'; }
flags=$(words "$(pkg-config --cflags --libs quillon)")
header=$(find "$prefix" -name QlnSDK.h)
library=$(find "$prefix" -name libQlnSDK32c.so)
expected="-I$(dirname "$header") -L$(dirname "$library") -lQlnSDK32c"
if [ "$flags" != "$expected" ]; then
  echo "pkg-config prints '$flags' for the staging prefix, not '$expected'" >&2
  exit 1
fi
# Installed into /usr below DESTDIR: the file names /usr's folders, and
# pkg-config leaves out the system library folder that holds the library.
root="$work/root"
DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >/dev/null
library=$(find "$root" -name libQlnSDK32c.so)
flags=$(words "$(PKG_CONFIG_PATH=$(dirname "$(find "$root" -name quillon.pc)") \
                 PKG_CONFIG_SYSTEM_LIBRARY_PATH=$(dirname "${library#"$root"}") \
                 PKG_CONFIG_SYSTEM_INCLUDE_PATH=/usr/include pkg-config --cflags --libs quillon)")
if [ "$flags" != "-I/usr/include/quillon -lQlnSDK32c" ]; then
  echo "pkg-config prints '$flags' for an install into /usr, not '-I/usr/include/quillon -lQlnSDK32c'" >&2
  exit 1
fi
# The library carries its SONAME; the development name links to it.
soname=$(readelf -d "$libdir/libQlnSDK32c.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
case "$soname" in
  libQlnSDK32c.so.[0-9]*) ;;
  *) echo "libQlnSDK32c.so has the SONAME '$soname'" >&2; exit 1 ;;
esac
[ -e "$libdir/$soname" ] || { echo "$soname is not installed in $libdir" >&2; exit 1; }
# The admission program is an administrator's: in sbin/, needing nothing of
# the build tree (every library it loads is found without it).
gatelist="$prefix/sbin/Gatelist"
[ -x "$gatelist" ] || { echo "Gatelist is not installed in $prefix/sbin" >&2; exit 1; }
if readelf -d "$gatelist" | grep -E 'R(UN)?PATH' >&2; then
  echo "the installed Gatelist keeps a library path (above)" >&2
  exit 1
fi
if ldd "$gatelist" | grep 'not found' >&2; then
  echo "the installed Gatelist does not find the libraries above" >&2
  exit 1
fi
# The player and encoder libraries are the library's private modules: in
# <libdir>/quillon/, none of them in the public library folder, each
# exporting its C functions only (no C++ symbol).
modules="$libdir/quillon"
for module in libQlnPlayer32.so:PlayMp3 libQlnEncLib32.so:WbxEncoderCreate; do
  file=${module%%:*}
  entry=${module#*:}
  if ls "$libdir" | grep -q "^${file%.so}"; then
    echo "$file is installed in the public library folder $libdir" >&2
    exit 1
  fi
  [ -f "$modules/$file" ] || { echo "$file is not installed in $modules" >&2; exit 1; }
  defined=$(readelf --dyn-syms --wide "$modules/$file" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" {print $8}' | sed 's/@.*//' | sort -u)
  grep -qx "$entry" <<<"$defined" || { echo "$file does not export $entry" >&2; exit 1; }
  if grep -q '^_Z' <<<"$defined"; then
    echo "$file exports C++ symbols:" >&2
    grep '^_Z' <<<"$defined" | head -5 >&2
    exit 1
  fi
done

flags=()
if [ -n "$sanitize" ]; then
  flags=(-fsanitize="$sanitize")
fi
# shellcheck disable=SC2046 # pkg-config's flags are words
cc -std=c99 -Wall -Wextra -pedantic -Werror "${flags[@]}" -o "$work/burn_folder" "$examples/burn_folder.c" \
   $(pkg-config --cflags --libs quillon)

LD_LIBRARY_PATH="$libdir" bash "$examples/tests/check_burn_folder.sh" "$work/burn_folder" "$examples/sample"

# A host that needs both modules, run from another folder with only
# libQlnSDK32c.so on the search path: the library finds them in
# <libdir>/quillon/ itself.
# shellcheck disable=SC2046 # pkg-config's flags are words
cc -std=c99 -Wall -Wextra -pedantic -Werror "${flags[@]}" -o "$work/grab_track" "$examples/tests/grab_track.c" \
   $(pkg-config --cflags --libs quillon) -lpthread
mkdir "$work/grab"
(cd "$work/grab" && LD_LIBRARY_PATH="$libdir" "$work/grab_track" "$work/grab")
echo "a host built with pkg-config against $prefix runs ($soname)"
