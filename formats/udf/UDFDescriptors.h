// Writing and reading the descriptors of UDFLayout.h, the same for the UDF
// builder and the UDF reader (ECMA-167 3/7.2, 4/7.2): a record is copied
// into the bytes of its sector (PutRecord) and out of bytes read
// (GetRecord) only where it lies whole inside them; the descriptor tag is
// finished (identifier, version, serial number, location, CRC, checksum)
// and tested; the whole length of a descriptor follows from its tag
// identifier and its length fields; file entries and extended file entries
// read as one form; and the variable parts behind a record (partition maps,
// integrity tables, file identifier names) are found from its fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "formats/udf/UDFLayout.h"

namespace FileSys::UDFLib {

// Encoder: copies a record into a byte buffer at offset; answers the offset
// behind it.
template <class Record>
std::uint32_t PutRecord(std::uint8_t* buffer, std::uint32_t offset, const Record& record)
{
    std::memcpy(buffer + offset, &record, sizeof record);
    return offset + static_cast<std::uint32_t>(sizeof record);
}

// Decoder: the record at offset of the available bytes; nothing when it
// does not lie whole inside them.
template <class Record>
std::optional<Record> GetRecord(const std::uint8_t* bytes, std::size_t available, std::size_t offset = 0)
{
    if (bytes == nullptr || offset > available || available - offset < sizeof(Record))
        return std::nullopt;
    Record record;
    std::memcpy(&record, bytes + offset, sizeof record);
    return record;
}

template <class Record>
std::optional<Record> GetRecord(const std::vector<std::uint8_t>& bytes, std::size_t offset = 0)
{
    return GetRecord<Record>(bytes.data(), bytes.size(), offset);
}

// The same for a record of which its first `needed` bytes are enough: those
// must lie inside the available bytes, and the fields behind them that do
// not read as zero.
template <class Record>
std::optional<Record> GetRecordPrefix(const std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::size_t needed)
{
    if (offset > bytes.size() || bytes.size() - offset < needed)
        return std::nullopt;
    Record record{};
    std::memcpy(&record, bytes.data() + offset, std::min<std::size_t>(sizeof record, bytes.size() - offset));
    return record;
}

// The tag identifier of the descriptor at d (at least its first 2 bytes).
inline std::uint16_t TagIdentifier(const std::uint8_t* d) { return LoadLE16(d + offsetof(DescriptorTag, identifier)); }

// The descriptor version of a UDF revision: 2 below UDF 2.00, 3 from it
// (ECMA-167 2nd and 3rd edition, OSTA UDF 2.2.1.1).
constexpr std::uint16_t DescriptorVersion(std::uint16_t revision) { return revision < 0x0200 ? 2 : 3; }

// The tag at the start of a descriptor of size bytes.
struct UDFDescriptorTag {
    // CRC length = size - 16 and the CRC-ITU (CRC-16/XMODEM) of bytes 16 to
    // size - 1 (ECMA-167 3/7.2.6); answers the CRC.
    static std::uint16_t SetCRC(std::uint8_t* descriptor, std::uint32_t size);
    // Byte 4 = the sum of the other 15 tag bytes modulo 256 (3/7.2.3).
    static void SetChecksum(std::uint8_t* descriptor);
    // Identifier, version, serial number 1 and location, then CRC and checksum.
    static void Finish(std::uint8_t* descriptor, std::uint32_t size, std::uint16_t identifier, std::uint16_t version,
                       std::uint32_t location);
};

// The tag checksum of the descriptor at d: the sum modulo 256 of the tag's
// bytes other than the checksum itself (ECMA-167 3/7.2.3).
std::uint8_t TagChecksum(const std::uint8_t* d);

// The descriptor tag passes when the tag checksum (ECMA-167 3/7.2.3) is
// right, its location is `location`, and its CRC (3/7.2.6) checks over the
// CRC length when that lies within `length` bytes of the descriptor (a CRC
// length beyond them fails). An all-zero tag never passes.
bool TagPasses(const std::uint8_t* d, std::size_t length, std::uint32_t location);
// The same without the location (file identifiers inside directory data).
bool TagPassesAnywhere(const std::uint8_t* d, std::size_t length);

// The whole length of the descriptor whose first bytes (at least 24, or 56
// for a sparing table, and up to the length fields the identifier needs;
// `available` bytes) are at d; nothing for an identifier without a known
// length or when a length field lies beyond the bytes available.
std::optional<std::uint64_t> DescriptorLength(const std::uint8_t* d, std::size_t available);

// The fields file entries (ECMA-167 4/14.9) and extended file entries
// (4/14.17) share, read from either; an entry of the first kind has no
// creation time (it stays zero).
struct FileEntryFields {
    bool extended = false;
    IcbTag icbTag{};
    std::uint64_t informationLength = 0;
    std::uint64_t uniqueId = 0;
    std::uint32_t extendedAttributesLength = 0;
    std::uint32_t allocationDescriptorsLength = 0;
    std::uint32_t headSize = 0;  // where the extended attributes start
    TimestampField accessTime{};
    TimestampField modificationTime{};
    TimestampField creationTime{};

    std::uint8_t FileType() const { return icbTag.fileType; }
    std::uint8_t AllocationType() const { return static_cast<std::uint8_t>(icbTag.flags.Get() & kIcbAllocationMask); }
};
// Nothing when the tag names neither kind or the head is not whole.
std::optional<FileEntryFields> DecodeFileEntry(const std::uint8_t* d, std::size_t available);

// The bytes in front of a file identifier's name, and its whole length with
// the padding to 4 bytes (ECMA-167 4/14.4.9).
inline std::uint64_t FileIdentifierNameOffset(const FileIdentifierHead& head)
{
    return sizeof head + std::uint64_t{head.implementationUseLength.Get()};
}
inline std::uint64_t FileIdentifierLength(const FileIdentifierHead& head)
{
    return (FileIdentifierNameOffset(head) + head.identifierLength + 3) & ~std::uint64_t{3};
}

// Where the implementation use of an integrity descriptor starts: behind its
// free space and size tables (ECMA-167 3/10.10.6 to 3/10.10.8).
inline std::uint64_t IntegrityImplementationUseOffset(const LogicalVolumeIntegrityDescriptor& d)
{
    return sizeof d + std::uint64_t{d.partitionCount.Get()} * 2 * sizeof(IntegrityTableEntry);
}

// An allocation descriptor's length without its extent type, and the type.
constexpr std::uint32_t ExtentBytes(std::uint32_t length) { return length & kExtentLengthMask; }
constexpr std::uint8_t ExtentTypeOf(std::uint32_t length)
{
    return static_cast<std::uint8_t>(length >> kExtentTypeShift);
}

// True when the entity identifier's text starts with the identifier and
// ends there (the field's end or a zero byte).
bool RegidNames(const Regid& regid, const char* identifier);
// The UDF revision in the suffix of a UDF entity identifier (OSTA UDF 2.1.5.3).
inline std::uint16_t UdfRevisionOf(const Regid& regid) { return LoadLE16(regid.suffix); }

}  // namespace FileSys::UDFLib
