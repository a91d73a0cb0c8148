/* QlnSDK.h: the public interface of the Quillon disc-writing library
 * (libQlnSDK32c.so).
 *
 * Plain C (C99 and later) and C++. The records a host shares with the library
 * (the callback types, the project option records, ISOInfoEx, BootInfoEx,
 * FileInfo, AudioFileProperty, the disc copy and image creation records)
 * have headers of their own in records/: an installed copy keeps that folder
 * beside this header; in the source tree, compile with the source root on
 * the include path (-I<root>).
 *
 * Conventions
 * - Every function returns an int result code, 0 on success, unless its
 *   comment says otherwise. GetText turns a code into its text. Without an
 *   Initialize'd session every function answers 1 (the callback getters
 *   answer NULL); IsValidVideoTsFolder, SetFXApp and DeInitALL need no
 *   session.
 * - A NULL pointer the function needs gives 2.
 * - Texts are zero-terminated UTF-8; local paths are POSIX paths, paths
 *   inside a project use '\' ("\folder\file.txt"). A local file or folder
 *   name that is not UTF-8 is added as it is (its file is read), and the
 *   disc's names have '_' in place of each byte that is no UTF-8 character
 *   ("caf\xE9.txt" is written "caf_.txt"): the layout's log (Prepare's,
 *   GetImageSize's) tells it as a warning that names the name and what each
 *   file system writes, after its rules for unique names in a folder
 *   ("caf_0.txt" when two such names both become "caf_.txt").
 * - A function that answers 26 (a buffer or list too small) stores in its
 *   length or count argument the size it needs: bytes with the terminator
 *   for a text (GetText, GetBurnDevice, GetImageFilePath), entries for a
 *   list (GetPossibleBurnSpeeds, GetPossibleReadSpeeds), bytes for a record
 *   (GetFileAllocationTable); a buffer of that size takes the answer.
 *   ReadSectors, which has no such argument, needs count sectors.
 * - Flags (int arguments meaning yes or no) count by their low byte only.
 * - Device selectors: -1 the selected burn recorders (driven as one when
 *   there are several), -2 the read recorder, 0 and up a position in the
 *   list of selected burn recorders.
 * - Drive letters name a recorder by the first letter of its name ("D"),
 *   "#" the image recorder, ">" (read recorder only) an image file.
 * - Handles are plain ints handed out by the library and passed back as
 *   they are; an unknown handle gives 490.
 * - Records are byte-packed and little-endian. A record with pointer fields
 *   is bigger on a 64-bit host than on a 32-bit one; its comment gives both.
 *   A record passed by value (ISOInfoEx, BootInfoEx, CompressEncrypt,
 *   DVDVideoOptions; VideoScanDone's VideoScanInfo) is passed as the C ABI
 *   passes a packed record: on x86-64, in memory, its bytes on the stack.
 * - Callbacks run on these threads (see EventCallbacks.h):
 *   - the queued events (JobDone, BurnDone, EraseDone, Finalize,
 *     StartVerify, VerifyFile, VerifyError, VerifyDone, BurnFile, InfoText,
 *     VideoScanDone) and the progress reports (Process, AudioDecoder,
 *     VideoScanner) on the library's one event thread, one at a time, in
 *     the order they happened;
 *   - AddFile, CreateDir and RemoveFile on the thread of the call that adds,
 *     makes or removes (AddFile, AddDir, CreateDir, RemoveFile; for a Video
 *     CD, the MPEG analysis thread when an analysed file joins the
 *     project), CompareFilesForArrangement on the thread of Prepare (or of
 *     the call that lays the project out);
 *   - RAWData on the job's thread, AudioDecodeDone on the thread that
 *     decodes, GetText on whichever thread asks for a text (the host's, the
 *     event thread, a job's).
 * - A registered callback, with its user data, must stay valid until it is
 *   replaced (its Set...EventCallback with another function or NULL),
 *   ResetCallbacks has returned or DeInitialize has returned: until then
 *   the library may call it, also after JobDone.
 * - A callback may call the library back:
 *   - DeInitialize answers 1 from every callback, on every thread.
 *   - From a direct callback of a function still running on the same thread
 *     (AddFile, CreateDir and RemoveFile during those functions and AddDir,
 *     CompareFilesForArrangement during Prepare, GetText asked during any
 *     function), the functions that read settings or the project work
 *     (Get..., GetText, SaveLogToFile, SaveOptionsToFile, SetImageFilePath,
 *     SetTmpPath, SetLanguage, SetVerify, Abort, the recorder queries, the
 *     disc reading functions: disc sessions, directories, volume, medium,
 *     session and track records, CD-Text, ReadSectors); every other
 *     function answers 27 and changes nothing, since the running function
 *     still uses what it would change: among them the jobs (CopyDisk,
 *     CreateImage, SaveTrackToFile, ImportFile, VerifyFile), CloseSession,
 *     GetImageSize (it lays the project out) and the dialogs. The
 *     Set...EventCallback functions and ResetCallbacks answer 27 there too
 *     (they may wait, see below).
 *   - RAWData runs on a job's thread and counts as a callback there: a job
 *     runs, so what the job would use answers 27, DeInitialize 1.
 *   - A GetText callback that asks GetText gets the library's own text: the
 *     host is not asked again inside its answer.
 *   - Callbacks on the event thread and on a job's thread are not inside a
 *     function: their calls work as from any thread (27 while a job runs,
 *     where the function says so).
 *
 * Calls that wait
 * - Set...EventCallback and ResetCallbacks, replacing or clearing a callback,
 *   wait until a call of the earlier callback that runs on another thread
 *   has returned, so that the host may free its user data afterwards: as
 *   long as that callback runs. A callback that waits for a lock which the
 *   thread unregistering it holds never returns: take no such lock in both.
 * - DeInitialize waits until the functions running on other threads have
 *   returned (calls made once it has begun answer 1, except from
 *   callbacks). While a job runs it aborts it and waits for its end, at most
 *   60 s (27 when it does not end: the session stays). It also waits for a
 *   callback that runs on the event thread to return. The events that tell
 *   how the job it ended (or one that ended just before) ended reach their
 *   callbacks, in their order, before it returns, however long the
 *   callbacks take: an erase's EraseDone, a video scan's VideoScanDone, the
 *   job's BurnDone and its JobDone. From its call on, once the callback
 *   that runs on the event thread then has returned, the event thread
 *   delivers only these: the other events, queued or still to come (BurnFile,
 *   Process, ...), are dropped, also those queued behind slow callbacks.
 *   When it answers 27 every event is delivered again from then on. It
 *   does not wait for a built-in dialog, which only its user closes: while
 *   one is shown, on any thread, it answers 27 and the session stays.
 * - Abort returns at once. During Prepare (or BurnISO) from another thread
 *   or from a callback of Prepare, the layout stops between two files and
 *   Prepare answers 138; so do Prepare and Burn of a CUE project while they
 *   time the audio files of its cue sheet (Abort stops the file being
 *   measured within a read of it, at any instant). DeInitialize stops the
 *   measuring of an audio file that a call on another thread makes
 *   (GetPlayTime, GetPrecisePlayTime, PlayAudioFile, AddFile), at any
 *   instant: that call answers 138, its log says "The timing of the audio
 *   file was stopped: PATH", and DeInitialize does not wait for the
 *   measuring.
 * - Prepare and AddDir run as long as the walk of their files
 *   takes; a burn's work runs on the job's thread.
 * - Audio files (see "Audio files" below) are timed without holding up the
 *   other functions: GetPlayTime, GetPrecisePlayTime and PlayAudioFile take
 *   no session lock, AddFile of an audio track times its file before it
 *   takes it, and Prepare, Burn and GetImageSize of a CUE project time the
 *   audio files of its cue sheet before they take it, so that another
 *   thread's calls answer while a long file is being measured.
 * - Jobs: Burn, BurnISO, Erase, CopyDisk, CreateImage, SaveTrackToFile,
 *   ImportFile, VerifyFile, GrabAudioTrack and PlayAudioTrack answer 0 once
 *   the job has started, and return; the job's outcome comes later with
 *   BurnDone (an Erase also with EraseDone; a NULL text is success, a
 *   failure always has a text, also when the host's GetText answers an
 *   empty one), and JobDone comes last. Until JobDone every further job
 *   answers 27: wait for JobDone before the next job or before
 *   DeInitialize. Prepare lays a project out: call it before Burn.
 * - While a job runs (until its JobDone) these answer 27 and change
 *   nothing, neither the project the job burns nor a recorder it may be
 *   using, which none of them sends a command: the jobs (Burn, BurnISO,
 *   Erase, CloseSession, CreateImage, CopyDisk, SaveTrackToFile,
 *   ImportFile, VerifyFile, GrabAudioTrack, PlayAudioTrack, PlayAudioFile);
 *   what changes or lays out the project (CreateProject, DeleteProject,
 *   ClearAll, AddFile, AddDir, CreateDir, RenameFile, RenameDir,
 *   RemoveFile, RemoveDir, SetFileAttr, SetFileTimes, SetFileUserParam,
 *   SetAudioFileProperty, SetWriteCDTextInUnicode, SetRAWStructure,
 *   EraseMpegByIndex, SetVCDKeyHandler, SetVCDTimeOutHandler,
 *   SetOptionsFromFile, SetCompressEncrypt, Prepare, GetImageSize), and
 *   GetFileEntry and GetWriteCDTextInUnicode; what changes the recorders or
 *   their selection (SetASPI, RescanDevices, EnableImageDevice,
 *   SetBurnDevice, AddBurnDevice, RemoveBurnDevice, SetReadDevice,
 *   EnableMCNDisabling); what asks or tells a recorder (GetDevices,
 *   GetReadDevice, GetDeviceInformation, GetDeviceInformationEx,
 *   GetDeviceCapabilities, GetDeviceCapabilitiesHandle, EjectDevice,
 *   CloseDevice, LockMedium, IsDeviceReady, SetRegionalCode, GetBurnSpeed,
 *   SetBurnSpeed, GetReadSpeed, SetReadSpeed, GetMaxBurnSpeed,
 *   GetMaxReadSpeed, GetPossibleBurnSpeeds, GetPossibleReadSpeeds,
 *   ConvertSpeedFromKBPerSec, GetPossibleImageFormats, ReadCDText); the
 *   disc reading functions (OpenDiskSession, OpenDirectory, ReadDirectory,
 *   GetFileAllocationTable, GetISOVolumeInformation,
 *   GetUDFVolumeInformation, GetBootVolumeInformation,
 *   GetMediumInformation, GetSessionInformation, GetTrackInformation,
 *   GetTrackFormatEx, GetTrackIndexes, GetTrackISRC, GetMediumFreedbId,
 *   ReadSectors).
 * - Every other function works while a job runs and sends no recorder a
 *   command: Abort, SetVerify and GetVerify, the other option records
 *   (SetOptions, SetISOInfoEx, SetUDFOptions, SetUDFOptionsEx,
 *   SetBootInfoEx, SetDVDVideoOptions and their getters), GetProjectType, GetMpegCount, StopMpegAction, the burn
 *   recorder list (GetBurnDevice, GetActiveDevicesCount) and the image
 *   path, texts, languages, the log, callbacks, handles (closing them,
 *   counting a directory's entries, the CD-Text, capability and network
 *   tag records read earlier), network tags, play times, the dialogs
 *   (whose own steps answer as above).
 * - Video CD and Super Video CD: AddFile starts the analysis of the MPEG
 *   file and returns; the file joins the project when VideoScanDone comes
 *   (its result code 0; another code: the file was refused). One analysis
 *   runs at a time: wait for VideoScanDone before the next AddFile (1
 *   meanwhile), before Prepare (1 meanwhile) and before ImportFile of the
 *   project's tree.
 * - Files the library reads for the host (language and options files, boot
 *   images, sources, images, MPEG files) are opened without waiting: a named
 *   pipe or a device never blocks a call; they must be regular files.
 * - Files the jobs write (images with their cue sheets and comparison
 *   reports, saved tracks, grabbed and imported files) are created new:
 *   nothing at their paths (a file, the image the job reads, a link, a named
 *   pipe) is written over or waited on. The job function answers 12 at once
 *   when something is there (9 its folder does not exist, 140 it cannot be
 *   written). A burn's image is created when its job begins, and the job
 *   writes through that one file to its end: when another file is at the
 *   path by then (another process's image, a file or link the host put
 *   there), the job fails with 12 in BurnDone and leaves it untouched, so
 *   that of two burns to one path at most one succeeds and keeps its
 *   image. A job's files are checked at its end: written out, synced and
 *   still named (a file whose folder was removed, or over which another
 *   file was moved or linked, while the job wrote it fails the job). A job
 *   that writes a file at a path the host names (a burn's image,
 *   CreateImage's and SaveTrackToFile's files with their cue sheets and
 *   report, the file a grab writes through the SDK's descriptor) never
 *   reports success unless that path still names the file it wrote as the
 *   job ends: a file renamed, moved away, replaced (a copy moved over it)
 *   or removed, or whose folder was renamed, moved or removed, while the
 *   job wrote it fails the job with the cause "No such file or directory"
 *   (BurnDone "Write error: No such file or directory" for a burn, "A
 *   general error occured.: No such file or directory" for the others),
 *   the log saying how it left ("Error: The image is no longer at its path
 *   (renamed, moved, replaced or removed during the job): PATH", "... (its
 *   folder was renamed, moved or removed during the job): PATH"; "The image
 *   file", "The track file" ... for the other jobs' files), and the file
 *   stays whole where it went; a BD-R session follows the BD-R rules of
 *   SetImageFilePath. A job that fails removes the files it created, and
 *   only those, only while their paths still name them (a file put at such a
 *   path meanwhile stays, and the log says so): a burn's image with its cue
 *   sheet or side file, an image with its cue sheet and report, a saved
 *   track with its cue sheet, a grabbed file, the imported file it stopped
 *   at (the files an import finished stay); an aborted burn or image
 *   creation removes them too, while an aborted track saving, grab or import
 *   keeps what it wrote.
 *   They are removed, and the image's lock let go, before the job's
 *   BurnDone is sent: a host or another process acting on BurnDone can burn
 *   to the same path at once. A burn to several recorders that does not
 *   begin (one of them refuses exclusive use: BurnDone with 183's text)
 *   leaves nothing the others took for it.
 *   The cue sheet and side file of an image recorder are rewritten whole
 *   (under a temporary name renamed over them), never through a link put
 *   at their paths. When a file a job writes cannot be written, BurnDone's
 *   text is the code's text, ": " and the system's cause: a burn's image,
 *   cue sheet or side file the write error's ("Write error: No space left
 *   on device"), a file of the other jobs, a cue sheet beside it included,
 *   4's ("A general error occured.: No space left on device").
 * - The library's own threads (jobs and events) run with SIGXFSZ blocked: a
 *   write past a file size limit the host set (RLIMIT_FSIZE) fails there,
 *   and its job with "File too large", instead of ending the host; this
 *   holds for callbacks on those threads too. The files the library writes
 *   on the host's thread (SaveLogToFile, SaveOptionsToFile) are written
 *   with SIGXFSZ blocked meanwhile (the thread's mask is restored, and a
 *   signal such a write raised taken back): past the limit the call
 *   answers its write error.
 *
 * Processes
 * - A child process forked while a session exists (a worker pool, a
 *   daemon; during a job too) has no session: every function answers
 *   there at once, before it allocates memory, takes a lock, converts a
 *   text or logs: 1 (Initialize and DeInitALL too; the callback getters
 *   NULL, IsValidVideoTsFolder 0, SetFXApp 0 as anywhere). These answers
 *   are async-signal-safe, so a host may make them in a child forked while
 *   the session's threads run (they always run while it exists), where
 *   POSIX allows only async-signal-safe calls until the child execs. The
 *   parent's session is left as it is, and the library's exit handler does
 *   nothing in the child (which ends by _exit() or exec: exit() is no
 *   async-signal-safe call). It keeps nothing of its parent's job,
 *   whenever it is forked, from the instant the job opens a file to the
 *   instant it closes it: the image a job writes (with its lock), the
 *   image's folder, the side file or cue sheet written beside it, a
 *   recorder it holds exclusively, and the files a read-back job or a grab
 *   writes (CreateImage's image, cue sheet, comparison report and read
 *   error log, SaveTrackToFile's file and cue sheet, ImportFile's files
 *   and the folders it copies into, GrabAudioTrack's file) are closed in
 *   the child (each stands for /dev/null there), so the parent's next job
 *   takes them while the child lives and the child keeps no file system
 *   they are on in use. A fork made while the job opens or closes one of
 *   them waits for that open or close to end, and returns whatever
 *   instant of whichever thread it comes at, also from a signal handler
 *   (unless the handler interrupted the C library's malloc or its stdio
 *   on its thread, where the C library's own fork is not safe either). A
 *   signal handler that interrupted such an open or close on its own
 *   thread (a host's handler of a signal sent to the process may run on a
 *   thread of the library) does not wait for it: that one file may stay
 *   open in a child it forks. What the jobs read is not
 *   among them: the image the read recorder ">" reads (open while it is
 *   the read recorder's disc) and a burn's source files stay open, read
 *   only, in a child forked meanwhile. A grab's file is closed there only
 *   where the encoder library (libQlnEncLib32.so) writes it through the
 *   SDK's descriptor, as the one shipped with the SDK does; an encoder
 *   library that only saves to a path makes the file itself, and a child
 *   forked during that grab may keep it open. A child that is to burn runs
 *   a program of its own (exec), or is forked before the parent's
 *   Initialize.
 * - Call DeInitialize before the process ends. A host that ends without
 *   it (exit() on any thread, also from inside a callback, or main
 *   returning) hears no callback from the moment the library's exit
 *   handler runs: before the exit handlers that the host made before its
 *   first Initialize (in this process) and the static destructors of the
 *   objects made by then; handlers made later run first, while callbacks
 *   may still come. Callbacks that run on other threads at that moment are
 *   waited for (at most 60 s). Whatever job runs (a burn, an erase, a
 *   grab, a track played, a read-back job) is aborted there and waited for,
 *   a video scan stopped, and every file the job created is removed (only
 *   while its path still names it), also what an aborted track saving,
 *   grab or import keeps otherwise (every file an import copied and every
 *   folder it made, a folder only while it holds nothing else), before the
 *   exit goes on (at most 60 s); the playback of PlayAudioFile stops.
 *   Functions running on other threads are waited for as DeInitialize
 *   waits for them (at most 60 s; those called meanwhile answer 1), then
 *   the session is freed. An exit while DeInitialize runs on another thread
 *   does the same: the job is aborted, waited for and its files removed as
 *   above, also while that DeInitialize still waits for a function, and
 *   then that DeInitialize is waited for (at most 60 s), which frees the
 *   session. A session
 *   that the exit comes from inside (a callback, or a function of the
 *   exiting thread) or whose functions do not return in time is kept, not
 *   freed, once its job has ended. An exit() from a callback that runs on
 *   the job's own thread (RAWData, GetText asked by the job,
 *   AudioDecodeDone) cannot wait for that job: its files stay.
 *   The exit ends within these waits whatever a callback does. A function
 *   on another thread that runs a callback of its own (AddFile, CreateDir
 *   and RemoveFile during those functions and AddDir,
 *   CompareFilesForArrangement during Prepare, GetText asked during a
 *   function) holds the session until that callback returns: when the
 *   callback has not returned after the 60 s wait for callbacks (one that
 *   waits for the exiting thread never does), the exit waits for that
 *   function at most 60 s more, as for a job, and then goes on with the
 *   session kept as it is: nothing of it is ended or freed. From the
 *   library's exit handler on, Initialize answers 1 where the session was
 *   kept.
 */
