/* A plain C99 host of the library: compiled against the public header with
 * every warning an error, it loads libQlnSDK32c.so with dlopen, looks every
 * export up with dlsym (each pointer's type checked against the header's
 * declaration at compile time) and calls them.
 *
 * Before Initialize every export answers 1 (callback getters NULL, GetText 1
 * with its outputs cleared, SetFXApp 0). Then a session is started with the
 * image recorder offered and a few calls are checked against it.
 *
 * Usage: api_c_host path/to/libQlnSDK32c.so. Exit status 0 when every check
 * passed. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "api/include/QlnSDK.h"

/* Handle of the library under test. main sets it once before any check and closes it after the
   last one; Resolve looks every name up through it, so no lookup may run before dlopen has
   succeeded. */
static void* library;
/* Failed checks so far; anything but 0 makes the exit status 1. A missing export is not counted
   here by Resolve but in missing, which main turns into a single failure after BeforeInitialize.
   GETTER also borrows the address of this variable as a recognisable non-null pointer; it is never
   written through there. */
static int failures;
/* Successful lookups, not distinct names: WithSession looks up names that BeforeInitialize has
   already resolved. main therefore prints the figure between the two, while each name has been
   looked up once. */
static int found;
static int missing;

/* Looks name up in the library and stores its address in the function pointer that pointer points
   to. Returns 1 when found; on 0 the caller's pointer is left as it was, so it must not be called.
   size must be that of a function pointer and no larger than a void*, since that many bytes are
   read from symbol. */
static int Resolve(const char* name, void* pointer, size_t size)
{
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        ++missing;
        /* Printed for each absent name, so the output lists all of them although they add up to
           only one failure in main. The run goes on, as CALL and GETTER skip the call when the
           lookup answers 0. */
        printf("FAIL declared but not exported: %s\n", name);
        return 0;
    }
    ++found;
    /* The bytes are copied rather than the pointer cast, because ISO C defines no conversion from
       an object pointer to a function pointer and a pedantic build that treats warnings as errors
       would reject the cast. POSIX guarantees that the representation dlsym returns can be used
       this way. */
    memcpy(pointer, &symbol, size);
    return 1;
}

/* Records a mismatch and carries on, so one run shows every failed check. Results are widened to
   long so that int codes, characters and truth values share this one function: a GetText that
   answered 2 where 0 was due prints "FAIL GetText: 2, expected 0". Conditions are passed as got
   with 1 expected. */
static void Expect(const char* what, long got, long expected)
{
    if (got != expected) {
        ++failures;
        printf("FAIL %s: %ld, expected %ld\n", what, got, expected);
    }
}

/* Calls export name of type int (params) with args when it is exported and
 * expects the result. The sizeof line makes the compiler check that the
 * pointer's type is the header's. */
