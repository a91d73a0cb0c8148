// FileItem: the burn item of a byte range of one file node: its source file,
// or the data held in memory when the node carries a CachedAttr. It occupies
// the range's length in 2048-byte sectors, rounded up; an empty range takes
// one zero sector, as the file-system layouts give every empty file one.
#pragma once

#include <cstdint>

#include "filesystems/image/IBurnItem.h"

class CallBacks;

namespace FileSys {
class File;
}

namespace Projects {

class FileItem : public IBurnItem {
public:
    FileItem(FileSys::File* node, std::uint64_t offset, std::uint64_t length, CallBacks* sink)
        : node_(node), offset_(offset), length_(length), sink_(sink)
    {
    }

    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override;
    IBurnItem* Clone() override { return new FileItem(node_, offset_, length_, sink_); }
    KString GetName() override;
    // The source file's reader, its data asked for at once; null for data
    // held in memory, a stream or an empty range.
    IReader* CreateReaderAhead(std::int32_t startAddress) override;

private:
    FileSys::File* node_;  // not owned
    std::uint64_t offset_;
    std::uint64_t length_;
    CallBacks* sink_;
};

}  // namespace Projects

// Length meaning "the node's whole size" for CreateFileReader.
constexpr std::uint64_t kWholeFile = ~std::uint64_t(0);

// The item of the node's whole file.
IBurnItem* CreateFileItem(FileSys::File* node, CallBacks* sink);
// The item of the byte range [offset, offset + length) of the node's file.
IBurnItem* CreateFileItemRange(FileSys::File* node, CallBacks* sink, std::uint64_t offset, std::uint64_t length);
// A reader of that range (kWholeFile: the node's size): over the node's
// CachedAttr when it has one (KException Result::GeneralError (4) for a range
// outside it), else over its source file. A node that stands for an alternate
// data stream has no source this platform can open.
IReader* CreateFileReader(FileSys::File* node, CallBacks* sink, std::uint64_t offset, std::uint64_t length);
// Whether the node's bytes are at hand without a disc: a source file (the
// node may stand for a range of it) or data held in memory. Files taken over
// from a disc have neither.
bool HasLocalBytes(const FileSys::File& node);
// A reader of the bytes the node stands for: its range of its source file
// or its data in memory (CreateFileReader's rules).
IReader* CreateNodeReader(FileSys::File* node, CallBacks* sink);
