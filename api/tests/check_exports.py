#!/usr/bin/env python3
"""Checks the export surface of libQlnSDK32c.so with nm (binutils): every
defined dynamic symbol must be one of the library's export names (the
fixture, one name a line), and every one must be a function (type T).

With the public header as third argument it also checks that the header
declares exactly the functions the library exports: a host that links
directly must never meet a declared but absent function, and every export
is declared.

Usage: check_exports.py path/to/libQlnSDK32c.so ExportNames.txt [QlnSDK.h]
"""
import re
import subprocess
import sys


def declared_functions(header):
    """The names the header declares with QLN_API, comments left out."""
    with open(header, encoding="utf-8") as f:
        text = re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"(?m)^\s*#.*$", " ", text)  # preprocessor lines: QLN_API's own definition
    names = re.findall(r"\bQLN_API\b[^;(]*?\b(\w+)\s*\(", text)
    if not names:
        print(f"{header}: no QLN_API declaration found")
    return names


def main():
    library, fixture = sys.argv[1], sys.argv[2]
    header = sys.argv[3] if len(sys.argv) > 3 else None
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
    failed = bool(stray or not_functions)

    if header:
        names = declared_functions(header)
        declared = set(names)
        exported = {name for name, kind in defined.items() if kind == "T"}
        twice = sorted({name for name in names if names.count(name) > 1})
        absent = sorted(declared - exported)
        undeclared = sorted(exported - declared)
        print(f"{len(declared)} functions declared in {header}")
        for name in twice:
            print(f"declared more than once: {name}")
        for name in absent:
            print(f"declared but not exported (a host linking directly fails): {name}")
        for name in undeclared:
            print(f"exported but not declared in the public header: {name}")
        failed = failed or not names or bool(twice or absent or undeclared)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