#ifndef QLN_SDK_H
#define QLN_SDK_H

#include <stddef.h>
#include <stdint.h>

#include "records/AudioFileProperty.h"
#include "records/BootInfoEx.h"
#include "records/EventCallbacks.h"
#include "records/FileInfo.h"
#include "records/ISOInfoEx.h"
#include "records/JobRecords.h"
#include "records/OptionRecords.h"
#include "records/ProjectTypes.h"
#include "records/RAWTrackEntry.h"
#include "records/RecordChecks.h"

#if defined(__GNUC__)
#define QLN_API __attribute__((visibility("default")))
#else
#define QLN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* ---- records of the project and file functions ------------------------ */

/* AddFile: 28 bytes with 32-bit pointers, 40 with 64-bit ones. */
typedef struct AddFileParams {
    const char* SourcePath;  /* local file */
    const char* Destination; /* project folder, "\" the root */
    const char* Name;        /* name on the disc; empty: the source's name */
    uint8_t Reserved1;
    int32_t Placement; /* 0 into Destination; 1 into Destination\<the source's
                          whole folder path>, 2 into Destination\<the source's
                          last folder name> (folders made as needed) */
    uint8_t Reserved2[11];
} AddFileParams;

/* AddDir: 40 bytes with 32-bit pointers, 52 with 64-bit ones. */
typedef struct AddDirParams {
    const char* SourcePath;  /* local folder */
    const char* Destination; /* project folder */
    const char* FileMask;    /* empty: "*" */
    int32_t Attributes;      /* attribute bits, at least one of 0x37 (0x37:
                                every entry); entries are not filtered by them */
    uint8_t Recursive;       /* nonzero: sub-folders too */
    int32_t Placement;       /* as AddFileParams, for each entry */
    uint8_t Reserved[19];
} AddDirParams;

/* CreateDir: 16 bytes with 32-bit pointers, 24 with 64-bit ones. */
typedef struct CreateDirParams {
    const char* Name;
    const char* Parent;
    uint8_t Reserved[8];
} CreateDirParams;

/* RenameFile, RenameDir: 16 bytes / 24 bytes. */
typedef struct RenameParams {
    const char* Path;
    const char* NewPath; /* a new name, or a new path */
    uint8_t Reserved[8];
} RenameParams;

/* RemoveFile: 16 bytes / 24 bytes. */
typedef struct RemoveFileParams {
    const char* Name;
    const char* Folder;
    uint8_t Reserved[8];
} RemoveFileParams;

/* RemoveDir: 12 bytes / 16 bytes. */
typedef struct RemoveDirParams {
    const char* Path;
    uint8_t Reserved[8];
} RemoveDirParams;

/* A local time of SetFileTimes, 6 bytes. */
typedef struct FileDateTime {
    uint8_t YearsSince1900;
    uint8_t Month; /* 1-12 */
    uint8_t Day;
    uint8_t Hour;
    uint8_t Minute;
    uint8_t Second;
} FileDateTime;

/* ---- records of the recorder functions --------------------------------- */

/* One speed of GetPossibleBurnSpeeds and GetPossibleReadSpeeds, 16 bytes. */
typedef struct SpeedEntry {
    float factor; /* x value, one decimal */
    int32_t kilobytesPerSecond;
    uint8_t reserved[8]; /* not written */
} SpeedEntry;

/* GetDeviceInformationEx, 2148 bytes; texts zero-terminated in their fields. */
typedef struct DeviceInformationEx {
    char vendorProduct[260];     /*    0: vendor, a blank, product */
    char revision[260];          /*  260 */
    int32_t driveRegion;         /*  520: 1-8, 0 when not set */
    int32_t userChangesLeft;     /*  524 */
    char loadingMechanism[260];  /*  528: "Caddy", "Tray", "Pop-up" ... */
    char busType[260];           /*  788: "SCSI", "ATAPI", "USB" ... */
    char physicalInterface[260]; /* 1048 */
    int32_t volumeLevels;        /* 1308 */
    int32_t bufferSizeKB;        /* 1312 */
    char serialNumber[260];      /* 1316 */
    int32_t readRetryCount;      /* 1576 */
    int32_t vendorResetsLeft;    /* 1580 */
    int64_t firmwareDate;        /* 1584: seconds since 1970 */
    int32_t busKind;             /* 1592: 2 or 3 ATA buses, 0 others, 1 unknown */
    uint8_t reserved[552];       /* 1596 */
} DeviceInformationEx;

/* ---- records of the disc-reading functions ----------------------------- */

/* GetMediumInformation, 115 bytes. */
typedef struct MediumInformation {
    char mediumTypeName[25];
    int32_t discStatus;         /*  25: 0 empty, 1 appendable, 2 complete, 3 other */
    double capacity;            /*  29: bytes */
    double nextWritableAddress; /*  37: bytes */
    double freeSpace;           /*  45: bytes */
    int32_t firstSession;       /*  53 */
    int32_t lastSession;        /*  57 */
    int32_t firstTrack;         /*  61 */
    int32_t lastTrack;          /*  65 */
    int32_t lastSessionState;   /*  69 */
    int16_t mediumType;         /*  73 */
    int16_t discKind;           /*  75 */
    char mcn[14];               /*  77 */
    char mediumIdentifier[20];  /*  91 */
    float ratedSpeed;           /* 111: -1 unknown */
} MediumInformation;

/* GetSessionInformation, 17 bytes. */
typedef struct SessionInformation {
    int32_t size; /* sectors */
    uint8_t isLastSession;
    int32_t startAddress;
    int32_t firstTrack;
    int32_t lastTrack;
} SessionInformation;

/* GetTrackInformation, 14 bytes. */
typedef struct TrackInformation {
    int16_t session;
    int16_t track;
    int32_t startAddress;
    int32_t size;        /* sectors */
    uint8_t mode;        /* 0 audio, else the data mode */
    uint8_t fileSystems; /* 1 ISO 9660, 2 Joliet, 4 UDF, 8 El Torito, 0x10 Rock Ridge */
} TrackInformation;

