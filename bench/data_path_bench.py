#!/usr/bin/env python3
"""The data path end to end: a folder tree written into an ISO image through
the library's exported functions (the export_burn host), timed in the same
run and alternating with the field's image builders and with a plain copy of
every file's bytes as the floor.

  data_path_bench.py tree DEST [--files N] [--folders N] [--min-size B]
                               [--max-size B] [--seed S] [--special]
      writes a generated tree into DEST (which must not exist).
  data_path_bench.py run TREE --host PATH [--floor PATH] [--udf] [--runs N]
                               [--cpus LIST] [--work DIR] [--only NAMES]
      times every tool on TREE, alternating, with a warm page cache, and
      prints medians (of five rounds unless --runs says otherwise), CPU
      time per GB, peak memory and the ratios of ours to the others.
      The floor is one process that reads every file once: the
      read_every_file program that --floor names, else tar. --udf adds our
      UDF project and genisoimage -udf.
  data_path_bench.py cases --host PATH --floor PATH [--runs N] [--work DIR]
      the cases of record in one run: a tree of 20,000 files of about 1 GB
      and one of 100,000 small files (both generated under the work folder
      when missing), ours against genisoimage and the floor, medians of
      --runs rounds (5).
  data_path_bench.py readback TREE --host PATH [--runs N] [--cpus LIST]
                               [--work DIR]
      makes a Rock Ridge image of TREE (xorriso) and times reading it back
      through the image-file drive against the peers, the same way: the
      whole tree by ImportFile against osirrox -extract, and the disc by
      CreateImage against cp.

Presets for `tree`: --preset small (20,000 files of 1-100 KB in 4,300
folders, about 1 GB), job1k (the small job: 1,000 files of 1-100 KB in 215
folders), many (100,000 files of 1 KB), large (4 files of 1 GB).
Trees belong under /tmp, never in the source tree.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PRESETS = {
    "small": dict(files=20000, folders=4300, min_size=1024, max_size=102400),
    "job1k": dict(files=1000, folders=215, min_size=1024, max_size=102400),
    "many": dict(files=100000, folders=1000, min_size=1024, max_size=1024),
    "large": dict(files=4, folders=0, min_size=1 << 30, max_size=1 << 30),
}

# Folders deeper than this would need ISO 9660 relocation, which the tools
# do differently; the tree stays within it.
MAX_DEPTH = 6


def make_tree(dest, files, folders, min_size, max_size, seed, special):
    rng = random.Random(seed)
    os.makedirs(dest)
    paths = [("", 0)]  # (relative folder, depth)
    for i in range(folders):
        while True:
            parent, depth = paths[rng.randrange(len(paths))]
            if depth < MAX_DEPTH:
                break
        rel = os.path.join(parent, "d%04d" % i)
        os.mkdir(os.path.join(dest, rel))
        paths.append((rel, depth + 1))
    total = 0
    for i in range(files):
        parent = paths[rng.randrange(len(paths))][0]
        size = rng.randint(min_size, max_size)
        write_file(os.path.join(dest, parent, "f%06d.bin" % i), size, rng)
        total += size
    if special:
        # Edge cases of the data path: empty files, whole sectors, one byte
        # past a sector and past a 64 KB packet, a file of several MB, names
        # outside ASCII and a long one.
        for name, size in [("empty", 0), ("sector", 2048), ("sector+1", 2049), ("packet", 65536),
                           ("packet+1", 65537), ("several.bin", 5 * 1048576 + 123),
                           ("Gr\u00fc\u00dfe caf\u00e9.txt", 3000), ("\u65e5\u672c.txt", 10),
                           ("a name longer than sixty-four characters for the joliet long option.txt", 4097)]:
            write_file(os.path.join(dest, name), size, rng)
            total += size
        os.makedirs(os.path.join(dest, "empty folder"))
    return total


def write_file(path, size, rng):
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, 1 << 24)
            f.write(rng.randbytes(n))
            left -= n


def tree_bytes(tree):
    total = 0
    count = 0
    for root, _, names in os.walk(tree):
        for name in names:
            total += os.lstat(os.path.join(root, name)).st_size
            count += 1
    return total, count


def warm(tree):
    """Reads every file once so that all runs find the tree in the page cache."""
    for root, _, names in os.walk(tree):
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                while f.read(1 << 20):
                    pass


def prime(path, size):
    """Writes and removes a file of the output's size, so that the memory the
    outputs take is set free before the first timed run and not charged to
    whichever tool runs first."""
    block = bytes(1 << 20)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= len(block)
    os.remove(path)
    subprocess.run(["sync"], check=False)


def timed(command, cpus):
    """Wall seconds, output and peak resident memory (KB) of one run; the
    caller takes the CPU time from os.times(), which counts every waited-for
    descendant."""
    if cpus:
        command = ["taskset", "-c", cpus] + command
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        child = subprocess.Popen(command, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        text, errors = out.read(), err.read()
    if child.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(command), text.decode(errors="replace"),
                                         errors.decode(errors="replace")))
    return wall, text, usage.ru_maxrss


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def race(tools, out, size, runs, cpus, out_is_folder=False):
    """Times the tools alternating, each writing out (removed before every
    run; created as an empty folder when out_is_folder), and prints the
    medians and the ratios of ours ("quillon") to the others."""
    names = list(tools)
    walls = {n: [] for n in names}
    cpu_times = {n: [] for n in names}
    peaks = {n: 0 for n in names}
    for r in range(runs):
        # Each round starts with a different tool, so no tool always runs
        # right after the same one.
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            remove(out)
            if out_is_folder:
                os.mkdir(out)
            subprocess.run(["sync"], check=False)
            before = os.times()
            wall, _, peak = timed(tools[name], cpus)
            after = os.times()
            peaks[name] = max(peaks[name], peak)
            cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
            walls[name].append(wall)
            cpu_times[name].append(cpu)
            print("  round %d %-12s wall %7.3f s  cpu %7.3f s" % (r + 1, name, wall, cpu), flush=True)
    remove(out)
    print("load after: %s" % (os.getloadavg(),))
    gb = size / 1e9
    med = {n: statistics.median(walls[n]) for n in names}
    print("%-16s %10s %10s %12s %12s %12s" % ("tool", "wall (s)", "cpu (s)", "cpu s / GB", "MB/s", "peak (MB)"))
    for n in names:
        c = statistics.median(cpu_times[n])
        print("%-16s %10.3f %10.3f %12.3f %12.1f %12.1f" % (n, med[n], c, c / gb, size / 1e6 / med[n],
                                                          peaks[n] / 1024))
    pairs = [("quillon", n) for n in names if not n.startswith("quillon")] + [("quillon-udf", "genisoimage-udf")]
    for ours, theirs in pairs:
        if ours in med and theirs in med:
            print("ratio %s / %-16s time %.2f  peak memory %.2f" %
                  (ours, theirs, med[ours] / med[theirs], peaks[ours] / peaks[theirs]))


def run(args):
    tree = os.path.abspath(args.tree)
    size, count = tree_bytes(tree)
    work = args.work
    os.makedirs(work, exist_ok=True)
    out = os.path.join(work, "out.img")
    tools = {
        "quillon": [args.host, tree, out],
        "genisoimage": ["genisoimage", "-quiet", "-J", "-R", "-joliet-long", "-o", out, tree],
        "xorriso": ["xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", out, tree],
        # The floor: one process that reads every file once and writes it.
        "floor": [args.floor, tree, out] if args.floor else ["tar", "-cf", out, "-C", tree, "."],
    }
    if args.udf:
        tools["quillon-udf"] = [args.host, "--udf", tree, out]
        tools["genisoimage-udf"] = ["genisoimage", "-quiet", "-udf", "-o", out, tree]
    if args.only:
        tools = {k: v for k, v in tools.items() if k in args.only.split(",")}
    print("tree %s: %d files, %.3f GB; cpus %s; load before: %s" %
          (tree, count, size / 1e9, args.cpus or "all", os.getloadavg()))
    warm(tree)
    prime(out, size)
    race(tools, out, size, args.runs, args.cpus)


def readback(args):
    tree = os.path.abspath(args.tree)
    size, count = tree_bytes(tree)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    image = os.path.join(work, "disc.iso")
    remove(image)
    subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-o", image, tree], check=True,
                   stderr=subprocess.DEVNULL)
    image_size = os.path.getsize(image)
    print("image of %s: %d files, %.3f GB in the tree, %.3f GB image; cpus %s; load before: %s" %
          (tree, count, size / 1e9, image_size / 1e9, args.cpus or "all", os.getloadavg()))
    warm(work)
    # Both extractions hold the tree: checked once before timing.
    ours = os.path.join(work, "ours.d")
    theirs = os.path.join(work, "theirs.d")
    for path in (ours, theirs):
        remove(path)
    os.mkdir(ours)
    timed([args.host, "--import", image, ours], "")
    timed(["osirrox", "-indev", image, "-extract", "/", theirs], "")
    if subprocess.run(["diff", "-r", ours, theirs], stdout=subprocess.DEVNULL).returncode != 0:
        sys.exit("the imported tree differs from osirrox's extraction")
    remove(ours)
    remove(theirs)
    out = os.path.join(work, "out.d")
    print("ImportFile of the whole tree against osirrox -extract:")
    race({"quillon": [args.host, "--import", image, out],
          "osirrox": ["osirrox", "-indev", image, "-extract", "/", out]}, out, size, args.runs, args.cpus,
         out_is_folder=True)
    out = os.path.join(work, "out.iso")
    print("CreateImage against cp:")
    race({"quillon": [args.host, "--copy-image", image, out],
          "cp": ["cp", image, out]}, out, image_size, args.runs, args.cpus)
    remove(image)


def cases(args):
    """The cases of record, one after the other in one run."""
    trees = [("small", os.path.join(args.work, "tree-20k"), False),
             ("many", os.path.join(args.work, "tree-100k"), True)]
    for preset, tree, udf in trees:
        if not os.path.isdir(tree):
            make_tree(tree, seed=1, special=False, **PRESETS[preset])
        print("== %s" % preset, flush=True)
        run(argparse.Namespace(tree=tree, host=args.host, floor=args.floor, udf=udf, runs=args.runs, cpus="",
                               work=os.path.join(args.work, "out"), only="quillon,genisoimage,floor,quillon-udf,"
                               "genisoimage-udf"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    t = sub.add_parser("tree")
    t.add_argument("dest")
    t.add_argument("--preset", choices=sorted(PRESETS))
    t.add_argument("--files", type=int, default=20000)
    t.add_argument("--folders", type=int, default=4300)
    t.add_argument("--min-size", type=int, default=1024)
    t.add_argument("--max-size", type=int, default=102400)
    t.add_argument("--seed", type=int, default=1)
    t.add_argument("--special", action="store_true")
    for name in ("run", "readback"):
        r = sub.add_parser(name)
        r.add_argument("tree")
        r.add_argument("--host", required=True)
        r.add_argument("--runs", type=int, default=5)
        r.add_argument("--cpus", default="")
        r.add_argument("--work", default="/tmp/qln-bench-work")
        if name == "run":
            r.add_argument("--only", default="")
            r.add_argument("--floor", default="")
            r.add_argument("--udf", action="store_true")
    c = sub.add_parser("cases")
    c.add_argument("--host", required=True)
    c.add_argument("--floor", required=True)
    c.add_argument("--runs", type=int, default=5)
    c.add_argument("--work", default="/tmp/qln-bench-cases")
    args = parser.parse_args()
    if args.command == "tree":
        shape = dict(files=args.files, folders=args.folders, min_size=args.min_size, max_size=args.max_size)
        if args.preset:
            shape = PRESETS[args.preset]
        total = make_tree(args.dest, seed=args.seed, special=args.special, **shape)
        print("%s: %d bytes" % (args.dest, total))
    elif args.command == "readback":
        readback(args)
    elif args.command == "cases":
        cases(args)
    else:
        run(args)


if __name__ == "__main__":
    main()
