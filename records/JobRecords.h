/* The records of the read-back jobs that the library's job code reads
 * whole: CopyDiskParams (CopyDisk, 40 bytes), ImageCreateRecord
 * (CreateImage, 1110 bytes) and AudioGrabRecord (GrabAudioTrack, 68 bytes).
 *
 * Plain C (C99 and later) and C++. Packed, little-endian. Both are passed by
 * value; the read options are the 20-byte record of the disc reader: byte 0
 * error correction (unreadable sectors are retried one by one and, where
 * the job allows it, delivered as zeros and reported), byte 2 the drive's
 * read retry count (at most 20), byte 3 further tries per sector.
 */
#ifndef QLN_RECORD_JOB_RECORDS_H
#define QLN_RECORD_JOB_RECORDS_H

#include <stdint.h>

#include "RecordChecks.h"

#pragma pack(push, 1)

/* CopyDisk, 40 bytes. */
typedef struct CopyDiskParams {
    uint8_t CDCopyMethod;   /*  0: 2 raw with sub-channel; other: session at once */
    uint8_t ReadFormat;     /*  1: 0 2048, 1 2352, 2 2448 bytes per sector */
    uint8_t Verify;         /*  2 */
    int32_t ReadOptions[5]; /*  3: the disc reader's 20-byte record */
    uint8_t Eject;          /* 23 */
    uint8_t Reserved[16];   /* 24 */
} CopyDiskParams;

/* CreateImage, 1110 bytes. */
typedef struct ImageCreateRecord {
    char ImagePath[260];
    char ErrorLogPath[260];  /* 260: empty: no log */
    uint16_t ImageFormat;    /* 520: 2 raw 2352-byte sectors and a cue sheet; other: 2048 */
    uint8_t ReadOptions[20]; /* 522: the disc reader's 20-byte record */
    uint8_t Reserved1[566];  /* 542 */
    uint16_t Reserved2;      /* 1108 */
} ImageCreateRecord;

/* GrabAudioTrack, 68 bytes. The encoder settings by format:
 * MP3 (EncoderFormat 0):
 *   EncoderSetting1 bit rate in kbit/s, 8 to 320 (0: 128);
 *   EncoderSetting2 channel mode: 0 joint stereo, 1 stereo, 2 mono;
 *   EncoderSetting3 algorithm quality: 0 best .. 9 fastest;
 *   EncoderSetting4 not used.
 * Ogg Vorbis (EncoderFormat 1):
 *   EncoderSetting1 average bit rate in kbit/s (0: EncoderSetting2 decides);
 *   EncoderSetting2 quality 0 .. 10 (variable bit rate, when EncoderSetting1
 *   is 0); EncoderSetting3 and EncoderSetting4 not used.
 * Another format or a setting out of range fails the grab (BurnDone reports
 * 143). Tags written from the TagSource: CD-Text gives title, artist
 * (performer), comment (message) and composer; network tags give title,
 * artist, genre, comment (extended information) and year. MP3 files get ID3
 * tags, Ogg Vorbis files Vorbis comments. */
typedef struct AudioGrabRecord {
    uint32_t EncoderSetting1;  /*  0 */
    uint32_t EncoderSetting2;  /*  4 */
    uint32_t EncoderSetting3;  /*  8 */
    uint8_t EncoderSetting4;   /* 12 */
    uint8_t EncoderFormat;     /* 13: 0 MP3, 1 Ogg Vorbis */
    uint8_t TagSource;         /* 14: 1 CD-Text, 2 network tags, 3 network tags then CD-Text,
                                      4 CD-Text then network tags; other: no tags */
    int32_t NetworkTagsHandle; /* 15: from the network-tag exports, released by the grab */
    uint8_t Reserved1[45];     /* 19 */
    uint16_t Reserved2;        /* 64 */
    uint8_t Reserved3;         /* 66 */
    uint8_t Reserved4;         /* 67 */
} AudioGrabRecord;

#pragma pack(pop)

QLN_CHECK_SIZE(CopyDiskParams, 40);
QLN_CHECK_OFFSET(CopyDiskParams, ReadOptions, 3);
QLN_CHECK_OFFSET(CopyDiskParams, Eject, 23);
QLN_CHECK_SIZE(ImageCreateRecord, 1110);
QLN_CHECK_OFFSET(ImageCreateRecord, ImageFormat, 520);
QLN_CHECK_OFFSET(ImageCreateRecord, ReadOptions, 522);
QLN_CHECK_SIZE(AudioGrabRecord, 68);
QLN_CHECK_OFFSET(AudioGrabRecord, EncoderFormat, 13);
QLN_CHECK_OFFSET(AudioGrabRecord, NetworkTagsHandle, 15);
QLN_CHECK_OFFSET(AudioGrabRecord, Reserved2, 64);

#endif /* QLN_RECORD_JOB_RECORDS_H */
