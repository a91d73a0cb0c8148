/*
 * Checks the minute/second/frame arithmetic for CD addresses, with 75 frames to a second and 60
 * seconds to a minute. Conversion to a frame count treats minutes from 90 up as lead-in time and
 * gives a negative number, while building, adding and formatting do not wrap. A helper compares
 * the three parts of a value and prints them all on a mismatch, so a failed check shows the whole
 * address. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "devices/cd/MSF.h"

namespace {

::testing::AssertionResult Is(const MSF& t, int m, int s, int f)
{
    if (t.minute == m && t.second == s && t.frame == f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << int(t.minute) << ":" << int(t.second) << ":" << int(t.frame)
                                         << " instead of " << m << ":" << s << ":" << f;
}

struct FramesCase {
    int m, s, f;
    int32_t frames;
};

TEST(MSF, ToFramesAppliesTheLeadInWrap)
{
    // Below minute 90 the count is plain, so 00:02:00 is 2 * 75 = 150 with no pregap taken off.
    // From minute 90 up, 450150 is subtracted: 90:00:00 is 405000 - 450150 = -45150.
    const FramesCase cases[] = {
            {0, 0, 0, 0},         {0, 2, 0, 150},     {89, 59, 74, 404999}, {90, 0, 0, -45150},
            {97, 26, 66, -11634}, {99, 59, 74, -151}, {1, 0, 0, 4500},      {79, 59, 74, 359999},
    };
    for (const FramesCase& c : cases) {
        EXPECT_EQ(MSFToFrames(uint8_t(c.m), uint8_t(c.s), uint8_t(c.f)), c.frames) << c.m << ":" << c.s << ":" << c.f;
        EXPECT_EQ(MSF(uint8_t(c.m), uint8_t(c.s), uint8_t(c.f)).ToFrames(), c.frames);
    }
}

TEST(MSF, MakeMSFFromLBAAndLength)
{
    MSF t;
    EXPECT_TRUE(Is(MakeMSF(t, 0, 150), 0, 2, 0));
    EXPECT_TRUE(Is(MakeMSF(t, -150, 150), 0, 0, 0));
    EXPECT_TRUE(Is(MakeMSF(t, 0, 0), 0, 0, 0));
    EXPECT_TRUE(Is(MakeMSF(t, 4574, 0), 1, 0, 74));
    EXPECT_TRUE(Is(MakeMSF(t, 359849, 150), 79, 59, 74));
    uint8_t m, s, f;
    FramesToMSFParts(11483, m, s, f, 0);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(s, 33);
    EXPECT_EQ(f, 8);
}

TEST(MSF, LBARoundTripsThroughAbsoluteTime)
{
    // The bound keeps lba + 150 under 405000, which is 90:00:00, where ToFrames turns negative and
    // the round trip would no longer hold.
    for (int32_t lba = -150; lba < 405000 - 150; lba += 997) {
        MSF t;
        MakeMSF(t, lba, kMSFOffset);
        EXPECT_EQ(t.ToFrames() - kMSFOffset, lba);
    }
}

// Stepping from a lead-in start through 99:59:74 into the program area moves
// one sector at a time under the LBA reading of ToFrames (minutes 90-99 are
// the negative LBA itself, earlier minutes LBA + 150).
TEST(MSF, SteppingIsOneSectorAcrossTheLeadInBoundary)
{
    MSF t(97, 26, 66);
    int32_t lba = t.ToFrames();
    // From LBA -11634, 11484 steps reach 00:00:00, which reads as LBA -150, and ten more end at
    // 00:00:10.
    for (int i = 0; i < 11484 + 10; ++i) {
        ++t;
        const int32_t next = t.ToFrames() - (t.minute < 90 ? kMSFOffset : 0);
        ASSERT_EQ(next, lba + 1) << "at step " << i;
        lba = next;
    }
    EXPECT_TRUE(Is(t, 0, 0, 10));
}

TEST(MSF, AdditionCarriesWithoutWrappingMinutes)
{
    MSF t(0, 59, 74);
    t += MSF(0, 0, 1);
    EXPECT_TRUE(Is(t, 1, 0, 0));
    t = MSF(99, 59, 74);
    t += MSF(0, 0, 1);
    // Addition lets the minute reach 100, where ++ goes back to 0.
    EXPECT_TRUE(Is(t, 100, 0, 0));
    MSF out;
    EXPECT_TRUE(Is(MSFAdd(out, MSF(70, 0, 0), MSF(2, 30, 0)), 72, 30, 0));
    EXPECT_TRUE(Is(MSFAdd(out, MSF(10, 45, 40), MSF(0, 44, 40)), 11, 30, 5));
}

TEST(MSF, IncrementAndDecrementWrapAtTheEnds)
{
    MSF t(99, 59, 74);
    EXPECT_TRUE(Is(++t, 0, 0, 0));
    EXPECT_TRUE(Is(--t, 99, 59, 74));
    t = MSF(1, 0, 0);
    EXPECT_TRUE(Is(--t, 0, 59, 74));
    t = MSF(0, 0, 74);
    EXPECT_TRUE(Is(++t, 0, 1, 0));
}

TEST(MSF, ComparisonsUsePlainByteOrder)
{
    EXPECT_TRUE(MSFLess(MSF(0, 0, 0), MSF(99, 0, 0)));
    // By frame count 99:00:00 is negative and would come first, but the comparison looks at the
    // minute as it stands.
    EXPECT_FALSE(MSFLess(MSF(99, 0, 0), MSF(0, 0, 0)));
    EXPECT_TRUE(MSFLess(MSF(1, 2, 3), MSF(1, 2, 4)));
    EXPECT_TRUE(MSFLess(MSF(1, 2, 74), MSF(1, 3, 0)));
    EXPECT_FALSE(MSFLess(MSF(1, 2, 3), MSF(1, 2, 3)));
    EXPECT_TRUE(MSFLessOrEqual(MSF(1, 2, 3), MSF(1, 2, 3)));
    EXPECT_FALSE(MSFLessOrEqual(MSF(1, 2, 4), MSF(1, 2, 3)));
    EXPECT_TRUE(MSFEqual(MSF(5, 6, 7), MSF(5, 6, 7)));
    EXPECT_FALSE(MSFEqual(MSF(5, 6, 7), MSF(5, 6, 8)));
    EXPECT_TRUE(MSF().IsZero());
    EXPECT_TRUE(MSF(0, 0, 1).IsNonZero());
}

TEST(MSF, SubtractThroughFrameCounts)
{
    MSF out;
    // Both operands lie in the lead-in range, so the wrap cancels out: -151 - (-11634) = 11483
    // frames.
    EXPECT_TRUE(Is(MSFSubtract(out, MSF(99, 59, 74), MSF(97, 26, 66)), 2, 33, 8));
    EXPECT_EQ(out.ToFrames(), 11483);
    EXPECT_TRUE(Is(MSFSubtract(out, MSF(3, 0, 0), MSF(0, 2, 0)), 2, 58, 0));
}

TEST(MSF, TextAndBCD)
{
    EXPECT_EQ(FormatFramesAsMSF(0), u"00:00:00");
    EXPECT_EQ(FormatFramesAsMSF(4574), u"01:00:74");
    EXPECT_EQ(FormatFramesAsMSF(450000), u"100:00:00");
    MSF t(12, 34, 56);
    t.ToBCD();
    EXPECT_TRUE(Is(t, 0x12, 0x34, 0x56));
    EXPECT_EQ(ToBCD(99), 0x99);
    EXPECT_EQ(FromBCD(0x74), 74);
}

}  // namespace
