#!/usr/bin/env python3
"""Checks that the includes of the source tree run one way through its layers.

    check_layers.py SOURCE_ROOT

Layers, lowest first; a file may include headers of its own layer and of
lower ones:
    records (plain C host records, nothing else of ours), foundation, formats,
    events, platform, devices, filesystems, engine, projects, cddb, api,
    dialogs.
Outside that order:
    admission/    stands apart: admission, foundation and records only.
    api/include/  the public C header: records and api/include only.
    testing/      test support: any layer below api, and testing itself;
                  included only by test code, bench/ and testing/.
    examples/     the example host: api/include and records only.
    bench/        benchmarks: anything.
Test code (a file below a tests/, fuzz/ or bench/ folder of a subsystem)
follows its subsystem's rule and may also include testing/. A tests/ or fuzz/
header is private to its own subsystem's test code.

A forward declaration ("class TaskList;", also inside a namespace block or as
a friend) names a type as much as an include does: a file may not declare a
class or struct that only higher layers define. The higher layers' type
names are those the tree defines: every "class X {" or "struct X : ... {" of
a layer's code (not its test code) counts for its layer, by name alone, since
not every type lives in a namespace of its layer; a name that the
declaring file's own layer or a lower one also defines is not counted.

The files checked are those git tracks below SOURCE_ROOT when it is the top
of a git checkout, whatever else lies on disk (build folders of any name,
files not yet added). Elsewhere (a release tarball) the folders are walked,
leaving out dot-folders, CMakeFiles/ and every folder that holds a
CMakeCache.txt (a CMake build folder, whatever its name) or lies below one.

Of those, the check judges the project's own top-level folders: the ones
named above, and any other that the build compiles. A folder is compiled
when one of the build's CMake files (the top-level ones, cmake/*.cmake, and
those of every folder compiled) names it in add_subdirectory(), in the
QLN_SUBSYSTEMS list or in a path below ${PROJECT_SOURCE_DIR},
${CMAKE_SOURCE_DIR} or ${CMAKE_CURRENT_SOURCE_DIR}; comments do not count.
Such a folder outside the layers fails the check. Every other folder is
left alone: a packaging folder (debian/ with its autopkgtest sources, an
earlier install's headers in debian/tmp/) is no code of the build. A file of
the project's folders that includes a header of such a folder still fails.

Every breach is printed with the file, the line and the include or the
declaration; the exit status is 1 when there is one, 2 for a bad call.
"""
import os
import re
import subprocess
import sys

