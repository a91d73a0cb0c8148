// The disc-area burn item: a range of an emulated disc loaded from an ISO
// image made by xorriso comes out of its reader byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/items/DiscReaderItem.h"
#include "foundation/KException.h"
#include "testing/MediumImage.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds an ISO image from known data, loads it into an emulated drive and compares what a burn
// item's reader delivers with the image's own bytes. SetUp leaves the image path and its bytes in
// the fixture; each test then inserts the medium, creates an item for a sector range and pulls
// data through CreateReader and Read. Besides plain reads, the tests cover raw 2352-byte sectors,
// a read error partway through and ranges that can't be opened.
class DiscReaderItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("xorriso");
        Bytes data(150000);
        // i * 13 alone repeats every 256 bytes, which would make all sectors alike; i / 2048 adds
        // the sector number, so a sector delivered from the wrong place shows up.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 13 + i / 2048);
        folder.MakeDir("src");
        folder.Write("src/data.bin", data.data(), data.size());
        isoPath = folder.Path("disc.iso");
        const auto made = qlntest::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-o", isoPath, folder.Path("src")});
        ASSERT_EQ(made.status, 0) << made.Output();
        iso = ScratchDir::ReadBytes(isoPath);
        // The tests below read as far as sector 59, so a shorter image would break their ranges.
        // The data file alone fills 74 sectors.
        ASSERT_GT(iso.size(), 60u * 2048);
    }

    // Everything the item's reader delivers, read in pieces of chunk bytes.
    static Bytes ReadAll(IBurnItem& item, std::uint32_t chunk)
    {
        std::unique_ptr<IReader> reader(item.CreateReader(0));
        Bytes all;
        Bytes buffer(chunk);
        for (;;) {
            // End of data and an error both end the loop, so callers must check the size of the
            // result.
            const std::int32_t got = reader->Read(buffer.data(), chunk);
            if (got <= 0)
                break;
            // A chunk of 100000 bytes holds 48.8 sectors of 2048; the reader must return whole
            // ones only, at most 98304 bytes.
            EXPECT_EQ(got % reader->GetSectorSize(), 0u);
            all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        }
        return all;
    }

    DrvLib::DiscReaderOptions Options(std::uint8_t recovery)
    {
        DrvLib::DiscReaderOptions options;
        options.perSectorRecovery = recovery;
        options.keptFlag = 1;
        options.readRetryCount = 20;
        return options;
    }

    ScratchDir folder;
    std::string isoPath;
    Bytes iso;
    // Declared last, so it is destroyed before the folder that holds the image.
    qlntest::ImageDiscRig rig;
};

TEST_F(DiscReaderItemTest, DeliversTheRangeOfTheDisc)
{
    rig.InsertFile(isoPath);
    const auto sectors = static_cast<std::uint32_t>(iso.size() / 2048);
    const std::uint32_t first = 5;
    const std::uint32_t count = sectors - first;
    std::unique_ptr<IBurnItem> item(
            CreateDiscReaderItem(KString(u"track 1"), &rig.Device(), first, count, 2048, Options(1)));
    EXPECT_EQ(item->GetSectorCount(), count);
    EXPECT_EQ(item->GetName(), KString(u"track 1"));
    // Pieces that are not whole 64 KB requests, nor whole sectors.
    for (const std::uint32_t chunk : {2048u, 100000u, 1u << 20}) {
        SCOPED_TRACE(chunk);
        // Each pass creates a new reader, so it starts again at the beginning of the range.
        const Bytes all = ReadAll(*item, chunk);
        ASSERT_EQ(all.size(), std::size_t(count) * 2048);
        EXPECT_TRUE(std::equal(all.begin(), all.end(), iso.begin() + first * 2048));
    }
}

TEST_F(DiscReaderItemTest, DeliversRawCdSectors)
{
    rig.Recorder().InsertMedium(Testing::MediumImage::LoadIso(isoPath, Testing::MediumKind::CdRom));
    std::unique_ptr<IBurnItem> item(CreateDiscReaderItem(KString(u"raw"), &rig.Device(), 16, 40, 2352, Options(1)));
    const Bytes all = ReadAll(*item, 65536);
    ASSERT_EQ(all.size(), 40u * 2352);
    // User data follows 12 sync and 4 header bytes in a raw Mode 1 sector, hence the offset of 16.
    for (std::size_t i = 0; i < 40; ++i)
        ASSERT_EQ(std::memcmp(all.data() + i * 2352 + 16, iso.data() + (16 + i) * 2048, 2048), 0) << i;
}

TEST_F(DiscReaderItemTest, AFailedRequestEndsTheDataAndReportsAnError)
{
    rig.InsertFile(isoPath);
    Testing::Fault fault;
    // READ(10); skip lets the first request through.
    fault.opcode = 0x28;
    fault.sense = Testing::Sense::kUnrecoveredRead;
    fault.skip = 1;
    fault.count = -1;
    rig.Recorder().InjectFault(fault);
    std::unique_ptr<IBurnItem> item(CreateDiscReaderItem(KString(u"copy"), &rig.Device(), 0, 60, 2048, Options(0)));
    std::unique_ptr<IReader> reader(item->CreateReader(0));
    Bytes buffer(60 * 2048);
    // Two requests of 32 sectors would be needed; the second one fails.
    EXPECT_EQ(reader->Read(buffer.data(), 60 * 2048), 32 * 2048);
    EXPECT_EQ(std::memcmp(buffer.data(), iso.data(), 32 * 2048), 0);
    // The earlier call returned the 65536 good bytes, so the error only surfaces here.
    EXPECT_EQ(reader->Read(buffer.data(), 60 * 2048), -1);
}

TEST_F(DiscReaderItemTest, ARangeOutsideTheDiscGivesNoReader)
{
    rig.InsertFile(isoPath);
    const auto sectors = static_cast<std::uint32_t>(iso.size() / 2048);
    // The first address past the end, and one before the start. Creating the item succeeds;
    // CreateReader throws.
    for (const std::int32_t first : {std::int32_t(sectors), -1}) {
        std::unique_ptr<IBurnItem> item(CreateDiscReaderItem(KString(u"x"), &rig.Device(), first, 1, 2048, Options(0)));
        EXPECT_THROW(delete item->CreateReader(0), KException);
    }
    std::unique_ptr<IBurnItem> none(CreateDiscReaderItem(KString(u"x"), nullptr, 0, 1, 2048, Options(0)));
    EXPECT_THROW(delete none->CreateReader(0), KException);
}

}  // namespace
