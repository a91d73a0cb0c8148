/*
 * Serves the sectors of a UDF tree's file entries and directory contents without storing them.
 * Make walks the tree once and fills owners_, a table with one node per sector counted from the
 * root's entry, and gives up if the sectors leave a gap or overlap. ReadSector later looks up the
 * node of a sector and has the shared writer make either its entry or the directory's contents.
 */
#include "filesystems/udf/UDFEntrySectors.h"

#include <algorithm>
#include <cstring>

#include "filesystems/tree/StreamDirectory.h"
#include "filesystems/udf/UDFBuildAttribs.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

std::unique_ptr<UDFEntrySectors> UDFEntrySectors::Make(Directory* root, std::shared_ptr<UDFDirectoryWriter> writer,
                                                       std::shared_ptr<PhysicalPartition> partition,
                                                       std::shared_ptr<StdImageAllocator> allocator)
{
    const UDFBuildAttribs* rootAttribs = GetBuildAttribs(root);
    if (rootAttribs == nullptr)
        return nullptr;
    std::unique_ptr<UDFEntrySectors> source(new UDFEntrySectors);
    source->allocator_ = std::move(allocator);
    source->partition_ = std::move(partition);
    source->writer_ = std::move(writer);
    // Set before OwnTree runs, because Own turns every LBA into an index relative to first_.
    source->first_ = source->partition_->ToLba(rootAttribs->icb);
    if (!source->OwnTree(root))
        return nullptr;
    // A null slot is a sector inside the run that no node claimed, as when indexes 0, 1 and 3 are
    // owned but 2 is not.
    if (std::find(source->owners_.begin(), source->owners_.end(), nullptr) != source->owners_.end())
        return nullptr;
    return source;
}

bool UDFEntrySectors::Own(std::uint32_t lba, const FSObject* node)
{
    if (lba < first_)
        return false;
    const std::uint32_t index = lba - first_;
    // Claims may come in any order: with first_ 300, LBA 305 grows the table to 6 slots, and those
    // skipped stay null until claimed.
    if (index >= owners_.size())
        owners_.resize(std::size_t{index} + 1, nullptr);
    if (owners_[index] != nullptr)
        return false;
    owners_[index] = node;
    return true;
}

bool UDFEntrySectors::OwnTree(const Directory* directory)
{
    const UDFBuildAttribs* a = GetBuildAttribs(directory);
    // Entry and contents must share a partition, since ReadSector tells them apart by block number
    // alone.
    if (a == nullptr || !Own(partition_->ToLba(a->icb), directory) || a->extents.GetPartition() != a->icb.partition)
        return false;
    bool owned = true;
    ForEachBlock(a->extents, *partition_, [&](std::uint32_t lba) { owned = owned && Own(lba, directory); });
    if (!owned)
        return false;
    for (const FSObject* child : *directory) {
        // ReadSector makes no stream entries, so a child with a laid-out stream directory rules
        // out the whole tree.
        if (StreamsOf(child) != nullptr && GetBuildAttribs(StreamsOf(child)) != nullptr)
            return false;
        if (const Directory* sub = child->AsDirectory()) {
            if (!OwnTree(sub))
                return false;
        } else if (const UDFBuildAttribs* c = GetBuildAttribs(child);
                   c == nullptr || !Own(partition_->ToLba(c->icb), child)) {
            return false;
        }
    }
    return true;
}

void UDFEntrySectors::ReadSector(std::uint32_t index, std::uint8_t* out)
{
    if (index >= owners_.size())
        throw KException(Result::GeneralError, "Sector outside the file entries");
    // Held until the copy at the end, as another read may replace contents_ and blocks_.
    std::lock_guard<std::mutex> lock(mutex_);
    const FSObject* node = owners_[index];
    const std::uint32_t block = partition_->ToLogical(first_ + index).block;
    const UDFBuildAttribs* a = GetBuildAttribs(node);
    if (a == nullptr)
        throw KException(Result::GeneralError, "Node without UDF layout");
    // A file owns just its entry's sector, so any other block belongs to a directory's contents.
    if (a->icb.block == block) {
        writer_->MakeTreeEntry(node, out);
        return;
    }
    const Directory* directory = node->AsDirectory();
    if (made_ != directory) {
        made_ = nullptr;  // nothing held should the directory fail
        contents_ = writer_->MakeContents(directory, false, blocks_);
        made_ = directory;
    }
    // The position in blocks_ is also the position in contents_: if blocks_ holds 40, 41, 57,
    // block 57 is copied from offset 2 * kBlockSize.
    const auto at = std::find(blocks_.begin(), blocks_.end(), block);
    if (at == blocks_.end())
        throw KException(Result::GeneralError, "Sector outside the file entries");
    std::memcpy(out, contents_.data() + (at - blocks_.begin()) * std::size_t{kBlockSize}, kBlockSize);
}

}  // namespace FileSys::UDFLib
