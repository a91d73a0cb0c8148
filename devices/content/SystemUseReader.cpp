/*
 * Collects the system-use bytes of one directory record into a single buffer and searches such
 * buffers for entries. The record's own area is appended first; the CE entries in it name further
 * areas on the disc, which are read, appended and searched for CE entries in turn. Reads go
 * through a small cache of the sectors read last and, when there is a budget, are charged to it
 * before the device is asked. The cache changes with reads, so one reader must not be used from
 * two threads at once.
 */
#include "devices/content/SystemUseReader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include "devices/content/ISOReadBudget.h"
#include "devices/content/SectorRead.h"
#include "formats/iso9660/ISOLayout.h"
#include "foundation/KLogger.h"

namespace DrvLib {

using namespace ISOLayout;

namespace {

// The order must match Kind, because KindOf returns the index plus one: "CE" stands at index 9 and
// gives kCE = 10.
constexpr const char* kSignatures[] = {"PX", "PN", "SL", "NM", "CL", "PL", "RE", "TF",
                                       "SF", "CE", "PD", "SP", "ST", "ER", "ES"};

constexpr const char* kRockRidgeIds[] = {kRRIP1991AId, kRRIP112Id, kRRIP112ShortId};

}  // namespace

int SystemUseReader::KindOf(const std::uint8_t* signature)
{
    for (int i = 0; i < static_cast<int>(std::size(kSignatures)); ++i)
        if (signature[0] == kSignatures[i][0] && signature[1] == kSignatures[i][1])
            return i + 1;
    return kOther;
}

int SystemUseReader::FindSUSPEntry(int kind, const std::uint8_t* area, std::size_t length)
{
    // An entry at the very start gives 0 as well, so a caller that may pass null has to tell the
    // two cases apart itself.
    if (area == nullptr)
        return 0;
    SystemUseEntries entries(area, length);
    SystemUseEntries::Entry e;
    while (entries.Next(e))
        if (KindOf(e.bytes) == kind)
            return static_cast<int>(e.offset);
    return -1;
}

bool SystemUseReader::AnnouncesRockRidge(const std::uint8_t* area, std::size_t length)
{
    SystemUseEntries entries(area, length);
    SystemUseEntries::Entry e;
    while (entries.Next(e)) {
        if (!e.Is("ER") || e.length <= kERId)
            continue;
        // The identifier length comes from the disc, so it is cut to the bytes the entry really
        // has after its fixed part; the comparison below then stays inside the entry.
        const std::size_t idLength = std::min<std::size_t>(e.bytes[kERIdLength], e.length - kERId);
        for (const char* id : kRockRidgeIds) {
            const std::size_t n = std::strlen(id);
            // Only the beginning has to match: an identifier padded or continued after a known
            // name is accepted too.
            if (idLength >= n && std::memcmp(e.bytes + kERId, id, n) == 0)
                return true;
        }
    }
    return false;
}

bool SystemUseReader::ReadSystemUseArea(std::uint32_t sector, std::size_t offset, std::vector<std::uint8_t>& out,
                                        std::size_t skip)
{
    if (device_ == nullptr)
        return false;
    std::uint8_t bytes[kSectorSize];
    if (!ReadDataSectors(*device_, sector, 1, bytes))
        return false;
    return ReadSystemUseArea(bytes, offset, out, skip);
}

bool SystemUseReader::ReadSystemUseArea(const std::uint8_t* sectorBytes, std::size_t offset,
                                        std::vector<std::uint8_t>& out, std::size_t skip)
{
    const DirectoryRecord record(sectorBytes, kSectorSize, offset);
    if (!record.IsValid() || record.SystemUseLength() == 0)
        return false;
    // out may already hold bytes of the caller. The limits in FollowContinuations count from here,
    // not from the start of out.
    const std::size_t from = out.size();
    const std::size_t length = record.SystemUseLength();
    // With skip at or past the end of the area there are no entries to look through: the area is
    // copied whole and FollowContinuations finds nothing to follow.
    const std::size_t end = skip >= length ? length : SystemUseEntries::EntriesEnd(record.SystemUse(), length, skip);
    out.insert(out.end(), record.SystemUse(), record.SystemUse() + end);
    FollowContinuations(out, from, skip);
    return true;
}

void SystemUseReader::FollowContinuations(std::vector<std::uint8_t>& out, std::size_t from, std::size_t skip)
{
    // Areas still to walk for CE entries: [start, end) of out, and where the
    // entries begin in it.
    struct Pending {
        std::size_t start, end, entriesFrom;
    };
    // Worked off from the front, so areas are appended in the order their CE entries are met.
    // Offsets are kept rather than pointers, because out may be reallocated as it grows.
    std::vector<Pending> pending{{from, out.size(), from + skip}};
    std::set<std::pair<std::uint32_t, std::uint32_t>> visited;
    int followed = 0;

    while (!pending.empty()) {
        const Pending area = pending.front();
        pending.erase(pending.begin());
        if (area.entriesFrom >= area.end)
            continue;
        // The entries are copied first: appending to out moves its bytes.
        const std::vector<std::uint8_t> bytes(out.begin() + static_cast<std::ptrdiff_t>(area.entriesFrom),
                                              out.begin() + static_cast<std::ptrdiff_t>(area.end));
        SystemUseEntries entries(bytes.data(), bytes.size());
        SystemUseEntries::Entry e;
        while (entries.Next(e)) {
            if (!e.Is("CE") || e.length < kCEEntrySize)
                continue;
            const std::uint32_t block = LoadLE32(e.bytes + kCEBlock);
            const std::uint32_t offset = LoadLE32(e.bytes + kCEOffset);
            const std::uint32_t length = LoadLE32(e.bytes + kCELength);
            // An area is known by its block and offset together, since several areas can share a
            // sector. The pair is recorded before the read, so an area that failed is not tried
            // again either.
            if (!visited.insert({block, offset}).second) {
                KLogLevel(LogLevel::Normal,
                          "ISO 9660: continuation area %u/%u is chained twice; the loop is not followed", block,
                          offset);
                continue;
            }
            // The 33rd distinct area ends the walk, and areas of length zero count as well because
            // the test for them comes later. What was appended so far stays in out.
            if (++followed > kMaxContinuations || out.size() - from >= kMaxAreaBytes) {
                KLogLevel(LogLevel::Normal,
                          "ISO 9660: more than %d continuation areas or %u bytes of system use; the rest is left out",
                          kMaxContinuations, static_cast<unsigned>(kMaxAreaBytes));
                return;
            }
            if (length == 0)
                continue;
            // The sum is formed in 64 bits so that large values from the disc cannot wrap. Offset
            // 2000 with length 100 ends at byte 2100 and needs (2100 + 2047) / 2048 = 2 sectors.
            const std::uint64_t endByte = std::uint64_t{offset} + length;
            const std::uint64_t sectors = (endByte + kSectorSize - 1) / kSectorSize;
            // Bounding endByte by 64 KiB limits a read to 32 sectors, which keeps the 16-bit count
            // in ReadContinuation exact. The block test keeps the sector range within 32 bits.
            if (endByte > kMaxAreaBytes || block > UINT32_MAX - sectors || out.size() - from + length > kMaxAreaBytes) {
                KLogLevel(LogLevel::Normal, "ISO 9660: continuation area %u/%u of %u bytes is out of bounds", block,
                          offset, length);
                continue;
            }
            const std::uint8_t* data = ReadContinuation(block, static_cast<std::uint32_t>(sectors), length);
            if (data == nullptr) {
                // A spent budget ends the walk, while an unreadable area is only passed over and
                // the remaining CE entries are still followed.
                if (budget_ != nullptr && budget_->IsSpent())
                    return;
                KLogLevel(LogLevel::Normal, "ISO 9660: continuation area at sector %u cannot be read", block);
                continue;
            }
            const std::size_t start = out.size();
            const std::size_t end = SystemUseEntries::EntriesEnd(data + offset, length, 0);
            // The bytes are copied at once because data points into the cache, which the next
            // ReadContinuation may overwrite.
            out.insert(out.end(), data + offset, data + offset + end);
            pending.push_back({start, out.size(), start});
        }
    }
}

// A hit needs the whole range in the cache: with sectors 100 and 101 held, one sector from 101 is
// served, two from 101 are read anew. The pointer returned is to the start of block, so the caller
// adds its offset.
const std::uint8_t* SystemUseReader::ReadContinuation(std::uint32_t block, std::uint32_t sectors, std::uint32_t length)
{
    // Writers pack the continuation areas of the records of a directory one
    // after the other into shared sectors: the sectors read last serve the
    // next area that lies in them.
    const bool cached = cachedSectors_ != 0 && block >= cachedBlock_ && block - cachedBlock_ < cachedSectors_ &&
                        sectors <= cachedSectors_ - (block - cachedBlock_);
    // A read is charged with its sectors' bytes too, so that areas of a few
    // bytes each cannot make a read of every sector.
    const std::uint64_t charge = length + (cached ? 0 : std::uint64_t{sectors} * kSectorSize);
    // An area of 100 bytes in one new sector is charged 2148 bytes and one sector, but only 100
    // bytes when cached.
    if (budget_ != nullptr && (!budget_->TakeContinuationBytes(charge) || (!cached && !budget_->TakeSectors(sectors))))
        return nullptr;
    if (!cached) {
        cached_.resize(std::size_t{sectors} * kSectorSize);
        // The cache is marked empty before the read, since a failed read has already overwritten
        // its bytes; the marks are set again only on success.
        cachedSectors_ = 0;
        if (device_ == nullptr ||
            !ReadDataSectors(*device_, block, static_cast<std::uint16_t>(sectors), cached_.data()))
            return nullptr;
        cachedBlock_ = block;
        cachedSectors_ = sectors;
    }
    return cached_.data() + std::size_t{block - cachedBlock_} * kSectorSize;
}

}  // namespace DrvLib
