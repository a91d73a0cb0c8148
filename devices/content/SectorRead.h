// Reading sectors of a disc through the recorder interface in one command:
// 2048-byte data sectors with READ (10), or raw 2352-byte CD sectors with
// READ CD, for the readers of existing discs (content detection, session
// import, disc reading, image comparison).
#pragma once

#include <cstdint>

namespace DrvLib {

class MMDevice;

// READ CD byte 9 (MMC-6 6.19): sync, all headers, user data and EDC/ECC.
constexpr std::uint8_t kReadCdAllFields = 0xF8;

// READ(10) of count sectors from lba into out (count x 2048 bytes). False
// when the command fails or the drive sent fewer bytes than asked; the bytes
// it did not send are zero then.
bool ReadDataSectors(MMDevice& device, std::uint32_t lba, std::uint16_t count, std::uint8_t* out);

// As ReadDataSectors, for raw CD sectors (count x 2352 bytes, no sub-channel).
bool ReadRawSectors(MMDevice& device, std::uint32_t lba, std::uint16_t count, std::uint8_t* out);

// ReadRawSectors for a sector size of 2352, else ReadDataSectors.
bool ReadSectorsOfSize(MMDevice& device, std::uint32_t lba, std::uint16_t count, std::uint32_t sectorSize,
                       std::uint8_t* out);

}  // namespace DrvLib
