// Reading 2048-byte data sectors of a disc through the recorder interface,
// for the readers of existing discs (content detection, session import).
#pragma once

#include <cstdint>

namespace DrvLib {

class MMDevice;

// READ(10) of count sectors from lba into out (count x 2048 bytes). False
// when the command fails or the drive sent fewer bytes than asked; the bytes
// it did not send are zero then.
bool ReadDataSectors(MMDevice& device, std::uint32_t lba, std::uint16_t count, std::uint8_t* out);

}  // namespace DrvLib
