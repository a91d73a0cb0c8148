/* A careless and hostile host of the library: a plain C99 program over the
 * exported functions that calls them as no well-behaved host would, and
 * checks that every call either works or answers a clear code, that nothing
 * blocks without a bound, and that no burn reports success with an image
 * other than its project.
 *
 * Usage: api_hostile_host TABLE, one table per run:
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
 * Runs as root (it mounts small tmpfs file systems in a private mount
 * namespace). Exit status 0 when every check passed. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "api/include/QlnSDK.h"

enum { kBusy = 27, kSectorSize = 2048 };

static int failures;
static const char* currentCase = "";
static char scratch[PATH_MAX];

/* ---- checks ------------------------------------------------------------- */

static void Fail(const char* format, ...)
{
    va_list args;
    ++failures;
    printf("FAIL [%s] ", currentCase);
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

static void Expect(const char* what, long got, long expected)
{
    if (got != expected)
        Fail("%s: %ld, expected %ld", what, got, expected);
}

static void OnAlarm(int signal)
{
    static const char text[] = "FAIL: a call did not return in time\n";
    (void)signal;
    if (write(STDOUT_FILENO, text, sizeof text - 1) < 0)
        _exit(3);
    _exit(2);
}

/* Every case must end within seconds: a call that blocks ends the run. */
static void Watchdog(unsigned seconds)
{
    signal(SIGALRM, OnAlarm);
    alarm(seconds);
}

static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* ---- files -------------------------------------------------------------- */

static void PathOf(char* out, const char* name) { snprintf(out, PATH_MAX, "%s/%s", scratch, name); }

static void MakeFolders(const char* path)
{
    char copy[PATH_MAX];
    char* slash;
    snprintf(copy, sizeof copy, "%s", path);
    for (slash = strchr(copy + 1, '/'); slash != NULL; slash = strchr(slash + 1, '/')) {
        *slash = 0;
        mkdir(copy, 0755);
        *slash = '/';
    }
}

/* A file of size bytes of a pattern under the scratch folder. */
static void WriteFile(const char* name, size_t size, unsigned seed)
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
    for (i = 0; i < size; ++i)
        fputc((int)((i * 131u + seed * 7u + i / 251u) & 0xFF), file);
    fclose(file);
}

static int Exists(const char* path)
{
    struct stat status;
    return lstat(path, &status) == 0;
}

/* A small text file at an absolute path. */
static void WriteText(const char* path, const char* text)
{
    FILE* file = fopen(path, "wb");
    if (file == NULL || fputs(text, file) < 0)
        Fail("cannot write %s", path);
    if (file != NULL)
        fclose(file);
}

/* A tool found through PATH, run with its arguments as they are (no shell);
 * its exit status, -1 when it did not end by itself. quiet sends its output
 * to /dev/null. */
static int RunTool(int quiet, const char* const* argv)
{
    int status = 0;
    pid_t child;
    fflush(stdout);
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
        _exit(127);
    }
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Whether an executable of that name is on PATH. */
static int HaveTool(const char* name)
{
    const char* path = getenv("PATH");
    char candidate[PATH_MAX];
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
            fchmodat(folder, name, status.st_mode | (remove ? S_IRWXU : 0555), 0);
            sub = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub >= 0) {
                TreeBelow(sub, remove);
                close(sub);
            }
            if (remove)
                unlinkat(folder, name, AT_REMOVEDIR);
        } else if (remove) {
            unlinkat(folder, name, 0);
        } else if (!S_ISLNK(status.st_mode)) {
            fchmodat(folder, name, status.st_mode | 0444, 0);
        }
    }
    closedir(listing);
}

static void OpenTreeToAll(const char* path)
{
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (folder >= 0) {
        TreeBelow(folder, 0);
        close(folder);
    }
}

/* The tree at path removed, whatever its modes. */
static void RemoveTree(const char* path)
{
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (folder < 0 && errno == EACCES) {
        chmod(path, 0700);
        folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    }
    if (folder < 0) {
        unlink(path);
        return;
    }
    fchmod(folder, 0700);
    TreeBelow(folder, 1);
    close(folder);
    rmdir(path);
}

/* The peers a table checks against: a missing one skips the table (exit 77),
 * or fails it when QLN_REQUIRE_TOOLS=1 (scripts/setup installs them all). */
static void RequireTools(const char* const* names)
{
    const char* required = getenv("QLN_REQUIRE_TOOLS");
    int missing = 0;
    for (; *names != NULL; ++names) {
        if (!HaveTool(*names)) {
            printf("not installed: %s (scripts/setup installs the tools the tests use)\n", *names);
            missing = 1;
        }
    }
    if (missing) {
        RemoveTree(scratch);
        exit(required != NULL && strcmp(required, "1") == 0 ? 1 : 77);
    }
}

/* The tmpfs mounts made, unmounted before the scratch folder goes. */
static char mounts[8][PATH_MAX];
static int mountCount;

/* A tmpfs of size bytes mounted at the scratch folder's name, in this
 * process's own mount namespace; ro mounts it read-only. */
static int MountTmpfs(const char* name, unsigned long size, int readOnly, char* mounted)
{
    char options[64];
    PathOf(mounted, name);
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

/* The image holds exactly the folder expected: osirrox extracts it, diff
 * compares. */
static void ExpectImageHolds(const char* image, const char* expected)
{
    char out[PATH_MAX];
    PathOf(out, "extracted");
    RemoveTree(out);
    {
        const char* const extract[] = {"osirrox", "-indev", image, "-extract", "/", out, NULL};
        if (RunTool(1, extract) != 0) {
            Fail("osirrox cannot extract %s", image);
            return;
        }
    }
    {
        const char* const compare[] = {"diff", "-r", out, expected, NULL};
        if (RunTool(0, compare) != 0)
            Fail("%s differs from %s", image, expected);
    }
    RemoveTree(out);
}

/* ---- the session and its events ----------------------------------------- */

static struct {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    int jobsDone;
    int burnsDone;
    int burnFailed;
    char burnError[512];
    char infoTexts[16384];
} events = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0, {0}, {0}};

static pthread_t mainThread;

static void OnBurnDone(const char* error, void* user)
{
    (void)user;
    pthread_mutex_lock(&events.lock);
    ++events.burnsDone;
    events.burnFailed = error != NULL;
    snprintf(events.burnError, sizeof events.burnError, "%s", error != NULL ? error : "");
    pthread_mutex_unlock(&events.lock);
}

static void OnJobDone(void* user)
{
    (void)user;
    pthread_mutex_lock(&events.lock);
    ++events.jobsDone;
    pthread_cond_broadcast(&events.changed);
    pthread_mutex_unlock(&events.lock);
}

static void OnInfoText(const char* text, int level, void* user)
{
    size_t used;
    (void)level;
    (void)user;
    pthread_mutex_lock(&events.lock);
    used = strlen(events.infoTexts);
    snprintf(events.infoTexts + used, sizeof events.infoTexts - used, "%s\n", text);
    pthread_mutex_unlock(&events.lock);
}

static void RegisterEvents(void)
{
    SetBurnDoneEventCallback(OnBurnDone, NULL);
    SetJobDoneEventCallback(OnJobDone, NULL);
    SetInfoTextEventCallback(OnInfoText, 0, NULL);
}

static void ClearEvents(void)
{
    pthread_mutex_lock(&events.lock);
    events.burnFailed = 0;
    events.burnError[0] = 0;
    events.infoTexts[0] = 0;
    pthread_mutex_unlock(&events.lock);
}

/* Waits until count jobs have ended since the session began. */
static void WaitForJobs(int count)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 120;
    pthread_mutex_lock(&events.lock);
    while (events.jobsDone < count) {
        if (pthread_cond_timedwait(&events.changed, &events.lock, &until) != 0) {
            Fail("no JobDone");
            break;
        }
    }
    pthread_mutex_unlock(&events.lock);
}

/* Waits until the queued InfoText events have reached the host: the texts
 * queued so far are delivered before a JobDone or after at most a moment. */
static int InfoTextsHold(const char* text)
{
    int found = 0;
    int tries;
    for (tries = 0; tries < 100 && !found; ++tries) {
        pthread_mutex_lock(&events.lock);
        found = strstr(events.infoTexts, text) != NULL;
        pthread_mutex_unlock(&events.lock);
        if (!found)
            usleep(20000);
    }
    return found;
}

