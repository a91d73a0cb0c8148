// Network tags: CD database entries registered in the session and read by
// handle through the session and the exports; the table of contents of an
// audio CD as the CD database lookup starts from it.
#include <gtest/gtest.h>

#include <string>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/BlockingTask.h"
#include "api/tests/HostRig.h"
#include "cddb/client/FreeDBTagProvider.h"
#include "testing/cddb/LoopbackCddbServer.h"
#include "testing/support/ScratchDir.h"
#include "testing/MediumImage.h"

namespace {

// The two tracks are filled unevenly so that the fallbacks show: the first has no artist and must
// answer the disc's, the second has its own artist but no extended info, which must read back
// empty and not as the disc's.
DiscEntry TwoTrackEntry()
{
    DiscEntry entry;
    entry.category = KString("rock");
    entry.discId = KString("0c07ce02");
    entry.artist = KString("Disc Artist");
    entry.title = KString("Disc Title");
    entry.discLength = 2000;
    entry.revision = 3;
    entry.year = 1999;
    entry.submittedVia = KString("loopback 1.0");
    entry.genre = KString("Rock");
    entry.extendedInfo = KString("About the disc");
    TrackEntry first;
    first.frameOffset = 150;
    first.title = KString("First");
    first.extendedInfo = KString("About the first");
    TrackEntry second;
    second.frameOffset = 21052;
    second.artist = KString("Guest");
    second.title = KString("Second");
    entry.tracks = {first, second};
    return entry;
}

// Hands the text back as the result and the code through the pointer, so a test can compare both
// after one call.
std::string DiskTag(NewSDK::Quillon& session, int handle, int type, int* code)
{
    // A fresh string for each call: an empty result beside a non-zero code cannot be text left
    // from an earlier one.
    KString text;
    *code = session.GetNetworkDiskTagString(handle, type, &text);
    return text.ToUtf8();
}

// The per-track counterpart of DiskTag; track numbers start at 1.
std::string TrackTag(NewSDK::Quillon& session, int handle, int track, int type, int* code)
{
    KString text;
    *code = session.GetNetworkTrackTagString(handle, track, type, &text);
    return text.ToUtf8();
}

TEST(NetworkTags, GettersByTypeForTheDiscAndItsTracks)
{
    apitest::HostRig rig;
    rig.StartObject();
    int handle = -1;
    ASSERT_EQ(0, rig->AddNetworkTags(TwoTrackEntry(), &handle));
    EXPECT_EQ(0, handle);

    // The index is the type number: 0 to 6 are texts, 7 to 10 numbers (disc length, frame offset,
    // revision, year). The disc itself has no frame offset and answers "0" for type 8.
    const char* disc[] = {"rock",           "0c07ce02", "Disc Artist", "Disc Title", "loopback 1.0", "Rock",
                          "About the disc", "2000",     "0",           "3",          "1999"};
    const char* track1[] = {"rock", "0c07ce02", "Disc Artist", "First", "loopback 1.0", "Rock", "About the first",
                            "2000", "150",      "3",           "1999"};
    // Guest replaces the disc's artist here, while category, id, submitter, genre, length,
    // revision and year still come from the disc.
    const char* track2[] = {"rock", "0c07ce02", "Guest", "Second", "loopback 1.0", "Rock",
                            "",     "2000",     "21052", "3",      "1999"};
    for (int type = 0; type <= 10; ++type) {
        int code = -1;
        EXPECT_EQ(disc[type], DiskTag(*rig, handle, type, &code)) << type;
        EXPECT_EQ(0, code);
        EXPECT_EQ(track1[type], TrackTag(*rig, handle, 1, type, &code)) << type;
        EXPECT_EQ(0, code);
        EXPECT_EQ(track2[type], TrackTag(*rig, handle, 2, type, &code)) << type;
        EXPECT_EQ(0, code);
        // Starts at -1, so the 0 expected for a text type shows that the getter writes the value
        // even when it refuses.
        int value = -1;
        // The string getters serve all eleven types, the integer getters just 7 to 10. Type 9
        // reads as "3" and as 3; type 3, a title, answers 1 and value 0.
        const int expectedCode = type >= 7 ? 0 : 1;
        EXPECT_EQ(expectedCode, rig->GetNetworkDiskTagInt(handle, type, &value)) << type;
        EXPECT_EQ(type >= 7 ? std::stoi(disc[type]) : 0, value) << type;
        EXPECT_EQ(expectedCode, rig->GetNetworkTrackTagInt(handle, 2, type, &value)) << type;
        EXPECT_EQ(type >= 7 ? std::stoi(track2[type]) : 0, value) << type;
    }
}

TEST(NetworkTags, UnknownTypesTracksAndHandles)
{
    apitest::HostRig rig;
    rig.StartObject();
    int handle = -1;
    ASSERT_EQ(0, rig->AddNetworkTags(TwoTrackEntry(), &handle));
    int code = -1;
    int value = -1;
    // The neighbours of the valid range 0 to 10.
    for (int type : {-1, 11}) {
        EXPECT_EQ("", DiskTag(*rig, handle, type, &code));
        EXPECT_EQ(1, code);
        EXPECT_EQ(1, rig->GetNetworkTrackTagInt(handle, 1, type, &value));
    }
    // The entry has tracks 1 and 2, so 0 and 3 lie just outside. Type 7 is the disc's length, the
    // same for both tracks, yet a wrong track number is still refused.
    for (int track : {0, -1, 3}) {
        EXPECT_EQ("", TrackTag(*rig, handle, track, 3, &code)) << track;
        EXPECT_EQ(1, code) << track;
        EXPECT_EQ(1, rig->GetNetworkTrackTagInt(handle, track, 7, &value)) << track;
        EXPECT_EQ(0, value);
    }
    // Handle 1 is the next one to be given out and is still unknown here. An unknown handle has a
    // code of its own, 490, apart from the 1 for a bad type or track.
    for (int unknown : {-1, 1, 1000}) {
        EXPECT_EQ("", DiskTag(*rig, unknown, 0, &code));
        EXPECT_EQ(490, code);
        EXPECT_EQ(490, rig->GetNetworkTrackTagInt(unknown, 1, 7, &value));
        EXPECT_EQ(490, rig->CloseNetworkTagsHandle(unknown));
    }

    // Handles count up and are never given out again.
    EXPECT_EQ(0, rig->CloseNetworkTagsHandle(handle));
    EXPECT_EQ(490, rig->CloseNetworkTagsHandle(handle));
    EXPECT_EQ(490, rig->GetNetworkDiskTagInt(handle, 7, &value));
    int next = -1;
    // An entry without any fields can be registered too. Its artist is an empty text with code 0,
    // so the code, not the text, tells a missing value from a refused request.
    ASSERT_EQ(0, rig->AddNetworkTags(DiscEntry(), &next));
    EXPECT_EQ(1, next);
    EXPECT_EQ("", DiskTag(*rig, next, 2, &code));
    EXPECT_EQ(0, code);
}

struct NetworkTagExports : apitest::HostTest {
    void SetUp() override { Start(); }
};

TEST_F(NetworkTagExports, TagStringRuleAndPointerChecks)
{
    int handle = -1;
    // Registered through the session and read below through the exports: one handle serves both.
    ASSERT_EQ(0, NewSDK::GetQuillon()->AddNetworkTags(TwoTrackEntry(), &handle));

    // A null buffer asks for the length needed, terminator included: 10 characters and 1 make 11.
    int length = 0;
    EXPECT_EQ(0, GetNetworkDiskTagString(handle, 3, nullptr, &length));
    EXPECT_EQ(11, length);  // "Disc Title" and its terminator
    char buffer[32] = "untouched";
    // One byte too few: the call answers 1 and leaves the buffer as it was, with no shortened text
    // in it.
    length = 10;
    EXPECT_EQ(1, GetNetworkDiskTagString(handle, 3, buffer, &length));
    EXPECT_STREQ("untouched", buffer);
    length = 11;
    EXPECT_EQ(0, GetNetworkDiskTagString(handle, 3, buffer, &length));
    EXPECT_STREQ("Disc Title", buffer);
    EXPECT_EQ(11, length);
    // The length goes in as the room and comes out as the length used, so it is set again before a
    // call that needs the whole buffer.
    length = sizeof buffer;
    EXPECT_EQ(0, GetNetworkTrackTagString(handle, 1, 2, buffer, &length));
    EXPECT_STREQ("Disc Artist", buffer);
    // A missing track answers 1 like a short buffer does, but here the buffer is emptied.
    EXPECT_EQ(1, GetNetworkTrackTagString(handle, 3, 2, buffer, &length));
    EXPECT_STREQ("", buffer);
    length = 0;
    // Even an unknown handle yields a length: 1, the terminator of an empty text.
    EXPECT_EQ(490, GetNetworkDiskTagString(handle + 1, 0, nullptr, &length));
    EXPECT_EQ(1, length);

    int value = -1;
    EXPECT_EQ(0, GetNetworkTrackTagInt(handle, 2, 8, &value));
    EXPECT_EQ(21052, value);
    EXPECT_EQ(1, GetNetworkDiskTagInt(handle, 3, &value));
    EXPECT_EQ(0, value);

    // Handle, track and type are valid in these four calls, so code 2 can come just from the null
    // pointer.
    EXPECT_EQ(2, GetNetworkDiskTagString(handle, 0, buffer, nullptr));
    EXPECT_EQ(2, GetNetworkTrackTagString(handle, 1, 0, buffer, nullptr));
    EXPECT_EQ(2, GetNetworkDiskTagInt(handle, 7, nullptr));
    EXPECT_EQ(2, GetNetworkTrackTagInt(handle, 1, 7, nullptr));
    EXPECT_EQ(0, CloseNetworkTagsHandle(handle));
    EXPECT_EQ(490, CloseNetworkTagsHandle(handle));
}

// An audio CD of three tracks (starts 0, 300 and 750, lead-out 1200) as a
// BIN/CUE image.
std::string WriteAudioCd(const ScratchDir& dir)
{
    // Cue times are minutes, seconds and frames, 75 frames to the second: 00:04:00 is 4 * 75 = 300
    // and 00:10:00 is 750.
    dir.Write("audio.cue", "FILE \"audio.bin\" BINARY\n"
                           "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n"
                           "  TRACK 03 AUDIO\n    INDEX 01 00:10:00\n");
    // 1200 raw sectors of 2352 bytes. The cue sheet states no end, so the file's size sets the
    // lead-out and gives track 3 its 450 sectors.
    dir.Write("audio.bin", std::string(1200 * 2352, '\0'));
    return dir.Path("audio.cue");
}

TEST(NetworkTags, LookUpTheDiscInTheRecorderAndRegisterTheEntry)
{
    apitest::HostRig rig;
    rig.StartObject();
    EXPECT_EQ(nullptr, NewSDK::MakeCDTOCMatchParam(*rig, -1));  // no medium
    std::vector<std::uint32_t> addresses;
    EXPECT_EQ(23, rig->ReadTrackStartAddresses(-1, &addresses));
    EXPECT_EQ(3, rig->ReadTrackStartAddresses(5, &addresses));

    ScratchDir dir;
    std::string error;
    auto medium = Testing::MediumImage::LoadBinCue(WriteAudioCd(dir), Testing::MediumKind::CdRom, &error);
    ASSERT_NE(nullptr, medium) << error;
    rig.drive->InsertMedium(std::move(medium));
    // The list ends with the lead-out, so it has one address more than the disc has tracks.
    ASSERT_EQ(0, rig->ReadTrackStartAddresses(-1, &addresses));
    EXPECT_EQ((std::vector<std::uint32_t>{0, 300, 750, 1200}), addresses);
    const std::unique_ptr<CDTOCMatchParam> toc = NewSDK::MakeCDTOCMatchParam(*rig, -1);
    ASSERT_NE(nullptr, toc);
    // Each offset is the start address plus 150 frames (two seconds): 0, 300 and 750 become 150,
    // 450 and 900. The lead-out is left out here and goes into the disc length: (1200 + 150) / 75
    // = 18.
    EXPECT_EQ((std::vector<std::int32_t>{150, 450, 900}), toc->frameOffsets);
    EXPECT_EQ(18, toc->discLength);  // 1350 frames: 00:18:00

    cddbtest::LoopbackCddbServer server;
    // Offsets and length are those of the disc above. Just TTITLE1 names an artist in front of the
    // slash; the other tracks fall back to the one in DTITLE.
    server.entry = "# Track frame offsets:\r\n#\t150\r\n#\t450\r\n#\t900\r\n# Disc length: 18 seconds\r\n"
                   "DTITLE=Loopback Artist / Loopback Album\r\nTTITLE0=One\r\nTTITLE1=Guest / Two\r\nTTITLE2=Three\r\n";
    server.Start();
    FreeDBSettings settings;
    settings.serverHost = KString(server.Address().c_str());
    std::unique_ptr<ITagProvider> provider = MakeFreeDBTagProvider(settings);
    std::vector<std::unique_ptr<IMatch>> matches;
    ASSERT_TRUE(provider->Match(toc.get(), &matches));
    DiscEntry entry;
    ASSERT_TRUE(provider->Read(matches.front().get(), &entry));
    // The id follows from the offsets: the tracks start at seconds 2, 6 and 12, whose digits add
    // up to 2 + 6 + 1 + 2 = 11 (0b); the playing time is 18 - 2 = 16 (0010); 03 is the number of
    // tracks.
    EXPECT_EQ("cddb query 0b001003 3 150 450 900 18\n", server.Lines()[server.Lines().size() - 4]);

    int handle = -1;
    ASSERT_EQ(0, rig->AddNetworkTags(entry, &handle));
    int code = -1;
    EXPECT_EQ("Loopback Album", DiskTag(*rig, handle, 3, &code));
    EXPECT_EQ("Guest", TrackTag(*rig, handle, 2, 2, &code));
    EXPECT_EQ("Loopback Artist", TrackTag(*rig, handle, 3, 2, &code));
    EXPECT_EQ("900", TrackTag(*rig, handle, 3, 8, &code));
}

}  // namespace
