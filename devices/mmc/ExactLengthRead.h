// Reading a reply whose first bytes give its own length (MMC-6 4.1.5): ask
// for the header, then ask again with exactly the length the drive declared,
// so that a reply of any size (a table of contents of 99 tracks, a CD-Text
// area, a feature list) is read whole and never past what came back.
#pragma once

#include "devices/recorder/DeviceRecords.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace DrvLib {

class MMDevice;

// send issues the command into the buffer it is given. lengthFieldSize is 2
// (READ TOC, READ DISC STRUCTURE, MODE SENSE (10); header of 4 bytes) or 4
// (GET CONFIGURATION, GET PERFORMANCE; header of 8 bytes); the field counts
// the bytes after itself. reply receives the bytes that really came back,
// at most maxLength. False when a command fails.
bool ReadExactLength(const std::function<bool(CommandBuffer*)>& send, uint32_t lengthFieldSize,
                     std::vector<uint8_t>& reply, uint32_t maxLength = 0xFFFF);

// READ TOC/PMA/ATIP of any format, read whole.
bool ReadTOCWhole(MMDevice& device, uint8_t format, uint8_t trackOrSession, bool msf, uint8_t control,
                  std::vector<uint8_t>& reply);

}  // namespace DrvLib
