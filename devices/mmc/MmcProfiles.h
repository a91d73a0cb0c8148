// MMC profiles (MMC-6 5.3.1) and the medium codes they stand for.
#pragma once

#include "devices/recorder/MediumType.h"

#include <cstdint>

namespace DrvLib {

// The medium of a current profile; 0 (unknown) for a profile not in the table.
MediumType ProfileToMediumType(uint16_t profile);

}  // namespace DrvLib
