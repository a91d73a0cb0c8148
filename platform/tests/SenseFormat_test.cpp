// Descriptor-format sense (SPC-4 4.5.2) turned into fixed format (4.5.3),
// checked field by field and against sg_decode_sense (sg3-utils), which
// decodes both formats.
#include "platform/SenseFormat.h"
#include "testing/support/OutsideTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

using Platform::ToFixedSense;

namespace {

// Converts a shared table of descriptor-format replies with ToFixedSense and checks the results in
// two ways: byte by byte against expected values, and by letting sg_decode_sense read both forms
// and comparing its text. Fixed hands the converter a 32-byte buffer filled with 0xEE, so a byte
// the converter fails to write stands out where zero is expected. A further test covers input that
// is already fixed or is no sense data at all.
std::vector<uint8_t> Fixed(const std::vector<uint8_t>& raw, size_t* length = nullptr)
{
    std::vector<uint8_t> out(32, 0xEE);
    const size_t n = ToFixedSense(raw.data(), raw.size(), out.data(), out.size());
    if (length)
        *length = n;
    return out;
}

// One reply and the fixed fields it must produce. byte0 combines the response code with the VALID
// bit: 0x70 becomes 0xF0 when the information field counts. byte2 combines the sense key with the
// stream bits: key 0x05 with 0xE0 gives 0xE5.
struct Case {
    const char* name;
    std::vector<uint8_t> raw;
    uint8_t byte0, byte2, asc, ascq;
    std::vector<uint8_t> information;       // bytes 3-6
    std::vector<uint8_t> commandSpecific;   // bytes 8-11
    uint8_t fru;                            // byte 14
    std::vector<uint8_t> senseKeySpecific;  // bytes 15-17
};

const std::vector<Case>& Cases()
{
    // Descriptors start at byte 8, each with a type, a length and its data. In the progress cases,
    // type 0x0A carries 0x40 0x00, which must come out as 0x80 0x40 0x00: the leading 0x80 marks
    // the field as valid. In the case cut short, one whole descriptor fills bytes 8 to 15 and a
    // lone 0x0A follows; the first must still be used. Information of 0x1 12345678 does not fit in
    // four bytes, so the field stays zero and VALID stays clear.
    static const std::vector<Case> cases = {
            {"not ready with progress in the sense-key specific descriptor",
             {0x72, 0x02, 0x04, 0x08, 0, 0, 0, 8, 0x02, 0x06, 0, 0, 0x80, 0x80, 0x00, 0},
             0x70,
             0x02,
             0x04,
             0x08,
             {0, 0, 0, 0},
             {0, 0, 0, 0},
             0,
             {0x80, 0x80, 0x00}},
            {"information that fits in 32 bits sets VALID",
             {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 12, 0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78},
             0xF0,
             0x03,
             0x11,
             0x00,
             {0x12, 0x34, 0x56, 0x78},
             {0, 0, 0, 0},
             0,
             {0, 0, 0}},
            {"information beyond 32 bits stays invalid",
             {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 12, 0x00, 0x0A, 0x80, 0, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78},
             0x70,
             0x03,
             0x11,
             0x00,
             {0, 0, 0, 0},
             {0, 0, 0, 0},
             0,
             {0, 0, 0}},
            {"deferred, with FRU, stream bits and command-specific information",
             {0x73, 0x05, 0x24, 0x00, 0, 0, 0, 24, 0x03, 0x02, 0,    0x07, 0x04, 0x02,
              0,    0xE0, 0x01, 0x0A, 0, 0, 0, 0,  0,    0,    0xAA, 0xBB, 0xCC, 0xDD},
             0x71,
             0xE5,
             0x24,
             0x00,
             {0, 0, 0, 0},
             {0xAA, 0xBB, 0xCC, 0xDD},
             0x07,
             {0, 0, 0}},
            {"progress indication descriptor of the same sense",
             {0x72, 0x02, 0x04, 0x04, 0, 0, 0, 8, 0x0A, 0x06, 0x02, 0x04, 0x04, 0, 0x40, 0x00},
             0x70,
             0x02,
             0x04,
             0x04,
             {0, 0, 0, 0},
             {0, 0, 0, 0},
             0,
             {0x80, 0x40, 0x00}},
            {"stream bits before a progress indication keep the progress",
             {0x72, 0x02, 0x04, 0x04, 0, 0, 0, 12, 0x04, 0x02, 0, 0x20, 0x0A, 0x06, 0x02, 0x04, 0x04, 0, 0x40, 0x00},
             0x70,
             0x22,
             0x04,
             0x04,
             {0, 0, 0, 0},
             {0, 0, 0, 0},
             0,
             {0x80, 0x40, 0x00}},
            {"a descriptor cut short is ignored with everything after it",
             {0x72, 0x05, 0x21, 0x02, 0, 0, 0, 30, 0x02, 0x06, 0, 0, 0xC0, 0, 0x02, 0x03, 0x0A},
             0x70,
             0x05,
             0x21,
             0x02,
             {0, 0, 0, 0},
             {0, 0, 0, 0},
             0,
             {0xC0, 0x00, 0x02}},
            {"header only", {0x72, 0x06, 0x28, 0x00}, 0x70, 0x06, 0x28, 0x00, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0}},
    };
    return cases;
}

