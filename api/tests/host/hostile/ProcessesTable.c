/* The hostile host's table "processes": a host that forks while it holds a
 * session (a worker pool, a daemon), and one that exits during a job
 * without DeInitialize. A forked child keeps nothing of its parent's job
 * (the image's lock, the image, its folder, its side file or cue sheet; the
 * files a read-back job or a grab writes, the folders an import copies
 * into), whenever a host thread forks it: also right after the job opened
 * one of them, or while it syncs one before closing it; every call it makes
 * answers at once, as a forked copy answers, without allocating, and its
 * end leaves its parent's session and files as they were. (A child forked
 * while other threads run makes async-signal-safe calls only, then execs:
 * see ExecVerdict.) An exiting host (from main, another thread or a
 * callback, with exports in flight on another thread, also while another
 * thread is in DeInitialize) ends without a crash, hears no callback once
 * its exit has begun, and the files of its job are gone when the exit is
 * done (an import's folders too), whatever the job. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"
#include "api/tests/host/HostileSystemCalls.h"
#include "testing/support/ForkAlone.h"

/* Ends a child forked while other threads run: a lock that one of them
 * held at the fork (the allocator's, stdio's, one of the library's) stays
 * held in the child for ever, so the child makes async-signal-safe calls
 * only (system calls, and the library's answers in a forked copy), then
 * execs, its verdict the program's exit status: /bin/true when sound,
 * /bin/false when not (127: the exec failed). Its copy of the process
 * runs nothing more, exit handlers neither. */
__attribute__((noreturn)) static void ExecVerdict(int sound)
{
    char* const argv[] = {sound ? "true" : "false", NULL};
    char* const none[] = {NULL};
    execve(sound ? "/bin/true" : "/bin/false", argv, none);
    _exit(127);
}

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

/* ---- a host that exits during a job ------------------------------------- */

/* Where the exit comes from: main returns (exit()), another thread of the
 * host calls exit(), or the callback that tells the job runs calls it; or
 * main returns while another thread is in DeInitialize, which aborts the
 * job (a burn: its abort removes its files too). */
enum ExitFrom { kFromMain, kFromThread, kFromCallback, kDuringDeInitialize };
#define FROM(from) (1 << (from))
/* An exit from outside the library is the same from any thread: the
 * other thread is tried where a call of the exiting host is in flight. */
#define OUTSIDE_AND_CALLBACK (FROM(kFromMain) | FROM(kFromCallback))
static const char* const kExitFromNames[] = {"main returns", "another thread exits", "a callback exits",
                                             "main returns during DeInitialize on another thread"};

/* The callback that tells the job runs; an import's runs once it copies
 * its last file, past the others' bytes. */
enum Running { kProcess, kVideoScanner, kEraseDone, kAddingFile, kImportsItsLastFile };
enum { kImportedBeforeTheLast = 3 * 70000 };

typedef struct ExitJob {
    const char* name;
    int (*start)(void); /* in the exiting host's session: starts the job, 0 once it runs */
    enum Running running;
    int exitsFrom;          /* FROM(ExitFrom) of the exits tried */
    const char* outputs[2]; /* the job's files in the scratch folder: none is left */
} ExitJob;

static const ExitJob* exitJob;
static enum ExitFrom exitFrom;
static int jobRuns;        /* the job's running callback came */
static int goneMarks = -1; /* the pipe a callback writes to once the host is gone */
static int hostGone;       /* under events.lock */

static pthread_t caller;  /* the host's thread that calls exports all along */
static int callsReturned; /* its calls that have returned */

/* The host's own tear-down, made before its first Initialize: it runs
 * after the library's exit handler, and waits (at most 3 s) until a call of
 * the host's other thread has returned, which the library has let end
 * (unless that thread is the one exiting). */
static void HostGone(void)
{
    struct timespec until;
    int returned;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 3;
    pthread_mutex_lock(&events.lock);
    hostGone = 1;
    returned = callsReturned;
    while (!pthread_equal(pthread_self(), caller) && callsReturned == returned &&
           pthread_cond_timedwait(&events.changed, &events.lock, &until) == 0)
        ;
    pthread_mutex_unlock(&events.lock);
}

static void Heard(void)
{
    int gone;
    pthread_mutex_lock(&events.lock);
    gone = hostGone;
    pthread_mutex_unlock(&events.lock);
    if (gone && write(goneMarks, "!", 1) != 1)
        _exit(3);
}

