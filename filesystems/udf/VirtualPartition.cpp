/*
 * Gives each allocated block a virtual number and keeps the base block behind it, so that
 * addresses stay valid when a later table points them elsewhere. Space always comes from the base
 * partition; this class adds only the numbering and, at the end, the table and its file entry. The
 * table grows with every allocation, so all virtual blocks must be allocated and the counts set
 * before the tail is measured and the structures are written. The entry's sector is known only
 * after WriteStructures.
 */
#include "filesystems/udf/VirtualPartition.h"

#include "filesystems/udf/FileEntryBuilder.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

// The table's entry ends a packet of 16 sectors (OSTA UDF 6.10.1.1).
constexpr std::uint32_t kPacket = 16;
// Sectors left empty between the table and its entry.
constexpr std::uint32_t kGapBytes = 0x80000;

}  // namespace

// The base is borrowed, not owned, and must outlive this object.
VirtualPartition::VirtualPartition(std::uint16_t revision, std::uint32_t, PhysicalPartition* base,
                                   const KString& volumeId, bool sixteenBitNames, const KString& implementationId)
    : revision_(revision), base_(base), volumeId_(volumeId), sixteenBitNames_(sixteenBitNames),
      implementationId_(implementationId)
{
    if (base == nullptr)
        throw KException(Result::GeneralError, KString());
}

std::uint32_t VirtualPartition::WriteMap(std::uint8_t* buffer, std::uint32_t capacity)
{
    VirtualPartitionMap map{};
    map.head = MakeType2MapHead(kVirtualPartitionId, revision_);
    return PutPartitionMap(buffer, capacity, &map, sizeof map);
}

// Goes back from a sector to its base block and from there to the virtual number. Only blocks
// allocated through this partition are known; a sector taken directly from the base throws.
LogicalAddress VirtualPartition::ToLogical(std::uint32_t lba) const
{
    const auto found = firstEntryOf_.find(base_->ToLogical(lba).block);
    if (found == firstEntryOf_.end())
        throw KException(Result::GeneralError, "Missing VAT entry");
    return {found->second, 1};
}

std::uint32_t VirtualPartition::ToLba(LogicalAddress address) const
{
    // Addresses in any other partition pass to the base unchanged. For partition 1 the block is an
    // index: with entries 100 and 105, virtual block 1 leads to base block 105.
    if (address.partition != 1)
        return base_->ToLba(address);
    if (address.block >= vatEntries_.size())
        throw KException(Result::GeneralError, "Virtual address out of range");
    return base_->ToLba({vatEntries_[address.block], 0});
}

ExtentList VirtualPartition::Allocate(std::uint32_t kind, std::uint32_t byteSize, std::uint32_t alignment)
{
    if (byteSize != kBlockSize)
        throw KException(Result::GeneralError, KString());
    const ExtentList block = base_->Allocate(kind, kBlockSize, alignment);
    // A table entry holds one location, so the block must come as a single extent.
    if (block.Extents().size() != 1)
        throw KException(Result::GeneralError, KString());
    // The index is taken before the entry is added, so the first block gets number 0. Should a
    // base block come twice, emplace keeps its first number.
    const auto index = static_cast<std::uint32_t>(vatEntries_.size());
    vatEntries_.push_back(block.Extents().front().location);
    firstEntryOf_.emplace(block.Extents().front().location, index);
    ExtentList out;
    out.Extents().push_back({kBlockSize, index});
    out.SetPartition(1);
    return out;
}

std::uint32_t VirtualPartition::TableSize() const
{
    const std::uint32_t fixed = revision_ == 0x0150 ? sizeof(Vat150Trailer) : sizeof(VatHeader);
    return fixed + static_cast<std::uint32_t>(sizeof(VatTableEntry) * vatEntries_.size());
}

