// Track content detection on discs made by outside tools (xorriso,
// genisoimage, mkudffs) in the emulated recorder, and the comparison of
// what a disc holds with what each project type writes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devices/content/ContentDetector.h"
#include "devices/content/TrackContent.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/SenseCode.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "records/ProjectTypes.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace DrvLib;
using Image = std::vector<std::uint8_t>;

// Bytes per sector in the images built here: sector n starts at n * kSector, so sector 16, where
// ISO 9660 volume descriptors begin, is at byte 32768.
constexpr std::size_t kSector = 2048;

// Images of every kind of track, made once for the whole suite.
class TrackContentTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        // Without the tools folder stays null; SetUp checks for the same tools before it looks at
        // folder.
        if (!qlntest::MissingTools({"xorriso", "genisoimage", "mkudffs"}).empty())
            return;
        folder = new ScratchDir();
        folder->MakeDir("src/sub");
        folder->Write("src/a.txt", "hello\n");
        folder->Write("src/sub/b.txt", "b\n");
        const std::string src = folder->Path("src");
        // -b with -no-emul-boot adds the El Torito boot record. A text file will do as the boot
        // image because nothing here starts from it.
        qlntest::RunToolOk({"xorriso", "-as", "mkisofs", "-R", "-J", "-b", "a.txt", "-no-emul-boot", "-o",
                            folder->Path("full.iso"), src});
        qlntest::RunToolOk({"genisoimage", "-quiet", "-o", folder->Path("plain.iso"), src});
        qlntest::RunToolOk({"genisoimage", "-quiet", "-R", "-J", "-udf", "-o", folder->Path("bridge.iso"), src});
        folder->Write("udf.img", "");
        // mkudffs formats a file of an existing size, so the empty file is first grown to 4 MiB,
        // which is 2048 sectors.
        std::filesystem::resize_file(folder->Path("udf.img"), 4 << 20);
        qlntest::RunToolOk({"mkudffs", "-b", "2048", "--media-type=hd", folder->Path("udf.img")});
    }
    static void TearDownTestSuite()
    {
        delete folder;
        // Resetting the pointer keeps the null check in SetUp meaningful if the suite is run again
        // in the same process.
        folder = nullptr;
    }

protected:
    void SetUp() override
    {
        // This has to come before the assertion: with a tool missing folder is null, and the
        // assertion would report a failure instead.
        QLN_REQUIRE_TOOLS("xorriso", "genisoimage", "mkudffs");
        ASSERT_NE(folder, nullptr);
    }

public:
    static Image Load(const char* name) { return ScratchDir::ReadBytes(folder->Path(name)); }

    // Sector 0 of the image carries the library's tag with these two bytes.
    static Image Tagged(Image image, char byte6, char byte7)
    {
        // ISO 9660 leaves sectors 0 to 15 to the system, so the tag does not disturb the volume
        // and a tagged image is still found as ISO 9660. An 'e' in byte 6 marks encryption and a
        // 'c' in byte 7 compression; the table in Tracks() uses ' ' and 'x' for "not set". The
        // image is passed by value, so the caller's copy is unchanged.
        std::memcpy(image.data(), "QLNSDK", 6);
        image[6] = static_cast<std::uint8_t>(byte6);
        image[7] = static_cast<std::uint8_t>(byte7);
        return image;
    }

private:
    static ScratchDir* folder;
};

ScratchDir* TrackContentTest::folder = nullptr;

// One disc image with the content that detection must find on it. The image is a function so that
// a file is loaded when a test reaches its row, not when the table is built. The name is also the
// key by which the compatibility test looks up its results, so names must stay unique and match
// that table exactly.
struct Track {
    const char* name;
    std::function<Image()> image;
    TrackContent content;
};

// Flags not given are false, so a row names just the kind and the flags it expects. The arguments
// are plain bools in a fixed order, which makes swapped ones easy to miss.
TrackContent Content(ContentKind kind, bool joliet = false, bool boot = false, bool rockRidge = false,
                     bool compressed = false, bool encrypted = false)
{
    TrackContent c;
    c.kind = kind;
    c.joliet = joliet;
    c.boot = boot;
    c.rockRidge = rockRidge;
    c.compressed = compressed;
    c.encrypted = encrypted;
    return c;
}

