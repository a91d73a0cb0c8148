/*
 * Fills in the descriptors through which a reader finds a UDF volume and places each one in a
 * sector the caller names. The functions share no state: everything decided earlier arrives in the
 * context structures or as plain sector numbers, so the caller must keep those numbers in step,
 * for example the integrity location stored in the logical volume descriptor and the sector given
 * to the integrity sequence. Partition objects supply their own sizes and partition maps, which is
 * why they must have settled both before these functions run.
 */
#include "filesystems/udf/UDFVolumeDescriptors.h"

#include <vector>

#include "filesystems/udf/UDFPrimitives.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

// Room for partition maps in a logical volume descriptor of one sector.
constexpr std::uint32_t kMapRoom = kBlockSize - sizeof(LogicalVolumeDescriptor);

// The copy takes the full size of the identifier field, so the identifier must have at least that
// many bytes behind its pointer; no terminating zero is needed.
void WriteStructureDescriptor(IImage& image, std::uint32_t sector, const char* identifier)
{
    VolumeStructureDescriptor d{};
    d.type = kStructureDescriptorType;
    std::memcpy(d.identifier, identifier, sizeof d.identifier);
    d.version = kStructureDescriptorVersion;
    SectorPtr buffer = MakeSector();
    std::memcpy(buffer->data(), &d, sizeof d);
    image.Write(sector, std::move(buffer), false);
}

