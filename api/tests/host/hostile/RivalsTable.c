/* The hostile host's table "rivals": two processes that burn to one image
 * path at the same moment. The image is created exclusively when a job
 * begins: exactly one of them succeeds (the other is refused at Prepare, at
 * Burn or in its BurnDone), and keeps its image. So do two first BD-R
 * sessions whose images share a side file's name ("W.img" and "W.iso" both
 * name "W.bdi"), each held at the instant it puts its side file in place
 * until the other got there too: the other one's BurnDone is 12, its image
 * goes, and the one that succeeded is the BD-R its side file records. */
#define _GNU_SOURCE
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"
#include "api/tests/host/HostileSystemCalls.h"
#include "testing/support/ForkAlone.h"

/* Exit statuses of a rival. */
enum { kRivalBurned = 0, kRivalRefused = 1, kRivalBroken = 2 };

/* A rival's project: its session started and the source added, over the
 * image. */
typedef int (*RivalProject)(const char* source, const char* image);

/* What the log line of a rival refused in its BurnDone holds beside the
 * image's path (NULL: any refusal will do). */
static const char* refusedFor;

static int FolderProject(const char* folder, const char* image)
{
    (void)image;
    return Start() && AddLocalFolder(folder) == 0;
}

/* A process of its own with a session over the image recorder: its project
 * made, says it is ready on ready, waits for the word on go and burns to
 * image. */
static pid_t StartRival(RivalProject project, const char* source, const char* image, int ready, int go)
{
    const pid_t pid = ForkAlone();
    if (pid != 0)
        return pid;
    {
        char byte = 'r';
        int result;
        failures = 0; /* the rival's own */
        if (!project(source, image) || write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1)
            _exit(kRivalBroken);
        /* Refused at Prepare or Burn (12; or the other one's image, not
         * yet whole, read as the disc at the path), or in BurnDone. */
        result = BurnImage(image);
        WatchCalls(NULL);
        if (refusedFor != NULL && result != 0 &&
            (strcmp(events.burnError, "The file already exists.") != 0 || !LogHolds(image) || !LogHolds(refusedFor)))
            Fail("refused otherwise: %d, \"%s\"", result, events.burnError);
        Stop();
        _exit(failures != 0 ? kRivalBroken : result == 0 ? kRivalBurned : kRivalRefused);
    }
}

/* ---- two first BD-R sessions whose images share a side file ------------ */

static int placing = -1, placed = -1, held; /* this process held its first side file */

/* Holds the first side file put in place in this process until the word on
 * placed comes, having said so on placing. */
static void HoldTheFirstSideFile(WatchedCall call, int descriptor, const char* name)
{
    const size_t length = name != NULL ? strlen(name) : 0;
    char byte = 'p';
    (void)descriptor;
    if (call != kCallPlace || held || length < 4 || strcmp(name + length - 4, ".bdi") != 0)
        return;
    held = 1;
    if (write(placing, &byte, 1) != 1 || read(placed, &byte, 1) != 1)
        Fail("the rival was not let go on at its side file");
}

/* The file as a first Blu-ray session; the burn held at its side file, and
 * refused only with 12 in BurnDone and a log line naming the side file
 * there already and the image. */
static int FirstBlurayProject(const char* file, const char* image)
{
    WatchCalls(HoldTheFirstSideFile);
    refusedFor = "is there already, for another image than the new";
    return OpenBlurayProject(image, -1) && AddLocalFile(file, "small.bin") == 0;
}

/* A next session of the image, in a process of its own, succeeds. */
static void ExpectNextSession(const char* image, const char* file)
{
    int status = 0;
    const pid_t pid = ForkAlone();
    if (pid == 0) {
        failures = 0;
        if (!OpenBlurayProject(image, 0))
            _exit(2);
        Expect("AddFile", AddLocalFile(file, "next.bin"), 0);
        Expect("burn", BurnImage(image), 0);
        Stop();
        _exit(failures == 0 ? 0 : 1);
    }
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the next session of %s ended with status %d", image, status);
}

