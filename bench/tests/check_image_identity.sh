#!/usr/bin/env bash
# The images the export path writes for a fixed tree, fixed options and
# fixed dates, with the clock frozen, compared byte for byte (by SHA-256)
# with images known to be right: plain, compressed, compressed and
# encrypted, and encrypted files, each with a small cache so that the ring
# wraps many times.
#   check_image_identity.sh path/to/export_burn path/to/data_path_bench.py
set -euo pipefail
host=$1
generator=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$generator" tree "$work/tree" --files 600 --folders 80 --min-size 0 --max-size 70000 --seed 7 \
  --special >/dev/null

# libfaketime freezes the wall clock (the directory records' dates); the
# monotonic clock keeps running for the library's waits. A sanitizer runtime
# must come first among preloaded libraries.
preload=$(find /usr/lib -name libfaketime.so.1 -path '*faketime*' | head -n 1)
runtime=$(ldd "$host" | awk '/libasan|libtsan/ { print $3; exit }')
if [ -n "$runtime" ]; then
  preload="$runtime $preload"
fi

failed=0
check() {
  local name=$1 expected=$2
  shift 2
  LD_PRELOAD="$preload" FAKETIME="2021-06-01 12:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC \
    "$host" --fixed-dates --cache 524288 "$@" "$work/tree" "$work/$name.iso" >"$work/$name.log"
  local actual
  actual=$(sha256sum "$work/$name.iso" | cut -d' ' -f1)
  if [ "$actual" != "$expected" ]; then
    echo "$name: $actual, expected $expected" >&2
    failed=1
  else
    echo "$name: identical"
  fi
}

check plain 4e683f5949678a5f11ef57194643c45e40d19a40caabbafa65fe331fdc619baa
check compressed b452b684380f18a164be5f1b30230ab98363b1f73f04049a99eaabb9a099b50d --compress 6
check compressed-encrypted c773464ab8eea17b5a46d585e674b81b6e1208109c37713bd91d3578176be362 \
  --compress 6 --encrypt secretpassword1
check encrypted 052a83bee8eb5f32b3e8a33e4eaf4fb1c6667b7d201d1e030f5ee287893206c9 --encrypt secretpassword1
exit $failed
