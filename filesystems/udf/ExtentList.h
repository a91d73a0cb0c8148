// ExtentList: the allocation of one piece of data as extents of at most
// 0x3FFFF800 bytes (the largest multiple of 2048 an ECMA-167 allocation
// descriptor's 30-bit length holds), with the partition reference the
// locations are relative to.
#pragma once

#include <cstdint>
#include <vector>

namespace FileSys::UDFLib {

// The layout of a short allocation descriptor without its type bits.
struct Extent {
    std::uint32_t length = 0;    // bytes
    std::uint32_t location = 0;  // LBA or logical block, as the list says

    bool operator==(const Extent&) const = default;
};

// The location of an extent of a file read from a disc whose space holds
// no recorded data (ECMA-167 4/14.14.1.1 extent types 1 and 2): it reads as
// zeros, and a later session cannot take it over.
constexpr std::uint32_t kUnrecordedLocation = 0xFFFFFFFF;

// ECMA-167 lb_addr.
struct LogicalAddress {
    std::uint32_t block = 0;
    std::uint16_t partition = 0;

    bool operator==(const LogicalAddress&) const = default;
};

class ExtentList {
public:
    static constexpr std::uint32_t kMaxExtentBytes = 0x3FFFF800;
    static constexpr std::uint32_t kMaxExtentBlocks = kMaxExtentBytes / 2048;

    ExtentList() = default;
    // The extents of byteLength bytes from startLba: byteLength / kMaxExtentBytes
    // full extents and one with the rest where some is left; an empty range is
    // one extent of length 0.
    ExtentList(std::uint32_t startLba, std::uint64_t byteLength);

    std::uint64_t GetTotalSize() const;
    // The first extent's location (0 for an empty list) with the reference.
    LogicalAddress GetStart() const;
    // Shrinks the list to newSize bytes, or grows its last extent into the
    // unused end of its last sector; KException Result::GeneralError (4)
    // (empty text) beyond that.
    void SetSize(std::uint32_t newSize);
    // Appends other's extents, merging each into the last one where it
    // continues it and the merged length stays below kMaxExtentBytes.
    void Append(const ExtentList& other);

    std::vector<Extent>& Extents() { return extents_; }
    const std::vector<Extent>& Extents() const { return extents_; }
    std::uint16_t GetPartition() const { return partition_; }
    void SetPartition(std::uint16_t reference) { partition_ = reference; }
    void Clear() { extents_.clear(); }

    bool operator==(const ExtentList&) const = default;

private:
    std::vector<Extent> extents_;
    std::uint16_t partition_ = 0;
};

// Sectors of a byte length, rounded up.
constexpr std::uint64_t BlocksOf(std::uint64_t bytes) { return (bytes + 2047) / 2048; }

}  // namespace FileSys::UDFLib
