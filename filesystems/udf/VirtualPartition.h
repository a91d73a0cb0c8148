// VirtualPartition: the second partition of a write-once volume (OSTA UDF
// 2.2.10, 2.2.11): every block allocated through it gets the next virtual
// block number, and the virtual allocation table that maps them back to the
// base partition is written behind everything else, its file entry last.
#pragma once

#include <unordered_map>
#include <vector>

#include "filesystems/udf/PhysicalPartition.h"
#include "foundation/KString.h"

namespace FileSys::UDFLib {

class VirtualPartition : public IPartition {
public:
    // KException Result::GeneralError (4) for a null base.
    VirtualPartition(std::uint16_t revision, std::uint32_t imageStartLba, PhysicalPartition* base,
                     const KString& volumeId, bool sixteenBitNames, const KString& implementationId);

    std::uint32_t WriteMap(std::uint8_t* buffer, std::uint32_t capacity) override;
    PartitionInfo DescriptorInfo() const override { return {-1, -1, -1, 0, 0}; }
    void WriteStructures(IImage& image) override;
    // The base's, the table, a gap and the table's entry, which ends its
    // packet.
    void AddTail(SessionTail& tail) const override;
    // KException Result::GeneralError (4) "Missing VAT entry" for a sector no
    // virtual block maps to.
    LogicalAddress ToLogical(std::uint32_t lba) const override;
    // KException Result::GeneralError (4) "Virtual address out of range" past
    // the table.
    std::uint32_t ToLba(LogicalAddress address) const override;
    std::uint64_t SizeInBlocks() const override { return base_->SizeInBlocks(); }
    // One block at a time: KException Result::GeneralError (4) for any other
    // size.
    ExtentList Allocate(std::uint32_t kind, std::uint32_t byteSize, std::uint32_t alignment) override;

    void SetCounts(std::uint64_t uniqueId, std::uint32_t directories, std::uint32_t files)
    {
        vatUniqueId_ = uniqueId;
        directoryCount_ = directories;
        fileCount_ = files;
    }
    std::uint32_t GetEntryLba() const { return entryLba_; }

    // Bytes of the table: header (1.50: trailer) and 4 per entry.
    std::uint32_t TableSize() const;

private:
    std::vector<std::uint8_t> MakeTable() const;

    std::uint16_t revision_;
    PhysicalPartition* base_;
    std::vector<std::uint32_t> vatEntries_;
    std::unordered_map<std::uint32_t, std::uint32_t> firstEntryOf_;  // base block -> virtual block
    std::uint64_t vatUniqueId_ = 0;
    std::uint32_t directoryCount_ = 0;
    std::uint32_t fileCount_ = 0;
    KString volumeId_;
    bool sixteenBitNames_;
    KString implementationId_;
    std::uint32_t entryLba_ = 0;
};

}  // namespace FileSys::UDFLib
