/*
 * Fills the descriptor that asks a drive for a read and a write speed, each as a size per time,
 * over sectors 0 to endLba.
 */
#include "formats/mmc/PerformanceReplies.h"

#include "foundation/ByteOrder.h"

namespace DrvLib {

void PerformanceDescriptor::Set(uint32_t endLba, uint32_t readSize, uint32_t readTime, uint32_t writeSize,
                                uint32_t writeTime)
{
    StoreBE32(raw + kStartLba, 0);
    StoreBE32(raw + kEndLba, endLba);
    StoreBE32(raw + kReadSize, readSize);
    StoreBE32(raw + kReadTime, readTime);
    StoreBE32(raw + kWriteSize, writeSize);
    StoreBE32(raw + kWriteTime, writeTime);
}

}  // namespace DrvLib