std::vector<Track> Tracks()
{
    // What some drives return for unwritten sectors: counter bytes and
    // blanks with the letters of "blank sector" between them.
    const std::uint8_t pattern[55] = {0x00, 0x20, 0x62, 0x20, 0x01, 0x20, 0x6C, 0x20, 0x02, 0x20, 0x61,
                                      0x20, 0x03, 0x20, 0x6E, 0x20, 0x04, 0x20, 0x6B, 0x20, 0x05, 0x20,
                                      0x20, 0x20, 0x06, 0x20, 0x73, 0x20, 0x07, 0x20, 0x65, 0x20, 0x08,
                                      0x20, 0x63, 0x20, 0x09, 0x20, 0x74, 0x20, 0x0A, 0x20, 0x6F, 0x20,
                                      0x0B, 0x20, 0x72, 0x20, 0x0C, 0x20, 0x0D, 0x20, 0x0E, 0x20, 0x0F};
    // 40 sectors reach well past sector 16, so detection can read the descriptor area. The pattern
    // lies in sector 5 with zero sectors around it, and the disc must still count as empty.
    Image blankPattern(40 * kSector, 0);
    std::memcpy(blankPattern.data() + 5 * kSector, pattern, sizeof pattern);
    blankPattern[5 * kSector + 100] = 0x5A;  // the rest of the sector does not matter
    Image emptyMedia(40 * kSector, 0);
    // The text starts at byte 8 of sector 16. The 'C' at byte 1 alone does not make the "CD001" of
    // an ISO 9660 descriptor.
    std::memcpy(emptyMedia.data() + 16 * kSector + 8, "EMPTY MEDIA", 11);
    emptyMedia[16 * kSector + 1] = 'C';  // not a descriptor: the text alone counts
    Image unknown(40 * kSector, 0);
    // The bytes run 3, 10, 17, 24 and so on and repeat every 256, so no sector is zero and none
    // carries a known descriptor or tag.
    for (std::size_t i = 0; i < unknown.size(); ++i)
        unknown[i] = static_cast<std::uint8_t>(i * 7 + 3);

    return {
            {"ISO 9660, Joliet, El Torito, Rock Ridge", [] { return TrackContentTest::Load("full.iso"); },
             Content(kContentISO9660, true, true, true)},
            {"plain ISO 9660", [] { return TrackContentTest::Load("plain.iso"); }, Content(kContentISO9660)},
            {"bridge", [] { return TrackContentTest::Load("bridge.iso"); },
             Content(kContentISOAndUDF, true, false, true)},
            {"UDF", [] { return TrackContentTest::Load("udf.img"); }, Content(kContentUDF)},
            {"compressed", [] { return TrackContentTest::Tagged(TrackContentTest::Load("plain.iso"), ' ', 'c'); },
             Content(kContentISO9660, false, false, false, true, false)},
            {"encrypted", [] { return TrackContentTest::Tagged(TrackContentTest::Load("plain.iso"), 'e', 'x'); },
             Content(kContentISO9660, false, false, false, false, true)},
            {"compressed and encrypted",
             [] { return TrackContentTest::Tagged(TrackContentTest::Load("plain.iso"), 'e', 'c'); },
             Content(kContentISO9660, false, false, false, true, true)},
            {"zero sectors", [] { return Image(40 * kSector, 0); }, Content(kContentEmpty)},
            {"blank-sector pattern", [blankPattern] { return blankPattern; }, Content(kContentEmpty)},
            {"EMPTY MEDIA", [emptyMedia] { return emptyMedia; }, Content(kContentEmpty)},
            {"unknown", [unknown] { return unknown; }, Content(kContentUnknown)},
    };
}

