/* The hostile host's table "arguments": NULL pointers, sizes and paths of the
 * disc reading and job exports. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* Calls the disc reading and job exports one after another with NULL pointers, wrong sizes, bad
   indexes and unusable paths, and compares each answer with an exact code or with NONZERO, which
   stands for any answer but 0. A project of one small file supplies the session and folder handles
   that the calls share, so both stay open until the end. Output variables are reused from call to
   call, which makes the order of some lines matter. */
enum { NONZERO = -1002 };

/* Fails on 0 when expected is NONZERO, otherwise on anything but expected: an answer of 5 passes
   for NONZERO and fails for 2. */
static void ExpectAnswer(const char* what, int got, int expected)
{
    /* Stays set after the return, so checks that follow without ExpectAnswer still run under this
       name. */
    currentCase = what;
    if (expected == NONZERO ? got == 0 : got != expected)
        Fail("answered %d, expected %s%d", got, expected == NONZERO ? "not " : "", expected == NONZERO ? 0 : expected);
}

/* Each call must answer a code, never crash (AddressSanitizer), overrun what
 * it is given or block; a pointer it needs that is NULL gives 2. The handles
 * are those of the project's own tree (session 0). */
void ArgumentsTable(void)
{
    char longPath[2 * PATH_MAX];
    char file[PATH_MAX], fifo[PATH_MAX], text[64], isrc[12], id[9];
    char sector[kSectorSize];
    int session = -1, folder = -1, length = 0, value = 0, jobs;
    int16_t formats;
    double seconds;
    FileInfo entry;
    FileAllocationHeader table;
    ImageCreateRecord record;
    AudioGrabRecord grab;
    Watchdog(120);
    currentCase = "set-up";
    /* Without DISPLAY an X11 program has no display to open, so the dialog calls near the end
       cannot sit waiting for a user in an X window. */
    unsetenv("DISPLAY");
    /* Makes one absolute path with a single name of 2 * PATH_MAX - 2 letters, terminated, so that
       it is too long both as a path and as a name. */
    memset(longPath, 'n', sizeof longPath - 1);
    longPath[0] = '/';
    longPath[sizeof longPath - 1] = 0;
    WriteFile("a.txt", 3000, 1);
    PathOf(file, "a.txt");
    PathOf(fifo, "fifo");
    /* Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang
       the calls that are given it. */
    mkfifo(fifo, 0644);
    if (!Start())
        return;
    Expect("AddFile", AddLocalFile(file, "a.txt"), 0);
    Expect("OpenDiskSession", OpenDiskSession(-2, 0, &session, 0), 0);
    Expect("OpenDirectory", OpenDirectory(session, "\\", &folder), 0);

    ExpectAnswer("OpenDiskSession NULL handle", OpenDiskSession(-2, 0, NULL, 0), 2);
    /* No path is the root, as an empty one. */
    ExpectAnswer("OpenDirectory NULL path", OpenDirectory(session, NULL, &value), 0);
    /* value holds a second folder handle here; it is closed before the calls below are given value
       again. */
    Expect("CloseDirectory", CloseDirectory(value), 0);
    ExpectAnswer("OpenDirectory NULL handle", OpenDirectory(session, "\\", NULL), 2);
    ExpectAnswer("OpenDirectory of a path too long", OpenDirectory(session, longPath, &value), NONZERO);
    ExpectAnswer("OpenDirectory above the root", OpenDirectory(session, "\\..\\..", &value), NONZERO);
    /* The bytes ff and fe occur in no valid UTF-8 text. */
    ExpectAnswer("OpenDirectory not UTF-8", OpenDirectory(session, "\\\xff\xfe", &value), NONZERO);
    ExpectAnswer("GetNumberOfFiles NULL", GetNumberOfFiles(folder, NULL), 2);
    ExpectAnswer("ReadDirectory NULL", ReadDirectory(folder, 0, NULL), 2);
    ExpectAnswer("ReadDirectory index -1", ReadDirectory(folder, -1, &entry), NONZERO);
    /* 1 << 30 is 1073741824, far beyond the single file of the project, yet still a positive int. */
    ExpectAnswer("ReadDirectory index past the end", ReadDirectory(folder, 1 << 30, &entry), NONZERO);
    length = (int)sizeof table;
    /* No record asks for the size it needs. */
    ExpectAnswer("GetFileAllocationTable NULL record", GetFileAllocationTable(session, "\\a.txt", NULL, &length), 26);
    ExpectAnswer("GetFileAllocationTable NULL length", GetFileAllocationTable(session, "\\a.txt", &table, NULL), 2);
    ExpectAnswer("GetFileAllocationTable NULL path", GetFileAllocationTable(session, NULL, &table, &length), 2);
    /* The length is passed by pointer, so it is set anew before each call and no case depends on
       what an earlier one left there. */
    length = -1;
    ExpectAnswer("GetFileAllocationTable length -1", GetFileAllocationTable(session, "\\a.txt", &table, &length),
                 NONZERO);
    /* One byte cannot hold the record: the call has to refuse rather than fill table beyond the
       length it was told. */
    length = 1;
    ExpectAnswer("GetFileAllocationTable length 1", GetFileAllocationTable(session, "\\a.txt", &table, &length),
                 NONZERO);
    ExpectAnswer("GetISOVolumeInformation NULL", GetISOVolumeInformation(session, NULL), 2);
    ExpectAnswer("GetUDFVolumeInformation NULL", GetUDFVolumeInformation(session, NULL), 2);
    ExpectAnswer("GetBootVolumeInformation NULL", GetBootVolumeInformation(session, NULL), 2);
    ExpectAnswer("GetMediumInformation NULL", GetMediumInformation(-1, NULL), 2);
    ExpectAnswer("GetSessionInformation NULL", GetSessionInformation(-1, 1, NULL), 2);
    ExpectAnswer("GetTrackInformation NULL", GetTrackInformation(-1, 1, NULL), 2);
    ExpectAnswer("GetTrackFormatEx NULL", GetTrackFormatEx(-1, 1, NULL), 2);
    ExpectAnswer("GetTrackIndexes NULL count", GetTrackIndexes(-1, 1, &value, NULL), 2);
    ExpectAnswer("GetTrackISRC NULL", GetTrackISRC(-1, 1, NULL), 2);
    /* The buffer is valid here, so the track number is what has to be refused. */
    ExpectAnswer("GetTrackISRC track -5", GetTrackISRC(-1, -5, isrc), NONZERO);
    ExpectAnswer("GetMediumFreedbId NULL", GetMediumFreedbId(-1, NULL), 2);
    ExpectAnswer("GetMediumFreedbId", GetMediumFreedbId(-1, id), NONZERO); /* no disc in the image recorder */
    ExpectAnswer("ReadCDText NULL", ReadCDText(-1, NULL), 2);
    length = (int)sizeof text;
    /* No ReadCDText call here gave out the handle 9999, so this call and the next have two faults
       each; either may be reported, hence NONZERO and not 2. */
    ExpectAnswer("GetCDTextDiskTagString NULL buffer", GetCDTextDiskTagString(9999, 0, NULL, &length), NONZERO);
    ExpectAnswer("GetCDTextTrackTagString NULL length", GetCDTextTrackTagString(9999, 1, 0, text, NULL), NONZERO);
    ExpectAnswer("GetPossibleImageFormats NULL", GetPossibleImageFormats(NULL), 2);
    /* The comparison yields 0 or 1, so every answer passes except kBusy. */
    ExpectAnswer("GetPossibleImageFormats", GetPossibleImageFormats(&formats) == kBusy, 0);
    /* This call and the next three ask for sectors with one argument spoiled each: the buffer, its
       size, the count (1000 sectors into room for one) and the start. */
    ExpectAnswer("ReadSectors NULL buffer", ReadSectors(-1, 0, 1, 0, NULL, kSectorSize), NONZERO);
    ExpectAnswer("ReadSectors size -1", ReadSectors(-1, 0, 1, 0, sector, -1), NONZERO);
    ExpectAnswer("ReadSectors count past the buffer", ReadSectors(-1, 0, 1000, 0, sector, kSectorSize), NONZERO);
    ExpectAnswer("ReadSectors start -1", ReadSectors(-1, -1, 1, 0, sector, kSectorSize), NONZERO);
    ExpectAnswer("GetPlayTime NULL path", GetPlayTime(NULL, &value), 2);
    ExpectAnswer("GetPlayTime NULL seconds", GetPlayTime(file, NULL), 2);
    ExpectAnswer("GetPlayTime of a path too long", GetPlayTime(longPath, &value), NONZERO);
    ExpectAnswer("GetPlayTime of a FIFO", GetPlayTime(fifo, &value), NONZERO);
    ExpectAnswer("GetPrecisePlayTime of a folder", GetPrecisePlayTime(scratch, &seconds), NONZERO);
    /* /dev/zero never reaches an end of file, so a reader that looked for the end of the data
       would not come back. */
    ExpectAnswer("GetPrecisePlayTime of /dev/zero", GetPrecisePlayTime("/dev/zero", &seconds), NONZERO);
    ExpectAnswer("GetImageSize NULL", GetImageSize(NULL), 2);
    memset(&grab, 0, sizeof grab);
    ExpectAnswer("GrabAudioTrack NULL path", GrabAudioTrack(grab, 1, NULL), 2);
    ExpectAnswer("GrabAudioTrack of a path too long", GrabAudioTrack(grab, 1, longPath), NONZERO);
    ExpectAnswer("PlayAudioFile NULL", PlayAudioFile(NULL), 2);
    ExpectAnswer("PlayAudioFile of a FIFO", PlayAudioFile(fifo), NONZERO);
    ExpectAnswer("PlayAudioFile of /dev/zero", PlayAudioFile("/dev/zero"), NONZERO);
    ExpectAnswer("PlayAudioFile of a folder", PlayAudioFile(scratch), NONZERO);
    /* As with the image formats, only kBusy fails: the refused PlayAudioFile calls above must not
       leave the library busy. */
    ExpectAnswer("AudioFileStop with nothing playing", AudioFileStop() == kBusy, 0);
    /* Paths without their terminating zero are read within their fields: the
     * job starts and fails on the name, which is too long. */
    memset(&record, 'x', sizeof record);
    /* Counted before the job starts: a quick job could otherwise end before the count, and the
       wait would then be for one job too many. */
    jobs = JobsSoFar();
    /* A refusal is accepted as well; no job has started then, so there is none to wait for. */
    if (CreateImage(record, 1) == 0)
        WaitForJobs(jobs + 1);
    ExpectAnswer("SaveTrackToFile NULL path", SaveTrackToFile(-2, 1, NULL, 0), 2);
    ExpectAnswer("SaveTrackToFile of a path too long", SaveTrackToFile(-2, 1, longPath, 0), NONZERO);
    ExpectAnswer("ImportFile NULL disc path", ImportFile(session, NULL, scratch), 2);
    ExpectAnswer("ImportFile NULL local path", ImportFile(session, "\\a.txt", NULL), 2);
    ExpectAnswer("ImportFile to a path too long", ImportFile(session, "\\a.txt", longPath), NONZERO);
    ExpectAnswer("VerifyFile NULL", VerifyFile(session, NULL), 2);
    ExpectAnswer("BurnDialog of a path too long", BurnDialog(0, 0, 0, NULL, longPath), NONZERO);
    ExpectAnswer("TagsFromNetworkDialog NULL", TagsFromNetworkDialog(-1, NULL), NONZERO);
    /* Replaces the name that the last ExpectAnswer left, so that a failing close is not put down
       to that call. */
    currentCase = "tear-down";
    /* The folder was opened from the session, so it is closed first. */
    Expect("CloseDirectory", CloseDirectory(folder), 0);
    Expect("CloseDiskSession", CloseDiskSession(session), 0);
    Stop();
}
