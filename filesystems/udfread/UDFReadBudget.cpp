/*
 * Counts the work of reading one volume against fixed limits. The counted kinds share one check,
 * while a table's size is compared on its own and only the largest is kept. Both paths set the
 * same flag at the first request over a limit and nothing clears it, so a caller can pass over a
 * refusal and still find it through IsSpent.
 */
#include "filesystems/udfread/UDFReadBudget.h"

#include <algorithm>

#include "foundation/KLogger.h"

namespace FileSys::UDFLib {

bool UDFReadBudget::Take(std::uint64_t& used, std::uint64_t limit, std::uint64_t count, const char* what)
{
    if (spent_)
        return false;
    // Compares without adding, as used + count could wrap: with limit 10, used 8 and count 3, 8 >
    // 7 refuses. Testing count first keeps limit - count from underflowing.
    if (count > limit || used > limit - count) {
        spent_ = true;
        KLogLevel(LogLevel::Normal, "UDF: the volume asks for more than %llu %s; it is not read",
                  static_cast<unsigned long long>(limit), what);
        return false;
    }
    used += count;
    return true;
}

bool UDFReadBudget::TakeSectors(std::uint64_t count)
{
    return Take(used_.sectors, limits_.sectors, count, "sector reads");
}

bool UDFReadBudget::TakeChainStep()
{
    return Take(used_.chainSteps, limits_.chainSteps, 1, "descriptors along its chains");
}

bool UDFReadBudget::TakeAllocationDescriptor()
{
    return Take(used_.allocationDescriptors, limits_.allocationDescriptors, 1, "allocation descriptors");
}

bool UDFReadBudget::TakeIdentifier() { return Take(used_.identifiers, limits_.identifiers, 1, "file identifiers"); }

bool UDFReadBudget::TakeNode() { return Take(used_.nodes, limits_.nodes, 1, "files and directories"); }

bool UDFReadBudget::AllowTable(std::uint64_t bytes)
{
    if (spent_)
        return false;
    // Noted before the check, so Used() also shows a refused size.
    used_.largestTable = std::max(used_.largestTable, bytes);
    if (bytes > limits_.tableBytes) {
        spent_ = true;
        KLogLevel(LogLevel::Normal,
                  "UDF: a table or directory of %llu bytes is larger than %llu bytes; the volume is not read",
                  static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(limits_.tableBytes));
        return false;
    }
    return true;
}

}  // namespace FileSys::UDFLib
