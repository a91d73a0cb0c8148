#include "filesystems/udf/SessionTail.h"

namespace FileSys::UDFLib {

void SessionTail::Add(std::uint64_t sectors, std::uint32_t alignment)
{
    pieces_.push_back({sectors, alignment == 0 ? 1 : alignment});
}

std::uint64_t SessionTail::EndFor(std::uint64_t dataEnd) const
{
    std::uint64_t end = dataEnd;
    for (const Piece& p : pieces_)
        end = (end + p.alignment - 1) / p.alignment * p.alignment + p.sectors;
    return end;
}

std::uint64_t SessionTail::LargestDataEnd(std::uint64_t limit) const
{
    // Each piece, from the last, must start where the one behind it lets it
    // end by the limit: at the latest the multiple of its alignment that
    // leaves room for its sectors; what comes before it ends there at the
    // latest (aligning up never passes a multiple of the alignment).
    for (auto p = pieces_.rbegin(); p != pieces_.rend(); ++p) {
        if (limit < p->sectors)
            return 0;
        limit = (limit - p->sectors) / p->alignment * p->alignment;
    }
    return limit;
}

}  // namespace FileSys::UDFLib
