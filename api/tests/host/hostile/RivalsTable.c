/* The hostile host's table "rivals": two processes that burn to one image
 * path at the same moment. The image is created exclusively when a job
 * begins: exactly one of them succeeds (the other is refused at Prepare, at
 * Burn or in its BurnDone), and keeps its image. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* Exit statuses of a rival. */
enum { kRivalBurned = 0, kRivalRefused = 1, kRivalBroken = 2 };

/* A process of its own with a session over the image recorder: adds the
 * folder, says it is ready on ready, waits for the word on go and burns to
 * image. */
static pid_t StartRival(const char* folder, const char* image, int ready, int go)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    {
        char byte = 'r';
        int result;
        failures = 0; /* the rival's own */
        if (!Start() || AddLocalFolder(folder) != 0 || write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1)
            _exit(kRivalBroken);
        /* Refused at Prepare or Burn (12; or the other one's image, not
         * yet whole, read as the disc at the path), or in BurnDone. */
        result = BurnImage(image);
        Stop();
        _exit(failures != 0 ? kRivalBroken : result == 0 ? kRivalBurned : kRivalRefused);
    }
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
                rivals[r] = StartRival(folder, image, ready[1], go[0]);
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
}
