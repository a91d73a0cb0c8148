// UDFBuilder2: UDF 2.60 for BD-R recorded with pseudo-overwrite (OSTA UDF
// 2.60 6.13): the whole disc is one logical volume from LBA 0 whose file
// system structures sit in a metadata partition; every later session
// rewrites the structures of the earlier one in place, keeping the
// locations of unchanged entries and directories (and of every recorded
// file's data) and adding new file data where the allocator puts it. What
// the nodes' allocation attributes mark as changed is written again; a
// directory whose contents are written again (a new child, or a mark) gets
// a new entry as well, which holds their length.
//
// It writes into a FileSysImage2 whose sector count is the medium's
// capacity: structures as runs of sectors, file data as burn items at their
// LBAs (made by the caller's factory), for the pseudo-overwrite job to
// write. Names keep every character (sixteen-bit names); unique IDs come
// from the nodes' allocation attributes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filesystems/image/FileSysImage2.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/udf/AllocAttributes.h"
#include "filesystems/udf/ImageAllocator.h"
#include "filesystems/udf/MetaPartition.h"
#include "foundation/KString.h"

class IBurnItem;

namespace FileSys::UDFLib {

// The burn item of bytes [offset, offset + length) of a file's data.
using FileRangeItemFactory = std::function<IBurnItem*(File& file, std::uint64_t offset, std::uint64_t length)>;

struct UDFBuild2Options {
    std::int32_t revision = 0x0260;
    KString volumeLabel;
    std::uint8_t partitionContentsFlags = 0;
    std::uint32_t accessType = 0;  // pseudo-overwritable
    bool writeStreams = false;
    char applicationName[23] = {};
    // The session continued (null for the first one), and the one built:
    // the builder writes its volume structure locations, file and directory
    // counts and next unique ID into it.
    const UDFSessionInfo* previous = nullptr;
    UDFSessionInfo* next = nullptr;
    FileRangeItemFactory makeItem;
    // The files whose data are placed first, in this order (the other new
    // files of the tree follow in tree order).
    std::vector<File*> files;
    // Reads recorded metadata when a continued volume has no mirror yet.
    RecordedSectorReader readRecorded;
};

class IUDFBuilder2 {
public:
    virtual std::uint64_t GetDataPartitionSize() const = 0;
    virtual void Build() = 0;
    virtual ~IUDFBuilder2() = default;
};

// A prepared builder: every node named and placed. KException
// Result::GeneralError (4) for a revision other than 2.60, without session
// information or item factory, or with an image that has no sector count; the
// allocator's, partitions' and image's failures pass through
// (Result::TooMuchDataForMode (145) when the data do not fit).
std::unique_ptr<IUDFBuilder2> CreateUDFBuilder2(Directory* root, FileSysImage2& image,
                                                std::unique_ptr<IImageAllocator> allocator,
                                                const UDFBuild2Options& options);

}  // namespace FileSys::UDFLib
