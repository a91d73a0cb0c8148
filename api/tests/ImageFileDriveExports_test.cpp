// An image file chosen as the read device through the exports: the session
// opens it as a drive holding the disc the image describes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/DiscTestSupport.h"
#include "api/tests/HostRig.h"
#include "foundation/ResultCode.h"
#include "testing/devices/ImageFixtures.h"
#include "testing/support/ScratchDir.h"

namespace {

// A session without recorders: the image file is the only drive.
struct ImageFileDriveExports : apitest::HostTest {
    void SetUp() override
    {
        ASSERT_EQ(nullptr, NewSDK::GetQuillon());
        backend->Remove(node);
        Start();
    }

    // The blank medium the image holds for a project of type, set after
    // CreateProject (null: nothing), with nothing at the image path: check
    // is called with ">" and "#" in turn and what each reports of it.
    template <typename Check>
    static void OnTheBlankMediumOf(int type, const std::function<int()>& set, Check check)
    {
        ASSERT_EQ(0, CreateProject(type, -1));
        if (set) {
            ASSERT_EQ(0, set());
        }
        for (const int device : {-2, -1}) {
            SCOPED_TRACE(device == -2 ? "\">\"" : "\"#\"");
            MediumInformation medium;
            ASSERT_EQ(0, GetMediumInformation(device, &medium));
            check(device, medium);
        }
    }
};

// A data project compressed: its image is a DVD+RW's.
int Compressed()
{
    CompressEncrypt record;
    std::memset(&record, 0, sizeof record);
    record.Compress = 1;
    record.Encrypt = QLN_UNSET_BYTE;
    return SetCompressEncrypt(record);
}

// A Blu-ray project of UDF 2.60: its image is a BD-R's.
int Udf260() { return SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0); }

TEST_F(ImageFileDriveExports, EveryFormatAnswersAsADriveHoldingItsDisc)
{
    const struct {
        const char* fixture;
        const char* path;  // what the host names
    } formats[] = {
            {"bincue", "disc.cue"},   {"ccd", "disc.img"}, {"nrg-dao", "disc.nrg"}, {"cdi", "disc.cdi"},
            {"mds", "disc.mdf"},      {"pdi", "disc.pdi"}, {"gi", "disc.gi"},       {"b5i", "disc.b5i"},
            {"b6i-2048", "disc.b6i"}, {"dmg", "disc.dmg"}, {"mds-dvd", "disc.mdf"},
    };
    ASSERT_EQ(0, SetReadDevice('>'));
    char letter = 0;
    ASSERT_EQ(0, GetReadDevice(&letter));
    EXPECT_EQ(letter, '>');
    for (const auto& f : formats) {
        SCOPED_TRACE(f.fixture);
        const std::string folder = dir.Path(f.fixture);
        ASSERT_TRUE(qlntest::MakeFixture(f.fixture, folder));
        ASSERT_EQ(0, SetImageFilePath((folder + "/" + f.path).c_str()));
        uint8_t ready = 0;
        EXPECT_EQ(0, IsDeviceReady(-2, &ready));
        EXPECT_EQ(1, ready);
        char vendor[9] = {}, product[17] = {}, revision[5] = {};
        ASSERT_EQ(0, GetDeviceInformation(-2, vendor, product, revision));
        EXPECT_STREQ(vendor, "Qln SDK");
        EXPECT_STREQ(product, "Image Device");
        EXPECT_STREQ(revision, "0.1");
    }
    // A plain ISO image.
    const std::string iso = dir.Write("plain.iso", std::string(40 * 2048, '\0'));
    ASSERT_EQ(0, SetImageFilePath(iso.c_str()));
    uint8_t ready = 0;
    EXPECT_EQ(0, IsDeviceReady(-2, &ready));
    EXPECT_EQ(1, ready);
}

