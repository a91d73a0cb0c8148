/* The hostile host's table "kills": a process killed (SIGKILL) in the middle
 * of a BD-R session it burns into an image, then the next job on that image.
 * Every session runs in a process of its own. The next job continues the
 * image (a first session killed leaves it blank, to be written as a first
 * session; a later one leaves it as the sessions before), and leaves nothing
 * of the killed job: no temporary side file beside the image, none of its
 * sectors (the image's allocated size), none of its files in the tree the
 * session after reads. A first session killed right after it created its
 * image, before its side file, leaves an empty image: the next session is
 * refused with 12 (CreateProject too) until the host removes it. So it is
 * when the image is copied over itself after the kill (its inode number
 * changed, as a copy and a rename or a remount of exFAT or vfat change it),
 * and where the file system neither renames without replacing nor links
 * (FAT, exFAT, many FUSE mounts), with a first session killed as it puts its
 * first side file in place. The side file of a blank BD-R put back beside
 * the sessions written since is refused with 12, nothing written. What a
 * power loss would leave: once a session's side file is renamed into place,
 * the image's folder is synced before anything more is written into the
 * image (the copies of its replaced clusters). */
#define _GNU_SOURCE
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"
#include "api/tests/host/HostileSystemCalls.h"
#include "testing/support/ForkAlone.h"

enum { kMiB = 1 << 20 };

static long long Allocated(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 ? (long long)info.st_blocks * 512 : -1;
}

/* The sessions of this table run where renameat2 RENAME_NOREPLACE and
 * linkat are refused, as on FAT. */
static int fatLike;

/* The image copied over itself (a copy, then a rename): its inode number
 * changes, its bytes do not. */
static void CopyOverItself(const char* image)
{
    char copy[PATH_MAX];
    snprintf(copy, sizeof copy, "%s.copy", image);
    {
        const char* const argv[] = {"cp", "--sparse=always", image, copy, NULL};
        if (RunTool(1, argv) != 0 || rename(copy, image) != 0)
            Fail("%s could not be copied over itself", image);
    }
}

/* The whole file (at most 64 MiB) into bytes, its length into *size: 0 when
 * it cannot be read. */
static char* ReadWhole(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    char* bytes = file != NULL ? malloc(64 * 1024 * 1024) : NULL;
    *size = bytes != NULL ? fread(bytes, 1, 64 * 1024 * 1024, file) : 0;
    if (file != NULL)
        fclose(file);
    return bytes;
}

/* A session of its own in a new process that burns the file as "name" into
 * the image as a Blu-ray session (session -1 a new disc, 0 the last session
 * continued). */
static pid_t StartSession(const char* image, int session, const char* file, const char* name)
{
    const pid_t pid = ForkAlone();
    if (pid != 0)
        return pid;
    failures = 0; /* the session's own */
    RefusePlacingWithoutReplacing(fatLike);
    if (!OpenBlurayProject(image, session))
        _exit(2);
    Expect("AddFile", AddLocalFile(file, name), 0);
    Expect("burn", BurnImage(image), 0);
    Stop();
    _exit(failures == 0 ? 0 : 1);
}

static void ExpectSession(const char* image, int session, const char* file, const char* name)
{
    int status = 0;
    const pid_t pid = StartSession(image, session, file, name);
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the session that burns %s ended with status %d", name, status);
}

/* A session killed once the image holds more than grown bytes beyond what
 * it held before. */
static void KillSession(const char* image, int session, const char* file, const char* name, long long grown)
{
    const long long before = Allocated(image) > 0 ? Allocated(image) : 0;
    const pid_t pid = StartSession(image, session, file, name);
    const double began = Now();
    int status = 0;
    while (Allocated(image) - before < grown && Now() - began < 120 && waitpid(pid, &status, WNOHANG) == 0)
        usleep(1000);
    kill(pid, SIGKILL);
    if (waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status))
        Fail("the session that burns %s was not killed in the middle (status %d)", name, status);
}

