/* The hostile host's table "outcomes": what a host hears of a job and of a
 * text, however slow or empty its callbacks are: the ended job's BurnDone
 * and JobDone before DeInitialize returns, after at most the callback that
 * runs then (the other events queued are dropped), a failure never told as an empty
 * text, the size every call that answers 26 asks for, the name that is not
 * UTF-8 logged with the name written. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* ---- DeInitialize during a burn, with a slow Process callback ------------ */

/* What the callbacks saw, in order: 'P' a Process report, 'B' BurnDone, 'J'
 * JobDone. */
static char seen[64];

static void See(char kind)
{
    size_t used;
    pthread_mutex_lock(&events.lock);
    used = strlen(seen);
    /* Process reports in a row count as one. */
    if (!(kind == 'P' && used > 0 && seen[used - 1] == 'P') && used + 1 < sizeof seen)
        seen[used] = kind;
    pthread_cond_broadcast(&events.changed);
    pthread_mutex_unlock(&events.lock);
}

/* A host whose Process callback takes 0.2 s (a scripting language's callback
 * waiting for its interpreter). */
static void SlowProcess(float progress, float buffer, float cache, double written, double total, void* user)
{
    OnProcessReport(progress, buffer, cache, written, total, user);
    See('P');
    usleep(200000);
}

static void SeenBurnDone(const char* error, void* user)
{
    OnBurnDone(error, user);
    See('B');
}

static void SeenJobDone(void* user)
{
    See('J');
    OnJobDone(user);
}

/* DeInitialize while the event thread is inside the slow Process callback of
 * a running burn: the job is aborted, and its BurnDone and JobDone reach the
 * host, in that order, before DeInitialize returns. */
static void DeInitializeDuringSlowCallbacks(const char* source)
{
    char image[PATH_MAX];
    int run;
    currentCase = "DeInitialize while the Process callback is slow";
    PathOf(image, "slow.iso");
    for (run = 0; run < 3; ++run) {
        const char* tail;
        unlink(image);
        if (!Start())
            return;
        SetProcessEventCallback(SlowProcess, NULL);
        SetBurnDoneEventCallback(SeenBurnDone, NULL);
        SetJobDoneEventCallback(SeenJobDone, NULL);
        pthread_mutex_lock(&events.lock);
        memset(seen, 0, sizeof seen);
        pthread_mutex_unlock(&events.lock);
        ClearEvents();
        Expect("AddFile", AddLocalFile(source, NULL), 0);
        Expect("SetImageFilePath", SetImageFilePath(image), 0);
        Expect("Prepare", Prepare(), 0);
        Expect("Burn", Burn(), 0);
        AwaitProcessReport();
        Expect("DeInitialize", DeInitialize(), 0);
        pthread_mutex_lock(&events.lock);
        tail = strchr(seen, 'B');
        if (tail == NULL || strcmp(tail, "BJ") != 0)
            Fail("run %d: the host heard %s (P Process, B BurnDone, J JobDone), expected BurnDone then JobDone last",
                 run, seen);
        pthread_mutex_unlock(&events.lock);
        if (Exists(image))
            Fail("run %d: the aborted burn left its image", run);
    }
}

/* ---- DeInitialize with BurnFile events queued behind a slow callback ----- */

static int deInitializing; /* DeInitialize has been called */
static int filesHeard;     /* BurnFile calls */
static int filesHeardLate; /* of them, those begun once DeInitialize was called */

/* A host whose BurnFile callback takes 0.2 s (a window being redrawn). */
static void SlowBurnFile(const char* name, void* user)
{
    (void)name, (void)user;
    pthread_mutex_lock(&events.lock);
    ++filesHeard;
    filesHeardLate += deInitializing;
    pthread_cond_broadcast(&events.changed);
    pthread_mutex_unlock(&events.lock);
    usleep(200000);
}

/* A burn of many small files ends long before its BurnFile events have
 * reached the slow callback: DeInitialize then delivers BurnDone and JobDone
 * after at most the BurnFile call that runs, and drops the other BurnFile
 * events. */
static void DeInitializeBehindSlowBurnFileCalls(void)
{
    enum { kFiles = 40 };
    char image[PATH_MAX], name[64];
    int i;
    currentCase = "DeInitialize with BurnFile events queued behind a slow callback";
    PathOf(image, "many.iso");
    unlink(image);
    if (!Start())
        return;
    SetBurnFileEventCallback(SlowBurnFile, NULL);
    SetBurnDoneEventCallback(SeenBurnDone, NULL);
    SetJobDoneEventCallback(SeenJobDone, NULL);
    for (i = 0; i < kFiles; ++i) {
        snprintf(name, sizeof name, "many/%02d.bin", i);
        WriteFile(name, 3000, (unsigned)i);
    }
    PathOf(name, "many");
    Expect("AddDir", AddLocalFolder(name), 0);
    pthread_mutex_lock(&events.lock);
    memset(seen, 0, sizeof seen);
    deInitializing = filesHeard = filesHeardLate = 0;
    pthread_mutex_unlock(&events.lock);
    ClearEvents();
    Expect("SetImageFilePath", SetImageFilePath(image), 0);
    Expect("Prepare", Prepare(), 0);
    Expect("Burn", Burn(), 0);
    pthread_mutex_lock(&events.lock);
    while (filesHeard == 0)
        pthread_cond_wait(&events.changed, &events.lock);
    deInitializing = 1;
    pthread_mutex_unlock(&events.lock);
    Expect("DeInitialize", DeInitialize(), 0);
    pthread_mutex_lock(&events.lock);
    if (strcmp(seen, "BJ") != 0)
        Fail("the host heard %s (B BurnDone, J JobDone), expected BurnDone then JobDone", seen);
    /* The call that begins as DeInitialize is called may still come. */
    if (filesHeardLate > 1)
        Fail("%d of %d BurnFile calls came once DeInitialize had been called", filesHeardLate, filesHeard);
    pthread_mutex_unlock(&events.lock);
    unlink(image);
}

