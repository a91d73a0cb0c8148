/*
 * Checks how raw CD sectors of 2352 bytes are composed and scrambled in place, and how their EDC
 * is computed. A sector is filled with zeros or seeded random bytes, a RawSector laid over it
 * writes the parts its flags ask for, and the outcome is compared byte by byte, through ComputeEDC
 * or through a parity check. The later tests take their reference from outside: crccheck
 * recomputes the EDC, and vcdimager supplies whole sectors to be rebuilt. Both composing and
 * scrambling work on the caller's buffer, so a test that needs the old bytes keeps a copy.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "devices/cd/RawSector.h"
#include "devices/cd/SectorChecksums.h"
#include "testing/support/CdEccCheck.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using Sector = std::array<uint8_t, RawSector::kSize>;

const uint8_t kSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Reads the four EDC bytes least significant first, so 04 03 02 01 from `at` on gives 0x01020304.
uint32_t StoredEDC(const Sector& s, int at)
{
    return uint32_t{s[at]} | uint32_t{s[at + 1]} << 8 | uint32_t{s[at + 2]} << 16 | uint32_t{s[at + 3]} << 24;
}

// Random contents make stale bytes visible: a field the composer forgets to write, or one it
// writes unasked, differs from what is expected. The caller's seeded engine gives the same sectors
// on every run.
Sector RandomSector(std::mt19937& random)
{
    Sector s;
    for (uint8_t& b : s)
        b = static_cast<uint8_t>(random());
    return s;
}

TEST(SectorChecksums, EDCBasics)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Both bounds are inclusive, so 0 to 8 covers all nine digits.
    EXPECT_EQ(ComputeEDC(digits, 0, 8), 0x6EC2EDC4u);  // CRC-32/CD-ROM-EDC check value
    // A last index before the first means an empty range, whose EDC is 0.
    EXPECT_EQ(ComputeEDC(digits, 5, 4), 0u);
    const uint8_t bytes[] = {0x01, 0x02, 0x03};
    // Equal bounds mean one byte, not none. As the register starts at zero, the result is the
    // table entry itself.
    EXPECT_EQ(ComputeEDC(bytes, 0, 0), 0x90910101u);  // the EDC table entries of 1, 2 and 3
    EXPECT_EQ(ComputeEDC(bytes, 1, 1), 0x91210201u);
    EXPECT_EQ(ComputeEDC(bytes, 2, 2), 0x01B00300u);
}

TEST(RawSector, ScramblingSequenceAndInverse)
{
    const uint8_t start[16] = {0x01, 0x80, 0x00, 0x60, 0x00, 0x28, 0x00, 0x1E,
                               0x80, 0x08, 0x60, 0x06, 0xA8, 0x02, 0xFE, 0x81};
    EXPECT_EQ(std::memcmp(RawSector::GetScrambleTable(), start, sizeof start), 0);

    std::mt19937 random(7);
    Sector original = RandomSector(random);
    Sector s = original;
    RawSector(s.data()).Scramble();
    EXPECT_EQ(std::memcmp(s.data(), original.data(), 12), 0);  // sync untouched
    EXPECT_NE(s, original);
    // The table begins at sector byte 12, after the sync, and covers the remaining 2352 - 12 =
    // 2340 bytes: table[0] belongs to the first header byte.
    for (int i = 0; i < 2340; ++i)
        ASSERT_EQ(s[12 + i], original[12 + i] ^ RawSector::GetScrambleTable()[i]);
    // Scrambling is an XOR with a fixed sequence, so a second pass restores the sector.
    RawSector(s.data()).Scramble();
    EXPECT_EQ(s, original);
}

TEST(RawSector, Mode1OfZeros)
{
    Sector s{};
    RawSector sector(s.data());
    sector.MakeMode1(MSF(0, 2, 0), true, true);
    EXPECT_EQ(std::memcmp(s.data(), kSyncPattern, 12), 0);
    EXPECT_EQ(s[12], 0x00);
    EXPECT_EQ(s[13], 0x02);
    EXPECT_EQ(s[14], 0x00);
    EXPECT_EQ(s[15], 0x01);
    // The Mode 1 EDC covers sync, header and user data: 12 + 4 + 2048 = 2064 bytes, 0 to 2063, and
    // is stored right behind them.
    EXPECT_EQ(StoredEDC(s, 2064), ComputeEDC(s.data(), 0, 2063));
    // Eight bytes between the EDC and the parity stay zero in Mode 1.
    for (int i = 2068; i < 2076; ++i)
        EXPECT_EQ(s[i], 0) << i;
    // The parity does not cover the sync, so the check starts at the header, byte 12.
    EXPECT_EQ("", qlntest::EccFault(s.data() + 12));
    sector.Scramble();
    // The minute byte 0x00 XOR the first table byte 0x01 gives 0x01.
    EXPECT_EQ(s[12], 0x01);
}

TEST(RawSector, Mode1WithRandomDataHasValidECC)
{
    std::mt19937 random(11);
    for (int n = 0; n < 4; ++n) {
        Sector s = RandomSector(random);
        // The minutes run through 0, 20, 40 and 60, with the highest second and frame. The header
        // holds them in BCD, so 59 becomes 0x59 and not 0x3B.
        RawSector(s.data()).MakeMode1(MSF(uint8_t(n * 20), 59, 74), true, true);
        EXPECT_EQ(s[12], ToBCD(uint8_t(n * 20)));
        EXPECT_EQ(s[13], 0x59);
        EXPECT_EQ(s[14], 0x74);
        EXPECT_EQ("", qlntest::EccFault(s.data() + 12));
    }
}

TEST(RawSector, ComposersKeepWhatTheyAreNotAskedToWrite)
{
    std::mt19937 random(3);
    const Sector original = RandomSector(random);

    // Mode 1 without header keeps the caller's 16 bytes, and the EDC covers them.
    Sector s = original;
    RawSector(s.data()).MakeMode1(MSF(1, 2, 3), false, true);
    EXPECT_EQ(std::memcmp(s.data(), original.data(), 16), 0);
    EXPECT_EQ(StoredEDC(s, 2064), ComputeEDC(original.data(), 0, 2063));
    EXPECT_EQ("", qlntest::EccFault(s.data() + 12));

    // Header only.
    s = original;
    RawSector(s.data()).MakeMode2Header(MSF(1, 2, 3), true);
    EXPECT_EQ(std::memcmp(s.data(), kSyncPattern, 12), 0);
    EXPECT_EQ(s[15], 2);
    EXPECT_EQ(std::memcmp(s.data() + 16, original.data() + 16, RawSector::kSize - 16), 0);
    s = original;
    // With both flags off Mode 1 writes nothing at all, and neither does the Mode 2 header with
    // its one flag off.
    RawSector(s.data()).MakeMode1(MSF(1, 2, 3), false, false);
    RawSector(s.data()).MakeMode2Header(MSF(1, 2, 3), false);
    EXPECT_EQ(s, original);

    // Form 1 without header: the caller's header stays, the parity is that of a zero header.
    Sector withHeader = original;
    RawSector(withHeader.data()).MakeMode2Form1(MSF(1, 2, 3), true, true);
    s = original;
    RawSector(s.data()).MakeMode2Form1(MSF(1, 2, 3), false, true);
    EXPECT_EQ(std::memcmp(s.data(), original.data(), 16), 0);
    EXPECT_EQ(std::memcmp(s.data() + 16, withHeader.data() + 16, RawSector::kSize - 16), 0);
    // Form 1 parity is computed as if the four header bytes were zero, which makes it independent
    // of the sector's address. The check must therefore see a copy with bytes 12 to 15 cleared.
    Sector zeroHeader = withHeader;
    std::memset(zeroHeader.data() + 12, 0, 4);
    EXPECT_EQ("", qlntest::EccFault(zeroHeader.data() + 12));

    // Form 2 without header writes only its EDC.
    s = original;
    RawSector(s.data()).MakeMode2Form2(MSF(1, 2, 3), false, true);
    // Bytes 0 to 2347 stay as they were; the EDC fills the last four, 2348 to 2351.
    EXPECT_EQ(std::memcmp(s.data(), original.data(), 2348), 0);
    EXPECT_EQ(StoredEDC(s, 2348), ComputeEDC(original.data(), 16, 2347));
}

// The EDC of every composed sector kind agrees with crccheck's
// CRC-32/CD-ROM-EDC over the ranges ECMA-130 gives.
TEST(RawSector, EDCAgreesWithCrccheck)
{
    QLN_REQUIRE_PYTHON_MODULES("crccheck");

    std::mt19937 random(5);
    std::vector<uint8_t> all;
    struct Kind {
        // An inclusive EDC range and the offset of the stored value, which directly follows the
        // range.
        int first, last, at;
    };
    std::vector<Kind> kinds;
    for (int n = 0; n < 3; ++n) {
        Sector s = RandomSector(random);
        RawSector(s.data()).MakeMode1(MSF(0, 2, uint8_t(n)), true, true);
        all.insert(all.end(), s.begin(), s.end());
        kinds.push_back({0, 2063, 2064});
        s = RandomSector(random);
        RawSector(s.data()).MakeMode2Form1(MSF(0, 3, uint8_t(n)), true, true);
        all.insert(all.end(), s.begin(), s.end());
        kinds.push_back({16, 2071, 2072});
        s = RandomSector(random);
        // The middle one of the three sectors keeps its random header. Its EDC is unaffected,
        // because the range starts at the sub-header, byte 16.
        RawSector(s.data()).MakeMode2Form2(MSF(0, 4, uint8_t(n)), n % 2 == 0, true);
        all.insert(all.end(), s.begin(), s.end());
        kinds.push_back({16, 2347, 2348});
    }
    // The script's list of ranges must keep the order in which the loop above appends sectors:
    // Mode 1, Form 1, Form 2, three times over. Python slices exclude their end, hence b + 1.
    const std::string script = "import sys\n"
                               "from crccheck.crc import Crc32CdRomEdc\n"
                               "data = sys.stdin.buffer.read()\n"
                               "ranges = [(0, 2063), (16, 2071), (16, 2347)] * 3\n"
                               "for i, (a, b) in enumerate(ranges):\n"
                               "    s = data[i * 2352:(i + 1) * 2352]\n"
                               "    print(Crc32CdRomEdc.calc(s[a:b + 1]))\n";
    const qlntest::ToolRun run = qlntest::RunPython(script, {}, std::string(all.begin(), all.end()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<unsigned long> reference = qlntest::ParseNumbers(run.out);
    ASSERT_EQ(reference.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        Sector s;
        std::memcpy(s.data(), all.data() + i * RawSector::kSize, RawSector::kSize);
        // The stored value and a fresh computation are both held against the reference, so a wrong
        // storing place and a wrong range show up separately.
        EXPECT_EQ(StoredEDC(s, kinds[i].at), reference[i]) << "sector " << i;
        EXPECT_EQ(ComputeEDC(s.data(), kinds[i].first, kinds[i].last), reference[i]);
    }
}

// Sectors of a Video CD image that vcdimager builds from a short MPEG,
// recomposed from their sub-header, user data and header, equal the
// originals in all 2352 bytes (EDC, P and Q parity of Form 1, EDC of Form 2).
TEST(RawSector, Mode2SectorsMatchVcdimager)
{
    QLN_REQUIRE_TOOLS("vcdimager", "ffmpeg");
    ScratchDir folder;
    const std::string mpeg = folder.Path("clip.mpg");
    const std::string cue = folder.Path("clip.cue");
    const std::string bin = folder.Path("clip.bin");
    const qlntest::ToolRun encoded = qlntest::RunTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                                       "-i", "testsrc=d=1.5:s=352x288", "-f", "lavfi", "-i",
                                                       "sine=d=1.5", "-target", "pal-vcd", mpeg});
    ASSERT_EQ(encoded.status, 0) << encoded.Output();
    const qlntest::ToolRun built = qlntest::RunTool({"vcdimager", "-t", "vcd2", "-c", cue, "-b", bin, mpeg});
    ASSERT_EQ(built.status, 0) << built.Output();

    const std::vector<uint8_t> image = ScratchDir::ReadBytes(bin);
    ASSERT_EQ(image.size() % RawSector::kSize, 0u);
    const size_t count = image.size() / RawSector::kSize;
    ASSERT_GT(count, 300u);
    size_t form1 = 0, form2 = 0;
    for (size_t i = 0; i < count; ++i) {
        Sector original;
        std::memcpy(original.data(), image.data() + i * RawSector::kSize, RawSector::kSize);
        ASSERT_EQ(original[15], 2) << "sector " << i;
        // The header is BCD while MSF takes plain numbers; the composer converts back when it
        // writes the header.
        const MSF time(FromBCD(original[12]), FromBCD(original[13]), FromBCD(original[14]));
        // Byte 18 is the submode byte of the sub-header, and its bit 0x20 marks Form 2.
        const bool isForm2 = (original[18] & 0x20) != 0;
        // Header, sub-header and user data are kept: 16 + 8 + 2324 = 2348 bytes for Form 2, 16 + 8
        // + 2048 = 2072 for Form 1. The rest starts as zeros and has to come from the composer.
        const int kept = isForm2 ? 2348 : 2072;
        (isForm2 ? form2 : form1)++;
        for (bool writeHeader : {true, false}) {
            Sector s{};
            std::memcpy(s.data(), original.data(), static_cast<size_t>(kept));
            // Junk over the sync and header proves that the composer writes all 16 bytes itself;
            // in the other pass the original ones must survive.
            if (writeHeader)
                std::memset(s.data(), 0xA5, 16);
            RawSector sector(s.data());
            if (isForm2)
                sector.MakeMode2Form2(time, writeHeader, true);
            else
                sector.MakeMode2Form1(time, writeHeader, true);
            ASSERT_EQ(s, original) << "sector " << i << (isForm2 ? " (Form 2)" : " (Form 1)")
                                   << (writeHeader ? " with header" : " keeping the header");
        }
    }
    // Without enough sectors of each form the loop could pass while leaving one composer untested.
    EXPECT_GT(form1, 100u);
    EXPECT_GT(form2, 100u);
}

}  // namespace
