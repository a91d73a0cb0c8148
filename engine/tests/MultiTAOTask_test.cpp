// Several CD tracks in one session, track at once, through the emulated
// recorder: packets stop at track boundaries, each track is closed and the
// next one starts at the recorder's next writable address with its own page.
#include <gtest/gtest.h>

#include "engine/cache/DataProjectCacher.h"
#include "engine/jobs/TaskList.h"
#include "engine/tests/EngineTestSupport.h"
#include "engine/tests/WriteTestSupport.h"
#include "engine/write/MultiTAOTask.h"
#include "filesystems/image/BurnItemList.h"
#include "foundation/ResultCode.h"

using namespace Projects;
using Testing::MediumKind;

namespace {

struct TrackSource {
    std::uint32_t sectors;
    std::uint8_t blockType;
};

struct MultiRun {
    int result;
    std::vector<std::vector<std::uint8_t>> data;  // per track
    std::vector<std::string> sequence;
};

MultiRun WriteTracks(writetest::EmulatedRig& rig, const std::vector<TrackSource>& sources, bool testWrite)
{
    enginetest::TestSink sink;
    BurnItemList items;
    std::vector<TAOTrackInfo> tracks;
    MultiRun run;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        run.data.push_back(enginetest::Pattern(sources[i].sectors * 2352ull, 10 + static_cast<unsigned>(i)));
        items.Append(new enginetest::MemoryItem("track", run.data.back(), 2352, sources[i].sectors));
        TAOTrackInfo track(sources[i].blockType);
        track.sectors = sources[i].sectors;
        tracks.push_back(track);
        total += run.data.back().size();
    }
    WriteParams params;
    params.testWrite = testWrite;
    params.finalize = true;
    rig.device->GetCurrentWriteSpeed(&params.writeSpeed);
    TaskList list(false, false, &sink);
    auto* task = new writetest::NoWait<MultiTAOTask>(CreateDataProjectCacher(8u << 20, total, &items, &sink), params,
                                                     &sink, KString(""), tracks);
    list.AddTask(task);
    rig.recorder->ClearLog();
    run.result = task->Run(rig.device.get());
    run.sequence = writetest::WriteSequence(rig.recorder->GetLog());
    return run;
}

}  // namespace

TEST(MultiTAOTaskTest, AudioTracksAreClosedOneByOneAtTheirBoundaries)
{
    // 37 sectors: the second ring slot of 27 holds the last 10 of track 1 and
    // the first 17 of track 2, which go out at track 2's own address.
    const std::vector<TrackSource> sources = {{37, 0}, {40, 0}, {20, 0}};
    writetest::EmulatedRig rig(MediumKind::CdR);
    const MultiRun run = WriteTracks(rig, sources, false);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(writetest::Join(run.sequence),
              "PAGE WRITE SYNC CLOSE1 PAGE WRITE SYNC CLOSE1 PAGE WRITE SYNC CLOSE1 SYNC CLOSE2 PAGE SYNC PAGE");

    std::vector<const Testing::MediumTrack*> written;
    for (const Testing::MediumTrack& t : rig.Medium().GetTracks()) {
        if (!t.invisible)
            written.push_back(&t);
    }
    ASSERT_EQ(written.size(), sources.size());
    std::uint8_t sector[2352];
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written[i]->control & 0x04, 0);  // audio
        if (i > 0) {
            EXPECT_GT(written[i]->start, written[i - 1]->start + static_cast<std::int32_t>(sources[i - 1].sectors));
        }
        for (std::uint32_t s = 0; s < sources[i].sectors; ++s) {
            ASSERT_TRUE(rig.Medium().ReadSector(written[i]->start + static_cast<std::int32_t>(s), sector));
            ASSERT_EQ(std::memcmp(sector, run.data[i].data() + s * 2352ull, 2352), 0) << s;
        }
    }
    EXPECT_TRUE(rig.Medium().GetSessions().front().closed);
}

// A recorder that stays busy for several polls after each CLOSE TRACK: the
// next track waits for it instead of failing to read its address.
TEST(MultiTAOTaskTest, TheNextTrackWaitsUntilTheRecorderHasClosedTheLastOne)
{
    Testing::DriveModel model = Testing::QuickDrive();
    model.progressSteps = 6;
    writetest::EmulatedRig rig(MediumKind::CdR, 0, model);
    const MultiRun run = WriteTracks(rig, {{30, 0}, {12, 0}, {20, 0}}, false);
    ASSERT_EQ(run.result, 0);
    int written = 0;
    for (const Testing::MediumTrack& t : rig.Medium().GetTracks())
        written += t.invisible ? 0 : 1;
    EXPECT_EQ(written, 3);
}

TEST(MultiTAOTaskTest, TestWriteSendsEveryTrackWithTheTestBitAndClosesNothing)
{
    writetest::EmulatedRig rig(MediumKind::CdR);
    const MultiRun run = WriteTracks(rig, {{30, 0}, {12, 0}}, true);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(writetest::Join(run.sequence), "PAGE WRITE PAGE WRITE SYNC PAGE SYNC PAGE");
    EXPECT_EQ(rig.Medium().GetDiscStatus(), Testing::DiscStatus::Empty);
    const auto pages = rig.device->Pages();
    ASSERT_GE(pages.size(), 2u);
    EXPECT_NE(pages[0][2] & 0x10, 0);
    EXPECT_NE(pages[1][2] & 0x10, 0);
}

TEST(MultiTAOTaskTest, TestWriteOnARecorderWithoutTestWritingIsRefused)
{
    Testing::DriveModel model = Testing::QuickDrive();
    model.testWrite = false;
    writetest::EmulatedRig rig(MediumKind::CdRw, 0, model);
    const MultiRun run = WriteTracks(rig, {{30, 0}}, true);
    EXPECT_EQ(run.result, Result::NotSupported);
    for (const std::string& token : run.sequence)
        EXPECT_EQ(token.find("WRITE"), std::string::npos);
}

// A track whose data the recorder does not flush, or that it does not close,
// ends the session there with the recorder's error: no later track is written
// after it and the session is not closed.
TEST(MultiTAOTaskTest, ARefusedTrackFlushOrClosingEndsTheJob)
{
    struct Case {
        const char* name;
        std::uint8_t opcode;
        const char* sequence;
    };
    const Case cases[] = {
            {"flush", 0x35, "PAGE WRITE PAGE PAGE"},
            {"closing", 0x5B, "PAGE WRITE SYNC SYNC PAGE SYNC PAGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writetest::EmulatedRig rig(MediumKind::CdR);
        Testing::Fault fault;
        fault.opcode = c.opcode;
        fault.sense = Testing::SenseCode{0x03, 0x0C, 0x00};  // write error
        fault.count = -1;
        rig.recorder->InjectFault(fault);
        const MultiRun run = WriteTracks(rig, {{37, 0}, {40, 0}}, false);
        EXPECT_EQ(run.result, Result::SenseWriteError);
        EXPECT_EQ(writetest::Join(run.sequence), c.sequence);
        EXPECT_FALSE(rig.Medium().GetSessions().front().closed);
    }
}
