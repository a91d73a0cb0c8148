/* The harness that the tables of the hostile host share (see
 * HostileHarness.h). */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* Supplies the tables with failure counting, scratch files, outside tools, tmpfs mounts and one
   SDK session at a time. Helpers that take a name resolve it through PathOf, so scratch must be
   set before they run. The SDK callbacks write into events under its lock, and the waiting
   functions read it there. A burn goes through Start, the Add helpers, BurnImage and Stop: job
   counts run on through the whole session, while ClearEvents resets the outcome and texts before
   each burn. */
int failures;
const char* currentCase = "";
char scratch[PATH_MAX];
pthread_t mainThread;

/* ---- checks ------------------------------------------------------------- */

void Fail(const char* format, ...)
{
    va_list args;
    ++failures;
    printf("FAIL [%s] ", currentCase);
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    /* Flushed at once because OnAlarm ends the process with _exit, which drops whatever stdio
       still buffers. */
    fflush(stdout);
}

void Expect(const char* what, long got, long expected)
{
    if (got != expected)
        Fail("%s: %ld, expected %ld", what, got, expected);
}

static void OnAlarm(int signal)
{
    /* A signal handler may interrupt printf while it holds stdout's lock, so only write and _exit
       are used here. The length leaves out the terminating zero. Status 2 means a timeout, 3 a
       timeout whose message could not be written. */
    static const char text[] = "FAIL: a call did not return in time\n";
    (void)signal;
    if (write(STDOUT_FILENO, text, sizeof text - 1) < 0)
        _exit(3);
    _exit(2);
}

void Watchdog(unsigned seconds)
{
    /* The handler goes in before the alarm is armed, since the default action of SIGALRM ends the
       process without a message. A process has one alarm: each call replaces the pending one and
       starts the count afresh, and 0 cancels it. */
    signal(SIGALRM, OnAlarm);
    alarm(seconds);
}

double Now(void)
{
    /* The monotonic clock does not jump when the system time is set, so only differences between
       two results mean anything. */
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* ---- files -------------------------------------------------------------- */

void PathOf(char* out, const char* name) { snprintf(out, PATH_MAX, "%s/%s", scratch, name); }

void MakeFolders(const char* path)
{
    char copy[PATH_MAX];
    char* slash;
    snprintf(copy, sizeof copy, "%s", path);
    /* The copy is cut at each slash in turn, so /a/b/c.bin makes /a and then /a/b; the last
       component is left to the caller. The search starts after the first character because a cut
       at the leading slash would give an empty path. */
    for (slash = strchr(copy + 1, '/'); slash != NULL; slash = strchr(slash + 1, '/')) {
        *slash = 0;
        /* The result is ignored since the folder usually exists already; a real failure shows when
           the caller opens its file. */
        mkdir(copy, 0755);
        *slash = '/';
    }
}

void WriteFile(const char* name, size_t size, unsigned seed)
{
    char path[PATH_MAX];
    FILE* file;
    size_t i;
    PathOf(path, name);
    MakeFolders(path);
    file = fopen(path, "wb");
    if (file == NULL) {
        Fail("cannot write %s", path);
        return;
    }
    /* 131 * i alone repeats every 256 bytes, which would make all sectors alike. The i / 251 term
       shifts the pattern: with seed 1, byte 0 is 7 and byte 2048 is 7 + 8 = 15, so swapped or
       misplaced sectors show up in a comparison. */
    for (i = 0; i < size; ++i)
        fputc((int)((i * 131u + seed * 7u + i / 251u) & 0xFF), file);
    fclose(file);
}

void WriteZeros(const char* name, off_t size)
{
    char path[PATH_MAX];
    int file;
    PathOf(path, name);
    /* O_TRUNC drops earlier content, so that the whole length set by ftruncate reads as zeros.
       Unlike WriteFile, this makes no folders on the way. */
    file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || ftruncate(file, size) != 0)
        Fail("cannot make %s", path);
    if (file >= 0)
        close(file);
}

void WriteAudioImage(const char* cueName, const char* binName, int sectors)
{
    char path[PATH_MAX];
    char sheet[256];
    /* The BIN comes first because WriteFile makes missing folders and WriteText does not. 75
       sectors are 176400 bytes, one second of CD audio. */
    WriteFile(binName, (size_t)sectors * 2352, 5);
    PathOf(path, cueName);
    snprintf(sheet, sizeof sheet, "FILE \"%s\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", binName);
    WriteText(path, sheet);
}

