// UDFEntrySectors: the file entries and directory contents of a laid-out UDF
// tree on a physical partition, made when the image's sectors are read: the
// entry of a file or directory from its build attributes, a directory's
// identifiers one directory at a time (the last one made is kept). Made by
// the same writer that writes them into an image, so the bytes are the same.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "filesystems/image/ISectorSource.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/udf/ImageAllocator.h"
#include "filesystems/udf/PhysicalPartition.h"
#include "filesystems/udf/UDFDirectoryWriter.h"

namespace FileSys::UDFLib {

class UDFEntrySectors : public ISectorSource {
public:
    // The sectors of the tree's entries and directory contents (without
    // streams) as one run from the root's entry on; null when they do not
    // fill such a run exactly. The tree and its build attributes must stay
    // as they are, and alive, while the source is used; writer, partition
    // and the allocator the partition maps through are shared with the
    // builder.
    static std::unique_ptr<UDFEntrySectors> Make(Directory* root, std::shared_ptr<UDFDirectoryWriter> writer,
                                                 std::shared_ptr<PhysicalPartition> partition,
                                                 std::shared_ptr<StdImageAllocator> allocator);

    // LBA of the first sector.
    std::uint32_t FirstLba() const { return first_; }
    std::uint32_t SectorCount() const override { return static_cast<std::uint32_t>(owners_.size()); }
    void ReadSector(std::uint32_t index, std::uint8_t* out) override;

private:
    UDFEntrySectors() = default;
    // Records node as the owner of the sector at lba; false when it lies
    // before the run or has an owner already.
    bool Own(std::uint32_t lba, const FSObject* node);
    bool OwnTree(const Directory* directory);

    std::shared_ptr<StdImageAllocator> allocator_;
    std::shared_ptr<PhysicalPartition> partition_;
    std::shared_ptr<UDFDirectoryWriter> writer_;
    std::uint32_t first_ = 0;
    std::vector<const FSObject*> owners_;  // per sector: the file or directory it belongs to
    std::mutex mutex_;
    const Directory* made_ = nullptr;  // the directory whose contents are held
    std::vector<std::uint8_t> contents_;
    std::vector<std::uint32_t> blocks_;
};

}  // namespace FileSys::UDFLib
