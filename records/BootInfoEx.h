/* BootInfoEx: the El Torito boot-catalogue settings record (SetBootInfoEx,
 * GetBootInfoEx, the image builder's boot settings and the boot session read
 * from a disc), 89 bytes.
 *
 * Plain C (C99 and later) and C++. Packed, little-endian. The library's fresh
 * record holds the "leave as is" values: "BS_NDEF", 255, 0x07C0, 0, 2, 1.
 */
#ifndef QLN_RECORD_BOOT_INFO_EX_H
#define QLN_RECORD_BOOT_INFO_EX_H

#include <stdint.h>

#include "RecordChecks.h"

#pragma pack(push, 1)
typedef struct BootInfoEx {
    char identifier[24];   /*  0: validation entry ID text; "BS_NDEF" keeps */
    uint8_t bootIndicator; /* 24: 1 the default entry is bootable; 255 keeps */
    int32_t loadSegment;   /* 25: low 16 bits used */
    int32_t platformId;    /* 29: low 8 bits used */
    int32_t mediaType;     /* 33: emulation, low 8 bits used */
    int32_t sectorCount;   /* 37: low 16 bits used */
    uint8_t unused[47];    /* 41 */
    uint8_t extra;         /* 88: copied, not read */
} BootInfoEx;
#pragma pack(pop)

QLN_CHECK_SIZE(BootInfoEx, 89);
QLN_CHECK_OFFSET(BootInfoEx, bootIndicator, 24);
QLN_CHECK_OFFSET(BootInfoEx, loadSegment, 25);
QLN_CHECK_OFFSET(BootInfoEx, platformId, 29);
QLN_CHECK_OFFSET(BootInfoEx, mediaType, 33);
QLN_CHECK_OFFSET(BootInfoEx, sectorCount, 37);
QLN_CHECK_OFFSET(BootInfoEx, unused, 41);
QLN_CHECK_OFFSET(BootInfoEx, extra, 88);

#endif /* QLN_RECORD_BOOT_INFO_EX_H */