/* ---- a GetText callback that answers an empty text ---------------------- */

static int EmptyText(int id, char* buffer, int* length, void* user)
{
    (void)id, (void)user;
    if (buffer == NULL || *length < 1) {
        *length = 1;
        return 26;
    }
    buffer[0] = 0;
    *length = 0;
    return 0;
}

/* A host's translation table without an id answers 0 and "": the library's
 * own text is used, and a failed job never reports success. */
static void EmptyTextsFromTheHost(void)
{
    char image[PATH_MAX];
    char text[256];
    int length = sizeof text;
    int jobs;
    currentCase = "a GetText callback that answers an empty text";
    PathOf(image, "empty-texts.iso");
    unlink(image);
    if (!Start())
        return;
    Expect("SetGetTextEventCallback", SetGetTextEventCallback(EmptyText, NULL), 0);
    Expect("GetText", GetText(138, text, &length), 0);
    if (strcmp(text, "Operation aborted by user") != 0)
        Fail("GetText gave \"%s\" for 138", text);

    /* A burn whose source shrinks after Prepare fails. */
    WriteFile("shrinking.bin", 1 << 20, 3);
    PathOf(text, "shrinking.bin");
    Expect("AddFile", AddLocalFile(text, NULL), 0);
    Expect("SetImageFilePath", SetImageFilePath(image), 0);
    Expect("Prepare", Prepare(), 0);
    if (truncate(text, 1000) != 0)
        Fail("truncate");
    jobs = JobsSoFar();
    ClearEvents();
    Expect("Burn", Burn(), 0);
    WaitForJobs(jobs + 1);
    if (!events.burnFailed || events.burnError[0] == 0)
        Fail("the failed burn reported %s", events.burnFailed ? "an empty text" : "success");
    if (Exists(image))
        Fail("the failed burn left its image");

    unlink(image);
    SetGetTextEventCallback(NULL, NULL);
    Stop();
}

/* ---- 26 and the size needed --------------------------------------------- */

static int GetText138(char* buffer, int* length) { return GetText(138, buffer, length); }

static int GetSpeeds(char* buffer, int* count) { return GetPossibleBurnSpeeds(-1, (SpeedEntry*)(void*)buffer, count); }

/* Every call that answers 26 stores the size it needs: a host that
 * allocates that much and asks again gets its answer. */
static void TooSmallAsksForWhatItNeeds(void)
{
    static const struct {
        const char* name;
        int (*get)(char* buffer, int* length);
        int unit; /* bytes of one unit of the size */
    } calls[] = {{"GetText", GetText138, 1},
                 {"GetBurnDevice", GetBurnDevice, 1},
                 {"GetImageFilePath", GetImageFilePath, 1},
                 {"GetPossibleBurnSpeeds", GetSpeeds, (int)sizeof(SpeedEntry)}};
    size_t i;
    currentCase = "26 stores the size needed";
    if (!Start())
        return;
    Expect("SetImageFilePath", SetImageFilePath("/tmp/a path of some length.iso"), 0);
    for (i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        int size = 0;
        int result = 26;
        int round;
        char* buffer = NULL;
        for (round = 0; round < 3 && result == 26; ++round) {
            int asked = size;
            free(buffer);
            buffer = calloc((size_t)size, (size_t)calls[i].unit);
            result = calls[i].get(buffer, &size);
            if (result == 26 && size <= asked) {
                Fail("%s: 26 with %d for a buffer of %d", calls[i].name, size, asked);
                break;
            }
        }
        Expect(calls[i].name, result, 0);
        free(buffer);
    }
    Stop();
}

/* ---- a local file name that is not UTF-8 -------------------------------- */

/* A file added by name and a folder met by a walk: the layout logs each as
 * a warning naming the name and the names written. */
static void NamesThatAreNotUtf8(void)
{
    static const char* const warnings[] = {
            "Warning: The name \"\\caf\\xE9.txt\" is not UTF-8 text: it is written as \"CAF_.TXT\" (ISO 9660), "
            "\"caf_.txt\" (Joliet, Rock Ridge)",
            "Warning: The name \"\\d\\xE9j\\xE0\" is not UTF-8 text: it is written as \"D_J_\" (ISO 9660), \"d_j_\" "
            "(Joliet, Rock Ridge)"};
    char path[PATH_MAX];
    double size = 0;
    size_t i;
    currentCase = "a local file name that is not UTF-8";
    WriteFile("latin1/caf\xe9.txt", 10, 4);
    WriteFile("walked/d\xe9j\xe0/notes.txt", 10, 5);
    if (!Start())
        return;
    PathOf(path, "latin1/caf\xe9.txt");
    Expect("AddFile", AddLocalFile(path, NULL), 0);
    PathOf(path, "walked");
    Expect("AddDir", AddLocalFolder(path), 0);
    Expect("GetImageSize", GetImageSize(&size), 0);
    for (i = 0; i < sizeof warnings / sizeof warnings[0]; ++i) {
        if (!LogHolds(warnings[i]))
            Fail("no line: %s", warnings[i]);
    }
    Stop();
}

void OutcomesTable(void)
{
    char source[PATH_MAX];
    Watchdog(400);
    currentCase = "set-up";
    WriteLongSource(source);
    DeInitializeDuringSlowCallbacks(source);
    DeInitializeBehindSlowBurnFileCalls();
    EmptyTextsFromTheHost();
    TooSmallAsksForWhatItNeeds();
    NamesThatAreNotUtf8();
}
