// The building blocks every UDF descriptor is made of (ECMA-167 as profiled
// by OSTA UDF): the tag's checksum and CRC, the timestamp, CS0 character set
// specifications, d-strings, entity identifiers and the implementation-use
// extended attributes of file entries.
#pragma once

#include <cstdint>
#include <cstring>

#include "filesystems/image/IImage.h"
#include "filesystems/udf/UDFLayout.h"
#include "foundation/KString.h"
#include "foundation/KTime.h"

namespace FileSys::UDFLib {

// Tag identifiers (ECMA-167 3/7.2.1, 4/7.2.1).
enum TagId : std::uint16_t {
    kTagSparingTable = 0,  // OSTA UDF 2.2.12
    kTagPrimaryVolume = 1,
    kTagAnchor = 2,
    kTagImplementationUse = 4,
    kTagPartition = 5,
    kTagLogicalVolume = 6,
    kTagUnallocatedSpace = 7,
    kTagTerminating = 8,
    kTagIntegrity = 9,
    kTagFileSet = 256,
    kTagFileIdentifier = 257,
    kTagFileEntry = 261,
    kTagExtendedAttributeHeader = 262,
    kTagSpaceBitmap = 264,
    kTagExtendedFileEntry = 266,
};

constexpr std::uint32_t kBlockSize = kImageSectorSize;

// The descriptor version of a revision: 2 below UDF 2.00, 3 from it.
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

// Finishes the tag of a descriptor of size bytes (at most 2048) and writes it
// into a new zeroed sector at sector (overwrite off; KException
// Result::GeneralError (4) "Sector allocation conflict" when the sector is
// taken).
void WriteDescriptor(IImage& image, std::uint32_t sector, const void* descriptor, std::uint32_t size,
                     std::uint16_t identifier, std::uint16_t version, std::uint32_t location);

// The same for a record declared in UDFLayout.h.
template <class Record>
void WriteRecord(IImage& image, std::uint32_t sector, const Record& record, std::uint16_t identifier,
                 std::uint16_t version, std::uint32_t location)
{
    WriteDescriptor(image, sector, &record, sizeof record, identifier, version, location);
}

// Copies a record into a byte buffer at offset; answers the offset behind it.
template <class Record>
std::uint32_t PutRecord(std::uint8_t* buffer, std::uint32_t offset, const Record& record)
{
    std::memcpy(buffer + offset, &record, sizeof record);
    return offset + static_cast<std::uint32_t>(sizeof record);
}

struct UDFTimestamp {
    // Local time of t with its distance from UTC in minutes, type 1
    // (ECMA-167 1/7.3.1); sub-second fields 0.
    static TimestampField FromTime(std::int64_t t);
    // The time the stamp stands for: the calendar fields in the stamp's own
    // time zone, or as local time when it names none; fractions ignored.
    static KTime ToKTime(const TimestampField& stamp);
};

// CS0, "OSTA Compressed Unicode" (OSTA UDF 2.1.2).
Charspec MakeCS0();

// A d-string of fieldLength bytes (ECMA-167 1/7.2.12, OSTA UDF 2.1.3):
// compression identifier 16 and UTF-16 big-endian with sixteenBit, else 8 and
// one byte per character (characters above 127 become '_'), as many whole
// characters as fit in fieldLength - 2 bytes, and the used length in the last
// byte. An empty text leaves the whole field zero, as OSTA UDF 2.1.3 requires.
void WriteDString(std::uint8_t* field, const KString& text, std::uint32_t fieldLength, bool sixteenBit);

// The bytes of an OSTA compressed unicode name (compression identifier and
// characters) of a file identifier; with out null only the length is
// answered.
std::uint32_t WriteCompressedName(std::uint8_t* out, const KString& name, bool sixteenBit);

// An entity identifier with up to 23 bytes of text.
Regid MakeRegid(const char* identifier, std::uint8_t flags = 0);
// The text of an identifier held as a KString (the implementation
// identifier), ASCII, at most 23 bytes.
Regid MakeRegid(const KString& identifier);
// Suffix of a UDF identifier (OSTA UDF 2.1.5.3): the revision, then
// domainFlags for a domain identifier.
Regid MakeUdfRegid(const char* identifier, std::uint16_t revision, std::uint8_t flags = 0);
Regid MakeDomainRegid(std::uint16_t revision);

// The head of a type 2 partition map of 64 bytes (ECMA-167 3/10.7.3) whose
// partition type identifier is a UDF identifier (OSTA UDF 2.2.8 to 2.2.10),
// on partition 0 of volume 1.
Type2MapHead MakeType2MapHead(const char* identifier, std::uint16_t revision);
// Copies a partition map of size bytes into buffer; KException
// Result::GeneralError (4) (empty text) when capacity is smaller.
std::uint32_t PutPartitionMap(std::uint8_t* buffer, std::uint32_t capacity, const void* map, std::uint32_t size);

// "*" + the application name (up to its first zero byte, at most 23 bytes),
// or "*Quillon    " for an empty name.
KString MakeImplementationId(const char applicationName[23]);

// Bytes of the extended attribute space written into file entries.
constexpr std::uint32_t kExtendedAttributesSize = 132;

// The extended attribute header and the "*UDF FreeEASpace" and "*UDF DVD CGMS
// Info" attributes (OSTA UDF 3.3.4.5.1) at buffer; answers 132. KException
// Result::GeneralError (4) (empty text) when room is below 132.
std::uint32_t WriteExtendedAttributes(std::uint8_t* buffer, std::uint32_t room, std::uint32_t tagLocation,
                                      std::uint16_t revision);

}  // namespace FileSys::UDFLib