TEST_F(ImageFileDriveExports, AFileThatIsNoImageGivesItsResultCode)
{
    ASSERT_EQ(0, SetReadDevice('>'));
    ASSERT_EQ(0, SetImageFilePath(dir.Write("broken.nrg", "no footer here").c_str()));
    uint8_t ready = 0;
    EXPECT_EQ(15, IsDeviceReady(-2, &ready));
    char vendor[9] = {}, product[17] = {}, revision[5] = {};
    EXPECT_EQ(15, GetDeviceInformation(-2, vendor, product, revision));
    // A cue sheet whose BIN file is missing.
    dir.Write("lost.cue", "FILE \"elsewhere.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    dir.Write("lost.bin", std::string(2352 * 20, '\0'));
    ASSERT_EQ(0, SetImageFilePath(dir.Path("lost.cue").c_str()));
    EXPECT_EQ(18, IsDeviceReady(-2, &ready));
}

// Where no file is at the image path, ">" holds the blank medium that "#"
// would write there for the current project, and "#" reports the same: the
// medium the project's image recorder stands for (CD-RW but for the ISO 9660
// project compressed, DVD+RW, and the Blu-ray project, BD-RE for UDF 2.50
// and BD-R for 2.60); the room Prepare takes there: a CD written by cue
// sheet or track at once (audio, CUE, Video CD, mixed mode, RAW) as far as
// a CD's times address, the blank BD-R its capacity, a data CD or DVD image
// no limit of its own (2^32 - 1 sectors), the BD-RE image the track it
// stands for; blank, but for the BD-RE and DVD+RW, formatted media, which a
// drive reports complete while they hold nothing.
TEST_F(ImageFileDriveExports, WithoutAFileTheImageHoldsTheBlankMediumOfTheProject)
{
    ASSERT_EQ(0, EnableImageDevice(1));
    ASSERT_EQ(0, SetBurnDevice('#'));
    ASSERT_EQ(0, SetReadDevice('>'));
    ASSERT_EQ(0, SetImageFilePath(dir.Path("blank.img").c_str()));
    constexpr double kSector = 2048;
    constexpr double kCDProgram = 404849 * kSector;
    constexpr double kNoLimit = 4294967295.0 * kSector;
    const struct {
        const char* name;
        int type;
        std::function<int()> set;  // after CreateProject; null: nothing
        const char* medium;
        int status;
        double capacity;
    } rows[] = {
            {"audio", QLN_PROJECT_AUDIO, nullptr, "CD-RW", 0, kCDProgram},
            {"CUE", QLN_PROJECT_CUE, nullptr, "CD-RW", 0, kCDProgram},
            {"Video CD", QLN_PROJECT_VIDEO_CD, nullptr, "CD-RW", 0, kCDProgram},
            {"Super Video CD", QLN_PROJECT_SUPER_VIDEO_CD, nullptr, "CD-RW", 0, kCDProgram},
            {"mixed mode", QLN_PROJECT_MIXED_MODE, nullptr, "CD-RW", 0, kCDProgram},
            {"RAW", QLN_PROJECT_RAW, nullptr, "CD-RW", 0, kCDProgram},
            {"ISO 9660", QLN_PROJECT_ISO, nullptr, "CD-RW", 0, kNoLimit},
            {"ISO 9660 compressed", QLN_PROJECT_ISO, Compressed, "DVD+RW", 2, kNoLimit},
            {"UDF", QLN_PROJECT_UDF, nullptr, "CD-RW", 0, kNoLimit},
            {"ISO 9660 + UDF", QLN_PROJECT_ISO_UDF, nullptr, "CD-RW", 0, kNoLimit},
            {"DVD-Video", QLN_PROJECT_DVD_VIDEO, nullptr, "CD-RW", 0, kNoLimit},
            {"Blu-ray UDF 2.50", QLN_PROJECT_BLURAY, nullptr, "BD-RE", 2, 20000000 * kSector},
            {"Blu-ray UDF 2.60", QLN_PROJECT_BLURAY, Udf260, "BD-R", 0, 3200000 * kSector},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OnTheBlankMediumOf(row.type, row.set, [&](int, const MediumInformation& medium) {
            EXPECT_STREQ(row.medium, medium.mediumTypeName);
            EXPECT_EQ(row.status, medium.discStatus);
            EXPECT_EQ(row.capacity, medium.capacity);
            EXPECT_EQ(0, medium.nextWritableAddress);
            if (row.capacity != kNoLimit) {
                EXPECT_EQ(row.capacity, medium.freeSpace);
            }
        });
    }

    // The room reported is what Prepare takes there: an audio disc of
    // 404,849 sectors, not one more.
    for (const std::uint64_t sectors : {404849, 404850}) {
        SCOPED_TRACE(sectors);
        const std::string wave = dir.Path("long" + std::to_string(sectors) + ".wav");
        disctest::WriteSilentWave(wave, sectors * 588);
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
        ASSERT_EQ(0, apitest::AddSource(wave));
        EXPECT_EQ(sectors == 404849 ? 0 : Result::TooMuchDataForMode, Prepare());
    }
}

// A blank medium, also a formatted one that holds nothing (which reads as
// complete, with one session), holds no session to open: OpenDiskSession
// answers 28 for its session 1 and hands out no handle, on ">" and "#".
TEST_F(ImageFileDriveExports, TheBlankMediumWithoutAFileHasNoSessionToOpen)
{
    ASSERT_EQ(0, EnableImageDevice(1));
    ASSERT_EQ(0, SetBurnDevice('#'));
    ASSERT_EQ(0, SetReadDevice('>'));
    ASSERT_EQ(0, SetImageFilePath(dir.Path("blank.img").c_str()));
    const struct {
        const char* medium;
        int type;
        std::function<int()> set;  // after CreateProject; null: nothing
    } rows[] = {
            {"CD-RW", QLN_PROJECT_ISO, nullptr},
            {"DVD+RW", QLN_PROJECT_ISO, Compressed},
            {"BD-RE", QLN_PROJECT_BLURAY, nullptr},
            {"BD-R", QLN_PROJECT_BLURAY, Udf260},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.medium);
        OnTheBlankMediumOf(row.type, row.set, [&](int device, const MediumInformation& medium) {
            ASSERT_STREQ(row.medium, medium.mediumTypeName);
            for (const int fileSystems : {0, 0x04, 0x01}) {
                int handle = -1;
                EXPECT_EQ(Result::InvalidSessionNumber, OpenDiskSession(device, 1, &handle, fileSystems));
                EXPECT_EQ(0, handle);
            }
        });
    }
}

}  // namespace
