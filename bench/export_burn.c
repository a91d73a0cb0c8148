/* export_burn: the host of the data-path benchmark. Writes a folder into an
 * ISO 9660 image (Joliet and Rock Ridge names) through the exported functions
 * of libQlnSDK32c.so, as a host program does, and reports how long each step
 * took. It also reads an image back through the image-file drive (">"): its
 * whole tree into a folder (ImportFile) or the disc into a new image
 * (CreateImage).
 *
 * Usage: export_burn [options] folder image
 *        export_burn --import image folder     (folder exists)
 *        export_burn --copy-image image copy   (copy does not exist)
 *   --fixed-dates      fixed volume dates and fixed times on every file and
 *                      folder, so that the image depends only on the tree's
 *                      content and the clock (which a test freezes)
 *   --compress LEVEL   compress the files at this zlib level
 *   --encrypt PASSWORD encrypt the files (with --compress: both)
 *   --cache BYTES      the burn cache size
 *   --progress         print every Process report, one per line
 *   --udf              a UDF project in place of ISO 9660
 *
 * The image must not exist yet. The last line of the output is a record of
 * the steps' wall times in seconds (init: Initialize and the settings, add:
 * AddDir, burn: Burn until JobDone, end: DeInitialize):
 *   result init=... add=... prepare=... burn=... end=... total=...
 *
 * Exit status: 0 when the image was written, 1 otherwise. */
#define _XOPEN_SOURCE 700

#include <ftw.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "api/include/QlnSDK.h"

static struct {
    pthread_mutex_t lock;
    pthread_cond_t done;
    int jobDone;
    int failed;
    char error[512];
    int printProgress;
} job = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, "", 0};

/* A fixed local time for --fixed-dates: 2001-02-03 04:05:06. */
static const FileDateTime kFixedTime = {101, 2, 3, 4, 5, 6};

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void OnProcess(float percent, float driveBuffer, float cache, double written, double total, void* user)
{
    (void)driveBuffer;
    (void)cache;
    (void)user;
    if (job.printProgress)
        printf("process %.4f %.0f %.0f\n", percent, written, total);
}

static void OnBurnDone(const char* error, void* user)
{
    (void)user;
    pthread_mutex_lock(&job.lock);
    if (error != NULL && error[0] != 0) {
        job.failed = 1;
        snprintf(job.error, sizeof job.error, "%s", error);
    }
    pthread_mutex_unlock(&job.lock);
}

static void OnJobDone(void* user)
{
    (void)user;
    pthread_mutex_lock(&job.lock);
    job.jobDone = 1;
    pthread_cond_signal(&job.done);
    pthread_mutex_unlock(&job.lock);
}

static int Check(const char* what, int result)
{
    char text[512];
    int length = (int)sizeof text;
    if (result == 0)
        return 1;
    if (GetText(result, text, &length) != 0)
        strcpy(text, "?");
    fprintf(stderr, "export_burn: %s failed with %d: %s\n", what, result, text);
    return 0;
}

/* --fixed-dates: the source folder's length, to turn local paths into
 * project paths, and the first failure of the walk. */
static size_t rootLength;
static int walkFailed;

static int FixNodeTimes(const char* path, const struct stat* status, int type, struct FTW* where)
{
    char discPath[PATH_MAX];
    size_t i;
    (void)status;
    (void)type;
    (void)where;
    snprintf(discPath, sizeof discPath, "\\%s", path[rootLength] == '/' ? path + rootLength + 1 : path + rootLength);
    for (i = 0; discPath[i] != 0; ++i) {
        if (discPath[i] == '/')
            discPath[i] = '\\';
    }
    if (!Check("SetFileTimes", SetFileTimes(discPath, &kFixedTime, &kFixedTime, &kFixedTime))) {
        fprintf(stderr, "export_burn: at %s\n", discPath);
        walkFailed = 1;
        return 1;
    }
    return 0;
}

