/* The hostile host's table "reentry": every exported function called from
 * every kind of callback: on the thread inside the library (AddFile,
 * CreateDir, RemoveFile, CompareFilesForArrangement), from GetText, from the
 * event thread and from GetText on the job thread. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/tests/host/HostileHarness.h"

/* What a call answers when it comes from a callback on the thread that is
 * inside the library: refused (27), or it works (any other answer); a few
 * answer one fixed code wherever they are called from. */
enum { REFUSED = -1000, WORKS = -1001 };

/* The callback kinds. The first four run on the thread that is inside the
 * library (the session is locked there); GetText from the GetText export and
 * the event thread's callbacks are not inside a session operation; GetText
 * on the job thread and RAWData (which a RAW project's burn asks for its
 * sectors) run while a job runs. */
enum Kind { kNone, kAddFile, kCreateDir, kRemoveFile, kCompare, kGetText, kEventThread, kJobGetText, kRAWData };
/* Indexed by enum Kind, so the order here has to follow the enum: kCompare is 4 and picks
   "Compare". kNone has an empty entry only to keep the positions aligned. The names end up in the
   case names that RunRows and ReentryTable report under. */
static const char* const kKindNames[] = {"",
                                         "AddFile",
                                         "CreateDir",
                                         "RemoveFile",
                                         "Compare",
                                         "GetText",
                                         "event thread",
                                         "GetText on the job thread",
                                         "RAWData (a RAW project's sectors, on the job's thread)"};

/* Set by ReentryTable just before it provokes a callback and cleared by RunRows as soon as a pass
   starts. A value still set afterwards therefore means that the callback did not come. It is
   volatile because callbacks on other threads read and clear it. */
static volatile int armed;    /* the kind whose callback runs the table next */
/* Touched only on the main thread, see ProbeGetText, so it needs no lock. */
static int getTextDepth;      /* nested GetText callbacks on the main thread */
/* Not reset between passes: the check in the kGetText case also covers the passes that ran before
   it. */
static int getTextRecursions; /* a GetText callback entered inside itself */
/* b.txt, which the cases themselves do not add to a project, so the rows that take a file do not
   collide with a.txt and c.txt. */
static char rowsFile[PATH_MAX];
static char rowsFolder[PATH_MAX];
static char rowsImage[PATH_MAX];
/* Appended to the case name in RunRows. It starts with a space, and is empty during the main
   passes over the callback kinds. */
static const char* rowsProject = ""; /* the project the rows run in, when not the ISO one */

static int AskText(int id)
{
    /* The length goes in as the size of the buffer. Only the answer code is handed back, the text
       itself is dropped. */
    char text[256];
    int length = (int)sizeof text;
    return GetText(id, text, &length);
}

/* The probe's own callbacks, which the rows that register callbacks put back
 * as they are. */
static void RunRows(int kind);
/* Declared ahead of their bodies because the registration rows below name them, while the bodies
   need RunRows, which in turn needs the table of those rows. */
static void ProbeAddFile(const char* s, const char* p, const char* t, const char* f, double time, double size,
                         void* user);
static void ProbeCreateDir(const char* full, const char* path, const char* third, const char* udf, void* user);
static void ProbeRemoveFile(const char* first, const char* second, const char* third, void* user);
static int ProbeCompare(const void* a, const void* b, void* user);
static int ProbeGetText(int id, char* buffer, int* length, void* user);

/* The macros R, JOB and DIALOG build the same Row-prefixed name, so a table entry without a
   function here does not compile. */
#define ROW(name) static int Row##name(void)
/* A function that writes one value out: into a local of its type. */
#define OUT_ROW(name, Type) \
    ROW(name)               \
    {                       \
        Type out;           \
        return name(&out);  \
    }
/* The same for the burn recorders (device selector -1). */
#define RECORDER_ROW(name, Type) \
    ROW(name)                    \
    {                            \
        Type out;                \
        return name(-1, &out);   \
    }
/* A record of a handle that is not open. */
#define OUT_RECORD_ROW(name, Type) \
    ROW(name)                      \
    {                              \
        Type out;                  \
        return name(9999, &out);   \
    }
/* The count goes in as the room in the array, 8 entries, and is passed by address so that the call
   can change it. */
#define SPEEDS_ROW(name)                 \
    ROW(name)                            \
    {                                    \
        SpeedEntry speeds[8];            \
        int count = 8;                   \
        return name(-1, speeds, &count); \
    }
/* The value written out is not looked at. For these rows the table only asks whether the call was
   refused and how long it took. */
