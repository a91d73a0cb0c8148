/* A host whose main returns while AddDir walks a folder on another thread:
 * the process's exit runs the static destructors of the library while the
 * walk goes on (the tear-down of the session left behind waits for AddDir,
 * which holds the session). Nothing the walk uses may have ended by then.
 *
 * Usage: api_exit_host FOLDER. Exit status 0 once main has returned; a
 * sanitizer report about the walk ends the process otherwise. */
#include <pthread.h>
#include <stdio.h>

#include "api/include/QlnSDK.h"

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int walking; /* a file was added */
static int walked;  /* AddDir has returned */

static void Tell(int* flag)
{
    pthread_mutex_lock(&lock);
    *flag = 1;
    pthread_cond_signal(&changed);
    pthread_mutex_unlock(&lock);
}

static void OnAddFile(const char* sourcePath, const char* projectPath, const char* thirdName, const char* fourthName,
                      double fileTime, double fileSize, void* userData)
{
    (void)sourcePath, (void)projectPath, (void)thirdName, (void)fourthName, (void)fileTime, (void)fileSize;
    (void)userData;
    Tell(&walking);
}

static void* Walk(void* folder)
{
    AddDirParams params = {0};
    params.SourcePath = (const char*)folder;
    params.Destination = "\\";
    params.FileMask = "*";
    params.Attributes = 0x37;
    params.Recursive = 1;
    AddDir(params);
    Tell(&walked);
    return NULL;
}

int main(int argc, char** argv)
{
    pthread_t thread;
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    if (Initialize("exit host", 0, 0) != 0 || SetAddFileEventCallback(OnAddFile, NULL) != 0) {
        fprintf(stderr, "no session\n");
        return 1;
    }
    if (pthread_create(&thread, NULL, Walk, argv[1]) != 0 || pthread_detach(thread) != 0) {
        fprintf(stderr, "no thread\n");
        return 1;
    }
    /* Once the walk has begun, main returns without DeInitialize. */
    pthread_mutex_lock(&lock);
    while (!walking && !walked)
        pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
    if (!walking) {
        fprintf(stderr, "the walk added no file\n");
        return 1;
    }
    return 0;
}
