// SectorRuns: the sectors a reading of a file system has already read as
// directories, as disjoint runs [first, end). A reader that reads a directory
// only when none of its sectors is in the runs reads each sector at most once
// however many entries point at it: its work stays in proportion to the
// sectors the disc holds.
#pragma once

#include <cstdint>
#include <map>

namespace DrvLib {

class SectorRuns {
public:
    // True when one of the count sectors from first is in the runs.
    bool Overlaps(std::uint32_t first, std::uint32_t count) const;
    // Adds count sectors from first, which must not overlap the runs.
    void Add(std::uint32_t first, std::uint32_t count);
    // Adds every run of other (none may overlap these runs).
    void Add(const SectorRuns& other);

private:
    std::map<std::uint64_t, std::uint64_t> runs_;  // first -> end
};

}  // namespace DrvLib