static int LogHolds(const char* text)
{
    char log[PATH_MAX];
    char line[4096];
    FILE* file;
    int found = 0;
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

static void SetImageOptions(int compress)
{
    ProjectOptions options;
    CompressEncrypt packing;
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

static int Start(void)
{
    if (Initialize("hostile host", 0, 1) != 0) {
        Fail("Initialize");
        return 0;
    }
    pthread_mutex_lock(&events.lock);
    events.jobsDone = 0;
    events.burnsDone = 0;
    pthread_mutex_unlock(&events.lock);
    RegisterEvents();
    Expect("SetBurnDevice #", SetBurnDevice('#'), 0);
    SetImageOptions(0);
    return 1;
}

static void Stop(void) { Expect("DeInitialize", DeInitialize(), 0); }

static int AddLocalFile(const char* source, const char* name)
{
    AddFileParams params;
    memset(&params, 0, sizeof params);
    params.SourcePath = source;
    params.Destination = "\\";
    params.Name = name;
    return AddFile(params);
}

static int AddLocalFolder(const char* source)
{
    AddDirParams params;
    memset(&params, 0, sizeof params);
    params.SourcePath = source;
    params.Destination = "\\";
    params.FileMask = "*";
    params.Attributes = 0x37;
    params.Recursive = 1;
    return AddDir(params);
}

/* A folder of the project's root. */
static int MakeFolder(const char* name)
{
    CreateDirParams params;
    memset(&params, 0, sizeof params);
    params.Name = name;
    params.Parent = "\\";
    return CreateDir(params);
}

/* A file of the project's root taken out. */
static int RemoveNamed(const char* name)
{
    RemoveFileParams params;
    memset(&params, 0, sizeof params);
    params.Name = name;
    params.Folder = "\\";
    return RemoveFile(params);
}

static int RenameWith(int (*rename)(RenameParams), const char* path, const char* newPath)
{
    RenameParams params;
    memset(&params, 0, sizeof params);
    params.Path = path;
    params.NewPath = newPath;
    return rename(params);
}

/* Prepare and Burn to the image recorder at image and the wait for the job:
 * 0 when the burn reported success, else the code of Prepare or Burn, or -1
 * for a job that failed. */
static int BurnImage(const char* image)
{
    int result;
    int jobs;
    ClearEvents();
    Expect("SetImageFilePath", SetImageFilePath(image), 0);
    result = Prepare();
    if (result != 0)
        return result;
    pthread_mutex_lock(&events.lock);
    jobs = events.jobsDone;
    pthread_mutex_unlock(&events.lock);
    result = Burn();
    if (result != 0)
        return result;
    WaitForJobs(jobs + 1);
    return events.burnFailed ? -1 : 0;
}

/* ======================================================================= */
/* Table: every exported function from every kind of callback              */
/* ======================================================================= */

/* What a call answers when it comes from a callback on the thread that is
 * inside the library: refused (27), or it works (any other answer); a few
 * answer one fixed code wherever they are called from. */
enum { REFUSED = -1000, WORKS = -1001 };

/* The callback kinds. The first four run on the thread that is inside the
 * library (the session is locked there); GetText from the GetText export and
 * the event thread's callbacks are not inside a session operation; GetText
 * on the job thread and RAWData (which a RAW project's burn asks for its
 * sectors) run while a job runs. */
enum Kind { kNone, kAddFile, kCreateDir, kRemoveFile, kCompare, kGetText, kEventThread, kJobGetText, kRAWData };
static const char* const kKindNames[] = {"",
                                         "AddFile",
                                         "CreateDir",
                                         "RemoveFile",
                                         "Compare",
                                         "GetText",
                                         "event thread",
                                         "GetText on the job thread",
                                         "RAWData (a RAW project's sectors, on the job's thread)"};

static volatile int armed;    /* the kind whose callback runs the table next */
static int getTextDepth;      /* nested GetText callbacks on the main thread */
static int getTextRecursions; /* a GetText callback entered inside itself */
static char rowsFile[PATH_MAX];
static char rowsFolder[PATH_MAX];
static char rowsImage[PATH_MAX];
static const char* rowsProject = ""; /* the project the rows run in, when not the ISO one */

static int AskText(int id)
{
    char text[256];
    int length = (int)sizeof text;
    return GetText(id, text, &length);
}

/* The probe's own callbacks, which the rows that register callbacks put back
 * as they are. */
static void RunRows(int kind);
static void ProbeAddFile(const char* s, const char* p, const char* t, const char* f, double time, double size,
                         void* user);
static void ProbeCreateDir(const char* full, const char* path, const char* third, const char* udf, void* user);
static void ProbeRemoveFile(const char* first, const char* second, const char* third, void* user);
static int ProbeCompare(const void* a, const void* b, void* user);
static int ProbeGetText(int id, char* buffer, int* length, void* user);

#define ROW(name) static int Row##name(void)
/* A function that writes one value out: into a local of its type. */
#define OUT_ROW(name, Type) \
    ROW(name)               \
    {                       \
        Type out;           \
        return name(&out);  \
    }
/* The same for the burn recorders (device selector -1). */
#define RECORDER_ROW(name, Type) \
    ROW(name)                    \
    {                            \
        Type out;                \
        return name(-1, &out);   \
    }
/* A record of a handle that is not open. */
#define OUT_RECORD_ROW(name, Type) \
    ROW(name)                      \
    {                              \
        Type out;                  \
        return name(9999, &out);   \
    }
#define SPEEDS_ROW(name)                 \
    ROW(name)                            \
    {                                    \
        SpeedEntry speeds[8];            \
        int count = 8;                   \
        return name(-1, speeds, &count); \
    }
OUT_ROW(GetProjectType, int)
OUT_ROW(GetOptions, ProjectOptions)
OUT_ROW(GetISOInfoEx, ISOInfoEx)
OUT_ROW(GetBootInfoEx, BootInfoEx)
OUT_ROW(GetUDFOptions, UDFOptionsShort)
ROW(GetUDFOptionsEx)
{
    UDFOptionsEx options;
    memset(&options, 0, sizeof options);
    options.Size = sizeof options;
    return GetUDFOptionsEx(&options);
}
OUT_ROW(GetCompressEncrypt, CompressEncrypt)
OUT_ROW(GetDVDVideoOptions, DVDVideoOptions)
ROW(GetFileEntry)
{
    FileInfo entry;
    return GetFileEntry("\\a.txt", &entry);
}
OUT_ROW(GetWriteCDTextInUnicode, uint8_t)
ROW(GetMpegCount) { return GetMpegCount(); }
ROW(GetErrorDeviceName)
{
    char name[64];
    return GetErrorDeviceName(name, (int)sizeof name);
}
OUT_ROW(GetVerify, uint8_t)
ROW(SetVerify) { return SetVerify(1); }
OUT_ROW(GetASPI, int)
ROW(GetDevices)
{
    char rows[50 * 40];
    int count = 0;
    return GetDevices(rows, &count, 0);
}
ROW(GetBurnDevice)
{
    char letters[64];
    int length = (int)sizeof letters;
    return GetBurnDevice(letters, &length);
}
OUT_ROW(GetActiveDevicesCount, int)
OUT_ROW(GetReadDevice, char)
ROW(GetImageFilePath)
{
    char path[PATH_MAX];
    int length = (int)sizeof path;
    return GetImageFilePath(path, &length);
}
ROW(SetImageFilePath) { return SetImageFilePath(rowsImage); }
ROW(GetDeviceInformation)
{
    char vendor[9], product[17], revision[5];
    return GetDeviceInformation(-1, vendor, product, revision);
}
RECORDER_ROW(GetDeviceInformationEx, DeviceInformationEx)
ROW(GetDeviceCapabilities)
{
    uint32_t words[2];
    return GetDeviceCapabilities(-1, words);
}
RECORDER_ROW(GetDeviceCapabilitiesHandle, int)
ROW(AnalyseDeviceCapability)
{
    uint8_t answer;
    return AnalyseDeviceCapability(9999, 0, 0, &answer);
}
ROW(ReleaseDeviceCapabilities) { return ReleaseDeviceCapabilities(9999); }
RECORDER_ROW(IsDeviceReady, uint8_t)
RECORDER_ROW(GetBurnSpeed, int)
RECORDER_ROW(GetReadSpeed, int)
RECORDER_ROW(GetMaxBurnSpeed, int)
RECORDER_ROW(GetMaxReadSpeed, int)
SPEEDS_ROW(GetPossibleBurnSpeeds)
SPEEDS_ROW(GetPossibleReadSpeeds)
ROW(ConvertSpeedFromKBPerSec)
{
    float factor;
    return ConvertSpeedFromKBPerSec(1385, &factor);
}
ROW(GetText) { return AskText(0); }
ROW(GetLanguage)
{
    char name[100], file[260];
    return GetLanguage(name, file);
}
ROW(SetLanguage) { return SetLanguage("English", ""); }
ROW(GetTmpPath)
{
    char path[260];
    return GetTmpPath(path);
}
ROW(SetTmpPath) { return SetTmpPath(scratch); }
ROW(SaveLogToFile)
{
    char path[PATH_MAX];
    PathOf(path, "rows.log");
    return SaveLogToFile(path);
}
ROW(SaveOptionsToFile)
{
    char path[PATH_MAX];
    PathOf(path, "rows.options");
    return SaveOptionsToFile(path);
}
ROW(GetNetworkDiskTagString)
{
    char text[64];
    int length = (int)sizeof text;
    return GetNetworkDiskTagString(9999, 0, text, &length);
}
ROW(GetNetworkTrackTagString)
{
    char text[64];
    int length = (int)sizeof text;
    return GetNetworkTrackTagString(9999, 1, 0, text, &length);
}
ROW(GetNetworkDiskTagInt)
{
    int value;
    return GetNetworkDiskTagInt(9999, 7, &value);
}
ROW(GetNetworkTrackTagInt)
{
    int value;
    return GetNetworkTrackTagInt(9999, 1, 7, &value);
}
ROW(CloseNetworkTagsHandle) { return CloseNetworkTagsHandle(9999); }
ROW(ForceDeInitialize) { return ForceDeInitialize(0); }
ROW(IsValidVideoTsFolder) { return IsValidVideoTsFolder(scratch) == 2 ? 4 : 0; }
ROW(SetFXApp) { return SetFXApp(NULL); }
/* The callback getters and setters: each registration is put back as it was. */
#define READABLE_ROWS(Event, Type)                               \
    ROW(Get##Event##EventCallback)                               \
    {                                                            \
        void* user = NULL;                                       \
        return Get##Event##EventCallback(&user) == NULL ? 0 : 0; \
    }                                                            \
    ROW(Set##Event##EventCallback)                               \
    {                                                            \
        void* user = NULL;                                       \
        Type function = Get##Event##EventCallback(&user);        \
        return Set##Event##EventCallback(function, user);        \
    }
READABLE_ROWS(Process, ProcessEventCallback)
READABLE_ROWS(EraseDone, EraseDoneEventCallback)
READABLE_ROWS(BurnFile, BurnFileEventCallback)
READABLE_ROWS(Finalize, FinalizeEventCallback)
READABLE_ROWS(BurnDone, BurnDoneEventCallback)
READABLE_ROWS(JobDone, JobDoneEventCallback)
READABLE_ROWS(StartVerify, StartVerifyEventCallback)
READABLE_ROWS(VerifyFile, VerifyFileEventCallback)
READABLE_ROWS(VerifyError, VerifyErrorEventCallback)
READABLE_ROWS(VerifyDone, VerifyDoneEventCallback)
READABLE_ROWS(CompareFilesForArrangement, CompareFilesForArrangementEventCallback)
READABLE_ROWS(RAWData, RAWDataEventCallback)
ROW(GetInfoTextEventCallback)
{
    void* user = NULL;
    return GetInfoTextEventCallback(&user) == NULL ? 0 : 0;
}
ROW(SetInfoTextEventCallback) { return SetInfoTextEventCallback(OnInfoText, 0, NULL); }
ROW(SetAddFileEventCallback) { return SetAddFileEventCallback(ProbeAddFile, NULL); }
ROW(SetCreateDirEventCallback) { return SetCreateDirEventCallback(ProbeCreateDir, NULL); }
ROW(SetRemoveFileEventCallback) { return SetRemoveFileEventCallback(ProbeRemoveFile, NULL); }
ROW(SetAudioDecoderEventCallback) { return SetAudioDecoderEventCallback(NULL, NULL); }
ROW(SetAudioDecodeDoneEventCallback) { return SetAudioDecodeDoneEventCallback(NULL, NULL); }
ROW(SetVideoScannerEventCallback) { return SetVideoScannerEventCallback(NULL, NULL); }
ROW(SetVideoScanDoneEventCallback) { return SetVideoScanDoneEventCallback(NULL, NULL); }
ROW(SetGetTextEventCallback) { return SetGetTextEventCallback(ProbeGetText, NULL); }
ROW(ResetCallbacks) { return ResetCallbacks(); }
/* Changes of the project and of its settings. */
ROW(AddFile) { return AddLocalFile(rowsFile, "added.txt"); }
ROW(AddDir) { return AddLocalFolder(rowsFolder); }
ROW(CreateDir) { return MakeFolder("made"); }
ROW(RenameFile) { return RenameWith(RenameFile, "\\a.txt", "renamed.txt"); }
ROW(RenameDir) { return RenameWith(RenameDir, "\\d", "e"); }
ROW(RemoveFile) { return RemoveNamed("a.txt"); }
ROW(RemoveDir)
{
    RemoveDirParams params;
    memset(&params, 0, sizeof params);
    params.Path = "\\d";
    return RemoveDir(params);
}
ROW(SetFileAttr) { return SetFileAttr("\\a.txt", 1); }
ROW(SetFileTimes)
{
    FileDateTime time = {120, 6, 15, 12, 30, 0};
    return SetFileTimes("\\a.txt", &time, &time, &time);
}
ROW(SetFileUserParam) { return SetFileUserParam("\\a.txt", 7); }
ROW(SetAudioFileProperty)
{
    AudioFileProperty property;
    memset(&property, 0, sizeof property);
    return SetAudioFileProperty(property);
}
ROW(SetWriteCDTextInUnicode) { return SetWriteCDTextInUnicode(1); }
ROW(SetRAWStructure)
{
    RAWTrackEntry entry;
    memset(&entry, 0, sizeof entry);
    return SetRAWStructure(&entry, 1);
}
ROW(EraseMpegByIndex) { return EraseMpegByIndex(0); }
ROW(StopMpegAction) { return StopMpegAction(); }
ROW(SetVCDKeyHandler) { return SetVCDKeyHandler(0, 0, 0); }
ROW(SetVCDTimeOutHandler) { return SetVCDTimeOutHandler(0, 0, 0); }
ROW(SetOptions)
{
    ProjectOptions options;
    GetOptions(&options);
    return SetOptions(options);
}
ROW(SetOptionsFromFile)
{
    char path[PATH_MAX];
    PathOf(path, "rows.options");
    return SetOptionsFromFile(path);
}
ROW(SetISOInfoEx)
{
    ISOInfoEx info;
    GetISOInfoEx(&info);
    return SetISOInfoEx(info);
}
ROW(SetUDFOptions) { return SetUDFOptions(0x0102, 0, 0, 0, 0, 0, 0); }
ROW(SetUDFOptionsEx)
{
    UDFOptionsEx options;
    memset(&options, 0, sizeof options);
    options.Size = sizeof options;
    return SetUDFOptionsEx(&options);
}
ROW(SetBootInfoEx)
{
    /* The library's fresh record where the project has none (UDF, Blu-ray). */
    BootInfoEx info;
    memset(&info, 0, sizeof info);
    strcpy(info.identifier, "BS_NDEF");
    info.bootIndicator = 255;
    info.loadSegment = 0x07C0;
    info.mediaType = 2;
    info.sectorCount = 1;
    GetBootInfoEx(&info);
    return SetBootInfoEx(info);
}
ROW(SetCompressEncrypt)
{
    CompressEncrypt record;
    memset(&record, QLN_UNSET_BYTE, sizeof record);
    record.Password = NULL;
    return SetCompressEncrypt(record);
}
ROW(SetDVDVideoOptions)
{
    DVDVideoOptions options;
    memset(&options, 0, sizeof options);
    return SetDVDVideoOptions(options);
}
/* Recorders. */
ROW(SetASPI) { return SetASPI(0); }
ROW(RescanDevices) { return RescanDevices(); }
ROW(EnableImageDevice) { return EnableImageDevice(1); }
ROW(SetBurnDevice) { return SetBurnDevice('#'); }
ROW(AddBurnDevice) { return AddBurnDevice('#'); }
ROW(RemoveBurnDevice) { return RemoveBurnDevice('#'); }
ROW(SetReadDevice) { return SetReadDevice('#'); }
ROW(EjectDevice) { return EjectDevice(-1); }
ROW(CloseDevice) { return CloseDevice(-1); }
ROW(LockMedium) { return LockMedium(-1, 0); }
ROW(SetRegionalCode) { return SetRegionalCode(-1, 2); }
ROW(EnableMCNDisabling) { return EnableMCNDisabling(0); }
ROW(SetBurnSpeed) { return SetBurnSpeed(-1, 0); }
ROW(SetReadSpeed) { return SetReadSpeed(-1, 0); }
/* The project itself, the session, jobs. */
ROW(ClearAll) { return ClearAll(); }
ROW(Prepare) { return Prepare(); }
ROW(DeleteProject) { return DeleteProject(); }
ROW(CreateProject) { return CreateProject(QLN_PROJECT_ISO, -1); }
ROW(Initialize) { return Initialize("again", 0, 1); }
ROW(DeInitialize) { return DeInitialize(); }
ROW(Burn) { return Burn(); }
ROW(BurnISO)
{
    ProjectOptions options;
    GetOptions(&options);
    return BurnISO(rowsFile, options);
}
ROW(Erase) { return Erase(1, 0); }
/* Disc reading: the project's own tree is session 0 of any recorder. */
ROW(OpenDiskSession)
{
    int handle = -1;
    const int result = OpenDiskSession(-2, 0, &handle, 0);
    if (result == 0)
        CloseDiskSession(handle);
    return result;
}
ROW(CloseDiskSession) { return CloseDiskSession(9999); }
ROW(OpenDirectory)
{
    int handle = -1;
    return OpenDirectory(9999, "\\", &handle);
}
ROW(CloseDirectory) { return CloseDirectory(9999); }
ROW(GetNumberOfFiles)
{
    int count = 0;
    return GetNumberOfFiles(9999, &count);
}
ROW(ReadDirectory)
{
    FileInfo entry;
    return ReadDirectory(9999, 0, &entry);
}
ROW(GetFileAllocationTable)
{
    FileAllocationHeader record;
    int length = (int)sizeof record;
    return GetFileAllocationTable(9999, "\\a.txt", &record, &length);
}
OUT_RECORD_ROW(GetISOVolumeInformation, ISOVolumeInformation)
OUT_RECORD_ROW(GetUDFVolumeInformation, UDFVolumeInformation)
OUT_RECORD_ROW(GetBootVolumeInformation, BootVolumeInformation)
RECORDER_ROW(GetMediumInformation, MediumInformation)
ROW(GetSessionInformation)
{
    SessionInformation record;
    return GetSessionInformation(-1, 1, &record);
}
ROW(GetTrackInformation)
{
    TrackInformation record;
    return GetTrackInformation(-1, 1, &record);
}
ROW(GetTrackFormatEx)
{
    int format;
    return GetTrackFormatEx(-1, 1, &format);
}
ROW(GetTrackIndexes)
{
    int positions[4];
    int count = 4;
    return GetTrackIndexes(-1, 1, positions, &count);
}
ROW(GetTrackISRC)
{
    char isrc[12];
    return GetTrackISRC(-1, 1, isrc);
}
ROW(GetMediumFreedbId)
{
    char id[9];
    return GetMediumFreedbId(-1, id);
}
RECORDER_ROW(ReadCDText, int)
ROW(CloseCDTextHandle) { return CloseCDTextHandle(9999); }
ROW(GetCDTextDiskTagString)
{
    char text[64];
    int length = (int)sizeof text;
    return GetCDTextDiskTagString(9999, 0, text, &length);
}
ROW(GetCDTextTrackTagString)
{
    char text[64];
    int length = (int)sizeof text;
    return GetCDTextTrackTagString(9999, 1, 0, text, &length);
}
ROW(GetPossibleImageFormats)
{
    int16_t formats;
    return GetPossibleImageFormats(&formats);
}
ROW(ReadSectors)
{
    char sector[kSectorSize];
    return ReadSectors(-1, 0, 1, 0, sector, (int)sizeof sector);
}
ROW(GetPlayTime)
{
    int seconds;
    return GetPlayTime(rowsFile, &seconds);
}
ROW(GetPrecisePlayTime)
{
    double seconds;
    return GetPrecisePlayTime(rowsFile, &seconds);
}
/* What changes the medium, lays the project out or starts a job. */
ROW(CloseSession) { return CloseSession(-1); }
OUT_ROW(GetImageSize, double)
ROW(CreateImage)
{
    ImageCreateRecord record;
    memset(&record, 0, sizeof record);
    snprintf(record.ImagePath, sizeof record.ImagePath, "%s/copy.iso", scratch);
    return CreateImage(record, 1);
}
ROW(SaveTrackToFile)
{
    char path[PATH_MAX];
    PathOf(path, "track.bin");
    return SaveTrackToFile(-2, 1, path, 0);
}
ROW(GrabAudioTrack)
{
    AudioGrabRecord record;
    char path[PATH_MAX];
    memset(&record, 0, sizeof record);
    PathOf(path, "track.mp3");
    return GrabAudioTrack(record, 1, path);
}
ROW(PlayAudioTrack) { return PlayAudioTrack(1); }
ROW(PlayAudioFile) { return PlayAudioFile(rowsFile); }
ROW(AudioFileStop) { return AudioFileStop(); }
ROW(ImportFile) { return ImportFile(9999, "\\a.txt", scratch); }
ROW(VerifyFile) { return VerifyFile(9999, "\\a.txt"); }
ROW(CopyDisk)
{
    CopyDiskParams params;
    memset(&params, 0, sizeof params);
    params.CDCopyMethod = 1;
    return CopyDisk(params);
}
/* The dialogs: no display here (unset at the start), so never shown. */
ROW(BurnDialog) { return BurnDialog(0, 0, 0, "rows", rowsImage); }
ROW(EraseDialog) { return EraseDialog("rows"); }
ROW(MultiDeviceDialog) { return MultiDeviceDialog(); }
ROW(TagsFromNetworkDialog)
{
    int handle = -1;
    return TagsFromNetworkDialog(-1, &handle);
}
ROW(DeInitALL) { return DeInitALL(); }

typedef struct Row {
    const char* name;
    int (*call)(void);
    int nested;    /* the answer inside a session operation */
    int startsJob; /* not called where it would really start a job (or change the medium) */
    int outside;   /* the answer elsewhere when fixed (else 0: it works) */
} Row;

#define R(name, nested)                \
    {                                  \
#name, Row##name, nested, 0, 0 \
    }
#define JOB(name)                       \
    {                                   \
#name, Row##name, REFUSED, 1, 0 \
    }
/* A dialog: refused inside a session operation, 143 (no display) elsewhere. */
#define DIALOG(name)                      \
    {                                     \
#name, Row##name, REFUSED, 0, 143 \
    }
#define CALLBACK_ROWS(Event) R(Get##Event##EventCallback, WORKS), R(Set##Event##EventCallback, REFUSED)
static const Row kRows[] = {
        /* What reads the session's state works everywhere. */
        R(GetProjectType, WORKS), R(GetOptions, WORKS), R(GetISOInfoEx, WORKS), R(GetBootInfoEx, WORKS),
        R(GetUDFOptions, WORKS), R(GetUDFOptionsEx, WORKS), R(GetCompressEncrypt, WORKS), R(GetDVDVideoOptions, WORKS),
        R(GetFileEntry, WORKS), R(GetWriteCDTextInUnicode, WORKS), R(GetMpegCount, WORKS), R(GetErrorDeviceName, WORKS),
        R(GetVerify, WORKS), R(SetVerify, WORKS), R(GetASPI, WORKS), R(GetDevices, WORKS), R(GetBurnDevice, WORKS),
        R(GetActiveDevicesCount, WORKS), R(GetReadDevice, WORKS), R(GetImageFilePath, WORKS),
        R(SetImageFilePath, WORKS), R(GetDeviceInformation, WORKS), R(GetDeviceInformationEx, WORKS),
        R(GetDeviceCapabilities, WORKS), R(GetDeviceCapabilitiesHandle, WORKS), R(AnalyseDeviceCapability, WORKS),
        R(ReleaseDeviceCapabilities, WORKS), R(IsDeviceReady, WORKS), R(GetBurnSpeed, WORKS), R(GetReadSpeed, WORKS),
        R(GetMaxBurnSpeed, WORKS), R(GetMaxReadSpeed, WORKS), R(GetPossibleBurnSpeeds, WORKS),
        R(GetPossibleReadSpeeds, WORKS), R(ConvertSpeedFromKBPerSec, WORKS), R(GetText, WORKS), R(GetLanguage, WORKS),
        R(SetLanguage, WORKS), R(GetTmpPath, WORKS), R(SetTmpPath, WORKS), R(SaveLogToFile, WORKS),
        R(SaveOptionsToFile, WORKS), R(GetNetworkDiskTagString, WORKS), R(GetNetworkTrackTagString, WORKS),
        R(GetNetworkDiskTagInt, WORKS), R(GetNetworkTrackTagInt, WORKS), R(CloseNetworkTagsHandle, WORKS),
        R(ForceDeInitialize, WORKS), R(IsValidVideoTsFolder, WORKS), R(SetFXApp, WORKS),
        R(GetInfoTextEventCallback, WORKS),
        /* Disc reading reads the recorders or the project's tree; handles
         * opened and closed there are the host's own. */
        R(OpenDiskSession, WORKS), R(CloseDiskSession, WORKS), R(OpenDirectory, WORKS), R(CloseDirectory, WORKS),
        R(GetNumberOfFiles, WORKS), R(ReadDirectory, WORKS), R(GetFileAllocationTable, WORKS),
        R(GetISOVolumeInformation, WORKS), R(GetUDFVolumeInformation, WORKS), R(GetBootVolumeInformation, WORKS),
        R(GetMediumInformation, WORKS), R(GetSessionInformation, WORKS), R(GetTrackInformation, WORKS),
        R(GetTrackFormatEx, WORKS), R(GetTrackIndexes, WORKS), R(GetTrackISRC, WORKS), R(GetMediumFreedbId, WORKS),
        R(ReadCDText, WORKS), R(CloseCDTextHandle, WORKS), R(GetCDTextDiskTagString, WORKS),
        R(GetCDTextTrackTagString, WORKS), R(GetPossibleImageFormats, WORKS), R(ReadSectors, WORKS),
        R(GetPlayTime, WORKS), R(GetPrecisePlayTime, WORKS), R(AudioFileStop, WORKS), R(DeInitALL, WORKS),
        CALLBACK_ROWS(Process), CALLBACK_ROWS(EraseDone), CALLBACK_ROWS(BurnFile), CALLBACK_ROWS(Finalize),
        CALLBACK_ROWS(BurnDone), CALLBACK_ROWS(JobDone), CALLBACK_ROWS(StartVerify), CALLBACK_ROWS(VerifyFile),
        CALLBACK_ROWS(VerifyError), CALLBACK_ROWS(VerifyDone), CALLBACK_ROWS(CompareFilesForArrangement),
        CALLBACK_ROWS(RAWData),
        /* Registrations wait for calls of the earlier callback on other
         * threads, which may wait for the session: refused inside it. */
        R(SetInfoTextEventCallback, REFUSED), R(SetAddFileEventCallback, REFUSED),
        R(SetCreateDirEventCallback, REFUSED), R(SetRemoveFileEventCallback, REFUSED),
        R(SetAudioDecoderEventCallback, REFUSED), R(SetAudioDecodeDoneEventCallback, REFUSED),
        R(SetVideoScannerEventCallback, REFUSED), R(SetVideoScanDoneEventCallback, REFUSED),
        R(SetGetTextEventCallback, REFUSED), R(ResetCallbacks, REFUSED),
        /* What changes the project, its settings or the recorders is refused
         * inside a session operation. */
        R(AddFile, REFUSED), R(AddDir, REFUSED), R(CreateDir, REFUSED), R(RenameFile, REFUSED), R(RenameDir, REFUSED),
        R(RemoveFile, REFUSED), R(RemoveDir, REFUSED), R(SetFileAttr, REFUSED), R(SetFileTimes, REFUSED),
        R(SetFileUserParam, REFUSED), R(SetAudioFileProperty, REFUSED), R(SetWriteCDTextInUnicode, REFUSED),
        R(SetRAWStructure, REFUSED), R(EraseMpegByIndex, REFUSED), R(StopMpegAction, REFUSED),
        R(SetVCDKeyHandler, REFUSED), R(SetVCDTimeOutHandler, REFUSED), R(SetOptions, REFUSED),
        R(SetOptionsFromFile, REFUSED), R(SetISOInfoEx, REFUSED), R(SetUDFOptions, REFUSED),
        R(SetUDFOptionsEx, REFUSED), R(SetBootInfoEx, REFUSED), R(SetCompressEncrypt, REFUSED),
        R(SetDVDVideoOptions, REFUSED), R(SetASPI, REFUSED), R(RescanDevices, REFUSED), R(EnableImageDevice, REFUSED),
        R(SetBurnDevice, REFUSED), R(AddBurnDevice, REFUSED), R(RemoveBurnDevice, REFUSED), R(SetReadDevice, REFUSED),
        R(EjectDevice, REFUSED), R(CloseDevice, REFUSED), R(LockMedium, REFUSED), R(SetRegionalCode, REFUSED),
        R(EnableMCNDisabling, REFUSED), R(SetBurnSpeed, REFUSED), R(SetReadSpeed, REFUSED), R(ClearAll, REFUSED),
        R(Prepare, REFUSED), R(DeleteProject, REFUSED), R(CreateProject, REFUSED), R(GetImageSize, REFUSED),
        DIALOG(BurnDialog), DIALOG(EraseDialog), DIALOG(MultiDeviceDialog), DIALOG(TagsFromNetworkDialog),
        /* The session: never torn down from a callback. */
        R(Initialize, 1), R(DeInitialize, 1),
        /* Jobs: refused inside a session operation, not started elsewhere. */
        JOB(Burn), JOB(BurnISO), JOB(Erase), JOB(CloseSession), JOB(CreateImage), JOB(SaveTrackToFile), JOB(ImportFile),
        JOB(VerifyFile), JOB(CopyDisk), JOB(GrabAudioTrack), JOB(PlayAudioTrack), JOB(PlayAudioFile)};

/* While a job runs, from GetText on the job thread: the session is busy. */
static const Row kJobRows[] = {R(GetText, WORKS),       R(GetOptions, WORKS), R(CreateProject, REFUSED),
                               R(ClearAll, REFUSED),    R(AddFile, REFUSED),  R(Prepare, REFUSED),
                               R(ReadSectors, REFUSED), R(Initialize, 1),     R(DeInitialize, 1)};
#undef R

/* One pass of the table from a callback of a kind. */
static void RunRows(int kind)
{
    const char* saved = currentCase;
    const int onJob = kind == kJobGetText || kind == kRAWData;
    const Row* rows = onJob ? kJobRows : kRows;
    const size_t count = onJob ? sizeof kJobRows / sizeof kJobRows[0] : sizeof kRows / sizeof kRows[0];
    const int nested = kind == kAddFile || kind == kCreateDir || kind == kRemoveFile || kind == kCompare;
    char name[128];
    size_t i;
    armed = kNone;
    for (i = 0; i < count; ++i) {
        const Row* row = &rows[i];
        double began;
        int got;
        int expected = row->nested;
        if (row->startsJob && !nested)
            continue;
        /* Outside a session operation everything works but the tear-down. */
        if (!nested && !onJob && expected != 1)
            expected = row->outside != 0 ? row->outside : WORKS;
        snprintf(name, sizeof name, "%s from %s%s", row->name, kKindNames[kind], rowsProject);
        currentCase = name;
        began = Now();
        got = row->call();
        if (Now() - began > 5.0)
            Fail("took %.1f s", Now() - began);
        if (expected == REFUSED && got != kBusy)
            Fail("answered %d, expected %d (refused)", got, kBusy);
        else if (expected == WORKS && got == kBusy)
            Fail("refused with %d", got);
        else if (expected >= 0 && got != expected)
            Fail("answered %d, expected %d", got, expected);
    }
    currentCase = saved;
}

static void ProbeAddFile(const char* s, const char* p, const char* t, const char* f, double time, double size,
                         void* user)
{
    (void)s, (void)p, (void)t, (void)f, (void)time, (void)size, (void)user;
    if (armed == kAddFile)
        RunRows(kAddFile);
}

static void ProbeCreateDir(const char* full, const char* path, const char* third, const char* udf, void* user)
{
    (void)full, (void)path, (void)third, (void)udf, (void)user;
    if (armed == kCreateDir)
        RunRows(kCreateDir);
}

static void ProbeRemoveFile(const char* first, const char* second, const char* third, void* user)
{
    (void)first, (void)second, (void)third, (void)user;
    if (armed == kRemoveFile)
        RunRows(kRemoveFile);
}

static int ProbeCompare(const void* a, const void* b, void* user)
{
    (void)a, (void)b, (void)user;
    if (armed == kCompare)
        RunRows(kCompare);
    return 0;
}

static int ProbeGetText(int id, char* buffer, int* length, void* user)
{
    int onMain = pthread_equal(pthread_self(), mainThread);
    (void)id, (void)buffer, (void)length, (void)user;
    if (onMain) {
        if (getTextDepth > 0) {
            ++getTextRecursions; /* the library asked again from inside this call */
            return 25;
        }
        ++getTextDepth;
        if (armed == kGetText)
            RunRows(kGetText);
        --getTextDepth;
    } else if (armed == kJobGetText) {
        RunRows(kJobGetText);
    }
    return 25; /* the library's own text */
}

/* Sectors of zeros, as many as asked. */
static int ProbeRAWData(int first, void* buffer, unsigned size, unsigned* delivered, void* user)
{
    (void)first, (void)user;
    if (armed == kRAWData)
        RunRows(kRAWData);
    memset(buffer, 0, size);
    *delivered = size;
    return 0;
}

/* A RAW project of one Mode 1 track whose sectors come from RAWData. */
static void MakeRAWProject(void)
{
    RAWTrackEntry entry;
    memset(&entry, 0, sizeof entry);
    entry.Track = 1;
    entry.Index = 1;
    entry.SectorType = 1;
    entry.HostParts = 0x04;
    entry.Length = 300;
    Expect("CreateProject RAW", CreateProject(QLN_PROJECT_RAW, -1), 0);
    Expect("SetRAWDataEventCallback", SetRAWDataEventCallback(ProbeRAWData, NULL), 0);
    Expect("SetRAWStructure", SetRAWStructure(&entry, 1), 0);
}

static void RunRowsFromJobDone(void* user)
{
    (void)user;
    if (armed == kEventThread)
        RunRows(kEventThread);
    OnJobDone(NULL);
}

/* The registrations and the project as the table's cases begin; a pass from
 * outside a session operation may have changed both. */
static void Rearm(void)
{
    RegisterEvents();
    SetAddFileEventCallback(ProbeAddFile, NULL);
    SetCreateDirEventCallback(ProbeCreateDir, NULL);
    SetRemoveFileEventCallback(ProbeRemoveFile, NULL);
    SetCompareFilesForArrangementEventCallback(ProbeCompare, NULL);
    SetGetTextEventCallback(ProbeGetText, NULL);
    Expect("SetBurnDevice", SetBurnDevice('#'), 0);
    Expect("CreateProject", CreateProject(QLN_PROJECT_ISO, -1), 0);
    SetImageOptions(0);
}

static void ReentryTable(void)
{
    char path[PATH_MAX];
    int i;
    Watchdog(600);
    currentCase = "set-up";
    /* The dialogs are never shown here: they answer 143 where they are not
     * refused. */
    unsetenv("DISPLAY");
    WriteFile("a.txt", 3000, 1);
    WriteFile("b.txt", 5000, 2);
    WriteFile("c.txt", 7000, 3);
    WriteFile("tree/t.txt", 100, 4);
    PathOf(rowsFile, "b.txt");
    PathOf(rowsFolder, "tree");
    PathOf(rowsImage, "rows.iso");
    if (!Start())
        return;
    for (i = kAddFile; i <= kRAWData; ++i) {
        int jobs;
        currentCase = kKindNames[i];
        Rearm();
        Expect("SetImageFilePath", SetImageFilePath(rowsImage), 0);
        PathOf(path, "c.txt");
        Expect("AddFile c", AddLocalFile(path, "c.txt"), 0);
        switch (i) {
        case kAddFile:
            armed = kAddFile;
            PathOf(path, "a.txt");
            Expect("AddFile", AddLocalFile(path, "a.txt"), 0);
            break;
        case kCreateDir:
            armed = kCreateDir;
            Expect("CreateDir", MakeFolder("d"), 0);
            break;
        case kRemoveFile:
            armed = kRemoveFile;
            Expect("RemoveFile", RemoveNamed("c.txt"), 0);
            break;
        case kCompare:
            PathOf(path, "a.txt");
            Expect("AddFile a", AddLocalFile(path, "a.txt"), 0);
            armed = kCompare;
            Expect("Prepare", Prepare(), 0);
            break;
        case kGetText:
            armed = kGetText;
            Expect("GetText", AskText(4), 0);
            Expect("GetText asked the host inside its own callback", getTextRecursions, 0);
            break;
        case kEventThread:
        case kJobGetText:
        case kRAWData:
            if (i == kRAWData)
                MakeRAWProject();
            unlink(rowsImage);
            Expect("SetImageFilePath", SetImageFilePath(rowsImage), 0);
            Expect("Prepare", Prepare(), 0);
            pthread_mutex_lock(&events.lock);
            jobs = events.jobsDone;
            pthread_mutex_unlock(&events.lock);
            if (i == kEventThread)
                SetJobDoneEventCallback(RunRowsFromJobDone, NULL);
            armed = i;
            Expect("Burn", Burn(), 0);
            WaitForJobs(jobs + 1);
            break;
        }
        if (armed != kNone)
            Fail("the callback never came");
        armed = kNone;
    }
    /* The UDF, ISO 9660 + UDF, DVD-Video and Blu-ray projects sort their
     * files through the same callback while they are prepared. */
    {
        static const struct {
            int type;
            const char* name;
        } projects[] = {{QLN_PROJECT_UDF, " in a UDF project"},
                        {QLN_PROJECT_ISO_UDF, " in an ISO 9660 + UDF project"},
                        {QLN_PROJECT_DVD_VIDEO, " in a DVD-Video project"},
                        {QLN_PROJECT_BLURAY, " in a Blu-ray project"}};
        size_t p;
        for (p = 0; p < sizeof projects / sizeof projects[0]; ++p) {
            currentCase = projects[p].name;
            Rearm();
            Expect("CreateProject", CreateProject(projects[p].type, -1), 0);
            unlink(rowsImage);
            Expect("SetImageFilePath", SetImageFilePath(rowsImage), 0);
            PathOf(path, "a.txt");
            Expect("AddFile a", AddLocalFile(path, "a.txt"), 0);
            PathOf(path, "c.txt");
            Expect("AddFile c", AddLocalFile(path, "c.txt"), 0);
            rowsProject = projects[p].name;
            armed = kCompare;
            Prepare(); /* its answer is the project's own */
            if (armed != kNone)
                Fail("the callback never came");
            armed = kNone;
            rowsProject = "";
        }
    }
    currentCase = "tear-down";
    Stop();
}

/* ======================================================================= */
/* Table: bad image file paths                                              */
/* ======================================================================= */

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

static void PathsTable(void)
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
        pthread_mutex_lock(&events.lock);
        jobs = events.jobsDone;
        pthread_mutex_unlock(&events.lock);
        got = Burn();
        Expect("Burn", got, c->burn);
        if (got == 0)
            WaitForJobs(jobs + 1);
    }
    currentCase = "tear-down";
    Stop();
}

/* ======================================================================= */
/* Table: host values beyond their fields                                   */
/* ======================================================================= */

static int BootWith(int field, int32_t value)
{
    BootInfoEx info;
    GetBootInfoEx(&info);
    info.loadSegment = 0x07C0;
    info.platformId = 0;
    info.mediaType = 0;
    info.sectorCount = 4;
    switch (field) {
    case 0:
        info.loadSegment = value;
        break;
    case 1:
        info.platformId = value;
        break;
    case 2:
        info.mediaType = value;
        break;
    default:
        info.sectorCount = value;
        break;
    }
    return SetBootInfoEx(info);
}

static int TimesWith(int field, uint8_t value)
{
    FileDateTime time = {121, 4, 30, 23, 59, 59};
    uint8_t* fields = &time.YearsSince1900;
    fields[field] = value;
    return SetFileTimes("\\one.txt", &time, &time, &time);
}

static int PasswordOf(const char* password)
{
    CompressEncrypt record;
    int result;
    memset(&record, 0, sizeof record);
    record.Compress = 0;
    record.Encrypt = 1;
    record.Password = password;
    result = SetCompressEncrypt(record);
    record.Encrypt = 0;
    record.Password = NULL;
    SetCompressEncrypt(record);
    return result;
}

static int IsoDateWith(int field, uint8_t value, uint8_t* stored)
{
    ISOInfoEx info;
    int result;
    GetISOInfoEx(&info);
    info.creationDateSet = 1;
    info.creationDate[0] = 121;
    info.creationDate[1] = 2;
    info.creationDate[2] = 28;
    info.creationDate[3] = 10;
    info.creationDate[4] = 20;
    info.creationDate[5] = 30;
    info.creationDate[field] = value;
    result = SetISOInfoEx(info);
    GetISOInfoEx(&info);
    *stored = info.creationDate[field];
    return result;
}

static void ValuesTable(void)
{
    static const struct {
        const char* name;
        int field;
        int32_t value;
        int expected;
    } boot[] = {{"load segment 0x10000", 0, 0x10000, 2},
                {"load segment 0xFFFF", 0, 0xFFFF, 0},
                {"platform 256", 1, 256, 2},
                {"platform 0xEF", 1, 0xEF, 0},
                {"media type 5", 2, 5, 2},
                {"media type 4", 2, 4, 0},
                {"sector count 0x10000", 3, 0x10000, 2},
                {"sector count 0xFFFF", 3, 0xFFFF, 0}};
    static const struct {
        const char* name;
        int field;
        uint8_t value;
        int expected;
    } times[] = {{"month 13", 1, 13, 2},        {"month 0", 1, 0, 2},     {"day 0", 2, 0, 2},
                 {"day 31 of April", 2, 31, 2}, {"hour 24", 3, 24, 2},    {"minute 60", 4, 60, 2},
                 {"second 60", 5, 60, 2},       {"a real date", 2, 30, 0}};
    static const struct {
        const char* name;
        const char* password;
        int expected;
    } passwords[] = {{"stray byte", "pass\xFFword", 2},
                     {"overlong slash", "\xC0\xAF", 2},
                     {"surrogate", "\xED\xA0\x80", 2},
                     {"cut sequence", "caf\xC3", 2},
                     {"UTF-8", "caf\xC3\xA9", 0}};
    static const struct {
        const char* name;
        int field;
        uint8_t value;
        uint8_t stored;
    } isoDates[] = {{"month 13", 1, 13, 12},  {"day 30 of February", 2, 30, 28}, {"hour 25", 3, 25, 23},
                    {"minute 99", 4, 99, 59}, {"second 61", 5, 61, 59},          {"a real day", 2, 27, 27}};
    char path[PATH_MAX];
    char name[128];
    size_t i;
    Watchdog(120);
    currentCase = "set-up";
    WriteFile("one.txt", 100, 1);
    if (!Start())
        return;
    PathOf(path, "one.txt");
    Expect("AddFile", AddLocalFile(path, "one.txt"), 0);
    for (i = 0; i < sizeof boot / sizeof boot[0]; ++i) {
        snprintf(name, sizeof name, "SetBootInfoEx %s", boot[i].name);
        currentCase = name;
        Expect("SetBootInfoEx", BootWith(boot[i].field, boot[i].value), boot[i].expected);
    }
    for (i = 0; i < sizeof times / sizeof times[0]; ++i) {
        snprintf(name, sizeof name, "SetFileTimes %s", times[i].name);
        currentCase = name;
        Expect("SetFileTimes", TimesWith(times[i].field, times[i].value), times[i].expected);
    }
    for (i = 0; i < sizeof passwords / sizeof passwords[0]; ++i) {
        snprintf(name, sizeof name, "SetCompressEncrypt %s", passwords[i].name);
        currentCase = name;
        Expect("SetCompressEncrypt", PasswordOf(passwords[i].password), passwords[i].expected);
    }
    for (i = 0; i < sizeof isoDates / sizeof isoDates[0]; ++i) {
        uint8_t stored = 0;
        snprintf(name, sizeof name, "SetISOInfoEx creation date %s", isoDates[i].name);
        currentCase = name;
        Expect("SetISOInfoEx", IsoDateWith(isoDates[i].field, isoDates[i].value, &stored), 0);
        Expect("the stored field", stored, isoDates[i].stored);
    }
    currentCase = "tear-down";
    Stop();
}

/* ======================================================================= */
/* Table: what a folder walk leaves out                                     */
/* ======================================================================= */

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
    case 0:
        strcat(entry, "broken");
        if (symlink("/nowhere/at/all", entry) != 0)
            Fail("symlink");
        break;
    case 1:
        strcat(entry, "pipe");
        mkfifo(entry, 0644);
        break;
    case 2:
        strcat(entry, "version");
        if (symlink("/proc/version", entry) != 0)
            Fail("symlink");
        break;
    case 3:
        strcat(entry, "loop");
        snprintf(target, sizeof target, "%s", walked);
        if (symlink(target, entry) != 0)
            Fail("symlink");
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

static void WalksTable(void)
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
            pid_t child = fork();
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

/* ======================================================================= */
/* Table: image files                                                       */
/* ======================================================================= */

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

static void ImagesTable(void)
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
        if (events.burnError[0] == 0)
            Fail("BurnDone carries no error text");
        Expect("the partial image is removed", Exists(image), 0);
        snprintf(bin, sizeof bin, "%s", image);
        strcpy(bin + strlen(bin) - 4, ".cue");
        Expect("no cue sheet is left", Exists(bin), 0);
        snprintf(path, sizeof path, "%s/filler", mounted);
        unlink(path);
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
        pthread_mutex_lock(&events.lock);
        jobs = events.jobsDone;
        pthread_mutex_unlock(&events.lock);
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

/* ======================================================================= */
/* Table: files the library reads                                           */
/* ======================================================================= */

static void InputsTable(void)
{
    char fifo[PATH_MAX];
    char big[PATH_MAX];
    char mounted[PATH_MAX];
    char path[PATH_MAX];
    double began;
    Watchdog(60);
    currentCase = "set-up";
    PathOf(fifo, "pipe");
    mkfifo(fifo, 0644);
    PathOf(big, "big.lng");
    {
        FILE* file = fopen(big, "w");
        int line;
        fprintf(file, "[English]\n");
        for (line = 0; line < 400000; ++line)
            fprintf(file, "ID_%04d=a text of some length that repeats\n", line % 9000);
        fclose(file);
    }
    if (!MountTmpfs("tiny", 64 << 10, 0, mounted) || !Start())
        return;

    currentCase = "SetLanguage of /dev/zero";
    began = Now();
    Expect("SetLanguage", SetLanguage("English", "/dev/zero"), 16);
    if (Now() - began > 2)
        Fail("took %.1f s", Now() - began);
    currentCase = "SetLanguage of a named pipe";
    Expect("SetLanguage", SetLanguage("English", fifo), 16);
    currentCase = "SetLanguage of a folder";
    Expect("SetLanguage", SetLanguage("English", scratch), 16);
    currentCase = "SetLanguage of a file over the limit";
    Expect("SetLanguage", SetLanguage("English", big), 16);
    currentCase = "SetOptionsFromFile of a named pipe";
    Expect("SetOptionsFromFile", SetOptionsFromFile(fifo), 16);
    currentCase = "SetOptionsFromFile of /dev/zero";
    Expect("SetOptionsFromFile", SetOptionsFromFile("/dev/zero"), 16);
    currentCase = "SetOptionsFromFile of /dev/urandom";
    Expect("SetOptionsFromFile", SetOptionsFromFile("/dev/urandom"), 16);
    currentCase = "SaveLogToFile to a full disk";
    {
        int i;
        for (i = 0; i < 2000; ++i)
            GetText(i, path, &(int){sizeof path}); /* a log of some size */
        snprintf(path, sizeof path, "%s/filler", mounted);
        {
            /* 256 KiB of zeros, as far as they fit. */
            static const char zeros[4096];
            FILE* filler = fopen(path, "wb");
            int block;
            for (block = 0; filler != NULL && block < 64; ++block) {
                if (fwrite(zeros, 1, sizeof zeros, filler) != sizeof zeros)
                    break;
            }
            if (filler != NULL)
                fclose(filler);
        }
        snprintf(path, sizeof path, "%s/session.log", mounted);
        Expect("SaveLogToFile", SaveLogToFile(path), 142);
    }
    currentCase = "Video CD AddFile of a named pipe";
    Expect("CreateProject", CreateProject(QLN_PROJECT_VIDEO_CD, -1), 0);
    began = Now();
    Expect("AddFile", AddLocalFile(fifo, ""), 16);
    currentCase = "Super Video CD AddFile of /dev/zero";
    Expect("CreateProject", CreateProject(QLN_PROJECT_SUPER_VIDEO_CD, -1), 0);
    Expect("AddFile", AddLocalFile("/dev/zero", ""), 16);
    Expect("StopMpegAction with nothing analysed", StopMpegAction(), 1);
    if (Now() - began > 2)
        Fail("took %.1f s", Now() - began);
    currentCase = "StopMpegAction on a large file of zeros";
    {
        /* A sparse file of 1 GiB: no start code anywhere. */
        int zeros;
        PathOf(path, "zeros.mpg");
        zeros = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (zeros < 0 || ftruncate(zeros, 1L << 30) != 0)
            Fail("cannot make %s", path);
        if (zeros >= 0)
            close(zeros);
        Expect("AddFile", AddLocalFile(path, ""), 0);
        usleep(100000);
        began = Now();
        Expect("StopMpegAction", StopMpegAction(), 0);
        if (Now() - began > 1)
            Fail("StopMpegAction took %.1f s", Now() - began);
        Expect("GetMpegCount", GetMpegCount(), 0);
    }
    currentCase = "ImportFile of the project's tree while an analysis may add to it";
    {
        int session = -1;
        Expect("AddFile", AddLocalFile(path, ""), 0);
        Expect("OpenDiskSession", OpenDiskSession(-2, 0, &session, 0), 0);
        Expect("ImportFile", ImportFile(session, "\\", scratch), 1);
        Expect("StopMpegAction", StopMpegAction(), 0);
        Expect("CloseDiskSession", CloseDiskSession(session), 0);
    }
    Expect("CreateProject", CreateProject(QLN_PROJECT_ISO, -1), 0);
    Stop();
}

/* ======================================================================= */
/* Table: files the read-back jobs write                                    */
/* ======================================================================= */

/* A fingerprint of a file's bytes (FNV-1a over its length and content);
 * 0 when there is none. */
static unsigned long long Fingerprint(const char* path)
{
    unsigned long long hash = 1469598103934665603ULL;
    struct stat status;
    FILE* file;
    int c;
    if (lstat(path, &status) != 0)
        return 0;
    hash = (hash ^ (unsigned long long)status.st_size) * 1099511628211ULL;
    if (!S_ISREG(status.st_mode))
        return hash ^ (unsigned long long)status.st_mode;
    file = fopen(path, "rb");
    if (file == NULL)
        return hash;
    while ((c = fgetc(file)) != EOF)
        hash = (hash ^ (unsigned long long)c) * 1099511628211ULL;
    fclose(file);
    return hash;
}

static int JobsSoFar(void)
{
    int jobs;
    pthread_mutex_lock(&events.lock);
    jobs = events.jobsDone;
    pthread_mutex_unlock(&events.lock);
    return jobs;
}

/* The answer of a call that may start a job, after the job (if any) ended. */
static int Answered(int answer, int jobsBefore)
{
    if (answer == 0)
        WaitForJobs(jobsBefore + 1);
    return answer;
}
#define AFTER_JOB(call) (jobs = JobsSoFar(), Answered((call), jobs))

static ImageCreateRecord ImageRecordOf(const char* image, int format)
{
    ImageCreateRecord record;
    memset(&record, 0, sizeof record);
    snprintf(record.ImagePath, sizeof record.ImagePath, "%s", image);
    record.ImageFormat = (uint16_t)format;
    record.ReadOptions[2] = 2;
    return record;
}

/* An audio CD image of one track of sectors 2352-byte sectors: BIN and cue
 * sheet. */
static void WriteAudioImage(const char* cueName, const char* binName, int sectors)
{
    char path[PATH_MAX];
    char sheet[256];
    WriteFile(binName, (size_t)sectors * 2352, 5);
    PathOf(path, cueName);
    snprintf(sheet, sizeof sheet, "FILE \"%s\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", binName);
    WriteText(path, sheet);
}

/* Each job that writes a file answers 12 at once for a path where something
 * is (a file, a link, a named pipe: never waited on), and the thing there
 * keeps its bytes; a track past the last answers at once and creates
 * nothing. */
static void OutputsTable(void)
{
    char iso[PATH_MAX], cue[PATH_MAX], fifo[PATH_MAX], existing[PATH_MAX], link[PATH_MAX];
    char path[PATH_MAX], folder[PATH_MAX], source[PATH_MAX];
    unsigned long long isoPrint, cuePrint, existingPrint;
    AudioGrabRecord grab;
    double began;
    int jobs;
    int session = -1;
    Watchdog(300);
    currentCase = "set-up";
    WriteFile("src/a.bin", 300000, 1);
    WriteFile("src/b/c.txt", 5000, 2);
    WriteFile("later/new.bin", 70000, 3);
    WriteFile("existing.txt", 3000, 4);
    WriteAudioImage("audio.cue", "audio.bin", 300);
    PathOf(iso, "disc.iso");
    PathOf(cue, "audio.cue");
    PathOf(fifo, "pipe");
    mkfifo(fifo, 0644);
    PathOf(existing, "existing.txt");
    PathOf(link, "link.out");
    PathOf(path, "nowhere.out");
    if (symlink(path, link) != 0)
        Fail("symlink");
    if (!Start())
        return;
    PathOf(source, "src");
    Expect("AddDir", AddLocalFolder(source), 0);
    Expect("burn", BurnImage(iso), 0);
    isoPrint = Fingerprint(iso);
    cuePrint = Fingerprint(cue);
    existingPrint = Fingerprint(existing);
    Expect("SetReadDevice >", SetReadDevice('>'), 0);
    Expect("SetImageFilePath", SetImageFilePath(iso), 0);

    currentCase = "CreateImage onto the image it reads";
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(iso, 0), 1)), 12);
    Expect("the image read is whole", Fingerprint(iso) == isoPrint, 1);
    currentCase = "CreateImage over a file";
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(existing, 0), 1)), 12);
    Expect("the file is whole", Fingerprint(existing) == existingPrint, 1);
    currentCase = "CreateImage over a link";
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(link, 0), 1)), 12);
    Expect("nothing is made where the link points", Exists(path), 0);
    currentCase = "CreateImage to a named pipe";
    began = Now();
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(fifo, 0), 1)), 12);
    currentCase = "comparing with a named pipe";
    ClearEvents();
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(fifo, 0), 2)), 0);
    Expect("the comparison failed", events.burnFailed, 1);
    if (Now() - began > 5)
        Fail("took %.1f s", Now() - began);
    currentCase = "a new image";
    PathOf(path, "copy.iso");
    ClearEvents();
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(path, 0), 3)), 0);
    Expect("the image succeeded", events.burnFailed, 0);
    Expect("the copy equals the image read", Fingerprint(path) == isoPrint, 1);
    currentCase = "comparing again beside an earlier report";
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(path, 0), 2)), 12);

    /* The audio image: its BIN and cue sheet. */
    Expect("SetImageFilePath", SetImageFilePath(cue), 0);
    currentCase = "CreateImage of a BIN whose cue sheet is the one read";
    PathOf(path, "audio.img");
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(path, 2), 1)), 12);
    Expect("the cue sheet read is whole", Fingerprint(cue) == cuePrint, 1);
    Expect("no image is left", Exists(path), 0);
    currentCase = "SaveTrackToFile beside the cue sheet it reads";
    PathOf(path, "audio.raw");
    Expect("SaveTrackToFile", AFTER_JOB(SaveTrackToFile(-2, 1, path, 2)), 12);
    Expect("the cue sheet read is whole", Fingerprint(cue) == cuePrint, 1);
    Expect("no track file is left", Exists(path), 0);
    currentCase = "SaveTrackToFile over a file";
    Expect("SaveTrackToFile", AFTER_JOB(SaveTrackToFile(-2, 1, existing, 0)), 12);
    Expect("the file is whole", Fingerprint(existing) == existingPrint, 1);
    currentCase = "SaveTrackToFile to a named pipe";
    began = Now();
    Expect("SaveTrackToFile", AFTER_JOB(SaveTrackToFile(-2, 1, fifo, 0)), 12);
    if (Now() - began > 5)
        Fail("took %.1f s", Now() - began);
    currentCase = "SaveTrackToFile of a track past the last";
    PathOf(path, "two.bin");
    Expect("SaveTrackToFile", AFTER_JOB(SaveTrackToFile(-2, 2, path, 2)), 1);
    Expect("no file is made", Exists(path), 0);
    currentCase = "a saved track";
    PathOf(path, "one.wav");
    ClearEvents();
    Expect("SaveTrackToFile", AFTER_JOB(SaveTrackToFile(-2, 1, path, 0)), 0);
    Expect("the saving succeeded", events.burnFailed, 0);
    Expect("the WAVE file holds the track", (long)(Fingerprint(path) != 0), 1);

    memset(&grab, 0, sizeof grab);
    grab.EncoderSetting1 = 128;
    currentCase = "GrabAudioTrack over a file";
    Expect("GrabAudioTrack", AFTER_JOB(GrabAudioTrack(grab, 1, existing)), 12);
    Expect("the file is whole", Fingerprint(existing) == existingPrint, 1);
    currentCase = "GrabAudioTrack to a named pipe";
    began = Now();
    Expect("GrabAudioTrack", AFTER_JOB(GrabAudioTrack(grab, 1, fifo)), 12);
    if (Now() - began > 5)
        Fail("took %.1f s", Now() - began);
    currentCase = "GrabAudioTrack over a link";
    PathOf(path, "nowhere.out");
    Expect("GrabAudioTrack", AFTER_JOB(GrabAudioTrack(grab, 1, link)), 12);
    Expect("nothing is made where the link points", Exists(path), 0);

    /* The project's own tree: a file added after the burn lies on no disc. */
    currentCase = "ImportFile from the project's tree";
    PathOf(path, "later/new.bin");
    Expect("AddFile", AddLocalFile(path, "new.bin"), 0);
    Expect("OpenDiskSession", OpenDiskSession(-2, 0, &session, 0), 0);
    PathOf(folder, "imported");
    mkdir(folder, 0755);
    ClearEvents();
    Expect("ImportFile", AFTER_JOB(ImportFile(session, "\\new.bin", folder)), 0);
    Expect("the import succeeded", events.burnFailed, 0);
    {
        char imported[PATH_MAX];
        snprintf(imported, sizeof imported, "%s/new.bin", folder);
        Expect("the file is its source", Fingerprint(imported) == Fingerprint(path), 1);
        ClearEvents();
        Expect("ImportFile", AFTER_JOB(ImportFile(session, "\\b", folder)), 0);
        snprintf(imported, sizeof imported, "%s/b/c.txt", folder);
        PathOf(path, "src/b/c.txt");
        Expect("the folder's file is its source", Fingerprint(imported) == Fingerprint(path), 1);
    }
    currentCase = "ImportFile over a file";
    Expect("ImportFile", AFTER_JOB(ImportFile(session, "\\new.bin", folder)), 12);
    currentCase = "ImportFile into a named pipe";
    began = Now();
    ClearEvents();
    Expect("ImportFile", AFTER_JOB(ImportFile(session, "\\new.bin", fifo)), 0);
    Expect("the import failed", events.burnFailed, 1);
    if (Now() - began > 5)
        Fail("took %.1f s", Now() - began);
    Expect("CloseDiskSession", CloseDiskSession(session), 0);
    currentCase = "tear-down";
    Stop();
}