LAYERS = ["records", "foundation", "formats", "events", "platform", "devices", "filesystems", "engine", "projects", "cddb",
          "api", "dialogs"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
APART = {"admission", "testing", "examples", "bench"}
KNOWN = set(LAYERS) | APART
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
TEST_FOLDERS = {"tests", "fuzz", "bench"}
# Top-level folders that hold no code of ours.
NOT_CODE = {"cmake", "scripts", "testdata"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
# "class X {", "struct X final : public Y {" (a definition) and "class X;"
# (a declaration, not an opaque enumeration).
DEFINITION = re.compile(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::[^;{}()]*)?\{")
DECLARATION = re.compile(r"(?<!\w)(?<!enum )(class|struct)\s+(\w+)\s*;")


def top(path):
    return path.split("/", 1)[0]


def is_test_code(path):
    parts = path.split("/")
    return len(parts) > 2 and any(part in TEST_FOLDERS for part in parts[1:-1])


def describe(folder):
    if folder in RANK:
        return "%s (layer %d)" % (folder, RANK[folder])
    return folder


def breach(source, target):
    """Why source may not include target (paths relative to the root), or None."""
    s, t = top(source), top(target)
    test_code = is_test_code(source)
    if t not in KNOWN:
        return "%s/ has no place in the layers (add it to scripts/check_layers.py)" % t
    if is_test_code(target) and (t != s or not test_code):
        return "%s is test code of %s/; helpers shared across folders belong in testing/" % (target, t)
    if t == "testing":
        if test_code or s in ("testing", "bench"):
            return None
        return "testing/ is for tests, benchmarks and fuzzers only"
    if source.startswith("api/include/"):
        if t == "records" or target.startswith("api/include/"):
            return None
        return "the public header may include only records/ and api/include/"
    if s == "examples":
        if t in ("records", "examples") or target.startswith("api/include/"):
            return None
        return "the example host may include only api/include/ and records/"
    if s == "admission":
        if t in ("admission", "foundation", "records"):
            return None
        return "admission/ stands apart and may include only foundation/ and records/"
    if s == "testing":
        if t in RANK and RANK[t] < RANK["api"]:
            return None
        return "testing/ may include only layers below api"
    if s == "bench":
        return None
    if s in RANK:
        if t in RANK and RANK[t] <= RANK[s]:
            return None
        if t in RANK:
            return "%s may not include the higher layer %s" % (describe(s), describe(t))
        return "%s may not include %s/" % (describe(s), t)
    return None


def naming_rank(source):
    """The highest layer whose types the file may name, or None for no rule."""
    s = top(source)
    if s in RANK:
        return RANK[s]
    if s == "testing":
        return RANK["api"] - 1
    if s == "admission":
        return RANK["foundation"]
    return None


def code_of(root, source):
    """The file's text without comments (their lines kept)."""
    with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
        text = f.read()
    return COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)


def defined_types(root, files):
    """Each class or struct name the layers' code defines: the layers that do."""
    layers = {}
    for source in files:
        if top(source) in RANK and not is_test_code(source):
            for match in DEFINITION.finditer(code_of(root, source)):
                layers.setdefault(match.group(1), set()).add(RANK[top(source)])
    return layers


def declaration_breaches(root, source, types):
    """(line, declaration, reason) of each declaration of a higher layer's type."""
    rank = naming_rank(source)
    if rank is None:
        return []
    text = code_of(root, source)
    found = []
    for match in DECLARATION.finditer(text):
        layers = types.get(match.group(2))
        if layers and min(layers) > rank:
            owner = LAYERS[min(layers)]
            found.append((text.count("\n", 0, match.start()) + 1, "%s %s;" % match.groups(),
                          "%s may not name %s, a type of the higher layer %s"
                          % (describe(top(source)), match.group(2), describe(owner))))
    return found


def resolve(root, source, kind, name):
    """The included file relative to root, or None for a header not of ours."""
    if kind == '"':
        beside = os.path.normpath(os.path.join(os.path.dirname(source), name))
        if not beside.startswith("..") and os.path.isfile(os.path.join(root, beside)):
            return beside.replace(os.sep, "/")
    path = os.path.normpath(name).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, path)) or top(path) in KNOWN:
        return path
    return None


def tracked_files(root):
    """The files git tracks below root when root is the top of a checkout, else None."""
    try:
        top_level = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True,
                                   text=True, check=True).stdout.strip()
        if not top_level or not os.path.samefile(top_level, root):
            return None
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached"], capture_output=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    names = listed.stdout.decode("utf-8", errors="surrogateescape").split("\0")
    # A file deleted but not yet committed is not there to read.
    return sorted(name for name in names if name and os.path.isfile(os.path.join(root, name)))


def walked_files(root):
    """Every file below root outside dot-folders and CMake build folders."""
    for dirpath, dirnames, filenames in os.walk(root):
        if dirpath != root and "CMakeCache.txt" in filenames:
            dirnames[:] = []
            continue
        dirnames[:] = sorted(name for name in dirnames if not name.startswith(".") and name != "CMakeFiles")
        for filename in sorted(filenames):
            yield os.path.relpath(os.path.join(dirpath, filename), root).replace(os.sep, "/")


def listed_files(root):
    files = tracked_files(root)
    return list(files if files is not None else walked_files(root))


def sources(files):
    for path in files:
        if "/" in path and top(path) not in NOT_CODE and path.endswith(SOURCE_SUFFIXES):
            yield path


