/* The audio encoder library libQlnEncLib32.so: encodes CD-DA PCM (44100 Hz,
 * 16-bit little-endian, two channels interleaved) into MP3 or Ogg Vorbis
 * files and gives those files their tags.
 *
 * The library the SDK loads under the name "QlnEncLib32.dll"; on Linux it is
 * the file libQlnEncLib32.so in <libdir>/quillon/ (beside libQlnSDK32c.so
 * in the build tree). It exports these C functions only. Plain C. Paths and tag
 * texts are UTF-8. Handles are integers from 1, never reused; 0 is none.
 *
 * An encode: a buffer (WbxBufferAllocate) carries the PCM from the thread
 * that puts it (WbxBufferPut) to the thread that runs WbxEncoderSave, which
 * encodes everything put until WbxBufferFinilize and writes the file. Put
 * blocks while the buffer is full and fails once the buffer is finalised,
 * so a save that fails never leaves the putting thread waiting.
 *
 * The SDK needs the fourteen functions other than WbxEncoderSaveTo and
 * WbxTagsWriteToDescriptor; where the library has these two as well, the
 * SDK makes the file itself and has it written and tagged through its
 * descriptor.
 */
#ifndef QLN_ENC_LIB_H
#define QLN_ENC_LIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QLN_ENC_EXPORT __attribute__((visibility("default")))

/* Formats. */
enum { WBX_FORMAT_MP3 = 0, WBX_FORMAT_OGG_VORBIS = 1 };

/* The 16-byte settings of an encoder.
 * MP3:        setting1 bit rate in kbit/s (0: 128; at most 320),
 *             setting2 channel mode (0 joint stereo, 1 stereo, 2 mono),
 *             setting3 algorithm quality (0 best .. 9 fastest),
 *             setting4 not used.
 * Ogg Vorbis: setting1 average bit rate in kbit/s (0: setting2 decides),
 *             setting2 quality 0 .. 10 (variable bit rate, used when setting1 is 0),
 *             setting3 and setting4 not used. */
typedef struct WbxEncoderSettings {
    uint32_t setting1;
    uint32_t setting2;
    uint32_t setting3;
    uint32_t setting4;
} WbxEncoderSettings;

/* Answers of WbxEncoderSave. */
enum {
    WBX_OK = 0,
    WBX_UNKNOWN_HANDLE = 1,
    WBX_CANNOT_CREATE_FILE = 2,
    WBX_ENCODER_FAILED = 3,
    WBX_WRITE_FAILED = 4,
};

/* An encoder of the format with the settings; 0 for a format this library
 * does not encode or settings out of range. */
QLN_ENC_EXPORT int WbxEncoderCreate(int format, WbxEncoderSettings settings);
QLN_ENC_EXPORT int WbxEncoderFree(int encoder);
/* Encodes what is put into buffer until it is finalised into the file path
 * (created new: WBX_CANNOT_CREATE_FILE when anything is at the path, a file,
 * a link or a named pipe, which is left as it is): WBX_OK once the whole file is
 * written, synced and closed; WBX_WRITE_FAILED also when no name leads to the
 * file any more (its folder was removed while it was written). On failure the buffer is finalised (later puts fail)
 * and the file holds what was written; after WBX_CANNOT_CREATE_FILE and WBX_WRITE_FAILED errno holds the
 * system's error (ENOENT for a file without a name), 0 where none is known. */
QLN_ENC_EXPORT int WbxEncoderSave(int encoder, const char* path, int buffer);
/* WbxEncoderSave into a file the caller made: the encoded stream is written
 * through descriptor (open for writing) from its position, which stays
 * open; the caller syncs and closes the file. WBX_OK once everything is
 * written; WBX_UNKNOWN_HANDLE also for a negative descriptor. This library
 * opens no descriptor of its own meanwhile, so the caller decides what a
 * child process forked during the save keeps. */
QLN_ENC_EXPORT int WbxEncoderSaveTo(int encoder, int descriptor, int buffer);

/* A buffer of size bytes (at least 4); 0 when size is below that. */
QLN_ENC_EXPORT int WbxBufferAllocate(int size);
QLN_ENC_EXPORT int WbxBufferFree(int buffer);
/* 0 when all length bytes were taken; non-zero for an unknown handle or once
 * the buffer is finalised. */
QLN_ENC_EXPORT int WbxBufferPut(int buffer, const void* data, int length);
/* Takes up to length bytes, waiting for data: the count, 0 at the end (the
 * buffer finalised and empty), -1 for an unknown handle. */
QLN_ENC_EXPORT int WbxBufferGet(int buffer, void* data, int length);
/* Ends the data: a waiting get sees the end, later puts fail. */
QLN_ENC_EXPORT int WbxBufferFinilize(int buffer);

/* Tag ids: 0 to 8 are ID3v1 fields, from 9 the same fields in ID3v2 or in
 * Vorbis comments (id - 8), and 21 the composer (ID3v2 and Vorbis only):
 *   1/9 title, 2/10 artist, 3/11 album, 4/12 genre, 5/13 comment,
 *   6/14 track number, 7/15 year; 21 composer. Ids 0, 8, 16-20 and 22-31
 *   are taken and not written; others are refused. */
QLN_ENC_EXPORT int WbxTagsCreateContainer(void);
QLN_ENC_EXPORT int WbxTagsDeleteContainer(int container);
/* 0, or non-zero for an unknown handle, an unknown id or text that is not UTF-8. */
QLN_ENC_EXPORT int WbxTagsSetTag(int container, int id, const char* text);
QLN_ENC_EXPORT int WbxTagsSetHasID3V1(int container, int flag);
QLN_ENC_EXPORT int WbxTagsSetHasID3V2(int container, int flag);
/* Writes the tags into the MP3 (ID3v1 and ID3v2.3 as flagged) or Ogg Vorbis
 * file (Vorbis comments from the ID3v2 ids; an Ogg file has no ID3v1): 0,
 * or non-zero when the file is neither or cannot be rewritten (a regular
 * file only: a link is not followed, a named pipe or device not waited on). */
QLN_ENC_EXPORT int WbxTagsWriteToFile(int container, const char* path);
/* WbxTagsWriteToFile into the regular file open on descriptor for reading
 * and writing, which stays open: the file is read whole, tagged in memory
 * and written back from its start (it grows or shrinks to the new length);
 * the caller syncs and closes it. */
QLN_ENC_EXPORT int WbxTagsWriteToDescriptor(int container, int descriptor);

#ifdef __cplusplus
}
#endif

#endif /* QLN_ENC_LIB_H */
