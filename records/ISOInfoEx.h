// ISOInfoEx: the host's ISO 9660 volume settings record (set and get of the
// ISO options, volume information of an opened disc session). Packed,
// little-endian, 720 bytes. Texts are UTF-8, zero-filled behind the text; a
// text that fills its field has no terminator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filesystems/tree/FSTimes.h"

#pragma pack(push, 1)
struct ISOInfoEx {
    char abstractFileId[36];
    char applicationId[128];
    char bibliographicFileId[36];
    char copyrightFileId[36];
    char dataPreparerId[128];
    char publisherId[128];
    char volumeSetId[128];
    char systemId[31];
    std::uint8_t addVersion;  // flag bytes: 0 false, other true; 255 "leave as is" when set
    std::int32_t level;       // 1-4; other values "leave as is" when set
    std::uint8_t relaxedDepth;
    std::uint8_t allowLowerCase;
    std::uint8_t longNames;
    std::uint8_t longJoliet;
    std::uint8_t creationDateSet;
    std::uint8_t creationDate[kDateRecordSize];
    std::uint8_t modificationDateSet;
    std::uint8_t modificationDate[kDateRecordSize];
    std::uint8_t expirationDateSet;
    std::uint8_t expirationDate[kDateRecordSize];
    std::uint8_t effectiveDateSet;
    std::uint8_t effectiveDate[kDateRecordSize];
};
#pragma pack(pop)

static_assert(sizeof(ISOInfoEx) == 720);
static_assert(offsetof(ISOInfoEx, applicationId) == 36);
static_assert(offsetof(ISOInfoEx, bibliographicFileId) == 164);
static_assert(offsetof(ISOInfoEx, copyrightFileId) == 200);
static_assert(offsetof(ISOInfoEx, dataPreparerId) == 236);
static_assert(offsetof(ISOInfoEx, publisherId) == 364);
static_assert(offsetof(ISOInfoEx, volumeSetId) == 492);
static_assert(offsetof(ISOInfoEx, systemId) == 620);
static_assert(offsetof(ISOInfoEx, addVersion) == 651);
static_assert(offsetof(ISOInfoEx, level) == 652);
static_assert(offsetof(ISOInfoEx, relaxedDepth) == 656);
static_assert(offsetof(ISOInfoEx, longJoliet) == 659);
static_assert(offsetof(ISOInfoEx, creationDateSet) == 660);
static_assert(offsetof(ISOInfoEx, creationDate) == 661);
static_assert(offsetof(ISOInfoEx, modificationDateSet) == 675);
static_assert(offsetof(ISOInfoEx, expirationDateSet) == 690);
static_assert(offsetof(ISOInfoEx, effectiveDateSet) == 705);
static_assert(offsetof(ISOInfoEx, effectiveDate) == 706);
