// The sector writer: records cut into consecutive sectors, kept whole or split.
#include <gtest/gtest.h>

#include <vector>

#include "filesystems/image/DiscImage.h"
#include "filesystems/image/SectorWriter.h"
#include "foundation/KException.h"
#include "testing/filesystems/ISOTestSupport.h"

namespace {

std::vector<std::uint8_t> Piece(std::size_t n, std::uint8_t value) { return std::vector<std::uint8_t>(n, value); }

// The count of bytes equal to value from offset on, up to the first other byte.
std::size_t RunLength(const SectorData& sector, std::size_t offset, std::uint8_t value)
{
    // The bound on the sector size comes first, so a run that reaches the end of the sector stops
    // there without reading past it.
    std::size_t n = 0;
    while (offset + n < kImageSectorSize && sector[offset + n] == value)
        ++n;
    return n;
}

}  // namespace

TEST(SectorWriter, RecordsKeptWholeStartTheNextSector)
{
    DiscImage image;
    {
        // The inner scope matters: the last, partly filled sector reaches the image when the
        // writer is destroyed.
        SectorWriter writer(image, 10, true);
        writer.Write(Piece(1000, 1).data(), 1000);
        writer.Write(Piece(1000, 2).data(), 1000);
        writer.Write(Piece(100, 3).data(), 100);
        // The first two records leave 48 bytes free, too few for the third, so sector 10 is padded
        // with zeros. GetNextLba names the sector now being filled.
        EXPECT_EQ(writer.GetNextLba(), 11u);
        EXPECT_EQ(writer.GetFillPosition(), 100u);
    }
    // The count starts at LBA 0, so the ten sectors before the writer's start are included.
    ASSERT_EQ(image.SectorCount(), 12u);
    const SectorData first = isotest::SectorAt(image, 10);
    EXPECT_EQ(RunLength(first, 0, 1), 1000u);
    EXPECT_EQ(RunLength(first, 1000, 2), 1000u);
    EXPECT_EQ(RunLength(first, 2000, 0), 48u);
    const SectorData second = isotest::SectorAt(image, 11);
    EXPECT_EQ(RunLength(second, 0, 3), 100u);
    EXPECT_EQ(RunLength(second, 100, 0), 1948u);
}

TEST(SectorWriter, SplitRecordsFillEverySector)
{
    DiscImage image;
    {
        SectorWriter writer(image, 0, false);
        writer.Write(Piece(1000, 1).data(), 1000);
        writer.Write(Piece(1000, 2).data(), 1000);
        writer.Write(Piece(100, 3).data(), 100);
    }
    ASSERT_EQ(image.SectorCount(), 2u);
    // The third record is cut in two: 48 bytes fill up sector 0 and the other 52 open sector 1.
    EXPECT_EQ(RunLength(isotest::SectorAt(image, 0), 2000, 3), 48u);
    EXPECT_EQ(RunLength(isotest::SectorAt(image, 1), 0, 3), 52u);
    EXPECT_EQ(RunLength(isotest::SectorAt(image, 1), 52, 0), 1996u);
}

TEST(SectorWriter, FullSectorWaitsAndFlushMovesOn)
{
    DiscImage image;
    SectorWriter writer(image, 0, true);
    writer.Write(Piece(2048, 7).data(), 2048);
    EXPECT_EQ(image.SectorCount(), 0u);  // stays until the next write
    writer.Write(Piece(1, 8).data(), 1);
    EXPECT_EQ(image.SectorCount(), 1u);
    // Flush stores the single byte 8 as sector 1, padded with zeros, and moves on to LBA 2.
    writer.Flush(true);
    EXPECT_EQ(writer.GetNextLba(), 2u);
    writer.Write(Piece(4, 9).data(), 4);
    writer.Flush(false);
    writer.Write(Piece(2, 6).data(), 2);  // a new sector after Flush(false)
    writer.Flush(false);
    // Sectors 0 to 3: the full one, then one for each of the three flushes.
    ASSERT_EQ(image.SectorCount(), 4u);
    EXPECT_EQ(isotest::SectorAt(image, 1)[0], 8);
    EXPECT_EQ(RunLength(isotest::SectorAt(image, 2), 0, 9), 4u);
    EXPECT_EQ(RunLength(isotest::SectorAt(image, 3), 0, 6), 2u);
    EXPECT_EQ(writer.GetFillPosition(), 0u);
}

TEST(SectorWriter, OversizedWholeRecordAndConflictsAreReported)
{
    DiscImage image;
    {
        SectorWriter writer(image, 0, true);
        // One byte more than a sector holds cannot be kept whole. Nothing of it is stored, so the
        // next writer can start at LBA 0 without a conflict.
        EXPECT_THROW(writer.Write(Piece(2049, 1).data(), 2049), KException);
    }
    {
        SectorWriter split(image, 0, false);
        split.Write(Piece(5000, 4).data(), 5000);  // split over three sectors
        // 5000 = 2 * 2048 + 904: two sectors are stored and the third waits at LBA 2 until the
        // destructor writes it.
        EXPECT_EQ(split.GetNextLba(), 2u);
    }
    ASSERT_EQ(image.SectorCount(), 3u);
    EXPECT_EQ(RunLength(isotest::SectorAt(image, 2), 0, 4), 904u);

    // A sector already present: Flush reports the conflict; the destructor
    // only logs it.
    SectorWriter writer(image, 1, true);
    // Write only fills the buffer, so the conflict with the sector at LBA 1 does not show until
    // the flush, and the stored sector keeps its content.
    writer.Write(Piece(10, 5).data(), 10);
    EXPECT_THROW(writer.Flush(false), KException);
    EXPECT_EQ(RunLength(isotest::SectorAt(image, 1), 0, 4), 2048u);
}