// Partitions report signed numbers. A -1, as the virtual partition gives, turns into 0xFFFFFFFF,
// the value that stands for an unspecified size in the integrity tables.
std::uint32_t AsField(std::int32_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

// Only the low 32 bits count: a time of 0x123456789 gives "23456789", and a time of 1 gives
// "00000001".
KString MakeVolumeSetPrefix(std::int64_t creationTime)
{
    // Eight digits always: with fewer the length byte would count a zero
    // byte as a character and readers derive no volume UUID.
    return KString::FromFormat("%08X", static_cast<unsigned>(static_cast<std::uint32_t>(creationTime)));
}

// A version of 2 selects NSR02 and every other value NSR03, while the partition descriptor chooses
// its own identifier by revision; both context fields must therefore describe the same UDF
// generation.
void WriteVolumeRecognitionSequence(IImage& image, std::uint32_t first, std::uint16_t descriptorVersion)
{
    WriteStructureDescriptor(image, first, kBeginningExtendedArea);
    WriteStructureDescriptor(image, first + 1, descriptorVersion == 2 ? kNsr02 : kNsr03);
    WriteStructureDescriptor(image, first + 2, kTerminatingExtendedArea);
}

// Nothing here depends on the clock, so two calls with one context and different first sectors
// give the same descriptors apart from their tag locations, as a main and a reserve sequence need.
// Each record gets its sector twice: as the place to write and as the location recorded in its
// tag.
void WriteVolumeDescriptorSequence(const VolumeContext& c, std::uint32_t first)
{
    IImage& image = *c.image;
    const std::uint16_t v = c.descriptorVersion;
    const Regid implementation = MakeRegid(c.implementationId);

    PrimaryVolumeDescriptor pvd{};
    pvd.sequenceNumber = 0;
    pvd.primaryNumber = 0;
    WriteDString(pvd.volumeIdentifier, c.volumeLabel, sizeof pvd.volumeIdentifier, c.sixteenBitNames);
    pvd.volumeSequenceNumber = 1;
    pvd.maximumVolumeSequenceNumber = 1;
    pvd.interchangeLevel = 2;
    pvd.maximumInterchangeLevel = 2;
    pvd.characterSetList = 1;
    pvd.maximumCharacterSetList = 1;
    const KString prefix = MakeVolumeSetPrefix(c.creationTime);
    // The prefix goes in as 8-bit characters whatever the names use, so each hexadecimal digit
    // takes one byte.
    WriteDString(pvd.volumeSetIdentifier, prefix, sizeof pvd.volumeSetIdentifier, false);
    pvd.descriptorCharacterSet = MakeCS0();
    pvd.explanatoryCharacterSet = MakeCS0();
    pvd.recordingTime = UDFTimestamp::FromTime(c.creationTime);
    pvd.implementationIdentifier = implementation;
    WriteRecord(image, first, pvd, kTagPrimaryVolume, v, first);

    ImplementationUseVolumeDescriptor iuvd{};
    iuvd.sequenceNumber = 1;
    iuvd.implementationIdentifier = MakeUdfRegid("*UDF LV Info", c.revision);
    iuvd.lviCharset = MakeCS0();
    WriteDString(iuvd.logicalVolumeIdentifier, c.volumeLabel, sizeof iuvd.logicalVolumeIdentifier, c.sixteenBitNames);
    iuvd.implementationId = implementation;
    WriteRecord(image, first + 1, iuvd, kTagImplementationUse, v, first + 1);

    // Only the main partition gets a descriptor. A second one has no space of its own to describe
    // and appears solely as a map in the logical volume descriptor.
    const PartitionInfo main = c.mainPartition->DescriptorInfo();
    PartitionDescriptor pd{};
    pd.sequenceNumber = 2;
    pd.flags = 1;  // space allocated
    pd.number = 0;
    // Revision 0x0150 still gives +NSR02; 0x0200 is the first to give +NSR03.
    pd.contents = MakeUdfRegid(c.revision < 0x0200 ? "+NSR02" : "+NSR03", c.revision, c.partitionContentsFlags);
    // With no bitmap the extent stays all zero, which tells a reader that none is recorded.
    if (main.bitmapLength != 0) {
        // Partition header descriptor: the unallocated space bitmap (ECMA-167 4/14.3).
        pd.contentsUse.unallocatedSpaceBitmap.length = main.bitmapLength;
        pd.contentsUse.unallocatedSpaceBitmap.position = main.bitmapLocation;
    }
    pd.accessType = c.accessType;
    pd.startingLocation = AsField(main.start);
    pd.length = AsField(main.length);
    pd.implementationIdentifier = implementation;
    WriteRecord(image, first + 2, pd, kTagPartition, v, first + 2);

    // The partition maps vary in length behind a fixed head, so the descriptor is put together in
    // a raw block. The maps go in first because the head must state their total length; the head
    // is then copied to the front.
    std::vector<std::uint8_t> lvd(kBlockSize);
    LogicalVolumeDescriptor head{};
    head.sequenceNumber = 3;
    head.descriptorCharacterSet = MakeCS0();
    WriteDString(head.logicalVolumeIdentifier, c.volumeLabel, sizeof head.logicalVolumeIdentifier, c.sixteenBitNames);
    head.logicalBlockSize = kBlockSize;
    head.domainIdentifier = MakeDomainRegid(c.revision);
    head.fileSetLocation.length = kBlockSize;
    head.fileSetLocation.location.block = c.fileSet.block;
    head.fileSetLocation.location.partition = c.fileSet.partition;
    std::uint32_t maps = c.mainPartition->WriteMap(lvd.data() + sizeof head, kMapRoom);
    // The second map follows directly behind the first, within the room that is left. The order
    // fixes the partition reference numbers: main is 0 and second is 1, the number
    // VirtualPartition puts into its addresses.
    if (c.secondPartition != nullptr)
        maps += c.secondPartition->WriteMap(lvd.data() + sizeof head + maps, kMapRoom - maps);
    head.mapTableLength = maps;
    head.mapCount = c.secondPartition != nullptr ? 2 : 1;
    head.implementationIdentifier = implementation;
    head.integritySequence.length = c.integrityLength;
    head.integritySequence.location = c.integrityLocation;
    PutRecord(lvd.data(), 0, head);
    WriteDescriptor(image, first + 3, lvd.data(), sizeof head + maps, kTagLogicalVolume, v, first + 3);

    UnallocatedSpaceDescriptor usd{};
    usd.sequenceNumber = 4;
    usd.descriptorCount = 0;
    WriteRecord(image, first + 4, usd, kTagUnallocatedSpace, v, first + 4);

    // The terminating descriptor ends the reading here, although the anchor gives the sequence an
    // extent of 16 sectors and only six are written.
    WriteRecord(image, first + 5, TerminatingDescriptor{}, kTagTerminating, v, first + 5);
}

void WriteIntegritySequence(const IntegrityContext& c, std::uint32_t sector)
{
    std::vector<PartitionInfo> partitions{c.mainPartition->DescriptorInfo()};
    if (c.secondPartition != nullptr)
        partitions.push_back(c.secondPartition->DescriptorInfo());
    const auto n = static_cast<std::uint32_t>(partitions.size());
    std::vector<std::uint8_t> lvid(kBlockSize);
    LogicalVolumeIntegrityDescriptor head{};
    // The integrity descriptor tells when the volume was last brought up to date, so it takes the
    // present time and not the creation time.
    head.recordingTime = UDFTimestamp::FromTime(KTime::Now().GetTime());
    head.integrityType = c.secondIsVirtual ? 0 : 1;  // open, close (ECMA-167 3/10.10.3)
    head.nextUniqueId = c.nextUniqueId;
    head.partitionCount = n;
    head.implementationUseLength = sizeof(IntegrityImplementationUse);
    std::uint32_t at = PutRecord(lvid.data(), 0, head);
    IntegrityTableEntry entry{};
    // The tables stand one after the other, not interleaved: for two partitions the order is free
    // 0, free 1, length 0, length 1. The assignment to entry converts each number to its on-disc
    // form.
    for (const PartitionInfo& p : partitions)
        at = PutRecord(lvid.data(), at, entry = AsField(p.freeBlocks));
    for (const PartitionInfo& p : partitions)
        at = PutRecord(lvid.data(), at, entry = AsField(p.length));
    IntegrityImplementationUse use{};
    use.implementationId = MakeRegid(c.implementationId);
    use.fileCount = c.fileCount;
    use.directoryCount = c.directoryCount;
    // A volume of revision 0x0260 can be read by a reader that knows 0x0250; other revisions name
    // themselves.
    use.minimumReadRevision = c.revision == 0x0260 ? 0x0250 : c.revision;
    use.minimumWriteRevision = c.revision;
    use.maximumWriteRevision = c.revision;
    at = PutRecord(lvid.data(), at, use);
    // Readers find the implementation use from the partition count alone, so a record of another
    // size would shift everything behind it. The sequence is given up before anything of it is
    // written.
    if (at != sizeof head + 2 * sizeof entry * n + sizeof use)
        throw KException(Result::GeneralError, "Integrity descriptor size differs from its measure");
    WriteDescriptor(*c.image, sector, lvid.data(), at, kTagIntegrity, c.descriptorVersion, sector);
    // The terminator needs a second sector, so the integrity extent must hold at least two; the
    // default length of 4096 bytes is just that.
    WriteRecord(*c.image, sector + 1, TerminatingDescriptor{}, kTagTerminating, c.descriptorVersion, sector + 1);
}

// Both extents get the fixed length of 16 sectors, so the caller must keep that much room at
// either location. The locations are sector numbers on the medium, not blocks of a partition.
void WriteAnchor(IImage& image, std::uint32_t sector, std::uint32_t mainLocation, std::uint32_t reserveLocation,
                 std::uint16_t descriptorVersion)
{
    AnchorVolumeDescriptorPointer d{};
    d.mainSequence.length = kSequenceBytes;
    d.mainSequence.location = mainLocation;
    d.reserveSequence.length = kSequenceBytes;
    d.reserveSequence.location = reserveLocation;
    WriteRecord(image, sector, d, kTagAnchor, descriptorVersion, sector);
}

}  // namespace FileSys::UDFLib
