/* bdr_orders_host: one step of a BD-R image's history as a host starting
 * afresh runs it, against any build of the library: scripts/bdr-orders
 * compiles it against each build's own public header and links it with
 * that build's libQlnSDK32c.so, and with HostileSystemCalls.c, whose calls
 * the library imports, so that a session can be killed at a chosen system
 * call also where the build has no such hook of its own.
 *
 *   bdr_orders_host session IMAGE KILL LOG FILE...
 *     One session into the image recorder "#" at IMAGE: CreateProject(8, 0)
 *     (a new project, CreateProject(8, -1), where that answers neither 0
 *     nor 12), UDF 2.60, each FILE added into the root under its own name
 *     (replacing one of that name), Prepare, Burn and the wait for JobDone.
 *     KILL > 0: the process ends with SIGKILL at the KILL'th system call of
 *     its burn on the image's folder or a file in it (0: not killed). The
 *     log is saved to LOG. Prints the codes before Burn, then (unless
 *     killed) all of them:
 *       continued=C created=C prepared=C
 *       continued=C created=C prepared=C burned=C refused=R calls=N done=TEXT
 *     (-1: not called; done= is empty for success, BurnDone's text else;
 *     refused=1 where that text is 12's).
 *   bdr_orders_host read IMAGE FOLDER
 *     The image read as the image-file drive ">" reads it: the last session
 *     of the disc imported into FOLDER. Prints "read=blank", "read=ok" or
 *     "read=fault: WHY".
 *
 * QLN_BDR_ORDERS_TRACE=1 prints each watched call on stderr. Exit status 0
 * when the step ran (whatever the library answered), 2 on a usage error. */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <QlnSDK.h>

/* Beside this file, not from the source root: the build whose header is
 * included may have another version of the tests. */
#include "HostileSystemCalls.h"

static struct {
    pthread_mutex_t lock;
    pthread_cond_t done;
    int jobs;
    char error[1024];
} job = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, ""};

static void OnBurnDone(const char* error, void* user)
{
    (void)user;
    pthread_mutex_lock(&job.lock);
    snprintf(job.error, sizeof job.error, "%s", error != NULL ? error : "");
    pthread_mutex_unlock(&job.lock);
}

static void OnJobDone(void* user)
{
    (void)user;
    pthread_mutex_lock(&job.lock);
    ++job.jobs;
    pthread_cond_signal(&job.done);
    pthread_mutex_unlock(&job.lock);
}

/* BurnDone's text of the job begun ("" for success), "no JobDone" when none
 * came within two minutes. */
static void WaitForJob(char* error, size_t size)
{
    struct timespec until;
    int waited = 0;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 120;
    pthread_mutex_lock(&job.lock);
    while (job.jobs == 0 && waited == 0)
        waited = pthread_cond_timedwait(&job.done, &job.lock, &until);
    snprintf(error, size, "%s", job.jobs == 0 ? "no JobDone" : job.error);
    job.jobs = 0;
    job.error[0] = '\0';
    pthread_mutex_unlock(&job.lock);
}

/* The watched calls of the burn (see HostileSystemCalls.h) on the image's
 * folder, counted: the killAt'th ends the process. */
static char watchedFolder[PATH_MAX];
static unsigned watchedCalls, killAt;
static int tracing;

static void CountCall(WatchedCall call, int descriptor, const char* name)
{
    static const char* const kCalls[] = {"open", "sync", "place", "rename", "write", "truncate", "allocate", "unlink"};
    const size_t length = strlen(watchedFolder);
    const int inFolder = descriptor >= 0 ? DescriptorIsIn(descriptor, watchedFolder)
                                         : name != NULL && strncmp(name, watchedFolder, length) == 0;
    if (!inFolder)
        return;
    ++watchedCalls;
    if (tracing) {
        char link[64], target[PATH_MAX] = "";
        snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        if (readlink(link, target, sizeof target - 1) < 0)
            target[0] = '\0';
        fprintf(stderr, "call %u: %s %s %s\n", watchedCalls, kCalls[call], target, name != NULL ? name : "");
    }
    if (watchedCalls == killAt)
        kill(getpid(), SIGKILL);
}

static int Start(void)
{
    if (Initialize("BD-R orders", 0, 1) != 0)
        return 0;
    SetBurnDoneEventCallback(OnBurnDone, NULL);
    SetJobDoneEventCallback(OnJobDone, NULL);
    return 1;
}

