/*
 * Presents the metadata file, whose extents lie in the base partition, as logical partition 1 with
 * continuous block numbers. Allocate hands out those numbers and grows the file by whole units,
 * while ToLogical and ToLba translate through its extents. One constructor starts a new metadata
 * file, the other continues a recorded one. WriteStructures runs last: it writes the file entries
 * and the bitmap, brings the mirror to the same size and copies the metadata into it. AddTail
 * announces the space this will still take.
 */
#include "filesystems/udf/MetaPartition.h"

#include <bit>

#include "filesystems/udf/FileEntryBuilder.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

constexpr std::uint32_t kUnitBytes = MetaPartition::kUnitBlocks * kBlockSize;

// The LBA of block i of a file whose extents are blocks of base.
std::uint32_t BlockLba(const ExtentList& extents, const IPartition& base, std::uint64_t block)
{
    // Walks the extents and subtracts each one's blocks: with extents of 32 and 64 blocks, block
    // 40 is block 8 of the second.
    for (const Extent& e : extents.Extents()) {
        const std::uint64_t blocks = BlocksOf(e.length);
        if (block < blocks)
            return base.ToLba({e.location + static_cast<std::uint32_t>(block), extents.GetPartition()});
        block -= blocks;
    }
    throw KException(Result::GeneralError, "Block number out of metadata partition");
}

}  // namespace

// The file entries get their addresses here, before any content exists, so that the partition map
// can name them. The metadata file starts with one unit, so it has at least one block from the
// start. The base pointer is kept and must stay valid while this object is used.
MetaPartition::MetaPartition(std::uint16_t revision, PhysicalPartition* base, std::uint32_t, bool hasBitmap,
                             const KString& implementationId)
    : revision_(revision), base_(base), hasBitmap_(hasBitmap), implementationId_(implementationId)
{
    if (base == nullptr)
        throw KException(Result::GeneralError, KString());
    metadataFileEntry_ = base->Allocate(kAllocMetadataFileEntry, kBlockSize, 1).GetStart();
    if (hasBitmap_) {
        bitmapFileEntry_ = base->Allocate(kAllocBitmapFileEntry, kBlockSize, 1).GetStart();
        bitmapExtents_ = base->Allocate(kAllocBitmapData, kBlockSize, 1);
    }
    metadataExtents_ = base->Allocate(kAllocData, kUnitBytes, kUnitBlocks);
}

MetaPartition::MetaPartition(PhysicalPartition* base, std::uint32_t, const AllocAttributes* metadataFile,
                             const AllocAttributes* mirrorFile, const KString& implementationId,
                             RecordedSectorReader readRecorded)
    : revision_(0x0260), base_(base), implementationId_(implementationId), readRecorded_(std::move(readRecorded))
{
    if (base == nullptr || metadataFile == nullptr)
        throw KException(Result::GeneralError, KString());
    // The recorded entry's address is kept, so WriteStructures puts the new entry in the same
    // block.
    metadataFileEntry_ = base->ToLogical(metadataFile->entryLba);
    metadataExtents_ = ConvertExtents(metadataFile->extents, base);
    if (mirrorFile != nullptr) {
        mirrorFileEntry_ = base->ToLogical(mirrorFile->entryLba);
        mirrorExtents_ = ConvertExtents(mirrorFile->extents, base);
        mirrorEntrySet_ = true;
    } else {
        // A metadata partition map always names a mirror file (OSTA UDF
        // 2.2.10): one is made that holds the recorded metadata as well.
        newMirrorOfRecorded_ = true;
    }
    // Must come before the new unit is appended. All recorded blocks count as used, so with 96 of
    // them the next Allocate returns block 96; taken afterwards, the count would include the empty
    // unit as well.
    usedBlocks_ = recordedBlocks_ = MetadataBlocks();
    metadataExtents_.Append(base->Allocate(kAllocData, kUnitBytes, kUnitBlocks));
}

// If no mirror entry was recorded, its address is assigned only in WriteStructures, so the map
// names the right block only when written after that.
std::uint32_t MetaPartition::WriteMap(std::uint8_t* buffer, std::uint32_t capacity)
{
    MetadataPartitionMap map{};
    map.head = MakeType2MapHead(kMetadataPartitionId, revision_);
    map.metadataFileLocation = metadataFileEntry_.block;
    map.mirrorFileLocation = mirrorFileEntry_.block;
    // 0xFFFFFFFF says that there is no bitmap file.
    map.bitmapFileLocation = hasBitmap_ ? bitmapFileEntry_.block : 0xFFFFFFFFu;
    map.allocationUnitSize = kUnitBlocks;
    map.alignmentUnitSize = kUnitBlocks;
    map.flags = 1;  // duplicate metadata
    return PutPartitionMap(buffer, capacity, &map, sizeof map);
}

