/* A careless and hostile host of the library: a plain C99 program over the
 * exported functions that calls them as no well-behaved host would, and
 * checks that every call either works or answers a clear code, that nothing
 * blocks without a bound, and that no burn reports success with an image
 * other than its project.
 *
 * Usage: api_hostile_host TABLE, one table per run, each in its own file of
 * hostile/ over the harness of HostileHarness.h:
 *   reentry  every exported function called from every kind of callback: on
 *            the thread inside the library (AddFile, CreateDir, RemoveFile,
 *            CompareFilesForArrangement), from GetText, from the event thread
 *            and from GetText on the job thread
 *   paths    bad image file paths at SetImageFilePath, Prepare and Burn
 *   values   host values beyond the fields they land in
 *   walks    what a folder walk leaves out, files of unknown size, boot images
 *   images   image files on a full disk, aborted burns, what a burn writes
 *   inputs   files the library reads: unbounded, blocking, not regular;
 *            MPEG files of a Video CD that never end
 *   outputs  files the read-back jobs write: never over a file that is
 *            there (the image they read, its cue sheet, a named pipe); the
 *            project's own tree imported from its sources
 *   aborts   Abort during Prepare; DeInitialize from the job thread
 *   arguments NULL pointers, sizes and paths of the disc reading and job
 *            exports
 *   rivals   two processes that burn to one image path at the same moment
 *   outcomes what the host hears of a job and a text, however slow or
 *            empty its callbacks: DeInitialize during a burn, empty
 *            texts, the size a call answering 26 asks for, names that are
 *            not UTF-8
 *   processes a host that forks while it holds a session, and one that
 *            exits during a burn without DeInitialize
 *   kills    a process killed in the middle of a BD-R session, then the
 *            next job on its image
 * Runs as root (it mounts small tmpfs file systems in a private mount
 * namespace). Exit status 0 when every check passed. */
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>

#include "api/tests/host/HostileHarness.h"

int main(int argc, char** argv)
{
    static const struct {
        const char* name;
        void (*run)(void);
    } tables[] = {{"reentry", ReentryTable}, {"paths", PathsTable},         {"values", ValuesTable},
                  {"walks", WalksTable},     {"images", ImagesTable},       {"inputs", InputsTable},
                  {"aborts", AbortsTable},   {"arguments", ArgumentsTable}, {"outputs", OutputsTable},
                  {"rivals", RivalsTable},   {"outcomes", OutcomesTable},   {"processes", ProcessesTable},
                  {"kills", KillsTable}};
    size_t i;
    const char* base = getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp";
    if (argc != 2) {
        fprintf(stderr, "usage: %s TABLE\n", argv[0]);
        return 2;
    }
    mainThread = pthread_self();
    /* The tmpfs mounts stay in this process. */
    if (unshare(CLONE_NEWNS) != 0 || mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) {
        fprintf(stderr, "a private mount namespace needs root: %s\n", strerror(errno));
        return 1;
    }
    snprintf(scratch, sizeof scratch, "%s/qln-hostile-XXXXXX", base);
    if (mkdtemp(scratch) == NULL) {
        fprintf(stderr, "mkdtemp: %s\n", strerror(errno));
        return 1;
    }
    for (i = 0; i < sizeof tables / sizeof tables[0]; ++i) {
        if (strcmp(argv[1], tables[i].name) == 0)
            break;
    }
    if (i == sizeof tables / sizeof tables[0]) {
        fprintf(stderr, "no table %s\n", argv[1]);
        return 2;
    }
    tables[i].run();
    while (mountCount > 0)
        umount2(mounts[--mountCount], MNT_DETACH);
    RemoveTree(scratch);
    printf("%s: %d failures\n", argv[1], failures);
    return failures == 0 ? 0 : 1;
}
