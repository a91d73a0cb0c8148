/* The hostile host's table "aborts": Abort during Prepare; DeInitialize from
 * the job thread. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* Runs one library session over 300 small files and checks that Abort makes Prepare answer 138,
   both from inside its compare callback and from a second thread, and that a later Prepare works
   again. Last, a text callback calls DeInitialize off the main thread during a burn and leaves the
   answer and its duration in static variables, read once the job is over. */
static int abortFromCompare;
static double slowCompare;

static int AbortingCompare(const void* a, const void* b, void* user)
{
    (void)a, (void)b, (void)user;
    /* Cleared before the call, so that one Prepare gets one Abort however many comparisons follow. */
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
    /* The -1 means not called yet, so only the first text asked for off the main thread calls
       DeInitialize. */
    if (!pthread_equal(pthread_self(), mainThread) && deInitResult == -1) {
        double began = Now();
        deInitResult = DeInitialize();
        deInitTime = Now() - began;
    }
    return 25;
}

void AbortsTable(void)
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
    /* Sorting 300 files takes at least 299 comparisons; at 2 ms each that is about 0.6 s, so
       Prepare is still busy when AbortSoon wakes after 0.2 s. */
    slowCompare = 0.002;
    pthread_create(&thread, NULL, AbortSoon, NULL);
    began = Now();
    result = Prepare();
    pthread_join(thread, NULL);
    Expect("Prepare", result, 138);
    /* Counted from the start of Prepare, so the 1.5 s include the 0.2 s that AbortSoon sleeps. */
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
    /* Still -1 when the callback never ran off the main thread, so this fails then too. */
    Expect("DeInitialize", deInitResult, 1);
    if (deInitTime > 2)
        Fail("DeInitialize took %.1f s", deInitTime);
    SetGetTextEventCallback(NULL, NULL);
    Stop();
}
