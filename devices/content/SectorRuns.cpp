#include "devices/content/SectorRuns.h"

#include <iterator>

namespace DrvLib {

bool SectorRuns::Overlaps(std::uint32_t first, std::uint32_t count) const
{
    if (count == 0)
        return false;
    // The runs are disjoint: only the run before first and the one from first
    // on can overlap [first, first + count).
    auto next = runs_.upper_bound(first);
    if (next != runs_.end() && next->first - first < count)
        return true;
    return next != runs_.begin() && std::prev(next)->second > first;
}

void SectorRuns::Add(std::uint32_t first, std::uint32_t count)
{
    if (count != 0)
        runs_.emplace(first, std::uint64_t{first} + count);
}

void SectorRuns::Add(const SectorRuns& other) { runs_.insert(other.runs_.begin(), other.runs_.end()); }

}  // namespace DrvLib