void WriteWave(const char* name, unsigned seconds)
{
    enum { kToneSeconds = 60 };
    static const unsigned char format[] = {'W', 'A', 'V',  'E',  'f', 'm', 't',  ' ',  16,   0, 0, 0, 1,  0,
                                           2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 0x02, 0, 4, 0, 16, 0};
    /* One frame is two channels of 16 bits, 4 bytes, so 10 seconds are 1764000 bytes. The sizes in
       the header are 32-bit fields, which hold up to 24347 seconds. */
    const unsigned long bytes = seconds * 44100ul * 4;
    unsigned char little[4];
    char path[PATH_MAX];
    FILE* file;
    unsigned long i;
    PathOf(path, name);
    file = fopen(path, "wb");
    if (file == NULL) {
        Fail("cannot write %s", path);
        return;
    }
/* Stores the low byte first whatever the byte order of the machine. The argument is evaluated four
   times, so it must have no side effects. */
#define PUT32(value)                                                                                \
    (little[0] = (unsigned char)((value)&0xFF), little[1] = (unsigned char)((value) >> 8 & 0xFF),   \
     little[2] = (unsigned char)((value) >> 16 & 0xFF), little[3] = (unsigned char)((value) >> 24), \
     fwrite(little, 1, 4, file))
    fputs("RIFF", file);
    /* The RIFF size counts what follows it: the 28 bytes of format, 8 for the data tag and its
       size, then the samples. */
    PUT32(36 + bytes);
    fwrite(format, 1, sizeof format, file);
    fputs("data", file);
    PUT32(bytes);
#undef PUT32
    /* A triangle wave, the same on both channels, then silence. */
    for (i = 0; i < bytes / 2 && i < kToneSeconds * 44100ul * 2; ++i) {
        /* i counts single samples, so i / 2 is the frame and both channels get the same value. The
           wave repeats every 100 frames: phase 0 gives -10000, phase 50 gives 50 * 400 - 10000 =
           10000, and phase 75 gives 0 on the way down. */
        const long value = (long)(i / 2 % 100 < 50 ? i / 2 % 100 : 100 - i / 2 % 100) * 400 - 10000;
        fputc((int)(value & 0xFF), file);
        fputc((int)(value >> 8 & 0xFF), file);
    }
    /* The flush brings a failed write to light here. ftruncate then extends the file to the 44
       header bytes plus the samples; what lies past the first minute is a hole that reads as
       zeros, which is silence. */
    if (fflush(file) != 0 || ftruncate(fileno(file), (off_t)(44 + bytes)) != 0)
        Fail("cannot write %s", path);
    fclose(file);
}

void WriteLongSource(char* path)
{
    WriteFile("long.bin", 48u << 20, 1);
    PathOf(path, "long.bin");
}

int Exists(const char* path)
{
    /* lstat does not follow links, so a dangling link exists too. */
    struct stat status;
    return lstat(path, &status) == 0;
}

void WriteText(const char* path, const char* text)
{
    FILE* file = fopen(path, "wb");
    if (file == NULL || fputs(text, file) < 0)
        Fail("cannot write %s", path);
    if (file != NULL)
        fclose(file);
}

int RunTool(int quiet, const char* const* argv)
{
    int status = 0;
    pid_t child;
    /* Text still buffered here would otherwise appear after the tool's own output. */
    fflush(stdout);
    /* fork-execs: the child redirects its output, then execs the tool. */
    child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (quiet) {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
        }
        execvp(argv[0], (char* const*)argv);
        /* Reached only when the exec fails. _exit keeps the child from flushing its copy of the
           parent's buffers or running its exit handlers; the caller sees 127, as from a shell that
           finds no such command. */
        _exit(127);
    }
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int HaveTool(const char* name)
{
    const char* path = getenv("PATH");
    char candidate[PATH_MAX];
    /* Each pass takes the entry up to the next colon; the last entry has none and sets path to
       NULL, which ends the loop. An unset PATH finds nothing. */
    while (path != NULL && *path != 0) {
        const char* end = strchr(path, ':');
        size_t length = end != NULL ? (size_t)(end - path) : strlen(path);
        snprintf(candidate, sizeof candidate, "%.*s/%s", (int)length, length == 0 ? "." : path, name);
        if (access(candidate, X_OK) == 0)
            return 1;
        path = end != NULL ? end + 1 : NULL;
    }
    return 0;
}

/* Every entry below the open folder made readable by everyone ("a+rX":
 * folders enterable as well), or removed whatever its modes. Links are not
 * followed; entries are reached through their folders' descriptors, so a
 * chain deeper than PATH_MAX is handled too. */
