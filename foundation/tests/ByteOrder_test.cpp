// Fields of a byte buffer in each byte order: the bytes they put down, what
// they read back, and that they touch nothing beside the field.
#include "foundation/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

struct StoreCase {
    const char* name;
    void (*store)(std::uint8_t*);
    std::vector<std::uint8_t> bytes;
};

TEST(ByteOrder, StoresPutTheFieldsBytesInOrder)
{
    const StoreCase cases[] = {
            {"BE16", [](std::uint8_t* p) { StoreBE16(p, 0x1234); }, {0x12, 0x34}},
            {"BE24", [](std::uint8_t* p) { StoreBE24(p, 0xAB123456u); }, {0x12, 0x34, 0x56}},
            {"BE32", [](std::uint8_t* p) { StoreBE32(p, 0x12345678u); }, {0x12, 0x34, 0x56, 0x78}},
            {"LE16", [](std::uint8_t* p) { StoreLE16(p, 0x1234); }, {0x34, 0x12}},
            {"LE32", [](std::uint8_t* p) { StoreLE32(p, 0x12345678u); }, {0x78, 0x56, 0x34, 0x12}},
            {"LE64",
             [](std::uint8_t* p) { StoreLE64(p, 0x0102030405060708ull); },
             {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
            // ECMA-119 7.2.3 and 7.3.3: little-endian, then big-endian.
            {"Both16", [](std::uint8_t* p) { StoreBoth16(p, 0x0800); }, {0x00, 0x08, 0x08, 0x00}},
            {"Both32",
             [](std::uint8_t* p) { StoreBoth32(p, 0x01020304u); },
             {0x04, 0x03, 0x02, 0x01, 0x01, 0x02, 0x03, 0x04}},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, 12> buffer;
        buffer.fill(0xEE);
        c.store(buffer.data() + 1);
        EXPECT_EQ(buffer[0], 0xEE);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 1, buffer.begin() + 1 + c.bytes.size()), c.bytes);
        EXPECT_EQ(buffer[1 + c.bytes.size()], 0xEE);
    }
}

TEST(ByteOrder, LoadsReadWhatStoresWrote)
{
    const std::uint8_t bytes[] = {0xFE, 0xDC, 0xBA, 0x98};
    EXPECT_EQ(LoadBE16(bytes), 0xFEDC);
    EXPECT_EQ(LoadBE24(bytes), 0xFEDCBAu);
    EXPECT_EQ(LoadBE32(bytes), 0xFEDCBA98u);
    EXPECT_EQ(LoadLE16(bytes), 0xDCFE);
    EXPECT_EQ(LoadLE32(bytes), 0x98BADCFEu);
    static_assert(LoadBE32(std::array<std::uint8_t, 4>{1, 2, 3, 4}.data()) == 0x01020304u);

    // Host order at an odd address, as in records handed on in host order.
    std::uint8_t record[7] = {};
    StoreHost32(record + 1, 0x11223344u);
    StoreHost16(record + 5, 0x5566);
    EXPECT_EQ(LoadHost32(record + 1), 0x11223344u);
    EXPECT_EQ(LoadHost16(record + 5), 0x5566);
}

}  // namespace
