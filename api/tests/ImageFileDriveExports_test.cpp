// An image file chosen as the read device through the exports: the session
// opens it as a drive holding the disc the image describes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/HostRig.h"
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
};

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

}  // namespace