/* ======================================================================= */
/* Table: pointers, sizes and paths of the disc reading and job exports     */
/* ======================================================================= */

enum { NONZERO = -1002 };

static void ExpectAnswer(const char* what, int got, int expected)
{
    currentCase = what;
    if (expected == NONZERO ? got == 0 : got != expected)
        Fail("answered %d, expected %s%d", got, expected == NONZERO ? "not " : "", expected == NONZERO ? 0 : expected);
}

/* Each call must answer a code, never crash (AddressSanitizer), overrun what
 * it is given or block; a pointer it needs that is NULL gives 2. The handles
 * are those of the project's own tree (session 0). */
static void ArgumentsTable(void)
{
    char longPath[2 * PATH_MAX];
    char file[PATH_MAX], fifo[PATH_MAX], text[64], isrc[12], id[9];
    char sector[kSectorSize];
    int session = -1, folder = -1, length = 0, value = 0, jobs;
    int16_t formats;
    double seconds;
    FileInfo entry;
    FileAllocationHeader table;
    ImageCreateRecord record;
    AudioGrabRecord grab;
    Watchdog(120);
    currentCase = "set-up";
    unsetenv("DISPLAY");
    memset(longPath, 'n', sizeof longPath - 1);
    longPath[0] = '/';
    longPath[sizeof longPath - 1] = 0;
    WriteFile("a.txt", 3000, 1);
    PathOf(file, "a.txt");
    PathOf(fifo, "fifo");
    mkfifo(fifo, 0644);
    if (!Start())
        return;
    Expect("AddFile", AddLocalFile(file, "a.txt"), 0);
    Expect("OpenDiskSession", OpenDiskSession(-2, 0, &session, 0), 0);
    Expect("OpenDirectory", OpenDirectory(session, "\\", &folder), 0);

    ExpectAnswer("OpenDiskSession NULL handle", OpenDiskSession(-2, 0, NULL, 0), 2);
    /* No path is the root, as an empty one. */
    ExpectAnswer("OpenDirectory NULL path", OpenDirectory(session, NULL, &value), 0);
    Expect("CloseDirectory", CloseDirectory(value), 0);
    ExpectAnswer("OpenDirectory NULL handle", OpenDirectory(session, "\\", NULL), 2);
    ExpectAnswer("OpenDirectory of a path too long", OpenDirectory(session, longPath, &value), NONZERO);
    ExpectAnswer("OpenDirectory above the root", OpenDirectory(session, "\\..\\..", &value), NONZERO);
    ExpectAnswer("OpenDirectory not UTF-8", OpenDirectory(session, "\\\xff\xfe", &value), NONZERO);
    ExpectAnswer("GetNumberOfFiles NULL", GetNumberOfFiles(folder, NULL), 2);
    ExpectAnswer("ReadDirectory NULL", ReadDirectory(folder, 0, NULL), 2);
    ExpectAnswer("ReadDirectory index -1", ReadDirectory(folder, -1, &entry), NONZERO);
    ExpectAnswer("ReadDirectory index past the end", ReadDirectory(folder, 1 << 30, &entry), NONZERO);
    length = (int)sizeof table;
    /* No record asks for the size it needs. */
    ExpectAnswer("GetFileAllocationTable NULL record", GetFileAllocationTable(session, "\\a.txt", NULL, &length), 26);
    ExpectAnswer("GetFileAllocationTable NULL length", GetFileAllocationTable(session, "\\a.txt", &table, NULL), 2);
    ExpectAnswer("GetFileAllocationTable NULL path", GetFileAllocationTable(session, NULL, &table, &length), 2);
    length = -1;
    ExpectAnswer("GetFileAllocationTable length -1", GetFileAllocationTable(session, "\\a.txt", &table, &length),
                 NONZERO);
    length = 1;
    ExpectAnswer("GetFileAllocationTable length 1", GetFileAllocationTable(session, "\\a.txt", &table, &length),
                 NONZERO);
    ExpectAnswer("GetISOVolumeInformation NULL", GetISOVolumeInformation(session, NULL), 2);
    ExpectAnswer("GetUDFVolumeInformation NULL", GetUDFVolumeInformation(session, NULL), 2);
    ExpectAnswer("GetBootVolumeInformation NULL", GetBootVolumeInformation(session, NULL), 2);
    ExpectAnswer("GetMediumInformation NULL", GetMediumInformation(-1, NULL), 2);
    ExpectAnswer("GetSessionInformation NULL", GetSessionInformation(-1, 1, NULL), 2);
    ExpectAnswer("GetTrackInformation NULL", GetTrackInformation(-1, 1, NULL), 2);
    ExpectAnswer("GetTrackFormatEx NULL", GetTrackFormatEx(-1, 1, NULL), 2);
    ExpectAnswer("GetTrackIndexes NULL count", GetTrackIndexes(-1, 1, &value, NULL), 2);
    ExpectAnswer("GetTrackISRC NULL", GetTrackISRC(-1, 1, NULL), 2);
    ExpectAnswer("GetTrackISRC track -5", GetTrackISRC(-1, -5, isrc), NONZERO);
    ExpectAnswer("GetMediumFreedbId NULL", GetMediumFreedbId(-1, NULL), 2);
    ExpectAnswer("GetMediumFreedbId", GetMediumFreedbId(-1, id), NONZERO); /* no disc in the image recorder */
    ExpectAnswer("ReadCDText NULL", ReadCDText(-1, NULL), 2);
    length = (int)sizeof text;
    ExpectAnswer("GetCDTextDiskTagString NULL buffer", GetCDTextDiskTagString(9999, 0, NULL, &length), NONZERO);
    ExpectAnswer("GetCDTextTrackTagString NULL length", GetCDTextTrackTagString(9999, 1, 0, text, NULL), NONZERO);
    ExpectAnswer("GetPossibleImageFormats NULL", GetPossibleImageFormats(NULL), 2);
    ExpectAnswer("GetPossibleImageFormats", GetPossibleImageFormats(&formats) == kBusy, 0);
    ExpectAnswer("ReadSectors NULL buffer", ReadSectors(-1, 0, 1, 0, NULL, kSectorSize), NONZERO);
    ExpectAnswer("ReadSectors size -1", ReadSectors(-1, 0, 1, 0, sector, -1), NONZERO);
    ExpectAnswer("ReadSectors count past the buffer", ReadSectors(-1, 0, 1000, 0, sector, kSectorSize), NONZERO);
    ExpectAnswer("ReadSectors start -1", ReadSectors(-1, -1, 1, 0, sector, kSectorSize), NONZERO);
    ExpectAnswer("GetPlayTime NULL path", GetPlayTime(NULL, &value), 2);
    ExpectAnswer("GetPlayTime NULL seconds", GetPlayTime(file, NULL), 2);
    ExpectAnswer("GetPlayTime of a path too long", GetPlayTime(longPath, &value), NONZERO);
    ExpectAnswer("GetPlayTime of a FIFO", GetPlayTime(fifo, &value), NONZERO);
    ExpectAnswer("GetPrecisePlayTime of a folder", GetPrecisePlayTime(scratch, &seconds), NONZERO);
    ExpectAnswer("GetPrecisePlayTime of /dev/zero", GetPrecisePlayTime("/dev/zero", &seconds), NONZERO);
    ExpectAnswer("GetImageSize NULL", GetImageSize(NULL), 2);
    memset(&grab, 0, sizeof grab);
    ExpectAnswer("GrabAudioTrack NULL path", GrabAudioTrack(grab, 1, NULL), 2);
    ExpectAnswer("GrabAudioTrack of a path too long", GrabAudioTrack(grab, 1, longPath), NONZERO);
    ExpectAnswer("PlayAudioFile NULL", PlayAudioFile(NULL), 2);
    ExpectAnswer("PlayAudioFile of a FIFO", PlayAudioFile(fifo), NONZERO);
    ExpectAnswer("PlayAudioFile of /dev/zero", PlayAudioFile("/dev/zero"), NONZERO);
    ExpectAnswer("PlayAudioFile of a folder", PlayAudioFile(scratch), NONZERO);
    ExpectAnswer("AudioFileStop with nothing playing", AudioFileStop() == kBusy, 0);
    /* Paths without their terminating zero are read within their fields: the
     * job starts and fails on the name, which is too long. */
    memset(&record, 'x', sizeof record);
    pthread_mutex_lock(&events.lock);
    jobs = events.jobsDone;
    pthread_mutex_unlock(&events.lock);
    if (CreateImage(record, 1) == 0)
        WaitForJobs(jobs + 1);
    ExpectAnswer("SaveTrackToFile NULL path", SaveTrackToFile(-2, 1, NULL, 0), 2);
    ExpectAnswer("SaveTrackToFile of a path too long", SaveTrackToFile(-2, 1, longPath, 0), NONZERO);
    ExpectAnswer("ImportFile NULL disc path", ImportFile(session, NULL, scratch), 2);
    ExpectAnswer("ImportFile NULL local path", ImportFile(session, "\\a.txt", NULL), 2);
    ExpectAnswer("ImportFile to a path too long", ImportFile(session, "\\a.txt", longPath), NONZERO);
    ExpectAnswer("VerifyFile NULL", VerifyFile(session, NULL), 2);
    ExpectAnswer("BurnDialog of a path too long", BurnDialog(0, 0, 0, NULL, longPath), NONZERO);
    ExpectAnswer("TagsFromNetworkDialog NULL", TagsFromNetworkDialog(-1, NULL), NONZERO);
    currentCase = "tear-down";
    Expect("CloseDirectory", CloseDirectory(folder), 0);
    Expect("CloseDiskSession", CloseDiskSession(session), 0);
    Stop();
}