#define CALL(expected, name, params, args)             \
    do {                                               \
        int(*fn_) params;                              \
        (void)sizeof(fn_ = name);                      \
        if (Resolve(#name, (void*)&fn_, sizeof fn_))   \
            Expect(#name, (long)fn_ args, (expected)); \
    } while (0)

/* A callback getter: NULL expected before Initialize, user data untouched. */
#define GETTER(name, type)                                     \
    do {                                                       \
        type (*fn_)(void**);                                   \
        void* data_ = &failures;                               \
        (void)sizeof(fn_ = name);                              \
        if (Resolve(#name, (void*)&fn_, sizeof fn_)) {         \
            Expect(#name " result", fn_(&data_) == NULL, 1);   \
            Expect(#name " user data", data_ == &failures, 1); \
        }                                                      \
    } while (0)

/* Calls the exports while no session exists. The arguments are of the right type and mostly
   plausible, but the expected code is the one for the missing session, so neither the devices nor
   the paths named need exist. Must run before WithSession, which starts a session. The locals are
   shared by many calls, so an in/out value such as number is set again wherever a call is to
   receive a particular one. */
static void BeforeInitialize(void)
{
    int number = 7;
    char text[512];
    char letter = 0;
    uint8_t flag = 0;
    uint32_t words[2] = {0, 0};
    float factor = 0;
    double real = 0;
    int16_t formats = 0;
    SpeedEntry speeds[4];
    DeviceInformationEx deviceEx;
    ProjectOptions options;
    ISOInfoEx iso;
    BootInfoEx boot;
    UDFOptionsEx udf;
    UDFOptionsShort udfShort;
    CompressEncrypt compress;
    DVDVideoOptions dvd;
    AddFileParams addFile;
    AddDirParams addDir;
    CreateDirParams createDir;
    RenameParams rename;
    RemoveFileParams removeFile;
    RemoveDirParams removeDir;
    FileDateTime when;
    FileInfo entry;
    AudioFileProperty audio;
    RAWTrackEntry raw;
    CopyDiskParams copy;
    ImageCreateRecord image;
    MediumInformation medium;
    SessionInformation session;
    TrackInformation track;
    FileAllocationHeader allocation;
    ISOVolumeInformation isoVolume;
    UDFVolumeInformation udfVolume;
    BootVolumeInformation bootVolume;

    /* Filled with a visible character instead of zeros, so that a cleared buffer can be told from
       one that was never touched. */
    memset(text, 'x', sizeof text);
    /* The records are zeroed because many of them are passed by value or by const pointer; without
       this the calls would hand indeterminate bytes, stray pointers among them, to the library. */
    memset(speeds, 0, sizeof speeds);
    memset(&deviceEx, 0, sizeof deviceEx);
    memset(&options, 0, sizeof options);
    memset(&iso, 0, sizeof iso);
    memset(&boot, 0, sizeof boot);
    memset(&udf, 0, sizeof udf);
    memset(&udfShort, 0, sizeof udfShort);
    memset(&compress, 0, sizeof compress);
    memset(&dvd, 0, sizeof dvd);
    memset(&addFile, 0, sizeof addFile);
    memset(&addDir, 0, sizeof addDir);
    memset(&createDir, 0, sizeof createDir);
    memset(&rename, 0, sizeof rename);
    memset(&removeFile, 0, sizeof removeFile);
    memset(&removeDir, 0, sizeof removeDir);
    memset(&when, 0, sizeof when);
    memset(&entry, 0, sizeof entry);
    memset(&audio, 0, sizeof audio);
    memset(&raw, 0, sizeof raw);
    memset(&copy, 0, sizeof copy);
    memset(&image, 0, sizeof image);
    memset(&medium, 0, sizeof medium);
    memset(&session, 0, sizeof session);
    memset(&track, 0, sizeof track);
    memset(&allocation, 0, sizeof allocation);
    memset(&isoVolume, 0, sizeof isoVolume);
    memset(&udfVolume, 0, sizeof udfVolume);
    memset(&bootVolume, 0, sizeof bootVolume);
    udf.Size = 41;
    boot.sectorCount = 1;

    /* set-up, tear-down, temporary path, log */
    {
        /* Initialize is only looked up, not called: a successful call would start a session and
           every later expectation of 1 in this function would be wrong. The assignment inside
           sizeof is checked by the compiler but never evaluated, so the program needs no link-time
           reference to the library. The lookup still counts in found or missing. */
        int (*initialize)(const char*, int, int);
        (void)sizeof(initialize = Initialize);
        Resolve("Initialize", (void*)&initialize, sizeof initialize);
    }
    CALL(1, DeInitialize, (void), ());
    CALL(1, ForceDeInitialize, (int), (1));
    CALL(1, SetTmpPath, (const char*), ("/tmp"));
    CALL(1, GetTmpPath, (char*), (text));
    CALL(1, GetErrorDeviceName, (char*, int), (text, (int)sizeof text));
    CALL(1, SaveLogToFile, (const char*), ("/nonexistent/log.txt"));
    CALL(0, SetFXApp, (void*), (NULL));

    /* texts */
    CALL(1, SetLanguage, (const char*, const char*), ("English", "none.ini"));
    /* One buffer serves both outputs: the first has 100 bytes before the second begins, the second
       the remaining 412. */
    CALL(1, GetLanguage, (char*, char*), (text, text + 100));
    /* Both outputs are given non-zero values again just before the call, since earlier calls were
       handed the same variables. Otherwise the two checks that follow could pass without GetText
       having cleared anything. */
    number = 7;
    text[0] = 'x';
    CALL(1, GetText, (int, char*, int*), (0, text, &number));
    /* These two look at what the call left behind, not at its result. If GetText were not
       exported, CALL would skip it and the values would stand, giving "120, expected 0" for the
       'x' here (in ASCII) and "7, expected 0" for the length, on top of the missing export. */
    Expect("GetText clears the buffer", text[0], 0);
    Expect("GetText clears the length", number, 0);
    CALL(1, SetGetTextEventCallback, (GetTextEventCallback, void*), (NULL, NULL));

    /* callbacks */
    CALL(1, SetProcessEventCallback, (ProcessEventCallback, void*), (NULL, NULL));
    /* The user data pointer handed in starts as the address of failures, a known non-null value,
       so a getter that stored NULL or anything else there is noticed. Each getter thus makes two
       checks, the result and the untouched pointer. */
    GETTER(GetProcessEventCallback, ProcessEventCallback);
    CALL(1, SetEraseDoneEventCallback, (EraseDoneEventCallback, void*), (NULL, NULL));
    GETTER(GetEraseDoneEventCallback, EraseDoneEventCallback);
    CALL(1, SetBurnFileEventCallback, (BurnFileEventCallback, void*), (NULL, NULL));
    GETTER(GetBurnFileEventCallback, BurnFileEventCallback);
    CALL(1, SetFinalizeEventCallback, (FinalizeEventCallback, void*), (NULL, NULL));
    GETTER(GetFinalizeEventCallback, FinalizeEventCallback);
    CALL(1, SetBurnDoneEventCallback, (BurnDoneEventCallback, void*), (NULL, NULL));
    GETTER(GetBurnDoneEventCallback, BurnDoneEventCallback);
    CALL(1, SetJobDoneEventCallback, (JobDoneEventCallback, void*), (NULL, NULL));
    GETTER(GetJobDoneEventCallback, JobDoneEventCallback);
    CALL(1, SetStartVerifyEventCallback, (StartVerifyEventCallback, void*), (NULL, NULL));
    GETTER(GetStartVerifyEventCallback, StartVerifyEventCallback);
    CALL(1, SetVerifyFileEventCallback, (VerifyFileEventCallback, void*), (NULL, NULL));
    GETTER(GetVerifyFileEventCallback, VerifyFileEventCallback);
    CALL(1, SetVerifyErrorEventCallback, (VerifyErrorEventCallback, void*), (NULL, NULL));
    GETTER(GetVerifyErrorEventCallback, VerifyErrorEventCallback);
    CALL(1, SetVerifyDoneEventCallback, (VerifyDoneEventCallback, void*), (NULL, NULL));
    GETTER(GetVerifyDoneEventCallback, VerifyDoneEventCallback);
    CALL(1, SetInfoTextEventCallback, (InfoTextEventCallback, int, void*), (NULL, 0, NULL));
    GETTER(GetInfoTextEventCallback, InfoTextEventCallback);
    CALL(1, SetCompareFilesForArrangementEventCallback, (CompareFilesForArrangementEventCallback, void*), (NULL, NULL));
    GETTER(GetCompareFilesForArrangementEventCallback, CompareFilesForArrangementEventCallback);
    CALL(1, SetRAWDataEventCallback, (RAWDataEventCallback, void*), (NULL, NULL));
    GETTER(GetRAWDataEventCallback, RAWDataEventCallback);
    CALL(1, SetAddFileEventCallback, (AddFileEventCallback, void*), (NULL, NULL));
    CALL(1, SetCreateDirEventCallback, (CreateDirEventCallback, void*), (NULL, NULL));
    CALL(1, SetRemoveFileEventCallback, (RemoveFileEventCallback, void*), (NULL, NULL));
    CALL(1, SetAudioDecoderEventCallback, (AudioDecoderEventCallback, void*), (NULL, NULL));
    CALL(1, SetAudioDecodeDoneEventCallback, (AudioDecodeDoneEventCallback, void*), (NULL, NULL));
    CALL(1, SetVideoScannerEventCallback, (VideoScannerEventCallback, void*), (NULL, NULL));
    CALL(1, SetVideoScanDoneEventCallback, (VideoScanDoneEventCallback, void*), (NULL, NULL));
    CALL(1, ResetCallbacks, (void), ());

    /* recorders */
    CALL(1, SetASPI, (int), (0));
    CALL(1, GetASPI, (int*), (&number));
    CALL(1, RescanDevices, (void), ());
    CALL(1, GetDevices, (char*, int*, int), (text, &number, 0));
    CALL(1, EnableImageDevice, (int), (1));
    CALL(1, SetBurnDevice, (int), ('D'));
    CALL(1, AddBurnDevice, (int), ('D'));
    CALL(1, RemoveBurnDevice, (int), ('D'));
    /* number goes in as the capacity of text. It has to be set again here because GetText was
       expected to leave 0 in it and other calls have been given it since; the same holds for the
       later resets before calls that take a buffer and its length. */
    number = (int)sizeof text;
    CALL(1, GetBurnDevice, (char*, int*), (text, &number));
    CALL(1, GetActiveDevicesCount, (int*), (&number));
    CALL(1, SetReadDevice, (int), ('D'));
    CALL(1, GetReadDevice, (char*), (&letter));
    CALL(1, SetImageFilePath, (const char*), ("/tmp/image.iso"));
    number = (int)sizeof text;
    CALL(1, GetImageFilePath, (char*, int*), (text, &number));
    /* text is split into three outputs without overlap: 9 bytes, then 17 up to offset 26, then the
       remaining 486. */
    CALL(1, GetDeviceInformation, (int, char*, char*, char*), (-1, text, text + 9, text + 26));
    CALL(1, GetDeviceInformationEx, (int, DeviceInformationEx*), (-1, &deviceEx));
    CALL(1, GetDeviceCapabilities, (int, uint32_t*), (-1, words));
    CALL(1, GetDeviceCapabilitiesHandle, (int, int*), (-1, &number));
    CALL(1, AnalyseDeviceCapability, (int, uint32_t, uint32_t, uint8_t*), (0, 1, 0, &flag));
    CALL(1, ReleaseDeviceCapabilities, (int), (0));
    CALL(1, EjectDevice, (int), (-1));
    CALL(1, CloseDevice, (int), (-1));
    CALL(1, LockMedium, (int, int), (-1, 1));
    CALL(1, IsDeviceReady, (int, uint8_t*), (-1, &flag));
    CALL(1, SetRegionalCode, (int, int), (-1, 2));
    CALL(1, EnableMCNDisabling, (int), (1));
    CALL(1, GetBurnSpeed, (int, int*), (-1, &number));
    CALL(1, SetBurnSpeed, (int, int), (-1, 0));
    CALL(1, GetReadSpeed, (int, int*), (-1, &number));
    CALL(1, SetReadSpeed, (int, int), (-1, 0));
    CALL(1, GetMaxBurnSpeed, (int, int*), (-1, &number));
    CALL(1, GetMaxReadSpeed, (int, int*), (-1, &number));
    /* Here the capacity is a number of entries, the 4 elements of speeds, not a size in bytes. It
       is set again before the second call because the first one received a pointer to it. */
    number = 4;
    CALL(1, GetPossibleBurnSpeeds, (int, SpeedEntry*, int*), (-1, speeds, &number));
    number = 4;
    CALL(1, GetPossibleReadSpeeds, (int, SpeedEntry*, int*), (-1, speeds, &number));
    CALL(1, ConvertSpeedFromKBPerSec, (int, float*), (1385, &factor));

    /* projects and files */
    CALL(1, CreateProject, (int, int), (QLN_PROJECT_ISO, -1));
    CALL(1, DeleteProject, (void), ());
    CALL(1, GetProjectType, (int*), (&number));
    CALL(1, AddFile, (AddFileParams), (addFile));
    CALL(1, AddDir, (AddDirParams), (addDir));
    CALL(1, CreateDir, (CreateDirParams), (createDir));
    CALL(1, RenameFile, (RenameParams), (rename));
    CALL(1, RenameDir, (RenameParams), (rename));
    CALL(1, RemoveFile, (RemoveFileParams), (removeFile));
    CALL(1, RemoveDir, (RemoveDirParams), (removeDir));
    CALL(1, ClearAll, (void), ());
    /* The C literal "\\a" is the two characters backslash and a, a path below the root, which is
       written as a single backslash. No project exists at this point, so the path names nothing. */
    CALL(1, SetFileAttr, (const char*, int), ("\\a", 0));
    CALL(1, SetFileTimes, (const char*, const FileDateTime*, const FileDateTime*, const FileDateTime*),
         ("\\a", &when, &when, &when));
    CALL(1, SetFileUserParam, (const char*, int), ("\\a", 0));
    CALL(1, GetFileEntry, (const char*, FileInfo*), ("\\a", &entry));
    CALL(1, SetAudioFileProperty, (AudioFileProperty), (audio));
    CALL(1, SetWriteCDTextInUnicode, (int), (1));
    CALL(1, GetWriteCDTextInUnicode, (uint8_t*), (&flag));
    CALL(1, SetRAWStructure, (RAWTrackEntry*, int), (&raw, 1));
    CALL(1, GetMpegCount, (void), ());
    CALL(1, EraseMpegByIndex, (int), (0));
    CALL(1, StopMpegAction, (void), ());
    CALL(1, SetVCDKeyHandler, (int, int, int), (0, 0, 0));
    CALL(1, SetVCDTimeOutHandler, (int, int, int), (0, 0, 0));
    {
        /* Written out because the function returns uint8_t, while CALL declares its pointer as
           returning int and the type check would fail to compile. The expected 0 is a "no" about
           the folder, not a success code, so this check differs from the 1 expected around it. */
        uint8_t (*fn)(const char*);
        (void)sizeof(fn = IsValidVideoTsFolder);
        if (Resolve("IsValidVideoTsFolder", (void*)&fn, sizeof fn))
            Expect("IsValidVideoTsFolder of a missing folder", fn("/nonexistent/VIDEO_TS"), 0);
    }

    /* burning, erasing, verifying, images and tracks */
    CALL(1, Prepare, (void), ());
    CALL(1, Burn, (void), ());
    CALL(1, BurnISO, (const char*, ProjectOptions), ("/tmp/image.iso", options));
    CALL(1, Erase, (int, int), (1, 0));
    CALL(1, CopyDisk, (CopyDiskParams), (copy));
    CALL(1, CloseSession, (int), (-1));
    CALL(1, Abort, (void), ());
    CALL(1, SetVerify, (int), (1));
    CALL(1, GetVerify, (uint8_t*), (&flag));
    CALL(1, GetImageSize, (double*), (&real));
    CALL(1, CreateImage, (ImageCreateRecord, int), (image, 1));
    CALL(1, GetPossibleImageFormats, (int16_t*), (&formats));
    CALL(1, SaveTrackToFile, (int, int, const char*, int), (-1, 1, "/tmp/track.wav", 0));
    CALL(1, ImportFile, (int, const char*, const char*), (0, "\\a", "/tmp/a"));
    CALL(1, VerifyFile, (int, const char*), (0, "\\a"));
    CALL(1, ReadSectors, (int, int, int, int, void*, int), (-2, 0, 1, 0, text, (int)sizeof text));

    /* disc reading and CD-Text */
    CALL(1, OpenDiskSession, (int, int, int*, int), (-2, 1, &number, 0));
    CALL(1, CloseDiskSession, (int), (1));
    CALL(1, OpenDirectory, (int, const char*, int*), (1, "\\", &number));
    CALL(1, CloseDirectory, (int), (1));
    CALL(1, GetNumberOfFiles, (int, int*), (1, &number));
    CALL(1, ReadDirectory, (int, int, FileInfo*), (1, 0, &entry));
    /* The capacity in bytes of the single header passed as the table, not that of text as in the
       calls before and after. */
    number = (int)sizeof allocation;
    CALL(1, GetFileAllocationTable, (int, const char*, FileAllocationHeader*, int*), (1, "\\a", &allocation, &number));
    CALL(1, GetISOVolumeInformation, (int, ISOVolumeInformation*), (1, &isoVolume));
    CALL(1, GetUDFVolumeInformation, (int, UDFVolumeInformation*), (1, &udfVolume));
    CALL(1, GetBootVolumeInformation, (int, BootVolumeInformation*), (1, &bootVolume));
    CALL(1, GetMediumInformation, (int, MediumInformation*), (-1, &medium));
    CALL(1, GetSessionInformation, (int, int, SessionInformation*), (-1, 1, &session));
    CALL(1, GetTrackInformation, (int, int, TrackInformation*), (-1, 1, &track));
    CALL(1, GetTrackFormatEx, (int, int, int*), (-1, 1, &number));
    CALL(1, GetTrackIndexes, (int, int, int*, int*), (-1, 1, NULL, &number));
    CALL(1, GetTrackISRC, (int, int, char*), (-1, 1, text));
    CALL(1, GetMediumFreedbId, (int, char*), (-1, text));
    CALL(1, ReadCDText, (int, int*), (-1, &number));
    number = (int)sizeof text;
    CALL(1, GetCDTextTrackTagString, (int, int, int, char*, int*), (0, 1, 0, text, &number));
    number = (int)sizeof text;
    CALL(1, GetCDTextDiskTagString, (int, int, char*, int*), (0, 0, text, &number));
    CALL(1, CloseCDTextHandle, (int), (0));

    /* network tags */
    number = (int)sizeof text;
    CALL(1, GetNetworkDiskTagString, (int, int, char*, int*), (0, 0, text, &number));
    number = (int)sizeof text;
    CALL(1, GetNetworkTrackTagString, (int, int, int, char*, int*), (0, 1, 0, text, &number));
    CALL(1, GetNetworkDiskTagInt, (int, int, int*), (0, 7, &number));
    CALL(1, GetNetworkTrackTagInt, (int, int, int, int*), (0, 1, 7, &number));
    CALL(1, CloseNetworkTagsHandle, (int), (0));

    /* option records */
    CALL(1, SetOptions, (ProjectOptions), (options));
    CALL(1, GetOptions, (ProjectOptions*), (&options));
    CALL(1, SaveOptionsToFile, (const char*), ("/tmp/options.xml"));
    CALL(1, SetOptionsFromFile, (const char*), ("/tmp/options.xml"));
    CALL(1, SetISOInfoEx, (ISOInfoEx), (iso));
    CALL(1, GetISOInfoEx, (ISOInfoEx*), (&iso));
    CALL(1, SetUDFOptions, (int, int, int, int, int, int, int), (0x0102, 0, 0, 0, 0, 0, 0));
    CALL(1, GetUDFOptions, (UDFOptionsShort*), (&udfShort));
    CALL(1, SetUDFOptionsEx, (const UDFOptionsEx*), (&udf));
    CALL(1, GetUDFOptionsEx, (UDFOptionsEx*), (&udf));
    CALL(1, SetBootInfoEx, (BootInfoEx), (boot));
    CALL(1, GetBootInfoEx, (BootInfoEx*), (&boot));
    CALL(1, SetCompressEncrypt, (CompressEncrypt), (compress));
    CALL(1, GetCompressEncrypt, (CompressEncrypt*), (&compress));
    CALL(1, SetDVDVideoOptions, (DVDVideoOptions), (dvd));
    CALL(1, GetDVDVideoOptions, (DVDVideoOptions*), (&dvd));
}

/* A session with the image recorder offered. Without the ISO project type in
 * the library Initialize cannot make its default project: it answers 2 and
 * leaves no session behind. */
static void WithSession(void)
{
    /* Kept in named variables instead of going through CALL because several of these are called
       more than once or need their outputs examined, and because all of them must be present
       before a session is started. */
    int (*initialize)(const char*, int, int);
    int (*getDevices)(char*, int*, int);
    int (*getText)(int, char*, int*);
    int (*setInfoText)(InfoTextEventCallback, int, void*);
    int (*getASPI)(int*);
    int (*deInitialize)(void);
    char rows[50 * 40];
    char text[200];
    int count = 0;
    int length = (int)sizeof text;
    int result;

    (void)sizeof(initialize = Initialize);
    (void)sizeof(getDevices = GetDevices);
    (void)sizeof(getText = GetText);
    (void)sizeof(setInfoText = SetInfoTextEventCallback);
    (void)sizeof(getASPI = GetASPI);
    (void)sizeof(deInitialize = DeInitialize);
    /* Stops at the first name that is absent, before anything has been initialised, so there is
       nothing to tear down. */
    if (!Resolve("Initialize", (void*)&initialize, sizeof initialize) ||
        !Resolve("GetDevices", (void*)&getDevices, sizeof getDevices) ||
        !Resolve("GetText", (void*)&getText, sizeof getText) ||
        !Resolve("SetInfoTextEventCallback", (void*)&setInfoText, sizeof setInfoText) ||
        !Resolve("GetASPI", (void*)&getASPI, sizeof getASPI) ||
        !Resolve("DeInitialize", (void*)&deInitialize, sizeof deInitialize)) {
        /* Counted directly, as main has already compared missing with 0 and will not look at it
           again. */
        ++failures;
        return;
    }

    /* The result picks the branch: 0 leads to the checks inside a session, anything else to the
       two checks for a build without a default project. */
    result = initialize("c-host", 0, 1);
    if (result != 0) {
        printf("Initialize answered %d (no default project in this build)\n", result);
        /* Only 2 is accepted as the failure code; an answer of 5, say, would be reported here as
           "5, expected 2". GetASPI then serves as a probe: it answers 1 when there is no session,
           as BeforeInitialize expects of it too. DeInitialize is not called on this path because
           no session is open. */
        Expect("Initialize without a default project", result, 2);
        Expect("no session after a failed Initialize", getASPI(&count), 1);
        return;
    }
    /* A repeated Initialize must be refused with 1 and leave the first session usable, since all
       the checks below run in that session. */
    Expect("second Initialize", initialize("c-host", 0, 1), 1);
    Expect("GetDevices", getDevices(rows, &count, 0), 0);
    /* count is tested first so that rows, which is not initialised, is read only when at least one
       row was reported. The comparison covers the first row alone and needs it to match in full. */
    Expect("GetDevices lists the image recorder", count >= 1 && strcmp(rows, "#: Image device") == 0, 1);
    Expect("GetText", getText(0, text, &length), 0);
    /* Compared byte for byte, so the spelling "occured" is part of what is expected. */
    Expect("GetText of code 0", strcmp(text, "No error occured"), 0);
    /* With a session open, the level 4 is answered with 2. Before Initialize the same export
       answered 1, so the pair of checks tells a refused argument from a missing session. */
    Expect("SetInfoTextEventCallback level 4", setInfoText(NULL, 4, NULL), 2);
    /* The first call ends the session with 0; the second must find none and answer 1, as
       DeInitialize did before any session was started. */
    Expect("DeInitialize", deInitialize(), 0);
    Expect("DeInitialize again", deInitialize(), 1);
}

/* Runs the checks in the order they depend on: load, calls without a session, export count, calls
   with a session, unload. Exit status 2 means wrong usage, 1 that the library did not load or a
   check failed, 0 that all passed. */
int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s libQlnSDK32c.so\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves the library's undefined symbols at load, so an unsatisfied one is reported
       here by dlerror instead of ending the program at some later call. RTLD_LOCAL keeps its
       symbols out of the global scope; they are reached through this handle. A name without a
       slash is searched for in the loader's library path, not in the current folder. */
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    BeforeInitialize();
    printf("%d exports found, %d declared but missing\n", found, missing);
    /* Any number of missing exports adds one failure: with three absent, Resolve has printed three
       lines, this prints "3, expected 0", and failures grows by 1. */
    Expect("declared functions the library does not export", missing, 0);
    WithSession();
    /* Only after WithSession has returned, because the function pointers it holds point into the
       library and become invalid once it is unloaded. */
    dlclose(library);
    printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