static void TreeBelow(int folder, int remove)
{
    struct dirent* entry;
    DIR* listing;
    /* fdopendir takes over the descriptor it is given and closedir closes it. The duplicate leaves
       folder open for the *at calls below and for the caller, who closes it. */
    int copy = dup(folder);
    if (copy < 0)
        return;
    listing = fdopendir(copy);
    if (listing == NULL) {
        close(copy);
        return;
    }
    while ((entry = readdir(listing)) != NULL) {
        const char* name = entry->d_name;
        struct stat status;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ||
            fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            int sub;
            /* Must precede openat, which fails on a folder its owner may not read. Removal also
               needs write permission, to unlink the entries inside. */
            fchmodat(folder, name, status.st_mode | (remove ? S_IRWXU : 0555), 0);
            sub = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub >= 0) {
                TreeBelow(sub, remove);
                close(sub);
            }
            /* Only an empty folder can be removed, so this follows the recursion into it. */
            if (remove)
                unlinkat(folder, name, AT_REMOVEDIR);
        } else if (remove) {
            unlinkat(folder, name, 0);
        } else if (!S_ISLNK(status.st_mode)) {
            /* Links are left out because fchmodat with no flags would change the mode of their
               target. */
            fchmodat(folder, name, status.st_mode | 0444, 0);
        }
    }
    closedir(listing);
}

void OpenTreeToAll(const char* path)
{
    /* The mode of path itself stays as it is; only entries below it change. A link or a plain file
       fails to open and is left alone. */
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (folder >= 0) {
        TreeBelow(folder, 0);
        close(folder);
    }
}

void RemoveTree(const char* path)
{
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    /* A folder without read permission refuses the open, so its owner's rights are restored before
       a second try. */
    if (folder < 0 && errno == EACCES) {
        chmod(path, 0700);
        folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    }
    /* Not a folder that can be opened: a file or a link is unlinked, the link's target untouched.
       For a missing path unlink just fails, so callers may clear a path that was never made. */
    if (folder < 0) {
        unlink(path);
        return;
    }
    fchmod(folder, 0700);
    TreeBelow(folder, 1);
    close(folder);
    rmdir(path);
}

void RequireTools(const char* const* names)
{
    const char* required = getenv("QLN_REQUIRE_TOOLS");
    int missing = 0;
    /* Goes through the whole NULL-terminated list, so one run names every missing tool. */
    for (; *names != NULL; ++names) {
        if (!HaveTool(*names)) {
            printf("not installed: %s (scripts/setup installs the tools the tests use)\n", *names);
            missing = 1;
        }
    }
    if (missing) {
        /* exit does not return to the caller, so the scratch folder is removed here. */
        RemoveTree(scratch);
        exit(required != NULL && strcmp(required, "1") == 0 ? 1 : 77);
    }
}

char mounts[8][PATH_MAX];
int mountCount;

int MountTmpfs(const char* name, unsigned long size, int readOnly, char* mounted)
{
    char options[64];
    PathOf(mounted, name);
    /* The mount needs an existing folder as its mount point; one left from before serves as well. */
    mkdir(mounted, 0755);
    snprintf(options, sizeof options, "size=%lu,mode=0755", size);
    if (mount("tmpfs", mounted, "tmpfs", readOnly ? MS_RDONLY : 0, options) != 0) {
        Fail("cannot mount a tmpfs at %s: %s", mounted, strerror(errno));
        return 0;
    }
    if (mountCount < (int)(sizeof mounts / sizeof mounts[0]))
        snprintf(mounts[mountCount++], PATH_MAX, "%s", mounted);
    return 1;
}

void ExpectImageHolds(const char* image, const char* expected)
{
    char out[PATH_MAX];
    PathOf(out, "extracted");
    /* An extraction that fails returns early and leaves its folder behind; those leftovers would
       show up as differences in the next comparison. */
    RemoveTree(out);
    {
        const char* const extract[] = {"osirrox", "-indev", image, "-extract", "/", out, NULL};
        if (RunTool(1, extract) != 0) {
            Fail("osirrox cannot extract %s", image);
            return;
        }
    }
    {
        /* diff -r also reports entries found on one side only, so extra files in the image fail as
           well as lost ones. It runs unquieted to show what differs. */
        const char* const compare[] = {"diff", "-r", out, expected, NULL};
        if (RunTool(0, compare) != 0)
            Fail("%s differs from %s", image, expected);
    }
    RemoveTree(out);
}

