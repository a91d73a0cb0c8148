/*
 * Sets the state of a node's placement record and makes deep copies of the volume record. The two
 * setters touch only the four flags and the unique ID, so extents, addresses and embedded data
 * stay as they were. A volume record can own three node records, which a copy clones for itself.
 */
#include "filesystems/udf/AllocAttributes.h"

namespace FileSys::UDFLib {

void AllocAttributes::SetRecorded()
{
    entryRecorded = dataRecorded = 1;
    entryDirty = dataDirty = 0;
    uniqueId = 0;
}

void AllocAttributes::SetNew(std::uint64_t id)
{
    entryRecorded = dataRecorded = 0;
    entryDirty = dataDirty = 1;
    uniqueId = id;
}

AllocAttributes* GetOrCreateAllocAttributes(FSObject* node)
{
    // A record already there comes back with its flags unchanged, so a caller cannot count on the
    // dirty flags being set.
    if (auto* present = node->GetAttributeAs<AllocAttributes>(AttrKeys::UDFAllocAttributes))
        return present;
    auto* created = new AllocAttributes;
    node->SetAttribute(AttrKeys::UDFAllocAttributes, created);
    return created;
}

namespace {

std::unique_ptr<AllocAttributes> CloneOf(const std::unique_ptr<AllocAttributes>& record)
{
    return record ? std::unique_ptr<AllocAttributes>(record->Clone()) : nullptr;
}

}  // namespace

UDFSessionInfo::UDFSessionInfo(const UDFSessionInfo& other) : IAttribute() { *this = other; }

// Written out by hand because the unique_ptr members rule out a default copy. The copy constructor
// and Clone come through here too, so a field added to the class but not here is silently lost
// from clones.
UDFSessionInfo& UDFSessionInfo::operator=(const UDFSessionInfo& other)
{
    // Without this, self-assignment would replace the metadata records by clones and free the ones
    // that pointers elsewhere may refer to.
    if (this == &other)
        return *this;
    revision = other.revision;
    partitionMapKind = other.partitionMapKind;
    fileCount = other.fileCount;
    directoryCount = other.directoryCount;
    applicationId = other.applicationId;
    volumeId = other.volumeId;
    nextUniqueId = other.nextUniqueId;
    mainSequence = other.mainSequence;
    reserveSequence = other.reserveSequence;
    integritySequence = other.integritySequence;
    fileSetExtentLength = other.fileSetExtentLength;
    metadataFreeBits = other.metadataFreeBits;
    metadataFile = CloneOf(other.metadataFile);
    metadataMirror = CloneOf(other.metadataMirror);
    metadataBitmap = CloneOf(other.metadataBitmap);
    basePartitionKind = other.basePartitionKind;
    rootDirectoryStart = other.rootDirectoryStart;
    rootEntryLba = other.rootEntryLba;
    partitionStart = other.partitionStart;
    partitionLength = other.partitionLength;
    lvdLocation = other.lvdLocation;
    pvdLocation = other.pvdLocation;
    fileSetLba = other.fileSetLba;
    vatEntryLba = other.vatEntryLba;
    metadataFileStart = other.metadataFileStart;
    sparingTableLocation = other.sparingTableLocation;
    return *this;
}

}  // namespace FileSys::UDFLib
