// The BD-R pseudo-overwrite image recorder: its side file, formatting,
// reservations, appends and replacements, and side files it must not trust.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/image/BDRImageDevice.h"
#include "devices/media/DiscReplies.h"
#include "foundation/ByteOrder.h"
#include "testing/support/ScratchDir.h"

using namespace DrvLib;

namespace {

std::vector<std::uint8_t> Cluster(std::uint8_t fill) { return std::vector<std::uint8_t>(32 * 2048, fill); }

bool WriteCluster(MMDevice& d, std::uint32_t cluster, std::uint8_t fill)
{
    auto data = Cluster(fill);
    CommandBuffer buffer(data.data(), static_cast<std::uint32_t>(data.size()));
    return d.Write10(cluster * 32, 32, &buffer);
}

// The first byte of each sector of [lba, lba + count).
std::vector<std::uint8_t> FirstBytes(MMDevice& d, std::uint32_t lba, std::uint16_t count)
{
    std::vector<std::uint8_t> data(count * 2048u);
    CommandBuffer buffer(data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_TRUE(d.Read10(lba, count, &buffer));
    std::vector<std::uint8_t> firsts;
    for (std::uint16_t i = 0; i < count; ++i)
        firsts.push_back(data[i * 2048u]);
    return firsts;
}

std::pair<int, int> Pair(MMDevice& d) { return {d.GetSenseData()[12], d.GetSenseData()[13]}; }

void WriteSide(const std::string& path, const std::vector<std::uint32_t>& words)
{
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        StoreLE32(bytes.data() + 4 * i, words[i]);
    qlntest::WriteFile(path, bytes.data(), bytes.size());
}

TEST(BDRImageDevice, SideFileBesideTheImage)
{
    EXPECT_EQ(BDRImageDevice::SidePathOf(KString("/data/disc.iso")), KString("/data/disc.bdi"));
    EXPECT_EQ(BDRImageDevice::SidePathOf(KString("/data/disc")), KString("/data/disc.bdi"));
    EXPECT_EQ(BDRImageDevice::SidePathOf(KString("/data/v1.2/disc")), KString("/data/v1.2/disc.bdi"));
    EXPECT_EQ(BDRImageDevice::SidePathOf(KString()), KString());
}

TEST(BDRImageDevice, FormatAppendOverwriteAndReserve)
{
    ScratchDir scratch;
    const KString path(scratch.Path("disc.iso").c_str());
    {
        BDRImageDevice d(path);
        EXPECT_EQ(MediumType::kBDR, d.GetMediumType().GetCode());
        EXPECT_TRUE(d.IsPOWFeatureCurrent());
        ASSERT_TRUE(d.FormatUnit(nullptr));
        EXPECT_FALSE(d.FormatUnit(nullptr));
        EXPECT_EQ(std::make_pair(0x30, 0x10), Pair(d));
        std::uint32_t last = 0, length = 0;
        ASSERT_TRUE(d.ReadCapacity(&last, &length));
        EXPECT_EQ(3199999u, last);
        TrackInformation track;
        ASSERT_TRUE(ReadTrackInfo(d, 1, &track));
        EXPECT_EQ(0u, track.Start());
        EXPECT_EQ(3200000u, track.Size());
        EXPECT_TRUE(track.NextWritableValid());
        EXPECT_EQ(0u, track.NextWritable());
        EXPECT_EQ(32u, track.Field(20));

        ASSERT_TRUE(WriteCluster(d, 0, 1));
        ASSERT_TRUE(WriteCluster(d, 1, 2));
        ASSERT_TRUE(ReadTrackInfo(d, 1, &track));
        EXPECT_EQ(63u, track.LastRecorded());
        EXPECT_EQ(64u, track.NextWritable());
        for (std::uint8_t c = 2; c < 10; ++c)
            ASSERT_TRUE(WriteCluster(d, c, static_cast<std::uint8_t>(c + 1)));
        EXPECT_FALSE(WriteCluster(d, 12, 9));  // beyond the next writable cluster
        EXPECT_EQ(std::make_pair(0x21, 0x00), Pair(d));

        // Cluster 0 again: the new data go to cluster 10 and reads follow.
        ASSERT_TRUE(WriteCluster(d, 0, 0x55));
        ASSERT_EQ(1u, d.GetReplacements().size());
        EXPECT_EQ(0u, d.GetReplacements()[0].overwritten);
        EXPECT_EQ(10u, d.GetReplacements()[0].replacement);
        EXPECT_EQ(std::vector<std::uint8_t>(32, 0x55), FirstBytes(d, 0, 32));
        // A read across two clusters follows each one.
        std::vector<std::uint8_t> across(16, 0x55);
        across.insert(across.end(), 16, 2);
        EXPECT_EQ(across, FirstBytes(d, 16, 32));

        ASSERT_TRUE(d.ReserveTrack(3200, true));
        ASSERT_EQ(2u, d.GetTracks().size());
        EXPECT_EQ(100u, d.GetTracks()[0].clusters);
        EXPECT_EQ(100u, d.GetTracks()[1].startCluster);
        EXPECT_EQ(99900u, d.GetTracks()[1].clusters);
        EXPECT_FALSE(d.ReserveTrack(3201, true));
        EXPECT_FALSE(d.ReserveTrack(64, true));  // not beyond the next writable cluster
    }
    // The state lives in the side file; the image holds the newest data at
    // each address.
    BDRImageDevice again(path);
    EXPECT_EQ(2u, again.GetTracks().size());
    ASSERT_EQ(1u, again.GetReplacements().size());
    EXPECT_EQ(std::vector<std::uint8_t>(32, 0x55), FirstBytes(again, 0, 32));
    const std::string image = ScratchDir::ReadAll(scratch.Path("disc.iso"));
    EXPECT_EQ(0x55, image.at(0));
}

// The end of a job: completing saves what the job recorded in the side
// file; a failed job removes the image and side file it created, and keeps
// an image it continued as the sessions before it left it.
TEST(BDRImageDevice, CompletingSavesTheSideFileDiscardingRemovesWhatItCreated)
{
    ScratchDir scratch;
    const KString kept(scratch.Path("kept.iso").c_str());
    {
        BDRImageDevice d(kept);
        ASSERT_TRUE(d.FormatUnit(nullptr));
        ASSERT_TRUE(WriteCluster(d, 0, 1));
        ASSERT_TRUE(WriteCluster(d, 1, 2));
        EXPECT_EQ(0, d.CompleteWriting());
    }
    {
        BDRImageDevice continued(kept);
        ASSERT_EQ(1u, continued.GetTracks().size());
        EXPECT_EQ(63u, continued.GetTracks()[0].lastRecorded);
        ASSERT_TRUE(WriteCluster(continued, 0, 3));
        continued.DiscardWriting();
    }
    // The replacement of the failed job is not recorded, and cluster 0 still
    // holds the first job's data, at its own address too.
    EXPECT_EQ(2u * 65536, ScratchDir::ReadAll(scratch.Path("kept.iso")).size());
    BDRImageDevice after(kept);
    EXPECT_TRUE(after.GetReplacements().empty());
    EXPECT_EQ(std::vector<std::uint8_t>(32, 1), FirstBytes(after, 0, 32));
    EXPECT_EQ(1, ScratchDir::ReadAll(scratch.Path("kept.iso")).at(0));

    // Until a session is recorded, the image with the side file in place
    // reads as before it (as after a crash); once it is, the replaced
    // cluster's newest data stands at its own address too.
    {
        BDRImageDevice continued(kept);
        ASSERT_TRUE(WriteCluster(continued, 0, 4));
        ASSERT_TRUE(WriteCluster(continued, 3, 5));  // appended behind the replacement (cluster 2)
        EXPECT_EQ(std::vector<std::uint8_t>(32, 4), FirstBytes(continued, 0, 32));
        BDRImageDevice meanwhile(kept);
        EXPECT_EQ(std::vector<std::uint8_t>(32, 1), FirstBytes(meanwhile, 0, 32));
        EXPECT_EQ(1, ScratchDir::ReadAll(scratch.Path("kept.iso")).at(0));
        EXPECT_EQ(0, continued.CompleteWriting());
    }
    BDRImageDevice recorded(kept);
    EXPECT_EQ(1u, recorded.GetReplacements().size());
    EXPECT_EQ(std::vector<std::uint8_t>(32, 4), FirstBytes(recorded, 0, 32));
    EXPECT_EQ(std::vector<std::uint8_t>(32, 5), FirstBytes(recorded, 96, 32));
    EXPECT_EQ(4, ScratchDir::ReadAll(scratch.Path("kept.iso")).at(0));

    BDRImageDevice failed(KString(scratch.Path("failed.iso").c_str()));
    ASSERT_TRUE(failed.FormatUnit(nullptr));
    ASSERT_TRUE(WriteCluster(failed, 0, 1));
    failed.DiscardWriting();
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("failed.iso")));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("failed.bdi")));
}