static void FirstSessionsSharingASideFile(void)
{
    char file[PATH_MAX], images[2][PATH_MAX], side[PATH_MAX];
    int ready[2], go[2], atPlace[2], goOn[2];
    pid_t rivals[2];
    int burned = 0, refused = 0, r, there = -1;
    char bytes[2] = {'g', 'g'};
    struct pollfd wait;
    currentCase = "two first BD-R sessions whose images share a side file";
    WriteFile("bdr/small.bin", 200000, 4);
    PathOf(file, "bdr/small.bin");
    PathOf(images[0], "bdr/W.img");
    PathOf(images[1], "bdr/W.iso");
    PathOf(side, "bdr/W.bdi");
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(atPlace) != 0 || pipe(goOn) != 0) {
        Fail("pipe");
        return;
    }
    placing = atPlace[1];
    placed = goOn[0];
    for (r = 0; r < 2; ++r)
        rivals[r] = StartRival(FirstBlurayProject, file, images[r], ready[1], go[0]);
    if (read(ready[0], bytes, 1) != 1 || read(ready[0], bytes, 1) != 1 || write(go[1], "gg", 2) != 2)
        Fail("the rivals did not get ready");
    /* Both at their side file (or one refused before it), then on. */
    wait.fd = atPlace[0];
    wait.events = POLLIN;
    for (r = 0; r < 2 && poll(&wait, 1, 60000) == 1 && read(atPlace[0], bytes, 1) == 1; ++r)
        ;
    if (write(goOn[1], "gg", 2) != 2)
        Fail("the rivals were not let go on");
    for (r = 0; r < 2; ++r) {
        int status = 0;
        if (rivals[r] < 0 || waitpid(rivals[r], &status, 0) != rivals[r] || !WIFEXITED(status) ||
            WEXITSTATUS(status) == kRivalBroken) {
            Fail("rival %d ended with status %d", r, status);
            continue;
        }
        if (WEXITSTATUS(status) == kRivalBurned) {
            ++burned;
            there = r;
        } else {
            ++refused;
        }
    }
    Expect("burns that succeeded", burned, 1);
    Expect("burns refused", refused, 1);
    if (there >= 0) {
        if (Exists(images[1 - there]))
            Fail("the image of the burn refused was left");
        ExpectNextSession(images[there], file);
    }
    unlink(images[0]);
    unlink(images[1]);
    unlink(side);
}

void RivalsTable(void)
{
    static const struct {
        const char* name;
        const char* file;
        const char* cue; /* the cue sheet beside it, or NULL */
    } targets[] = {{"two burns to one ISO image", "rival.iso", NULL},
                   {"two burns to one BIN/CUE image", "rival.bin", "rival.cue"}};
    static const char* const peers[] = {"osirrox", "diff", NULL};
    char folder[PATH_MAX], image[PATH_MAX], cue[PATH_MAX];
    size_t i;
    int run;
    RequireTools(peers);
    Watchdog(300);
    currentCase = "set-up";
    WriteFile("src/a.bin", 3 << 20, 1);
    WriteFile("src/b/c.bin", 123457, 2);
    PathOf(folder, "src");
    for (i = 0; i < sizeof targets / sizeof targets[0]; ++i) {
        currentCase = targets[i].name;
        PathOf(image, targets[i].file);
        if (targets[i].cue != NULL)
            PathOf(cue, targets[i].cue);
        for (run = 0; run < 5; ++run) {
            int ready[2], go[2];
            pid_t rivals[2];
            int burned = 0;
            int r;
            char bytes[2] = {'g', 'g'};
            if (pipe(ready) != 0 || pipe(go) != 0) {
                Fail("pipe");
                return;
            }
            for (r = 0; r < 2; ++r)
                rivals[r] = StartRival(FolderProject, folder, image, ready[1], go[0]);
            /* Both are ready: they burn at once. */
            if (read(ready[0], bytes, 1) != 1 || read(ready[0], bytes, 1) != 1 || write(go[1], "gg", 2) != 2)
                Fail("the rivals did not get ready");
            for (r = 0; r < 2; ++r) {
                int status = 0;
                if (rivals[r] < 0 || waitpid(rivals[r], &status, 0) != rivals[r] || !WIFEXITED(status) ||
                    WEXITSTATUS(status) == kRivalBroken) {
                    Fail("run %d: rival %d ended with status %d", run, r, status);
                    continue;
                }
                if (WEXITSTATUS(status) == kRivalBurned)
                    ++burned;
            }
            close(ready[0]);
            close(ready[1]);
            close(go[0]);
            close(go[1]);
            Expect("burns that succeeded", burned, 1);
            /* The one that succeeded has its image, whole. */
            if (targets[i].cue == NULL)
                ExpectImageHolds(image, folder);
            else if (!Exists(image) || !Exists(cue))
                Fail("run %d: the BIN or its cue sheet is gone", run);
            unlink(image);
            if (targets[i].cue != NULL)
                unlink(cue);
        }
    }
    FirstSessionsSharingASideFile();
}
