// ISOReadBudget: the work that reading the ISO 9660 file systems of one disc
// may take, counted over all its readings together: sectors read, directory
// records decoded, tree nodes made and Rock Ridge continuation bytes.
//
// Each limit bounds what a hostile image can demand; none is reached by a
// real disc. The defaults are sized for the largest disc whose file system is
// read back here: a full single-layer BD-R (12,219,392 sectors, 25 GB) of
// small files, read three times (ISO 9660, Joliet and Rock Ridge names):
// - about 12 million files (one sector each) in some 10^5 directories: 12M
//   records and nodes per reading, 36M for the three;
// - directory sectors: a Rock Ridge record of 100-250 bytes gives about 1.5M
//   sectors per reading; continuation areas (SUSP 5.1: long names, symbolic
//   links, ACLs and extended attributes) add at most one read per record;
// - continuation bytes: up to about 300 per record with ACLs and extended
//   attributes, 3.6 GB for the Rock Ridge reading.
// Besides, each reading may take no more continuation bytes than it is given
// when it starts: twice the bytes of the track, as a real image stores every
// continuation area once inside its track (and reads charge their sectors).
// A budget that runs out ends the reading that was running, which keeps what
// it had read; every later reading ends at once.
#pragma once

#include <cstdint>

namespace DrvLib {

struct ISOReadLimits {
    std::uint64_t sectors = std::uint64_t{64} << 20;           // 64M sectors (128 GiB of reads)
    std::uint64_t records = std::uint64_t{64} << 20;           // 64M directory records
    std::uint64_t nodes = std::uint64_t{48} << 20;             // 48M files and directories
    std::uint64_t continuationBytes = std::uint64_t{6} << 30;  // 6 GiB of continuation areas
};

// What the readings took so far. Sectors are those asked of the drive;
// continuation bytes count every area's bytes and, for an area that had to
// be read, the bytes of its sectors.
struct ISOReadWork {
    std::uint64_t sectors = 0;
    std::uint64_t records = 0;
    std::uint64_t nodes = 0;
    std::uint64_t continuationBytes = 0;
};

class ISOReadBudget {
public:
    explicit ISOReadBudget(const ISOReadLimits& limits = ISOReadLimits()) : limits_(limits) {}

    // Each takes the work and answers true while it stays within its limit;
    // work that would pass the limit is not taken, the budget is spent from
    // then on and one log line says which limit was reached. A spent budget
    // reads no more: sectors, records and continuation bytes are refused,
    // while nodes for what was read are still made up to their limit.
    bool TakeSectors(std::uint64_t count);
    bool TakeRecord();
    bool TakeNode();
    bool TakeContinuationBytes(std::uint64_t count);
    // A reading starts: it may take at most continuationBytes of continuation
    // areas (and no more than the image's limit leaves).
    void StartReading(std::uint64_t continuationBytes);

    bool IsSpent() const { return spent_; }
    const ISOReadWork& Used() const { return used_; }
    const ISOReadLimits& Limits() const { return limits_; }

private:
    bool Take(std::uint64_t& used, std::uint64_t limit, std::uint64_t count, const char* what);

    ISOReadLimits limits_;
    ISOReadWork used_;
    std::uint64_t readingLimit_ = UINT64_MAX;
    std::uint64_t readingUsed_ = 0;
    bool spent_ = false;
};

}  // namespace DrvLib