// The side file is rewritten whole beside the image: a link put at its path
// while the recorder works is replaced, its target left as it was, and the
// side file reads back.
TEST(BDRImageDevice, ALinkPutAtTheSideFileIsReplacedNotFollowed)
{
    ScratchDir scratch;
    const std::string victim = scratch.Write("victim.txt", "keep me");
    const KString image(scratch.Path("linked.iso").c_str());
    {
        BDRImageDevice d(image);
        ASSERT_TRUE(d.FormatUnit(nullptr));
        ASSERT_TRUE(WriteCluster(d, 0, 1));
        std::filesystem::remove(scratch.Path("linked.bdi"));
        std::filesystem::create_symlink(victim, scratch.Path("linked.bdi"));
        EXPECT_EQ(0, d.CompleteWriting());
    }
    EXPECT_EQ(ScratchDir::ReadAll(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(scratch.Path("linked.bdi")));
    BDRImageDevice again(image);
    ASSERT_EQ(1u, again.GetTracks().size());
    EXPECT_EQ(31u, again.GetTracks()[0].lastRecorded);
    // No temporary file is left beside them.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path("")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"linked.bdi", "linked.iso", "victim.txt"}));
}

// Replacements take a track's free clusters, then the spare area's; with
// neither left the write fails and nothing is written past them.
TEST(BDRImageDevice, AFullSpareAreaRefusesTheOverwrite)
{
    ScratchDir scratch;
    // One track of 2 clusters (nothing recorded), a spare area of 1 cluster.
    WriteSide(scratch.Path("full.bdi"), {1, 0, 2, 0xFFFFFFFF, 0, 4, 1, 0xFFFFFFFF, 4, 0});
    BDRImageDevice d(KString(scratch.Path("full.iso").c_str()));
    ASSERT_EQ(1u, d.GetTracks().size());
    ASSERT_TRUE(WriteCluster(d, 0, 1));
    ASSERT_TRUE(WriteCluster(d, 1, 2));
    ASSERT_TRUE(WriteCluster(d, 0, 3));  // into the spare area
    EXPECT_EQ(4u, d.GetReplacements().at(0).replacement);
    EXPECT_FALSE(WriteCluster(d, 1, 4));
    EXPECT_EQ(std::make_pair(0x32, 0x00), Pair(d));
    EXPECT_EQ(std::vector<std::uint8_t>(32, 2), FirstBytes(d, 32, 32));
}

// A side file whose counts pass its end or whose records contradict each
// other leaves the medium unformatted; nothing is read past the file.
TEST(BDRImageDevice, AContradictorySideFileIsNotTaken)
{
    ScratchDir scratch;
    const std::string side = scratch.Path("bad.bdi");
    const KString image(scratch.Path("bad.iso").c_str());
    const std::vector<std::vector<std::uint32_t>> cases = {
            {0xFFFFFFFF},                                                               // short
            {0x10000000, 0, 0, 0, 0, 0, 0},                                             // track count past the end
            {1, 0, 10, 0xFFFFFFFF, 0, 20, 5, 0xFFFFFFFF, 20, 0x40000000},               // replacement count
            {2, 0, 10, 0xFFFFFFFF, 0, 5, 10, 0xFFFFFFFF, 5, 20, 5, 0xFFFFFFFF, 20, 0},  // overlapping tracks
            {1, 0, 10, 0xFFFFFFFF, 99, 20, 5, 0xFFFFFFFF, 20, 0},                       // writable cluster outside
            {1, 0, 10, 0xFFFFFFFF, 0, 20, 5, 0xFFFFFFFF, 20, 1, 3, 77},                 // replacement outside
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        WriteSide(side, cases[i]);
        BDRImageDevice d(image);
        EXPECT_TRUE(d.GetTracks().empty()) << i;
        std::uint8_t info[kDiscInformationSize];
        ASSERT_TRUE(d.ReadDiscInformation(info));
        EXPECT_EQ(0, info[2] & 3) << i;
    }
}

// Side file words of tracks one cluster each from cluster 0, all recorded,
// then one open track to the end of the medium, the spare area and the
// replacements given.
std::vector<std::uint32_t> ManyTracks(std::uint32_t fullTracks,
                                      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& replacements)
{
    std::vector<std::uint32_t> words{fullTracks + 1};
    for (std::uint32_t c = 0; c < fullTracks; ++c)
        words.insert(words.end(), {c, 1, c * 32 + 31, 0xFFFFFFFF});
    words.insert(words.end(), {fullTracks, BDRImageDevice::kTrackClusters - fullTracks, 0xFFFFFFFF, fullTracks});
    words.insert(words.end(), {BDRImageDevice::kSpareStart, BDRImageDevice::kSpareClusters, 0xFFFFFFFF,
                               BDRImageDevice::kSpareStart});
    words.push_back(static_cast<std::uint32_t>(replacements.size()));
    for (const auto& [overwritten, replacement] : replacements)
        words.insert(words.end(), {overwritten, replacement});
    return words;
}

// Track numbers are 16-bit where they are reported: 65535 tracks are taken
// and reported whole, more are not taken, and no reservation makes more.
// Each overwrite takes the first track with a cluster left.
TEST(BDRImageDevice, TrackNumbersNeverPassSixteenBits)
{
    ScratchDir scratch;
    const std::string side = scratch.Path("many.bdi");
    const KString image(scratch.Path("many.iso").c_str());
    WriteSide(side, ManyTracks(BDRImageDevice::kMaxTracks, {}));
    ASSERT_TRUE(BDRImageDevice(image).GetTracks().empty());

    WriteSide(side, ManyTracks(BDRImageDevice::kMaxTracks - 1, {{3, BDRImageDevice::kSpareStart}}));
    BDRImageDevice d(image);
    ASSERT_EQ(d.GetTracks().size(), BDRImageDevice::kMaxTracks);
    std::uint8_t info[kDiscInformationSize];
    ASSERT_TRUE(d.ReadDiscInformation(info));
    EXPECT_EQ(info[6] | info[11] << 8, 0xFFFF);
    std::uint8_t record[kTrackInformationSize];
    ASSERT_TRUE(d.ReadTrackInformation(0xFFFF, record, 1));
    EXPECT_EQ(record[2] | record[32] << 8, 0xFFFF);
    EXPECT_FALSE(d.ReserveTrack(70000 * 32, true));
    EXPECT_EQ(Pair(d), std::make_pair(0x72, 0x05));

    ASSERT_TRUE(d.OpenImage(2));
    ASSERT_TRUE(WriteCluster(d, 5, 0x22));
    ASSERT_EQ(d.GetReplacements().size(), 2u);
    EXPECT_EQ(d.GetReplacements()[1].overwritten, 5u);
    EXPECT_EQ(d.GetReplacements()[1].replacement, BDRImageDevice::kMaxTracks - 1);  // the open track's first cluster
    EXPECT_EQ(FirstBytes(d, 5 * 32, 1), std::vector<std::uint8_t>{0x22});
}

}  // namespace
