/* Host callback types and the records they carry.
 *
 * Plain C, so that the public header can include it. Every callback uses the
 * platform's C calling convention and receives the user data registered with
 * it as its last argument. Texts are zero-terminated UTF-8 (the library's
 * narrow form) and stay valid only during the call. Records that cross to the
 * host are byte-packed and little-endian.
 */
#ifndef QLN_EVENT_CALLBACKS_H
#define QLN_EVENT_CALLBACKS_H

#include <stdint.h>

#include "RecordChecks.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* Result of one MPEG file's analysis, delivered by value with VideoScanDone.
 * Every value is -1 (-1.0) when it was not measured. */
typedef struct VideoScanInfo {
    uint8_t formatFlag;   /*  0: nonzero when the stream was refused or its scan stopped */
    int32_t width;        /*  1: picture width in pixels */
    int32_t height;       /*  5: picture height in pixels */
    int32_t bitRate;      /*  9: bits per second */
    double frameRate;     /* 13: frames per second */
    int32_t aspectCode;   /* 21: 0 square pixels, 1 4:3, 2 16:9, 3 2.21:1, 4 other */
    int32_t playTime;     /* 25: whole seconds */
    uint8_t reserved[12]; /* 29: zero */
} VideoScanInfo;

#pragma pack(pop)

QLN_CHECK_SIZE(VideoScanInfo, 41);
QLN_CHECK_OFFSET(VideoScanInfo, frameRate, 13);
QLN_CHECK_OFFSET(VideoScanInfo, reserved, 29);

/* Coalesced reports on the dispatcher thread: the latest values, at most one
 * of each kind every 50 ms while no queued event follows them. A report
 * comes between the queued events it was made between: the values reported
 * before a queued event reach the host right before it (the last Process
 * comes before BurnDone), those reported after it come after it, so while
 * events follow each other the reports come more often. Percentages run
 * from 0 to 100.
 * Process counts bytes in every job. A job's reports form one phase, a
 * burn behind an erase or with a verification more (below): within a phase
 * every report gives the same
 * bytesTotal, bytesWritten rises and never passes it, and the last report
 * of a phase that succeeds gives bytesWritten = bytesTotal. By job:
 * - a burn (Burn, BurnISO): the bytes the whole burn writes (never 0:
 *   GetImageSize's value, see there); CopyDisk: the bytes it sends the
 *   target recorder;
 * - a burn that quick-erases the disc first (AutoErase): the erase's
 *   reports, then its EraseDone, then the burn's;
 * - the verification after a burn (VerifyAfterBurn, SetVerify), a phase of
 *   its own: its reports come after StartVerify and before VerifyDone, and
 *   give as bytesTotal the bytes of the files it compares (the sizes of
 *   the project's files that have a source, counted once however many
 *   recorders it reads) and as bytesWritten the bytes compared, from 0;
 *   progressPercent runs from 0 to 100 again, the buffer and cache values
 *   are 0. A host draws it as a second bar, or as one bar with the burn's
 *   by adding the burn's total to both values;
 * - CreateImage: the image's bytes (its sectors of 2048 bytes, or 2352 for
 *   a raw image), twice the image's bytes when it also compares the image
 *   with the disc (flag 3: the comparison counts on behind the copy);
 * - SaveTrackToFile: the track's bytes read (the bytes its file holds
 *   behind a WAVE header; a file of kind 3 keeps only the MPEG packs'
 *   payload of them); GrabAudioTrack and PlayAudioTrack: the track's
 *   bytes (2352 a sector) read or played; ImportFile and VerifyFile: the
 *   bytes of the files copied or read;
 * - Erase: 0 and 0; progressPercent is the share erased, 100 in its last
 *   report.
 * CreateImage and GrabAudioTrack give the count of read errors / 1000 as
 * driveBufferPercent. */
typedef void (*ProcessEventCallback)(float progressPercent, float driveBufferPercent, float cachePercent,
                                     double bytesWritten, double bytesTotal, void* userData);
typedef void (*AudioDecoderEventCallback)(float progressPercent, const char* fileName, int reserved, void* userData);
typedef void (*VideoScannerEventCallback)(float progressPercent, const char* fileName, void* userData);

/* Queued events, delivered in order on the dispatcher thread. An error text is
 * null on success, and never empty on a failure. */
typedef void (*JobDoneEventCallback)(void* userData);
typedef void (*EraseDoneEventCallback)(const char* errorText, void* userData);
typedef void (*FinalizeEventCallback)(void* userData);
typedef void (*BurnDoneEventCallback)(const char* errorText, void* userData);
typedef void (*StartVerifyEventCallback)(void* userData);
typedef void (*VerifyFileEventCallback)(const char* fileName, void* userData);
typedef void (*VerifyErrorEventCallback)(const char* fileName, const char* errorText, void* userData);
typedef void (*VerifyDoneEventCallback)(int errorCount, void* userData);
typedef void (*BurnFileEventCallback)(const char* fileName, void* userData);
typedef void (*InfoTextEventCallback)(const char* text, int level, void* userData);
typedef void (*VideoScanDoneEventCallback)(const char* fileName, const char* resultText, int resultCode,
                                           VideoScanInfo info, void* userData);

/* Direct callbacks, called at once on the thread that reports the event. */
typedef void (*AudioDecodeDoneEventCallback)(const char* fileName, const char* resultText, int resultCode,
                                             void* userData);
/* fileTime: seconds since 1 January 1970; fileSize: bytes. */
typedef void (*AddFileEventCallback)(const char* sourcePath, const char* projectPath, const char* thirdName,
                                     const char* fourthName, double fileTime, double fileSize, void* userData);
typedef void (*CreateDirEventCallback)(const char* fullName, const char* projectPath, const char* thirdName,
                                       const char* udfName, void* userData);
typedef void (*RemoveFileEventCallback)(const char* firstName, const char* secondName, const char* thirdName,
                                        void* userData);
/* fileA and fileB point to 1378-byte file-entry records (those of GetFileEntry).
 * Only the low byte of the result counts: nonzero when A goes before B. */
typedef int (*CompareFilesForArrangementEventCallback)(const void* fileA, const void* fileB, void* userData);
/* Fills buffer with the data from sector firstSector on and stores the number of
 * bytes delivered; answers 0, or a result code that fails the job. */
typedef int (*RAWDataEventCallback)(int firstSector, void* buffer, unsigned bufferSize, unsigned* bytesDelivered,
                                    void* userData);
/* Answers like GetText (0, or 26 with the needed length when the buffer is
 * missing or too small), or 25 to let the library answer; an empty text
 * counts as 25. GetText answers the text as given; it may hold the printf
 * directives of the English text ("%hs", "%d"...: see GetText), which the
 * library fills in its log and events where it knows their values. */
typedef int (*GetTextEventCallback)(int textId, char* buffer, int* length, void* userData);

#ifdef __cplusplus
}
#endif

#endif /* QLN_EVENT_CALLBACKS_H */
