#!/usr/bin/env python3
"""Checks that every ctest test of a build has a time limit of its own.

    check_test_limits.py CTEST BUILD_DIR

A test without the TIMEOUT property runs as long as ctest's --timeout says,
and without it for ctest's default of 10,000,000 seconds: a test that hangs
holds up the whole run until something outside kills it, without a word of
which test it was. Lists the tests (GoogleTest's discovered ones too) with
ctest --show-only=json-v1 and names each one without a positive TIMEOUT;
the exit status is 1 when there is one, 2 when the tests cannot be listed.

The check runs as a test of the build it checks, while ctest runs the
suite there and writes its log (Testing/Temporary/LastTest.log): a ctest
started in the build folder would write that log anew. So the listing is
made in a temporary folder whose test file takes in the build folder's
(subdirs), and ctest writes its own log there.
"""
import json
import os
import subprocess
import sys
import tempfile


def list_tests(ctest, build):
    """The tests of build as ctest --show-only=json-v1 lists them, made
    outside build; (tests, None), or (None, the reason) when they cannot
    be listed."""
    with tempfile.TemporaryDirectory(prefix="qln-test-limits-") as folder:
        with open(os.path.join(folder, "CTestTestfile.cmake"), "w", encoding="utf-8") as testfile:
            testfile.write("subdirs([==[%s]==])\n" % os.path.abspath(build))
        listed = subprocess.run([ctest, "--show-only=json-v1"], cwd=folder, capture_output=True, text=True)
    if listed.returncode != 0:
        return None, listed.stderr
    return json.loads(listed.stdout).get("tests", []), None


def main(argv):
    if len(argv) != 3:
        print("usage: check_test_limits.py CTEST BUILD_DIR", file=sys.stderr)
        return 2
    ctest, build = argv[1], argv[2]
    if not os.path.isfile(os.path.join(build, "CTestTestfile.cmake")):
        print("test_time_limits: %s holds no CTestTestfile.cmake" % build, file=sys.stderr)
        return 2
    tests, reason = list_tests(ctest, build)
    if tests is None:
        print("test_time_limits: ctest cannot list the tests:\n" + reason, file=sys.stderr)
        return 2
    unbounded = []
    for test in tests:
        name = test.get("name", "")
        # GoogleTest's stand-in for a test program not built yet fails on
        # its own when run.
        if name.endswith("_NOT_BUILT"):
            continue
        limits = [p.get("value") for p in test.get("properties", []) if p.get("name") == "TIMEOUT"]
        if not any(isinstance(limit, (int, float)) and limit > 0 for limit in limits):
            unbounded.append(name)
    for name in unbounded:
        print("test_time_limits: %s has no time limit (set its TIMEOUT property)" % name)
    if not tests:
        print("test_time_limits: ctest lists no test in %s" % build)
        return 2
    if unbounded:
        print("test_time_limits: %d of %d tests have no time limit" % (len(unbounded), len(tests)))
        return 1
    print("test_time_limits: all %d tests have a time limit" % len(tests))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
