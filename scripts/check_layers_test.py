#!/usr/bin/env python3
"""Proves the layer check: each case lays out a small tree in a temporary
folder, one file including one header (or declaring a type that another file
defines), runs check_layers.py on it and expects it to pass, or to fail
naming the file and the include or the declared type (or the file alone when
its folder has no place in the layers). Further cases prove which files it
reads: those git tracks in a checkout, and in a tree without git every folder
but a build folder of any name; and which folders it judges: the layers' and
those the build's CMake files compile, never a packaging folder (debian/)."""
import os
import shutil
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# (including file, include as written, passes)
CASES = [
    ("devices/a.cpp", '"foundation/b.h"', True),
    ("devices/a.cpp", '"formats/b.h"', True),
    ("formats/a.h", '"foundation/b.h"', True),
    ("formats/a.h", '"events/b.h"', False),
    ("devices/a.cpp", '"devices/c.h"', True),
    ("events/a.cpp", '"records/b.h"', True),
    ("records/a.h", '"b.h"', True),  # beside the including file
    ("devices/a.cpp", '"not_ours.h"', True),  # not in the tree: a system header
    ("devices/tests/a_test.cpp", '"testing/devices/b.h"', True),
    ("devices/tests/a_test.cpp", '"devices/tests/b.h"', True),
    ("devices/fuzz/fuzz_a.cpp", '"testing/b.h"', True),
    ("testing/a.h", '"projects/b.h"', True),
    ("bench/a.cpp", '"testing/b.h"', True),
    ("admission/a.cpp", '"foundation/b.h"', True),
    ("examples/a.c", '"api/include/b.h"', True),
    ("api/include/a.h", '"records/b.h"', True),
    ("devices/a.cpp", '"api/b.h"', False),
    ("devices/a.cpp", "<api/b.h>", False),
    ("foundation/a.h", '"events/b.h"', False),
    ("records/a.h", '"foundation/b.h"', False),
    ("records/a.h", '"../foundation/b.h"', False),
    ("engine/a.cpp", '"testing/b.h"', False),
    ("devices/tests/a_test.cpp", '"filesystems/b.h"', False),
    ("engine/tests/a_test.cpp", '"devices/tests/b.h"', False),
    ("devices/a.cpp", '"devices/tests/b.h"', False),
    ("testing/a.h", '"api/b.h"', False),
    ("admission/a.cpp", '"devices/b.h"', False),
    ("devices/a.cpp", '"admission/b.h"', False),
    ("examples/a.c", '"foundation/b.h"', False),
    ("api/include/a.h", '"foundation/b.h"', False),
    ("widgets/a.cpp", '"foundation/b.h"', False),  # a folder the build adds, outside the layers
    ("devices/a.cpp", '"debian/b.h"', False),  # the build's code reaching into a packaging folder
]

# (declaring file, its text, defining file, its text, passes): a forward
# declaration names the type its defining file's layer owns.
TASK_LIST = "class TaskList {\npublic:\n    int size = 0;\n};\n"
DECLARATION_CASES = [
    ("devices/a.h", "class TaskList;\n", "engine/TaskList.h", TASK_LIST, False),
    ("devices/a.h", "struct TaskList;\n", "engine/TaskList.h", "struct TaskList : Base {\n};\n", False),
    ("devices/a.h", "namespace Projects {\nclass TaskList;\n}\n", "engine/TaskList.h",
     "namespace Projects {\nclass TaskList final {\n};\n}\n", False),
    ("devices/a.h", "class A {\n    friend class TaskList;\n};\n", "engine/TaskList.h", TASK_LIST, False),
    ("devices/tests/a_test.cpp", "class TaskList;\n", "engine/TaskList.h", TASK_LIST, False),
    ("engine/a.h", "class TaskList;\n", "engine/TaskList.h", TASK_LIST, True),
    ("projects/a.h", "class TaskList;\n", "engine/TaskList.h", TASK_LIST, True),
    ("testing/a.h", "class TaskList;\n", "engine/TaskList.h", TASK_LIST, True),
    ("devices/a.h", "class FXApp;\n", "engine/TaskList.h", TASK_LIST, True),  # not a type of ours
    ("devices/a.h", "// class TaskList;\n/* class TaskList; */\n", "engine/TaskList.h", TASK_LIST, True),
    ("devices/a.h", "enum class TaskList;\n", "engine/TaskList.h", TASK_LIST, True),
    ("devices/a.h", "class TaskList;\n", "engine/tests/Fake.h", TASK_LIST, True),  # test code defines nothing
    ("devices/a.h", "class TaskList;\nclass TaskList {\n};\n", "engine/TaskList.h", TASK_LIST, True),
]


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def run_case(source, include, passes):
    with tempfile.TemporaryDirectory(prefix="qln-layers-") as root:
        name = include[1:-1]
        header = os.path.normpath(os.path.join(os.path.dirname(source), name)) if name.startswith(".") else name
        if name != "not_ours.h":
            target = header if include[0] == "<" or "/" in name else os.path.join(os.path.dirname(source), name)
            write(root, target, "#pragma once\n")
        write(root, source, "// fixture\n#include %s\n" % include)
        write(root, "CMakeLists.txt", "add_subdirectory(%s)\n" % top_layer(source))
        result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        output = result.stdout + result.stderr
        if passes:
            if result.returncode != 0:
                return "expected to pass:\n" + output
            return None
        if result.returncode != 1:
            return "expected to fail with status 1, got %d:\n%s" % (result.returncode, output)
        named = source in output and (name in output or "has no place" in output)
        if not named:
            return "the message does not name the file and the include:\n" + output
        return None


