/*
 * Splits a byte range into extents an allocation descriptor can hold, and resizes or joins such
 * lists. The order of the extents is the order of the data, so only the last one may end inside a
 * sector. SetSize therefore works from the end of the list, and Append looks only at the last
 * extent before it adds another.
 */
#include "filesystems/udf/ExtentList.h"

#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

ExtentList::ExtentList(std::uint32_t startLba, std::uint64_t byteLength)
{
    // A length of 0 inside a list of allocation descriptors ends it (ECMA-167
    // 4/12): only an empty range has one, and it has no other.
    const std::uint64_t full = byteLength / kMaxExtentBytes;
    const std::uint64_t rest = byteLength - full * kMaxExtentBytes;
    // 0x3FFFF800 + 1 bytes give full = 1 and rest = 1, so two extents; an exact multiple gets no
    // extra one.
    const std::uint64_t count = full + (rest != 0 || byteLength == 0 ? 1 : 0);
    extents_.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t length = i < full ? kMaxExtentBytes : rest;
        extents_.push_back({static_cast<std::uint32_t>(length),
                            static_cast<std::uint32_t>(startLba + i * std::uint64_t{kMaxExtentBlocks})});
    }
}

std::uint64_t ExtentList::GetTotalSize() const
{
    std::uint64_t total = 0;
    for (const Extent& e : extents_)
        total += e.length;
    return total;
}

LogicalAddress ExtentList::GetStart() const { return {extents_.empty() ? 0 : extents_.front().location, partition_}; }

void ExtentList::SetSize(std::uint32_t newSize)
{
    const std::uint64_t total = GetTotalSize();
    const std::uint64_t rounded = BlocksOf(total) * 2048;
    // Growth stays in sectors already owned: 3000 bytes can grow to 4096, not to 4097.
    if (newSize > rounded || (newSize > total && extents_.empty()))
        throw KException(Result::GeneralError, KString());
    if (newSize == total)
        return;
    if (newSize > total) {
        extents_.back().length += static_cast<std::uint32_t>(newSize - total);
        return;
    }
    std::uint64_t cut = total - newSize;
    // The strict comparison keeps an extent that is cut completely, with length 0, so a list
    // shrunk to 0 bytes still has its start address.
    while (extents_.back().length < cut) {
        cut -= extents_.back().length;
        extents_.pop_back();
    }
    extents_.back().length -= static_cast<std::uint32_t>(cut);
}

void ExtentList::Append(const ExtentList& other)
{
    for (const Extent& e : other.extents_) {
        if (!extents_.empty()) {
            Extent& last = extents_.back();
            if (last.length % 2048 == 0 && last.location + last.length / 2048 == e.location &&
                last.length < kMaxExtentBytes - e.length) {
                last.length += e.length;
                continue;
            }
        }
        extents_.push_back(e);
    }
}

}  // namespace FileSys::UDFLib
