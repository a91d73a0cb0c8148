#!/usr/bin/env python3
"""A test forks only while its process has one thread, or its child execs: a
child of a process with several threads inherits the locks other threads
held at the fork (the allocator's, the sanitizers', the library's), and its
next call that takes one never returns. So every fork() in the test code is
qlntest::ForkAlone() (testing/support/ForkAlone.h), which forks once the
process has one thread, or is marked on its line or the three before it with
"fork-execs:" (the child makes system calls only, then execs) or
"fork-one-thread:" (the process is known to have one thread, where
ForkAlone cannot run, as in a signal handler), each followed by why.

  check_forks.py ROOT         checks the tree (the files git tracks there)
  check_forks.py --self-test  proves the check on small trees of its own"""
import os
import re
import subprocess
import sys
import tempfile

FORK = re.compile(r"(?<![\w.>:])fork\s*\(\s*\)")
MARKS = ("fork-execs:", "fork-one-thread:")
GUARD = os.path.join("testing", "support", "ForkAlone.h")


def IsTestCode(path):
    parts = path.split(os.sep)
    return path.endswith((".c", ".cc", ".cpp", ".h")) and (
        "tests" in parts or parts[0] == "testing" or path.endswith("_test.cpp"))


def Files(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True, check=True).stdout
        return [line for line in listed.splitlines() if line]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, names, files in os.walk(root):
            names[:] = [n for n in names if not n.startswith((".", "build"))]
            found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
        return found


def Unmarked(root):
    """The places (file:line) of bare forks without a mark."""
    places = []
    for path in sorted(Files(root)):
        if not IsTestCode(path) or path == GUARD:
            continue
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                lines = source.read().split("\n")
        except OSError:
            continue
        for number, line in enumerate(lines):
            if FORK.search(line) and not any(m in l for l in lines[max(0, number - 3):number + 1] for m in MARKS):
                places.append("%s:%d" % (path, number + 1))
    return places


def SelfTest():
    cases = [
        ("a/tests/x_test.cpp", "pid_t c = fork();\n", False),
        ("a/tests/x_test.cpp", "pid_t c = qlntest::ForkAlone();\n", True),
        ("a/tests/x_test.cpp", "// fork-execs: the child runs /bin/true\npid_t c = fork();\n", True),
        ("a/tests/x.c", "/* fork-one-thread: in the traced child */\n\n\nchild = fork();\n", True),
        ("a/tests/x.c", "/* fork-execs: too far */\n\n\n\nchild = fork();\n", False),
        ("a/Library.cpp", "pid_t c = fork();\n", True),  # not test code
        ("testing/support/ForkAlone.h", "return fork();\n", True),
    ]
    failures = 0
    for path, text, passes in cases:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
            if (not Unmarked(root)) != passes:
                print("check_forks self-test: %s %r: expected %s" % (path, text, "pass" if passes else "fail"))
                failures += 1
    return failures


def main():
    if sys.argv[1:] == ["--self-test"]:
        return 1 if SelfTest() else 0
    places = Unmarked(sys.argv[1])
    for place in places:
        print("%s: a test forks without qlntest::ForkAlone() and without a fork-execs: or fork-one-thread: mark"
              % place)
    return 1 if places else 0


if __name__ == "__main__":
    sys.exit(main())
