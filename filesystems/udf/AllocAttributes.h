// Per-node and per-volume placement records of UDF, kept in the file tree's
// attribute maps: where a node's file entry and data lie on a disc and what
// the next build must rewrite (AllocAttributes), and the volume values a
// later session needs to continue a logical volume (UDFSessionInfo).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/tree/FSObject.h"
#include "filesystems/udf/ExtentList.h"
#include "foundation/KString.h"

namespace FileSys::UDFLib {

class AllocAttributes : public IAttribute {
public:
    // A node the next build must write: nothing recorded, both dirty flags set.
    AllocAttributes() = default;

    AllocAttributes* Clone() const override { return new AllocAttributes(*this); }

    // Imported: recorded and clean, unique ID 0 until the reader sets it.
    void SetRecorded();
    // New: not recorded, dirty, with this unique ID.
    void SetNew(std::uint64_t id);

    std::uint8_t entryRecorded = 0;
    std::uint8_t dataRecorded = 0;
    ExtentList extents;  // absolute LBAs for an imported node
    std::uint32_t entryLba = 0;
    std::int16_t embeddedOffset = 0;  // data inside the entry at this offset, 0 when in extents
    // The bytes of embedded data read from the disc: a later session records
    // them again in the node's new entry.
    std::vector<std::uint8_t> embeddedData;
    std::uint8_t entryDirty = 1;
    std::uint8_t dataDirty = 1;
    std::uint64_t uniqueId = 0;
};

// The node's allocation attribute, created (empty, both dirty flags set) and
// attached when it has none.
AllocAttributes* GetOrCreateAllocAttributes(FSObject* node);

// A length and a location, as in an extent_ad.
struct ExtentAddress {
    std::uint32_t length = 0;
    std::uint32_t location = 0;
};

class UDFSessionInfo : public IAttribute {
public:
    UDFSessionInfo() = default;
    UDFSessionInfo(const UDFSessionInfo& other);
    UDFSessionInfo& operator=(const UDFSessionInfo& other);

    UDFSessionInfo* Clone() const override { return new UDFSessionInfo(*this); }

    std::uint16_t revision = 0;
    std::uint16_t partitionMapKind = 0;  // 0 physical, 1 virtual, 2 sparable, 3 metadata
    std::uint32_t fileCount = 0;
    std::uint32_t directoryCount = 0;
    KString applicationId;  // the primary volume descriptor's implementation identifier
    KString volumeId;
    std::uint64_t nextUniqueId = 16;
    ExtentAddress mainSequence;
    ExtentAddress reserveSequence;
    ExtentAddress integritySequence;
    std::uint32_t fileSetExtentLength = 0;
    std::vector<std::uint32_t> metadataFreeBits;  // bit n set: block n of the metadata partition is free
    std::unique_ptr<AllocAttributes> metadataFile;
    std::unique_ptr<AllocAttributes> metadataMirror;
    std::unique_ptr<AllocAttributes> metadataBitmap;
    std::uint16_t basePartitionKind = 0;
    std::uint32_t rootDirectoryStart = 0;
    std::uint32_t rootEntryLba = 0;
    std::uint32_t partitionStart = 0;
    std::uint32_t partitionLength = 0;
    std::uint32_t lvdLocation = 0;
    std::uint32_t pvdLocation = 0;
    std::uint32_t fileSetLba = 0;
    std::uint32_t vatEntryLba = 0;
    std::uint32_t metadataFileStart = 0;
    std::uint32_t sparingTableLocation = 0;
};

}  // namespace FileSys::UDFLib
