/* The hostile host's table "images": image files on a full disk, aborted
 * burns, what a burn writes. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* Fills the tmpfs at mounted so that size bytes less one sector still fit. */
static int LeaveRoomFor(const char* mounted, unsigned long long size)
{
    char filler[PATH_MAX];
    struct statvfs status;
    unsigned long long room;
    FILE* file;
    snprintf(filler, sizeof filler, "%s/filler", mounted);
    unlink(filler);
    if (statvfs(mounted, &status) != 0)
        return 0;
    room = (unsigned long long)status.f_bavail * status.f_frsize;
    if (room < size)
        return 0;
    file = fopen(filler, "wb");
    if (file == NULL)
        return 0;
    /* The room left is the image less its last sector, rounded down to the
     * file system's block. */
    {
        unsigned long long left = size - kSectorSize;
        unsigned long long fill = room - (left - left % status.f_frsize);
        static char block[65536];
        while (fill > 0) {
            size_t piece = fill < sizeof block ? (size_t)fill : sizeof block;
            if (fwrite(block, 1, piece, file) != piece)
                break;
            fill -= piece;
        }
    }
    fclose(file);
    return 1;
}

void ImagesTable(void)
{
    static const struct {
        const char* name;
        const char* file; /* image file name on the small file system */
        int compress;
    } full[] = {{"ISO image on a full disk", "full.iso", 0},
                {"BIN/CUE image on a full disk", "full.bin", 0},
                {"DVD image on a full disk", "full-dvd.iso", 1}};
    char mounted[PATH_MAX];
    char image[PATH_MAX];
    char path[PATH_MAX];
    char expected[PATH_MAX];
    size_t i;
    static const char* const peers[] = {"osirrox", "diff", NULL};
    RequireTools(peers);
    Watchdog(300);
    currentCase = "set-up";
    WriteFile("src/a.bin", 300000, 1);
    WriteFile("src/b/c.bin", 123457, 2);
    PathOf(expected, "src");
    if (!MountTmpfs("small", 8 << 20, 0, mounted) || !Start())
        return;
    Expect("AddDir", AddLocalFolder(expected), 0);

    /* A burn that succeeds writes exactly the project. */
    currentCase = "a burn that succeeds";
    PathOf(image, "whole.iso");
    Expect("burn", BurnImage(image), 0);
    ExpectImageHolds(image, expected);

    for (i = 0; i < sizeof full / sizeof full[0]; ++i) {
        double size = 0;
        char bin[PATH_MAX];
        currentCase = full[i].name;
        SetImageOptions(full[i].compress);
        snprintf(image, sizeof image, "%s/%s", mounted, full[i].file);
        SetImageFilePath(image);
        /* The size of the image: a burn to the big disk first. */
        PathOf(path, "measure.iso");
        unlink(path);
        if (BurnImage(path) != 0) {
            Fail("the measuring burn failed");
            continue;
        }
        {
            struct stat status;
            if (stat(path, &status) == 0)
                size = (double)status.st_size;
            unlink(path);
        }
        if (strstr(full[i].file, ".bin") != NULL)
            size = size / kSectorSize * 2352; /* the BIN holds whole sectors */
        if (!LeaveRoomFor(mounted, (unsigned long long)size)) {
            Fail("cannot leave room for %.0f bytes", size);
            continue;
        }
        Expect("a burn whose last sector does not fit", BurnImage(image), -1);
        /* The write that failed names its cause, the system's text. */
        if (strstr(events.burnError, ": No space left on device") == NULL)
            Fail("BurnDone does not name the full disk: \"%s\"", events.burnError);
        {
            char line[PATH_MAX + 128];
            snprintf(line, sizeof line, "Error: The image file could not be written: %s (No space left on device)",
                     image);
            if (!LogHolds(line))
                Fail("the log does not name the full disk in: %s", line);
        }
        Expect("the partial image is removed", Exists(image), 0);
        snprintf(bin, sizeof bin, "%s", image);
        strcpy(bin + strlen(bin) - 4, ".cue");
        Expect("no cue sheet is left", Exists(bin), 0);
        snprintf(path, sizeof path, "%s/filler", mounted);
        unlink(path);
        if (strstr(full[i].file, ".bin") != NULL) {
            /* Room for the whole BIN, none for its cue sheet: the burn
             * fails with the write error of its BIN, naming the cause, and
             * nothing is left. */
            currentCase = "a cue sheet on a full disk";
            if (!LeaveRoomFor(mounted, ((unsigned long long)size + 4095) / 4096 * 4096 + kSectorSize)) {
                Fail("cannot leave room for %.0f bytes", size);
                continue;
            }
            Expect("a burn whose cue sheet does not fit", BurnImage(image), -1);
            if (strcmp(events.burnError, "Write error: No space left on device") != 0)
                Fail("BurnDone does not name the full disk: \"%s\"", events.burnError);
            {
                char line[PATH_MAX + 128];
                snprintf(line, sizeof line, "Error: The cue sheet could not be written: %s (No space left on device)",
                         bin);
                if (!LogHolds(line))
                    Fail("the log does not name the full disk in: %s", line);
            }
            Expect("the image is removed", Exists(image), 0);
            Expect("no cue sheet is left", Exists(bin), 0);
            unlink(path);
        }
    }
    SetImageOptions(0);

    /* An aborted burn removes the image it began. */
    currentCase = "an aborted burn";
    WriteFile("src/big.bin", 100 << 20, 3);
    PathOf(path, "src/big.bin");
    Expect("AddFile", AddLocalFile(path, "big.bin"), 0);
    PathOf(image, "aborted.iso");
    ClearEvents();
    Expect("SetImageFilePath", SetImageFilePath(image), 0);
    Expect("Prepare", Prepare(), 0);
    {
        int jobs;
        int tries;
        jobs = JobsSoFar();
        Expect("Burn", Burn(), 0);
        /* Aborted once the image has begun. */
        for (tries = 0; tries < 20000 && !Exists(image); ++tries)
            usleep(500);
        Expect("Abort", Abort(), 0);
        WaitForJobs(jobs + 1);
    }
    Expect("the aborted burn failed", events.burnFailed, 1);
    Expect("the partial image is removed", Exists(image), 0);

    /* A source file that shrinks after it was added fails the burn. */
    currentCase = "a file that shrinks";
    if (truncate(path, 1000) != 0)
        Fail("truncate");
    PathOf(image, "shrunk.iso");
    Expect("burn", BurnImage(image), -1);
    Expect("the partial image is removed", Exists(image), 0);
    Stop();
}
