/* The hostile host's table "walks": what a folder walk leaves out, files of
 * unknown size, boot images. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"
#include "testing/support/ForkAlone.h"

/* A chain of folders whose last entry's path is longer than a path may be. */
static void MakeDeepChain(const char* top)
{
    char name[201];
    int folder;
    int depth;
    memset(name, 'd', 200);
    name[200] = 0;
    mkdir(top, 0755);
    folder = open(top, O_RDONLY | O_DIRECTORY);
    for (depth = 0; depth < PATH_MAX / 200 + 2 && folder >= 0; ++depth) {
        int next;
        mkdirat(folder, name, 0755);
        next = openat(folder, name, O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = next;
    }
    if (folder >= 0) {
        int file = openat(folder, "deep.txt", O_WRONLY | O_CREAT, 0644);
        if (file >= 0) {
            if (write(file, "deep\n", 5) != 5)
                Fail("cannot write the deep file");
            close(file);
        }
        close(folder);
    }
}

typedef struct WalkCase {
    const char* name;
    const char* entry; /* the entry left out, below the walked folder */
    int asNobody;      /* root reads every folder: run as another user */
    int burns;         /* the tree is burned and read back */
} WalkCase;

/* Makes the walked folder "walk/<case>" with good.txt, sub/good2.txt and the
 * hostile entry; the expected tree holds only the good files. */
static void MakeWalk(int index, char* walked)
{
    char entry[PATH_MAX];
    char target[PATH_MAX];
    char name[32];
    snprintf(name, sizeof name, "walk%d", index);
    PathOf(walked, name);
    snprintf(entry, sizeof entry, "%s/good.txt", name);
    WriteFile(entry, 3000, 1);
    snprintf(entry, sizeof entry, "%s/sub/good2.txt", name);
    WriteFile(entry, 5000, 2);
    snprintf(entry, sizeof entry, "%s/", walked);
    switch (index) {
    case 0: /* a dangling link, a link to a file of /proc, a link back up */
    case 2:
    case 3:
        strcat(entry, index == 0 ? "broken" : index == 2 ? "version" : "loop");
        snprintf(target, sizeof target, "%s", index == 0 ? "/nowhere/at/all" : index == 2 ? "/proc/version" : walked);
        if (symlink(target, entry) != 0)
            Fail("symlink");
        break;
    case 1:
        strcat(entry, "pipe");
        mkfifo(entry, 0644);
        break;
    case 4:
        strcat(entry, "deep");
        MakeDeepChain(entry);
        break;
    default:
        strcat(entry, "locked");
        mkdir(entry, 0755);
        snprintf(target, sizeof target, "%s/inside.txt", entry);
        WriteText(target, "inside\n");
        chmod(entry, 0);
        break;
    }
}

static void WalkCaseRun(const WalkCase* c, int index)
{
    char walked[PATH_MAX];
    char expected[PATH_MAX];
    char image[PATH_MAX];
    char target[PATH_MAX];
    int result;
    currentCase = c->name;
    MakeWalk(index, walked);
    PathOf(expected, "expected");
    if (!Exists(expected)) {
        WriteFile("expected/good.txt", 3000, 1);
        WriteFile("expected/sub/good2.txt", 5000, 2);
    }
    if (c->asNobody) {
        snprintf(target, sizeof target, "%s/locked", walked);
        OpenTreeToAll(scratch);
        chmod(target, 0);
        chmod(scratch, 0777);
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            Fail("cannot become another user");
            return;
        }
    }
    if (!Start())
        return;
    result = AddLocalFolder(walked);
    if (result == 0)
        Fail("AddDir answered 0 although %s was left out", c->entry);
    if (!InfoTextsHold(c->entry))
        Fail("no InfoText names %s", c->entry);
    if (!LogHolds(c->entry))
        Fail("no log line names %s", c->entry);
    /* What was added is burned exactly. */
    if (!c->burns) {
        Stop();
        return;
    }
    snprintf(image, sizeof image, "%s/walk%d.iso", c->asNobody ? "/tmp" : scratch, index);
    unlink(image);
    Expect("burn", BurnImage(image), 0);
    ExpectImageHolds(image, expected);
    unlink(image);
    Stop();
}

void WalksTable(void)
{
    /* The deep chain is laid out deeper than ISO 9660 allows: not burned. */
    static const WalkCase cases[] = {
            {"dangling link", "broken", 0, 1},  {"named pipe", "pipe", 0, 1},
            {"file of /proc", "version", 0, 1}, {"link back into the walk", "loop", 0, 1},
            {"path too long", "deep", 0, 0},    {"folder that cannot be read", "locked", 1, 1}};
    static const char* const peers[] = {"osirrox", "diff", NULL};
    char path[PATH_MAX];
    char name[128];
    size_t i;
    RequireTools(peers);
    Watchdog(300);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (cases[i].asNobody) {
            /* In a child: it gives up root for good. */
            pid_t child = ForkAlone();
            int status = 0;
            if (child == 0) {
                failures = 0;
                WalkCaseRun(&cases[i], (int)i);
                _exit(failures == 0 ? 0 : 1);
            }
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                currentCase = cases[i].name;
                Fail("the case failed in its process");
            }
        } else {
            WalkCaseRun(&cases[i], (int)i);
        }
    }

    /* Single files: one whose size the file system does not know is refused
     * like a device. */
    currentCase = "AddFile of /proc";
    if (!Start())
        return;
    Expect("AddFile /proc/version", AddLocalFile("/proc/version", "version"), 8);
    Expect("AddFile /proc/self/status", AddLocalFile("/proc/self/status", "status"), 8);

    /* A boot image that cannot be read fails Prepare. */
    {
        static const char* const boots[] = {"boot/missing.img", "boot/pipe.img", "boot/folder.img"};
        PathOf(path, "boot/pipe.img");
        MakeFolders(path);
        mkfifo(path, 0644);
        PathOf(path, "boot/folder.img");
        mkdir(path, 0755);
        WriteFile("boot/file.txt", 100, 1);
        PathOf(path, "boot/file.txt");
        Expect("AddFile", AddLocalFile(path, "file.txt"), 0);
        for (i = 0; i < sizeof boots / sizeof boots[0]; ++i) {
            ProjectOptions options;
            snprintf(name, sizeof name, "boot image %s", boots[i]);
            currentCase = name;
            GetOptions(&options);
            options.Bootable = 1;
            PathOf(path, boots[i]);
            snprintf(options.BootImage, sizeof options.BootImage, "%s", path);
            Expect("SetOptions", SetOptions(options), 0);
            PathOf(path, "boot.iso");
            unlink(path);
            Expect("SetImageFilePath", SetImageFilePath(path), 0);
            Expect("Prepare", Prepare(), 16);
        }
    }
    Stop();
}