static int FixDates(const char* folder)
{
    ISOInfoEx info;
    uint8_t date[14] = {101, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!Check("GetISOInfoEx", GetISOInfoEx(&info)))
        return 0;
    info.creationDateSet = 1;
    memcpy(info.creationDate, date, sizeof date);
    info.modificationDateSet = 1;
    memcpy(info.modificationDate, date, sizeof date);
    if (!Check("SetISOInfoEx", SetISOInfoEx(info)))
        return 0;
    rootLength = strlen(folder);
    walkFailed = 0;
    if (nftw(folder, FixNodeTimes, 64, FTW_PHYS) != 0 || walkFailed)
        return 0;
    return 1;
}

static int SetImageOptions(int cacheBytes)
{
    ProjectOptions options;
    if (!Check("GetOptions", GetOptions(&options)))
        return 0;
    memset(options.VolumeLabel, 0, sizeof options.VolumeLabel);
    strcpy(options.VolumeLabel, "QLN_BENCH");
    options.Joliet = 1;
    options.RockRidge = 1;
    options.Finalize = 1;
    options.VerifyAfterBurn = 0;
    options.EjectAfterBurn = 0;
    if (cacheBytes > 0)
        options.CacheSize = cacheBytes;
    return Check("SetOptions", SetOptions(options));
}

static int AddFolder(const char* folder)
{
    AddDirParams params;
    memset(&params, 0, sizeof params);
    params.SourcePath = folder;
    params.Destination = "\\";
    params.FileMask = "*";
    params.Attributes = 0x37;
    params.Recursive = 1;
    params.Placement = 0;
    return Check("AddDir", AddDir(params));
}

static int WaitForJob(void)
{
    int failed;
    pthread_mutex_lock(&job.lock);
    while (!job.jobDone)
        pthread_cond_wait(&job.done, &job.lock);
    failed = job.failed;
    pthread_mutex_unlock(&job.lock);
    if (failed)
        fprintf(stderr, "export_burn: the burn failed: %s\n", job.error);
    return !failed;
}

enum Mode { kBurn, kImport, kCopyImage };

struct Settings {
    enum Mode mode;
    const char* folder;
    const char* image;
    int fixedDates;
    int compressLevel; /* -1: no compression */
    const char* password;
    int cacheBytes;
    int projectType;
};

static int ParseArguments(int argc, char** argv, struct Settings* s)
{
    int i;
    int positional = 0;
    memset(s, 0, sizeof *s);
    s->compressLevel = -1;
    s->projectType = QLN_PROJECT_ISO;
    for (i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--fixed-dates") == 0) {
            s->fixedDates = 1;
        } else if (strcmp(a, "--import") == 0) {
            s->mode = kImport;
        } else if (strcmp(a, "--copy-image") == 0) {
            s->mode = kCopyImage;
        } else if (strcmp(a, "--udf") == 0) {
            s->projectType = QLN_PROJECT_UDF;
        } else if (strcmp(a, "--progress") == 0) {
            job.printProgress = 1;
        } else if (strcmp(a, "--compress") == 0 && i + 1 < argc) {
            s->compressLevel = atoi(argv[++i]);
        } else if (strcmp(a, "--encrypt") == 0 && i + 1 < argc) {
            s->password = argv[++i];
        } else if (strcmp(a, "--cache") == 0 && i + 1 < argc) {
            s->cacheBytes = atoi(argv[++i]);
        } else if (a[0] == '-' && a[1] == '-') {
            return 0;
        } else if (positional == 0) {
            /* Reading back, the image comes first. */
            *(s->mode == kBurn ? &s->folder : &s->image) = a;
            ++positional;
        } else if (positional == 1) {
            *(s->mode == kBurn ? &s->image : &s->folder) = a;
            ++positional;
        } else {
            return 0;
        }
    }
    return positional == 2;
}

