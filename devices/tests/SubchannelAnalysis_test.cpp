// Track indexes, pregaps and ISRCs of an audio disc found from the Q
// sub-channel of an emulated drive, and from the image-file drive's own
// description of an audio BIN/CUE image.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devices/image/VDImageDevice.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/SubchannelAnalysis.h"
#include "foundation/ResultCode.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/devices/ImageFixtures.h"
#include "testing/support/ScratchDir.h"

using namespace DrvLib;
using namespace qlntest;

namespace {

struct AudioTrack {
    int32_t start;
    int32_t size;
    int32_t pregap;
    std::vector<int32_t> indexes;  // starts of index 2 and up
    std::string isrc;
};

// A closed audio CD in the emulated drive; the Q sub-channel is made from
// the layout (position frames, and an ISRC frame at every address ending in 25).
void InsertAudioDisc(ImageDiscRig& rig, const std::vector<AudioTrack>& layout)
{
    auto medium = std::make_unique<Testing::EmulatedMedium>(Testing::MediumKind::CdRom);
    medium->SetBacking([](int32_t, uint8_t* out) {
        std::fill_n(out, 2352, uint8_t{0x11});
        return true;
    });
    std::vector<Testing::MediumTrack> tracks;
    for (size_t i = 0; i < layout.size(); ++i) {
        Testing::MediumTrack t;
        t.number = int(i + 1);
        t.start = layout[i].start;
        t.size = layout[i].size;
        t.pregap = layout[i].pregap;
        t.indexes = layout[i].indexes;
        t.isrc = layout[i].isrc;
        t.control = 0;
        t.dataMode = 0;
        tracks.push_back(t);
    }
    Testing::MediumSession session;
    session.leadOutStart = layout.back().start + layout.back().size;
    medium->SetClosedLayout(tracks, {session});
    rig.Recorder().InsertMedium(std::move(medium));
}

TrackInfo AudioTrackInfo(MMDevice& d, int number)
{
    TrackInfo info;
    EXPECT_EQ(GetTrackInfo(d, int16_t(number), &info, TrackInfoFlags::kMode), 0);
    return info;
}

TEST(SubchannelAnalysis, IndexesPregapsAndIsrcsOfAnAudioDisc)
{
    ImageDiscRig rig;
    InsertAudioDisc(rig, {{0, 1000, 150, {}, "USQLN2400001"},
                          {1150, 900, 150, {1400, 1600}, "GBQLN0512345"},
                          {2200, 500, 150, {2300}, ""},
                          {2850, 400, 150, {2900, 3000, 3100}, ""}});
    MMDevice& d = rig.Device();
    const struct {
        int track;
        std::vector<int32_t> positions;
        const char* isrc;
    } cases[] = {
            {1, {-150, 0}, "USQLN2400001"},
            {2, {1000, 1150, 1400, 1600}, "GBQLN0512345"},
            {3, {2050, 2200, 2300}, nullptr},
            {4, {2700, 2850, 2900, 3000, 3100}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        const TrackInfo track = AudioTrackInfo(d, c.track);
        ASSERT_EQ(track.mode, 0);
        int count = 0;
        EXPECT_EQ(GetTrackIndexCount(d, track, &count), 0);
        EXPECT_EQ(count, int(c.positions.size()));
        std::vector<int32_t> positions;
        EXPECT_EQ(GetTrackIndexPositions(d, track, &positions), 0);
        EXPECT_EQ(positions, c.positions);
        KString isrc;
        EXPECT_EQ(ReadTrackISRC(d, track, &isrc), c.isrc ? 0 : 1);
        if (c.isrc) {
            EXPECT_EQ(isrc, c.isrc);
        }
    }
    // A data track, or a track of size 0, is refused.
    TrackInfo data = AudioTrackInfo(d, 1);
    data.mode = 1;
    int count = 0;
    EXPECT_EQ(GetTrackIndexCount(d, data, &count), 1);
    TrackInfo empty = AudioTrackInfo(d, 1);
    empty.size = 0;
    std::vector<int32_t> positions;
    EXPECT_EQ(GetTrackIndexPositions(d, empty, &positions), 1);
    // A frame of another track where this one should be contradicts it.
    TrackInfo wrong = AudioTrackInfo(d, 2);
    wrong.trackNumber = 5;
    EXPECT_EQ(GetTrackIndexCount(d, wrong, &count), 143);
    // Position frames scanned from first to end.
    int index = 0, track = 0;
    int32_t sector = 0;
    EXPECT_EQ(ReadQPosition(d, 10, 5, &index, &track, &sector), QPosition::kBadRange);
    EXPECT_EQ(ReadQPosition(d, 1598, 1700, &index, &track, &sector), QPosition::kFound);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(track, 2);
    EXPECT_EQ(ReadQPosition(d, 125, 126, &index, &track, &sector), QPosition::kNoPositionFrame);  // an ISRC frame
}

// On the image-file drive the counts and positions are the image's own:
// indexes 0-3 of a BIN/CUE track exactly as its cue sheet gives them.
TEST(SubchannelAnalysis, ImageFileDriveAnswersFromItsCueSheet)
{
    ScratchDir scratch;
    ASSERT_TRUE(MakeFixture("bincue", scratch.Path("b")));
    VDImageDevice d(KString(scratch.Path("b/disc.bin").c_str()), true);
    const FixtureLayout expected = ReadFixtureLayout(scratch.Path("b"));
    for (int number : {2, 3}) {
        const TrackInfo track = AudioTrackInfo(d, number);
        int count = 0;
        EXPECT_EQ(GetTrackIndexCount(d, track, &count), 0);
        EXPECT_EQ(count, int(expected.indexes.at(number).size()));
        std::vector<int32_t> positions;
        EXPECT_EQ(GetTrackIndexPositions(d, track, &positions), 0);
        EXPECT_EQ(positions, expected.indexes.at(number));
    }
    // The image keeps no sub-channel: the ISRCs are its cue sheet's.
    KString isrc;
    EXPECT_EQ(ReadTrackISRC(d, AudioTrackInfo(d, 2), &isrc), 0);
    EXPECT_EQ(isrc.ToAnsi(), "USQLN2400001");
    EXPECT_EQ(ReadTrackISRC(d, AudioTrackInfo(d, 3), &isrc), Result::NotAllowed);
    // Its FLAGS DCP is the track's control nibble.
    EXPECT_EQ(AudioTrackInfo(d, 2).control, 0x02);
    EXPECT_EQ(AudioTrackInfo(d, 3).control, 0x00);
}

}  // namespace
