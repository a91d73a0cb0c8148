/* The project option records that cross the host boundary.
 *
 * Plain C (C99), so that the public header can include it. Every record is
 * byte-packed and little-endian; texts are UTF-8, zero-terminated inside their
 * fixed width. A field the host wants to leave alone carries the unset marker
 * of its kind: the text QLN_UNSET_TEXT, the byte QLN_UNSET_BYTE or the 32-bit
 * value QLN_UNSET_INT.
 *
 * The ISO 9660 volume record (ISOInfoEx, 720 bytes) and the El Torito boot
 * record (BootInfoEx, 89 bytes) have headers of their own beside this one.
 */
#ifndef QLN_OPTION_RECORDS_H
#define QLN_OPTION_RECORDS_H

#include <stdint.h>

#include "RecordChecks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QLN_UNSET_TEXT "BS_NDEF"
#define QLN_UNSET_BYTE 255
#define QLN_UNSET_INT (-1)

/* Write methods of ProjectOptions.WriteMethod. */
#define QLN_WRITE_TAO 0   /* track at once */
#define QLN_WRITE_DAO 1   /* session at once */
#define QLN_WRITE_DAO96 2 /* raw session at once with 96-byte sub-channel */

#pragma pack(push, 1)

/* The burn and file-system options of every project, 978 bytes. The comment
 * names the option-mask bit under which a project takes the field; "always"
 * fields are taken by every project. The option mask of each project type
 * (CreateProject's type code):
 *   0x042  audio (0), RAW (10): WriteMethod, EjectAfterBurn
 *   0x052  CUE (1): WriteMethod, Finalize, EjectAfterBurn
 *   0x1FF  ISO 9660 (2): every masked field
 *   0x043  Video CD (3), Super Video CD (4): VolumeLabel, WriteMethod,
 *          EjectAfterBurn
 *   0x063  DVD-Video (5): VolumeLabel, WriteMethod, VerifyAfterBurn,
 *          EjectAfterBurn
 *   0x073  UDF (6): VolumeLabel, WriteMethod, Finalize, VerifyAfterBurn,
 *          EjectAfterBurn
 *   0x0FF  ISO 9660 + UDF (7): every masked field but PadDataTracks
 *   0x061  Blu-ray (8): VolumeLabel, VerifyAfterBurn, EjectAfterBurn
 *   0x1F7  mixed mode (9): every masked field but Bootable and BootImage
 * BurnISO takes its record under 0x052 (WriteMethod, Finalize,
 * EjectAfterBurn); CopyDisk takes the current project's options (those its
 * mask allows) under 0x062 (WriteMethod, VerifyAfterBurn, EjectAfterBurn).
 * SetOptions leaves a field outside the mask as it was; GetOptions answers
 * it with its unset marker. */
typedef struct ProjectOptions {
    char VolumeLabel[128];      /*   0  0x1 */
    int32_t WriteMethod;        /* 128  0x2: QLN_WRITE_TAO, _DAO or _DAO96 */
    uint8_t Joliet;             /* 132  0x4 */
    uint8_t Bootable;           /* 133  0x8 */
    char BootImage[260];        /* 134  0x8: local path of the boot image */
    uint8_t Finalize;           /* 394  0x10: close the disc */
    uint8_t TestBurn;           /* 395  always: simulate the write */
    uint8_t PerformOPC;         /* 396  always: power calibration first */
    uint8_t VerifyAfterBurn;    /* 397  0x20 */
    int32_t CacheSize;          /* 398  always: burn cache in bytes */
    uint8_t UnderrunProtection; /* 402  always */
    uint8_t EjectAfterBurn;     /* 403  0x40 */
    uint8_t AutoErase;          /* 404  always: quick-erase a used rewritable disc */
    uint8_t RockRidge;          /* 405  0x80 */
    int32_t NCopies;            /* 406  always: number of copies */
    uint8_t PadDataTracks;      /* 410  0x100 */
    uint8_t Reserved[567];      /* 411  copied with the record, never read */
} ProjectOptions;

/* Bits of UDFOptionsEx.FieldMask. */
#define QLN_UDF_FIELD_REVISION 0x1u
#define QLN_UDF_FIELD_PARTITION_TYPE 0x2u
#define QLN_UDF_FIELD_WRITE_STREAMS 0x4u
#define QLN_UDF_FIELD_ALLOW_DVD 0x8u
#define QLN_UDF_FIELD_APPLICATION_NAME 0x10u

/* The UDF options of a project, 41 bytes. A host record may be longer; its
 * Size must be above 40. */
typedef struct UDFOptionsEx {
    uint32_t Size;            /*  0  41 in the library's own records */
    uint32_t FieldMask;       /*  4  QLN_UDF_FIELD_... bits: the fields set or read */
    uint32_t Revision;        /*  8  0x0102, 0x0150, 0x0200, 0x0201, 0x0250 or 0x0260 */
    uint32_t PartitionType;   /* 12  0 physical, 1 virtual (VAT), 2 sparable */
    uint8_t WriteStreams;     /* 16  files carry named streams */
    uint8_t AllowDVDMedia;    /* 17  Blu-ray project: DVD media too, written as UDF 2.50 */
    char ApplicationName[23]; /* 18  implementation identifier "*" + name */
} UDFOptionsEx;

/* Compression and encryption of an ISO 9660 project. The password is a
 * pointer, so the record is 14 bytes on a 64-bit host (10 with 32-bit
 * pointers). */
typedef struct CompressEncrypt {
    uint8_t Compress;         /*  0  QLN_UNSET_BYTE leaves compression as it is */
    int32_t CompressionLevel; /*  1  zlib level, clamped to 0..9 */
    uint8_t Encrypt;          /*  5  QLN_UNSET_BYTE leaves encryption as it is */
    const char* Password;     /*  6  copied on set; null on get */
} CompressEncrypt;

/* DVD-Video options, 20 bytes; the setter reads the first two. */
typedef struct DVDVideoOptions {
    uint8_t PadVideoObjects; /*  0  pad each title set's VOBs to 16 sectors; 255 keeps */
    uint8_t UpperCaseNames;  /*  1  upper-case names in VIDEO_TS; 255 keeps */
    uint8_t Reserved1[2];    /*  2  zero on get */
    uint32_t Reserved2[4];   /*  4  zero on get */
} DVDVideoOptions;

#pragma pack(pop)

QLN_CHECK_SIZE(ProjectOptions, 978);
QLN_CHECK_OFFSET(ProjectOptions, WriteMethod, 128);
QLN_CHECK_OFFSET(ProjectOptions, BootImage, 134);
QLN_CHECK_OFFSET(ProjectOptions, CacheSize, 398);
QLN_CHECK_OFFSET(ProjectOptions, NCopies, 406);
QLN_CHECK_OFFSET(ProjectOptions, Reserved, 411);
QLN_CHECK_SIZE(UDFOptionsEx, 41);
QLN_CHECK_OFFSET(UDFOptionsEx, ApplicationName, 18);
QLN_CHECK_SIZE(CompressEncrypt, 6 + sizeof(const char*));
QLN_CHECK_OFFSET(CompressEncrypt, Password, 6);
QLN_CHECK_SIZE(DVDVideoOptions, 20);

#ifdef __cplusplus
}
#endif

#endif /* QLN_OPTION_RECORDS_H */