OUT_ROW(GetProjectType, int)
OUT_ROW(GetOptions, ProjectOptions)
OUT_ROW(GetISOInfoEx, ISOInfoEx)
OUT_ROW(GetBootInfoEx, BootInfoEx)
OUT_ROW(GetUDFOptions, UDFOptionsShort)
ROW(GetUDFOptionsEx)
{
    /* The record carries its own size, which is filled in before the call; the remaining fields
       are zero. */
    UDFOptionsEx options;
    memset(&options, 0, sizeof options);
    options.Size = sizeof options;
    return GetUDFOptionsEx(&options);
}
OUT_ROW(GetCompressEncrypt, CompressEncrypt)
OUT_ROW(GetDVDVideoOptions, DVDVideoOptions)
ROW(GetFileEntry)
{
    /* Whether a.txt is in the project depends on the pass. Either way the row holds, because a
       WORKS row accepts any answer except the refusal. */
    FileInfo entry;
    return GetFileEntry("\\a.txt", &entry);
}
OUT_ROW(GetWriteCDTextInUnicode, uint8_t)
ROW(GetMpegCount) { return GetMpegCount(); }
ROW(GetErrorDeviceName)
{
    char name[64];
    return GetErrorDeviceName(name, (int)sizeof name);
}
OUT_ROW(GetVerify, uint8_t)
ROW(SetVerify) { return SetVerify(1); }
OUT_ROW(GetASPI, int)
ROW(GetDevices)
{
    char rows[50 * 40];
    int count = 0;
    return GetDevices(rows, &count, 0);
}
ROW(GetBurnDevice)
{
    char letters[64];
    int length = (int)sizeof letters;
    return GetBurnDevice(letters, &length);
}
OUT_ROW(GetActiveDevicesCount, int)
OUT_ROW(GetReadDevice, char)
ROW(GetImageFilePath)
{
    char path[PATH_MAX];
    int length = (int)sizeof path;
    return GetImageFilePath(path, &length);
}
ROW(SetImageFilePath) { return SetImageFilePath(rowsImage); }
ROW(GetDeviceInformation)
{
    char vendor[9], product[17], revision[5];
    return GetDeviceInformation(-1, vendor, product, revision);
}
RECORDER_ROW(GetDeviceInformationEx, DeviceInformationEx)
ROW(GetDeviceCapabilities)
{
    uint32_t words[2];
    return GetDeviceCapabilities(-1, words);
}
RECORDER_ROW(GetDeviceCapabilitiesHandle, int)
ROW(AnalyseDeviceCapability)
{
    /* 9999 stands for a handle that was not opened, here and in the rows below. An error about the
       handle still counts as working, since it is not the refusal code. */
    uint8_t answer;
    return AnalyseDeviceCapability(9999, 0, 0, &answer);
}
ROW(ReleaseDeviceCapabilities) { return ReleaseDeviceCapabilities(9999); }
RECORDER_ROW(IsDeviceReady, uint8_t)
RECORDER_ROW(GetBurnSpeed, int)
RECORDER_ROW(GetReadSpeed, int)
RECORDER_ROW(GetMaxBurnSpeed, int)
RECORDER_ROW(GetMaxReadSpeed, int)
SPEEDS_ROW(GetPossibleBurnSpeeds)
SPEEDS_ROW(GetPossibleReadSpeeds)
ROW(ConvertSpeedFromKBPerSec)
{
    float factor;
    return ConvertSpeedFromKBPerSec(1385, &factor);
}
ROW(GetText) { return AskText(0); }
ROW(GetLanguage)
{
    char name[100], file[260];
    return GetLanguage(name, file);
}
ROW(SetLanguage) { return SetLanguage("English", ""); }
ROW(GetTmpPath)
{
    char path[260];
    return GetTmpPath(path);
}
ROW(SetTmpPath) { return SetTmpPath(scratch); }
ROW(SaveLogToFile)
{
    char path[PATH_MAX];
    PathOf(path, "rows.log");
    return SaveLogToFile(path);
}
ROW(SaveOptionsToFile)
{
    /* Writes the file that the SetOptionsFromFile row reads later in the same pass, so this row
       has to stay ahead of that one in kRows. */
    char path[PATH_MAX];
    PathOf(path, "rows.options");
    return SaveOptionsToFile(path);
}
ROW(GetNetworkDiskTagString)
{
    char text[64];
    int length = (int)sizeof text;
    return GetNetworkDiskTagString(9999, 0, text, &length);
}
ROW(GetNetworkTrackTagString)
{
    char text[64];
    int length = (int)sizeof text;
    return GetNetworkTrackTagString(9999, 1, 0, text, &length);
}
ROW(GetNetworkDiskTagInt)
{
    int value;
    return GetNetworkDiskTagInt(9999, 7, &value);
}
ROW(GetNetworkTrackTagInt)
{
    int value;
    return GetNetworkTrackTagInt(9999, 1, 7, &value);
}
ROW(CloseNetworkTagsHandle) { return CloseNetworkTagsHandle(9999); }
ROW(ForceDeInitialize) { return ForceDeInitialize(0); }
ROW(IsValidVideoTsFolder) { return IsValidVideoTsFolder(scratch) == 2 ? 4 : 0; }
ROW(SetFXApp) { return SetFXApp(NULL); }
/* The callback getters and setters: each registration is put back as it was. */
#define READABLE_ROWS(Event, Type)                               \
    ROW(Get##Event##EventCallback)                               \
    {                                                            \
        void* user = NULL;                                       \
        return Get##Event##EventCallback(&user) == NULL ? 0 : 0; \
    }                                                            \
    ROW(Set##Event##EventCallback)                               \
    {                                                            \
        void* user = NULL;                                       \
        Type function = Get##Event##EventCallback(&user);        \
        return Set##Event##EventCallback(function, user);        \
    }
/* Each line makes two rows, for example RowGetProcessEventCallback and RowSetProcessEventCallback.
   The getter returns a function and not an answer code, so its row yields 0 whatever is
   registered. The setter row first reads the current function and user pointer and registers that
   same pair, which keeps the harness's events working after the row. */
READABLE_ROWS(Process, ProcessEventCallback)
READABLE_ROWS(EraseDone, EraseDoneEventCallback)
READABLE_ROWS(BurnFile, BurnFileEventCallback)
READABLE_ROWS(Finalize, FinalizeEventCallback)
READABLE_ROWS(BurnDone, BurnDoneEventCallback)
READABLE_ROWS(JobDone, JobDoneEventCallback)
READABLE_ROWS(StartVerify, StartVerifyEventCallback)
READABLE_ROWS(VerifyFile, VerifyFileEventCallback)
READABLE_ROWS(VerifyError, VerifyErrorEventCallback)
READABLE_ROWS(VerifyDone, VerifyDoneEventCallback)
READABLE_ROWS(CompareFilesForArrangement, CompareFilesForArrangementEventCallback)
READABLE_ROWS(RAWData, RAWDataEventCallback)
ROW(GetInfoTextEventCallback)
{
    /* Written out by hand because the setter for this event takes an extra argument and does not
       fit READABLE_ROWS. */
    void* user = NULL;
    return GetInfoTextEventCallback(&user) == NULL ? 0 : 0;
}
/* Names the harness's handler directly instead of reading back the current one. */
ROW(SetInfoTextEventCallback) { return SetInfoTextEventCallback(OnInfoText, 0, NULL); }
/* The probe is registered again rather than NULL, so that a pass in which this call works does not
   disconnect it. */
ROW(SetAddFileEventCallback) { return SetAddFileEventCallback(ProbeAddFile, NULL); }
ROW(SetCreateDirEventCallback) { return SetCreateDirEventCallback(ProbeCreateDir, NULL); }
ROW(SetRemoveFileEventCallback) { return SetRemoveFileEventCallback(ProbeRemoveFile, NULL); }
/* No probe exists for this event or for the three below, so they are registered as NULL. */
ROW(SetAudioDecoderEventCallback) { return SetAudioDecoderEventCallback(NULL, NULL); }
ROW(SetAudioDecodeDoneEventCallback) { return SetAudioDecodeDoneEventCallback(NULL, NULL); }
ROW(SetVideoScannerEventCallback) { return SetVideoScannerEventCallback(NULL, NULL); }
ROW(SetVideoScanDoneEventCallback) { return SetVideoScanDoneEventCallback(NULL, NULL); }
ROW(SetGetTextEventCallback) { return SetGetTextEventCallback(ProbeGetText, NULL); }
/* Where this works it also drops the probes. That is harmless to the pass already running, and
   Rearm registers them again before the next one. */
ROW(ResetCallbacks) { return ResetCallbacks(); }
/* Changes of the project and of its settings. */
ROW(AddFile) { return AddLocalFile(rowsFile, "added.txt"); }
ROW(AddDir) { return AddLocalFolder(rowsFolder); }
ROW(CreateDir) { return MakeFolder("made"); }
/* Where renaming works, a.txt may be gone for the rows after this one. They still pass, since a
   "not found" answer is not a refusal. */
ROW(RenameFile) { return RenameWith(RenameFile, "\\a.txt", "renamed.txt"); }
ROW(RenameDir) { return RenameWith(RenameDir, "\\d", "e"); }
ROW(RemoveFile) { return RemoveNamed("a.txt"); }
ROW(RemoveDir)
{
    RemoveDirParams params;
    /* Fields other than the path stay zero. */
    memset(&params, 0, sizeof params);
    params.Path = "\\d";
    return RemoveDir(params);
}
ROW(SetFileAttr) { return SetFileAttr("\\a.txt", 1); }
ROW(SetFileTimes)
{
    FileDateTime time = {120, 6, 15, 12, 30, 0};
    return SetFileTimes("\\a.txt", &time, &time, &time);
}
ROW(SetFileUserParam) { return SetFileUserParam("\\a.txt", 7); }
ROW(SetAudioFileProperty)
{
    AudioFileProperty property;
    memset(&property, 0, sizeof property);
    return SetAudioFileProperty(property);
}
ROW(SetWriteCDTextInUnicode) { return SetWriteCDTextInUnicode(1); }
ROW(SetRAWStructure)
{
    RAWTrackEntry entry;
    memset(&entry, 0, sizeof entry);
    return SetRAWStructure(&entry, 1);
}
ROW(EraseMpegByIndex) { return EraseMpegByIndex(0); }
ROW(StopMpegAction) { return StopMpegAction(); }
ROW(SetVCDKeyHandler) { return SetVCDKeyHandler(0, 0, 0); }
ROW(SetVCDTimeOutHandler) { return SetVCDTimeOutHandler(0, 0, 0); }
ROW(SetOptions)
{
    /* Reads the settings and writes the same record back, so the options are unchanged where the
       call works. The read is possible even inside a session operation, where GetOptions is a
       WORKS row. */
    ProjectOptions options;
    GetOptions(&options);
    return SetOptions(options);
}
ROW(SetOptionsFromFile)
{
    /* The same name that the SaveOptionsToFile row wrote earlier in the pass. */
    char path[PATH_MAX];
    PathOf(path, "rows.options");
    return SetOptionsFromFile(path);
}
ROW(SetISOInfoEx)
{
    /* Written back as read, like the options above. */
    ISOInfoEx info;
    GetISOInfoEx(&info);
    return SetISOInfoEx(info);
}
ROW(SetUDFOptions) { return SetUDFOptions(0x0102, 0, 0, 0, 0, 0, 0); }
ROW(SetUDFOptionsEx)
{
    UDFOptionsEx options;
    memset(&options, 0, sizeof options);
    options.Size = sizeof options;
    return SetUDFOptionsEx(&options);
}
ROW(SetBootInfoEx)
{
    /* The library's fresh record where the project has none (UDF, Blu-ray). */
    BootInfoEx info;
    /* The defaults are filled in first and GetBootInfoEx comes after them, with its answer
       ignored. If it supplies a record, that record replaces the defaults; if it writes nothing,
       SetBootInfoEx still gets a filled record rather than stack garbage. */
    memset(&info, 0, sizeof info);
    strcpy(info.identifier, "BS_NDEF");
    info.bootIndicator = 255;
    info.loadSegment = 0x07C0;
    info.mediaType = 2;
    info.sectorCount = 1;
    GetBootInfoEx(&info);
    return SetBootInfoEx(info);
}
ROW(SetCompressEncrypt)
{
    CompressEncrypt record;
    /* The fill sets the whole record byte by byte, including the Password pointer. The pointer is
       therefore cleared separately, or it would hold an address made of fill bytes. */
    memset(&record, QLN_UNSET_BYTE, sizeof record);
    record.Password = NULL;
    return SetCompressEncrypt(record);
}
ROW(SetDVDVideoOptions)
{
    DVDVideoOptions options;
    memset(&options, 0, sizeof options);
    return SetDVDVideoOptions(options);
}
/* Recorders. */
ROW(SetASPI) { return SetASPI(0); }
ROW(RescanDevices) { return RescanDevices(); }
ROW(EnableImageDevice) { return EnableImageDevice(1); }
/* The same letter that Rearm selects, so the device is unchanged where this works. */
ROW(SetBurnDevice) { return SetBurnDevice('#'); }
ROW(AddBurnDevice) { return AddBurnDevice('#'); }
/* Comes after the Set and Add rows in the table. Where it works it may leave no burn device
   chosen, which is why Rearm selects '#' again before each case. */
ROW(RemoveBurnDevice) { return RemoveBurnDevice('#'); }
ROW(SetReadDevice) { return SetReadDevice('#'); }
ROW(EjectDevice) { return EjectDevice(-1); }
ROW(CloseDevice) { return CloseDevice(-1); }
ROW(LockMedium) { return LockMedium(-1, 0); }
ROW(SetRegionalCode) { return SetRegionalCode(-1, 2); }
ROW(EnableMCNDisabling) { return EnableMCNDisabling(0); }
ROW(SetBurnSpeed) { return SetBurnSpeed(-1, 0); }
ROW(SetReadSpeed) { return SetReadSpeed(-1, 0); }
/* The project itself, the session, jobs. */
ROW(ClearAll) { return ClearAll(); }
ROW(Prepare) { return Prepare(); }
/* The table runs CreateProject right after this row, so the rows that follow have a project again. */
ROW(DeleteProject) { return DeleteProject(); }
/* Leaves an empty ISO project behind where it works. The files that the case had added are no
   longer in it. */
ROW(CreateProject) { return CreateProject(QLN_PROJECT_ISO, -1); }
/* Expected to answer 1 from each kind of callback, on the job thread too. RunRows leaves an
   expected 1 untouched for that reason. */
ROW(Initialize) { return Initialize("again", 0, 1); }
ROW(DeInitialize) { return DeInitialize(); }
ROW(Burn) { return Burn(); }
ROW(BurnISO)
{
    /* A JOB row: it is called only inside a session operation, where the refusal is expected. The
       text file passed as the image is therefore not meant to be burnt. */
    ProjectOptions options;
    GetOptions(&options);
    return BurnISO(rowsFile, options);
}
ROW(Erase) { return Erase(1, 0); }
/* Disc reading: the project's own tree is session 0 of any recorder. */
ROW(OpenDiskSession)
{
    /* A session that does open is closed again at once, so repeated passes do not pile up handles.
       The row answers with the result of opening; closing has a row of its own. */
    int handle = -1;
    const int result = OpenDiskSession(-2, 0, &handle, 0);
    if (result == 0)
        CloseDiskSession(handle);
    return result;
}
ROW(CloseDiskSession) { return CloseDiskSession(9999); }
ROW(OpenDirectory)
{
    int handle = -1;
    return OpenDirectory(9999, "\\", &handle);
}
ROW(CloseDirectory) { return CloseDirectory(9999); }
ROW(GetNumberOfFiles)
{
    int count = 0;
    return GetNumberOfFiles(9999, &count);
}
ROW(ReadDirectory)
{
    FileInfo entry;
    return ReadDirectory(9999, 0, &entry);
}
ROW(GetFileAllocationTable)
{
    /* The length offered covers just the header record, with no room for anything after it. */
    FileAllocationHeader record;
    int length = (int)sizeof record;
    return GetFileAllocationTable(9999, "\\a.txt", &record, &length);
}
OUT_RECORD_ROW(GetISOVolumeInformation, ISOVolumeInformation)
OUT_RECORD_ROW(GetUDFVolumeInformation, UDFVolumeInformation)
OUT_RECORD_ROW(GetBootVolumeInformation, BootVolumeInformation)
RECORDER_ROW(GetMediumInformation, MediumInformation)
ROW(GetSessionInformation)
{
    SessionInformation record;
    return GetSessionInformation(-1, 1, &record);
}
ROW(GetTrackInformation)
{
    TrackInformation record;
    return GetTrackInformation(-1, 1, &record);
}
ROW(GetTrackFormatEx)
{
    int format;
    return GetTrackFormatEx(-1, 1, &format);
}
ROW(GetTrackIndexes)
{
    /* Room for four positions, with the count passed in as that capacity. */
    int positions[4];
    int count = 4;
    return GetTrackIndexes(-1, 1, positions, &count);
}
ROW(GetTrackISRC)
{
    char isrc[12];
    return GetTrackISRC(-1, 1, isrc);
}
ROW(GetMediumFreedbId)
{
    char id[9];
    return GetMediumFreedbId(-1, id);
}
RECORDER_ROW(ReadCDText, int)
ROW(CloseCDTextHandle) { return CloseCDTextHandle(9999); }
ROW(GetCDTextDiskTagString)
{
    char text[64];
    int length = (int)sizeof text;
    return GetCDTextDiskTagString(9999, 0, text, &length);
}
ROW(GetCDTextTrackTagString)
{
    char text[64];
    int length = (int)sizeof text;
    return GetCDTextTrackTagString(9999, 1, 0, text, &length);
}
ROW(GetPossibleImageFormats)
{
    int16_t formats;
    return GetPossibleImageFormats(&formats);
}
ROW(ReadSectors)
{
    /* Holds the one sector asked for. This row is in both tables with different answers: it works
       inside a session operation but is refused while a job runs. */
    char sector[kSectorSize];
    return ReadSectors(-1, 0, 1, 0, sector, (int)sizeof sector);
}
ROW(GetPlayTime)
{
    int seconds;
    return GetPlayTime(rowsFile, &seconds);
}
ROW(GetPrecisePlayTime)
{
    double seconds;
    return GetPrecisePlayTime(rowsFile, &seconds);
}
/* What changes the medium, lays the project out or starts a job. */
ROW(CloseSession) { return CloseSession(-1); }
/* Listed as R and not as JOB, so unlike its neighbours below it is also called from outside a
   session operation, and has to work there. */
OUT_ROW(GetImageSize, double)
ROW(CreateImage)
{
    ImageCreateRecord record;
    /* Zeroed first, so that the fields not named here have a defined value; snprintf then keeps
       the path within its field. */
    memset(&record, 0, sizeof record);
    snprintf(record.ImagePath, sizeof record.ImagePath, "%s/copy.iso", scratch);
    return CreateImage(record, 1);
}
ROW(SaveTrackToFile)
{
    char path[PATH_MAX];
    PathOf(path, "track.bin");
    return SaveTrackToFile(-2, 1, path, 0);
}
ROW(GrabAudioTrack)
{
    AudioGrabRecord record;
    char path[PATH_MAX];
    memset(&record, 0, sizeof record);
    PathOf(path, "track.mp3");
    return GrabAudioTrack(record, 1, path);
}
ROW(PlayAudioTrack) { return PlayAudioTrack(1); }
ROW(PlayAudioFile) { return PlayAudioFile(rowsFile); }
ROW(AudioFileStop) { return AudioFileStop(); }
ROW(ImportFile) { return ImportFile(9999, "\\a.txt", scratch); }
ROW(VerifyFile) { return VerifyFile(9999, "\\a.txt"); }
ROW(CopyDisk)
{
    /* Called only where it is refused, like the other JOB rows, so the parameters need no real
       source or target. */
    CopyDiskParams params;
    memset(&params, 0, sizeof params);
    params.CDCopyMethod = 1;
    return CopyDisk(params);
}
/* The dialogs: no display here (unset at the start), so never shown. */
ROW(BurnDialog) { return BurnDialog(0, 0, 0, "rows", rowsImage); }
ROW(EraseDialog) { return EraseDialog("rows"); }
ROW(MultiDeviceDialog) { return MultiDeviceDialog(); }
ROW(TagsFromNetworkDialog)
{
    /* Starts as -1, so the variable has a defined value if the dialog is refused or not shown. */
    int handle = -1;
    return TagsFromNetworkDialog(-1, &handle);
}
ROW(DeInitALL) { return DeInitALL(); }

/* One line of a table: the call and the answer expected from it. An expectation is REFUSED, WORKS
   or a plain answer code of zero or more. The two markers are negative, so they cannot be mistaken
   for a fixed code. */
typedef struct Row {
    /* The exported function's name as text, made by the macros below and used in the case name. */
    const char* name;
    int (*call)(void);
    /* In kJobRows, where no session-operation kind applies, this same field holds the answer
       expected while the job runs. */
    int nested;    /* the answer inside a session operation */
    int startsJob; /* not called where it would really start a job (or change the medium) */
    int outside;   /* the answer elsewhere when fixed (else 0: it works) */
} Row;

/* Puts the name in twice, as text for the report and as the function to call, so the two cannot
   drift apart. */
#define R(name, nested)                \
    {                                  \
#name, Row##name, nested, 0, 0 \
    }
/* The 1 makes RunRows skip the row unless the callback comes from inside a session operation.
   There the refusal keeps the job from starting. */
#define JOB(name)                       \
    {                                   \
#name, Row##name, REFUSED, 1, 0 \
    }
/* A dialog: refused inside a session operation, 143 (no display) elsewhere. */
#define DIALOG(name)                      \
    {                                     \
#name, Row##name, REFUSED, 0, 143 \
    }
/* The getter is expected to work everywhere, while the setter is refused inside a session
   operation. Use it only for events that have both rows from READABLE_ROWS. */
#define CALLBACK_ROWS(Event) R(Get##Event##EventCallback, WORKS), R(Set##Event##EventCallback, REFUSED)
/* The rows run from top to bottom, and outside a session operation their effects add up. Some
   orders therefore matter: SaveOptionsToFile before SetOptionsFromFile, and DeleteProject before
   CreateProject. A new export needs a Row function above and an entry here. */
static const Row kRows[] = {
        /* What reads the session's state works everywhere. */
        R(GetProjectType, WORKS), R(GetOptions, WORKS), R(GetISOInfoEx, WORKS), R(GetBootInfoEx, WORKS),
        R(GetUDFOptions, WORKS), R(GetUDFOptionsEx, WORKS), R(GetCompressEncrypt, WORKS), R(GetDVDVideoOptions, WORKS),
        R(GetFileEntry, WORKS), R(GetWriteCDTextInUnicode, WORKS), R(GetMpegCount, WORKS), R(GetErrorDeviceName, WORKS),
        R(GetVerify, WORKS), R(SetVerify, WORKS), R(GetASPI, WORKS), R(GetDevices, WORKS), R(GetBurnDevice, WORKS),
        R(GetActiveDevicesCount, WORKS), R(GetReadDevice, WORKS), R(GetImageFilePath, WORKS),
        R(SetImageFilePath, WORKS), R(GetDeviceInformation, WORKS), R(GetDeviceInformationEx, WORKS),
        R(GetDeviceCapabilities, WORKS), R(GetDeviceCapabilitiesHandle, WORKS), R(AnalyseDeviceCapability, WORKS),
        R(ReleaseDeviceCapabilities, WORKS), R(IsDeviceReady, WORKS), R(GetBurnSpeed, WORKS), R(GetReadSpeed, WORKS),
        R(GetMaxBurnSpeed, WORKS), R(GetMaxReadSpeed, WORKS), R(GetPossibleBurnSpeeds, WORKS),
        R(GetPossibleReadSpeeds, WORKS), R(ConvertSpeedFromKBPerSec, WORKS), R(GetText, WORKS), R(GetLanguage, WORKS),
        R(SetLanguage, WORKS), R(GetTmpPath, WORKS), R(SetTmpPath, WORKS), R(SaveLogToFile, WORKS),
        R(SaveOptionsToFile, WORKS), R(GetNetworkDiskTagString, WORKS), R(GetNetworkTrackTagString, WORKS),
        R(GetNetworkDiskTagInt, WORKS), R(GetNetworkTrackTagInt, WORKS), R(CloseNetworkTagsHandle, WORKS),
        R(ForceDeInitialize, WORKS), R(IsValidVideoTsFolder, WORKS), R(SetFXApp, WORKS),
        R(GetInfoTextEventCallback, WORKS),
        /* Disc reading reads the recorders or the project's tree; handles
         * opened and closed there are the host's own. */
        R(OpenDiskSession, WORKS), R(CloseDiskSession, WORKS), R(OpenDirectory, WORKS), R(CloseDirectory, WORKS),
        R(GetNumberOfFiles, WORKS), R(ReadDirectory, WORKS), R(GetFileAllocationTable, WORKS),
        R(GetISOVolumeInformation, WORKS), R(GetUDFVolumeInformation, WORKS), R(GetBootVolumeInformation, WORKS),
        R(GetMediumInformation, WORKS), R(GetSessionInformation, WORKS), R(GetTrackInformation, WORKS),
        R(GetTrackFormatEx, WORKS), R(GetTrackIndexes, WORKS), R(GetTrackISRC, WORKS), R(GetMediumFreedbId, WORKS),
        R(ReadCDText, WORKS), R(CloseCDTextHandle, WORKS), R(GetCDTextDiskTagString, WORKS),
        R(GetCDTextTrackTagString, WORKS), R(GetPossibleImageFormats, WORKS), R(ReadSectors, WORKS),
        R(GetPlayTime, WORKS), R(GetPrecisePlayTime, WORKS), R(AudioFileStop, WORKS), R(DeInitALL, WORKS),
        CALLBACK_ROWS(Process), CALLBACK_ROWS(EraseDone), CALLBACK_ROWS(BurnFile), CALLBACK_ROWS(Finalize),
        CALLBACK_ROWS(BurnDone), CALLBACK_ROWS(JobDone), CALLBACK_ROWS(StartVerify), CALLBACK_ROWS(VerifyFile),
        CALLBACK_ROWS(VerifyError), CALLBACK_ROWS(VerifyDone), CALLBACK_ROWS(CompareFilesForArrangement),
        CALLBACK_ROWS(RAWData),
        /* Registrations wait for calls of the earlier callback on other
         * threads, which may wait for the session: refused inside it. */
        R(SetInfoTextEventCallback, REFUSED), R(SetAddFileEventCallback, REFUSED),
        R(SetCreateDirEventCallback, REFUSED), R(SetRemoveFileEventCallback, REFUSED),
        R(SetAudioDecoderEventCallback, REFUSED), R(SetAudioDecodeDoneEventCallback, REFUSED),
        R(SetVideoScannerEventCallback, REFUSED), R(SetVideoScanDoneEventCallback, REFUSED),
        R(SetGetTextEventCallback, REFUSED), R(ResetCallbacks, REFUSED),
        /* What changes the project, its settings or the recorders is refused
         * inside a session operation. */
        R(AddFile, REFUSED), R(AddDir, REFUSED), R(CreateDir, REFUSED), R(RenameFile, REFUSED), R(RenameDir, REFUSED),
        R(RemoveFile, REFUSED), R(RemoveDir, REFUSED), R(SetFileAttr, REFUSED), R(SetFileTimes, REFUSED),
        R(SetFileUserParam, REFUSED), R(SetAudioFileProperty, REFUSED), R(SetWriteCDTextInUnicode, REFUSED),
        R(SetRAWStructure, REFUSED), R(EraseMpegByIndex, REFUSED), R(StopMpegAction, REFUSED),
        R(SetVCDKeyHandler, REFUSED), R(SetVCDTimeOutHandler, REFUSED), R(SetOptions, REFUSED),
        R(SetOptionsFromFile, REFUSED), R(SetISOInfoEx, REFUSED), R(SetUDFOptions, REFUSED),
        R(SetUDFOptionsEx, REFUSED), R(SetBootInfoEx, REFUSED), R(SetCompressEncrypt, REFUSED),
        R(SetDVDVideoOptions, REFUSED), R(SetASPI, REFUSED), R(RescanDevices, REFUSED), R(EnableImageDevice, REFUSED),
        R(SetBurnDevice, REFUSED), R(AddBurnDevice, REFUSED), R(RemoveBurnDevice, REFUSED), R(SetReadDevice, REFUSED),
        R(EjectDevice, REFUSED), R(CloseDevice, REFUSED), R(LockMedium, REFUSED), R(SetRegionalCode, REFUSED),
        R(EnableMCNDisabling, REFUSED), R(SetBurnSpeed, REFUSED), R(SetReadSpeed, REFUSED), R(ClearAll, REFUSED),
        R(Prepare, REFUSED), R(DeleteProject, REFUSED), R(CreateProject, REFUSED), R(GetImageSize, REFUSED),
        DIALOG(BurnDialog), DIALOG(EraseDialog), DIALOG(MultiDeviceDialog), DIALOG(TagsFromNetworkDialog),
        /* The session: never torn down from a callback. */
        R(Initialize, 1), R(DeInitialize, 1),
        /* Jobs: refused inside a session operation, not started elsewhere. */
        JOB(Burn), JOB(BurnISO), JOB(Erase), JOB(CloseSession), JOB(CreateImage), JOB(SaveTrackToFile), JOB(ImportFile),
        JOB(VerifyFile), JOB(CopyDisk), JOB(GrabAudioTrack), JOB(PlayAudioTrack), JOB(PlayAudioFile)};

/* While a job runs, from GetText on the job thread: the session is busy. */
static const Row kJobRows[] = {R(GetText, WORKS),       R(GetOptions, WORKS), R(CreateProject, REFUSED),
                               R(ClearAll, REFUSED),    R(AddFile, REFUSED),  R(Prepare, REFUSED),
                               R(ReadSectors, REFUSED), R(Initialize, 1),     R(DeInitialize, 1)};
#undef R

/* One pass of the table from a callback of a kind. */
static void RunRows(int kind)
{
    /* Kept because the pass points currentCase at a local buffer, which is gone once this function
       returns. */
    const char* saved = currentCase;
    /* These two kinds use the short table, whose answers are taken as they stand. */
    const int onJob = kind == kJobGetText || kind == kRAWData;
    const Row* rows = onJob ? kJobRows : kRows;
    const size_t count = onJob ? sizeof kJobRows / sizeof kJobRows[0] : sizeof kRows / sizeof kRows[0];
    /* The kinds whose callback runs while the session is locked on this very thread. For them the
       table's nested answers apply unchanged. */
    const int nested = kind == kAddFile || kind == kCreateDir || kind == kRemoveFile || kind == kCompare;
    char name[128];
    size_t i;
    /* Must come before the first row. Rows such as AddFile or GetText can trigger the probes
       again, and with the kind still armed each would start another pass inside this one. Clearing
       it also tells ReentryTable that the callback came. */
    armed = kNone;
    for (i = 0; i < count; ++i) {
        const Row* row = &rows[i];
        double began;
        int got;
        /* Worked examples: AddFile from CreateDir keeps REFUSED; from the event thread it becomes
           WORKS. BurnDialog becomes 143 there because its outside field is set. Initialize stays 1
           in both places. On the job thread CreateProject keeps REFUSED, since onJob skips the
           adjustment. */
        int expected = row->nested;
        /* Outside a session operation nothing would refuse the call, so it could really start a
           job or change the medium. */
        if (row->startsJob && !nested)
            continue;
        /* Outside a session operation everything works but the tear-down. */
        if (!nested && !onJob && expected != 1)
            expected = row->outside != 0 ? row->outside : WORKS;
        /* Gives for example "Prepare from Compare in a UDF project". A longer name would be cut to
           fit the buffer, not overrun it. */
        snprintf(name, sizeof name, "%s from %s%s", row->name, kKindNames[kind], rowsProject);
        currentCase = name;
        began = Now();
        got = row->call();
        /* Catches a call that waits on a lock for a while and then gives up. A call that does not
           return at all does not get this far; the time limit set in ReentryTable is there for
           that. */
        if (Now() - began > 5.0)
            Fail("took %.1f s", Now() - began);
        /* REFUSED demands exactly the busy code, and WORKS accepts everything but that code, so an
           error such as one for handle 9999 passes. A fixed code has to match exactly. The three
           branches exclude each other because both markers are below zero. */
        if (expected == REFUSED && got != kBusy)
            Fail("answered %d, expected %d (refused)", got, kBusy);
        else if (expected == WORKS && got == kBusy)
            Fail("refused with %d", got);
        else if (expected >= 0 && got != expected)
            Fail("answered %d, expected %d", got, expected);
    }
    currentCase = saved;
}

static void ProbeAddFile(const char* s, const char* p, const char* t, const char* f, double time, double size,
                         void* user)
{
    (void)s, (void)p, (void)t, (void)f, (void)time, (void)size, (void)user;
    /* AddFile is also called while a case is being set up and by the rows themselves. The kind is
       not armed then, and the probe does nothing. */
    if (armed == kAddFile)
        RunRows(kAddFile);
}

static void ProbeCreateDir(const char* full, const char* path, const char* third, const char* udf, void* user)
{
    (void)full, (void)path, (void)third, (void)udf, (void)user;
    /* Reached through MakeFolder in the kCreateDir case. */
    if (armed == kCreateDir)
        RunRows(kCreateDir);
}

static void ProbeRemoveFile(const char* first, const char* second, const char* third, void* user)
{
    (void)first, (void)second, (void)third, (void)user;
    /* Reached through RemoveNamed in the kRemoveFile case, while the removal is still under way. */
    if (armed == kRemoveFile)
        RunRows(kRemoveFile);
}

static int ProbeCompare(const void* a, const void* b, void* user)
{
    (void)a, (void)b, (void)user;
    /* One sort may compare many pairs. The first call runs the table and disarms it, so the later
       ones just answer. */
    if (armed == kCompare)
        RunRows(kCompare);
    /* Calls each pair equal, so the probe asks for no order of its own. */
    return 0;
}

static int ProbeGetText(int id, char* buffer, int* length, void* user)
{
    /* Text is requested on more than one thread. The main thread gets the recursion check, while
       other threads serve the job-thread case. */
    int onMain = pthread_equal(pthread_self(), mainThread);
    (void)id, (void)buffer, (void)length, (void)user;
    if (onMain) {
        /* True when a row, or something a row set off, made the library ask for a text while the
           outer callback had not returned. It is counted here and judged later, in the kGetText
           case. */
        if (getTextDepth > 0) {
            ++getTextRecursions; /* the library asked again from inside this call */
            return 25;
        }
        /* Raised before the pass and lowered after it, so that the whole table runs with the depth
           at 1 and any request made meanwhile on this thread is seen. */
        ++getTextDepth;
        if (armed == kGetText)
            RunRows(kGetText);
        --getTextDepth;
    } else if (armed == kJobGetText) {
        /* The GetText row of kJobRows may bring the library back here on the same thread. By then
           RunRows has disarmed the kind, so it does not start over. */
        RunRows(kJobGetText);
    }
    return 25; /* the library's own text */
}

/* Sectors of zeros, as many as asked. */
static int ProbeRAWData(int first, void* buffer, unsigned size, unsigned* delivered, void* user)
{
    (void)first, (void)user;
    /* The table runs before the buffer is filled, so the job is still waiting for these sectors
       during the pass. */
    if (armed == kRAWData)
        RunRows(kRAWData);
    /* The whole request is reported as delivered, so the burn can go on to its end after the pass. */
    memset(buffer, 0, size);
    *delivered = size;
    return 0;
}

/* A RAW project of one Mode 1 track whose sectors come from RAWData. */
static void MakeRAWProject(void)
{
    /* The fields not set below stay zero. */
    RAWTrackEntry entry;
    memset(&entry, 0, sizeof entry);
    entry.Track = 1;
    entry.Index = 1;
    entry.SectorType = 1;
    entry.HostParts = 0x04;
    entry.Length = 300;
    /* Replaces the ISO project that Rearm made, so it has to come before the track structure is
       set, which describes a track of this new project. */
    Expect("CreateProject RAW", CreateProject(QLN_PROJECT_RAW, -1), 0);
    Expect("SetRAWDataEventCallback", SetRAWDataEventCallback(ProbeRAWData, NULL), 0);
    Expect("SetRAWStructure", SetRAWStructure(&entry, 1), 0);
}

static void RunRowsFromJobDone(void* user)
{
    (void)user;
    /* The pass runs before the job is reported as done, so ReentryTable is still waiting while the
       rows change the project and the registrations. */
    if (armed == kEventThread)
        RunRows(kEventThread);
    /* This function is registered in place of the plain handler, so it has to pass the event on.
       The direct call also works after the ResetCallbacks row has dropped the registrations. */
    OnJobDone(NULL);
}

/* The registrations and the project as the table's cases begin; a pass from
 * outside a session operation may have changed both. */
static void Rearm(void)
{
    /* The harness's events go first and the probes after them, so a probe wins if both concern the
       same event. The answers of the setters below are not checked here; a probe that was not
       registered shows up as "the callback never came". */
    RegisterEvents();
    SetAddFileEventCallback(ProbeAddFile, NULL);
    SetCreateDirEventCallback(ProbeCreateDir, NULL);
    SetRemoveFileEventCallback(ProbeRemoveFile, NULL);
    SetCompareFilesForArrangementEventCallback(ProbeCompare, NULL);
    SetGetTextEventCallback(ProbeGetText, NULL);
    /* Needed again each time, because a pass from outside a session operation runs the
       RemoveBurnDevice row. */
    Expect("SetBurnDevice", SetBurnDevice('#'), 0);
    /* Starts each case from an empty project, whatever the previous pass deleted, renamed or
       added. */
    Expect("CreateProject", CreateProject(QLN_PROJECT_ISO, -1), 0);
    SetImageOptions(0);
}

/* Runs one pass of the table per callback kind, then repeats the Compare pass in four other
   project types. Each case restores the starting state, arms its kind, makes the library issue
   that callback, and checks that the kind was disarmed. */
void ReentryTable(void)
{
    char path[PATH_MAX];
    int i;
    /* Covers the whole table, since a call that deadlocks in a callback would otherwise hang the
       test for good. */
    Watchdog(600);
    currentCase = "set-up";
    /* The dialogs are never shown here: they answer 143 where they are not
     * refused. */
    unsetenv("DISPLAY");
    /* a.txt and c.txt are what the cases add; b.txt and the tree folder are kept for the rows. */
    WriteFile("a.txt", 3000, 1);
    WriteFile("b.txt", 5000, 2);
    WriteFile("c.txt", 7000, 3);
    WriteFile("tree/t.txt", 100, 4);
    PathOf(rowsFile, "b.txt");
    PathOf(rowsFolder, "tree");
    PathOf(rowsImage, "rows.iso");
    /* Without a started library there is nothing to stop, so this leaves before the tear-down. */
    if (!Start())
        return;
    /* Relies on the order of enum Kind: eight passes, from 1 (kAddFile) to 8 (kRAWData), with
       kNone left out. The counter also serves as the index of the name and, for the job kinds, as
       the value to arm. */
    for (i = kAddFile; i <= kRAWData; ++i) {
        int jobs;
        currentCase = kKindNames[i];
        Rearm();
        Expect("SetImageFilePath", SetImageFilePath(rowsImage), 0);
        PathOf(path, "c.txt");
        /* Added while nothing is armed, so ProbeAddFile ignores it. It gives the RemoveFile case
           something to remove and the Compare case the first of its two files. */
        Expect("AddFile c", AddLocalFile(path, "c.txt"), 0);
        switch (i) {
        case kAddFile:
            /* Armed directly before the call under test, so the earlier set-up calls cannot use up
               the pass. */
            armed = kAddFile;
            PathOf(path, "a.txt");
            Expect("AddFile", AddLocalFile(path, "a.txt"), 0);
            break;
        case kCreateDir:
            armed = kCreateDir;
            /* The call itself must still succeed: what the rows attempted inside its callback was
               refused and must not have spoilt it. */
            Expect("CreateDir", MakeFolder("d"), 0);
            break;
        case kRemoveFile:
            armed = kRemoveFile;
            Expect("RemoveFile", RemoveNamed("c.txt"), 0);
            break;
        case kCompare:
            /* A second file is needed, because with a single one there is no pair to compare. It
               is added before arming; the sort happens in Prepare. */
            PathOf(path, "a.txt");
            Expect("AddFile a", AddLocalFile(path, "a.txt"), 0);
            armed = kCompare;
            Expect("Prepare", Prepare(), 0);
            break;
        case kGetText:
            armed = kGetText;
            Expect("GetText", AskText(4), 0);
            /* The pass included a GetText row, so by now the library has had its chance to call
               back into a callback still open. */
            Expect("GetText asked the host inside its own callback", getTextRecursions, 0);
            break;
        case kEventThread:
        case kJobGetText:
        case kRAWData:
            /* Done after the general set-up, because it throws away the ISO project with c.txt and
               puts the RAW one in its place. The image path and Prepare below then apply to
               whichever project is current. */
            if (i == kRAWData)
                MakeRAWProject();
            /* An earlier case may have burnt to the same path, so the old image is removed first. */
            unlink(rowsImage);
            Expect("SetImageFilePath", SetImageFilePath(rowsImage), 0);
            /* Prepared before arming, so that texts asked for during the preparation do not count
               as the job's. */
            Expect("Prepare", Prepare(), 0);
            /* Read before Burn. Taken afterwards, it might already include a short job, and the
               wait for one more would then not end. */
            jobs = JobsSoFar();
            /* Only this kind needs the special handler; the others keep the one that Rearm
               registered. */
            if (i == kEventThread)
                SetJobDoneEventCallback(RunRowsFromJobDone, NULL);
            /* Set before Burn, because the job's thread may call back before Burn has returned. */
            armed = i;
            Expect("Burn", Burn(), 0);
            /* The check of armed below is valid only once the job is over, since until then its
               callback might still come. */
            WaitForJobs(jobs + 1);
            break;
        }
        /* RunRows disarms the kind as its first step, so a kind still armed here means that no row
           was run, and the case must not count as passed. */
        if (armed != kNone)
            Fail("the callback never came");
        /* Disarmed after a failure too, or the next case's set-up calls could start the missed
           pass late and under the wrong name. */
        armed = kNone;
    }
    /* The UDF, ISO 9660 + UDF, DVD-Video and Blu-ray projects sort their
     * files through the same callback while they are prepared. */
    {
        /* The names serve as the case name and as the suffix in RunRows, hence the leading space. */
        static const struct {
            int type;
            const char* name;
        } projects[] = {{QLN_PROJECT_UDF, " in a UDF project"},
                        {QLN_PROJECT_ISO_UDF, " in an ISO 9660 + UDF project"},
                        {QLN_PROJECT_DVD_VIDEO, " in a DVD-Video project"},
                        {QLN_PROJECT_BLURAY, " in a Blu-ray project"}};
        size_t p;
        for (p = 0; p < sizeof projects / sizeof projects[0]; ++p) {
            currentCase = projects[p].name;
            Rearm();
            /* Takes the place of the ISO project made by Rearm; the registrations and the chosen
               device from Rearm are still wanted. */
            Expect("CreateProject", CreateProject(projects[p].type, -1), 0);
            unlink(rowsImage);
            Expect("SetImageFilePath", SetImageFilePath(rowsImage), 0);
            PathOf(path, "a.txt");
            /* Two files again, so that there is a pair to sort. */
            Expect("AddFile a", AddLocalFile(path, "a.txt"), 0);
            PathOf(path, "c.txt");
            Expect("AddFile c", AddLocalFile(path, "c.txt"), 0);
            /* Set before Prepare, since the rows run inside it and build their names from this. */
            rowsProject = projects[p].name;
            armed = kCompare;
            Prepare(); /* its answer is the project's own */
            /* The real check of this case, as the answer of Prepare is not judged. */
            if (armed != kNone)
                Fail("the callback never came");
            armed = kNone;
            /* Cleared so that the suffix does not stick to rows run later. */
            rowsProject = "";
        }
    }
    /* Anything that Stop reports is then not blamed on the last project type. */
    currentCase = "tear-down";
    Stop();
}
