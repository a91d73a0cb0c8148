// Reading helpers for UDF descriptors found on a disc (ECMA-167 3/7.2,
// 4/7.2; OSTA UDF 2.1): the whole length of a descriptor by its tag
// identifier, the tag test (checksum, location and CRC), and the texts of
// d-strings and file identifiers in OSTA compressed Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/ByteOrder.h"
#include "foundation/KString.h"

namespace FileSys::UDFLib {

// A 64-bit little-endian field (ECMA-167 1/7.1.5).
constexpr std::uint64_t LoadUdf64(const std::uint8_t* p) { return LoadLE32(p) | std::uint64_t{LoadLE32(p + 4)} << 32; }

// Tag identifiers only the reader meets (ECMA-167 3/7.2.1, 4/7.2.1).
enum ReadTagId : std::uint16_t {
    kTagPointer = 3,
    kTagAllocationExtent = 258,
    kTagIndirectEntry = 259,
    kTagTerminalEntry = 260,
    kTagUnallocatedSpaceEntry = 263,
};

// The whole length of the descriptor whose first bytes (at least 24, or 56
// for a sparing table, and up to the length fields the identifier needs;
// `available` bytes) are at d; nothing for an identifier without a known
// length or when a length field lies beyond the bytes available.
std::optional<std::uint64_t> DescriptorLength(const std::uint8_t* d, std::size_t available);

// The descriptor tag passes when the tag checksum (ECMA-167 3/7.2.3) is
// right, its location is `location`, and its CRC (3/7.2.6) checks over the
// CRC length when that lies within `length` bytes of the descriptor (a CRC
// length beyond them fails). An all-zero tag never passes.
bool TagPasses(const std::uint8_t* d, std::size_t length, std::uint32_t location);
// The same without the location (file identifiers inside directory data).
bool TagPassesAnywhere(const std::uint8_t* d, std::size_t length);

// The characters of OSTA compressed Unicode (OSTA UDF 2.1.1): compression
// identifier 8 or 254 one byte per character, any other identifier 16-bit
// big-endian characters (an odd last byte is a high byte). length counts
// the identifier byte.
KString DecodeCompressedUnicode(const std::uint8_t* bytes, std::size_t length);

// A d-string of fieldLength bytes (ECMA-167 1/7.2.12): the characters of its
// used length, held in its last byte (cut to the field).
KString DecodeDString(const std::uint8_t* field, std::size_t fieldLength);

// A name that can stand in a tree and later on a local disk: separators
// ('/', '\'), NUL and control characters become '_', and "", "." and ".."
// become as many '_' (at least one).
KString SafeNodeName(const KString& name);

}  // namespace FileSys::UDFLib
