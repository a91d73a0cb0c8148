/*
 * Pins the edge results of the number conversions and the memory and sleep helpers. The
 * conversions must give a defined result for input out of range, absent or not numeric, instead of
 * failing. The helpers are checked against the system's own page size and by using the blocks they
 * return.
 */
#include "foundation/NumberHelpers.h"
#include "foundation/SystemHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <unistd.h>

namespace {

TEST(NumberHelpers, RoundToShort)
{
    // Halves round away from zero, then the result is clamped to 16 bits: -32768.5 would round to
    // -32769 and gives -32768. NaN gives 0.
    struct Case {
        float in;
        int out;
    } cases[] = {
            {2.5f, 3},
            {-2.5f, -3},
            {2.49f, 2},
            {-2.49f, -2},
            {0.5f, 1},
            {-0.5f, -1},
            {0.0f, 0},
            {32767.4f, 32767},
            {32767.5f, 32767},
            {-32768.5f, -32768},
            {1e9f, 32767},
            {-1e9f, -32768},
            {std::numeric_limits<float>::infinity(), 32767},
            {-std::numeric_limits<float>::infinity(), -32768},
            {std::nanf(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, RoundToShort(c.in)) << c.in;
}

TEST(NumberHelpers, AtoiN)
{
    // The second argument caps the characters read, so "12345" with 2 gives 12; a cap of zero or
    // less gives 0.
    EXPECT_EQ(12, AtoiN("12345", 2));
    EXPECT_EQ(-7, AtoiN(" -7x", 4));
    EXPECT_EQ(0, AtoiN("123", 0));
    EXPECT_EQ(0, AtoiN("123", -1));
    EXPECT_EQ(0, AtoiN(nullptr, 3));
    EXPECT_EQ(99, AtoiN("99", 10));                   // stops at the terminator
    EXPECT_EQ(2147483647, AtoiN("99999999999", 11));  // clamped, not undefined
    EXPECT_EQ(42, KStringToInt(KString("42 tracks")));
    EXPECT_EQ(0, KStringToInt(KString()));
}

TEST(SystemHelpers, PageSizeAndAlignedBlocks)
{
    EXPECT_EQ(sysconf(_SC_PAGESIZE), GetPageSize());
    for (std::size_t alignment : {std::size_t(1), std::size_t(16), std::size_t(GetPageSize()), std::size_t(65536)}) {
        void* block = AlignedAlloc(3 * 65536, alignment);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) % alignment);
        // Writing the last byte shows that the block is usable to its full size.
        static_cast<char*>(block)[3 * 65536 - 1] = 1;
        AlignedFree(block);
    }
    EXPECT_EQ(nullptr, AlignedAlloc(64, 24));  // not a power of two
    AlignedFree(nullptr);
    SleepMicroseconds(999);  // below a millisecond: no sleep
}

}  // namespace