std::vector<std::uint8_t> VirtualPartition::MakeTable() const
{
    // The size is rounded up to whole blocks and the rest stays zero, so WriteStructures can copy
    // full blocks without reading past the end.
    std::vector<std::uint8_t> table(BlocksOf(TableSize()) * kBlockSize);
    std::uint32_t at = 0;
    if (revision_ != 0x0150) {
        VatHeader header{};
        header.headerLength = sizeof header;
        WriteDString(header.logicalVolumeIdentifier, volumeId_, sizeof header.logicalVolumeIdentifier,
                     sixteenBitNames_);
        // All ones mean that no earlier table exists.
        header.previousVatIcb = 0xFFFFFFFFu;
        header.fileCount = fileCount_;
        header.directoryCount = directoryCount_;
        header.minimumReadRevision = revision_ == 0x0260 ? 0x0250 : revision_;
        header.minimumWriteRevision = revision_;
        header.maximumWriteRevision = revision_;
        at = PutRecord(table.data(), at, header);
    }
    VatTableEntry field{};
    for (std::uint32_t entry : vatEntries_)
        at = PutRecord(table.data(), at, field = entry);
    // Revision 1.50 has no header and is recognised by this trailer behind the entries; later
    // revisions put their header in front.
    if (revision_ == 0x0150) {
        Vat150Trailer trailer{};
        trailer.identifier = MakeUdfRegid("*UDF Virtual Alloc Tbl", revision_);
        trailer.previousVatIcb = 0xFFFFFFFFu;
        at = PutRecord(table.data(), at, trailer);
    }
    if (at != TableSize())
        throw KException(Result::GeneralError, "Allocation table size differs from its measure");
    return table;
}

// Must follow the steps of WriteStructures in the same order, or the measured tail differs from
// the written one. The gap is 0x80000 / 2048 = 256 blocks, and the last call covers the entry's
// move to the end of its packet.
void VirtualPartition::AddTail(SessionTail& tail) const
{
    base_->AddTail(tail);
    tail.Add(BlocksOf(TableSize()));
    tail.Add(kGapBytes / kBlockSize);
    tail.Add(1);
    tail.Add(0, kPacket);
}

void VirtualPartition::WriteStructures(IImage& image)
{
    base_->WriteStructures(image);
    // The table takes its space from the base directly. Through this class's own Allocate it would
    // add entries to itself and change the size just measured.
    const ExtentList data = base_->Allocate(kAllocData, TableSize(), 1);
    const std::vector<std::uint8_t> table = MakeTable();
    std::uint32_t block = 0;
    ForEachBlock(data, *base_, [&](std::uint32_t lba) {
        SectorPtr sector = MakeSector();
        std::memcpy(sector->data(), table.data() + std::size_t{block++} * kBlockSize, kBlockSize);
        image.Write(lba, std::move(sector), false);
    });
    base_->GetAllocator().Allocate64(kGapBytes);
    const std::uint32_t x = base_->ToLba(base_->Allocate(kAllocFileEntry, kBlockSize, 1).GetStart());
    // Moves the entry to the last sector of its packet, counted in absolute sectors: x = 100 gives
    // (6 + 1) * 16 - 1 = 111, while x = 111 stays. The base is not told of the move, so nothing
    // may be allocated afterwards.
    entryLba_ = (x + 1) % kPacket == 0 ? x : (x / kPacket + 1) * kPacket - 1;
    std::unique_ptr<FileEntryBuilder> entry = CreateFileEntryBuilder(revision_, 0, implementationId_);
    entry->SetFileType(revision_ == 0x0150 ? kFileTypeUnspecified : kFileTypeVat);
    // No directory names this entry, hence no links.
    entry->SetLinkCount(0);
    entry->SetExtents(&data);
    entry->SetUniqueId(vatUniqueId_);
    const std::int64_t now = KTime::Now().GetTime();
    entry->SetTimes(FSTimes(now, now, now));
    SectorPtr sector = MakeSector();
    // The entry records its block in the base partition, since a reader must find it before any
    // virtual address can be resolved.
    entry->Write(base_->ToLogical(entryLba_).block, sector->data(), kBlockSize);
    image.Write(entryLba_, std::move(sector), false);
}

}  // namespace FileSys::UDFLib
