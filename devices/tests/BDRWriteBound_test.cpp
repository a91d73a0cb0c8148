// The bound a BD-R session keeps of what it may have written: its record,
// read back for the state it was kept for, and the clusters a side file its
// commit left in the temporary side file records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "devices/image/BDRWriteBound.h"
#include "foundation/ByteOrder.h"

using namespace DrvLib;

namespace {

constexpr std::uint64_t kSeal = 0x1234567890ABCDEFull;

BDRWriteBound Kept(std::uint32_t ranges)
{
    BDRWriteBound bound;
    bound.Clear(kSeal);
    for (std::uint32_t i = 0; i < ranges; ++i)
        bound.Widen(i * 100, i * 100, i * 100 + 50);
    return bound;
}

// Whether the bound takes every cluster of the medium.
bool TakesEvery(const BDRWriteBound& bound)
{
    for (std::uint32_t c = 0; c < BDRDiscState::kMaxClusters; c += 997) {
        if (!bound.Covers(c))
            return false;
    }
    return bound.Covers(BDRDiscState::kMaxClusters - 1);
}

// A record read back for the state of seal: whether it is whole, and the
// bound it leaves.
std::pair<bool, BDRWriteBound> ReadBack(const std::vector<std::uint8_t>& record, std::uint64_t seal)
{
    BDRWriteBound read;
    std::vector<std::uint8_t> room(BDRWriteBound::kRoom, 0);
    std::memcpy(room.data(), record.data(), std::min(record.size(), room.size()));
    const bool whole = read.Add(room.data(), room.size(), seal);
    return {whole, read};
}

TEST(BDRWriteBound, ARecordBoundsOnlyTheStateItWasKeptFor)
{
    const std::vector<std::uint8_t> record = Kept(2).Bytes();
    auto [whole, read] = ReadBack(record, kSeal);
    EXPECT_TRUE(whole);
    EXPECT_EQ(2u, read.Ranges().size());
    // Each from its first cluster, kMinClusters past it.
    EXPECT_TRUE(read.Covers(0) && read.Covers(32) && read.Covers(100));
    EXPECT_FALSE(read.Covers(33) || TakesEvery(read));
    // Kept for another state (or what the image held of it): nothing.
    std::tie(whole, read) = ReadBack(record, kSeal + 1);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(read.Ranges().empty());
    EXPECT_FALSE(TakesEvery(read) || read.Covers(0));
    // Torn: not whole.
    std::vector<std::uint8_t> torn = record;
    torn[20] ^= 1;
    EXPECT_FALSE(ReadBack(torn, kSeal).first);
    // The library before's record, of no state: its ranges.
    std::vector<std::uint8_t> earlier(8 + 8 + 8);
    std::memcpy(earlier.data(), "QLNW", 4);
    StoreLE32(earlier.data() + 4, 1);
    StoreLE32(earlier.data() + 8, 7);
    StoreLE32(earlier.data() + 12, 9);
    StoreLE64(earlier.data() + 16, BDRDiscState::Digest(earlier.data(), 16));
    std::tie(whole, read) = ReadBack(earlier, kSeal);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(read.Covers(8) && !read.Covers(9));
}

// Ranges too many for the room are kept as every cluster, for the state
// they were kept for: a record, not a torn one.
TEST(BDRWriteBound, RangesPastTheRoomAreKeptAsEveryCluster)
{
    const std::vector<std::uint8_t> record = Kept(BDRWriteBound::kRoom / 8).Bytes();
    ASSERT_LE(record.size(), BDRWriteBound::kRoom);
    auto [whole, read] = ReadBack(record, kSeal);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(TakesEvery(read));
    std::tie(whole, read) = ReadBack(record, kSeal + 1);
    EXPECT_TRUE(whole);
    EXPECT_FALSE(TakesEvery(read));
}

// What a cut side file records that the one in place leaves unrecorded.
TEST(BDRWriteBound, ACutSideFileBoundsWhatItRecordsPastTheOneInPlace)
{
    BDRDiscState inPlace;
    inPlace.tracks = {{0, 10, 3 * 32 - 1, 3}, {10, 20, BDRDiscState::kNone, 10}};
    inPlace.spare = {30, 5, 0, 30};
    BDRDiscState cut = inPlace;
    cut.tracks[0] = {0, 10, 5 * 32 - 1, 5};    // clusters 3 and 4 appended
    cut.tracks[1] = {10, 4, 11 * 32 - 1, 12};  // 10 and 11, and a track reserved behind
    cut.tracks.push_back({14, 16, 15 * 32 - 1, 16});
    cut.spare = {30, 5, 30 * 32 + 31, 31};
    BDRWriteBound bound;
    bound.TakeRecordedBy(cut, inPlace);
    std::vector<std::uint32_t> covered;
    for (std::uint32_t c = 0; c < 36; ++c) {
        if (bound.Covers(c))
            covered.push_back(c);
    }
    EXPECT_EQ((std::vector<std::uint32_t>{3, 4, 10, 11, 14, 15, 30}), covered);
}

}  // namespace
