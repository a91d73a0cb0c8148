/*
 * Stamps and checks the 16-byte tag that starts a UDF descriptor, and works out descriptor sizes
 * and file entry fields from raw bytes. When writing, the body is filled first, then the tag
 * fields, then the CRC over the body, and last the checksum over the tag. When reading, the tag
 * checks prove the bytes intact, while the length and file entry decoders look only at the tag
 * identifier and the bytes available, so validation is a separate step for the caller. Decoders
 * report short or unrecognised input as an empty optional.
 */
#include "formats/udf/UDFDescriptors.h"

#include "foundation/ByteOrder.h"
#include "foundation/Checksum.h"

namespace FileSys::UDFLib {

namespace {

constexpr std::size_t kTagBytes = sizeof(DescriptorTag);

}  // namespace

// The CRC covers only what follows the tag, so the body must be final before this call. The size
// includes the tag and must be at least that large, because the subtraction is unsigned. A
// 512-byte descriptor stores a CRC length of 496.
std::uint16_t UDFDescriptorTag::SetCRC(std::uint8_t* descriptor, std::uint32_t size)
{
    const std::uint32_t length = size - kTagBytes;
    const std::uint16_t crc = Crc16Update(0, descriptor + kTagBytes, length);
    StoreLE16(descriptor + offsetof(DescriptorTag, crc), crc);
    // The field holds 16 bits, so the body length must fit in them for TagPassesAnywhere to
    // recompute the same CRC.
    StoreLE16(descriptor + offsetof(DescriptorTag, crcLength), static_cast<std::uint16_t>(length));
    return crc;
}

// Adds up the tag bytes modulo 256, leaving out the checksum byte itself so that writer and reader
// get the same sum whatever that byte holds. Bytes 200 and 100 alone would give 44.
std::uint8_t TagChecksum(const std::uint8_t* d)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < kTagBytes; ++i)
        if (i != offsetof(DescriptorTag, checksum))
            sum = static_cast<std::uint8_t>(sum + d[i]);
    return sum;
}

void UDFDescriptorTag::SetChecksum(std::uint8_t* descriptor)
{
    descriptor[offsetof(DescriptorTag, checksum)] = TagChecksum(descriptor);
}

// Needs the whole body in place, since the CRC is taken here.
void UDFDescriptorTag::Finish(std::uint8_t* descriptor, std::uint32_t size, std::uint16_t identifier,
                              std::uint16_t version, std::uint32_t location)
{
    StoreLE16(descriptor + offsetof(DescriptorTag, identifier), identifier);
    StoreLE16(descriptor + offsetof(DescriptorTag, version), version);
    descriptor[offsetof(DescriptorTag, reserved)] = 0;
    StoreLE16(descriptor + offsetof(DescriptorTag, serialNumber), 1);
    StoreLE32(descriptor + offsetof(DescriptorTag, location), location);
    SetCRC(descriptor, size);
    // Must stay last: the checksum covers the CRC, its length and the other tag fields, so a later
    // change to any of them would invalidate it.
    SetChecksum(descriptor);
}

// Checks a tag without regard to the block it was read from; TagPasses adds that test.
bool TagPassesAnywhere(const std::uint8_t* d, std::size_t length)
{
    const std::optional<DescriptorTag> tag = GetRecord<DescriptorTag>(d, length);
    if (!tag)
        return false;
    // A blank block would otherwise pass the checksum, as its bytes sum to zero and match the
    // stored zero.
    const bool zero = std::all_of(d, d + kTagBytes, [](std::uint8_t b) { return b == 0; });
    if (zero || TagChecksum(d) != tag->checksum)
        return false;
    const std::uint32_t crcLength = tag->crcLength.Get();
    // The CRC length comes from the data, so it is bounded before the CRC reads that many bytes.
    if (std::size_t{crcLength} + kTagBytes > length)
        return false;
    return Crc16Update(0, d + kTagBytes, crcLength) == tag->crc.Get();
}

// The location test rejects a descriptor that is intact but was recorded for another block, such
// as a copy whose tag says 256 found at 512.
bool TagPasses(const std::uint8_t* d, std::size_t length, std::uint32_t location)
{
    const std::optional<DescriptorTag> tag = GetRecord<DescriptorTag>(d, length);
    return tag && tag->location.Get() == location && TagPassesAnywhere(d, length);
}