/* GetFileAllocationTable: a header followed by extentCount extents (the
 * record takes 3 + 8 * extentCount bytes). */
typedef struct FileAllocationHeader {
    uint16_t embeddedData; /* nonzero: the data lie in the file entry */
    uint8_t extentCount;
} FileAllocationHeader;

typedef struct FileExtent {
    uint32_t firstSector;
    uint32_t length; /* bytes */
} FileExtent;

/* GetISOVolumeInformation, 868 bytes: a session read as ISO 9660, Joliet or
 * Rock Ridge. */
typedef struct ISOVolumeInformation {
    char volumeIdentifier[128];
    int32_t descriptorSector;    /* 128 */
    int32_t volumeSpaceSize;     /* 132: sectors */
    int32_t rootDirectorySector; /* 136 */
    int32_t pathTableSector;     /* 140: type L */
    int32_t pathTableSize;       /* 144: bytes */
    ISOInfoEx info;              /* 148 */
} ISOVolumeInformation;

/* GetBootVolumeInformation, 45 bytes: a session opened with fileSystems 8. */
typedef struct BootVolumeInformation {
    int32_t descriptorSector;
    char identifier[24]; /*  4 */
    uint8_t bootable;    /* 28 */
    int32_t loadSegment; /* 29 */
    int32_t platformId;  /* 33 */
    int32_t mediaType;   /* 37 */
    int32_t sectorCount; /* 41 */
} BootVolumeInformation;

/* GetUDFVolumeInformation, 320 bytes, a session read as UDF; sectors are
 * physical sector numbers. */
typedef struct UDFVolumeInformation {
    char logicalVolumeIdentifier[128];
    char implementationIdentifier[128]; /* 128 */
    int32_t revision;                   /* 256: 0x0102 ... 0x0260, 0 when mixed */
    int32_t partitionKind;              /* 260 */
    int32_t mainSequenceSector;         /* 264 */
    int32_t reserveSequenceSector;      /* 268 */
    int32_t rootDataSector;             /* 272 */
    int32_t rootEntrySector;            /* 276 */
    int32_t partitionStart;             /* 280 */
    int32_t partitionLength;            /* 284 */
    int32_t logicalVolumeSector;        /* 288 */
    int32_t primaryVolumeSector;        /* 292 */
    int32_t fileSetSector;              /* 296 */
    int32_t virtualPartitionSector;     /* 300 */
    int32_t metadataFileSector;         /* 304 */
    int32_t partitionMapValue;          /* 308 */
    int32_t fileCount;                  /* 312 */
    int32_t directoryCount;             /* 316 */
} UDFVolumeInformation;

/* ---- short UDF record of SetUDFOptions and GetUDFOptions, 10 bytes ---- */
typedef struct UDFOptionsShort {
    uint32_t Revision;
    uint32_t PartitionType;
    uint8_t WriteStreams;
    uint8_t AllowDVDMedia;
} UDFOptionsShort;

#pragma pack(pop)

QLN_CHECK_SIZE(AddFileParams, QLN_POINTER_RECORD_SIZE(28, 3));
QLN_CHECK_SIZE(AddDirParams, QLN_POINTER_RECORD_SIZE(40, 3));
QLN_CHECK_SIZE(CreateDirParams, QLN_POINTER_RECORD_SIZE(16, 2));
QLN_CHECK_SIZE(RenameParams, QLN_POINTER_RECORD_SIZE(16, 2));
QLN_CHECK_SIZE(RemoveFileParams, QLN_POINTER_RECORD_SIZE(16, 2));
QLN_CHECK_SIZE(RemoveDirParams, QLN_POINTER_RECORD_SIZE(12, 1));
QLN_CHECK_SIZE(FileDateTime, 6);
QLN_CHECK_SIZE(SpeedEntry, 16);
QLN_CHECK_SIZE(DeviceInformationEx, 2148);
QLN_CHECK_OFFSET(DeviceInformationEx, firmwareDate, 1584);
QLN_CHECK_OFFSET(DeviceInformationEx, busKind, 1592);
QLN_CHECK_SIZE(MediumInformation, 115);
QLN_CHECK_OFFSET(MediumInformation, mediumType, 73);
QLN_CHECK_OFFSET(MediumInformation, ratedSpeed, 111);
QLN_CHECK_SIZE(SessionInformation, 17);
QLN_CHECK_SIZE(TrackInformation, 14);
QLN_CHECK_SIZE(FileAllocationHeader, 3);
QLN_CHECK_SIZE(FileExtent, 8);
QLN_CHECK_SIZE(ISOVolumeInformation, 868);
QLN_CHECK_SIZE(BootVolumeInformation, 45);
QLN_CHECK_SIZE(UDFVolumeInformation, 320);
QLN_CHECK_SIZE(UDFOptionsShort, 10);

/* ======================================================================= */
/* Set-up, tear-down, temporary path, log                                   */
/* ======================================================================= */

/* Starts the session. text: any text of the host (NULL reads as ""); the
 * session keeps it and uses it for nothing. interfaceMode: 0 SCSI
 * pass-through first, 1 and 2 the ASPI variants first; offerImageDevice:
 * offer the image recorder "#". 1 when a session exists. */
QLN_API int Initialize(const char* text, int interfaceMode, int offerImageDevice);
/* Ends the session once the functions running on other threads have
 * returned; a running job is aborted and waited for, at most 60 s (27 when
 * it does not end; the session then stays). A track saving, an import or a
 * grab it aborts keeps what it wrote, as after Abort (an exit removes it,
 * see "Processes"). 27 while a built-in dialog is shown; 1 from a
 * callback. */
QLN_API int DeInitialize(void);
/* Takes the flag and changes nothing: the session stays (DeInitialize ends
 * it); 0, 1 without a session. */
QLN_API int ForceDeInitialize(int flag);
/* 7 unless path names a readable folder. */
QLN_API int SetTmpPath(const char* path);
/* buffer: 260 bytes. */
QLN_API int GetTmpPath(char* buffer);
/* The recorder of the last medium or speed failure; forgotten once read. */
QLN_API int GetErrorDeviceName(char* buffer, int length);
/* The log of the process, UTF-8 lines ended by CR LF. Its first line gives
 * the date ("hh:mm:ss Date: YYYY-MM-DD"); every other line starts with its
 * time, or with TABs inside a group of lines. A line about something the host
 * should know that did not fail the job reads "Warning: ..." after that, one
 * about a failure "Error...".
 * A line tells one event, whatever its texts hold: a control character in a
 * name, a path or any other text (U+0000 to U+001F but TAB, U+007F, U+0080
 * to U+009F) is written as "\xNN" for each byte of its UTF-8 form (a line
 * break "\x0A", an escape "\x1B", U+0085 "\xC2\x85"), and each byte of a
 * local name that is no UTF-8 as "\xNN" ("caf\xE9.txt"); everything else,
 * the backslash too, is written as it is.
 * The log holds at most 32 MiB, for the life of the process. A line that
 * would take it past that first drops its oldest lines, whole lines and
 * whole groups, 8 MiB at a time; its first lines stay: the date line and
 * the lines up to the end of the process's first Initialize ("Initializing",
 * the "System information" group) when they take 4 MiB at most. So the
 * saved log holds those first lines, then, once lines were dropped, one
 * line where they were: "hh:mm:ss Log size limit reached: <n> lines (<b>
 * bytes) were dropped here" ("1 line" for one; the time of the last drop),
 * then the newest lines up to the last one logged; with the first lines,
 * more than 24 MiB. A group of lines larger than 8 MiB keeps its first
 * lines and ends in a line of the same words in place of the rest; such a
 * line takes the place of a single line larger than 8 MiB.
 * An existing regular file at path is replaced whole (written under a
 * temporary name in its folder, then renamed over it): the new file keeps
 * its permission bits, its access control list and extended attributes
 * (where its file system refuses the ACL, its group bits are narrowed to
 * what the ACL gave the owning group: never more open than the old file;
 * file capabilities are not kept; a file without an ACL has none after the
 * save, whatever default ACL its folder has), and its owner and group where
 * the process may set them (both as root, else the group when the process
 * is one of its members; where the group cannot be kept, the process's own
 * group gets no access to the new file, and the ACL is not carried); another
 * hard link of it keeps the old bytes. A new file (none at path) is made as
 * any program's new file there: its permission bits from the umask, or its
 * ACL from its folder's default ACL. 139
 * when the file cannot be created (a folder that does not exist or cannot
 * be written), and at once when path names something other than a regular
 * file (a named pipe, a device, a folder or a link, which is neither opened
 * nor written through); 142 when it cannot be written whole (a full disk, a
 * file size limit below its size, which never raises SIGXFSZ): no file of
 * the save is left, an earlier file stays as it was. */
QLN_API int SaveLogToFile(const char* path);
QLN_API int SetFXApp(void* application);
/* The built-in dialogs run modally on the calling thread; without a display
 * they answer 143, from a callback of a function still running on the same
 * thread 27. One at a time: while one is shown, a dialog asked on any thread
 * answers 27 at once. DeInitALL frees the dialogs' toolkit resources (the
 * next dialog makes them again): 27 while a dialog is shown, 1 in a child
 * forked while a session exists (whose toolkit is its parent's).
 * TagsFromNetworkDialog registers an entry only when the user chose one
 * with OK; closed any other way (Exit, Escape, the close box) it answers
 * 138, or the CD database's error (177-181). */
QLN_API int BurnDialog(int startAtOnce, int settingsShown, int settingsOffered, const char* title,
                       const char* imagePath);
QLN_API int EraseDialog(const char* title);
QLN_API int MultiDeviceDialog(void);
QLN_API int TagsFromNetworkDialog(int device, int* handle);
QLN_API int DeInitALL(void);

/* ======================================================================= */
/* Texts and languages                                                      */
/* ======================================================================= */

/* 16 when languageFile is no regular file (a named pipe, a device, a folder,
 * a file of /proc), holds more than 8 MiB or a line without '='. */
QLN_API int SetLanguage(const char* languageName, const char* languageFile);
/* languageName: 100 bytes; languageFile: 260 bytes. */
QLN_API int GetLanguage(char* languageName, char* languageFile);
/* *length: the buffer's size on entry, the text's length on return; 26 when
 * the buffer is too small, with the size needed (the terminator counted).
 * The text comes from the host's GetText callback, else from the language
 * file of SetLanguage, else it is the library's English text; an empty text
 * from the callback counts as none, as does an empty value or "#####" in
 * the file. GetText answers the text as its source gives it.
 *
 * A text may hold printf directives, each standing for a value the library
 * knows where it shows the text: "%hs" and "%s" a text, "%d" a whole
 * number, "%f" a number with decimals. The English texts that hold them:
 *   139 "Could not open file "%hs" (file may be in use by other
 *       software.)" and 140 "Couldn't create file "%hs"": the file's path;
 *   158 "Invalid field "%hs" in parameter list" and 160 "Invalid command
 *       "%hs"": the field or the command of a cue sheet;
 *   501 "Starting write process on %hs at %hs": the medium ("DVD+R") and
 *       the write speed; 502 "Starting erase process on %hs at %fX": the
 *       medium and its speed factor; 506 "Formating %hs": the medium;
 *   613 "Process completed with %d error(s).": the number of errors; 614
 *       "Verifying file %hs ...": the file's path; 616 "Error creating tag
 *       provider: %s", 620 "Error getting matching entries: %s" and 626
 *       "Error getting selected entry: %s": the CD database's error;
 *   146 "Not more than %d directories are allowed.", 147 "Not more than %d
 *       files are allowed.", 150 "Error importing session %d (ISO image not
 *       found)", 503 "Extracting file %hs to %hs", 505 "Importing session
 *       # %d" and 508 "Starting image creation on %hs", which the library
 *       does not use.
 * The library fills them where it knows the value: in its events (BurnDone's
 * "Couldn't create file "/tmp/disc.iso": No space left on device", the
 * InfoText of a source file it cannot open), its log (those events, 501, 502
 * and 506, a cue sheet's 158 and 160) and its built-in dialogs (613 to 626).
 * An event or a dialog showing such a code where no value is known carries
 * a sentence without them (140 "Couldn't create the file."). A host that
 * shows GetText's text fills the directives itself, or shows them.
 * A replacement text (the callback's or the language file's) is GetText's
 * answer whatever it holds. The log and events take it in place of the
 * English text only where its directives are the English text's, the same
 * in the same order ("%hs" where it has "%hs"), or, where no value is
 * known, where it has none; else they take the English text, and the log
 * says that the replacement was ignored, in one line each time it is not
 * used ("Language file text ID_0140 ignored: it has none of the built-in
 * text's placeholders, whose values are known here"). */
QLN_API int GetText(int id, char* buffer, int* length);
/* The callback answers GetText for every id it knows (see GetText: its
 * texts may hold the directives of the English ones, which the library
 * fills where it knows their values). */
