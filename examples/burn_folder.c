/* burn_folder: writes a folder into an ISO 9660 image (with Joliet and Rock
 * Ridge names) through the exported functions of libQlnSDK32c.so, the way a
 * host program drives the library: start a session, choose the image
 * recorder, fill a project, prepare and burn it, follow the job through its
 * callbacks, end the session.
 *
 * Usage: burn_folder [folder [image]]
 *   folder  the folder to write; the sample folder of the sources by default
 *   image   the image file to write, which must not exist yet; sample.iso in
 *           the current folder by default
 *
 * Exit status: 0 when the image was written, 1 otherwise. */
#define _XOPEN_SOURCE 700

#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <QlnSDK.h>

#ifndef QLN_SAMPLE_FOLDER
#define QLN_SAMPLE_FOLDER "sample"
#endif

/* What the callbacks report; they run on the library's event thread. */
static struct {
    pthread_mutex_t lock;
    pthread_cond_t done;
    int jobDone;
    int failed;
    char error[512];
} job = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, ""};

static void OnProcess(float percent, float driveBuffer, float cache, double written, double total, void* user)
{
    (void)driveBuffer;
    (void)user;
    printf("\r  %5.1f %%  %10.0f of %.0f bytes  cache %3.0f %%", percent, written, total, cache);
    fflush(stdout);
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

/* Prints what failed with the library's text for the result code. */
static int Check(const char* what, int result)
{
    char text[512];
    int length = (int)sizeof text;
    if (result == 0)
        return 1;
    if (GetText(result, text, &length) != 0)
        strcpy(text, "?");
    fprintf(stderr, "burn_folder: %s failed with %d: %s\n", what, result, text);
    return 0;
}

static void ListRecorders(void)
{
    int count = 0;
    char* rows;
    int i;
    if (!Check("GetDevices", GetDevices(NULL, &count, 0)) || count <= 0)
        return;
    rows = calloc((size_t)count, 50);
    if (rows == NULL)
        return;
    if (Check("GetDevices", GetDevices(rows, &count, 0))) {
        printf("Recorders:\n");
        for (i = 0; i < count; ++i)
            printf("  %s\n", rows + 50 * i);
    }
    free(rows);
}

static int SetImageOptions(const char* label)
{
    ProjectOptions options;
    if (!Check("GetOptions", GetOptions(&options)))
        return 0;
    memset(options.VolumeLabel, 0, sizeof options.VolumeLabel);
    strncpy(options.VolumeLabel, label, sizeof options.VolumeLabel - 1);
    options.Joliet = 1;
    options.RockRidge = 1;
    options.Finalize = 1;
    options.VerifyAfterBurn = 0;
    options.EjectAfterBurn = 0;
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

/* Prepare, Burn and the wait for JobDone. */
static int BurnProject(void)
{
    int failed;
    if (!Check("Prepare", Prepare()) || !Check("Burn", Burn()))
        return 0;
    pthread_mutex_lock(&job.lock);
    while (!job.jobDone)
        pthread_cond_wait(&job.done, &job.lock);
    failed = job.failed;
    pthread_mutex_unlock(&job.lock);
    printf("\n");
    if (failed)
        fprintf(stderr, "burn_folder: the burn failed: %s\n", job.error);
    return !failed;
}

static int WriteImage(const char* folder, const char* image)
{
    ListRecorders();
    if (!Check("SetBurnDevice", SetBurnDevice('#')) || !Check("SetImageFilePath", SetImageFilePath(image)) ||
        !Check("CreateProject", CreateProject(QLN_PROJECT_ISO, -1)) || !SetImageOptions("QUILLON_SAMPLE"))
        return 0;
    printf("Adding %s\n", folder);
    if (!AddFolder(folder))
        return 0;
    printf("Writing %s\n", image);
    return BurnProject();
}

int main(int argc, char** argv)
{
    const char* given = argc > 1 ? argv[1] : QLN_SAMPLE_FOLDER;
    const char* image = argc > 2 ? argv[2] : "sample.iso";
    char folder[PATH_MAX];
    struct stat status;
    int written;

    if (argc > 3) {
        fprintf(stderr, "usage: burn_folder [folder [image]]\n");
        return 1;
    }
    if (realpath(given, folder) == NULL || stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
        fprintf(stderr, "burn_folder: %s is not a folder\n", given);
        return 1;
    }
    if (stat(image, &status) == 0) {
        fprintf(stderr, "burn_folder: %s exists already; the image is never written over a file\n", image);
        return 1;
    }
    if (!Check("Initialize", Initialize("burn_folder example", 0, 1)))
        return 1;
    SetProcessEventCallback(OnProcess, NULL);
    SetBurnDoneEventCallback(OnBurnDone, NULL);
    SetJobDoneEventCallback(OnJobDone, NULL);

    written = WriteImage(folder, image);
    Check("DeInitialize", DeInitialize());
    if (written)
        printf("Done: %s\n", image);
    return written ? 0 : 1;
}
