/*
 * Charges reading work against its limits. The charges go through Take, whose first refusal sets
 * spent_; sectors, records and continuation bytes are refused from then on, while nodes are still
 * checked against their own limit.
 */
#include "devices/content/ISOReadBudget.h"

#include "foundation/KLogger.h"

namespace DrvLib {

bool ISOReadBudget::Take(std::uint64_t& used, std::uint64_t limit, std::uint64_t count, const char* what)
{
    // Written as a subtraction because used + count could overflow. With limit 10, used 8 and
    // count 3, 8 > 7 refuses.
    if (count > limit || used > limit - count) {
        if (spent_)
            return false;
        spent_ = true;
        KLogLevel(LogLevel::Normal,
                  "ISO 9660: the image asks for more than %llu %s; the reading ends with what it has read",
                  static_cast<unsigned long long>(limit), what);
        return false;
    }
    used += count;
    return true;
}

bool ISOReadBudget::TakeSectors(std::uint64_t count)
{
    return !spent_ && Take(used_.sectors, limits_.sectors, count, "sector reads");
}

bool ISOReadBudget::TakeRecord() { return !spent_ && Take(used_.records, limits_.records, 1, "directory records"); }

bool ISOReadBudget::TakeNode() { return Take(used_.nodes, limits_.nodes, 1, "files and directories"); }

bool ISOReadBudget::TakeContinuationBytes(std::uint64_t count)
{
    return !spent_ && Take(readingUsed_, readingLimit_, count, "bytes of continuation areas in one reading") &&
           Take(used_.continuationBytes, limits_.continuationBytes, count, "bytes of continuation areas");
}

void ISOReadBudget::StartReading(std::uint64_t continuationBytes)
{
    // spent_ is left alone, so a new reading does not revive a spent budget.
    readingLimit_ = continuationBytes;
    readingUsed_ = 0;
}

}  // namespace DrvLib
