// The block fields of a recorded command block: the logical block address and
// the transfer length (in blocks) of the commands that address the medium, so
// that tests read them by name instead of decoding bytes.
#pragma once

#include "foundation/ByteOrder.h"

#include <cstddef>
#include <cstdint>

namespace Testing {

// What a field reads on a command block that has no such field: never a
// plausible address or length, so a test that asks the wrong command fails.
constexpr std::uint32_t kNoField = 0xFFFFFFFF;

// The logical block address (bytes 2-5) of READ (10), WRITE (10), SEEK (10),
// WRITE AND VERIFY (10), VERIFY (10), SYNCHRONIZE CACHE (10), READ (12),
// WRITE (12), VERIFY (12) and READ CD (SBC-3, MMC-6 6.15).
inline std::uint32_t CommandLba(const std::uint8_t* cdb, std::size_t length)
{
    if (length < 10)
        return kNoField;
    switch (cdb[0]) {
    case 0x28:
    case 0x2A:
    case 0x2B:
    case 0x2E:
    case 0x2F:
    case 0x35:
    case 0xA8:
    case 0xAA:
    case 0xAF:
    case 0xBE:
        return LoadBE32(cdb + 2);
    default:
        return kNoField;
    }
}

// The TRANSFER LENGTH field, in blocks: bytes 7-8 of the 10-byte commands above,
// bytes 6-9 of the 12-byte ones, bytes 6-8 of READ CD.
inline std::uint32_t CommandTransferBlocks(const std::uint8_t* cdb, std::size_t length)
{
    if (length < 10)
        return kNoField;
    switch (cdb[0]) {
    case 0x28:
    case 0x2A:
    case 0x2E:
    case 0x2F:
    case 0x35:
        return LoadBE16(cdb + 7);
    case 0xA8:
    case 0xAA:
    case 0xAF:
        return length >= 12 ? LoadBE32(cdb + 6) : kNoField;
    case 0xBE:
        return LoadBE24(cdb + 6);
    default:
        return kNoField;
    }
}

}  // namespace Testing
