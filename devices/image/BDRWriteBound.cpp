/*
 * Tracks which clusters a session may have written as half-open ranges, and turns them into a
 * digest-protected record and back. A session widens a range before it writes past it and stores
 * the record; later the record is parsed, its ranges are added, and clusters are tested against
 * them. Ranges may overlap or repeat, since a lookup needs only one that holds the cluster.
 */
#include "devices/image/BDRWriteBound.h"

#include <algorithm>
#include <cstring>

#include "foundation/ByteOrder.h"

namespace DrvLib {

namespace {

constexpr uint8_t kBoundMagic[4] = {'Q', 'L', 'N', 'S'};
// The record of journal formats 3 and 4: no state.
constexpr uint8_t kEarlierMagic[4] = {'Q', 'L', 'N', 'W'};
constexpr std::size_t kBoundHead = 16;  // the magic, the state, the count

}  // namespace

bool BDRWriteBound::Covers(uint32_t cluster) const
{
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [cluster](const Range& r) { return cluster >= r.first && cluster < r.end; });
}

void BDRWriteBound::Widen(uint32_t first, uint32_t cluster, uint32_t end)
{
    // Ranges are keyed by their first cluster, so later calls for an area grow the same range; a
    // new one starts out empty.
    auto range = std::find_if(ranges_.begin(), ranges_.end(), [first](const Range& r) { return r.first == first; });
    if (range == ranges_.end())
        range = ranges_.insert(ranges_.end(), Range{first, first});
    // The smaller of the two keeps the subtraction from wrapping when cluster lies before first.
    const uint64_t written = uint64_t{cluster} + 1 - std::min(first, cluster);
    // With first 100, cluster 100 gives 100 + 1 + 32 = 133, and cluster 199 gives 199 + 1 + 100 =
    // 300. The sums are 64-bit so that they cannot wrap before the cut to end.
    const uint64_t wanted = uint64_t{cluster} + 1 + std::max<uint64_t>(kMinClusters, written);
    // A range never shrinks, even when a lower cluster or a smaller end is passed.
    range->end = static_cast<uint32_t>(std::max<uint64_t>(range->end, std::min<uint64_t>(wanted, end)));
}

std::vector<uint8_t> BDRWriteBound::Bytes() const
{
    // Too many ranges for the room: every cluster, no range.
    const bool all = kBoundHead + 8 * ranges_.size() + 8 > kRoom;
    // 8189 ranges fill the room exactly (16 + 65512 + 8 = 65536); one more yields the 24-byte
    // record of every cluster.
    const std::size_t size = kBoundHead + (all ? 0 : 8 * ranges_.size()) + 8;
    std::vector<uint8_t> out(size);
    std::memcpy(out.data(), kBoundMagic, 4);
    StoreLE64(out.data() + 4, state_);
    StoreLE32(out.data() + 12, all ? kAllCount : static_cast<uint32_t>(ranges_.size()));
    for (std::size_t i = 0; !all && i < ranges_.size(); ++i) {
        StoreLE32(out.data() + kBoundHead + 8 * i, ranges_[i].first);
        StoreLE32(out.data() + kBoundHead + 4 + 8 * i, ranges_[i].end);
    }
    StoreLE64(out.data() + size - 8, BDRDiscState::Digest(out.data(), size - 8));
    return out;
}

bool BDRWriteBound::Add(const uint8_t* bytes, std::size_t size, uint64_t state)
{
    // The shortest record, an earlier one without ranges, takes 8 + 8 bytes.
    if (size < 16)
        return false;
    const bool earlier = std::memcmp(bytes, kEarlierMagic, 4) == 0;
    if (!earlier && std::memcmp(bytes, kBoundMagic, 4) != 0)
        return false;
    const std::size_t head = earlier ? 8 : kBoundHead;
    if (size < head + 8)
        return false;
    // The count is the last field of either head: at offset 4 in the earlier one, at 12 in the
    // other.
    const uint32_t stored = LoadLE32(bytes + head - 4);
    const bool all = !earlier && stored == kAllCount;
    const uint32_t count = all ? 0 : stored;
    // Bounding the count first keeps the length small and the digest's read inside the buffer.
    if (count > (kRoom - head - 8) / 8 || size < head + 8 + 8ull * count)
        return false;
    const std::size_t length = head + 8 * std::size_t{count};
    if (LoadLE64(bytes + length) != BDRDiscState::Digest(bytes, length))
        return false;
    // A whole record of another state is still a success, but adds nothing.
    if (!earlier && LoadLE64(bytes + 4) != state)
        return true;
    if (all)
        TakeAll();
    for (uint32_t i = 0; i < count; ++i)
        ranges_.push_back(Range{LoadLE32(bytes + head + 8 * i), LoadLE32(bytes + head + 4 + 8 * i)});
    return true;
}

bool BDRWriteBound::AddKept(const uint8_t* bytes, std::size_t size, uint64_t* state)
{
    *state = size >= kBoundHead && std::memcmp(bytes, kBoundMagic, 4) == 0 ? LoadLE64(bytes + 4) : 0;
    // Passing the record's own state makes the comparison in Add succeed.
    return Add(bytes, size, *state);
}

void BDRWriteBound::TakeRecordedBy(const BDRDiscState& cut, const BDRDiscState& inPlace)
{
    // Subtracts cut's gaps from those of inPlace, which relies on cut's being in ascending order:
    // a gap 100 to 200 in place, with 150 to 200 still open in cut, adds 100 to 150.
    const std::vector<std::pair<uint32_t, uint32_t>> unrecorded = cut.UnrecordedClusters();
    for (const auto& [first, end] : inPlace.UnrecordedClusters()) {
        uint32_t at = first;
        for (const auto& [from, to] : unrecorded) {
            if (to <= at || from >= end)
                continue;
            if (from > at)
                ranges_.push_back(Range{at, from});
            at = std::max(at, to);
        }
        if (at < end)
            ranges_.push_back(Range{at, end});
    }
}

}  // namespace DrvLib
