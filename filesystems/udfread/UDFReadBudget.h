// UDFReadBudget: the work that reading the UDF file system of one session
// may take: sectors read, descriptors decoded along the volume's chains
// (descriptor pointers, integrity extents, file set extents, allocation
// extents), allocation descriptors kept, file identifiers decoded and tree
// nodes made, and the bytes held at once for one table or directory.
//
// Each limit bounds what a hostile image can demand; none is reached by a
// real disc. The defaults are sized for the largest disc read back here: a
// full single-layer BD-R (12,219,392 sectors) of small files: some 12
// million files (one entry and one data sector each) in about 10^5
// directories whose identifiers fill about a million sectors:
// - sectors: 64M (entries, directories, tables and the metadata mirror);
// - chain steps: 64K descriptors along all chains together;
// - allocation descriptors: 64M (one or two per file, more for fragments);
// - identifiers and nodes: 48M;
// - bytes of one table or directory: 256 MiB (a directory of 4 million
//   long names; the allocation table of a full BD-R needs 49 MB).
// A budget that runs out ends the reading: the parser then answers no tree.
#pragma once

#include <cstdint>

namespace FileSys::UDFLib {

struct UDFReadLimits {
    std::uint64_t sectors = std::uint64_t{64} << 20;
    std::uint64_t chainSteps = std::uint64_t{64} << 10;
    std::uint64_t allocationDescriptors = std::uint64_t{64} << 20;
    std::uint64_t identifiers = std::uint64_t{48} << 20;
    std::uint64_t nodes = std::uint64_t{48} << 20;
    std::uint64_t tableBytes = std::uint64_t{256} << 20;
};

// What the reading took so far.
struct UDFReadWork {
    std::uint64_t sectors = 0;
    std::uint64_t chainSteps = 0;
    std::uint64_t allocationDescriptors = 0;
    std::uint64_t identifiers = 0;
    std::uint64_t nodes = 0;
    std::uint64_t largestTable = 0;  // the most bytes one table or directory asked for
};

class UDFReadBudget {
public:
    explicit UDFReadBudget(const UDFReadLimits& limits = UDFReadLimits()) : limits_(limits) {}

    // Each takes the work and answers true while it stays within its limit;
    // work that would pass the limit is not taken, the budget is spent from
    // then on (every later request is refused) and one log line says which
    // limit was reached.
    bool TakeSectors(std::uint64_t count);
    bool TakeChainStep();
    bool TakeAllocationDescriptor();
    bool TakeIdentifier();
    bool TakeNode();
    // One table or directory of this many bytes is to be held.
    bool AllowTable(std::uint64_t bytes);

    bool IsSpent() const { return spent_; }
    const UDFReadWork& Used() const { return used_; }
    const UDFReadLimits& Limits() const { return limits_; }

private:
    bool Take(std::uint64_t& used, std::uint64_t limit, std::uint64_t count, const char* what);

    UDFReadLimits limits_;
    UDFReadWork used_;
    bool spent_ = false;
};

}  // namespace FileSys::UDFLib