/* The session after the last one holds the files named present (and none
 * of those named absent), as the import of the last session shows them. */
static void ExpectTree(const char* image, const char* const* present, const char* const* absent)
{
    int status = 0;
    const pid_t pid = ForkAlone();
    if (pid == 0) {
        FileInfo entry;
        char path[64];
        failures = 0;
        if (!OpenBlurayProject(image, 0))
            _exit(2);
        for (; *present != NULL; ++present) {
            snprintf(path, sizeof path, "\\%s", *present);
            Expect(*present, GetFileEntry(path, &entry), 0);
        }
        for (; *absent != NULL; ++absent) {
            snprintf(path, sizeof path, "\\%s", *absent);
            if (GetFileEntry(path, &entry) == 0)
                Fail("%s of the killed session is in the tree", *absent);
        }
        Stop();
        _exit(failures == 0 ? 0 : 1);
    }
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the tree of %s is not as expected (status %d)", image, status);
}

/* ---- a first session killed at the instant a file is opened ------------- */

static const char* killedAtOpen; /* the last component of the file's name */

/* Ends the process once the job has opened that file (the open of
 * "disc.img" that created the image, before anything else is made for it;
 * the open of "disc.bdi" that puts its first side file in place). */
static void KillAtTheOpen(WatchedCall call, int descriptor, const char* name)
{
    const size_t length = name != NULL ? strlen(name) : 0;
    const size_t wanted = strlen(killedAtOpen);
    if (call == kCallOpen && descriptor >= 0 && length >= wanted && strcmp(name + length - wanted, killedAtOpen) == 0)
        kill(getpid(), SIGKILL);
}

/* A first session into the image killed as it opens the file named opened
 * (in a folder beside it, "disc.img" or "disc.bdi"). */
static void KillAtTheOpenIn(const char* image, const char* file, const char* opened)
{
    int status = 0;
    const pid_t pid = ForkAlone();
    if (pid == 0) {
        failures = 0;
        RefusePlacingWithoutReplacing(fatLike);
        if (!OpenBlurayProject(image, -1))
            _exit(2);
        Expect("AddFile", AddLocalFile(file, "small.bin"), 0);
        killedAtOpen = opened;
        WatchCalls(KillAtTheOpen);
        BurnImage(image);
        _exit(3);
    }
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status))
        Fail("the session was not killed as it opened %s (status %d)", opened, status);
}

/* A host that starts afresh over the image is refused with 12, and the
 * image stays as it is. file NULL: an image that holds no disc, which
 * CreateProject refuses, whatever the session, and Prepare; otherwise an
 * image that holds a disc (CreateProject of a new disc answers 0), which a
 * project of the file is refused at Prepare. */
static void ExpectRefusedWithFileExists(const char* image, const char* file)
{
    int status = 0;
    size_t before = 0, after = 0;
    char* bytes = ReadWhole(image, &before);
    char* now;
    const pid_t pid = ForkAlone();
    if (pid == 0) {
        failures = 0;
        if (!Start())
            _exit(2);
        Expect("SetImageFilePath", SetImageFilePath(image), 0);
        Expect("CreateProject of a new disc", CreateProject(QLN_PROJECT_BLURAY, -1), file == NULL ? 12 : 0);
        if (file == NULL)
            Expect("CreateProject of the last session", CreateProject(QLN_PROJECT_BLURAY, 0), 12);
        else
            Expect("AddFile", AddLocalFile(file, "late.bin"), 0);
        Expect("Prepare", Prepare(), 12);
        Stop();
        _exit(failures == 0 ? 0 : 1);
    }
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the image is not refused with 12 (status %d)", status);
    now = ReadWhole(image, &after);
    if (bytes == NULL || now == NULL || before != after || memcmp(bytes, now, before) != 0)
        Fail("the image refused was written");
    free(bytes);
    free(now);
}