static int Session(const char* image, unsigned kill, const char* log, char** files, int count)
{
    int continued = -1, created = -1, prepared = -1, burned = -1, length;
    char done[1024] = "", folder[PATH_MAX], exists[512] = "";
    const char* slash = strrchr(image, '/');
    ProjectOptions options;
    UDFOptionsShort udf;
    int i;

    if (!Start() || SetBurnDevice('#') != 0 || SetImageFilePath(image) != 0) {
        printf("continued=-1 created=-1 prepared=-1 burned=-1 refused=0 calls=0 done=the session could not be "
               "started\n");
        return 0;
    }
    /* An image whose side file records a session, or a blank BD-R, is
     * continued; where there is none, a new disc of UDF 2.60. */
    continued = CreateProject(8, 0);
    if (continued != 0 && continued != 12)
        created = CreateProject(8, -1);
    if (GetUDFOptions(&udf) == 0 && udf.Revision != 0x0260)
        SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0);
    if (GetOptions(&options) == 0) {
        options.VerifyAfterBurn = 0;
        options.EjectAfterBurn = 0;
        SetOptions(options);
    }
    for (i = 0; i < count; ++i) {
        const char* base = strrchr(files[i], '/');
        AddFileParams add;
        RemoveFileParams remove;
        base = base != NULL ? base + 1 : files[i];
        memset(&remove, 0, sizeof remove);
        remove.Name = base;
        remove.Folder = "\\";
        RemoveFile(remove);
        memset(&add, 0, sizeof add);
        add.SourcePath = files[i];
        add.Destination = "\\";
        add.Name = base;
        AddFile(add);
    }
    prepared = Prepare();
    /* What a killed session answered before its burn. */
    printf("continued=%d created=%d prepared=%d\n", continued, created, prepared);
    if (prepared == 0) {
        if (slash == NULL)
            snprintf(folder, sizeof folder, ".");
        else
            snprintf(folder, sizeof folder, "%.*s", (int)(slash - image), image);
        if (realpath(folder, watchedFolder) == NULL)
            watchedFolder[0] = '\0';
        killAt = kill;
        tracing = getenv("QLN_BDR_ORDERS_TRACE") != NULL;
        WatchCalls(CountCall);
        burned = Burn();
        if (burned == 0)
            WaitForJob(done, sizeof done);
        WatchCalls(NULL);
    }
    SaveLogToFile(log);
    for (i = 0; done[i] != '\0'; ++i) {
        if (done[i] == '\n' || done[i] == '\r')
            done[i] = ' ';
    }
    length = (int)sizeof exists;
    if (GetText(12, exists, &length) != 0)
        exists[0] = '\0';
    printf("continued=%d created=%d prepared=%d burned=%d refused=%d calls=%u done=%s\n", continued, created, prepared,
           burned, exists[0] != '\0' && strncmp(done, exists, strlen(exists)) == 0, watchedCalls, done);
    DeInitialize();
    return 1;
}

static int Read(const char* image, const char* into)
{
    MediumInformation medium;
    int session = 0, code;
    char error[1024] = "";
    memset(&medium, 0, sizeof medium);
    if (!Start() || SetReadDevice('>') != 0 || SetImageFilePath(image) != 0) {
        printf("read=fault: the read recorder could not be set\n");
        return 0;
    }
    if ((code = GetMediumInformation(-2, &medium)) != 0)
        snprintf(error, sizeof error, "GetMediumInformation answered %d", code);
    else if (medium.discStatus == 0) {
        printf("read=blank\n");
        DeInitialize();
        return 1;
    } else if ((code = OpenDiskSession(-2, medium.lastSession > 1 ? medium.lastSession : 1, &session, 0)) != 0)
        snprintf(error, sizeof error, "OpenDiskSession answered %d", code);
    else {
        if ((code = ImportFile(session, "\\", into)) != 0)
            snprintf(error, sizeof error, "ImportFile answered %d", code);
        else
            WaitForJob(error, sizeof error);
        CloseDiskSession(session);
    }
    if (error[0] != '\0')
        printf("read=fault: %s\n", error);
    else
        printf("read=ok\n");
    DeInitialize();
    return 1;
}

int main(int argc, char** argv)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc >= 5 && strcmp(argv[1], "session") == 0)
        return Session(argv[2], (unsigned)strtoul(argv[3], NULL, 10), argv[4], argv + 5, argc - 5) ? 0 : 1;
    if (argc == 4 && strcmp(argv[1], "read") == 0)
        return Read(argv[2], argv[3]) ? 0 : 1;
    fprintf(stderr, "usage: %s session IMAGE KILL LOG FILE... | read IMAGE FOLDER\n", argv[0]);
    return 2;
}
