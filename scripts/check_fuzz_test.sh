#!/usr/bin/env bash
# Proves that scripts/fuzz bounds its wait for each harness: a copy of it in
# a scratch tree (whose scripts/build builds nothing) runs stand-in harnesses
# for one second each with a grace of two: one that ends well, one that
# fails, one that hangs and one that hangs ignoring SIGTERM. The run must end
# within seconds, fail, name the two hanging harnesses as stopped and the
# failing one as failed, and leave the good one alone.
#   check_fuzz_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/scripts" "$work/build/fuzz"
cp "$source/scripts/fuzz" "$work/scripts/fuzz"
printf '#!/bin/sh\nexit 0\n' >"$work/scripts/build"
printf '#!/bin/sh\nexit 0\n' >"$work/build/fuzz/fuzz_good"
printf '#!/bin/sh\necho "==1== ERROR: a crash"\nexit 1\n' >"$work/build/fuzz/fuzz_crash"
printf '#!/bin/sh\nexec sleep 100\n' >"$work/build/fuzz/fuzz_hang"
printf '#!/bin/sh\ntrap "" TERM\nexec sleep 100\n' >"$work/build/fuzz/fuzz_deaf"
chmod +x "$work/scripts/fuzz" "$work/scripts/build" "$work/build/fuzz"/fuzz_*

started=$SECONDS
status=0
QLN_FUZZ_GRACE=2 bash "$work/scripts/fuzz" 1 >"$work/out.log" 2>&1 || status=$?
took=$((SECONDS - started))

failed=0
fail() {
  echo "$1" >&2
  failed=1
}
[ $status = 1 ] || fail "scripts/fuzz exited with $status, not 1"
((took < 60)) || fail "scripts/fuzz took $took s"
for expected in "fuzz_hang FAILED" "fuzz_hang ran past 3 s and was stopped" "fuzz_deaf FAILED" \
  "fuzz_deaf was killed" "fuzz_crash FAILED" "a crash"; do
  grep -qF "$expected" "$work/out.log" || fail "the output does not say \"$expected\""
done
if grep -F "fuzz_good FAILED" "$work/out.log" >&2; then
  fail "a harness that ended well is reported as failed"
fi
if [ $failed = 1 ]; then
  cat "$work/out.log" >&2
  exit 1
fi
echo "scripts/fuzz stopped the hanging harnesses after $took s and reported them"