// Turns a content into text so that a failed comparison shows the differing flags by name, as in
// "kind 1 joliet boot"; the kind is printed as its number.
std::string Describe(const TrackContent& c)
{
    return "kind " + std::to_string(c.kind) + (c.joliet ? " joliet" : "") + (c.boot ? " boot" : "") +
           (c.rockRidge ? " rock-ridge" : "") + (c.compressed ? " compressed" : "") + (c.encrypted ? " encrypted" : "");
}

TEST_F(TrackContentTest, DetectsEveryKindOfTrack)
{
    for (const Track& t : Tracks()) {
        SCOPED_TRACE(t.name);
        // A new rig for each track keeps the command log to this one detection, which the read
        // count below relies on.
        qlntest::ImageDiscRig rig;
        rig.Insert(t.image());
        TrackContent found;
        ASSERT_EQ(DetectTrackContent(&rig.Device(), 0, found), 0);
        EXPECT_EQ(Describe(found), Describe(t.content));
        // Sector 0 and the descriptor area are read once.
        int reads = 0;
        // 0x28 is the READ(10) opcode. Only reads that start at sector 0 are counted, so reads of
        // later sectors do not matter here.
        for (const Testing::LoggedCommand& c : rig.Recorder().GetLog())
            if (c.cdb[0] == 0x28 && c.Lba() == 0)
                ++reads;
        EXPECT_EQ(reads, 1);
    }
}

TEST_F(TrackContentTest, TrackInformationCarriesTheFileSystemFlags)
{
    InstallTrackContentDetection();
    qlntest::ImageDiscRig rig;
    rig.Insert(Load("full.iso"));
    TrackInfo info;
    // The marker must survive a request for the mode alone, which shows that the field is left
    // untouched unless it is asked for.
    info.fileSystems = 0xEE;
    ASSERT_EQ(GetTrackInfo(rig.Device(), 1, &info, TrackInfoFlags::kMode), 0);
    EXPECT_EQ(info.fileSystems, 0xEE);  // not asked for
    ASSERT_EQ(GetTrackInfo(rig.Device(), 1, &info, TrackInfoFlags::kAll), 0);
    EXPECT_EQ(info.fileSystems, TrackFileSystem::kISO9660 | TrackFileSystem::kJoliet | TrackFileSystem::kBootRecord |
                                        TrackFileSystem::kRockRidge);
    // The second disc goes into the same drive, so the answer must follow the new medium: the boot
    // flag of full.iso is gone.
    rig.Insert(Load("bridge.iso"));
    ASSERT_EQ(GetTrackInfo(rig.Device(), 1, &info, TrackInfoFlags::kAll), 0);
    EXPECT_EQ(info.fileSystems, 5 | TrackFileSystem::kJoliet | TrackFileSystem::kRockRidge);
}

TEST_F(TrackContentTest, TracksOfALaterSession)
{
    // Two sessions: a UDF volume at 0 and an ISO 9660 session behind it.
    Image disc = Load("udf.img");
    // The first sector behind the UDF image, 2048 for 4 MiB. The ISO descriptors, at sector 16 of
    // their own image, thus lie at 2064 on the disc and are found only if the search starts from
    // the track.
    const auto second = static_cast<std::int32_t>(disc.size() / kSector);
    const Image iso = Load("plain.iso");
    disc.insert(disc.end(), iso.begin(), iso.end());
    qlntest::ImageDiscRig rig;
    rig.Insert(disc, Testing::MediumKind::DvdR, {0, second});
    TrackContent found;
    // Track numbers count from 1, and 0 stands for the last track: 1 gives the UDF volume, 0 the
    // ISO 9660 session behind it.
    ASSERT_EQ(DetectTrackContent(&rig.Device(), 1, found), 0);
    EXPECT_EQ(found.kind, kContentUDF);
    ASSERT_EQ(DetectTrackContent(&rig.Device(), 0, found), 0);
    EXPECT_EQ(found.kind, kContentISO9660);

    // A track past the last one is empty, without reading a sector.
    rig.Recorder().ClearLog();
    ASSERT_EQ(DetectTrackContent(&rig.Device(), 3, found), 0);
    EXPECT_EQ(found.kind, kContentEmpty);
    for (const Testing::LoggedCommand& c : rig.Recorder().GetLog())
        EXPECT_NE(c.cdb[0], 0x28);
}