# A CMake comment (a bracket comment or a line comment) or a quoted argument,
# which may hold a "#".
CMAKE_COMMENT = re.compile(r'"(?:\\.|[^"\\])*"|#\[(=*)\[.*?\]\1\]|#[^\n]*', re.S)
ADD_SUBDIRECTORY = re.compile(r"\badd_subdirectory\s*\(\s*\"?([^\s\")]+)", re.I)
SUBSYSTEM_LIST = re.compile(r"\b(?:set|list)\s*\(\s*(?:(?:APPEND|PREPEND)\s+)?QLN_SUBSYSTEMS\b([^)]*)\)", re.I)
SOURCE_DIR_PATH = re.compile(r"\$\{(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR|Quillon_SOURCE_DIR|CMAKE_CURRENT_SOURCE_DIR|"
                             r"CMAKE_CURRENT_LIST_DIR)\}/([^\s\"';)$]+)")


def is_cmake_file(path):
    return path.rsplit("/", 1)[-1] == "CMakeLists.txt" or path.endswith(".cmake")


def cmake_code(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    return CMAKE_COMMENT.sub(lambda m: m.group(0) if m.group(0).startswith('"') else "", text)


def named_folder(folder, name):
    """The top-level folder that name (relative to folder) lies in, or None."""
    path = os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
    if path == "." or path.startswith("..") or os.path.isabs(path):
        return None
    return top(path)


def folders_named(root, path):
    """The top-level folders that the CMake file at path makes the build compile."""
    folder = os.path.dirname(path)
    code = cmake_code(root, path)
    names = set()
    for match in ADD_SUBDIRECTORY.finditer(code):
        if "$" not in match.group(1):
            names.add(named_folder(folder, match.group(1)))
    for match in SUBSYSTEM_LIST.finditer(code):
        names.update(word.strip('"') for word in match.group(1).split() if "$" not in word)
    for match in SOURCE_DIR_PATH.finditer(code):
        variable, name = match.groups()
        if variable.startswith("CMAKE_CURRENT_"):
            # A cmake/ helper's current source folder is its caller's.
            if variable == "CMAKE_CURRENT_SOURCE_DIR" and not path.endswith("CMakeLists.txt"):
                continue
            names.add(named_folder(folder, name))
        else:
            names.add(named_folder("", name))
    return {name for name in names if name and not name.startswith(".")}


def compiled_folders(root, files):
    """The top-level folders the build compiles: the layers' folders, and
    those the build's CMake files name (from the top-level ones and cmake/
    on, through the CMake files of each folder named)."""
    cmake_files = [path for path in files if is_cmake_file(path)]
    compiled = set(KNOWN)
    scanned = set()
    while True:
        pending = [path for path in cmake_files if path not in scanned and
                   ("/" not in path or top(path) == "cmake" or top(path) in compiled)]
        if not pending:
            return compiled
        for path in pending:
            scanned.add(path)
            compiled |= folders_named(root, path)


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: check_layers.py SOURCE_ROOT", file=sys.stderr)
        return 2
    root = argv[1]
    breaches = 0
    listed = listed_files(root)
    compiled = compiled_folders(root, listed)
    # Folders the build never compiles (debian/ and the like) are not judged.
    files = [path for path in sources(listed) if top(path) in compiled]
    types = defined_types(root, files)
    for source in files:
        if top(source) not in KNOWN:
            print("layer_order: %s: %s/ has no place in the layers (add it to scripts/check_layers.py)"
                  % (source, top(source)))
            breaches += 1
            continue
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, source, match.group(1), match.group(2))
                if target is None:
                    continue
                reason = breach(source, target)
                if reason:
                    print('layer_order: %s:%d includes "%s": %s' % (source, number, match.group(2), reason))
                    breaches += 1
        for number, declaration, reason in declaration_breaches(root, source, types):
            print('layer_order: %s:%d declares "%s": %s' % (source, number, declaration, reason))
            breaches += 1
    if breaches:
        print("layer_order: %d breach(es) of the layers in %d files" % (breaches, len(files)))
        return 1
    print("layer_order: %d files, every include and declaration runs down the layers" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