TEST(SenseFormat, DescriptorSenseBecomesFixedSense)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        size_t n = 0;
        const std::vector<uint8_t> f = Fixed(c.raw, &n);
        // Stops the case here on a mismatch, because n also marks where the zero tail checked
        // below begins.
        ASSERT_EQ(Platform::kFixedSenseLength, n);
        EXPECT_EQ(c.byte0, f[0]);
        EXPECT_EQ(c.byte2, f[2]);
        // The additional length counts the bytes after byte 7: 8 + 10 gives the 18 bytes of the
        // fixed form.
        EXPECT_EQ(10, f[7]);
        EXPECT_EQ(c.asc, f[12]);
        EXPECT_EQ(c.ascq, f[13]);
        EXPECT_EQ(c.information, std::vector<uint8_t>(f.begin() + 3, f.begin() + 7));
        EXPECT_EQ(c.commandSpecific, std::vector<uint8_t>(f.begin() + 8, f.begin() + 12));
        EXPECT_EQ(c.fru, f[14]);
        EXPECT_EQ(c.senseKeySpecific, std::vector<uint8_t>(f.begin() + 15, f.begin() + 18));
        // Beyond the reported length the buffer must be cleared, not left at the 0xEE it was
        // filled with.
        for (size_t i = n; i < f.size(); ++i)
            EXPECT_EQ(0, f[i]) << "byte " << i;
    }
}

TEST(SenseFormat, FixedSenseIsCopiedAndOtherRepliesGiveNothing)
{
    // 19 bytes, one more than the converter builds itself. The final 0xAB shows that a reply
    // already in fixed format is copied in full and not trimmed to 18.
    const std::vector<uint8_t> fixed = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0xAB};
    size_t n = 0;
    std::vector<uint8_t> f = Fixed(fixed, &n);
    EXPECT_EQ(fixed.size(), n);
    EXPECT_EQ(fixed, std::vector<uint8_t>(f.begin(), f.begin() + n));

    // 40 bytes do not fit the 32-byte buffer. 0x71, the deferred form, counts as fixed format too.
    std::vector<uint8_t> longer(40, 0x11);
    longer[0] = 0x71;
    Fixed(longer, &n);
    EXPECT_EQ(32u, n);  // cut to the buffer

    // An empty reply, and two whose first byte is no known sense format: the length is 0 and the
    // whole buffer is zeroed, so no stale bytes can be taken for sense.
    for (const std::vector<uint8_t>& junk :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{0x00, 0x05}, std::vector<uint8_t>{0x7F, 1, 2, 3}}) {
        f = Fixed(junk, &n);
        EXPECT_EQ(0u, n);
        EXPECT_EQ(std::vector<uint8_t>(32, 0), f);
    }
}

// Gives the tool one argument per byte, each as two hex digits, and returns what it prints.
std::string Decode(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> argv = {"sg_decode_sense"};
    for (uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02x", b);
        argv.push_back(hex);
    }
    return qlntest::RunTool(argv).out;
}

TEST(SenseFormat, AgreesWithSgDecodeSense)
{
    QLN_REQUIRE_TOOLS("sg_decode_sense");
    const std::regex keyLine("Sense key: ([^\n]*)\nAdditional sense: ([^\n]*)");
    const std::regex progress("[Pp]rogress indication: ([0-9.]+)%");
    // The tool words this field in two ways. Leading zeros after "Information: 0x" stay outside
    // the captured group, so a wider field still compares equal to a four-byte one.
    const std::regex information("(?:Info fld=0x|Information: 0x0*)([0-9a-fA-F]+)");
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string fromDescriptor = Decode(c.raw);
        size_t n = 0;
        std::vector<uint8_t> f = Fixed(c.raw, &n);
        // Drops the zero padding, so the tool sees only the bytes the converter reported.
        f.resize(n);
        const std::string fromFixed = Decode(f);
        // The matches point into the strings they were found in, so both outputs are kept in named
        // variables for as long as a and b are read.
        std::smatch a, b;
        ASSERT_TRUE(std::regex_search(fromDescriptor, a, keyLine)) << fromDescriptor;
        ASSERT_TRUE(std::regex_search(fromFixed, b, keyLine)) << fromFixed;
        EXPECT_EQ(a[1], b[1]);
        EXPECT_EQ(a[2], b[2]);
        // Both outputs must agree on whether there is any progress, so one that was lost or
        // invented fails here. The search also overwrites a, and the key line has to be compared
        // before it.
        const bool hasProgress = std::regex_search(fromDescriptor, a, progress);
        EXPECT_EQ(hasProgress, std::regex_search(fromFixed, b, progress)) << fromFixed;
        if (hasProgress) {
            // sg_decode_sense prints the two descriptor kinds with different precision.
            EXPECT_NEAR(std::stod(a[1]), std::stod(b[1]), 0.05);
        }
        // Compared only when VALID is set. Information too wide for the fixed form appears in the
        // descriptor output alone and has nothing to match.
        if (f[0] & 0x80) {
            ASSERT_TRUE(std::regex_search(fromDescriptor, a, information));
            ASSERT_TRUE(std::regex_search(fromFixed, b, information)) << fromFixed;
            EXPECT_EQ(a[1], b[1]);
        }
    }
}

}  // namespace
