/* The hostile host's table "outputs": files the read-back jobs write: never
 * over a file that is there (the image they read, its cue sheet, a named
 * pipe); the project's own tree imported from its sources. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* A fingerprint of a file's bytes (FNV-1a over its length and content);
 * 0 when there is none. */
static unsigned long long Fingerprint(const char* path)
{
    unsigned long long hash = 1469598103934665603ULL;
    struct stat status;
    FILE* file;
    int c;
    /* lstat looks at the thing itself and follows no link, so a link whose target is missing still
       gets a fingerprint, and the type is known before anything is opened. */
    if (lstat(path, &status) != 0)
        return 0;
    hash = (hash ^ (unsigned long long)status.st_size) * 1099511628211ULL;
    /* Anything but a regular file is told by its size and mode alone: opening a named pipe to read
       would block until something opened it to write. */
    if (!S_ISREG(status.st_mode))
        return hash ^ (unsigned long long)status.st_mode;
    file = fopen(path, "rb");
    if (file == NULL)
        return hash;
    /* c is an int so that a 0xFF byte (255) stays distinct from EOF and does not end the loop
       early. */
    while ((c = fgetc(file)) != EOF)
        hash = (hash ^ (unsigned long long)c) * 1099511628211ULL;
    fclose(file);
    return hash;
}

/* The answer of a call that may start a job, after the job (if any) ended. */
static int Answered(int answer, int jobsBefore)
{
    /* Only an answer of 0 means that a job was started; after a refusal there is no job to come,
       so a wait for jobsBefore + 1 would be for nothing. */
    if (answer == 0)
        WaitForJobs(jobsBefore + 1);
    return answer;
}
/* Needs an int named jobs in the caller's scope. The comma takes the count before the call runs;
   with both written as arguments of Answered, C would leave their order open, and a job that ended
   quickly could already be counted, so that the wait would be for one job too many. */
#define AFTER_JOB(call) (jobs = JobsSoFar(), Answered((call), jobs))

static ImageCreateRecord ImageRecordOf(const char* image, int format)
{
    ImageCreateRecord record;
    /* Fields not set below go to the library as zero, not as leftover stack bytes. */
    memset(&record, 0, sizeof record);
    snprintf(record.ImagePath, sizeof record.ImagePath, "%s", image);
    record.ImageFormat = (uint16_t)format;
    record.ReadOptions[2] = 2;
    return record;
}

/* Each job that writes a file answers 12 at once for a path where something
 * is (a file, a link, a named pipe: never waited on), and the thing there
 * keeps its bytes; a track past the last answers at once and creates
 * nothing; an import into a named pipe, which is no folder, answers 9 at
 * once. */
void OutputsTable(void)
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
    /* Nothing here opens the pipe's other end, so a call that opened it the blocking way would
       hang; the cases that use it are timed for that reason. */
    mkfifo(fifo, 0644);
    PathOf(existing, "existing.txt");
    PathOf(link, "link.out");
    /* The link's target is never created, so a file appearing at nowhere.out means that a call
       wrote through the link. */
    PathOf(path, "nowhere.out");
    if (symlink(path, link) != 0)
        Fail("symlink");
    if (!Start())
        return;
    PathOf(source, "src");
    Expect("AddDir", AddLocalFolder(source), 0);
    Expect("burn", BurnImage(iso), 0);
    /* The fingerprints are taken once the burn has made disc.iso and before any read-back call;
       the later cases compare against these three values. */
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
    /* The clock covers this case and the next: creating and comparing have 5 seconds between them. */
    began = Now();
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(fifo, 0), 1)), 12);
    currentCase = "comparing with a named pipe";
    ClearEvents();
    /* With 2 as its last argument the call compares and does not write the image, so the pipe's
       presence is no reason to refuse: the job starts (0), and its failure shows only in
       events.burnFailed, which had to be cleared first. */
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
    /* That copy.iso exists is not what gives 12, as a comparison reads it; the report left beside
       it by the run just before is in the way. */
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(path, 0), 2)), 12);

    /* The audio image: its BIN and cue sheet. */
    Expect("SetImageFilePath", SetImageFilePath(cue), 0);
    currentCase = "CreateImage of a BIN whose cue sheet is the one read";
    /* audio.img itself is free, but its cue sheet would be audio.cue, the very sheet being read.
       The call must refuse because of that second file, and leave no image behind either. */
    PathOf(path, "audio.img");
    Expect("CreateImage", AFTER_JOB(CreateImage(ImageRecordOf(path, 2), 1)), 12);
    Expect("the cue sheet read is whole", Fingerprint(cue) == cuePrint, 1);
    Expect("no image is left", Exists(path), 0);
    currentCase = "SaveTrackToFile beside the cue sheet it reads";
    /* The same clash by another call: a track saved with kind 2 gets a cue sheet too, and for
       audio.raw that is audio.cue. */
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
    /* path has named other files since the set-up, so it is pointed at the link's target again
       before the check. */
    PathOf(path, "nowhere.out");
    Expect("GrabAudioTrack", AFTER_JOB(GrabAudioTrack(grab, 1, link)), 12);
    Expect("nothing is made where the link points", Exists(path), 0);

    /* The project's own tree: a file added after the burn lies on no disc. */
    currentCase = "ImportFile from the project's tree";
    PathOf(path, "later/new.bin");
    Expect("AddFile", AddLocalFile(path, "new.bin"), 0);
    /* This one session serves all the imports below and is closed just before the tear-down. */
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
        /* The contents of src lie at the project's root, so src/b is \b there. Importing it makes
           the folder again under the target: c.txt is expected at imported/b/c.txt. */
        Expect("ImportFile", AFTER_JOB(ImportFile(session, "\\b", folder)), 0);
        snprintf(imported, sizeof imported, "%s/b/c.txt", folder);
        PathOf(path, "src/b/c.txt");
        Expect("the folder's file is its source", Fingerprint(imported) == Fingerprint(path), 1);
    }
    currentCase = "ImportFile over a file";
    /* The first import put new.bin into this folder, so the same call now meets its own earlier
       result. */
    Expect("ImportFile", AFTER_JOB(ImportFile(session, "\\new.bin", folder)), 12);
    currentCase = "ImportFile into a named pipe";
    began = Now();
    ClearEvents();
    /* The count is kept by hand here, without AFTER_JOB, because the check below compares it again
       to show that the refusal started no job. */
    jobs = JobsSoFar();
    Expect("ImportFile", ImportFile(session, "\\new.bin", fifo), 9); /* no folder */
    Expect("no job started", JobsSoFar(), jobs);
    if (Now() - began > 5)
        Fail("took %.1f s", Now() - began);
    Expect("CloseDiskSession", CloseDiskSession(session), 0);
    currentCase = "tear-down";
    Stop();
}