TEST_F(TrackContentTest, FailuresGiveResultCodes)
{
    qlntest::ImageDiscRig rig;
    TrackContent found;
    // A missing device is not an error: the result is 0 and the content is unknown.
    EXPECT_EQ(DetectTrackContent(nullptr, 0, found), 0);
    EXPECT_EQ(found.kind, kContentUnknown);

    rig.Recorder().InsertMedium(Testing::MediumKind::CdR);
    try {
        // A blank disc is reported by an exception, not by the returned code, so callers have to
        // be ready for both ways of failing.
        DetectTrackContent(&rig.Device(), 0, found);
        ADD_FAILURE() << "a disc without tracks was accepted";
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), Result::InvalidSessionNumber);
    }

    // Unreadable sectors only make the tests answer "not found"; the sense
    // of recorders holding different discs ends the detection.
    rig.Insert(Load("full.iso"));
    const Testing::Fault unreadable = Testing::Fault::Always(0x28, Testing::SenseCode{3, 0x11, 0});
    rig.Recorder().InjectFault(unreadable);
    // A result of 0 with an unknown kind can thus also mean that the sectors could not be read,
    // not just that their content is foreign.
    ASSERT_EQ(DetectTrackContent(&rig.Device(), 0, found), 0);
    EXPECT_EQ(found.kind, kContentUnknown);

    // The first fault answers every read, so it is removed before the second one is set.
    rig.Recorder().ClearFaults();
    Testing::Fault disagree = unreadable;
    disagree.sense = Testing::SenseCode{0, 0xFF, 0x01};
    rig.Recorder().InjectFault(disagree);
    // The leading :: picks the library's own SenseCode, not the emulator's type of the same name
    // used two lines above.
    EXPECT_EQ(DetectTrackContent(&rig.Device(), 0, found), SenseToErrorCode(::SenseCode(0, 0xFF, 0x01)));
}

// What the disc holds against what each project type writes.
TEST_F(TrackContentTest, SessionCompatibilityForEveryProjectType)
{
    std::map<std::string, TrackContent> found;
    for (const Track& t : Tracks()) {
        qlntest::ImageDiscRig rig;
        rig.Insert(t.image());
        // Indexing with [] creates the entry that detection fills. The comparison below uses at(),
        // so a misspelt track name throws instead of being compared with a default content.
        ASSERT_EQ(DetectTrackContent(&rig.Device(), 0, found[t.name]), 0) << t.name;
    }
    // The first number asks for compression, the second for encryption.
    const ContentFlags compress{1, 0}, encrypt{0, 1};
    // A null flags pointer means a project that neither compresses nor encrypts. The check decides
    // how strict the comparison is: {false, false} accepts the zero-filled track but answers
    // WrongMedium for a written one, while {true, true} also accepts compression or encryption on
    // the disc that the project does not use. It does not help the other way round: a compressing
    // project on an uncompressed disc stays a conflict. In the last row compression agrees, so
    // encryption decides.
    struct Case {
        const char* track;
        int projectType;
        const ContentFlags* flags;
        ContentCheck check;
        int result;
    } cases[] = {
            {"plain ISO 9660", QLN_PROJECT_ISO, nullptr, {}, 0},
            {"ISO 9660, Joliet, El Torito, Rock Ridge", QLN_PROJECT_ISO, nullptr, {}, 0},
            {"plain ISO 9660", QLN_PROJECT_UDF, nullptr, {}, Result::IncompatibleImportedSession},
            {"plain ISO 9660", QLN_PROJECT_ISO_UDF, nullptr, {}, Result::IncompatibleImportedSession},
            {"bridge", QLN_PROJECT_ISO_UDF, nullptr, {}, 0},
            {"bridge", QLN_PROJECT_ISO, nullptr, {}, Result::IncompatibleImportedSession},
            {"UDF", QLN_PROJECT_UDF, nullptr, {}, 0},
            {"UDF", QLN_PROJECT_BLURAY, nullptr, {}, 0},
            {"UDF", QLN_PROJECT_ISO, nullptr, {}, Result::IncompatibleImportedSession},
            {"unknown", QLN_PROJECT_ISO, nullptr, {}, Result::IncompatibleImportedSession},
            {"unknown", QLN_PROJECT_AUDIO, nullptr, {}, 0},  // an audio project writes no file system
            // nor does a mixed-mode one, as far as this check goes
            {"plain ISO 9660", QLN_PROJECT_MIXED_MODE, nullptr, {}, 0},
            {"zero sectors", QLN_PROJECT_ISO, nullptr, {false, false}, 0},
            {"plain ISO 9660", QLN_PROJECT_ISO, nullptr, {false, false}, Result::WrongMedium},
            {"compressed", QLN_PROJECT_ISO, nullptr, {}, Result::CompressionConflict},
            {"compressed", QLN_PROJECT_ISO, &compress, {}, 0},
            {"compressed", QLN_PROJECT_ISO, nullptr, {true, true}, 0},
            {"plain ISO 9660", QLN_PROJECT_ISO, &compress, {true, true}, Result::CompressionConflict},
            {"encrypted", QLN_PROJECT_ISO, nullptr, {}, Result::EncryptionConflict},
            {"encrypted", QLN_PROJECT_ISO, &encrypt, {}, 0},
            {"encrypted", QLN_PROJECT_ISO, nullptr, {true, true}, 0},
            {"compressed and encrypted", QLN_PROJECT_ISO, &compress, {}, Result::EncryptionConflict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.track) + " / project type " + std::to_string(c.projectType));
        const TrackContent expected = ExpectedTrackContent(c.projectType, c.flags);
        EXPECT_EQ(CheckTrackContent(found.at(c.track), expected, c.check), c.result);
    }
}

