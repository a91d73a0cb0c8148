// MetaPartition: the metadata partition of UDF 2.50 and later (OSTA UDF
// 2.2.10, 2.2.13): file entries and directory contents live inside the
// metadata file, which a mirror file duplicates and an optional bitmap file
// describes. Its logical blocks are the blocks of the metadata file.
#pragma once

#include <functional>
#include <vector>

#include "filesystems/udf/AllocAttributes.h"
#include "filesystems/udf/PhysicalPartition.h"
#include "foundation/KString.h"

namespace FileSys::UDFLib {

// Reads a sector recorded by an earlier session into 2048 bytes; false when
// it cannot.
using RecordedSectorReader = std::function<bool(std::uint32_t lba, std::uint8_t* sector)>;

class MetaPartition : public IPartition {
public:
    // A new volume: the metadata file entry, the bitmap file (with
    // hasBitmap) and the first 32 sectors of metadata from base.
    MetaPartition(std::uint16_t revision, PhysicalPartition* base, std::uint32_t imageStartLba, bool hasBitmap,
                  const KString& implementationId);
    // Continues the metadata of a recorded volume at revision 2.60; new
    // metadata follows the recorded. A volume recorded without a mirror gets
    // a new one, which copies the recorded metadata through readRecorded.
    MetaPartition(PhysicalPartition* base, std::uint32_t imageStartLba, const AllocAttributes* metadataFile,
                  const AllocAttributes* mirrorFile, const KString& implementationId,
                  RecordedSectorReader readRecorded = {});

    std::uint32_t WriteMap(std::uint8_t* buffer, std::uint32_t capacity) override;
    PartitionInfo DescriptorInfo() const override;
    // The metadata, bitmap and mirror file entries, the mirror's copy of
    // every metadata block, then the base's structures.
    void WriteStructures(IImage& image) override;
    // The mirror's entry and its copy of the metadata (not yet allocated),
    // then the base's.
    void AddTail(SessionTail& tail) const override;
    LogicalAddress ToLogical(std::uint32_t lba) const override;
    std::uint32_t ToLba(LogicalAddress address) const override;
    std::uint64_t SizeInBlocks() const override { return base_->SizeInBlocks(); }
    ExtentList Allocate(std::uint32_t kind, std::uint32_t byteSize, std::uint32_t alignment) override;

    LogicalAddress GetMetadataFileEntry() const { return metadataFileEntry_; }
    LogicalAddress GetMirrorFileEntry() const { return mirrorFileEntry_; }
    const ExtentList& GetMetadataExtents() const { return metadataExtents_; }
    const ExtentList& GetMirrorExtents() const { return mirrorExtents_; }

    // Metadata grows by this much at a time, aligned to it (the allocation
    // and alignment unit of the partition map).
    static constexpr std::uint32_t kUnitBlocks = 32;

private:
    std::uint64_t MetadataBlocks() const { return BlocksOf(metadataExtents_.GetTotalSize()); }
    // The bytes of metadata the mirror has no copy of yet.
    std::uint64_t MissingMirrorBytes() const
    {
        return metadataExtents_.GetTotalSize() - mirrorExtents_.GetTotalSize();
    }
    void WriteEntry(IImage& image, LogicalAddress where, std::uint8_t type, const ExtentList& extents) const;
    void CopyToMirror(IImage& image) const;

    std::uint16_t revision_;
    PhysicalPartition* base_;
    LogicalAddress metadataFileEntry_;
    LogicalAddress mirrorFileEntry_;
    LogicalAddress bitmapFileEntry_;
    ExtentList metadataExtents_;
    ExtentList mirrorExtents_;
    std::uint64_t usedBlocks_ = 0;      // metadata blocks handed out
    std::uint64_t recordedBlocks_ = 0;  // of them, recorded by earlier sessions
    ExtentList bitmapExtents_;
    bool hasMirror_ = true;
    bool hasBitmap_ = false;
    std::vector<std::uint32_t> bitmapWords_;
    KString implementationId_;
    RecordedSectorReader readRecorded_;
    bool mirrorEntrySet_ = false;
    bool newMirrorOfRecorded_ = false;  // continued without a mirror
};

}  // namespace FileSys::UDFLib