QLN_API int SetGetTextEventCallback(GetTextEventCallback function, void* userData);

/* ======================================================================= */
/* Event callbacks: a NULL function unregisters; getters write the user data */
/* ======================================================================= */

QLN_API int SetProcessEventCallback(ProcessEventCallback function, void* userData);
QLN_API ProcessEventCallback GetProcessEventCallback(void** userData);
QLN_API int SetEraseDoneEventCallback(EraseDoneEventCallback function, void* userData);
QLN_API EraseDoneEventCallback GetEraseDoneEventCallback(void** userData);
QLN_API int SetBurnFileEventCallback(BurnFileEventCallback function, void* userData);
QLN_API BurnFileEventCallback GetBurnFileEventCallback(void** userData);
QLN_API int SetFinalizeEventCallback(FinalizeEventCallback function, void* userData);
QLN_API FinalizeEventCallback GetFinalizeEventCallback(void** userData);
QLN_API int SetBurnDoneEventCallback(BurnDoneEventCallback function, void* userData);
QLN_API BurnDoneEventCallback GetBurnDoneEventCallback(void** userData);
QLN_API int SetJobDoneEventCallback(JobDoneEventCallback function, void* userData);
QLN_API JobDoneEventCallback GetJobDoneEventCallback(void** userData);
QLN_API int SetStartVerifyEventCallback(StartVerifyEventCallback function, void* userData);
QLN_API StartVerifyEventCallback GetStartVerifyEventCallback(void** userData);
QLN_API int SetVerifyFileEventCallback(VerifyFileEventCallback function, void* userData);
QLN_API VerifyFileEventCallback GetVerifyFileEventCallback(void** userData);
QLN_API int SetVerifyErrorEventCallback(VerifyErrorEventCallback function, void* userData);
QLN_API VerifyErrorEventCallback GetVerifyErrorEventCallback(void** userData);
QLN_API int SetVerifyDoneEventCallback(VerifyDoneEventCallback function, void* userData);
QLN_API VerifyDoneEventCallback GetVerifyDoneEventCallback(void** userData);
/* level: 0-3 (2 for another level); it is neither kept nor a filter: every
 * InfoText reaches the callback. The library's own texts (a job begins to
 * write or to erase, a file is left out of the project or cannot be opened)
 * come with level 0. The text is the one of its line in the log, written as
 * there (see SaveLogToFile: a file name's control characters as "\xNN"). */
QLN_API int SetInfoTextEventCallback(InfoTextEventCallback function, int level, void* userData);
QLN_API InfoTextEventCallback GetInfoTextEventCallback(void** userData);
QLN_API int SetCompareFilesForArrangementEventCallback(CompareFilesForArrangementEventCallback function,
                                                       void* userData);
QLN_API CompareFilesForArrangementEventCallback GetCompareFilesForArrangementEventCallback(void** userData);
QLN_API int SetRAWDataEventCallback(RAWDataEventCallback function, void* userData);
QLN_API RAWDataEventCallback GetRAWDataEventCallback(void** userData);
QLN_API int SetAddFileEventCallback(AddFileEventCallback function, void* userData);
QLN_API int SetCreateDirEventCallback(CreateDirEventCallback function, void* userData);
QLN_API int SetRemoveFileEventCallback(RemoveFileEventCallback function, void* userData);
/* The log takes the decoding reports of an audio burn (a block
 * "AudioDecoder" with the decoded share, the file and its type) as often as
 * the event thread would give them to this callback, whether or not one is
 * registered. */
QLN_API int SetAudioDecoderEventCallback(AudioDecoderEventCallback function, void* userData);
QLN_API int SetAudioDecodeDoneEventCallback(AudioDecodeDoneEventCallback function, void* userData);
QLN_API int SetVideoScannerEventCallback(VideoScannerEventCallback function, void* userData);
QLN_API int SetVideoScanDoneEventCallback(VideoScanDoneEventCallback function, void* userData);
QLN_API int ResetCallbacks(void);

/* ======================================================================= */
/* Recorders                                                                */
/* ======================================================================= */

QLN_API int SetASPI(int interfaceMode);
QLN_API int GetASPI(int* interfaceMode);
QLN_API int RescanDevices(void);
/* rows: 50 bytes per recorder, the image recorder included: at most
 * 50 * (number of recorders + 1) bytes; NULL to count only. A row's first
 * character is the recorder's letter ("#: Image device" comes first while
 * the image recorder is offered).
 * writersOnly: nonzero lists only recorders that write some medium. */
QLN_API int GetDevices(char* rows, int* count, int writersOnly);
QLN_API int EnableImageDevice(int enable);
QLN_API int SetBurnDevice(int letter);
QLN_API int AddBurnDevice(int letter);
QLN_API int RemoveBurnDevice(int letter);
/* *length: the buffer's size on entry; 26 and the size needed when the
 * letters do not fit. */
QLN_API int GetBurnDevice(char* buffer, int* length);
QLN_API int GetActiveDevicesCount(int* count);
/* letter: a recorder's letter, "#" the image recorder, or ">": the image
 * file at the image path (SetImageFilePath) read as the disc it holds. ">"
 * chooses the image's reader by the path's extension, in any case: ".iso",
 * ".nrg", ".cdi", ".gi", ".pdi", ".dmg", ".b5i" and ".b6i" are read from the
 * image alone; ".bin" with the cue sheet of its name beside it (".cue"),
 * else as one track whose sector form its data show; ".img" with the ".ccd"
 * beside it, else the ".cue", else as one track; ".mdf" with the ".mds"
 * beside it (these side files with lower-case extensions). A ".cue" path
 * stands for its BIN, and a BIN that is not there is read through its cue
 * sheet, whose FILE lines name the data files. The calls on ">" answer 15
 * for another extension or an image its reader does not understand, 16 for
 * a file that cannot be opened. Where no file is at the path (nor, for a
 * BIN, its cue sheet), ">" holds the blank medium that "#" would write
 * there for the current project, and GetMediumInformation on ">" and on "#"
 * reports it alike (nextWritableAddress 0): for an audio, CUE, Video CD,
 * Super Video CD, mixed-mode or RAW project a blank CD-RW (discStatus 0)
 * of 404,849 sectors (capacity and freeSpace 829,130,752 bytes), the most
 * a CD's times address and what Prepare takes there; for an ISO 9660, UDF,
 * ISO 9660 + UDF or DVD-Video project (and without a project) a blank
 * CD-RW data image, which has no capacity of its own (4294967295 sectors,
 * 8,796,093,020,160 bytes), and for an ISO 9660 project with compression
 * such a DVD+RW; for a Blu-ray project of UDF 2.50 a formatted BD-RE of
 * 20,000,000 sectors (capacity and freeSpace 40,960,000,000 bytes), of UDF
 * 2.60 a blank BD-R of 3,200,000 sectors. A formatted DVD+RW or BD-RE
 * reads as complete (discStatus 2, one session and track) though it holds
 * nothing, as a drive reports one. IsDeviceReady answers
 * ready, and the calls that read a disc's content answer as for a blank
 * disc (OpenDiskSession 28). Jobs on ">" only read: none creates a file at
 * the path. */
