// DefaultBootInfoEx: the El Torito boot settings record as the library starts
// it (the record itself is a plain C record without initial values): the
// "leave as is" values "BS_NDEF", 255, segment 0x07C0, platform 0,
// emulation 2, one sector; every other byte zero.
#pragma once

#include <cstring>

#include "records/BootInfoEx.h"

inline BootInfoEx DefaultBootInfoEx()
{
    BootInfoEx record{};
    std::memcpy(record.identifier, "BS_NDEF", 7);
    record.bootIndicator = 255;
    record.loadSegment = 0x07C0;
    record.platformId = 0;
    record.mediaType = 2;
    record.sectorCount = 1;
    return record;
}