/* ---- the session and its events ----------------------------------------- */

HostEvents events = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0, {0}, {0}, 0};

void OnBurnDone(const char* error, void* user)
{
    (void)user;
    /* No waiter is woken here: they wait for a job's end or a Process report. BurnImage reads
       burnFailed once JobDone has come, so it relies on BurnDone arriving first. A NULL error
       means success. */
    pthread_mutex_lock(&events.lock);
    ++events.burnsDone;
    events.burnFailed = error != NULL;
    snprintf(events.burnError, sizeof events.burnError, "%s", error != NULL ? error : "");
    pthread_mutex_unlock(&events.lock);
}

void OnJobDone(void* user)
{
    (void)user;
    pthread_mutex_lock(&events.lock);
    ++events.jobsDone;
    pthread_cond_broadcast(&events.changed);
    pthread_mutex_unlock(&events.lock);
}

void OnInfoText(const char* text, int level, void* user)
{
    size_t used;
    (void)level;
    (void)user;
    pthread_mutex_lock(&events.lock);
    used = strlen(events.infoTexts);
    /* At least one byte is left for the terminator, so a full buffer cuts or drops further texts
       instead of overflowing. The newline keeps a search from matching across two texts. */
    snprintf(events.infoTexts + used, sizeof events.infoTexts - used, "%s\n", text);
    pthread_mutex_unlock(&events.lock);
}

void OnProcessReport(float progress, float buffer, float cache, double written, double total, void* user)
{
    (void)progress, (void)buffer, (void)cache, (void)written, (void)total, (void)user;
    pthread_mutex_lock(&events.lock);
    events.processReported = 1;
    pthread_cond_broadcast(&events.changed);
    pthread_mutex_unlock(&events.lock);
}

void AwaitProcessReport(void)
{
    pthread_mutex_lock(&events.lock);
    /* The flag stays set until ClearEvents, so a report that came before this call counts. There
       is no time limit here; Watchdog ends a wait that never finishes. */
    while (!events.processReported)
        pthread_cond_wait(&events.changed, &events.lock);
    pthread_mutex_unlock(&events.lock);
}

void RegisterEvents(void)
{
    SetBurnDoneEventCallback(OnBurnDone, NULL);
    SetJobDoneEventCallback(OnJobDone, NULL);
    SetInfoTextEventCallback(OnInfoText, 0, NULL);
}

void ClearEvents(void)
{
    pthread_mutex_lock(&events.lock);
    /* jobsDone and burnsDone are kept, because WaitForJobs compares against a count that runs from
       Start. */
    events.burnFailed = 0;
    events.burnError[0] = 0;
    events.infoTexts[0] = 0;
    events.processReported = 0;
    pthread_mutex_unlock(&events.lock);
}

void WaitForJobs(int count)
{
    struct timespec until;
    /* pthread_cond_timedwait measures against the realtime clock for a condition with default
       attributes. The deadline is absolute, so wake-ups before the count is reached do not
       lengthen the 120 seconds. */
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 120;
    pthread_mutex_lock(&events.lock);
    /* count is a total, not a number of further jobs: with 2 done, the next one is awaited with 3. */
    while (events.jobsDone < count) {
        if (pthread_cond_timedwait(&events.changed, &events.lock, &until) != 0) {
            Fail("no JobDone");
            break;
        }
    }
    pthread_mutex_unlock(&events.lock);
}

int JobsSoFar(void)
{
    int jobs;
    pthread_mutex_lock(&events.lock);
    jobs = events.jobsDone;
    pthread_mutex_unlock(&events.lock);
    return jobs;
}

int InfoTextsHold(const char* text)
{
    int found = 0;
    int tries;
    /* OnInfoText signals nothing, so this polls, up to 100 times 20 ms, about 2 seconds. The lock
       is free during each sleep, or the callback could not add its text. */
    for (tries = 0; tries < 100 && !found; ++tries) {
        pthread_mutex_lock(&events.lock);
        found = strstr(events.infoTexts, text) != NULL;
        pthread_mutex_unlock(&events.lock);
        if (!found)
            usleep(20000);
    }
    return found;
}

