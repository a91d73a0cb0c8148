/*
 * Hands out sectors in ascending order from a single counter that never moves back, so nothing is
 * freed or reused.
 */
#include "filesystems/udf/ImageAllocator.h"

#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

ExtentList StdImageAllocator::AllocateAligned(std::uint32_t, std::uint32_t byteSize, std::uint32_t alignment)
{
    // From 33 with alignment 32 the counter moves to 64; the sectors skipped stay unused.
    if (alignment > 1)
        next_ = (next_ + alignment - 1) / alignment * alignment;
    return Allocate64(byteSize);
}

ExtentList StdImageAllocator::Allocate64(std::uint64_t byteSize)
{
    const std::uint64_t sectors = byteSize == 0 ? 1 : BlocksOf(byteSize);
    if (next_ + sectors > 0xFFFFFFFFull)
        throw KException(Result::GeneralError, "The layout passes the last sector address");
    ExtentList list(static_cast<std::uint32_t>(next_), byteSize);
    next_ += sectors;
    return list;
}

}  // namespace FileSys::UDFLib
