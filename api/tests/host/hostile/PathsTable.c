/* The hostile host's table "paths": bad image file paths at SetImageFilePath,
 * Prepare and Burn. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

typedef struct PathCase {
    const char* name;
    int setPath; /* SetImageFilePath */
    int prepare; /* Prepare with the path */
    int burn;    /* Burn of a project prepared with a good path */
    int compress;
} PathCase;

static void BadPathOf(int index, char* out, const char* readOnly)
{
    char longName[300];
    size_t i;
    switch (index) {
    case 0:
        out[0] = 0;
        break;
    case 1: /* longer than a path may be */
        PathOf(out, "");
        for (i = strlen(out); i < PATH_MAX + 100; ++i)
            out[i] = i % 100 == 0 ? '/' : 'x';
        strcpy(out + i - 4, ".iso");
        break;
    case 2: /* one name longer than a name may be */
        memset(longName, 'n', sizeof longName - 5);
        strcpy(longName + sizeof longName - 5, ".iso");
        PathOf(out, longName);
        break;
    case 3:
        PathOf(out, "trailing.iso/");
        break;
    case 4:
        PathOf(out, "folder.iso");
        mkdir(out, 0755);
        break;
    case 5:
        PathOf(out, "missing/image.iso");
        break;
    case 6:
        snprintf(out, PATH_MAX, "%s/image.iso", readOnly);
        break;
    case 7:
        PathOf(out, "existing.iso");
        WriteFile("existing.iso", 4 * kSectorSize, 9);
        break;
    default: /* a compressed project makes a DVD image, which no cue sheet describes */
        PathOf(out, "packed.cue");
        break;
    }
}

void PathsTable(void)
{
    static const PathCase cases[] = {{"empty path", 7, 7, 7, 0},
                                     {"path too long", 7, 7, 7, 0},
                                     {"name too long", 7, 7, 7, 0},
                                     {"trailing slash", 10, 10, 10, 0},
                                     {"a folder", 10, 10, 10, 0},
                                     {"missing folder", 0, 9, 9, 0},
                                     {"folder not writable", 0, 140, 140, 0},
                                     {"existing file", 0, 12, 12, 0},
                                     {"cue sheet for a DVD image", 0, 22, 22, 1}};
    char readOnly[PATH_MAX];
    char good[PATH_MAX];
    char bad[2 * PATH_MAX];
    char name[64];
    size_t i;
    int jobs;
    Watchdog(300);
    currentCase = "set-up";
    WriteFile("src/one.txt", 5000, 1);
    if (!MountTmpfs("readonly", 1 << 20, 1, readOnly) || !Start())
        return;
    PathOf(bad, "src/one.txt");
    Expect("AddFile", AddLocalFile(bad, "one.txt"), 0);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const PathCase* c = &cases[i];
        int got;
        currentCase = c->name;
        SetImageOptions(c->compress);
        BadPathOf((int)i, bad, readOnly);
        Expect("SetImageFilePath", SetImageFilePath(bad), c->setPath);
        Expect("Prepare", Prepare(), c->prepare);
        if (GetErrorDeviceName(name, (int)sizeof name) != 0 || strcmp(name, "#:") != 0)
            Fail("the image recorder is not named as the one that failed");
        /* The log names the path (a ".cue" path stands for the BIN beside it). */
        if (bad[0] != 0 && strlen(bad) < 1000) {
            snprintf(good, sizeof good, "%s", bad);
            *strrchr(good, '.') = 0;
            if (!LogHolds(good))
                Fail("no log line names %s", bad);
        }
        /* A project prepared with a good path, then burned to the bad one. */
        snprintf(good, sizeof good, "%s/good%d.iso", scratch, (int)i);
        Expect("SetImageFilePath good", SetImageFilePath(good), 0);
        Expect("Prepare good", Prepare(), 0);
        SetImageFilePath(bad);
        jobs = JobsSoFar();
        got = Burn();
        Expect("Burn", got, c->burn);
        if (got == 0)
            WaitForJobs(jobs + 1);
    }
    currentCase = "tear-down";
    Stop();
}
