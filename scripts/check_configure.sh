#!/usr/bin/env bash
# Configures the tree as a packager does, in a scratch folder, and checks
# what such a configure asks for and builds:
# - without tests (-DQLN_TESTS=OFF, or CMake's usual -DBUILD_TESTING=OFF) it
#   needs none of the test and benchmark packages: GoogleTest, Google
#   Benchmark, Python, libudfread, libcdio and libcddb are hidden from it (a
#   find module of each that stops the configure, and a pkg-config that
#   knows none of the modules);
# - it builds neither benchmarks nor test support, and warnings are not
#   errors (QLN_WERROR is for the project's own builds);
# - the benchmarks without tests (-DQLN_BENCH=ON -DQLN_TESTS=OFF) need
#   Google Benchmark alone of those packages;
# - with tests on and nothing asked, the benchmarks are still left out.
#   check_configure.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake=$1
source=$2
if ! command -v ninja >/dev/null 2>&1; then
  echo "not installed: ninja (scripts/setup installs the tools the tests use)" >&2
  if [ "${QLN_REQUIRE_TOOLS:-}" = 1 ]; then exit 1; else exit 77; fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# modules/ hides every test and benchmark package, bench-modules/ all but
# Google Benchmark.
mkdir "$work/modules" "$work/bench-modules"
for package in GTest GMock benchmark Python3; do
  echo "message(FATAL_ERROR \"find_package(${package}) in a configure that needs no test package\")" \
    >"$work/modules/Find$package.cmake"
  [ $package = benchmark ] || cp "$work/modules/Find$package.cmake" "$work/bench-modules/"
done
cat >"$work/pkg-config" <<'SCRIPT'
#!/bin/sh
for argument in "$@"; do
  case "$argument" in
    *udfread* | *libcdio* | *libcddb*) echo "pkg-config: $argument is hidden" >&2; exit 1 ;;
  esac
done
exec pkg-config "$@"
SCRIPT
chmod +x "$work/pkg-config"

status=0
fail() {
  echo "$1" >&2
  status=1
}

# Configures into $work/NAME with the switches given, the find modules of
# $work/MODULES and the pkg-config above; notes the failure when it fails.
configure_hidden() {
  local name=$1 modules=$2
  shift 2
  if ! "$cmake" -S "$source" -B "$work/$name" -G Ninja "$@" -DCMAKE_MODULE_PATH="$work/$modules" \
         -DPKG_CONFIG_EXECUTABLE="$work/pkg-config" >"$work/$name.log" 2>&1; then
    cat "$work/$name.log" >&2
    fail "a configure with $* needs a test package that it does not use"
    return 1
  fi
}

for switch in -DQLN_TESTS=OFF -DBUILD_TESTING=OFF; do
  name=${switch#-D}
  name=${name%=OFF}
  configure_hidden "$name" modules "$switch" || continue
  targets=$(ninja -C "$work/$name" -t targets all)
  grep -E '^(api/libQlnSDK32c\.so|admission/Gatelist):' <<<"$targets" >/dev/null ||
    fail "a configure with $switch does not build the library and Gatelist"
  if grep -E '^(bench/|testing/|[^:]*_tests?:)' <<<"$targets" | grep -v -e '\.o:' -e ': phony$' >&2; then
    fail "a configure with $switch builds benchmarks, test support or tests (above)"
  fi
  # A bare -Werror; -Werror=format-security and the like may come with the
  # packager's own flags.
  if grep -qE -- '-Werror( |$)' "$work/$name/build.ninja"; then
    fail "warnings are errors in a configure with $switch, which did not ask for it"
  fi
done

if configure_hidden bench bench-modules -DQLN_TESTS=OFF -DQLN_BENCH=ON; then
  targets=$(ninja -C "$work/bench" -t targets all)
  grep -E '^bench/bench_udf_layout:' <<<"$targets" >/dev/null ||
    fail "a configure with -DQLN_BENCH=ON -DQLN_TESTS=OFF does not build the benchmarks"
  if grep -E '^[^:]*_tests?:' <<<"$targets" | grep -v -e '\.o:' -e ': phony$' >&2; then
    fail "a configure with -DQLN_BENCH=ON -DQLN_TESTS=OFF builds tests (above)"
  fi
fi

if ! "$cmake" -S "$source" -B "$work/on" -G Ninja >"$work/on.log" 2>&1; then
  cat "$work/on.log" >&2
  fail "the default configure fails"
elif ninja -C "$work/on" -t targets all | grep -E '^bench/bench_[a-z_]+:' >&2; then
  fail "the default configure builds benchmarks (above)"
fi

[ $status = 0 ] && echo "a tests-off configure needs no test package and builds no test code; benchmarks only when asked"
exit $status