QLN_API int SetReadDevice(int letter);
QLN_API int GetReadDevice(char* letter);
/* The image file of the image recorder "#" (and of ">" for reading). A
 * ".cue" path stands for the BIN beside it (".bin"): a CD image is written as
 * that BIN with its cue sheet; a project whose image is a DVD or Blu-ray
 * image cannot be written so (22 at Prepare and Burn). The path is stored in
 * every case; 7 empty or too long for the file system, 10 it names a folder,
 * 1 it has no dot. A path without a dot is used all the same: "#" writes
 * its image there, and a BD-R image "W" has its side file with ".bdi"
 * appended ("W.bdi"), beside which later sessions continue it and ">" reads
 * it; ">" reads no other image under a name without an extension (15). An
 * image that is there (or the cue sheet of a BIN that is not) is opened by
 * "#" and ">" as the complete disc it holds, whatever the project; a cue
 * sheet's data are read from the files its FILE lines name.
 * A file there that holds no disc they can read (an empty one, as a BD-R
 * session killed right after it created its image leaves; any file its
 * reader does not understand) is refused by the calls on ">" with 15, and
 * by the calls that open "#" (CreateProject whatever the session, Prepare,
 * Burn) with 12 until the host removes it, the log's error line naming it
 * ("Error: the image file "W.img" cannot be written: a file is there
 * already, and it holds no disc that can be read."): "#" never writes over
 * it.
 *
 * Prepare and Burn (and BurnISO) with "#" among the burn recorders check the
 * path again and name "#:" in GetErrorDeviceName when they refuse it: 7 and
 * 10 as above, 12 a file is there (an image is never written over a file, nor
 * over the cue sheet beside a BIN or the ".bdi" side file beside a BD-R
 * image), 9 its folder does not exist, 140 its folder cannot be written (by
 * the effective user, who writes the image). On a file system without locks
 * (ENOLCK: FUSE, 9p or NFS without a lock manager) a new image is written all
 * the same (its exclusive creation keeps other jobs out; the log warns), and
 * a continued BD-R image is refused (BurnDone "Not supported: No locks
 * available"). The cue sheet of a BIN and the side file of a BD-R image go
 * into the image's folder as the job found it when it began, also when that
 * folder is moved during the job. An image that is not at its path as the
 * job ends (renamed, moved away, replaced or removed, or its folder renamed,
 * moved or removed, during the job) fails it (BurnDone "Write error: No such
 * file or directory", the log naming the image and how it left: "The image
 * is no longer at its path ..."), and stays whole where it went, with its
 * cue sheet where its folder moved; a BD-R session follows the BD-R rules
 * below. What a process killed during a burn leaves (SIGKILL, a crash): the
 * image as far as it was written at its path, which the next burn there
 * refuses with 12 until the host removes it (CreateProject too, where it
 * holds no disc that can be read), with the hidden temporary file of a cue
 * sheet being written, ".qln", 16 hex digits, ".tmp", beside it; a BD-R
 * image holds one recorded state (below).
 *
 * BD-R images. docs/bd-r-images.md gives their rules whole (what makes an
 * image the BD-R its side file records, kills, journals, copies, renames,
 * power loss, room); this is what a host relies on.
 * An image with its own ".bdi" side file beside it is the BD-R that side file
 * records, whatever the project (a host that starts, sets this path and calls
 * CreateProject(8, 0) continues its last session). The side file is named by
 * the path without its extension, by its own bytes, so "W.img", "W" and
 * "W.iso" share "W.bdi", and "caf\xE9.img" has "caf\xE9.bdi". It is the
 * image's own only while the image agrees with it and holds the state it
 * records and no later one (no longer than the medium with its spare area,
 * at most 6560219136 bytes, see GetMediumInformation; nothing where it
 * records none but what a killed session may have written, as that
 * session's journal tells). Each recorded state leaves its mark, one sector
 * ("QLN BD-R MARK" and a digest of what its side file records) in the
 * cluster a later session writes first, which makes the image up to one
 * sector longer than what its sessions wrote.
 * An image beside a side file that records another one, or another state of
 * it (an older copy of its side file put back beside it, as a backup restored
 * or a sync would, whatever wrote it; a blank BD-R's side file beside the
 * sessions written since), is what it is: "#" and ">" read it as any image
 * that is there (the log notes both files and why: "... records another image
 * than W.img, or another state of it (the image does not hold the state it
 * records); the image is read as it is", or "(the image holds a later state
 * than the one it records)"), and a session aimed at it is refused at Prepare
 * and Burn with 12, the log naming both files ("Error: the image file "W.img"
 * cannot be written: a file is there already, and the BD-R side file "W.bdi"
 * beside it records another image or another state of it."), BurnDone 12 when
 * that became so after Burn; nothing is written, and with the side file of
 * the state it holds beside it, the image is continued again. One whose
 * ".bdi" is there but cannot be taken is refused by "#" and ">" whatever the
 * project, and never formatted over: the calls that open them (Prepare, Burn,
 * CreateProject, the calls on ">") answer 16 when the side file is no regular
 * file that can be read, 15 when it contradicts itself (cut short, records
 * that disagree; an empty one is a blank BD-R's, see below), BurnDone that
 * code when it became so after Burn, and the log's error line names the side
 * file and what is wrong. Side files and journals of earlier formats, and
 * what earlier builds do with this one's: docs/bd-r-formats.md.
 *
 * A BD-R image whose side file stands beside it is continued by the next
 * session (140 when it or its folder, where the side file is replaced, cannot
 * be written); one job continues it at a time (183 in BurnDone for a second
 * one, in this process or another). Before a session writes its first
 * sector, room for the side file's replacement is taken beside the image
 * (BurnDone "Write error: No space left on device" when there is none). A
 * session is recorded once its side file is in place, and BurnDone reports
 * success from then on: what fails after it (copying its replaced clusters
 * to their own addresses in the image, the image's last sync) leaves a
 * warning in the log and is made good by the next session. One that fails or
 * is aborted before leaves the side file as the sessions before it left it,
 * and what it wrote into the image is freed. BurnDone so tells which state a
 * BD-R image holds: success, the session; an error, the sessions before it
 * (the log: "The session that failed is not recorded: W.img holds the
 * sessions before it."); a killed process sends none, and the image holds
 * the state its side file records. At every instant the image is exactly one
 * recorded state, which ">" and the next session read: after a kill (or a
 * power loss, as far as the file system keeps what fsync(2) synced) the
 * sessions before the killed one until its side file was in place, the
 * killed session from then on (a blank BD-R when a first session was
 * killed); the next session frees what the killed one wrote, which it reads
 * from the journal that session kept. Where the image's folder cannot be
 * synced once the side file is in place, the log warns "The side file is in
 * place, but its folder could not be synced".
 * A project that continues the image (CreateProject(8, 0)) continues the
 * state it read there: Prepare and Burn refuse it with 12, writing nothing,
 * where the image and its side file are no longer at the path (the log:
 * "... cannot be written: the image is no longer at its path."), and where
 * the pair there no longer holds that state (another BD-R's pair of the
 * same layout put there, an older copy put back after Prepare, or a session
 * another process recorded since: "... cannot be written: the image at its
 * path no longer holds the state the project continues."); a project
 * continued again from the pair as it is is written. Prepare compares the
 * disc first: a pair that is another disc to it (an older copy put back
 * before Prepare) is refused with 1 ("... is not the disc whose session the
 * project continues"). A session whose image was
 * renamed, moved or replaced after Burn, before its side file was in place,
 * is not recorded (BurnDone "The file already exists.: the image is no
 * longer at its path", the log naming the image): what it wrote is freed, no
 * side file is put at its path, and the pair is continued where it went. One
 * whose image leaves its path once its side file is in place is recorded:
 * BurnDone success, and the log warns ("Warning: The BD-R image left its
 * path (renamed, moved or replaced) as its session was recorded: ..."), with
 * no error line: a pair moved then carries the session, an image replaced by
 * a copy of it is continued as the copy, and an image moved alone is
 * continued once it is back beside its side file. On a recorder's BD-R, a
 * session prepared before another program recorded one on the disc is not
 * written: BurnDone "A general error occured.: the disc changed since
 * Prepare", and Prepare lays it out again behind that one.
 * A new BD-R image has its side file, recording no session, from right after
 * its creation; that side file is put in place only where no file is, never
 * over another image's that took the name meanwhile: of two first sessions
 * into "W.img" and "W.iso" at once, the later fails (BurnDone 12, the log
 * naming the side file and the image) and removes its new image. An image
 * whose side file records no session (an empty side file beside an empty
 * image included) is a blank BD-R, which the next Blu-ray session of UDF
 * 2.60 writes as a first session. A first session killed between the
 * image's creation and its side file's leaves an empty image, maybe with its
 * temporary side file (".qln-", 16 hex digits of a digest of the image's
 * name, ".bdi.new", which the next first session into that path removes).
 *
 * A session keeps beside the image, under names made of ".qln-" and 16 hex
 * digits of a digest of the image's name, by its bytes: its journal (with a
 * slot, ".bdi.tmp"; journal format 8, see docs/bd-r-formats.md), written
 * under ".bdi.tmp.new" until its record is whole, and its side file's
 * temporary file (".bdi.new"), which it renames into place. It holds both
 * locked while it runs (an open-file-description lock, fcntl(2)
 * F_OFD_SETLK, and a flock(2) lock) and removes its journal last, once the
 * replaced clusters are copied. A session killed (SIGKILL, a crash), one
 * that fails and cannot free what it wrote, and one whose image was replaced
 * at its path by a copy of it leave them for the next session of that image,
 * which frees what that session wrote and removes them. An image's session decides only the files of the image's
 * own names; every other file of the folder it only reads. A side file at
 * its name is never removed nor renamed by another image's session, and a
 * journal whose image is not at its path (the pair renamed or moved, the
 * image deleted) stays until a session of an image at that path decides it;
 * a host that deletes an image may delete its ".qln-" files with it. A pair
 * (the image and its side file) keeps its state when both are copied, moved
 * or renamed together; after a killed session, a pair renamed in its folder
 * is continued where the folder may be listed (refused with 12 while it
 * cannot be), and one moved or copied to another folder without the journal
 * is refused with 12 where the killed session wrote (">" reads it as it is).
 * An image's session keeps its journal under the first of the image's four
 * journal names that no file that stays holds. Where each of the four is
 * held, the session is refused with 140 before it writes anything: BurnDone
 * "Couldn't create file "PATH": each of the image's 4 journal names is held
 * by a file that stays beside it" (PATH the first of the journal names), and
 * the log's error line names each file and the image it is kept for ("...
 * held by a file that stays beside it: .qln-a590c2a5fda09e67.bdi.tmp (kept
 * for V.img), ..."); a session of each of those images frees its name.
 *
 * Raw writing (WriteMethod DAO96) fills a BIN with its cue sheet only: 459
 * when a data, CUE or RAW project's CD image path ends neither in ".bin" nor
 * in ".cue"; it holds one session (a raw copy of a disc of several sessions
 * fails with 336 before any of it is stored). The burn's job creates a new
 * image when it begins (BurnDone with 12's text when a file appeared at the
 * path after Burn checked it; the file stays; 140's naming the image, or the
 * side file, and the cause when it cannot be created then: "Couldn't create
 * file \"PATH\": Too many open files"). A burn that fails or is aborted
 * removes the image (and cue sheet or side file) it created, while the path
 * still names it; BurnDone reports success only once the whole image is
 * written, synced, closed and still at its path. When the image file, or
 * the cue sheet or side file beside it, cannot be written (a full disk, a
 * cue sheet's folder removed meanwhile), BurnDone's text is the write
 * error's with the system's cause
 * ("Write error: No space left on device", "Write error: No such file or
 * directory"), whatever the write method, and the log's error line names the
 * file and the cause ("Error: The image file could not be written: PATH (No
 * space left on device)"), once a job for each file and cause, however often
 * the burn tries the write again; so is the recorder's refusal of those
 * writes ("Write error occured: " and its sense), once a job for each sense. */
QLN_API int SetImageFilePath(const char* path);
QLN_API int GetImageFilePath(char* buffer, int* length);
/* vendor: 9 bytes, product: 17 bytes, revision: 5 bytes. */
QLN_API int GetDeviceInformation(int device, char* vendor, char* product, char* revision);
QLN_API int GetDeviceInformationEx(int device, DeviceInformationEx* record);
/* capabilities: two words, the low word first, of the 64-bit set. Low
 * word: 0x1 reads CD-R, 0x2 CD-RW, 0x4 DVD-ROM, 0x18 DVD-R, 0x20 DVD-RAM,
 * 0xC0 DVD+R/+RW, 0x100 DVD-R DL, 0x400 BD-R, 0x800 BD-RE, 0x1000 BD-ROM,
 * 0x2000 HD DVD-R, 0x4000 HD DVD-RAM, 0x8000 HD DVD-ROM, 0x20000 Mount
 * Rainier; writes: 0x40000 CD-RW CAV, 0x80000 CD-R, 0x100000 CD-RW,
 * 0x600000 DVD-R, 0x800000 DVD-RAM, 0x3000000 DVD+R/+RW, 0x4000000 DVD-R DL,
 * 0x10000000 BD-R, 0x20000000 BD-RE, 0x40000000 HD DVD-R, 0x80000000 HD
 * DVD-RAM. High word: 0x4 writes Mount Rainier, 0x8 CD-RW CAV write, 0x10
 * test write, 0x20 underrun protection, 0x40 SMART, 0x80 multisession,
 * 0x100 disc control blocks, 0x200 defect management, 0x400 real-time
 * streaming, 0x800 reads DVD+R DL, 0x1000 DVD+RW DL, 0x2000 writes DVD+R
 * DL, 0x4000 DVD+RW DL, 0x8000 layer jump recording. */
QLN_API int GetDeviceCapabilities(int device, uint32_t* capabilities);
QLN_API int GetDeviceCapabilitiesHandle(int device, int* handle);
/* identifier (low and high 32 bits): one bit of the GetDeviceCapabilities
 * set, one bit of the recorder's MMC capabilities page (2Ah), or a write
 * mode (0000FFFF0000001Ah to 0000FFFF00000026h); a combination of bits is
 * unknown. *result: 1 or 0 (0 on every failure); 491 for an unknown
 * identifier. */
QLN_API int AnalyseDeviceCapability(int handle, uint32_t identifierLow, uint32_t identifierHigh, uint8_t* result);
QLN_API int ReleaseDeviceCapabilities(int handle);
QLN_API int EjectDevice(int device);
QLN_API int CloseDevice(int device);
/* lock: nonzero locks the tray, 0 unlocks it. */
QLN_API int LockMedium(int device, int lock);
/* *ready: 1 ready, 0 not ready, 255 when the result is not 0. */
QLN_API int IsDeviceReady(int device, uint8_t* ready);
/* region: 1-6. */
QLN_API int SetRegionalCode(int device, int region);
QLN_API int EnableMCNDisabling(int enable);
/* Speeds in KB/s; 0 means the maximum. */
QLN_API int GetBurnSpeed(int device, int* speed);
QLN_API int SetBurnSpeed(int device, int speed);
QLN_API int GetReadSpeed(int device, int* speed);
QLN_API int SetReadSpeed(int device, int speed);
QLN_API int GetMaxBurnSpeed(int device, int* speed);
QLN_API int GetMaxReadSpeed(int device, int* speed);
/* *count: the list's capacity on entry, the entries on return; 26 when more
 * speeds exist, with the number of entries (the first ones written). list
 * may be NULL to count only. */
QLN_API int GetPossibleBurnSpeeds(int device, SpeedEntry* list, int* count);
QLN_API int GetPossibleReadSpeeds(int device, SpeedEntry* list, int* count);
QLN_API int ConvertSpeedFromKBPerSec(int kilobytesPerSecond, float* factor);

/* ======================================================================= */
/* Projects and files                                                       */
/* ======================================================================= */

/* type: a QLN_PROJECT_ code (records/ProjectTypes.h): 0 audio, 1 CUE,
 * 2 ISO 9660, 3 Video CD, 4 Super Video CD, 5 DVD-Video, 6 UDF,
 * 7 ISO 9660 + UDF, 8 Blu-ray, 9 mixed mode, 10 RAW; session: -1 none,
 * 0 the last one, n the disc's session n to continue (types 2, 6, 7, 8).
 * A refusal is logged with its cause, naming the image file or the
 * recorder's medium it meets ("Error: The call is refused: there is no
 * session 5 on the CD-R of the image file "d.iso", which holds 1.").
 * A medium that holds no session (a blank disc, a formatted DVD+RW or BD-RE
 * that holds nothing; nothing at the image recorder's path) has nothing to
 * continue: a project asked to continue it is made as one of session -1
 * (0), and the log warns ("Warning: the BD-RE of the image file "W.img"
 * holds no session, so the project starts a new disc.").
 * A project of session -1 names only its own files, also where the medium
 * in the burn recorders holds sessions: a CD-R or DVD+R open for appending,
 * and a CD-RW not erased first (AutoErase 0), get its session behind the
 * others, which stay readable by their numbers (OpenDiskSession); a CD-RW
 * erased first, a DVD+RW and a BD-RE (written over from their start) hold
 * it alone; a BD-R continued with pseudo-overwrite (in a recorder, or the
 * image recorder's BD-R image beside its side file) keeps one session,
 * whose tree then names only the project's files: the earlier files stay
 * on the medium, taking its room, but no volume names them any more, and
 * the log warns once a job, at its first layout ("Warning: the BD-R image
 * "W.img" holds files of earlier sessions, which the project does not
 * continue: ..."); an image
 * file that is there and is no BD-R image beside its side file (ISO,
 * BIN/CUE, BD-RE, a BD-R image without its side file) is never written over:
 * Prepare and Burn refuse it with 12.
 * The fixed folders and names of a project:
 * - audio (0): the tracks are files of the root named "01", "02" ... in
 *   track order, whatever the AddFile's Destination and Name; a project
 *   path names a track as "\01" (GetFileEntry, RemoveFile with Folder "\"),
 *   SetAudioFileProperty as "01", the disc as "" or "\".
 * - mixed mode (9): the root holds the fixed folders "\data" (the files of
 *   the data track: AddFile and AddDir with Destination "\data" or below)
 *   and "\audio" (the tracks "01", "02" ..., added with Destination
 *   "\audio"); nothing else goes to the root, the two folders are neither
 *   moved nor removed. SetAudioFileProperty names a track "01", the disc
 *   "\audio", and a pause must be above 0 there.
 * - Video CD (3) and Super Video CD (4): the folders are the library's; an
 *   MPEG file goes to "\" (the next track, "\MPEGAV\AVSEQnn.DAT" or
 *   "\MPEG2\AVSEQnn.MPG") or to "\SEGMENT" (the next segment item
 *   "ITEMnnnn"); see "Calls that wait" for VideoScanDone.
 * - ISO 9660 (2, 7, 9): folders nested more than eight deep below the root
 *   make Prepare (and GetImageSize) answer 171 unless ISOInfoEx's
 *   relaxedDepth is set (SetISOInfoEx). A file of 2 GiB (2^31 bytes) or
 *   more makes Prepare (and GetImageSize) of an ISO 9660 (2) or ISO 9660 +
 *   UDF (7) project answer 172 unless ISOInfoEx's level is 3 (levels 1, 2
 *   and 4 record files below 2 GiB only). */
