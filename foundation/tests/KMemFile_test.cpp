#include "foundation/KMemFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();

std::string Contents(const KMemFile& file)
{
    return std::string(reinterpret_cast<const char*>(file.GetBuffer()), file.GetLength());
}

TEST(KMemFile, GrowsInSteps)
{
    KMemFile file(1024);
    char bytes[2000];
    std::memset(bytes, 'b', sizeof bytes);
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    EXPECT_EQ(file.GetCapacity(), 1024u);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.Write(bytes, 2000), 2000u);
    EXPECT_EQ(file.GetCapacity(), 2048u);
    EXPECT_EQ(file.GetLength(), 2010u);
    EXPECT_EQ(file.GetPosition(), 2010u);

    // Appending keeps the earlier bytes; growth reaches at least size + 2 x position.
    EXPECT_EQ(file.Write(bytes, 100), 100u);
    EXPECT_EQ(file.GetCapacity(), 2048u + 3072u);
    EXPECT_EQ(Contents(file).substr(0, 12), "0123456789bb");
}

TEST(KMemFile, SeekTable)
{
    KMemFile file(16);
    file.Write("abcdefgh", 8);
    struct Case {
        std::size_t offset;
        int origin;
        int result;
        std::size_t position;
    };
    const Case cases[] = {
            {2, 0, 0, 2},         {3, 1, 0, 5}, {5, 2, -1, 5},  // only offset 0 from the end
            {0, 2, 0, 8},         {0, 7, 0, 8},                 // unknown origin: nothing moves
            {kSizeMax, 1, -1, 8},                               // not representable
            {40, 0, 0, 40},                                     // beyond the length: capacity grows, length stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.result);
        EXPECT_EQ(file.GetPosition(), c.position);
    }
    EXPECT_EQ(file.GetLength(), 8u);
    EXPECT_GE(file.GetCapacity(), 40u);
}

TEST(KMemFile, GapsReadAsZeros)
{
    // Fill the buffer with non-zero bytes first, so that stale memory would show.
    KMemFile file(64);
    std::string junk(64, 'J');
    file.Write(junk.data(), junk.size());
    file.SetLength(4);
    file.Seek(20, 0);
    EXPECT_EQ(file.Write("XY", 2), 2u);
    EXPECT_EQ(file.GetLength(), 22u);
    std::string gap(22, '\0');
    gap.replace(0, 4, "JJJJ");
    gap.replace(20, 2, "XY");
    EXPECT_EQ(Contents(file), gap);

    // SetLength beyond the length also shows zeros.
    file.SetLength(30);
    EXPECT_EQ(Contents(file).substr(22), std::string(8, '\0'));

    // Seek far past the end of a file that cannot grow that far, then write:
    // the gap is zero-filled after growth.
    KMemFile other(1);
    other.Write("A", 1);
    other.Seek(1000, 0);
    other.Write("B", 1);
    std::string expected = "A" + std::string(999, '\0') + "B";
    EXPECT_EQ(Contents(other), expected);
}

TEST(KMemFile, ReadAndSetLength)
{
    KMemFile file(8);
    file.Write("hello world", 11);
    char buffer[32] = {};
    file.Seek(6, 0);
    EXPECT_EQ(file.Read(buffer, 100), 5u);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(file.Read(buffer, 100), 0u);
    EXPECT_EQ(file.Read(nullptr, 5), 0u);
    file.Seek(0, 0);
    EXPECT_EQ(file.Read(buffer, 0), 0u);

    file.Seek(9, 0);
    file.SetLength(5);  // position pulled back
    EXPECT_EQ(file.GetLength(), 5u);
    EXPECT_EQ(file.GetPosition(), 5u);
    file.SetLength(kSizeMax);  // cannot grow: nothing changes
    EXPECT_EQ(file.GetLength(), 5u);
    EXPECT_EQ(file.GetPosition(), 5u);
}

TEST(KMemFile, RefusesWhatCannotFit)
{
    KMemFile noGrowth(0);
    EXPECT_EQ(noGrowth.Write("abc", 3), 0u);
    EXPECT_EQ(noGrowth.GetLength(), 0u);
    EXPECT_EQ(noGrowth.GetBuffer(), nullptr);

    KMemFile file(4096);
    file.Write("abc", 3);
    // A size taken from a negative int, and an end past SIZE_MAX: dropped
    // whole, without an attempt to allocate.
    EXPECT_EQ(file.Write("abc", static_cast<std::size_t>(-1)), 0u);
    file.Seek(kSizeMax - 1, 0);
    EXPECT_EQ(file.Write("abc", 3), 0u);
    EXPECT_EQ(file.GetLength(), 3u);
    EXPECT_EQ(file.GetCapacity(), 4096u);
    EXPECT_EQ(Contents(file), "abc");

    file.Free();
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.Write("abc", 3), 0u);  // a freed file no longer grows
}

TEST(KMemFile, DetachHandsOverTheBuffer)
{
    KMemFile file(16);
    file.Write("log", 3);
    std::uint8_t* data = file.Detach();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, "log", 3), 0);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.GetBuffer(), nullptr);
    std::free(data);
    EXPECT_EQ(file.Write("new", 3), 3u);  // still grows
    EXPECT_EQ(Contents(file), "new");
}

}  // namespace