// Computes the size a descriptor claims from its identifier and length fields. The result can
// exceed the available bytes, because only the fields used in the sum must be present; callers
// have to compare the two.
std::optional<std::uint64_t> DescriptorLength(const std::uint8_t* d, std::size_t available)
{
    if (available < kTagBytes)
        return std::nullopt;
    auto u16 = [&](std::size_t at) -> std::optional<std::uint64_t> {
        if (at + 2 > available)
            return std::nullopt;
        return LoadLE16(d + at);
    };
    auto u32 = [&](std::size_t at) -> std::optional<std::uint64_t> {
        if (at + 4 > available)
            return std::nullopt;
        return LoadLE32(d + at);
    };
    // base + a * factor + b, when both fields lie within the bytes.
    auto plus = [](std::uint64_t base, std::optional<std::uint64_t> a, std::uint64_t factor = 1,
                   std::optional<std::uint64_t> b = std::uint64_t{0}) -> std::optional<std::uint64_t> {
        if (!a || !b)
            return std::nullopt;
        // The sum is done in 64 bits, so a large 32-bit count times an entry size does not wrap.
        return base + *a * factor + *b;
    };
    switch (TagIdentifier(d)) {
    case kTagSparingTable:
        return plus(sizeof(SparingTableHead), u16(offsetof(SparingTableHead, reallocationTableLength)),
                    sizeof(SparingMapEntry));
    case kTagPrimaryVolume:
    case kTagAnchor:
    case kTagPointer:
    case kTagImplementationUse:
    case kTagPartition:
    case kTagTerminating:
    case kTagFileSet:
        return 512;
    case kTagLogicalVolume:
        return plus(sizeof(LogicalVolumeDescriptor), u32(offsetof(LogicalVolumeDescriptor, mapTableLength)));
    case kTagUnallocatedSpace:
        return plus(sizeof(UnallocatedSpaceDescriptor), u32(offsetof(UnallocatedSpaceDescriptor, descriptorCount)),
                    sizeof(ExtentAd));
    case kTagIntegrity:
        // The factor is doubled because there are two table entries for each partition, followed
        // by the implementation use bytes.
        return plus(sizeof(LogicalVolumeIntegrityDescriptor),
                    u32(offsetof(LogicalVolumeIntegrityDescriptor, partitionCount)), 2 * sizeof(IntegrityTableEntry),
                    u32(offsetof(LogicalVolumeIntegrityDescriptor, implementationUseLength)));
    case kTagFileIdentifier: {
        constexpr std::size_t kNameLength = offsetof(FileIdentifierHead, identifierLength);
        auto base = plus(sizeof(FileIdentifierHead), u16(offsetof(FileIdentifierHead, implementationUseLength)), 1,
                         available > kNameLength ? std::optional<std::uint64_t>(d[kNameLength]) : std::nullopt);
        if (!base)
            return std::nullopt;
        // Rounds up to a multiple of four: 43 becomes 44, and 44 stays 44.
        return (*base + 3) & ~std::uint64_t{3};
    }
    case kTagAllocationExtent:
        return plus(sizeof(AllocationExtentDescriptor),
                    u32(offsetof(AllocationExtentDescriptor, allocationDescriptorsLength)));
    case kTagSpaceBitmap:
        return plus(sizeof(SpaceBitmapHead), u32(offsetof(SpaceBitmapHead, byteCount)));
    case kTagIndirectEntry:
        return sizeof(IndirectEntry);
    case kTagTerminalEntry:
        return sizeof(TerminalEntry);
    case kTagFileEntry:
        return plus(sizeof(FileEntryHead), u32(offsetof(FileEntryHead, extendedAttributesLength)), 1,
                    u32(offsetof(FileEntryHead, allocationDescriptorsLength)));
    case kTagExtendedAttributeHeader:
        return sizeof(ExtendedAttributeHeader);
    case kTagUnallocatedSpaceEntry:
        return plus(sizeof(UnallocatedSpaceEntryHead),
                    u32(offsetof(UnallocatedSpaceEntryHead, allocationDescriptorsLength)));
    case kTagExtendedFileEntry:
        return plus(sizeof(ExtendedFileEntryHead), u32(offsetof(ExtendedFileEntryHead, extendedAttributesLength)), 1,
                    u32(offsetof(ExtendedFileEntryHead, allocationDescriptorsLength)));
    default:
        return std::nullopt;
    }
}

namespace {

// Works for both file entry layouts because they share these member names. The head size is kept
// because it differs between them and the variable-length data starts after it.
template <class Head>
FileEntryFields FieldsOf(const Head& head)
{
    FileEntryFields f;
    f.icbTag = head.icbTag;
    f.informationLength = head.informationLength.Get();
    f.uniqueId = head.uniqueId.Get();
    f.extendedAttributesLength = head.extendedAttributesLength.Get();
    f.allocationDescriptorsLength = head.allocationDescriptorsLength.Get();
    f.headSize = sizeof head;
    f.accessTime = head.accessTime;
    f.modificationTime = head.modificationTime;
    return f;
}

}  // namespace

// Chooses the layout by tag identifier and does not verify checksum or CRC. Only the extended form
// sets the creation time and the extended flag.
std::optional<FileEntryFields> DecodeFileEntry(const std::uint8_t* d, std::size_t available)
{
    if (available < kTagBytes)
        return std::nullopt;
    switch (TagIdentifier(d)) {
    case kTagFileEntry:
        if (const auto head = GetRecord<FileEntryHead>(d, available))
            return FieldsOf(*head);
        return std::nullopt;
    case kTagExtendedFileEntry:
        if (const auto head = GetRecord<ExtendedFileEntryHead>(d, available)) {
            FileEntryFields f = FieldsOf(*head);
            f.extended = true;
            f.creationTime = head->creationTime;
            return f;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Requires a whole match, not a prefix: "ABC" matches a field holding ABC then a zero byte, but
// not ABCD. A name that fills the field has no terminator, so the zero test is skipped, and a
// longer name fails before any bytes are compared.
bool RegidNames(const Regid& regid, const char* identifier)
{
    const std::size_t n = std::strlen(identifier);
    return n <= sizeof regid.identifier && std::memcmp(regid.identifier, identifier, n) == 0 &&
           (n == sizeof regid.identifier || regid.identifier[n] == 0);
}

}  // namespace FileSys::UDFLib
