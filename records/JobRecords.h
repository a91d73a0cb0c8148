/* The records of two read-back jobs that the library's job code reads
 * whole: CopyDiskParams (CopyDisk, 40 bytes) and ImageCreateRecord
 * (CreateImage, 1110 bytes).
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

#pragma pack(pop)

QLN_CHECK_SIZE(CopyDiskParams, 40);
QLN_CHECK_OFFSET(CopyDiskParams, ReadOptions, 3);
QLN_CHECK_OFFSET(CopyDiskParams, Eject, 23);
QLN_CHECK_SIZE(ImageCreateRecord, 1110);
QLN_CHECK_OFFSET(ImageCreateRecord, ImageFormat, 520);
QLN_CHECK_OFFSET(ImageCreateRecord, ReadOptions, 522);

#endif /* QLN_RECORD_JOB_RECORDS_H */
