/*
 * Checks the CRC-16 and byte-swap helpers against known values and against Python's binascii. The
 * random test gathers one print statement per buffer into a single script, runs it once and
 * compares the numbers in order, so a missing line of output fails just as a wrong checksum does.
 */
#include "foundation/ByteOrder.h"
#include "foundation/Checksum.h"
#include "testing/support/OutsideTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Crc16, CheckValues)
{
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(0x31C3, Crc16Update(0, digits, sizeof digits));  // CRC-16/XMODEM check
    const std::uint8_t tag[] = {0x70, 0x6A, 0x77};             // ECMA-167 3/7.2.6 example
    EXPECT_EQ(0x3299, Crc16Update(0, tag, sizeof tag));
    EXPECT_EQ(0x1234, Crc16Update(0x1234, nullptr, 0));
    // Continuing over pieces equals one pass.
    EXPECT_EQ(0x31C3, Crc16Update(Crc16Update(0, digits, 4), digits + 4, 5));
}

TEST(Crc16, AgreesWithPythonOverRandomBuffers)
{
    QLN_REQUIRE_TOOLS("python3");
    std::mt19937 rng(1234);
    std::string script = "import binascii\n";
    std::vector<std::uint16_t> ours;
    for (int i = 0; i < 40; ++i) {
        // Lengths run from 0 to 299, so an empty buffer can come up; its hex text is then empty
        // too, and Python gives back the start value.
        std::vector<std::uint8_t> data(rng() % 300);
        for (std::uint8_t& b : data)
            b = static_cast<std::uint8_t>(rng());
        std::uint16_t start = static_cast<std::uint16_t>(rng());
        ours.push_back(Crc16Update(start, data.data(), static_cast<unsigned>(data.size())));
        std::string hex;
        // Two hex digits and the closing 0 take three of the four bytes.
        char buf[4];
        for (std::uint8_t b : data) {
            std::snprintf(buf, sizeof buf, "%02x", b);
            hex += buf;
        }
        script += "print(binascii.crc_hqx(bytes.fromhex('" + hex + "'), " + std::to_string(start) + "))\n";
    }
    const qlntest::ToolRun run = qlntest::RunPython(script);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::uint16_t> theirs;
    for (unsigned long value : qlntest::ParseNumbers(run.out))
        theirs.push_back(static_cast<std::uint16_t>(value));
    EXPECT_EQ(theirs, ours);
}

TEST(ByteOrder, Swaps)
{
    EXPECT_EQ(0x3412, ByteSwap16(0x1234));
    EXPECT_EQ(0x78563412u, ByteSwap32(0x12345678u));
    EXPECT_EQ(0x000000FFu, ByteSwap32(0xFF000000u));
    // Checked while compiling, so ByteSwap16 has to stay constexpr.
    static_assert(ByteSwap16(ByteSwap16(0xBEEF)) == 0xBEEF);
}

}  // namespace