TEST(ExpectedTrackContentTest, KindByProjectTypeAndFlagsOnlyWhenSet)
{
    const std::map<int, ContentKind> kinds = {
            {QLN_PROJECT_AUDIO, kContentUnknown},
            {QLN_PROJECT_CUE, kContentUnknown},
            {QLN_PROJECT_ISO, kContentISO9660},
            {QLN_PROJECT_VIDEO_CD, kContentUnknown},
            {QLN_PROJECT_SUPER_VIDEO_CD, kContentUnknown},
            {QLN_PROJECT_DVD_VIDEO, kContentUnknown},
            {QLN_PROJECT_UDF, kContentUDF},
            {QLN_PROJECT_ISO_UDF, kContentISOAndUDF},
            {QLN_PROJECT_BLURAY, kContentUDF},
            {QLN_PROJECT_MIXED_MODE, kContentUnknown},
            {QLN_PROJECT_RAW, kContentUnknown},
    };
    // A project type added to the library without a row here changes the count and stops the test.
    ASSERT_EQ(kinds.size(), std::size_t{QLN_PROJECT_TYPE_COUNT});
    for (const auto& [type, kind] : kinds) {
        const TrackContent c = ExpectedTrackContent(type, nullptr);
        EXPECT_EQ(c.kind, kind) << type;
        EXPECT_FALSE(c.compressed || c.encrypted || c.joliet || c.boot || c.rockRidge);
    }
    // A flag counts as set for other nonzero values too, not just for 1: both 9 and 255 must come
    // out as true.
    const ContentFlags both{9, 255};
    const TrackContent c = ExpectedTrackContent(QLN_PROJECT_ISO, &both);
    EXPECT_TRUE(c.compressed && c.encrypted);
    EXPECT_EQ(ExpectedTrackContent(QLN_PROJECT_NONE, nullptr).kind, kContentUnknown);
    // Both file systems together make a bridge disc; with neither, the kind is unknown and not
    // empty.
    EXPECT_EQ(CombineContentKind(true, true), kContentISOAndUDF);
    EXPECT_EQ(CombineContentKind(false, false), kContentUnknown);
}

}  // namespace