static void JobRuns(void)
{
    pthread_mutex_lock(&events.lock);
    jobRuns = 1;
    pthread_cond_broadcast(&events.changed);
    pthread_mutex_unlock(&events.lock);
}

/* The job runs: the callback exits, or tells the host's threads. */
static void Runs(enum Running running)
{
    Heard();
    if (running != exitJob->running)
        return;
    if (exitFrom == kFromCallback)
        exit(0);
    JobRuns();
}

static void HeardProgress(float progress, float buffer, float cache, double written, double total, void* user)
{
    (void)progress, (void)buffer, (void)cache, (void)total, (void)user;
    Runs(kProcess);
    if (written > kImportedBeforeTheLast)
        Runs(kImportsItsLastFile);
}

static void HeardVideoScanner(float progress, const char* name, void* user)
{
    (void)progress, (void)name, (void)user;
    Runs(kVideoScanner);
}

static void HeardEraseDone(const char* error, void* user)
{
    (void)error, (void)user;
    Runs(kEraseDone);
}

/* AddFile's callback, inside the call; without a job the exit from a
 * callback comes here (from main or another thread it comes once a call
 * has returned, when the next one times its file). */
static void HeardAddFile(const char* source, const char* path, const char* third, const char* fourth, double time,
                         double size, void* user)
{
    (void)source, (void)path, (void)third, (void)fourth, (void)time, (void)size, (void)user;
    Heard();
    if (exitJob->running == kAddingFile && exitFrom == kFromCallback)
        exit(0);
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

/* The calls of a job's start, in order, until one answers other than 0:
 * that answer, or 0. */
#define THEN(call)         \
    do {                   \
        if (code == 0)     \
            code = (call); \
    } while (0)

static int BurnTo(const char* name)
{
    char image[PATH_MAX];
    int code = 0;
    PathOf(image, name);
    THEN(SetImageFilePath(image));
    THEN(Prepare());
    THEN(Burn());
    return code;
}

static int ReadAudioImage(void)
{
    char cue[PATH_MAX];
    int code = 0;
    PathOf(cue, "exiting-audio.cue");
    THEN(SetReadDevice('>'));
    THEN(SetImageFilePath(cue));
    return code;
}

static int StartDataBurn(void)
{
    char source[PATH_MAX];
    int code = 0;
    PathOf(source, "long.bin");
    THEN(AddLocalFile(source, NULL));
    THEN(BurnTo("data.iso"));
    return code;
}

static int StartAudioBurn(void)
{
    char wave[PATH_MAX];
    int code = 0;
    PathOf(wave, "tone.wav");
    THEN(CreateProject(QLN_PROJECT_AUDIO, -1));
    THEN(AddLocalFile(wave, NULL));
    THEN(BurnTo("audio.bin"));
    return code;
}

static int StartGrab(void)
{
    char mp3[PATH_MAX];
    AudioGrabRecord record;
    int code = 0;
    memset(&record, 0, sizeof record);
    record.EncoderSetting1 = 128;
    PathOf(mp3, "grabbed.mp3");
    THEN(ReadAudioImage());
    THEN(GrabAudioTrack(record, 1, mp3));
    return code;
}

static int StartPlay(void)
{
    int code = 0;
    THEN(ReadAudioImage());
    THEN(PlayAudioTrack(1));
    return code;
}

static int StartSaveTrack(void)
{
    char path[PATH_MAX];
    int code = 0;
    PathOf(path, "saved.bin");
    THEN(ReadAudioImage());
    THEN(SaveTrackToFile(-2, 1, path, 0));
    return code;
}

static int StartCreateImage(void)
{
    ImageCreateRecord record;
    int code = 0;
    memset(&record, 0, sizeof record);
    snprintf(record.ImagePath, sizeof record.ImagePath, "%s/copy.bin", scratch);
    record.ImageFormat = 2;
    record.ReadOptions[2] = 2;
    THEN(ReadAudioImage());
    THEN(CreateImage(record, 1));
    return code;
}

static int StartErase(void)
{
    char image[PATH_MAX];
    int code = 0;
    PathOf(image, "erased.iso");
    THEN(SetImageFilePath(image));
    THEN(Erase(1, 0));
    return code;
}

static int StartVideoScan(void)
{
    char zeros[PATH_MAX];
    int code = 0;
    PathOf(zeros, "zeros.mpg");
    THEN(CreateProject(QLN_PROJECT_VIDEO_CD, -1));
    THEN(AddLocalFile(zeros, ""));
    return code;
}

/* The project's tree (files, and folders the import makes) into a folder;
 * its last file is large. */
static int StartImport(void)
{
    char source[PATH_MAX], target[PATH_MAX];
    int session = -1, code = 0;
    PathOf(source, "import-source");
    PathOf(target, "imported");
    THEN(AddLocalFolder(source));
    THEN(SetReadDevice('>'));
    THEN(OpenDiskSession(-2, 0, &session, 0));
    THEN(ImportFile(session, "", target));
    return code;
}

#undef THEN

/* No job: the host's other thread is inside AddFile of an audio file (a
 * long MP3 that is cut, timed anew on each call). */
static int StartNothing(void) { return CreateProject(QLN_PROJECT_AUDIO, -1); }

static const ExitJob kExitJobs[] = {
        {"a data burn", StartDataBurn, kProcess, OUTSIDE_AND_CALLBACK | FROM(kDuringDeInitialize), {"data.iso", NULL}},
        {"an audio burn", StartAudioBurn, kProcess, OUTSIDE_AND_CALLBACK, {"audio.bin", "audio.cue"}},
        {"an audio grab", StartGrab, kProcess, OUTSIDE_AND_CALLBACK, {"grabbed.mp3", NULL}},
        {"a track played", StartPlay, kProcess, OUTSIDE_AND_CALLBACK, {NULL, NULL}},
        {"a track saved", StartSaveTrack, kProcess, OUTSIDE_AND_CALLBACK, {"saved.bin", "saved.cue"}},
        {"an image created", StartCreateImage, kProcess, OUTSIDE_AND_CALLBACK, {"copy.bin", "copy.cue"}},
        {"an erase", StartErase, kEraseDone, OUTSIDE_AND_CALLBACK, {"erased.iso", NULL}},
        {"a video scan", StartVideoScan, kVideoScanner, OUTSIDE_AND_CALLBACK, {NULL, NULL}},
        {"an import",
         StartImport,
         kImportsItsLastFile,
         OUTSIDE_AND_CALLBACK,
         {"imported/1-first.bin", "imported/2-sub"}},
        {"AddFile of an audio file", StartNothing, kAddingFile, OUTSIDE_AND_CALLBACK | FROM(kFromThread), {NULL, NULL}},
};

static void AwaitJobRuns(void)
{
    pthread_mutex_lock(&events.lock);
    while (!jobRuns)
        pthread_cond_wait(&events.changed, &events.lock);
    pthread_mutex_unlock(&events.lock);
}

static void CallReturned(void)
{
    pthread_mutex_lock(&events.lock);
    ++callsReturned;
    pthread_cond_broadcast(&events.changed);
    pthread_mutex_unlock(&events.lock);
}

/* A host thread that calls exports all along: one is in flight when the
 * exit comes. */
static void* CallExports(void* unused)
{
    char audio[PATH_MAX];
    int seconds;
    (void)unused;
    PathOf(audio, exitJob->running == kAddingFile ? "cut.mp3" : "tone.wav");
    for (;;) {
        AddLocalFile(audio, NULL);
        CallReturned();
        if (exitJob->running == kAddingFile) {
            /* The next AddFile times the MP3 for a while, then takes the
             * session again: the exit comes meanwhile. */
            JobRuns();
            continue;
        }
        GetPlayTime(audio, &seconds);
        CallReturned();
        usleep(1000);
    }
    return NULL;
}

static void* CallDeInitialize(void* unused)
{
    (void)unused;
    DeInitialize();
    return NULL;
}

/* Once DeInitialize has begun on another thread: new calls answer 1. */
static void AwaitDeInitialize(void)
{
    int count, i;
    for (i = 0; i < 5000 && GetActiveDevicesCount(&count) != 1; ++i)
        usleep(1000);
}

static void* ExitOnceTheJobRuns(void* unused)
{
    (void)unused;
    AwaitJobRuns();
    exit(0);
    return NULL;
}

/* The exiting host: its first session runs the job, and the exit comes while
 * it runs, with exports in flight on another thread. */
static void ExitingHost(void)
{
    pthread_t exiter;
    atexit(HostGone);
    if (!Start())
        _exit(4);
    SetBurnDoneEventCallback(HeardBurnDone, NULL);
    SetJobDoneEventCallback(HeardJobDone, NULL);
    SetProcessEventCallback(HeardProgress, NULL);
    SetVideoScannerEventCallback(HeardVideoScanner, NULL);
    SetEraseDoneEventCallback(HeardEraseDone, NULL);
    SetAddFileEventCallback(HeardAddFile, NULL);
    if (exitJob->start() != 0)
        _exit(5);
    if (pthread_create(&caller, NULL, CallExports, NULL) != 0 ||
        (exitFrom == kFromThread && pthread_create(&exiter, NULL, ExitOnceTheJobRuns, NULL) != 0))
        _exit(6);
    if (exitFrom == kFromMain || exitFrom == kDuringDeInitialize) {
        AwaitJobRuns();
        if (exitFrom == kDuringDeInitialize) {
            if (pthread_create(&exiter, NULL, CallDeInitialize, NULL) != 0)
                _exit(6);
            AwaitDeInitialize();
        }
        exit(0);
    }
    for (;;)
        pause();
}

/* An MP3 file of that many seconds of silent frames (MPEG-1 Layer III,
 * 128 kbit/s, 44.1 kHz, stereo; side information and main data all zero),
 * its last frame cut short. */
static void WriteCutMp3(const char* name, unsigned seconds)
{
    enum { kFrameBytes = 417 };
    unsigned char frame[kFrameBytes] = {0xFF, 0xFB, 0x90, 0x00};
    const unsigned long frames = seconds * 44100ul / 1152;
    char path[PATH_MAX];
    unsigned long i;
    FILE* file;
    PathOf(path, name);
    file = fopen(path, "wb");
    for (i = 0; file != NULL && i < frames; ++i)
        fwrite(frame, 1, i + 1 < frames ? sizeof frame : sizeof frame / 2, file);
    if (file == NULL || fclose(file) != 0)
        Fail("cannot write %s", path);
}

/* An exit without DeInitialize while a job runs, of each kind and from each
 * thread: the process ends by itself (no crash), no callback comes once
 * the host's exit handlers run, and none of the job's files is left. */
static void ExitDuringAJob(void)
{
    size_t row;
    int from;
    char name[160];
    WriteWave("tone.wav", 600);
    WriteCutMp3("cut.mp3", 1200);
    /* Ten minutes of audio: a minute of a pattern, then silence. */
    WriteAudioImage("exiting-audio.cue", "exiting-audio.bin", 4500);
    PathOf(name, "exiting-audio.bin");
    if (truncate(name, 45000L * 2352) != 0)
        Fail("truncate");
    /* No start code anywhere: the scan reads it all. */
    WriteZeros("zeros.mpg", 1L << 30);
    /* The import's tree: three small files, two of them in folders it
     * makes, then a large one. */
    WriteFile("import-source/1-first.bin", 70000, 1);
    WriteFile("import-source/2-sub/a.bin", 70000, 2);
    WriteFile("import-source/2-sub/deeper/b.bin", 70000, 3);
    WriteZeros("import-source/3-big.bin", 1L << 30);
    WriteFile("imported/placed", 0, 0);
    for (row = 0; row < sizeof kExitJobs / sizeof kExitJobs[0]; ++row) {
        for (from = kFromMain; from <= kDuringDeInitialize; ++from) {
            const ExitJob* job = &kExitJobs[row];
            int marks[2];
            pid_t child;
            char byte;
            int status, i;
            if ((job->exitsFrom & FROM(from)) == 0)
                continue;
            snprintf(name, sizeof name, "exit during %s: %s", job->name, kExitFromNames[from]);
            currentCase = name;
            if (pipe(marks) != 0) {
                Fail("pipe");
                return;
            }
            fflush(stdout);
            child = ForkAlone();
            if (child == 0) {
                close(marks[0]);
                goneMarks = marks[1];
                exitJob = job;
                exitFrom = (enum ExitFrom)from;
                ExitingHost();
            }
            close(marks[1]);
            status = WaitForChild(child, 60);
            if (status != 0)
                Fail("the host's exit ended with %d (-1: it did not end)", status);
            if (read(marks[0], &byte, 1) == 1)
                Fail("a callback came after the host's exit handlers had run");
            close(marks[0]);
            for (i = 0; i < 2; ++i) {
                char path[PATH_MAX];
                if (job->outputs[i] == NULL)
                    continue;
                PathOf(path, job->outputs[i]);
                if (Exists(path))
                    Fail("the exit left %s", job->outputs[i]);
                RemoveTree(path);
            }
        }
    }
    /* What the host had in the import's folder stays. */
    PathOf(name, "imported/placed");
    if (!Exists(name))
        Fail("the exit removed the host's file imported/placed");
}

/* ---- a child forked while the parent holds a session -------------------- */

/* A session with a Blu-ray project of UDF 2.60 (pseudo-overwrite, which
 * takes further sessions) holding the source: 0 when it cannot be made. */
static int StartBlurayProject(const char* source, ProjectOptions* options)
{
    if (!Start())
        return 0;
    Expect("CreateProject", CreateProject(QLN_PROJECT_BLURAY, -1), 0);
    Expect("SetUDFOptions", SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0), 0);
    GetOptions(options);
    options->VerifyAfterBurn = 0;
    options->EjectAfterBurn = 0;
    Expect("SetOptions", SetOptions(*options), 0);
    Expect("AddFile", AddLocalFile(source, NULL), 0);
    return 1;
}

