// Capacity, next writable sector and free sectors of the medium in a
// recorder, in sectors; 0 when nothing is known. On a BD-R recorded with
// pseudo-overwrite, whose sessions leave several tracks open, the next
// writable sector is the first open track's and the free sectors are those
// of all its tracks.
#pragma once

#include "devices/recorder/MMDevice.h"

#include <cstdint>

namespace DrvLib {

uint32_t GetMediumCapacity(MMDevice& device);
uint32_t GetNextWritableSector(MMDevice& device);
uint32_t GetFreeSectors(MMDevice& device);

// The last possible lead-out start of the ATIP (minute, second, frame of
// absolute time) as a sector count: the plain frame count minus the 150
// frames before LBA 0. Lead-in minutes (90 and above) do not wrap here: a
// medium declares its lead-out in the program area.
uint32_t AtipLeadOutToSectors(uint8_t minute, uint8_t second, uint8_t frame);

}  // namespace DrvLib