// The start stays -1, because the blocks may be spread over several extents and have no single
// first LBA.
PartitionInfo MetaPartition::DescriptorInfo() const
{
    PartitionInfo info;
    info.length = static_cast<std::int32_t>(MetadataBlocks());
    const std::uint32_t access = base_->GetAccessType();
    if (access == kAccessPseudoOverwritable) {
        info.freeBlocks = -1;
    } else if (access == kAccessOverwritable) {
        int bits = 0;
        // A set bit in a space bitmap marks a free block, so the free count is the number of ones.
        for (std::uint32_t w : bitmapWords_)
            bits += std::popcount(w);
        info.freeBlocks = bits;
    } else {
        info.freeBlocks = 0;
    }
    return info;
}

// Takes the next unused metadata blocks; kind is ignored because they all come from the same file.
ExtentList MetaPartition::Allocate(std::uint32_t, std::uint32_t byteSize, std::uint32_t alignment)
{
    if (alignment != 1)
        throw KException(Result::GeneralError, "Alignment expected to be one.");
    if (byteSize == 0)
        throw KException(Result::GeneralError, "Could not allocate empty metadata extent");
    const std::uint64_t needed = BlocksOf(byteSize);
    const std::uint64_t available = MetadataBlocks() - usedBlocks_;
    if (available < needed) {
        // Only the shortfall is requested, rounded up to whole units: 40 blocks needed with 10
        // left lack 30, which units of 32 would turn into 32.
        const std::uint64_t grow = (needed - available + kUnitBlocks - 1) / kUnitBlocks * kUnitBlocks;
        metadataExtents_.Append(
                base_->Allocate(kAllocData, static_cast<std::uint32_t>(grow * kBlockSize), kUnitBlocks));
    }
    // The block numbers run on across a growth even where the sectors behind them do not, so a
    // caller has to translate each block with ToLba instead of adding to the first LBA.
    ExtentList out(static_cast<std::uint32_t>(usedBlocks_), byteSize);
    // Marks the blocks as metadata blocks; with reference 0, ToLba would look them up in the base
    // partition.
    out.SetPartition(1);
    usedBlocks_ += needed;
    return out;
}

// The reverse of ToLba. If the metadata extents are 64 blocks at base block 1000 and more at 5000,
// base block 5003 becomes 64 + 3 = 67. A sector outside the metadata file throws.
LogicalAddress MetaPartition::ToLogical(std::uint32_t lba) const
{
    const std::uint32_t block = base_->ToLogical(lba).block;
    std::uint64_t before = 0;
    for (const Extent& e : metadataExtents_.Extents()) {
        const std::uint64_t blocks = BlocksOf(e.length);
        if (block >= e.location && block < e.location + blocks)
            return {static_cast<std::uint32_t>(before + block - e.location), 1};
        before += blocks;
    }
    throw KException(Result::GeneralError, "lba out of metadata partition");
}

std::uint32_t MetaPartition::ToLba(LogicalAddress address) const
{
    if (address.partition != 1)
        return base_->ToLba(address);
    // The limit is the size of the file, not usedBlocks_, so blocks not handed out yet resolve
    // too; WriteStructures needs this for the last block.
    if (address.block >= MetadataBlocks())
        throw KException(Result::GeneralError, "Block number out of metadata partition");
    return BlockLba(metadataExtents_, *base_, address.block);
}

// The address is one of the base partition: its block number goes into the tag, its LBA decides
// where the sector is written.
void MetaPartition::WriteEntry(IImage& image, LogicalAddress where, std::uint8_t type, const ExtentList& extents) const
{
    std::unique_ptr<FileEntryBuilder> entry = CreateFileEntryBuilder(revision_, 0, implementationId_);
    entry->SetFileType(type);
    entry->SetUniqueId(0);
    // The builder's default is 1, but no directory names these files.
    entry->SetLinkCount(0);
    entry->SetExtents(&extents);
    SectorPtr sector = MakeSector();
    entry->Write(where.block, sector->data(), kBlockSize);
    image.Write(base_->ToLba(where), std::move(sector), false);
}