QLN_API int CreateProject(int type, int session);
QLN_API int DeleteProject(void);
QLN_API int GetProjectType(int* type);
/* 8 for a source that is no regular file or whose size is not known before
 * it is read (a file of /proc or /sys). A file goes onto the medium as its
 * source reads, whole: the holes of a sparse file are written as zeros and
 * take room on the medium as any data do (GetImageSize and the counts of
 * 145 count them). */
QLN_API int AddFile(AddFileParams params);
/* Whatever the walk leaves out is reported by InfoText with its path and
 * logged; the walk goes on, and AddDir then answers the code of the first
 * entry left out: 16 one that cannot be read (or whose path is too long), 8
 * one that is no regular file or folder, a file of /proc or /sys, a link
 * back into a folder being added; 12 a file whose name the project folder
 * holds and keeps (a Blu-ray project keeps the first file of a name), 13 a
 * sub-folder whose folder cannot be made (in a Blu-ray project, one whose
 * name a file holds). A sub-folder with nothing that matches the mask is
 * added empty. */
QLN_API int AddDir(AddDirParams params);
QLN_API int CreateDir(CreateDirParams params);
QLN_API int RenameFile(RenameParams params);
QLN_API int RenameDir(RenameParams params);
/* A file an earlier session recorded on a BD-R (the image recorder's BD-R
 * image, or a BD-R in a recorder, continued with pseudo-overwrite) stays on
 * the write-once medium: taken out, it frees no room there (the freeSpace
 * of GetMediumInformation does not grow, and a session too large is refused
 * with the same counts as with the file kept); the next session's volume no
 * longer names it. */
QLN_API int RemoveFile(RemoveFileParams params);
QLN_API int RemoveDir(RemoveDirParams params);
QLN_API int ClearAll(void);
/* attributes: the attribute word; 0x02 hidden (marked hidden on the
 * disc), 0x40 an associated file (ISO 9660); other bits are kept (FileInfo
 * reports them). */
QLN_API int SetFileAttr(const char* path, int attributes);
/* 2 for a date that does not exist (month 13, 31 April, hour 24 ...). */
QLN_API int SetFileTimes(const char* path, const FileDateTime* created, const FileDateTime* modified,
                         const FileDateTime* accessed);
QLN_API int SetFileUserParam(const char* path, int value);
QLN_API int GetFileEntry(const char* path, FileInfo* entry);
/* property.FileName names the track ("01") or the disc; see CreateProject.
 * 9 for a name that is no track; 20 for a project without audio tracks; 4
 * in a mixed-mode project for a pause of 0 (the disc's or a track's). The
 * log gives the cause of each refusal (an ISRC or UPC/EAN that is not
 * valid, index points out of order ...).
 * CD-Text reaches the disc only when it is written disc at once
 * (ProjectOptions.WriteMethod QLN_WRITE_DAO or QLN_WRITE_DAO96); track at
 * once (QLN_WRITE_TAO) writes the tracks without CD-Text, and the layout
 * of a project that holds some (Prepare, GetImageSize) warns of it once
 * per job ("Warning: The CD-Text of the disc is left out: it is written
 * disc at once only ..."). */
QLN_API int SetAudioFileProperty(AudioFileProperty property);
/* CD-Text is written in ISO-8859-1 (character code 00h), one byte a
 * character, whatever the flag. With flag 0 (the default) a character it
 * cannot hold is written as '?', and Prepare logs a warning for each such
 * text naming it, once per job (see Prepare) ("Warning: The CD-Text title "..." of track 01 holds
 * characters outside ISO-8859-1: each is written as '?'"). With flag 1
 * (double-byte text asked for; no character code written here holds it)
 * such a text is refused: Prepare answers 143 for a disc written disc at
 * once, its log's error naming the text ("... and double-byte CD-Text is not
 * supported"), and Burn 143 when the flag was set after a Prepare, before
 * any job; text that ISO-8859-1 holds is written single-byte. The cue sheet
 * of a BIN the image recorder writes holds the disc's CD-Text titles,
 * performers and songwriters in the same code (TITLE, PERFORMER and
 * SONGWRITER lines of ISO-8859-1 bytes, '?' where the CD-Text has it), as
 * cd-info and cuetools read them; its other lines (FILE names among them)
 * are UTF-8. */
QLN_API int SetWriteCDTextInUnicode(int flag);
QLN_API int GetWriteCDTextInUnicode(uint8_t* flag);
QLN_API int SetRAWStructure(RAWTrackEntry* entries, int count);
/* Answers the number of MPEG files (1 for a project that is no Video CD). */
QLN_API int GetMpegCount(void);
/* index: a play item, 0 .. n-1 the tracks, 1000 + k the segment items;
 * the items behind it are renumbered. 1 when index names no item. */
QLN_API int EraseMpegByIndex(int index);
/* Stops the analysis of the MPEG file being added and waits for it (at once:
 * the analysis looks at the stop between any two blocks it reads); 1 when
 * none runs. AddFile in a Video CD project answers 16 at once for a file
 * that is no regular file (a named pipe, a device). */
QLN_API int StopMpegAction(void);
/* Playback control between play items (numbered as EraseMpegByIndex):
 * key 1-99 the number key that selects targetItem, 101 default, 102
 * return, 103 previous, 104 next; waitTime: seconds after which item goes
 * on to targetItem. 2 when an item or the key is out of range. */
QLN_API int SetVCDKeyHandler(int item, int key, int targetItem);
QLN_API int SetVCDTimeOutHandler(int item, int waitTime, int targetItem);
/* 1 when the folder holds DVD-Video files only; needs no session (0 at once
 * in a child forked while a session exists: see Processes). */
QLN_API uint8_t IsValidVideoTsFolder(const char* folder);

/* ======================================================================= */
/* Burning, erasing, verifying, images and tracks                           */
/* ======================================================================= */

/* 138 when Abort stopped it; 16 when the project is bootable and its boot
 * image cannot be read; 145 when the project takes more sectors than the
 * medium holds (a data session written track at once onto a CD-R or CD-RW
 * with the 2 run-out sectors behind its track; for a project that writes a
 * CD, audio, mixed mode, CUE, RAW, Video CD or Super Video CD, the log's
 * error gives both counts: "Error: Too much data for this mode: the disc
 * takes N sectors, the medium holds M", N counting, track at once, what the
 * recorder writes of its own: in front of every track but the first the
 * pregap it leaves (2 seconds, an audio track's pause) and, on a CD-R or
 * CD-RW, behind every track its 2 run-out sectors, up to where closing the
 * session puts the lead-out: every disc Prepare takes is written and
 * closed, and one sector more is refused). Such a CD written to the
 * image recorder "#" holds what a CD's times address: 404,849 sectors, its
 * lead-out at 89:59:74 at the latest, so that an audio CD of 90 minutes is
 * refused there as on a CD-R of 80 minutes (a data image has no such
 * limit); for a data project that writes a file system of its own (ISO
 * 9660, UDF, ISO 9660 + UDF, DVD-Video, Blu-ray) it gives "Error: Too much
 * data for this mode (N sectors, M free)", M the medium's room: the free
 * sectors of a disc the session continues, else its capacity (4294967295
 * for the image recorder's data CD or DVD image, which has no capacity of
 * its own), and N - M exactly the sectors of file data that must go: taken
 * off the files' data (N - M times 2048 bytes off one larger file, say),
 * they leave a project that fits, and one sector fewer is refused again
 * with N = M + 1. N is so the sectors the session asks for (for a Blu-ray
 * UDF 2.60 session on a BD-R, those of its new data: see
 * GetMediumInformation), the structures it lays out behind its data (a CD's run-out, a UDF metadata
 * mirror or sparing tables on their 32-sector boundaries, the closing
 * anchor) counted where the smaller session puts them: up to 31 more or
 * fewer than GetImageSize would count. The count takes the files and
 * folders as they are: a file or folder taken out, or a 2 GiB part of a
 * file of ISO 9660 level 3, frees its entries too. It holds past the last
 * sector address a medium has (2^32 sectors, 8 TiB) as well, where no
 * session reaches the last two addresses (its end and its count stay below
 * 2^32 - 1): a session that would fill the image recorder's data image asks
 * for one sector more than it has. The one exception is a Blu-ray UDF 2.60
 * session on a BD-R whose layout stops early, its data past the last sector
 * address or a file too large for its entry while the data do not fit: N
 * counts the files' data and the structures laid out in front of them, and
 * up to a few clusters more may have to go). 172 for a file whose UDF file
 * entry cannot hold its extents (of 1 GiB at most: 217 under UDF 1.02 and
 * 1.50, 212 under 2.00 and 2.01, 106 under 2.50 and 2.60; with a virtual
 * partition 108 under 1.50, 106 under 2.00 and 2.01), where the data fit:
 * "Error: the <layout> layout failed: the file <path> is too large for its
 * UDF file entry (...)". 143
 * for CD-Text
 * that double-byte text was asked for and ISO-8859-1 cannot hold (see
 * SetWriteCDTextInUnicode). Burn of a project whose Prepare failed
 * answers 1. Every refusal of Prepare, GetImageSize and Burn comes with its
 * cause in the log. The log tells each fact of a layout once per job: a
 * layout (Prepare, or GetImageSize, which lays the project out for the
 * image recorder) leaves out the warnings and errors that the layout before
 * it logged, while the project and its options stay as they were and no
 * burn started since; after an edit or a burn, or when the layout before
 * found something else, they are logged again. */
QLN_API int Prepare(void);
/* 138 when Abort stopped it while it timed a CUE project's audio files. */
QLN_API int Burn(void);
QLN_API int BurnISO(const char* imagePath, ProjectOptions options);
/* fast: nonzero a quick erase, 0 the whole disc; eject: eject after it.
 * The image recorder "#" erases nothing: with an image at its path Erase
 * answers 24 and leaves the image as it is. */
QLN_API int Erase(int fast, int eject);
/* Copies the disc of the read recorder onto the blank media of the burn
 * recorders or into the image the image recorder "#" writes: a recorder's
 * disc onto either, the image read as ">" onto a recorder's medium. The
 * image read (">", or "#" selected as read recorder) and the image "#"
 * writes are the one image file path (SetImageFilePath), so a copy from the
 * image file onto "#" is refused with 20, with a log line that says why;
 * CreateImage copies an image read as ">" into a file of its own.
 * A CD is copied with what it tells besides its tracks' starts, as
 * CreateImage's raw image keeps it: its catalogue number, each track's
 * flags (DCP, PRE, 4CH) and ISRC, and each audio track's pregap (index 0)
 * and index points 2 and up, read from the Q sub-channel of the source
 * recorder or from the image read as ">"; session at once they go into the
 * cue sheet, raw (CDCopyMethod 2) into the Q sub-channel written. */
QLN_API int CopyDisk(CopyDiskParams params);
QLN_API int CloseSession(int device);
/* Stops the running job, or the layout of a Prepare in progress: 0; 1 when
 * neither runs. Returns at once. */
QLN_API int Abort(void);
/* SetVerify and GetVerify act on the running job only (1 when no job runs):
 * whether a burn reads its disc back once its writing has ended. A burn
 * starts as ProjectOptions.VerifyAfterBurn says; set that option to verify
 * a burn from its start.
 * The verification reads every file of the burned tree back from each
 * recorder and compares it with its source: StartVerify, VerifyFile per
 * file and recorder ("<recorder ID>\folder\name"), VerifyError per finding,
 * VerifyDone with their count, all after the burn's BurnDone and before
 * its JobDone; its Process reports are a phase of their own (see
 * ProcessEventCallback in EventCallbacks.h). A Blu-ray project has no
 * verification: VerifyAfterBurn stays as set (GetOptions says so) but its
 * burn sends no StartVerify and no VerifyDone, and logs "Notice:
 * VerifyAfterBurn is set, but this project type has no verification: the
 * burn is not read back.". The image recorder's image is read back as
 * the image-file drive (">") reads a disc, its files named "\folder\name":
 * a BIN through the cue sheet written beside it, any other image as its
 * 2048-byte sectors whatever its extension; an image gone, or another file
 * at its path, since the burn is one finding (its path, 701). An abort
 * during the verification ends it with VerifyError (an empty name, 138's
 * text), which VerifyDone counts: VerifyDone is 0 only when every file was
 * compared and none differed. */
