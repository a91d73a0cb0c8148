// The CD database (freedb/CDDB) disc identifier of the audio CD in a recorder.
#pragma once

#include "devices/recorder/MMDevice.h"
#include "foundation/KString.h"

#include <cstdint>
#include <vector>

namespace DrvLib {

// The identifier as eight lower-case hexadecimal digits ("00000000" until
// known). 0, Result::NoMedium (23) when the disc has no tracks, or the error
// of the media or track query.
int ComputeFreedbDiscId(MMDevice& device, KString* id);

// The standard formula over track starts and the lead-out, as LBAs (LBA 0 is
// 00:02:00): the digit sums of each start's whole seconds of absolute time,
// modulo 255, in bits 24-31; the whole seconds from the first track to the
// lead-out (each rounded down on its own) in bits 8-23; the number of tracks
// in bits 0-7.
uint32_t FreedbDiscId(const std::vector<uint32_t>& trackStarts, uint32_t leadOut);

}  // namespace DrvLib
