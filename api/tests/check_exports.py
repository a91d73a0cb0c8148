#!/usr/bin/env python3
"""Checks the export surface of libQlnSDK32c.so with nm (binutils): every
defined dynamic symbol must be one of the library's export names (the
fixture, one name a line), and every one must be a function (type T).

Usage: check_exports.py path/to/libQlnSDK32c.so ExportNames.txt
"""
import subprocess
import sys


def main():
    library, fixture = sys.argv[1], sys.argv[2]
    with open(fixture, encoding="ascii") as f:
        expected = {line.strip() for line in f if line.strip()}
    if len(expected) != 175:
        print(f"fixture lists {len(expected)} names, not 175")
        return 1
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    defined = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3:
            defined[fields[2]] = fields[1]
    stray = sorted(set(defined) - expected)
    not_functions = sorted(name for name, kind in defined.items() if name in expected and kind != "T")
    print(f"{len(defined)} defined dynamic symbols; {len(expected - set(defined))} of the 175 names not exported yet")
    for name in stray:
        print(f"not an export name: {name} ({defined[name]})")
    for name in not_functions:
        print(f"export is not a function: {name} ({defined[name]})")
    return 1 if stray or not_functions else 0


if __name__ == "__main__":
    sys.exit(main())