static int NoopGetText(int id, char* buffer, int* length, void* user)
{
    (void)id, (void)buffer, (void)length, (void)user;
    return 25;
}

/* The sanitizers' allocator tells every allocation and release to the
 * hooks installed here (a weak symbol: null in a build without them). */
int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, size_t),
                                              void (*released)(const volatile void*)) __attribute__((weak));

static volatile sig_atomic_t allocations;

static void CountAllocation(const volatile void* memory, size_t size)
{
    (void)memory, (void)size;
    allocations = 1;
}

static void CountRelease(const volatile void* memory)
{
    (void)memory;
    allocations = 1;
}

/* The calls of a child forked while the job's threads run: one of every
 * kind, each of which must answer at once as a forked copy answers (1; a
 * callback getter NULL, IsValidVideoTsFolder 0, also on a folder it
 * vouches for in the parent), on paths the parent named (video a folder
 * of DVD-Video names only) and stack memory only. Under the sanitizers
 * none may allocate or release memory. The number of wrong answers. */
static int CallsOfAForkedChild(const char* image, const char* video)
{
    char text[64];
    int length = sizeof text;
    int wrong = 0;
    if (__sanitizer_install_malloc_and_free_hooks != NULL)
        __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountRelease);
    wrong += Initialize("child", 0, 1) != 1;
    wrong += GetText(138, text, &length) != 1;
    wrong += SetGetTextEventCallback(NoopGetText, NULL) != 1;
    wrong += GetProcessEventCallback(NULL) != NULL;
    wrong += SetImageFilePath(image) != 1;
    wrong += Burn() != 1;
    wrong += Abort() != 1;
    wrong += IsValidVideoTsFolder(video) != 0;
    wrong += DeInitALL() != 1;
    wrong += DeInitialize() != 1;
    wrong += allocations != 0;
    return wrong;
}