def run_declaration_case(source, text, definer, definition, passes):
    with tempfile.TemporaryDirectory(prefix="qln-layers-") as root:
        write(root, definer, definition)
        write(root, source, text)
        result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        output = result.stdout + result.stderr
        if passes:
            return None if result.returncode == 0 else "expected to pass:\n" + output
        if result.returncode != 1:
            return "expected to fail with status 1, got %d:\n%s" % (result.returncode, output)
        if source not in output or "TaskList" not in output or top_layer(definer) not in output:
            return "the message does not name the file, the type and its layer:\n" + output
        return None


def top_layer(path):
    return path.split("/", 1)[0]


# Which files the check reads: (case, with git, files tracked (or all files
# without git), files left untracked, passes). The file that breaks the
# layers includes a higher layer's header; the build folders carry the names
# a packager's or a developer's build gives them.
GOOD = ("devices/a.cpp", '#include "foundation/b.h"\n')
HEADER = ("foundation/b.h", "#pragma once\n")
BAD = '#include "api/c.h"\n'
CACHE = "# a CMake build folder\n"
# The top-level CMakeLists.txt of the cases below: the folders that break the
# layers are compiled, so that only the choice of files read lets them pass.
BUILT = ("CMakeLists.txt", "add_subdirectory(obj-x86_64-linux-gnu)\nadd_subdirectory(out)\nadd_subdirectory(CMakeFiles)\n")


def subsystems(more=""):
    """A top-level CMakeLists.txt that adds its list of subsystems."""
    return ("CMakeLists.txt", "set(QLN_SUBSYSTEMS foundation\n    devices)\n%sforeach(subsystem ${QLN_SUBSYSTEMS})\n"
            "  add_subdirectory(${subsystem})\nendforeach()\n" % more)