// The metadata entry records the extents as they are now, so no Allocate may follow. The
// allocations made here have to match AddTail in order, size and alignment.
void MetaPartition::WriteStructures(IImage& image)
{
    WriteEntry(image, metadataFileEntry_, kFileTypeMetadata, metadataExtents_);
    if (hasBitmap_) {
        // Space bitmap descriptor (ECMA-167 4/14.12) of the metadata bitmap file.
        const auto words = static_cast<std::uint32_t>(bitmapWords_.size());
        // Cut from the whole block to the bytes used, before the entry takes its length from it: 8
        // words give 24 + 32 = 56 bytes.
        bitmapExtents_.Extents().front().length = sizeof(SpaceBitmapHead) + 4 * words;
        WriteEntry(image, bitmapFileEntry_, kFileTypeMetadataBitmap, bitmapExtents_);
        std::vector<std::uint8_t> bitmap(kBlockSize);
        SpaceBitmapHead head{};
        head.bitCount = 32 * words;
        head.byteCount = 4 * words;
        std::uint32_t at = PutRecord(bitmap.data(), 0, head);
        for (std::uint32_t w : bitmapWords_) {
            StoreLE32(bitmap.data() + at, w);
            at += 4;
        }
        // The tag holds the block number within the partition, whereas the write needs the LBA.
        const std::uint32_t location = bitmapExtents_.GetStart().block;
        // The CRC covers the descriptor's fixed fields only (bytes 16 to 23).
        WriteDescriptor(image, base_->ToLba(bitmapExtents_.GetStart()), bitmap.data(), sizeof head, kTagSpaceBitmap,
                        DescriptorVersion(revision_), location);
    }
    if (hasMirror_ && !mirrorEntrySet_) {
        mirrorFileEntry_ = base_->Allocate(kAllocMirrorFileEntry, kBlockSize, 1).GetStart();
        // From here on AddTail no longer counts a sector for the mirror entry.
        mirrorEntrySet_ = true;
    }
    // The file grows in whole units, so its last block may never have been written; the image then
    // gets a sector there without a buffer. MetadataBlocks is at least 1, so the subtraction
    // cannot wrap.
    const std::uint32_t last = ToLba({static_cast<std::uint32_t>(MetadataBlocks() - 1), 1});
    if (!image.Contains(last))
        image.Write(last, nullptr, false);
    if (hasMirror_) {
        // A new mirror lacks the whole length, a recorded one only what the metadata file has
        // gained since. The extents must be complete before the mirror's entry is written.
        const std::uint64_t missing = MissingMirrorBytes();
        if (missing != 0)
            mirrorExtents_.Append(base_->Allocate(kAllocMirrorData, static_cast<std::uint32_t>(missing), kUnitBlocks));
        WriteEntry(image, mirrorFileEntry_, kFileTypeMetadataMirror, mirrorExtents_);
        // The copy pairs block i of one file with block i of the other, which needs equal lengths.
        if (mirrorExtents_.GetTotalSize() != metadataExtents_.GetTotalSize())
            throw KException(Result::GeneralError, "Metadata files are not identical");
        CopyToMirror(image);
    }
    // Comes last because the mirror above still allocates from the base partition.
    base_->WriteStructures(image);
}

// Repeats the conditions and order of WriteStructures without allocating: one sector for the
// mirror entry, then the missing mirror data aligned to a unit, then the base partition's own
// part. A change to one must be made in the other.
void MetaPartition::AddTail(SessionTail& tail) const
{
    if (hasMirror_ && !mirrorEntrySet_)
        tail.Add(1);
    if (hasMirror_ && MissingMirrorBytes() != 0)
        tail.Add(BlocksOf(MissingMirrorBytes()), kUnitBlocks);
    base_->AddTail(tail);
}

// Brings the mirror up to date block by block.
void MetaPartition::CopyToMirror(IImage& image) const
{
    for (std::uint64_t i = 0; i < MetadataBlocks(); ++i) {
        const std::uint32_t from = ToLba({static_cast<std::uint32_t>(i), 1});
        SectorPtr copy = MakeSector();
        // The image is asked first, so a recorded block rewritten in this session reaches the
        // mirror in its new state.
        if (!image.Contains(from) || !image.ReadSector(from, copy->data())) {
            // With 96 recorded blocks and a new mirror, block 10 missing from the image is read
            // back from the disc, while block 120 is skipped.
            if (!newMirrorOfRecorded_ || i >= recordedBlocks_)
                continue;  // a hole, or recorded earlier and mirrored then
            if (!readRecorded_ || !readRecorded_(from, copy->data()))
                throw KException(Result::GeneralError, "Recorded metadata could not be read for the new mirror");
        }
        // ToLba would lead back to the metadata file, so the target is looked up in the mirror's
        // own extents.
        image.Write(BlockLba(mirrorExtents_, *base_, i), std::move(copy), false);
    }
}

}  // namespace FileSys::UDFLib