static int SetCompression(const struct Settings* s)
{
    CompressEncrypt record;
    if (s->compressLevel < 0 && s->password == NULL)
        return 1;
    memset(&record, 0, sizeof record);
    record.Compress = s->compressLevel >= 0 ? 1 : 0;
    record.CompressionLevel = s->compressLevel >= 0 ? s->compressLevel : 0;
    record.Encrypt = s->password != NULL ? 1 : 0;
    record.Password = s->password;
    return Check("SetCompressEncrypt", SetCompressEncrypt(record));
}

/* Reads the image back through the image-file drive: ImportFile of its
 * first session's whole tree into the folder, or CreateImage into a new
 * image at s->folder. */
static int ReadBack(const struct Settings* s)
{
    int session = 0;
    int done;
    if (!Check("SetReadDevice", SetReadDevice('>')) || !Check("SetImageFilePath", SetImageFilePath(s->image)))
        return 0;
    if (s->mode == kCopyImage) {
        ImageCreateRecord record;
        memset(&record, 0, sizeof record);
        snprintf(record.ImagePath, sizeof record.ImagePath, "%s", s->folder);
        return Check("CreateImage", CreateImage(record, 1)) && WaitForJob();
    }
    if (!Check("OpenDiskSession", OpenDiskSession(-2, 1, &session, 0)))
        return 0;
    done = Check("ImportFile", ImportFile(session, "\\", s->folder)) && WaitForJob();
    return Check("CloseDiskSession", CloseDiskSession(session)) && done;
}

int main(int argc, char** argv)
{
    struct Settings s;
    char folder[PATH_MAX];
    struct stat status;
    double start, initialized, added, prepared, burned, ended;
    int written = 0;

    if (!ParseArguments(argc, argv, &s)) {
        fprintf(stderr, "usage: export_burn [--fixed-dates] [--compress LEVEL] [--encrypt PASSWORD] "
                        "[--cache BYTES] [--progress] [--udf] folder image\n"
                        "       export_burn --import image folder | --copy-image image copy\n");
        return 1;
    }
    if (s.mode != kBurn) {
        start = Now();
        if (!Check("Initialize", Initialize("export_burn", 0, 1)))
            return 1;
        SetBurnDoneEventCallback(OnBurnDone, NULL);
        SetJobDoneEventCallback(OnJobDone, NULL);
        written = ReadBack(&s);
        Check("DeInitialize", DeInitialize());
        if (written)
            printf("result total=%.3f\n", Now() - start);
        return written ? 0 : 1;
    }
    if (realpath(s.folder, folder) == NULL || stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
        fprintf(stderr, "export_burn: %s is not a folder\n", s.folder);
        return 1;
    }
    if (stat(s.image, &status) == 0) {
        fprintf(stderr, "export_burn: %s exists already\n", s.image);
        return 1;
    }
    start = Now();
    if (!Check("Initialize", Initialize("export_burn", 0, 1)))
        return 1;
    SetProcessEventCallback(OnProcess, NULL);
    SetBurnDoneEventCallback(OnBurnDone, NULL);
    SetJobDoneEventCallback(OnJobDone, NULL);

    burned = prepared = added = initialized = start;
    if (Check("SetBurnDevice", SetBurnDevice('#')) && Check("SetImageFilePath", SetImageFilePath(s.image)) &&
        Check("CreateProject", CreateProject(s.projectType, -1)) && SetImageOptions(s.cacheBytes) &&
        SetCompression(&s)) {
        initialized = Now();
        if (AddFolder(folder) && (!s.fixedDates || FixDates(folder))) {
            added = Now();
            if (Check("Prepare", Prepare())) {
                prepared = Now();
                written = Check("Burn", Burn()) && WaitForJob();
                burned = Now();
            }
        }
    }
    Check("DeInitialize", DeInitialize());
    ended = Now();
    if (written)
        printf("result init=%.3f add=%.3f prepare=%.3f burn=%.3f end=%.3f total=%.3f\n", initialized - start,
               added - initialized, prepared - added, burned - prepared, ended - burned, ended - start);
    return written ? 0 : 1;
}