/* Only the image and its side file are in the folder. */
static void ExpectOnlyImageAndSideFile(const char* folder)
{
    DIR* listing = opendir(folder);
    const struct dirent* entry;
    if (listing == NULL) {
        Fail("cannot list %s", folder);
        return;
    }
    while ((entry = readdir(listing)) != NULL) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 &&
            strcmp(entry->d_name, "disc.img") != 0 && strcmp(entry->d_name, "disc.bdi") != 0)
            Fail("%s was left beside the image", entry->d_name);
    }
    closedir(listing);
}

/* ---- a second session killed ------------------------------------------- */

/* A first session, a second one killed, (copied: the image then copied over
 * itself), and the next one: only the image and its side file are left,
 * none of the killed session's sectors nor files. The folder (its name
 * "second", or "copied" when copied) and the image into folder and image. */
static void SecondSessionKilled(char* folder, char* image, int copied, const char* small, const char* big,
                                const char* other)
{
    long long kept;
    PathOf(folder, copied ? "copied" : "second");
    mkdir(folder, 0755);
    snprintf(image, PATH_MAX, "%s/disc.img", folder);
    ExpectSession(image, -1, small, "small.bin");
    kept = Allocated(image);
    KillSession(image, 0, big, "big.bin", 32 * kMiB);
    if (copied)
        CopyOverItself(image);
    ExpectSession(image, 0, other, "other.bin");
    ExpectOnlyImageAndSideFile(folder);
    if (Allocated(image) > kept + 8 * kMiB)
        Fail("the killed session's sectors are left: %lld bytes beyond the %lld of the first session",
             Allocated(image) - kept, kept);
    {
        static const char* const present[] = {"small.bin", "other.bin", NULL};
        static const char* const absent[] = {"big.bin", NULL};
        ExpectTree(image, present, absent);
    }
}

/* ---- the rename of the side file on the medium before the copies -------- */

static char commitFolder[PATH_MAX], commitImage[PATH_MAX];
static int sideFileRenamed, folderSynced, imageWrites, writesBeforeTheSync;

static void WatchTheCommit(WatchedCall call, int descriptor, const char* name)
{
    const size_t length = name != NULL ? strlen(name) : 0;
    if (call == kCallRename && length > 4 && strcmp(name + length - 4, ".bdi") == 0) {
        sideFileRenamed = 1;
        folderSynced = 0;
    } else if (call == kCallSync && DescriptorIs(descriptor, commitFolder)) {
        folderSynced = 1;
    } else if (call == kCallWrite && sideFileRenamed && DescriptorIs(descriptor, commitImage)) {
        ++imageWrites;
        writesBeforeTheSync += !folderSynced;
    }
}

/* A session that continues the image, whose writes into the image after
 * the rename of its side file (the copies of its replaced clusters) all come
 * after the sync of the image's folder. */
static void ExpectTheRenameSyncedBeforeTheCopies(const char* folder, const char* image, const char* file)
{
    int status = 0;
    const pid_t pid = ForkAlone();
    if (pid == 0) {
        failures = 0;
        if (realpath(folder, commitFolder) == NULL || realpath(image, commitImage) == NULL ||
            !OpenBlurayProject(image, 0))
            _exit(2);
        Expect("AddFile", AddLocalFile(file, "late.bin"), 0);
        WatchCalls(WatchTheCommit);
        Expect("burn", BurnImage(image), 0);
        WatchCalls(NULL);
        Stop();
        if (imageWrites == 0)
            Fail("no cluster was copied after the side file was in place");
        if (writesBeforeTheSync != 0)
            Fail("%d of %d writes into the image after the side file's rename came before the folder was synced",
                 writesBeforeTheSync, imageWrites);
        _exit(failures == 0 ? 0 : 1);
    }
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the session's rename was not synced before its copies (status %d)", status);
}