QLN_API int SetVerify(int flag);
/* *flag: 1 or 0, 255 when the result is not 0. */
QLN_API int GetVerify(uint8_t* flag);
/* Audio files. The player library decodes MP3, WAVE, FLAC, Ogg FLAC, Ogg
 * Vorbis and Ogg Opus (and other formats libsndfile reads), each file as
 * the content behind its ID3v2 and APEv2 tags names it, whatever the file's
 * name (a WAVE or AIFF file behind a tag as the file untagged, never as
 * MPEG audio), an Ogg file behind up to 64 KiB of junk too (as oggdec finds
 * its first page; a native FLAC file behind junk is refused with 15, as
 * flac refuses it), an MP3 file behind an ID3v2 tag whose size ends short
 * inside its picture on the bytes "fLaC" or "OggS" as mpg123 decodes it
 * (where they begin no stream, up to 64 KiB behind the tag are searched for
 * its frames), and no decoder writes to the host's standard error.
 * GetPlayTime, GetPrecisePlayTime,
 * PlayAudioFile, an audio track's AddFile and its burn agree on one length:
 * the PCM that decodes of the file, as the format's reference decoder
 * decodes it. A file damaged in its middle decodes past the damage: MP3
 * resynchronises behind junk and Ogg Vorbis goes on behind a lost or broken
 * page, both leaving out what was lost (as mpg123 and oggdec do); FLAC puts
 * silence of the lost frames' length in their place (as the flac program
 * does with --decode-through-errors; an intact frame behind the damage that
 * flac loses is kept), also of pages cut out of an Ogg FLAC file (a broken
 * transfer), by its frames' sample numbers; Ogg Opus of channel mapping
 * families 0 and 1 leaves out what libopusfile leaves out behind a lost
 * page (80 ms more, while its decoder settles), and a packet of it that
 * does not decode is silence of its length; of families 255 and 2 (decoded
 * by libopus's multistream decoder) a lost page and a packet that does not
 * decode are left out, as ffmpeg leaves them out. A file cut short, or
 * whose end does not decode, has the time of
 * what decodes of it. Each of these calls then answers 0 and
 * logs a warning naming the file and the point (m:ss.cc of PCM): "Warning:
 * the audio file is damaged at ...: a stretch of it cannot be decoded, the
 * decoding goes on behind it: PATH" (where the lost stretch begins) and
 * "Warning: the audio file stops decoding at ..., before its end: PATH"; a
 * burn logs them for every track it writes from such a file, so that a
 * burn that succeeds with part of a track missing says so. 15 for a file of
 * which nothing decodes (a WAVE header alone too; as PlayAudioFile and an
 * audio project's AddFile), with an error line in the log ("Error: the
 * audio file cannot be decoded: PATH"); a file whose content names a stream
 * that its decoder refuses is never searched for MP3 frames, and its line
 * says what it is ("Error: the audio file cannot be decoded (Ogg Opus of
 * channel mapping family 3 (ambisonics through a demixing matrix), which
 * the player does not decode): PATH"). Ogg Opus of every channel mapping
 * family but 3 decodes: 0 and 1 through libopusfile, 255 (ffmpeg's of more
 * than 8 channels) and 2 (ambisonics) through libopus's multistream
 * decoder with the mapping table of its header, as ffmpeg decodes them. A file's length
 * is found by one walk over its frames or pages, nothing decoded, by one
 * read of the file (holes of a sparse file skipped), and kept: asked again
 * for the same file (path, device, inode, size, times), the library answers
 * at once, and neither that answer nor a play or a burn of the file reads
 * the bytes behind its audio again (zeros of a download preallocated and
 * cut short, junk), of any format. A length that a header claims is checked against the frames: an
 * MP3 file's Xing/Info frame count (a file cut at a frame, or with a count
 * that lies), a FLAC file's STREAMINFO total (wrong, or two files joined),
 * an Ogg Vorbis file's last granule position (wrong however far, or one
 * file written twice), a WAVE file's data size of 0 with data behind it
 * (read to the file's end, as ffmpeg reads it). The frames' length is used
 * (as mpg123, flac -d, oggdec and ffmpeg decode them), and each of these
 * calls logs "Warning: the audio file's header claims a length of m:ss.cc,
 * its frames decode to m:ss.cc, which is used: PATH". Junk behind an MP3
 * file's audio (zeros, random bytes) is never decoded as sound: the file
 * ends early where its frames do. An MP3 file whose rate changes (files of
 * other rates joined, in any order, also changing back) is decoded whole,
 * each stretch converted to 44100 Hz from its own rate, as ffmpeg decodes
 * it. An MP3 file's tags are skipped by their sizes, never decoded as sound
 * (ID3v2 tags before the audio, two of a file tagged twice, and between
 * frames; APE and ID3v1 tags, an APE tag at the end found from its footer,
 * also one written without its header), and up to 64 KiB of junk between them and
 * the first frame is searched, as mpg123 and ffmpeg search it (an APE tag
 * before the audio whose size runs past the file's end or into the frames
 * too); a first frame counts only where the next frame's header follows
 * it. A WAVE file whose chunks lead into zeros or a hole (a chunk's size
 * lost) is refused at once with 15, as libsndfile and ffmpeg refuse it. A
 * free-format MP3 file (bit-rate index 0) decodes as mpg123 decodes it.
 * Bytes behind an Ogg file's last page (zeros, junk, a hole) are no audio
 * either: the file stops decoding there, before its end, as an MP3 or FLAC
 * file does behind its frames. A chained Ogg Vorbis file (files joined end
 * to end) plays its links up to the first whose rate or channel count
 * differs from the first link's, which one track cannot hold, also under
 * the serial number of the link before, or that is of another codec (an
 * Ogg FLAC or Opus link): the time is theirs, and each of these calls logs
 * "Warning: the audio file changes from 44100 Hz, 2 channels to 22050 Hz,
 * 1 channel at m:ss.cc, where its decoding stops: PATH" ("from Ogg Vorbis,
 * 44100 Hz, 2 channels to FLAC, 44100 Hz, 2 channels", "to another codec"
 * where the library knows no rate of it; a burn logs that it stops decoding
 * there); a link written again under the serial number before with other
 * headers (one decoder cannot go on through it) ends the decoding with
 * "stops decoding at". A chained Ogg FLAC file plays alike: its links
 * whole while they keep the first's rate, channels and sample size, up to
 * one that does not or of another codec ("from FLAC, 44100 Hz, 2 channels
 * to Ogg Vorbis, 44100 Hz, 2 channels"). A chained Ogg Opus file (Opus
 * encodes joined end to end) plays every link as libopusfile decodes the
 * chain, at 48 kHz whatever each link's channel count, up to a link of
 * another codec, also one under the serial number of the link before (an
 * Ogg Vorbis or FLAC link named: "from another codec, 48000 Hz, 2 channels
 * to Ogg Vorbis, 44100 Hz, 2 channels"; else "stops decoding at"), or one
 * whose headers or timing libopusfile cannot read ("stops decoding at"). A chain of many links is measured
 * by one read of it, in memory that does not grow with its links. A file
 * of more than two
 * channels is burned as its front left and right channels (no downmix), by
 * its format's channel order: Vorbis's (left, centre, right, ...), FLAC's,
 * a WAVE file's channel mask; of Ogg Opus of family 255, which names no
 * order, its first two channels; of ambisonic Ogg Opus (family 2) its
 * omnidirectional channel W on both, as a mono file. */
QLN_API int GetPlayTime(const char* path, int* seconds);
QLN_API int GetPrecisePlayTime(const char* path, double* seconds);
/* The bytes the project's burn writes, as its Process reports count them
 * (it lays the project out for the image recorder "#"): the image's sectors
 * for ISO 9660, UDF, DVD-Video, Blu-ray UDF 2.50, audio, CUE, RAW, Video CD
 * and mixed-mode projects (an audio or mixed-mode disc written track at
 * once with the pause of 150 sectors that the recorder writes in front of
 * each audio track after the first, which its image holds too; an audio,
 * CUE, RAW or Video CD disc written disc at once with its first track's
 * pregap of 150 sectors, which the burn writes in front of LBA 0 and a CD-R
 * records there, but which the image recorder's BIN leaves out, its cue
 * sheet's first INDEX 01 at 00:00:00 standing for it: the BIN of an audio,
 * CUE or Video CD disc so written is 352,800 bytes (150 sectors of 2352)
 * shorter than this size, and a RAW project's holds each 2048-byte sector
 * as 2352 bytes; not the CD-Text that a disc written at once carries in its
 * lead-in, which the image does not hold); for a Blu-ray UDF 2.60 session
 * the clusters it appends and the recorded sectors it writes again (a file
 * size a UDF volume holds, several GiB too, lays out in extents of at most
 * 2^30 - 2048 bytes). Two burns report a total of their own: a Video CD
 * written track at once (its tracks' 2332-byte packets, without pregaps)
 * and a data or mixed-mode CD written disc at once (its first track's
 * 150-sector pregap too). */
QLN_API int GetImageSize(double* size);
/* flag: bit 0 create the image, bit 1 compare it with the disc. A raw
 * image (ImageFormat 2) is a BIN with its cue sheet beside it; an ImagePath
 * ending in ".cue" names that cue sheet, and the BIN is written beside it
 * (".bin"). The cue sheet keeps what the CD tells of its first session
 * besides the tracks' starts: its catalogue number (CATALOG), each track's
 * flags (FLAGS DCP, PRE, 4CH) and ISRC, and each audio track's index points
 * (INDEX 00 for a pregap the BIN holds, INDEX 02 and up), read from the Q
 * sub-channel of a recorder or from the image read as ">"; where a recorder
 * cannot tell a track's index points, the track keeps its INDEX 01 alone and
 * the log warns. 12 when the image (bit 0), its cue sheet (bit 0, format 2)
 * or the report (bit 1) is there already. The report of the comparison is
 * the image file's name with ".verificate.txt" behind it: for an ImagePath
 * "raw.cue" that names a raw image by its cue sheet, the BIN's,
 * "raw.bin.verificate.txt". */
QLN_API int CreateImage(ImageCreateRecord record, int flag);
/* *formats: bits of the images the disc in the read recorder allows: 1 a
 * 2048-byte image (ImageFormat 0), 2 a raw image (ImageFormat 2, CDs). */
QLN_API int GetPossibleImageFormats(int16_t* formats);
/* Saves a track of the disc in the recorder device into path. kind: 0 an
 * audio track as a WAVE file, 1 a Mode 1 data track as its 2048-byte user
 * data, 2 any track of a CD as raw 2352-byte sectors with a cue sheet
 * beside the file (path with the extension ".cue"), 3 the MPEG stream of a
 * Mode 2 (Video CD) track. Exactly one burn recorder must be selected. 1
 * for a track the disc does not have or that does not suit the kind; 12
 * when the file or (kind 2) its cue sheet is there already. */
QLN_API int SaveTrackToFile(int device, int track, const char* path, int kind);
/* Copies discPath ("\folder\file.txt", or a folder with everything below
 * it, "" the root) of an open disc session (OpenDiskSession) into the
 * existing local folder localPath, under the disc's names; localPath is a
 * folder, never the target file's path. The read recorder holds the disc;
 * exactly one burn recorder must be selected (1 otherwise). The files of a
 * disc written compressed or encrypted (SetCompressEncrypt) are copied as
 * the disc stores them, compressed or encrypted, not decoded.
 * Session 0 (the project's own tree) copies each file from what the project
 * burns (its source file, or the data the project holds); a file it took
 * over from a disc it continues is read from that disc, which the read
 * recorder must hold. Refused at once, before a job starts, the log naming
 * localPath and why ("Error: the folder "PATH" cannot be written into: it
 * does not exist."; "it is no folder."; "it cannot be written."): 9 when no
 * folder is there (nothing, or a file or a link to one), 140 when the folder
 * cannot be written (asked as the job writes, for the process's effective
 * user: a setuid host's real user may be another). 12 when the one file
 * imported is there already in localPath, the log naming it ("Error: the
 * file "PATH" cannot be written: a file is there already."); in a folder's
 * import the job stops at such a file with 12. Every refusal is logged with
 * its cause, 7 and 490 too. An import ended by SIGKILL or a crash leaves
 * the files and folders it created: those it copied, and the one it was
 * copying cut short; an import into that folder stops at them with 12
 * until the host removes them. */
QLN_API int ImportFile(int sessionHandle, const char* discPath, const char* localPath);
/* Reads back path (a file or folder of the tree, as ImportFile's discPath)
 * of the disc session source (an OpenDiskSession handle) from the disc in
 * the read recorder; nothing is compared. VerifyFile per file, VerifyError
 * per file that cannot be read whole and VerifyDone with their count
 * report. Exactly one burn recorder must be selected (1 otherwise). */