int LogHolds(const char* text)
{
    char log[PATH_MAX];
    char line[4096];
    FILE* file;
    int found = 0;
    /* line first holds the file name, then the lines read. The process id keeps processes that
       share a scratch folder from overwriting each other's log. */
    snprintf(line, sizeof line, "session-%d.log", (int)getpid());
    PathOf(log, line);
    if (SaveLogToFile(log) != 0)
        return 0;
    file = fopen(log, "r");
    if (file == NULL)
        return 0;
    while (!found && fgets(line, sizeof line, file) != NULL)
        found = strstr(line, text) != NULL;
    fclose(file);
    return found;
}

void SetImageOptions(int compress)
{
    ProjectOptions options;
    CompressEncrypt packing;
    /* The current options are read first, so fields not set below keep their values. */
    GetOptions(&options);
    memset(options.VolumeLabel, 0, sizeof options.VolumeLabel);
    strcpy(options.VolumeLabel, "PROBE");
    options.Joliet = 1;
    options.RockRidge = 1;
    options.VerifyAfterBurn = 0;
    options.EjectAfterBurn = 0;
    options.Bootable = 0;
    Expect("SetOptions", SetOptions(options), 0);
    memset(&packing, 0, sizeof packing);
    packing.Compress = (uint8_t)compress;
    packing.CompressionLevel = 6;
    packing.Encrypt = 0;
    Expect("SetCompressEncrypt", SetCompressEncrypt(packing), 0);
}

int Start(void)
{
    if (Initialize("hostile host", 0, 1) != 0) {
        Fail("Initialize");
        return 0;
    }
    /* Reset before the callbacks are registered: a count left from an earlier session would let
       WaitForJobs(1) return at once. */
    pthread_mutex_lock(&events.lock);
    events.jobsDone = 0;
    events.burnsDone = 0;
    pthread_mutex_unlock(&events.lock);
    RegisterEvents();
    Expect("SetBurnDevice #", SetBurnDevice('#'), 0);
    SetImageOptions(0);
    return 1;
}

void Stop(void) { Expect("DeInitialize", DeInitialize(), 0); }

/* A session over the image with a Blu-ray project (session -1 a new disc,
 * 0 the last session imported): 0 when it cannot be made. */
int OpenBlurayProject(const char* image, int session)
{
    ProjectOptions options;
    if (!Start())
        return 0;
    /* As a host that starts afresh: the image path, then the project. The
     * image there is the BD-R its side file records, whatever project was
     * current: a new disc over it (a blank BD-R) is written as UDF 2.60,
     * a continued one takes the revision of its last session. */
    Expect("SetImageFilePath", SetImageFilePath(image), 0);
    Expect("CreateProject", CreateProject(QLN_PROJECT_BLURAY, session), 0);
    if (session == -1)
        Expect("SetUDFOptions", SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0), 0);
    /* Read after CreateProject, so that everything but the two fields below stays as the project
       has it. */
    GetOptions(&options);
    options.VerifyAfterBurn = 0;
    options.EjectAfterBurn = 0;
    Expect("SetOptions", SetOptions(options), 0);
    return failures == 0;
}

int AddLocalFile(const char* source, const char* name)
{
    /* Fields not named in the initializer are zero. The destination is a single backslash, the
       project's root. */
    AddFileParams params = {.SourcePath = source, .Destination = "\\", .Name = name};
    return AddFile(params);
}

int AddLocalFolder(const char* source)
{
    AddDirParams params = {
            .SourcePath = source, .Destination = "\\", .FileMask = "*", .Attributes = 0x37, .Recursive = 1};
    return AddDir(params);
}

int MakeFolder(const char* name)
{
    CreateDirParams params = {.Name = name, .Parent = "\\"};
    return CreateDir(params);
}

int RemoveNamed(const char* name)
{
    RemoveFileParams params = {.Name = name, .Folder = "\\"};
    return RemoveFile(params);
}

int RenameWith(int (*rename)(RenameParams), const char* path, const char* newPath)
{
    /* The SDK call is a parameter, so one case can run against each function that takes
       RenameParams. */
    RenameParams params = {.Path = path, .NewPath = newPath};
    return rename(params);
}

int BurnImage(const char* image)
{
    int result;
    int jobs;
    /* Cleared first, so the outcome and texts read afterwards belong to this burn. */
    ClearEvents();
    Expect("SetImageFilePath", SetImageFilePath(image), 0);
    result = Prepare();
    if (result != 0)
        return result;
    /* Taken before Burn, since a short job could end before a later reading and the wait would
       then expect one job too many. With 2 jobs done, the wait is for the third. */
    jobs = JobsSoFar();
    result = Burn();
    if (result != 0)
        return result;
    WaitForJobs(jobs + 1);
    return events.burnFailed ? -1 : 0;
}