/* Whether the file at path is still the one status describes, as it was. */
static int StillAsItWas(const char* path, const struct stat* status)
{
    struct stat now;
    return stat(path, &now) == 0 && now.st_dev == status->st_dev && now.st_ino == status->st_ino &&
           now.st_size == status->st_size && now.st_mtim.tv_sec == status->st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == status->st_mtim.tv_nsec;
}

/* A child forked while a job of a BD-R session writes, as a host thread
 * forks it whatever the library's threads are doing (a session's own
 * threads, its callbacks' and the recorders' polling, run for as long as
 * it exists, so no instant of a session has one thread to fork it at):
 * while it lives, the parent's job ends and its next session takes the
 * image, which the child's copies of the job's descriptors (the image with
 * its lock, its folder, the side file) would stop; its end leaves the
 * image and the side file as they were. The child that calls nothing only
 * waits on a pipe until that next session has run. The child that calls
 * the library makes the calls of CallsOfAForkedChild first, async-signal-
 * safe as POSIX asks of such a child, and each must answer as a forked
 * copy does without allocating (a call that blocks on a lock a vanished
 * thread held keeps the child alive until the parent's wait kills it, and
 * the case fails). Both then exec their verdict. A child that ends with
 * exit() is not tried: it runs every exit handler and flushes stdio,
 * which POSIX does not allow a child of a process with threads. */
