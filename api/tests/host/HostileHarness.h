/* The harness that the tables of the careless and hostile host share
 * (HostileHost.c runs one table a process; each table is a file of
 * hostile/): checks that count failures against the case that runs, a
 * watchdog, the scratch folder and its files, the outside tools, small tmpfs
 * mounts, and a session over the image recorder with the events the tables
 * wait for. */
#ifndef QLN_HOSTILE_HARNESS_H
#define QLN_HOSTILE_HARNESS_H

#include <limits.h>
#include <pthread.h>
#include <stddef.h>
#include <sys/types.h>

#include "api/include/QlnSDK.h"

enum { kBusy = 27, kSectorSize = 2048 };

extern int failures;            /* of the whole run */
extern const char* currentCase; /* named in each failure */
extern char scratch[PATH_MAX];  /* the run's scratch folder, removed at its end */
extern pthread_t mainThread;

/* The tables, one a file; each runs its cases and stops the session. */
void ReentryTable(void);
void PathsTable(void);
void ValuesTable(void);
void WalksTable(void);
void ImagesTable(void);
void InputsTable(void);
void OutputsTable(void);
void ArgumentsTable(void);
void AbortsTable(void);
void RivalsTable(void);
void OutcomesTable(void);
void ProcessesTable(void);
void KillsTable(void);

/* ---- checks ------------------------------------------------------------- */

/* A failure of the current case, printed. */
void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Expect(const char* what, long got, long expected);
/* Every case must end within seconds: a call that blocks ends the run. */
void Watchdog(unsigned seconds);
double Now(void);

/* ---- files -------------------------------------------------------------- */

/* The path of name in the scratch folder. */
void PathOf(char* out, const char* name);
/* The folders on the way to path. */
void MakeFolders(const char* path);
/* A file of size bytes of a pattern under the scratch folder. */
void WriteFile(const char* name, size_t size, unsigned seed);
int Exists(const char* path);
/* A file of 48 MiB under the scratch folder, its path into path: its burn
 * writes for long enough that a case can act while the job runs. */
void WriteLongSource(char* path);
/* A sparse file of size zero bytes under the scratch folder. */
void WriteZeros(const char* name, off_t size);
/* An audio CD image of one track of sectors 2352-byte sectors under the
 * scratch folder: BIN and cue sheet. */
void WriteAudioImage(const char* cueName, const char* binName, int sectors);
/* A WAVE file (CD-DA: 44.1 kHz, 16 bits, stereo) of that many seconds under
 * the scratch folder: a tone for the first minute, then silence (sparse). */
void WriteWave(const char* name, unsigned seconds);
/* A small text file at an absolute path. */
void WriteText(const char* path, const char* text);
/* A tool found through PATH, run with its arguments as they are (no shell);
 * its exit status, -1 when it did not end by itself. quiet sends its output
 * to /dev/null. */
int RunTool(int quiet, const char* const* argv);
/* Whether an executable of that name is on PATH. */
int HaveTool(const char* name);
/* Every entry below the folder made readable by everyone ("a+rX": folders
 * enterable as well); links are not followed. */
void OpenTreeToAll(const char* path);
/* The tree at path removed, whatever its modes. */
void RemoveTree(const char* path);
/* The peers a table checks against: a missing one skips the table (exit 77),
 * or fails it when QLN_REQUIRE_TOOLS=1 (scripts/setup installs them all). */
void RequireTools(const char* const* names);
/* The tmpfs mounts made, unmounted before the scratch folder goes. */
extern char mounts[8][PATH_MAX];
extern int mountCount;
/* A tmpfs of size bytes mounted at the scratch folder's name, in this
 * process's own mount namespace; readOnly mounts it read-only. */
int MountTmpfs(const char* name, unsigned long size, int readOnly, char* mounted);
/* The image holds exactly the folder expected: osirrox extracts it, diff
 * compares. */
void ExpectImageHolds(const char* image, const char* expected);

/* ---- the session and its events ----------------------------------------- */

typedef struct HostEvents {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    int jobsDone;
    int burnsDone;
    int burnFailed;
    char burnError[512];
    char infoTexts[16384];
    int processReported; /* a Process report came since ClearEvents */
} HostEvents;

extern HostEvents events;

void OnBurnDone(const char* error, void* user);
void OnJobDone(void* user);
void OnInfoText(const char* text, int level, void* user);
void OnProcessReport(float progress, float buffer, float cache, double written, double total, void* user);
/* Waits for a Process report (OnProcessReport registered) since ClearEvents:
 * the job writes. */
void AwaitProcessReport(void);
/* BurnDone, JobDone and InfoText into events. */
void RegisterEvents(void);
void ClearEvents(void);
/* Waits until count jobs have ended since the session began. */
void WaitForJobs(int count);
/* The jobs ended since the session began. */
int JobsSoFar(void);
/* Waits until the queued InfoText events have reached the host: the texts
 * queued so far are delivered before a JobDone or after at most a moment. */
int InfoTextsHold(const char* text);
/* Whether a line of the session's log holds the text. */
int LogHolds(const char* text);
/* The options of the image the tables burn (compress: CompressEncrypt's
 * Compress). */
void SetImageOptions(int compress);
/* Initialize with the image recorder as the burn recorder and the events
 * registered; 0 (and a failure) when it cannot. */
int Start(void);
void Stop(void);
/* Start, then a Blu-ray project over the image (session -1 a new disc of
 * UDF 2.60, 0 the last session imported), as a host that starts afresh; no
 * verification, no eject: 0 when it cannot be made. */
int OpenBlurayProject(const char* image, int session);
int AddLocalFile(const char* source, const char* name);
int AddLocalFolder(const char* source);
/* A folder of the project's root. */
int MakeFolder(const char* name);
/* A file of the project's root taken out. */
int RemoveNamed(const char* name);
int RenameWith(int (*rename)(RenameParams), const char* path, const char* newPath);
/* Prepare and Burn to the image recorder at image and the wait for the job:
 * 0 when the burn reported success, else the code of Prepare or Burn, or -1
 * for a job that failed. */
int BurnImage(const char* image);

#endif
