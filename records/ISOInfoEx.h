/* ISOInfoEx: the ISO 9660 volume settings record (SetISOInfoEx, GetISOInfoEx,
 * and the volume information of an opened disc session), 720 bytes.
 *
 * Plain C (C99 and later) and C++. Packed, little-endian. Texts are UTF-8,
 * zero-filled behind the text; a text that fills its field has no terminator.
 * Dates are 14-byte records: byte 0 years since 1900, then month, day, hour,
 * minute, second, then 8 zero bytes.
 */
#ifndef QLN_RECORD_ISO_INFO_EX_H
#define QLN_RECORD_ISO_INFO_EX_H

#include <stdint.h>

#include "RecordChecks.h"

#pragma pack(push, 1)
typedef struct ISOInfoEx {
    char abstractFileId[36];
    char applicationId[128];      /*  36 */
    char bibliographicFileId[36]; /* 164 */
    char copyrightFileId[36];     /* 200 */
    char dataPreparerId[128];     /* 236 */
    char publisherId[128];        /* 364 */
    char volumeSetId[128];        /* 492 */
    char systemId[31];            /* 620 */
    uint8_t addVersion;           /* 651: ";1" after file names; 255 keeps when set */
    int32_t level;                /* 652: interchange level 1-4; other values keep when set */
    uint8_t relaxedDepth;         /* 656: flag bytes: 0 false, other true */
    uint8_t allowLowerCase;       /* 657 */
    uint8_t longNames;            /* 658 */
    uint8_t longJoliet;           /* 659 */
    uint8_t creationDateSet;      /* 660 */
    uint8_t creationDate[14];     /* 661 */
    uint8_t modificationDateSet;  /* 675 */
    uint8_t modificationDate[14]; /* 676 */
    uint8_t expirationDateSet;    /* 690 */
    uint8_t expirationDate[14];   /* 691 */
    uint8_t effectiveDateSet;     /* 705 */
    uint8_t effectiveDate[14];    /* 706 */
} ISOInfoEx;
#pragma pack(pop)

QLN_CHECK_SIZE(ISOInfoEx, 720);
QLN_CHECK_OFFSET(ISOInfoEx, applicationId, 36);
QLN_CHECK_OFFSET(ISOInfoEx, bibliographicFileId, 164);
QLN_CHECK_OFFSET(ISOInfoEx, copyrightFileId, 200);
QLN_CHECK_OFFSET(ISOInfoEx, dataPreparerId, 236);
QLN_CHECK_OFFSET(ISOInfoEx, publisherId, 364);
QLN_CHECK_OFFSET(ISOInfoEx, volumeSetId, 492);
QLN_CHECK_OFFSET(ISOInfoEx, systemId, 620);
QLN_CHECK_OFFSET(ISOInfoEx, addVersion, 651);
QLN_CHECK_OFFSET(ISOInfoEx, level, 652);
QLN_CHECK_OFFSET(ISOInfoEx, relaxedDepth, 656);
QLN_CHECK_OFFSET(ISOInfoEx, longJoliet, 659);
QLN_CHECK_OFFSET(ISOInfoEx, creationDateSet, 660);
QLN_CHECK_OFFSET(ISOInfoEx, creationDate, 661);
QLN_CHECK_OFFSET(ISOInfoEx, modificationDateSet, 675);
QLN_CHECK_OFFSET(ISOInfoEx, expirationDateSet, 690);
QLN_CHECK_OFFSET(ISOInfoEx, effectiveDateSet, 705);
QLN_CHECK_OFFSET(ISOInfoEx, effectiveDate, 706);

#endif /* QLN_RECORD_ISO_INFO_EX_H */