/* ======================================================================= */
/* Table: Abort during Prepare; DeInitialize from the job thread            */
/* ======================================================================= */

static int abortFromCompare;
static double slowCompare;

static int AbortingCompare(const void* a, const void* b, void* user)
{
    (void)a, (void)b, (void)user;
    if (abortFromCompare) {
        abortFromCompare = 0;
        Expect("Abort from the callback", Abort(), 0);
    }
    if (slowCompare > 0)
        usleep((useconds_t)(slowCompare * 1e6));
    return 0;
}

static void* AbortSoon(void* unused)
{
    double began;
    int result;
    (void)unused;
    usleep(200000);
    began = Now();
    result = Abort();
    if (Now() - began > 0.5)
        Fail("Abort waited %.1f s for Prepare", Now() - began);
    Expect("Abort during Prepare", result, 0);
    return NULL;
}

static double deInitTime;
static int deInitResult = -1;

static int DeInitializingGetText(int id, char* buffer, int* length, void* user)
{
    (void)id, (void)buffer, (void)length, (void)user;
    if (!pthread_equal(pthread_self(), mainThread) && deInitResult == -1) {
        double began = Now();
        deInitResult = DeInitialize();
        deInitTime = Now() - began;
    }
    return 25;
}

static void AbortsTable(void)
{
    char path[PATH_MAX];
    char name[32];
    int i;
    pthread_t thread;
    double began;
    int result;
    Watchdog(240);
    currentCase = "set-up";
    for (i = 0; i < 300; ++i) {
        snprintf(name, sizeof name, "many/f%03d.txt", i);
        WriteFile(name, 10, (unsigned)i);
    }
    if (!Start())
        return;
    PathOf(path, "many");
    Expect("AddDir", AddLocalFolder(path), 0);
    PathOf(path, "aborts.iso");
    Expect("SetImageFilePath", SetImageFilePath(path), 0);
    SetCompareFilesForArrangementEventCallback(AbortingCompare, NULL);

    currentCase = "Abort from a callback of Prepare";
    abortFromCompare = 1;
    Expect("Prepare", Prepare(), 138);

    currentCase = "Abort from another thread during Prepare";
    slowCompare = 0.002;
    pthread_create(&thread, NULL, AbortSoon, NULL);
    began = Now();
    result = Prepare();
    pthread_join(thread, NULL);
    Expect("Prepare", result, 138);
    if (Now() - began > 1.5)
        Fail("Prepare went on for %.1f s after Abort", Now() - began);
    slowCompare = 0;
    SetCompareFilesForArrangementEventCallback(NULL, NULL);

    currentCase = "Prepare after an abort";
    Expect("Prepare", Prepare(), 0);

    currentCase = "DeInitialize from GetText on the job thread";
    SetGetTextEventCallback(DeInitializingGetText, NULL);
    unlink(path);
    Expect("Burn", Burn(), 0);
    WaitForJobs(1);
    Expect("DeInitialize", deInitResult, 1);
    if (deInitTime > 2)
        Fail("DeInitialize took %.1f s", deInitTime);
    SetGetTextEventCallback(NULL, NULL);
    Stop();
}

/* ======================================================================= */

int main(int argc, char** argv)
{
    static const struct {
        const char* name;
        void (*run)(void);
    } tables[] = {{"reentry", ReentryTable}, {"paths", PathsTable},         {"values", ValuesTable},
                  {"walks", WalksTable},     {"images", ImagesTable},       {"inputs", InputsTable},
                  {"aborts", AbortsTable},   {"arguments", ArgumentsTable}, {"outputs", OutputsTable}};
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