static void ForkDuringABurn(const char* source, int calls)
{
    char image[PATH_MAX], side[PATH_MAX];
    char added[PATH_MAX], childImage[PATH_MAX], video[PATH_MAX];
    struct stat imageBefore, sideBefore;
    int go[2];
    pid_t child;
    int jobs;
    ProjectOptions options;
    currentCase = calls ? "a forked child that calls the library" : "a forked child that calls nothing";
    PathOf(image, calls ? "forked-calls.img" : "forked.img");
    PathOf(side, calls ? "forked-calls.bdi" : "forked.bdi");
    PathOf(childImage, "forked-child.iso");
    PathOf(video, "forked-video/VIDEO_TS");
    if (calls) {
        WriteFile("forked-video/VIDEO_TS/VIDEO_TS.IFO", 2048, 8);
        if (IsValidVideoTsFolder(video) != 1)
            Fail("IsValidVideoTsFolder does not vouch for a folder of DVD-Video names");
    }
    unlink(image);
    if (pipe(go) != 0) {
        Fail("pipe");
        return;
    }
    if (!StartBlurayProject(source, &options))
        return;
    jobs = JobsSoFar();
    if (!BurnUntilItWrites(image))
        return;
    /* fork-execs: async-signal-safe calls, then the child execs its verdict. */
    child = fork();
    if (child == 0) {
        char byte;
        const int wrong = calls ? CallsOfAForkedChild(childImage, video) : 0;
        close(go[1]);
        /* Alive until the parent's next session has run. */
        ExecVerdict(read(go[0], &byte, 1) == 1 && wrong == 0);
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
    if (stat(image, &imageBefore) != 0 || stat(side, &sideBefore) != 0)
        Fail("the next session left no image or no side file");
    if (write(go[1], "g", 1) != 1)
        Fail("write");
    close(go[1]);
    Expect("the child's verdict", WaitForChild(child, 20), 0);
    if (!StillAsItWas(image, &imageBefore) || !StillAsItWas(side, &sideBefore))
        Fail("the child's end changed or removed the image or its side file");
    Stop();
    unlink(image);
    unlink(side);
}

/* ---- a child forked at any open or sync of a job ------------------------ */

static char jobFolder[PATH_MAX]; /* where the watched jobs write */
static pthread_mutex_t forkLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t forkAsked = PTHREAD_COND_INITIALIZER;
static pthread_cond_t forkMade = PTHREAD_COND_INITIALIZER;
/* Children asked for, forked, and checked (reaped), of which kept a file (or
 * could not tell). */
static int forksAsked, forksMade, forksChecked, forksThatKept, forkerStops;

/* Whether this process has a descriptor open on the job's folder or a file
 * in it. */
static int KeepsAFileOfTheJob(void)
{
    int descriptor;
    for (descriptor = 0; descriptor < 1024; ++descriptor) {
        if (DescriptorIsIn(descriptor, jobFolder))
            return 1;
    }
    return 0;
}

/* A host thread that forks a child whenever it is asked to, while the job's
 * threads run, as such a host forks: the child reads its descriptors'
 * links (what the library left it, before any exec) and tells by exec
 * whether it keeps a file of the job. */
static void* Forker(void* unused)
{
    (void)unused;
    pthread_mutex_lock(&forkLock);
    for (;;) {
        pid_t child;
        int status = 0, kept;
        while (forksAsked == forksMade && !forkerStops)
            pthread_cond_wait(&forkAsked, &forkLock);
        if (forkerStops)
            break;
        pthread_mutex_unlock(&forkLock);
        /* fork-execs: the child reads its links, then execs its verdict. */
        child = fork();
        if (child == 0)
            ExecVerdict(!KeepsAFileOfTheJob());
        pthread_mutex_lock(&forkLock);
        ++forksMade;
        pthread_cond_broadcast(&forkMade);
        pthread_mutex_unlock(&forkLock);
        kept = child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        pthread_mutex_lock(&forkLock);
        ++forksChecked;
        forksThatKept += kept;
        pthread_cond_broadcast(&forkMade);
    }
    pthread_mutex_unlock(&forkLock);
    return NULL;
}

/* Right after every open and before every sync that the library makes, the
 * forker forks, and the call goes on once the child is made (after at most
 * a moment: a fork may wait for the library to hold what it has just
 * opened). */
static void ForkThere(WatchedCall call, int descriptor, const char* name)
{
    struct timespec until;
    int asked;
    (void)descriptor, (void)name;
    if (call != kCallOpen && call != kCallSync)
        return;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 100 * 1000 * 1000;
    if (until.tv_nsec >= 1000 * 1000 * 1000) {
        until.tv_nsec -= 1000 * 1000 * 1000;
        ++until.tv_sec;
    }
    pthread_mutex_lock(&forkLock);
    asked = ++forksAsked;
    pthread_cond_signal(&forkAsked);
    while (forksMade < asked && pthread_cond_timedwait(&forkMade, &forkLock, &until) == 0) {}
    pthread_mutex_unlock(&forkLock);
}

/* The jobs watched while a host thread forks at each of the library's opens
 * and syncs, one after the other in one session: their files go into
 * jobFolder, what they read lies outside it. prepare (NULL: nothing) sets the
 * session up unwatched; run runs the job to its end: 0 when it succeeded. */
typedef struct WatchedJob {
    const char* name;
    void (*prepare)(void);
    int (*run)(void);
} WatchedJob;

static char watchedSource[PATH_MAX]; /* the file the burns add */
static ProjectOptions watchedOptions;
static int diskSession = -1; /* the ISO image's session, for ImportFile */

static void InJobFolder(char* out, const char* name) { snprintf(out, PATH_MAX, "%s/%s", jobFolder, name); }

/* The answer of a call that starts a job, once the job has ended: -1 when
 * it failed. */
static int Ended(int jobsBefore, int answer)
{
    if (answer != 0)
        return answer;
    WaitForJobs(jobsBefore + 1);
    return events.burnFailed ? -1 : 0;
}
#define AS_JOB(call) (ClearEvents(), jobs = JobsSoFar(), Ended(jobs, (call)))

static int BurnIntoJobFolder(const char* name)
{
    char image[PATH_MAX];
    InJobFolder(image, name);
    return BurnImage(image);
}

static int BurnBluray(void) { return BurnIntoJobFolder("disc.img"); }
static int BurnCueSheet(void) { return BurnIntoJobFolder("disc.cue"); }

static void NextBlurayProject(void)
{
    Expect("CreateProject", CreateProject(QLN_PROJECT_BLURAY, 0), 0);
    Expect("AddFile", AddLocalFile(watchedSource, "again.bin"), 0);
    Expect("SetOptions", SetOptions(watchedOptions), 0);
}

static void IsoProject(void)
{
    Expect("CreateProject", CreateProject(QLN_PROJECT_ISO, -1), 0);
    Expect("SetOptions", SetOptions(watchedOptions), 0);
    Expect("AddFile", AddLocalFile(watchedSource, NULL), 0);
}

/* The read recorder ">" on an image of the scratch folder. */
static void ReadImage(const char* name)
{
    char image[PATH_MAX];
    PathOf(image, name);
    Expect("SetReadDevice >", SetReadDevice('>'), 0);
    Expect("SetImageFilePath", SetImageFilePath(image), 0);
}

/* A data disc of a file and a folder: the ISO image read.iso. */
static void ReadDataDisc(void)
{
    char tree[PATH_MAX], image[PATH_MAX];
    Expect("CreateProject", CreateProject(QLN_PROJECT_ISO, -1), 0);
    Expect("SetOptions", SetOptions(watchedOptions), 0);
    PathOf(tree, "read-tree");
    Expect("AddDir", AddLocalFolder(tree), 0);
    PathOf(image, "read.iso");
    Expect("the data disc", BurnImage(image), 0);
    ReadImage("read.iso");
}

static void ReadAudioDisc(void) { ReadImage("read-audio.cue"); }

static ImageCreateRecord ImageRecord(const char* name, int format)
{
    ImageCreateRecord record;
    memset(&record, 0, sizeof record);
    InJobFolder(record.ImagePath, name);
    record.ImageFormat = (uint16_t)format;
    record.ReadOptions[2] = 2;
    return record;
}

static int CreateAndCompareImage(void)
{
    int jobs;
    return AS_JOB(CreateImage(ImageRecord("copy.iso", 0), 3));
}

static int CreateRawImage(void)
{
    int jobs;
    return AS_JOB(CreateImage(ImageRecord("copy.bin", 2), 1));
}

static int SaveTrack(const char* name, int kind)
{
    char path[PATH_MAX];
    int jobs;
    InJobFolder(path, name);
    return AS_JOB(SaveTrackToFile(-2, 1, path, kind));
}

static int SaveWaveTrack(void) { return SaveTrack("track.wav", 0); }
static int SaveRawTrack(void) { return SaveTrack("track.raw", 2); }

static int GrabTrack(void)
{
    char path[PATH_MAX];
    AudioGrabRecord record;
    int jobs;
    memset(&record, 0, sizeof record);
    record.EncoderSetting1 = 128;
    InJobFolder(path, "grabbed.mp3");
    return AS_JOB(GrabAudioTrack(record, 1, path));
}

static void OpenDataDiscSession(void)
{
    char folder[PATH_MAX];
    ReadImage("read.iso");
    Expect("OpenDiskSession", OpenDiskSession(-2, 1, &diskSession, 0), 0);
    InJobFolder(folder, "imported");
    mkdir(folder, 0755);
}

static int ImportTheDisc(void)
{
    char folder[PATH_MAX];
    int jobs, answer;
    InJobFolder(folder, "imported");
    answer = AS_JOB(ImportFile(diskSession, "", folder));
    Expect("CloseDiskSession", CloseDiskSession(diskSession), 0);
    return answer;
}

#undef AS_JOB

static const WatchedJob kWatchedJobs[] = {
        {"the first BD-R session", NULL, BurnBluray},
        {"the second BD-R session", NextBlurayProject, BurnBluray},
        {"the CD image with its cue sheet", IsoProject, BurnCueSheet},
        {"an image created and compared", ReadDataDisc, CreateAndCompareImage},
        {"a raw image created with its cue sheet", ReadAudioDisc, CreateRawImage},
        {"a track saved as a WAVE file", NULL, SaveWaveTrack},
        {"a track saved raw with its cue sheet", NULL, SaveRawTrack},
        {"a track grabbed", NULL, GrabTrack},
        {"a disc's files imported", OpenDataDiscSession, ImportTheDisc},
};

/* Each job runs while a host thread forks at each of the library's opens
 * and syncs: no child keeps any file of a job. */
static void ForkAtEveryOpenAndSync(const char* source)
{
    pthread_t forker;
    size_t row;
    currentCase = "a child forked at an open or a sync of a job";
    snprintf(watchedSource, sizeof watchedSource, "%s", source);
    PathOf(jobFolder, "forked-jobs");
    MakeFolders(jobFolder);
    mkdir(jobFolder, 0755);
    WriteFile("read-tree/a.bin", 70000, 5);
    WriteFile("read-tree/b/c.bin", 5000, 6);
    WriteAudioImage("read-audio.cue", "read-audio.bin", 300);
    if (!StartBlurayProject(source, &watchedOptions))
        return;
    if (pthread_create(&forker, NULL, Forker, NULL) != 0) {
        Fail("pthread_create");
        return;
    }
    for (row = 0; row < sizeof kWatchedJobs / sizeof kWatchedJobs[0]; ++row) {
        const WatchedJob* job = &kWatchedJobs[row];
        const int forksBefore = forksChecked, keptBefore = forksThatKept;
        int answer, forked, kept;
        currentCase = job->name;
        if (job->prepare != NULL)
            job->prepare();
        WatchCalls(ForkThere);
        answer = job->run();
        WatchCalls(NULL);
        if (answer != 0)
            Fail("the job answered %d: %s", answer, events.burnError);
        /* Every child asked for is made and has told what it kept. */
        pthread_mutex_lock(&forkLock);
        while (forksChecked < forksAsked)
            pthread_cond_wait(&forkMade, &forkLock);
        forked = forksChecked - forksBefore;
        kept = forksThatKept - keptBefore;
        pthread_mutex_unlock(&forkLock);
        printf("%s: %d children forked\n", job->name, forked);
        if (forked < 3)
            Fail("only %d children were forked at its opens and syncs", forked);
        if (kept != 0)
            Fail("%d of %d children kept a file of the job (or could not tell)", kept, forked);
    }
    pthread_mutex_lock(&forkLock);
    forkerStops = 1;
    pthread_cond_signal(&forkAsked);
    pthread_mutex_unlock(&forkLock);
    pthread_join(forker, NULL);
    Stop();
}

void ProcessesTable(void)
{
    char source[PATH_MAX], small[PATH_MAX];
    Watchdog(500);
    currentCase = "set-up";
    WriteLongSource(source);
    WriteFile("small.bin", 300000, 4);
    PathOf(small, "small.bin");
    /* First, while this process has had no session: the exiting host's
     * first Initialize is its own. */
    ExitDuringAJob();
    ForkDuringABurn(source, 0);
    ForkDuringABurn(source, 1);
    ForkAtEveryOpenAndSync(small);
}
