// The medium, session and track records, index positions, ISRC, CD database
// identifier and CD-Text of a disc through the exported functions: an audio
// CD written session at once into an emulated recorder, checked against what
// libcdio's cd-info reads from the same disc exported as BIN/CUE and against
// libdiscid's identifier; the tracks and indexes of a BIN/CUE image read
// through the image-file drive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/tests/DiscExportSupport.h"
#include "foundation/ResultCode.h"
#include "testing/devices/ImageFixtures.h"

using namespace disctest;

namespace {

// Burns a three-track audio disc, then asks for the same facts twice: through the exported calls,
// and through the burn's own specification, cd-info or libdiscid. Both outside tools are required
// before the rig is built. The checks after the burn only read, so they share one disc.
TEST(DiscReadingTest, AnAudioCDIsDescribedAsCdInfoAndLibdiscidSeeIt)
{
    QLN_REQUIRE_TOOLS("cd-info");
    QLN_REQUIRE_PYTHON_MODULES("libdiscid");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    const daotest::DiscSpec disc = daotest::DiscNamed("audio");
    std::vector<std::vector<std::uint8_t>> sources;
    ASSERT_EQ(0, rig.BurnCD(disc, &sources));
    // The list holds one more entry than the disc has tracks: starts[0] to starts[2] are the track
    // starts and starts.back() is where the last track ends. The session size and the identifier
    // below both rely on that extra entry.
    const std::vector<std::int32_t> starts = daotest::TrackStarts(disc);

    // The medium.
    MediumInformation medium;
    ASSERT_EQ(0, GetMediumInformation(-1, &medium));
    EXPECT_STREQ(medium.mediumTypeName, "CD-R");
    EXPECT_EQ(medium.mediumType, 2);
    EXPECT_EQ(medium.discStatus, 2);
    EXPECT_EQ(medium.firstTrack, 1);
    EXPECT_EQ(medium.lastTrack, 3);
    EXPECT_EQ(medium.lastSession, 1);
    EXPECT_STREQ(medium.mcn, disc.mcn);
    EXPECT_EQ(medium.freeSpace, 0.0);

    // Session and tracks, their addresses as cd-info reads the disc.
    SessionInformation session;
    ASSERT_EQ(0, GetSessionInformation(-1, 1, &session));
    EXPECT_EQ(session.isLastSession, 1);
    EXPECT_EQ(session.firstTrack, 1);
    EXPECT_EQ(session.lastTrack, 3);
    EXPECT_EQ(session.startAddress, starts[0]);
    EXPECT_EQ(session.size, starts.back() - starts[0]);
    const std::string bin = rig.dir.Path("audio.bin"), cue = rig.dir.Path("audio.cue");
    // cd-info cannot open the emulated drive, so the medium is written out as BIN/CUE first. The
    // tool runs once here and its output is searched for each track in the loop.
    ASSERT_TRUE(Testing::MediumImage::ExportBinCue(*rig.drive->GetMedium(), bin, cue));
    const std::string info =
            RunTool({"cd-info", "--no-header", "--no-device-info", "--no-cddb", "--no-analyze", "--cue-file", cue})
                    .Output();
    for (int t = 1; t <= 3; ++t) {
        SCOPED_TRACE(t);
        TrackInformation track;
        ASSERT_EQ(0, GetTrackInformation(-1, t, &track));
        EXPECT_EQ(track.track, t);
        EXPECT_EQ(track.session, 1);
        EXPECT_EQ(track.mode, 0);
        EXPECT_EQ(track.startAddress, starts[t - 1]);
        // cd-info prints addresses with six digits. A start of 300 becomes "  000300 ", and the
        // blanks around it keep the digits from matching inside a longer number.
        char lsn[32];
        std::snprintf(lsn, sizeof lsn, "  %06d ", track.startAddress);
        EXPECT_NE(info.find(lsn), std::string::npos) << info;
        int format = -1;
        ASSERT_EQ(0, GetTrackFormatEx(-1, t, &format));
        EXPECT_EQ(format, 0);
    }
    // The disc ends at track 3, so number 9 must be refused as a bad parameter.
    TrackInformation none;
    EXPECT_EQ(Result::BadParameter, GetTrackInformation(-1, 9, &none));

    // Track 2: index 0 (a pregap of 75), 1 and 2 (100 sectors in).
    int count = 0;
    // With no buffer the call only reports how many positions there are. The count of 0 passed in
    // is therefore no error here, while a real buffer that is too small is one, as the call with a
    // count of 2 shows.
    ASSERT_EQ(0, GetTrackIndexes(-1, 2, nullptr, &count));
    EXPECT_EQ(count, 3);
    int positions[3] = {};
    count = 2;
    EXPECT_EQ(Result::BadParameter, GetTrackIndexes(-1, 2, positions, &count));
    // The count is both capacity and answer, so it is set again rather than relying on what the
    // refused call left in it.
    count = 3;
    ASSERT_EQ(0, GetTrackIndexes(-1, 2, positions, &count));
    EXPECT_EQ(count, 3);
    // Positions are disc addresses, not offsets into the track, and index 0 lies before the
    // track's start address. If track 2 started at 1000, the three would be 925, 1000 and 1100.
    EXPECT_EQ(positions[0], starts[1] - 75);
    EXPECT_EQ(positions[1], starts[1]);
    EXPECT_EQ(positions[2], starts[1] + 100);

    // The ISRC: exactly 12 characters, nothing after them.
    char isrc[16];
    // The fill makes every byte the call writes visible. Because no terminating zero is expected,
    // the text has to be taken with an explicit length of 12; reading it as a C string would run
    // on into the fill.
    std::memset(isrc, '#', sizeof isrc);
    ASSERT_EQ(0, GetTrackISRC(-1, 1, isrc));
    EXPECT_EQ(std::string(isrc, 12), disc.tracks[0].isrc);
    EXPECT_EQ(isrc[12], '#');

    // The CD database identifier equals libdiscid's.
    std::string offsets;
    // libdiscid counts from the start of the two-second lead-in, 150 sectors before address 0, so
    // starts of 0 and 1000 are passed as 150 and 1150. The last entry is left out because it goes
    // in separately as the disc's end. Python accepts the comma left at the end of the list.
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
        offsets += std::to_string(starts[i] + 150) + ",";
    const std::string script = "import libdiscid; print(libdiscid.put(1, 3, " + std::to_string(starts.back() + 150) +
                               ", [" + offsets + "]).freedb_id)";
    std::string expected = qlntest::RunPython(script).out;
    // Python's print ends the line, and the line ending would make the comparison fail.
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
        expected.pop_back();
    char id[16] = {};
    ASSERT_EQ(0, GetMediumFreedbId(-1, id));
    EXPECT_EQ(std::string(id), expected);
    EXPECT_EQ(std::strlen(id), 8u);

    // CD-Text: the disc's and the tracks' titles (type 2).
    int handle = -7;
    ASSERT_EQ(0, ReadCDText(-1, &handle));
    ASSERT_GE(handle, 0);
    char text[64];
    int length = sizeof text;
    ASSERT_EQ(0, GetCDTextDiskTagString(handle, 2, text, &length));
    EXPECT_STREQ(text, disc.title);
    // The length carries the buffer's capacity in and may be changed by the call, so it is
    // restored before each further read.
    length = sizeof text;
    ASSERT_EQ(0, GetCDTextTrackTagString(handle, 2, 2, text, &length));
    EXPECT_STREQ(text, disc.tracks[1].title);
    // A null buffer with length 0 asks for the space needed, which includes the terminating zero:
    // a title of 5 characters needs 6.
    length = 0;
    EXPECT_EQ(0, GetCDTextTrackTagString(handle, 1, 2, nullptr, &length));
    EXPECT_EQ(length, static_cast<int>(std::strlen(disc.tracks[0].title)) + 1);
    length = sizeof text;
    // The handle is open and the buffer large enough, so the refusal comes from the tag type 6
    // alone.
    EXPECT_EQ(Result::NotAllowed, GetCDTextTrackTagString(handle, 1, 6, text, &length));
    EXPECT_EQ(0, CloseCDTextHandle(handle));
    length = sizeof text;
    // Once closed, the handle is refused both for reading and for a second close.
    EXPECT_EQ(Result::InvalidHandle, GetCDTextTrackTagString(handle, 1, 2, text, &length));
    EXPECT_EQ(Result::InvalidHandle, CloseCDTextHandle(handle));
}

// The order matters: the drive starts empty, so the checks for a missing medium must come before
// the burn that gives it a disc.
TEST(DiscReadingTest, ADiscWithoutCDTextAndWithoutMediumAnswerSo)
{
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    MediumInformation medium;
    EXPECT_EQ(Result::NoMedium, GetMediumInformation(-1, &medium));
    TrackInformation track;
    EXPECT_EQ(Result::NoMedium, GetTrackInformation(-1, 1, &track));
    char name[64] = {};
    // Asked straight after a failed call, so that there is an error whose recorder can be named.
    ASSERT_EQ(0, GetErrorDeviceName(name, sizeof name));
    EXPECT_NE(std::string(name), "");
    EXPECT_EQ(Result::BadRequest, GetTrackInformation(3, 1, &track));
    // The drive is still empty here, yet the null record is reported instead of the missing
    // medium.
    EXPECT_EQ(Result::BadParameter, GetTrackInformation(-1, 1, nullptr));

    std::vector<std::vector<std::uint8_t>> sources;
    ASSERT_EQ(0, rig.BurnCD(daotest::Discs().front(), &sources));  // the data disc: no CD-Text
    // The start value 5 looks like a valid handle, so the check for -1 proves that a failed read
    // overwrites it.
    int handle = 5;
    EXPECT_EQ(Result::CDTextNotFound, ReadCDText(-1, &handle));
    EXPECT_EQ(handle, -1);
    ASSERT_EQ(0, GetTrackInformation(-1, 1, &track));
    EXPECT_EQ(track.mode, 1);
    EXPECT_EQ(track.fileSystems, 0);  // pattern data, no file system
}

TEST(DiscReadingTest, TheImageFileDriveAnswersItsCueSheetsTracksAndIndexes)
{
    ScratchDir scratch;
    const std::string dir = scratch.Path("bincue");
    ASSERT_TRUE(qlntest::MakeFixture("bincue", dir));
    const qlntest::FixtureLayout layout = qlntest::ReadFixtureLayout(dir);
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    ASSERT_EQ(0, SetReadDevice('>'));
    // Selector -2 in the calls below names the read recorder, which is now the image file.
    ASSERT_EQ(0, SetImageFilePath((dir + "/disc.cue").c_str()));
    for (std::size_t i = 0; i < layout.tracks.size(); ++i) {
        SCOPED_TRACE(i + 1);
        TrackInformation track;
        ASSERT_EQ(0, GetTrackInformation(-2, static_cast<int>(i + 1), &track));
        EXPECT_EQ(track.startAddress, layout.tracks[i].start);
        EXPECT_EQ(track.size, layout.tracks[i].size);
        // Only audio against data is compared, because a data track may have any mode other than
        // 0.
        EXPECT_EQ(track.mode == 0, layout.tracks[i].audio);
    }
    for (const auto& [number, expected] : layout.indexes) {
        SCOPED_TRACE(number);
        // Eight slots go in as the capacity and the count comes back as the number filled. Cutting
        // the vector to that count lets one comparison check both the number of indexes and their
        // values.
        std::vector<int> positions(8);
        int count = static_cast<int>(positions.size());
        // Track numbers count from 1 and the layout's vector from 0. A data track is refused even
        // though the buffer is large enough.
        if (!layout.tracks[static_cast<std::size_t>(number) - 1].audio) {
            EXPECT_EQ(Result::NotAllowed, GetTrackIndexes(-2, number, positions.data(), &count));
            continue;
        }
        ASSERT_EQ(0, GetTrackIndexes(-2, number, positions.data(), &count));
        positions.resize(static_cast<std::size_t>(count));
        EXPECT_EQ(positions, std::vector<int>(expected.begin(), expected.end()));
    }
}

}  // namespace
