// What the UDF builder puts together from the records, tags and fields of
// formats/udf: descriptors written into the image's sectors, partition map
// heads, the implementation identifier, and the implementation-use extended
// attributes of file entries (OSTA UDF 3.3.4.5).
#pragma once

#include <cstdint>
#include <cstring>

#include "filesystems/image/IImage.h"
#include "formats/udf/UDFDescriptors.h"
#include "formats/udf/UDFFields.h"
#include "formats/udf/UDFLayout.h"
#include "foundation/KString.h"

namespace FileSys::UDFLib {

constexpr std::uint32_t kBlockSize = kImageSectorSize;

// Finishes the tag of a descriptor of size bytes (at most 2048) and writes it
// into a new zeroed sector at sector (overwrite off; KException
// Result::GeneralError (4) "Sector allocation conflict" when the sector is
// taken).
void WriteDescriptor(IImage& image, std::uint32_t sector, const void* descriptor, std::uint32_t size,
                     std::uint16_t identifier, std::uint16_t version, std::uint32_t location);

// The same for a record declared in formats/udf/UDFLayout.h.
template <class Record>
void WriteRecord(IImage& image, std::uint32_t sector, const Record& record, std::uint16_t identifier,
                 std::uint16_t version, std::uint32_t location)
{
    WriteDescriptor(image, sector, &record, sizeof record, identifier, version, location);
}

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
