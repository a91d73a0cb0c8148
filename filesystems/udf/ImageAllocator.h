// Image allocators hand out the sectors of a UDF session as extent lists;
// StdImageAllocator hands them out one after the other.
#pragma once

#include <cstdint>

#include "filesystems/udf/ExtentList.h"

namespace FileSys::UDFLib {

// What sectors are allocated for; an allocator may place them by kind.
enum AllocationKind : std::uint32_t {
    kAllocFileEntry = 0,
    kAllocData = 1,  // file data, directory contents, metadata file data, sparing tables and spare area, VAT
    kAllocMetadataFileEntry = 2,
    kAllocMirrorFileEntry = 3,
    kAllocBitmapFileEntry = 4,
    kAllocMirrorData = 5,
    kAllocBitmapData = 6,
};

class IImageAllocator {
public:
    virtual ExtentList Allocate(std::uint32_t byteSize) = 0;
    // alignment in sectors.
    virtual ExtentList AllocateAligned(std::uint32_t kind, std::uint32_t byteSize, std::uint32_t alignment) = 0;
    virtual ExtentList Allocate64(std::uint64_t byteSize) = 0;
    virtual std::uint32_t GetLastAllocated() const = 0;
    virtual ~IImageAllocator() = default;
};

class StdImageAllocator : public IImageAllocator {
public:
    explicit StdImageAllocator(std::uint32_t firstLba) : next_(firstLba) {}

    ExtentList Allocate(std::uint32_t byteSize) override { return Allocate64(byteSize); }
    // The kind is not used; next is first rounded up to the alignment.
    ExtentList AllocateAligned(std::uint32_t kind, std::uint32_t byteSize, std::uint32_t alignment) override;
    // The extents of byteSize bytes from next; next advances by the sectors
    // taken, one for 0 bytes. KException Result::GeneralError (4) when they
    // pass the last sector address (a layout checks its end first).
    ExtentList Allocate64(std::uint64_t byteSize) override;
    std::uint32_t GetLastAllocated() const override { return static_cast<std::uint32_t>(next_ - 1); }

    std::uint64_t GetNext() const { return next_; }

private:
    std::uint64_t next_;
};

}  // namespace FileSys::UDFLib