QLN_API int VerifyFile(int source, const char* path);
/* mode: low byte 2 reads raw 2352-byte sectors (sync, headers, user data,
 * EDC/ECC) from a CD; any other mode, and every medium that is no CD, reads
 * 2048-byte user data. buffer holds count sectors (26 when bufferSize is
 * smaller); 1 for a range past the medium's last sector. */
QLN_API int ReadSectors(int device, int start, int count, int mode, void* buffer, int bufferSize);

/* ======================================================================= */
/* Disc reading and CD-Text                                                 */
/* ======================================================================= */

/* session: 1 and up a session of the disc in the recorder device; 0 the
 * current project's own tree. fileSystems: the TrackInformation bits; the
 * session is read as one file system, the first of the mask in this
 * order: 4 UDF, 0x10 Rock Ridge, 2 Joliet, 1 ISO 9660, 8 the El Torito boot
 * record; 0 lets the library choose (UDF, Rock Ridge, Joliet, ISO 9660).
 * GetBootVolumeInformation answers only for a session opened with
 * fileSystems 8 alone, GetUDFVolumeInformation only for one read as UDF,
 * GetISOVolumeInformation only for one read as ISO 9660, Joliet or Rock
 * Ridge; 1 otherwise.
 * The image-file drive ">" reads a UDF image of 2048-byte sectors (as the
 * image recorder writes it for a UDF, ISO 9660 + UDF, DVD-Video or Blu-ray
 * project) from a path ending in ".iso", ".img", ".bin" or ".dmg" (an
 * ".img" with no ".ccd" or ".cue" of its name beside it, a ".bin" with no
 * ".cue": those would describe the image), and from one ending in ".b5i" or
 * ".b6i" only when the image also holds an ISO 9660 volume; under another
 * name (".udf") the calls on ">" answer 15. Only a BD-R image with its
 * own ".bdi" side file beside it, while the project is a Blu-ray project of
 * UDF 2.60, is opened under any name (as the image the next session
 * continues, see SetImageFilePath). Under any project, an image with its
 * own BD-R side file beside it is read as the sessions that side file
 * records (through the replacements of the clusters it records), and one
 * whose side file records no session as a blank BD-R; an image beside the
 * side file of another one, or of another state of it, is read as it is.
 * A blank medium holds no session, also a formatted DVD+RW or BD-RE that
 * holds nothing (which reads as complete, with one session): 28 for any
 * session from 1 up, and no handle. */
QLN_API int OpenDiskSession(int device, int session, int* handle, int fileSystems);
QLN_API int CloseDiskSession(int handle);
/* path: a folder of the session's tree from its root, "\folder\sub" ("\"
 * or "" the root itself); 2 when it names no folder. */
QLN_API int OpenDirectory(int sessionHandle, const char* path, int* directoryHandle);
QLN_API int CloseDirectory(int directoryHandle);
QLN_API int GetNumberOfFiles(int directoryHandle, int* count);
/* index: the entry's place in the folder, from 0 to GetNumberOfFiles - 1
 * (168 otherwise). The entries are the folder's files and folders: there
 * is no "." or ".." entry, and GetNumberOfFiles counts none. */
QLN_API int ReadDirectory(int directoryHandle, int index, FileInfo* entry);
/* *length: the record's size on entry, the size needed on return. */
QLN_API int GetFileAllocationTable(int sessionHandle, const char* path, FileAllocationHeader* record, int* length);
QLN_API int GetISOVolumeInformation(int sessionHandle, ISOVolumeInformation* record);
QLN_API int GetUDFVolumeInformation(int sessionHandle, UDFVolumeInformation* record);
QLN_API int GetBootVolumeInformation(int sessionHandle, BootVolumeInformation* record);
/* A BD-R recorded with pseudo-overwrite (the image recorder's BD-R image,
 * and a BD-R in a recorder once a Blu-ray UDF 2.60 session is on it) holds
 * one session, which every burn continues, updating its one UDF volume in
 * place: lastSession is 1, GetSessionInformation(1) answers for the whole
 * medium (its tracks), OpenDiskSession(1) reads the volume as the last burn
 * left it (the trees of the burns before are not kept), and session 2 holds
 * nothing (GetSessionInformation 4, OpenDiskSession 28). A blank one is free
 * from address 0 to its capacity (an image's, 3200000 sectors: 6553600000
 * bytes); after a burn, nextWritableAddress is where the next burn's data
 * go and freeSpace what its open tracks have left, up to the cluster of the
 * volume's closing anchor at the medium's end.
 * What a Blu-ray UDF 2.60 session must fit into that free space is its new
 * data: its files' data and its file system's new structures (file entries
 * and folders, the metadata file's new clusters and their mirror; on a blank
 * disc also the volume's fixed structures in its first 320 sectors and the
 * closing anchor's cluster of 32 sectors at its end). What it writes again
 * (the structures an earlier burn recorded that it changes: descriptors,
 * integrity sequence, metadata) need not fit: each changed cluster is
 * replaced in a free cluster of an open track while one is left (the next
 * burn has that much less), else in the medium's spare area of 100
 * clusters; a burn whose replacements find no cluster left there either
 * fails with the recorder's error and records nothing. GetImageSize counts
 * what the burn writes, the sectors written again as well: for a session
 * that fills the free space of a disc that holds one already, it answers
 * more than freeSpace. A session that does not fit is refused at Prepare
 * and GetImageSize with 145, the log naming the sectors of its new data and
 * the free ones: "Error: Too much data for this mode (N sectors, M free)",
 * N - M being what must go (a file one sector larger than the largest that
 * fits gives N = M + 1).
 * The image recorder's BD-R image holds each sector at its address: the
 * 3200000 sectors of the capacity, then one cluster that stays empty and the
 * spare area of 100 clusters (sectors 3200032 to 3203231), where the
 * replacements go once no track has a free cluster. So an image is at most
 * 3203232 sectors long (6560219136 bytes): one that a session filled to its
 * free space is longer than the capacity, by the cluster left empty, the
 * spare clusters its replacements took and the state's mark (one sector,
 * see SetImageFilePath): 225 sectors (460800 bytes) after one that replaced
 * six clusters. */
QLN_API int GetMediumInformation(int device, MediumInformation* record);
QLN_API int GetSessionInformation(int device, int session, SessionInformation* record);
QLN_API int GetTrackInformation(int device, int track, TrackInformation* record);
/* *format: 0 audio, 1 Mode 1 (and any data track off a CD), 2 Mode 2
 * formless, 3 Mode 2 Form 1, 4 Mode 2 Form 2. */
QLN_API int GetTrackFormatEx(int device, int track, int* format);
QLN_API int GetTrackIndexes(int device, int track, int* positions, int* count);
/* isrc: 12 characters, not terminated. */
QLN_API int GetTrackISRC(int device, int track, char* isrc);
/* id: 9 bytes. */
QLN_API int GetMediumFreedbId(int device, char* id);
/* 176 and *handle -1 when the disc has no CD-Text. */
QLN_API int ReadCDText(int device, int* handle);
/* track: 1 and up, 0 the disc. type: 0 arranger, 1 composer, 2 title, 3
 * message, 4 performer, 5 songwriter; 1 for another type or track. A NULL
 * buffer stores the size needed (with the terminating zero) in *length; a
 * buffer smaller than that gets nothing and the result is 1. */
QLN_API int GetCDTextTrackTagString(int handle, int track, int type, char* buffer, int* length);
QLN_API int GetCDTextDiskTagString(int handle, int type, char* buffer, int* length);
QLN_API int CloseCDTextHandle(int handle);
/* Grabs an audio track of the CD in the read recorder into an encoded file
 * (MP3 or Ogg Vorbis, tagged as the record says); only the low 16 bits of
 * track count. 12 when the file is there already. A tag source of network
 * tags (2, 3, 4) with a handle that is not held answers 490 at once. */
QLN_API int GrabAudioTrack(AudioGrabRecord record, int track, const char* path);
/* Plays an audio track of the CD in the read recorder on the sound output. */
QLN_API int PlayAudioTrack(int track);
/* Plays an audio file on the sound output; returns once it plays. 15 for a
 * file the player library cannot decode (as GetPlayTime), logged; a damaged
 * file plays as it is timed, with the same warnings. */
QLN_API int PlayAudioFile(const char* path);
QLN_API int AudioFileStop(void);

/* ======================================================================= */
/* Network tags                                                             */
/* ======================================================================= */

/* Entries fetched by TagsFromNetworkDialog. type: 0 category, 1 disc
 * identifier, 2 artist (a track's: the disc's when it has none), 3 title,
 * 4 submitted-via, 5 genre, 6 extended information, 7 disc length in
 * seconds, 8 frame offset of the track (0 for the disc), 9 revision, 10
 * year; the Int getters answer types 7-10 only (1 otherwise). Tracks count
 * from 1. A NULL buffer stores the size needed (with the terminating zero)
 * in *length; a buffer smaller than that gets nothing and the result is 1. */
QLN_API int GetNetworkDiskTagString(int handle, int type, char* buffer, int* length);
QLN_API int GetNetworkTrackTagString(int handle, int track, int type, char* buffer, int* length);
QLN_API int GetNetworkDiskTagInt(int handle, int type, int* value);
QLN_API int GetNetworkTrackTagInt(int handle, int track, int type, int* value);
QLN_API int CloseNetworkTagsHandle(int handle);

/* ======================================================================= */
/* Option records                                                           */
/* ======================================================================= */

/* SetOptions takes the fields the project's type allows (its option mask,
 * listed per type at ProjectOptions in records/OptionRecords.h) and leaves
 * the others as they are; GetOptions answers those with the unset marker. */
QLN_API int SetOptions(ProjectOptions options);
QLN_API int GetOptions(ProjectOptions* options);
/* An existing regular file at path is replaced whole (written under a
 * temporary name in its folder, then renamed over it): the new file keeps
 * its permission bits, its access control list and extended attributes, and
 * its owner and group, as SaveLogToFile's does; another hard link of it
 * keeps the old bytes. 140 when the file cannot be created (a folder that
 * does not exist or cannot be written) or written (a full disk, a file size
 * limit below its size, which never raises SIGXFSZ: no file of the save is
 * left, an earlier file stays as it was), and at once when path names
 * something other than a regular file (a named pipe, a device, a folder or
 * a link, which is neither opened nor written through). The file is written
 * outside the session's lock. */
QLN_API int SaveOptionsToFile(const char* path);
/* 16 when path is no regular file; 15 when it is no options file or holds
 * more than 1 MiB. */
QLN_API int SetOptionsFromFile(const char* path);
/* A date of a field out of range (month 13, 30 February, hour 25 ...) is
 * brought into range (12, 28, 23 ...) and logged. */
QLN_API int SetISOInfoEx(ISOInfoEx info);
QLN_API int GetISOInfoEx(ISOInfoEx* info);
/* streams: byte 0 write streams, byte 1 DVD media for a Blu-ray project;
 * the four further arguments are not read. The revision and the partition
 * type decide how many extents (of 1 GiB at most) a file's entry holds, so
 * the largest file: see Prepare (172). */
QLN_API int SetUDFOptions(int revision, int partitionType, int streams, int unused1, int unused2, int unused3,
                          int unused4);
QLN_API int GetUDFOptions(UDFOptionsShort* options);
/* options->Size must be above 40. */
QLN_API int SetUDFOptionsEx(const UDFOptionsEx* options);
QLN_API int GetUDFOptionsEx(UDFOptionsEx* options);
/* 2 unless the load segment and the sector count fit 16 bits (sector count
 * at least 1), the platform 8 bits and the media type is 0-4. */
QLN_API int SetBootInfoEx(BootInfoEx info);
QLN_API int GetBootInfoEx(BootInfoEx* info);
/* 29 for encryption with an empty password; 2 for a password that is not
 * UTF-8 text. The verification after the burn (ProjectOptions.VerifyAfterBurn)
 * reads such a disc's files back decoded; ImportFile and VerifyFile read
 * them as stored.
 * record is passed by value: a packed record of 14 bytes (10 with 32-bit
 * pointers) with fields off their alignment, which the C ABI passes in
 * memory (on x86-64 its bytes on the stack, as for any record with such
 * fields). A foreign-function layer that cannot pass a packed record by
 * value must pass those bytes where the C ABI puts them. */
QLN_API int SetCompressEncrypt(CompressEncrypt record);
QLN_API int GetCompressEncrypt(CompressEncrypt* record);
QLN_API int SetDVDVideoOptions(DVDVideoOptions options);
QLN_API int GetDVDVideoOptions(DVDVideoOptions* options);

#ifdef __cplusplus
}
#endif

#endif /* QLN_SDK_H */
