/*
 * Builds UDF structures in memory and, for descriptors, hands the finished sector to the image.
 * Sizes are checked before anything is copied, and tags and checksums are computed last, once the
 * bytes they cover are in place.
 */
#include "filesystems/udf/UDFPrimitives.h"

#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

void WriteDescriptor(IImage& image, std::uint32_t sector, const void* descriptor, std::uint32_t size,
                     std::uint16_t identifier, std::uint16_t version, std::uint32_t location)
{
    // A smaller size has no room for the tag that Finish fills in, and a larger one would overrun
    // the sector buffer.
    if (size < sizeof(DescriptorTag) || size > kBlockSize)
        throw KException(Result::GeneralError, KString());
    SectorPtr buffer = MakeSector();
    std::memcpy(buffer->data(), descriptor, size);
    // Done on the copy, so the caller's descriptor stays unchanged, and after the memcpy, which
    // would otherwise overwrite the finished tag.
    UDFDescriptorTag::Finish(buffer->data(), size, identifier, version, location);
    image.Write(sector, std::move(buffer), false);
}

Type2MapHead MakeType2MapHead(const char* identifier, std::uint16_t revision)
{
    Type2MapHead head{};
    head.type = kPartitionMapType2;
    head.length = kType2MapLength;
    head.partitionTypeIdentifier = MakeUdfRegid(identifier, revision);
    head.volumeSequenceNumber = 1;
    head.partitionNumber = 0;
    return head;
}

std::uint32_t PutPartitionMap(std::uint8_t* buffer, std::uint32_t capacity, const void* map, std::uint32_t size)
{
    if (capacity < size)
        throw KException(Result::GeneralError, KString());
    std::memcpy(buffer, map, size);
    return size;
}

KString MakeImplementationId(const char applicationName[23])
{
    // The bound comes first in the test because a name that fills all 23 bytes has no zero byte to
    // stop at.
    std::size_t n = 0;
    while (n < 23 && applicationName[n] != 0)
        ++n;
    if (n == 0)
        return KString("*Quillon    ");
    return KString("*") + KString(applicationName, static_cast<int>(n));
}

namespace {

// The length counts the whole attribute, while useLength counts what follows the first 48 bytes,
// checksum included: 48 + 4 = 52 for the free space attribute, 48 + 8 = 56 for the CGMS one.
ImplementationUseAttributeHead MakeAttributeHead(std::uint32_t length, std::uint32_t useLength, const char* identifier,
                                                 std::uint16_t revision)
{
    ImplementationUseAttributeHead h{};
    h.attributeType = 2048;
    h.attributeSubtype = 1;
    h.attributeLength = length;
    h.implementationUseLength = useLength;
    h.implementationIdentifier = MakeUdfRegid(identifier, revision);
    // OSTA UDF 3.3.4.5.1: the sum of the 48 bytes in front of the checksum.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&h);
    // Cannot wrap, as 48 bytes add up to at most 48 * 255 = 12240. The fields summed must all be
    // set by now.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < offsetof(ImplementationUseAttributeHead, headerChecksum); ++i)
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
    h.headerChecksum = sum;
    return h;
}

}  // namespace

std::uint32_t WriteExtendedAttributes(std::uint8_t* buffer, std::uint32_t room, std::uint32_t tagLocation,
                                      std::uint16_t revision)
{
    if (room < kExtendedAttributesSize)
        throw KException(Result::GeneralError, KString());
    ExtendedAttributeHeader header{};
    header.implementationAttributesLocation = sizeof header;
    // From UDF 2.00 there are no application attributes (ECMA-167 4/14.10.1).
    header.applicationAttributesLocation = revision < 0x0200 ? kExtendedAttributesSize : 0xFFFFFFFFu;
    FreeEASpaceAttribute free{};
    free.head = MakeAttributeHead(sizeof free, 4, "*UDF FreeEASpace", revision);
    CgmsInfoAttribute cgms{};
    cgms.head = MakeAttributeHead(sizeof cgms, 8, "*UDF DVD CGMS Info", revision);
    // Each PutRecord answers the offset for the next record: the header ends at 24, the free space
    // attribute at 76 and the CGMS attribute at 132.
    std::uint32_t at = PutRecord(buffer, 0, header);
    at = PutRecord(buffer, at, free);
    at = PutRecord(buffer, at, cgms);
    static_assert(sizeof header + sizeof free + sizeof cgms == kExtendedAttributesSize);
    // The tag covers the header alone, and is finished in the buffer because the local header has
    // already been copied there.
    UDFDescriptorTag::Finish(buffer, sizeof header, kTagExtendedAttributeHeader, DescriptorVersion(revision),
                             tagLocation);
    return at;
}

}  // namespace FileSys::UDFLib
