// CD sector and sub-channel coding checked independently: ECC by its
// Reed-Solomon syndromes, the Q CRC by an outside CRC implementation.
#include "foundation/ByteOrder.h"
#include "testing/CdSectorCoder.h"
#include "testing/CdSubchannel.h"
#include "testing/support/CdEccCheck.h"
#include "testing/support/OutsideTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Testing {
namespace {

// Every P and Q code word of the sector (its protected bytes from the
// header at byte 12) is valid.
bool EccValid(const uint8_t* sector) { return qlntest::EccFault(sector + 12).empty(); }

TEST(CdSectorCoder, Mode1AndForm1SectorsCarryValidEcc)
{
    std::vector<uint8_t> user(2048);
    for (size_t i = 0; i < user.size(); ++i)
        user[i] = static_cast<uint8_t>(i * 31 + 7);
    uint8_t sector[2352];
    for (int32_t lba : {0, 16, 359848}) {
        CdSectorCoder::EncodeMode1(lba, user.data(), sector);
        EXPECT_TRUE(EccValid(sector)) << "Mode 1 at " << lba;
        sector[100] ^= 1;
        EXPECT_FALSE(EccValid(sector)) << "a flipped bit breaks a codeword";
    }
    const uint8_t subheader[4] = {1, 0, 0x08, 0};
    CdSectorCoder::EncodeMode2Form1(75, subheader, user.data(), sector);
    // Form 1 leaves the header out of the ECC: check with it zeroed.
    uint8_t header[4];
    std::memcpy(header, sector + 12, 4);
    std::memset(sector + 12, 0, 4);
    EXPECT_TRUE(EccValid(sector));
    std::memcpy(sector + 12, header, 4);
    EXPECT_EQ(sector[12], 0x00);
    EXPECT_EQ(sector[13], 0x03) << "LBA 75 is 00:03:00";
    EXPECT_EQ(sector[15], 2);
}

TEST(CdSectorCoder, AddressesAndScrambling)
{
    struct Case {
        int32_t lba;
        uint8_t m, s, f;
    };
    for (const Case& c : {Case{0, 0, 2, 0}, Case{-150, 0, 0, 0}, Case{-11625, 97, 27, 0}, Case{359849, 79, 59, 74}}) {
        uint8_t m = 0, s = 0, f = 0;
        CdSectorCoder::LbaToMsf(c.lba, m, s, f);
        EXPECT_EQ((std::vector<int>{m, s, f}), (std::vector<int>{c.m, c.s, c.f})) << c.lba;
        EXPECT_EQ(CdSectorCoder::MsfToLba(c.m, c.s, c.f), c.lba);
    }
    uint8_t sector[2352] = {};
    CdSectorCoder::Scramble(sector);
    // The scrambler sequence of ECMA-130 Annex B begins 01h 80h 00h 60h.
    EXPECT_EQ((std::vector<int>{sector[12], sector[13], sector[14], sector[15]}),
              (std::vector<int>{0x01, 0x80, 0x00, 0x60}));
    CdSectorCoder::Scramble(sector);
    EXPECT_EQ(sector[12], 0);
}

TEST(CdSubchannel, QCrcMatchesAnOutsideImplementation)
{
    QLN_REQUIRE_PYTHON_MODULES("crccheck");
    const QFrame q = CdSubchannel::MakePosition(4, 1, 1, 0, 0);
    const qlntest::ToolRun crc = qlntest::RunPython(
            "import sys; from crccheck.crc import Crc16Gsm; print(Crc16Gsm.calc(sys.stdin.buffer.read()))", {},
            std::string(q.begin(), q.begin() + 10));
    ASSERT_EQ(crc.status, 0) << crc.err;
    EXPECT_EQ(std::strtoul(crc.out.c_str(), nullptr, 10), static_cast<unsigned long>(LoadBE16(&q[10])));
    EXPECT_TRUE(CdSubchannel::HasValidCrc(q));
    EXPECT_EQ((std::vector<int>{q[7], q[8], q[9]}), (std::vector<int>{0x00, 0x02, 0x00})) << "absolute time in BCD";

    uint8_t raw[96];
    CdSubchannel::Interleave(true, q, raw);
    EXPECT_EQ(CdSubchannel::ExtractQ(raw), q);
    EXPECT_EQ(raw[0] & 0x80, 0x80) << "P";

    // ISRC: five 6-bit characters, then seven 4-bit digits.
    const QFrame isrc = CdSubchannel::MakeIsrc(0, "USABC1234567", 0);
    const uint32_t letters = LoadBE32(&isrc[1]);
    EXPECT_EQ((letters >> 26) + 0x30, static_cast<uint32_t>('U'));
    EXPECT_EQ(((letters >> 2) & 0x3F) + 0x30, static_cast<uint32_t>('C'));
    EXPECT_EQ((LoadBE32(&isrc[5]) >> 28) + 0x30, static_cast<uint32_t>('1'));
}

}  // namespace
}  // namespace Testing