void KillsTable(void)
{
    char small[PATH_MAX], big[PATH_MAX], other[PATH_MAX], folder[PATH_MAX], image[PATH_MAX];
    Watchdog(480);
    currentCase = "set-up";
    WriteFile("small.bin", 300000, 1);
    WriteFile("other.bin", 200000, 2);
    WriteFile("big.bin", 160 * kMiB, 3);
    PathOf(small, "small.bin");
    PathOf(other, "other.bin");
    PathOf(big, "big.bin");

    currentCase = "a first session killed";
    PathOf(folder, "first");
    mkdir(folder, 0755);
    snprintf(image, sizeof image, "%s/disc.img", folder);
    KillSession(image, -1, big, "big.bin", 32 * kMiB);
    /* The image records no session: it is continued as the blank disc. */
    ExpectSession(image, -1, small, "small.bin");
    ExpectOnlyImageAndSideFile(folder);
    if (Allocated(image) > 8 * kMiB)
        Fail("the killed session's sectors are left: %lld bytes", Allocated(image));
    {
        static const char* const present[] = {"small.bin", NULL};
        static const char* const absent[] = {"big.bin", NULL};
        ExpectTree(image, present, absent);
    }

    currentCase = "a first session killed, the image copied over itself";
    PathOf(folder, "copied-first");
    mkdir(folder, 0755);
    snprintf(image, sizeof image, "%s/disc.img", folder);
    KillSession(image, -1, big, "big.bin", 32 * kMiB);
    CopyOverItself(image);
    {
        char side[PATH_MAX];
        size_t size = 0;
        char* blank;
        snprintf(side, sizeof side, "%s/disc.bdi", folder);
        blank = ReadWhole(side, &size);
        ExpectSession(image, -1, small, "small.bin");
        ExpectOnlyImageAndSideFile(folder);
        if (Allocated(image) > 8 * kMiB)
            Fail("the killed session's sectors are left: %lld bytes", Allocated(image));
        ExpectSession(image, 0, other, "other.bin");
        currentCase = "a blank BD-R's side file put back beside the sessions written since";
        {
            FILE* out = fopen(side, "wb");
            if (blank == NULL || out == NULL || fwrite(blank, 1, size, out) != size || fclose(out) != 0)
                Fail("the blank side file could not be put back");
        }
        ExpectRefusedWithFileExists(image, small);
        free(blank);
    }

    currentCase = "a first session killed at its first side file, without renames that keep what is there";
    PathOf(folder, "fat");
    mkdir(folder, 0755);
    snprintf(image, sizeof image, "%s/disc.img", folder);
    fatLike = 1;
    KillAtTheOpenIn(image, small, "disc.bdi");
    /* A blank BD-R, or an empty image refused with 12: here the blank BD-R
     * the empty side file records. */
    ExpectSession(image, -1, small, "small.bin");
    ExpectSession(image, 0, other, "other.bin");
    fatLike = 0;
    ExpectOnlyImageAndSideFile(folder);
    {
        static const char* const present[] = {"small.bin", "other.bin", NULL};
        static const char* const absent[] = {NULL};
        ExpectTree(image, present, absent);
    }

    currentCase = "a first session killed right after it created its image";
    PathOf(folder, "created");
    mkdir(folder, 0755);
    snprintf(image, sizeof image, "%s/disc.img", folder);
    KillAtTheOpenIn(image, small, "disc.img");
    {
        struct stat info;
        if (stat(image, &info) != 0 || info.st_size != 0)
            Fail("the killed session left no empty image");
    }
    ExpectRefusedWithFileExists(image, NULL);
    /* The host removes it: the next session is a first one. */
    unlink(image);
    ExpectSession(image, -1, small, "small.bin");
    ExpectOnlyImageAndSideFile(folder);

    currentCase = "a second session killed";
    SecondSessionKilled(folder, image, 0, small, big, other);
    currentCase = "a second session killed, the image copied over itself";
    SecondSessionKilled(folder, image, 1, small, big, other);

    currentCase = "a session's rename on the medium before its copies";
    ExpectTheRenameSyncedBeforeTheCopies(folder, image, small);
}
