/* The hostile host's table "processes": a host that forks while it holds a
 * session (a worker pool, a daemon), and one that exits during a burn
 * without DeInitialize. A forked child ends at once whatever it did, every
 * call it makes answers 1 at once, and it keeps nothing of its parent's job
 * (the image's lock); an exiting host hears no callback once its exit has
 * begun, and its burn's image is gone when the exit is done. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* A forked child's leak check would count as leaked what its parent's
 * threads held: the child has none of them. */
static int forkedChild;

int __lsan_is_turned_off(void);
int __lsan_is_turned_off(void) { return forkedChild; }

/* The exit status of a child, or -1 when it had not ended after seconds (it
 * is killed then). */
static int WaitForChild(pid_t child, double seconds)
{
    const double until = Now() + seconds;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (ended < 0 || Now() > until)
            break;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

/* Burns the project to image and returns once the job writes. */
static int BurnUntilItWrites(const char* image)
{
    SetProcessEventCallback(OnProcessReport, NULL);
    ClearEvents();
    Expect("SetImageFilePath", SetImageFilePath(image), 0);
    Expect("Prepare", Prepare(), 0);
    if (Burn() != 0) {
        Fail("Burn");
        return 0;
    }
    AwaitProcessReport();
    return 1;
}

/* ---- a host that exits during a burn ------------------------------------ */

static int goneMarks = -1; /* the pipe a callback writes to once the host is gone */
static volatile int hostGone;

/* The host's own tear-down, made before its first Initialize. */
static void HostGone(void) { hostGone = 1; }

static void Heard(void)
{
    if (hostGone && write(goneMarks, "!", 1) != 1)
        _exit(3);
}

static void HeardProgress(float progress, float buffer, float cache, double written, double total, void* user)
{
    OnProcessReport(progress, buffer, cache, written, total, user);
    Heard();
    usleep(20000);
}

static void HeardBurnDone(const char* error, void* user)
{
    (void)error, (void)user;
    Heard();
}

static void HeardJobDone(void* user)
{
    (void)user;
    Heard();
}

/* exit() while a burn writes, without DeInitialize: no callback comes once
 * the host's exit handlers run, the process ends by itself, and the
 * partial image is removed. */
static void ExitDuringABurn(const char* source)
{
    char image[PATH_MAX];
    int marks[2];
    int run;
    currentCase = "exit() during a burn";
    PathOf(image, "exiting.iso");
    for (run = 0; run < 3; ++run) {
        pid_t child;
        char byte;
        int status;
        unlink(image);
        if (pipe(marks) != 0) {
            Fail("pipe");
            return;
        }
        child = fork();
        if (child == 0) {
            close(marks[0]);
            goneMarks = marks[1];
            atexit(HostGone);
            if (!Start() || AddLocalFile(source, NULL) != 0)
                _exit(4);
            SetBurnDoneEventCallback(HeardBurnDone, NULL);
            SetJobDoneEventCallback(HeardJobDone, NULL);
            if (!BurnUntilItWrites(image))
                _exit(4);
            SetProcessEventCallback(HeardProgress, NULL);
            exit(0);
        }
        close(marks[1]);
        status = WaitForChild(child, 100);
        if (status != 0)
            Fail("run %d: the host's exit ended with %d (-1: it did not end)", run, status);
        if (read(marks[0], &byte, 1) == 1)
            Fail("run %d: a callback came after the host's exit handlers had run", run);
        close(marks[0]);
        if (Exists(image))
            Fail("run %d: the exit left the partial image", run);
    }
}

/* ---- a child forked while the parent holds a session -------------------- */

static int NoopGetText(int id, char* buffer, int* length, void* user)
{
    (void)id, (void)buffer, (void)length, (void)user;
    return 25;
}

/* What the child does before its exit(): nothing, or calls of every kind,
 * each of which must answer 1 at once. The number of wrong answers. */
static int CallsOfAForkedChild(int calls)
{
    char text[64];
    int length = sizeof text;
    int wrong = 0;
    const double began = Now();
    if (!calls)
        return 0;
    wrong += Initialize("child", 0, 1) != 1;
    wrong += GetText(138, text, &length) != 1;
    wrong += SetGetTextEventCallback(NoopGetText, NULL) != 1;
    wrong += GetProcessEventCallback(NULL) != NULL;
    wrong += SetImageFilePath("/tmp/child.iso") != 1;
    wrong += Burn() != 1;
    wrong += Abort() != 1;
    wrong += DeInitialize() != 1;
    wrong += Now() - began > 2;
    return wrong;
}

/* A child forked during a BD-R session: it ends at once (having called the
 * library or not), and while it lives the parent's job ends and its next
 * session takes the image. */
static void ForkDuringABurn(const char* source, int calls)
{
    char image[PATH_MAX];
    char added[PATH_MAX];
    int go[2];
    pid_t child;
    int jobs;
    ProjectOptions options;
    currentCase = calls ? "a forked child that calls the library" : "a forked child that calls nothing";
    PathOf(image, calls ? "forked-calls.img" : "forked.img");
    unlink(image);
    if (pipe(go) != 0) {
        Fail("pipe");
        return;
    }
    if (!Start())
        return;
    Expect("CreateProject", CreateProject(QLN_PROJECT_BLURAY, -1), 0);
    /* UDF 2.60: pseudo-overwrite, which takes further sessions. */
    Expect("SetUDFOptions", SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0), 0);
    GetOptions(&options);
    options.VerifyAfterBurn = 0;
    options.EjectAfterBurn = 0;
    Expect("SetOptions", SetOptions(options), 0);
    Expect("AddFile", AddLocalFile(source, NULL), 0);
    jobs = JobsSoFar();
    if (!BurnUntilItWrites(image))
        return;
    child = fork();
    if (child == 0) {
        char byte;
        int wrong;
        forkedChild = 1;
        close(go[1]);
        wrong = CallsOfAForkedChild(calls);
        /* Alive until the parent's next session has run. */
        if (read(go[0], &byte, 1) != 1)
            _exit(5);
        exit(wrong != 0 ? 6 : 0);
    }
    close(go[0]);
    WaitForJobs(jobs + 1);
    if (events.burnFailed)
        Fail("the first session failed: %s", events.burnError);

    currentCase = calls ? "the next session while a forked child that called the library lives"
                        : "the next session while a forked child lives";
    Expect("CreateProject", CreateProject(QLN_PROJECT_BLURAY, 0), 0);
    WriteFile("added.bin", 5000, 7);
    PathOf(added, "added.bin");
    Expect("AddFile", AddLocalFile(added, NULL), 0);
    Expect("SetOptions", SetOptions(options), 0);
    Expect("burn", BurnImage(image), 0);
    if (events.burnFailed)
        Fail("the next session failed: %s", events.burnError);
    if (write(go[1], "g", 1) != 1)
        Fail("write");
    close(go[1]);
    Expect("the child's exit", WaitForChild(child, 20), 0);
    Stop();
    unlink(image);
}

void ProcessesTable(void)
{
    char source[PATH_MAX];
    Watchdog(500);
    currentCase = "set-up";
    WriteLongSource(source);
    /* First, while this process has had no session: the exiting host's
     * first Initialize is its own. */
    ExitDuringABurn(source);
    ForkDuringABurn(source, 0);
    ForkDuringABurn(source, 1);
}
