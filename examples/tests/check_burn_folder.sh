#!/usr/bin/env bash
# Runs the example host on a folder and checks its image with outside tools:
# osirrox extracts it and diff -r compares the result with the folder.
#   check_burn_folder.sh path/to/burn_folder folder
set -euo pipefail
host=$1
folder=$2
# A missing tool skips the test (exit 77), or fails it under
# QLN_REQUIRE_TOOLS=1 (scripts/test), since scripts/setup installs them all.
for tool in osirrox isoinfo diff; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "not installed: $tool (scripts/setup installs the tools the tests use)" >&2
    if [ "${QLN_REQUIRE_TOOLS:-}" = 1 ]; then exit 1; else exit 77; fi
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$host" "$folder" "$work/out.iso"
osirrox -indev "$work/out.iso" -extract / "$work/extracted" >/dev/null 2>&1
diff -r "$folder" "$work/extracted"
isoinfo -d -i "$work/out.iso" | grep -q 'Volume id: QUILLON_SAMPLE'
echo "the image holds $folder"
