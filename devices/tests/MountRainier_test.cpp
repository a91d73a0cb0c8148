// The Mount Rainier decorator: its address translation, the SIP/SDT test of
// a disc, and the drive that translates by itself (feature 0028h current),
// which must not be translated twice.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/mrw/MRWDeviceDecorator.h"
#include "devices/recorder/SenseCode.h"
#include "testing/MountRainierDisc.h"
#include "testing/devices/ImageDiscRig.h"

namespace {

using DrvLib::MRWDeviceDecorator;
using Testing::MountRainierDisc;

// User sectors whose first bytes carry their number.
std::vector<std::uint8_t> NumberedSectors(std::uint32_t count)
{
    std::vector<std::uint8_t> data(std::size_t(count) * 2048, 0xA5);
    for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(data.data() + std::size_t(i) * 2048, &i, 4);
    return data;
}

std::uint32_t NumberOf(const std::uint8_t* sector)
{
    std::uint32_t n = 0;
    std::memcpy(&n, sector, 4);
    return n;
}

// An emulated drive holding a disc.
struct Drive {
    qlntest::ImageDiscRig rig;

    explicit Drive(std::unique_ptr<Testing::EmulatedMedium> medium, bool knowsMountRainier = false)
        : rig(Model(knowsMountRainier))
    {
        rig.Recorder().InsertMedium(std::move(medium));
    }
    static Testing::DriveModel Model(bool knowsMountRainier)
    {
        Testing::DriveModel model;
        model.mountRainier = knowsMountRainier;
        return model;
    }
};

TEST(MountRainier, LogicalSectorsLieBehindTheSpareAreas)
{
    const struct {
        std::uint32_t logical, physical;
    } cases[] = {{0, 1280}, {4351, 5631}, {4352, 5888}, {8704, 10496}};
    for (const auto& c : cases)
        EXPECT_EQ(c.physical, DrvLib::MountRainierPhysicalAddress(c.logical)) << c.logical;
}

TEST(MountRainier, TheDecoratorReadsLogicalSectors)
{
    Drive drive(MountRainierDisc::Make(NumberedSectors(4400)));
    MRWDeviceDecorator decorator(drive.rig.NewDevice());

    std::vector<std::uint8_t> buffer(3 * 2048);
    DrvLib::CommandBuffer three(buffer.data(), 3 * 2048);
    ASSERT_TRUE(decorator.Read10(4350, 3, &three));
    EXPECT_EQ(4350u, NumberOf(&buffer[0]));
    EXPECT_EQ(4351u, NumberOf(&buffer[2048]));
    EXPECT_EQ(4352u, NumberOf(&buffer[4096]));  // past the first spare area
    EXPECT_EQ(3u * 2048, three.transferred);

    // The second of three sectors is unreadable: the first stays copied, and
    // the sense is the drive's.
    drive.rig.Recorder().GetMedium()->Sectors().Erase(MountRainierDisc::PhysicalOf(101), 1);
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_FALSE(decorator.Read10(100, 3, &three));
    EXPECT_EQ(100u, NumberOf(&buffer[0]));
    EXPECT_EQ(0u, NumberOf(&buffer[2048]));
    EXPECT_EQ(SenseCode(decorator.GetWrapped().GetSenseData()).ToText(), SenseCode(decorator.GetSenseData()).ToText());
    EXPECT_NE(0, SenseCode(decorator.GetSenseData()).key);
}

TEST(MountRainier, DiscsAreRecognisedByBothTables)
{
    Drive formatted(MountRainierDisc::Make(NumberedSectors(100)));
    EXPECT_TRUE(DrvLib::IsMRWFormatted(formatted.rig.Device()));
    EXPECT_TRUE(DrvLib::NeedsMountRainierTranslation(formatted.rig.Device()));

    Drive sipOnly(MountRainierDisc::Make(NumberedSectors(100), Testing::MediumKind::CdRw, false));
    EXPECT_FALSE(DrvLib::IsMRWFormatted(sipOnly.rig.Device()));

    qlntest::ImageDiscRig plain;
    plain.Insert(NumberedSectors(3000), Testing::MediumKind::CdRw);
    EXPECT_FALSE(DrvLib::IsMRWFormatted(plain.Device()));

    Drive dvd(MountRainierDisc::Make(NumberedSectors(100), Testing::MediumKind::DvdPlusRw));
    EXPECT_TRUE(DrvLib::IsMRWFormatted(dvd.rig.Device()));
}

TEST(MountRainier, ADriveThatTranslatesItselfIsNotTranslatedAgain)
{
    Drive drive(MountRainierDisc::Make(NumberedSectors(4400)), true);
    DrvLib::MMDevice& device = drive.rig.Device();
    EXPECT_TRUE(DrvLib::IsMountRainierFeatureCurrent(device));
    EXPECT_FALSE(DrvLib::NeedsMountRainierTranslation(device));
    std::uint8_t sector[2048];
    DrvLib::CommandBuffer one(sector, sizeof sector);
    ASSERT_TRUE(device.Read10(4352, 1, &one));
    EXPECT_EQ(4352u, NumberOf(sector));

    // A drive that does not know the format reports the feature not current.
    Drive unaware(MountRainierDisc::Make(NumberedSectors(10)));
    EXPECT_FALSE(DrvLib::IsMountRainierFeatureCurrent(unaware.rig.Device()));
}

}  // namespace
