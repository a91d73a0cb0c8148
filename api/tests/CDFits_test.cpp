// Every project that writes a CD is refused at Prepare when its disc does
// not fit the medium, with 145 ("Too much data for this mode") and a log
// line giving both sizes: a CUE project, a RAW project and a Video CD onto
// the image recorder, whose CD holds what a CD's times address (the lead-out
// at 89:59:74, LBA 404,849), and an audio disc written track at once whose
// tracks fit but whose pauses, which the recorder writes between them, do
// not. One sector less fits; onto a CD-R, written track at once with the
// run-out the recorder writes behind each track, it burns and closes. The
// fixtures are sparse files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "api/tests/DiscTestSupport.h"
#include "foundation/ResultCode.h"
#include "testing/support/MpegFixtures.h"

namespace {

using namespace disctest;

constexpr std::int64_t kLargestCD = 404849;  // the last lead-out start a CD's times address
constexpr std::int64_t kPause = 150;         // the recorder's pause in front of a track written track at once

int NoSectors(int, void*, unsigned, unsigned* delivered, void*)
{
    *delivered = 0;
    return 0;
}

class CDFitsTest : public CDProjectTest {
protected:
    // The disc's extent that Prepare's refusal logs: -1 for none.
    std::int64_t RefusedExtent(const std::string& log, std::int64_t medium = kLargestCD)
    {
        std::smatch match;
        if (!std::regex_search(log, match,
                               std::regex("Error: Too much data for this mode: the disc takes (\\d+) sectors, the "
                                          "medium holds (\\d+)")))
            return -1;
        EXPECT_EQ(std::to_string(medium), match[2].str());
        return std::stoll(match[1].str());
    }
    // The RAW structure of one Mode 1 track of the sectors, the host giving
    // their user data.
    static void SetOneDataTrack(std::int64_t sectors)
    {
        RAWTrackEntry entry{};
        entry.Track = 1;
        entry.Index = 1;
        entry.SectorType = 1;  // Mode 1
        entry.HostParts = 0x04;
        entry.Length = static_cast<std::int32_t>(sectors);
        ASSERT_EQ(0, SetRAWStructure(&entry, 1));
    }
};

// The table: each project just over and just under the image recorder's CD;
// the Video CD's extent is first read from its refusal by a CD-R of one
// sector, and its MPEG file then grows by whole sectors of zeros (2324
// bytes of Form 2 each) to reach the bound.
TEST_F(CDFitsTest, ADiscLongerThanTheImageRecordersCDIsRefusedAtPrepare)
{
    Start(true);
    const std::string bin = dir.Write("disc.bin", "");
    const std::string cue =
            dir.Write("disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    const std::string image = dir.Path("out/image.cue");
    std::filesystem::create_directories(dir.Path("out"));
    ASSERT_EQ(0, SetRAWDataEventCallback(&NoSectors, nullptr));

    // Each project of the extent: its type, write method and content.
    const auto cueSheet = [&](std::int64_t extent) {
        ASSERT_EQ(0, truncate(bin.c_str(), static_cast<off_t>(extent * 2352)));
        ASSERT_EQ(0, AddSource(cue));
    };
    const auto raw = [&](std::int64_t extent) { SetOneDataTrack(extent); };
    // Two tracks of the extent less the recorder's pause between them (the
    // second of the shortest length a track has, four seconds).
    const auto audio = [&](std::int64_t extent) {
        WriteSilentWave(dir.Path("one.wav"), static_cast<std::uint64_t>(extent - kPause - 300) * 588);
        WriteSilentWave(dir.Path("two.wav"), 300 * 588);
        ASSERT_EQ(0, AddSource(dir.Path("one.wav")));
        ASSERT_EQ(0, AddSource(dir.Path("two.wav")));
    };
    struct Row {
        const char* name;
        int project;
        int writeMethod;
        std::function<void(std::int64_t)> fill;
    } rows[] = {
            {"a CUE project", QLN_PROJECT_CUE, QLN_WRITE_DAO, cueSheet},
            {"a RAW project", QLN_PROJECT_RAW, QLN_WRITE_DAO, raw},
            {"a RAW project track at once", QLN_PROJECT_RAW, QLN_WRITE_TAO, raw},
            {"an audio disc track at once", QLN_PROJECT_AUDIO, QLN_WRITE_TAO, audio},
    };
    for (const Row& row : rows) {
        for (const std::int64_t extent : {kLargestCD + 1, kLargestCD}) {
            SCOPED_TRACE(std::string(row.name) + " of " + std::to_string(extent) + " sectors");
            UseImageRecorder(image);
            ASSERT_EQ(0, CreateProject(row.project, -1));
            ASSERT_EQ(0, SetOptions(Options(row.writeMethod)));
            row.fill(extent);
            ClearProcessLog();
            const bool over = extent > kLargestCD;
            EXPECT_EQ(over ? Result::TooMuchDataForMode : 0, Prepare());
            EXPECT_EQ(over ? extent : -1, RefusedExtent(SavedLog()));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out/image.bin")));
}

// Track at once onto a CD-R the recorder ends each track with its two
// run-out sectors, begins the next behind a pregap of 150, and closes the
// session with the lead-out behind the last run-out: the largest disc
// Prepare takes (its tracks, pregaps and run-outs reaching the last possible
// start of the lead-out) burns and closes with its lead-out there, and one
// sector more is refused with both sizes. Audio discs of one track and of
// two, and a RAW project's one data track.
TEST_F(CDFitsTest, ATrackAtOnceDiscReachingTheCDRsLastLeadOutBurns)
{
    constexpr std::int64_t kCapacity = 4000;  // the last possible start of the lead-out
    Start();
    ASSERT_EQ(0, SetBurnDevice('D'));
    // The tracks of the sectors in all, the second of the shortest length a
    // track has; the recorder's pregap and run-outs come on top.
    const auto audio = [&](int count) {
        return [this, count](std::int64_t sectors) {
            const std::int64_t second = count == 2 ? 300 : 0;
            WriteSilentWave(dir.Path("one.wav"), static_cast<std::uint64_t>(sectors - second) * 588);
            ASSERT_EQ(0, AddSource(dir.Path("one.wav")));
            if (count == 2) {
                WriteSilentWave(dir.Path("two.wav"), static_cast<std::uint64_t>(second) * 588);
                ASSERT_EQ(0, AddSource(dir.Path("two.wav")));
            }
        };
    };
    const auto raw = [&](std::int64_t sectors) {
        const std::string data = dir.Path("raw.dat");
        qlntest::WriteFile(data, "");
        ASSERT_EQ(0, truncate(data.c_str(), static_cast<off_t>(sectors * 2048)));
        ASSERT_EQ(0, AddSource(data));
        SetOneDataTrack(sectors);
    };
    struct Row {
        const char* name;
        int project;
        int tracks;
        std::function<void(std::int64_t)> fill;
    } rows[] = {
            {"an audio disc of one track", QLN_PROJECT_AUDIO, 1, audio(1)},
            {"an audio disc of two tracks", QLN_PROJECT_AUDIO, 2, audio(2)},
            {"a RAW project", QLN_PROJECT_RAW, 1, raw},
    };
    for (const Row& row : rows) {
        const std::int64_t most = kCapacity - 150 * (row.tracks - 1) - 2 * row.tracks;
        for (const std::int64_t sectors : {most + 1, most}) {
            SCOPED_TRACE(std::string(row.name) + " of " + std::to_string(sectors) + " sectors");
            drive->InsertMedium(Testing::MediumKind::CdR, static_cast<std::uint32_t>(kCapacity));
            ASSERT_EQ(0, CreateProject(row.project, -1));
            ASSERT_EQ(0, SetOptions(Options(QLN_WRITE_TAO)));
            row.fill(sectors);
            ClearProcessLog();
            if (sectors > most) {
                EXPECT_EQ(Result::TooMuchDataForMode, Prepare());
                EXPECT_EQ(kCapacity + 1, RefusedExtent(SavedLog(), kCapacity));
                continue;
            }
            EXPECT_EQ("", BurnAndWait());
            const Testing::EmulatedMedium& medium = *drive->GetMedium();
            ASSERT_EQ(1u, medium.GetSessions().size());
            EXPECT_TRUE(medium.GetSessions()[0].closed);
            EXPECT_EQ(kCapacity, medium.GetSessions()[0].leadOutStart);
            EXPECT_EQ(static_cast<std::size_t>(row.tracks), medium.GetTracks().size());
        }
    }
}

// A Video CD (disc at once) and a Super Video CD (track at once, the
// tracks' pregaps and the last track's run-out counted) onto CD-Rs: the
// extent the refusal by a CD-R of one sector gives is refused by a CD-R of a
// sector less and fits a CD-R of that size, where the disc is written, the
// recorder taking no lead-out beyond its capacity.
TEST_F(CDFitsTest, AVideoCDLongerThanTheCDRIsRefusedAtPrepare)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    Start();
    events.RegisterVideoScans();
    const struct {
        int project;
        qlntest::MpegKind kind;
        int writeMethod;
    } rows[] = {
            {QLN_PROJECT_VIDEO_CD, qlntest::MpegKind::PalVcd, QLN_WRITE_DAO},
            {QLN_PROJECT_SUPER_VIDEO_CD, qlntest::MpegKind::PalSvcd, QLN_WRITE_TAO},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.project == QLN_PROJECT_VIDEO_CD ? "a Video CD" : "a Super Video CD");
        const std::string mpeg = dir.Path("track" + std::to_string(row.project) + ".mpg");
        ASSERT_TRUE(qlntest::MakeMpeg(mpeg, row.kind, 0.5));
        // Prepare's answer onto a CD-R of the capacity, and the sizes its
        // log gives.
        const auto prepare = [&](std::uint32_t capacity) {
            drive->InsertMedium(Testing::MediumKind::CdR, capacity);
            EXPECT_EQ(0, SetBurnDevice('D'));
            EXPECT_EQ(0, CreateProject(row.project, -1));
            EXPECT_EQ(0, SetOptions(Options(row.writeMethod)));
            EXPECT_EQ(0, AddSource(mpeg));
            EXPECT_EQ(0, events.WaitForScan());
            ClearProcessLog();
            const int result = Prepare();
            std::smatch match;
            const std::string log = SavedLog();
            std::regex_search(log, match, std::regex("the disc takes (\\d+) sectors, the medium holds (\\d+)"));
            return std::make_pair(result, match.empty() ? std::string() : match[1].str() + "/" + match[2].str());
        };
        const auto [tooSmall, sizes] = prepare(1);
        ASSERT_EQ(Result::TooMuchDataForMode, tooSmall) << sizes;
        const auto extent = static_cast<std::uint32_t>(std::stoul(sizes.substr(0, sizes.find('/'))));
        EXPECT_EQ(std::make_pair(static_cast<int>(Result::TooMuchDataForMode),
                                 std::to_string(extent) + "/" + std::to_string(extent - 1)),
                  prepare(extent - 1));
        EXPECT_EQ(std::make_pair(0, std::string()), prepare(extent));
        EXPECT_EQ("", BurnAndWait());
    }
}

}  // namespace