SMOKE = '#include <quillon/QlnSDK.h>\n#include "api/c.h"\nint main(void) { return Initialize("", 0, 1); }\n'
FILES_CASES = [
    ("a build folder of another name is not read", False,
     [BUILT, GOOD, HEADER, ("obj-x86_64-linux-gnu/CMakeCache.txt", CACHE), ("obj-x86_64-linux-gnu/gen/x.cpp", BAD)], [],
     True),
    ("a build folder nested in another is not read", False,
     [BUILT, GOOD, HEADER, ("out/debug/CMakeCache.txt", CACHE), ("out/debug/devices/x.cpp", BAD)], [], True),
    ("an in-source build's CMakeFiles/ is not read", False,
     [BUILT, GOOD, HEADER, ("CMakeCache.txt", CACHE), ("CMakeFiles/3.25/CompilerIdCXX/x.cpp", BAD)], [], True),
    ("without git, a breach outside a build folder is found", False,
     [GOOD, HEADER, ("devices/x.cpp", BAD)], [], False),
    ("without git, a folder that no build marks is read", False,
     [BUILT, GOOD, HEADER, ("obj-x86_64-linux-gnu/gen/x.cpp", BAD)], [], False),
    ("in a checkout, an untracked file is not read", True,
     [BUILT, GOOD, HEADER], [("obj-x86_64-linux-gnu/gen/x.cpp", BAD), ("devices/x.cpp", BAD)], True),
    ("in a checkout, a tracked breach is found", True, [GOOD, HEADER, ("devices/x.cpp", BAD)], [], False),
    ("in a checkout, a tracked file in a build folder is read", True,
     [BUILT, GOOD, HEADER, ("obj-x86_64-linux-gnu/CMakeCache.txt", CACHE), ("obj-x86_64-linux-gnu/x.cpp", BAD)], [],
     False),
    # Packaging folders: git-buildpackage keeps debian/ in the checkout, a
    # tarball carries it, an earlier install leaves headers in debian/tmp/.
    ("in a checkout, debian/'s autopkgtest sources are left alone", True,
     [subsystems(), GOOD, HEADER, ("debian/tests/smoke.c", SMOKE), ("debian/tests/control", "Tests: smoke\n")], [], True),
    ("without git, an earlier install's headers in debian/tmp/ are left alone", False,
     [subsystems(), GOOD, HEADER, ("debian/tests/smoke.c", SMOKE),
      ("debian/tmp/usr/include/quillon/QlnSDK.h", '#include "records/a.h"\n#include "api/c.h"\n')], [], True),
    ("a folder named only in comments is left alone", False,
     [("CMakeLists.txt", "# add_subdirectory(widgets) once it builds\nadd_subdirectory(devices)  # not widgets/\n"
       "#[[ set(QLN_SUBSYSTEMS widgets) ]]\n"), GOOD, HEADER, ("widgets/x.cpp", GOOD[1])], [], True),
    # A folder outside the layers that the build compiles fails, however
    # the build names it.
    ("a folder among the subsystems outside the layers fails", False,
     [subsystems("list(APPEND QLN_SUBSYSTEMS widgets)\n"), GOOD, HEADER, ("widgets/x.cpp", GOOD[1])], [], False),
    ("in a checkout, a folder added outside the layers fails", True,
     [("CMakeLists.txt", "add_subdirectory(devices)\nadd_subdirectory( widgets )\n"), GOOD, HEADER,
      ("widgets/x.cpp", GOOD[1])], [], False),
    ("a folder added after a quoted '#' fails", False,
     [("CMakeLists.txt", 'message(STATUS "step #1") add_subdirectory(widgets)\n'), GOOD, HEADER,
      ("widgets/x.cpp", GOOD[1])], [], False),
    ("a folder whose sources a subsystem compiles fails", False,
     [("CMakeLists.txt", "add_subdirectory(devices)\n"),
      ("devices/CMakeLists.txt", "add_library(d a.cpp ${PROJECT_SOURCE_DIR}/widgets/x.cpp)\n"), GOOD, HEADER,
      ("widgets/x.cpp", GOOD[1])], [], False),
    ("a folder a subsystem reaches through its parent fails", False,
     [("CMakeLists.txt", "add_subdirectory(devices)\n"),
      ("devices/CMakeLists.txt", 'add_library(d a.cpp "${CMAKE_CURRENT_SOURCE_DIR}/../widgets/x.cpp")\n'), GOOD,
      HEADER, ("widgets/x.cpp", GOOD[1])], [], False),
]


def git(root, *args):
    subprocess.run(["git", "-C", root, "-c", "user.name=layers", "-c", "user.email=layers@localhost", *args],
                   check=True, capture_output=True)


def run_files_case(with_git, tracked, untracked, passes):
    with tempfile.TemporaryDirectory(prefix="qln-layers-") as root:
        for path, text in tracked:
            write(root, path, text)
        if with_git:
            git(root, "init", "-q")
            git(root, "add", ".")
            git(root, "commit", "-q", "-m", "tree")
        for path, text in untracked:
            write(root, path, text)
        result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        output = result.stdout + result.stderr
        if passes:
            return None if result.returncode == 0 else "expected to pass:\n" + output
        if result.returncode != 1 or "x.cpp" not in output:
            return "expected to fail naming x.cpp, got status %d:\n%s" % (result.returncode, output)
        return None


def main():
    failures = 0
    for source, include, passes in CASES:
        problem = run_case(source, include, passes)
        if problem:
            failures += 1
            print("FAIL %s includes %s: %s" % (source, include, problem))
    for source, text, definer, definition, passes in DECLARATION_CASES:
        problem = run_declaration_case(source, text, definer, definition, passes)
        if problem:
            failures += 1
            print("FAIL %s declaring %r beside %s: %s" % (source, text, definer, problem))
    total = len(CASES) + len(DECLARATION_CASES)
    for case, with_git, tracked, untracked, passes in FILES_CASES:
        if with_git and shutil.which("git") is None:
            print("SKIP %s: git is not installed" % case)
            continue
        total += 1
        problem = run_files_case(with_git, tracked, untracked, passes)
        if problem:
            failures += 1
            print("FAIL %s: %s" % (case, problem))
    print("%d passed, %d failed" % (total - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
