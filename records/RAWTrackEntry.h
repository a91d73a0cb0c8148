/* RAWTrackEntry: one entry of a RAW project's disc structure
 * (SetRAWStructure): a lead-in, an index of a track or the lead-out, with the
 * kind of its sectors, the parts of each sector the host supplies and which
 * of them the library rebuilds, its start and length, and where its data lie
 * in the project's data file.
 *
 * Plain C (C99 and later) and C++. Packed, little-endian, 52 bytes.
 */
#ifndef QLN_RECORD_RAW_TRACK_ENTRY_H
#define QLN_RECORD_RAW_TRACK_ENTRY_H

#include <stdint.h>

#include "RecordChecks.h"

#pragma pack(push, 1)
typedef struct RAWTrackEntry {
    int32_t Track; /* 0 lead-in, 1-99, 170 lead-out */
    int32_t Index;
    int32_t SectorType;       /* 0 audio, 1 Mode 1, 2 Mode 2, 3 Form 1, 4 Form 2 */
    int32_t HostParts;        /* sector parts the host supplies: 0x01 sync and header, 0x02
                                 sub-header, 0x04 user data, 0x08 EDC/ECC */
    int32_t RegeneratedParts; /* parts rebuilt by the library */
    int32_t Start;            /* LBA */
    int32_t Length;           /* sectors */
    int32_t FileOffsetLow;
    int32_t FileOffsetHigh;
    int32_t Reserved[4];
} RAWTrackEntry;
#pragma pack(pop)

QLN_CHECK_SIZE(RAWTrackEntry, 52);

#endif /* QLN_RECORD_RAW_TRACK_ENTRY_H */
