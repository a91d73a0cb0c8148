#!/usr/bin/env python3
"""Proves the time-limit check: each case writes a small build folder's test
files by hand (a test with its TIMEOUT, one without, GoogleTest's stand-in
for a program not built, a sub-folder's tests), beside the log a ctest run
in that folder is writing (Testing/Temporary/LastTest.log), and runs
check_test_limits.py on it: it must pass or fail naming each test without a
time limit, and leave the folder's Testing/ as it found it, since the check
runs as a test of the suite whose log that is.

    check_test_limits_test.py CTEST
"""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_test_limits.py")
RUNNING_LOG = "Start testing: the suite that runs the check\n1/2 Testing: test_time_limits\n"

# (tests of the top folder, tests of its sub-folder, exit status, names the
# check must report without a limit)
CASES = [
    ([("bounded", 30)], [("deeper", 60)], 0, []),
    ([("bounded", 30), ("unbounded", None)], [("deeper", 60)], 1, ["unbounded"]),
    ([("bounded", 30)], [("deeper", None)], 1, ["deeper"]),
    ([("zero", 0), ("program_NOT_BUILT", None)], [], 1, ["zero"]),
    ([], [], 2, []),
]


def write_tests(folder, tests, subfolders=()):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w", encoding="utf-8") as testfile:
        for name, limit in tests:
            testfile.write('add_test(%s "/bin/true")\n' % name)
            if limit is not None:
                testfile.write("set_tests_properties(%s PROPERTIES TIMEOUT %d)\n" % (name, limit))
        for sub in subfolders:
            testfile.write('subdirs("%s")\n' % sub)


def testing_files(build):
    found = {}
    for root, _, files in os.walk(os.path.join(build, "Testing")):
        for name in files:
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as f:
                found[os.path.relpath(path, build)] = f.read()
    return found


def main(argv):
    if len(argv) != 2:
        print("usage: check_test_limits_test.py CTEST", file=sys.stderr)
        return 2
    ctest = argv[1]
    failures = 0
    for top, sub, status, unbounded in CASES:
        with tempfile.TemporaryDirectory(prefix="qln-limits-check-") as scratch:
            # A folder name that needs quoting in a CMake file.
            build = os.path.join(scratch, "build (asan)")
            write_tests(build, top, ["sub"] if sub else [])
            if sub:
                write_tests(os.path.join(build, "sub"), sub)
            os.makedirs(os.path.join(build, "Testing", "Temporary"))
            with open(os.path.join(build, "Testing", "Temporary", "LastTest.log"), "w", encoding="utf-8") as log:
                log.write(RUNNING_LOG)
            before = testing_files(build)
            run = subprocess.run([sys.executable, CHECKER, ctest, build], capture_output=True, text=True)
            output = run.stdout + run.stderr
            case = "tests %s, sub-folder %s" % (top, sub)
            if run.returncode != status:
                print("FAIL %s: exit %d, expected %d\n%s" % (case, run.returncode, status, output))
                failures += 1
            named = sorted(line.split()[1] for line in run.stdout.splitlines() if "has no time limit" in line)
            if named != sorted(unbounded):
                print("FAIL %s: named %s, expected %s\n%s" % (case, named, unbounded, output))
                failures += 1
            after = testing_files(build)
            if after != before:
                print("FAIL %s: the build's Testing/ changed:\nbefore %s\nafter %s" % (case, before, after))
                failures += 1
    if failures:
        print("%d failures" % failures)
        return 1
    print("all %d cases pass" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
