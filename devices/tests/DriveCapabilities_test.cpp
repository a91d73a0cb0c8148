// Medium type, capability set, write modes, speeds, readiness and the
// extended identity of a drive, against crafted and adversarial replies.
#include "foundation/ByteOrder.h"
#include "testing/devices/RecordingDevice.h"

#include <gtest/gtest.h>

#include <map>

using namespace DrvLib;
using qlntest::RecordedCommand;
using qlntest::Reply;

namespace {

// A drive described by its profile, features and capabilities page.
struct FakeDrive {
    // This goes into every configuration header and marks the matching entry of profiles as
    // current. The two are independent: with a value that is not in profiles, no entry carries the
    // current flag.
    uint16_t currentProfile = 0x0009;
    std::vector<uint16_t> profiles = {0x0008, 0x0009, 0x000A};
    // A code that is not a key here counts as a missing feature, and Configuration then answers
    // with its bare 8-byte header.
    std::map<uint16_t, std::vector<uint8_t>> features;  // descriptor bytes after the 4-byte header
    uint8_t pageBytes[3] = {0, 0, 0};                   // page 2Ah bytes 2-4
    uint8_t loading = 1;
    uint16_t maxRead = 7056, maxWrite = 7056;
    uint16_t currentRead = 7056, currentWrite = 7056;
    bool answerCoreFirst = false;  // every GET CONFIGURATION starts with feature 0000h
    bool configurationFails = false;
    bool acceptAllModeSelect = true;
    // Maps the speed asked for to the one the drive settles on. The result lands in currentRead,
    // so the next page 2Ah shows it.
    std::function<uint16_t(uint16_t)> snapRead = [](uint16_t s) { return s; };
    std::function<uint16_t(uint16_t)> snapWrite = [](uint16_t s) { return s; };
    // The full reply, 8-byte header included. Left empty, the command succeeds without returning a
    // byte.
    std::vector<uint8_t> performance;  // GET PERFORMANCE reply
    // Appended behind the 8-byte mode header. ModeSense overwrites the first two bytes with page
    // code and length, so a test sets content from index 2 on.
    std::vector<uint8_t> writeParamsPage = std::vector<uint8_t>(56, 0);
    bool streamingFails = false;
    int notReadyPolls = 0;  // commands answered 2/04/01 before ready

    // Builds a whole descriptor: code, flags 03h, additional length, body. The body of 0000h comes
    // from profiles, the others from features. An absent code makes features.at throw, so callers
    // check for it first.
    std::vector<uint8_t> FeatureDescriptor(uint16_t code) const
    {
        std::vector<uint8_t> d = {uint8_t(code >> 8), uint8_t(code), 0x03, 0};
        if (code == 0x0000) {
            for (uint16_t p : profiles) {
                d.push_back(uint8_t(p >> 8));
                d.push_back(uint8_t(p));
                d.push_back(p == currentProfile ? 1 : 0);
                d.push_back(0);
            }
        } else {
            const auto& body = features.at(code);
            d.insert(d.end(), body.begin(), body.end());
        }
        // The additional length leaves out the 4-byte header. The three default profiles take four
        // bytes each, so this becomes 12. It is a single byte, so a body may hold at most 255.
        d[3] = uint8_t(d.size() - 4);
        return d;
    }

    // Answers with the header and at most one descriptor, the one of the starting feature in CDB
    // bytes 2-3. An unknown feature still gives a good status, so the caller has to notice from
    // the length that nothing follows.
    Reply Configuration(const RecordedCommand& c) const
    {
        if (configurationFails)
            return Reply::Sense(5, 0x20, 0);
        const uint16_t start = LoadBE16(&c.cdb[2]);
        std::vector<uint8_t> r(8, 0);
        r[6] = uint8_t(currentProfile >> 8);
        r[7] = uint8_t(currentProfile);
        std::vector<uint8_t> d;
        // The requested code is ignored here, so the reply carries a feature other than the one
        // asked for unless 0000h was wanted.
        if (answerCoreFirst)
            d = FeatureDescriptor(0x0000);
        else if (start == 0 || features.count(start))
            d = FeatureDescriptor(start);
        r.insert(r.end(), d.begin(), d.end());
        // The length does not count its own four bytes: a bare header gives 4, and the default
        // profile list, 8 + 16 bytes in all, gives 20.
        const uint32_t length = uint32_t(r.size() - 4);
        r[0] = uint8_t(length >> 24);
        r[1] = uint8_t(length >> 16);
        r[2] = uint8_t(length >> 8);
        r[3] = uint8_t(length);
        return Reply::Data(r);
    }

    // Returns an 8-byte mode header that stays zero, followed by the page. Page byte n is
    // therefore at reply byte 8 + n, the offset used for every access to a mode buffer in these
    // tests.
    Reply ModeSense(const RecordedCommand& c) const
    {
        // The two upper bits select current, changeable, default or saved values. They are
        // dropped, so each of these requests gets the same page.
        const uint8_t page = c.cdb[2] & 0x3F;
        std::vector<uint8_t> r(8, 0);
        if (page == 0x2A) {
            std::vector<uint8_t> p(36, 0);
            p[0] = 0x2A;
            // The page length excludes the code and length bytes: 36 - 2.
            p[1] = 34;
            p[2] = pageBytes[0];
            p[3] = pageBytes[1];
            p[4] = pageBytes[2];
            // The loading mechanism sits in the top three bits: 1 becomes 20h, which
            // ExtendedIdentity expects to read back as a tray.
            p[6] = uint8_t(loading << 5);
            // Stores a 16-bit value big-endian, as the page requires: 7056 is 1B90h and is written
            // as 1Bh, 90h.
            auto put = [&p](size_t at, uint16_t v) {
                p[at] = uint8_t(v >> 8);
                p[at + 1] = uint8_t(v);
            };
            put(8, maxRead);
            // 256 volume levels, and below them a 2048 KB buffer; ExtendedIdentity checks both
            // numbers.
            put(10, 256);
            put(12, 2048);
            // The current speeds change with SET CD SPEED. A caller that sets a speed and reads
            // this page again learns what the drive made of it.
            put(14, currentRead);
            put(18, maxWrite);
            put(20, currentWrite);
            r.insert(r.end(), p.begin(), p.end());
        } else if (page == 0x05) {
            r.insert(r.end(), writeParamsPage.begin(), writeParamsPage.end());
            r[8] = 0x05;
            r[9] = 0x32;
        } else if (page == 0x01) {
            // Byte 3 is the read retry count, 5, which ExtendedIdentity expects in readRetryCount.
            std::vector<uint8_t> p = {0x01, 0x0A, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0};
            r.insert(r.end(), p.begin(), p.end());
        } else {
            return Reply::Sense(5, 0x24, 0);
        }
        return Reply::Data(r);
    }
};

// Joins a recording device to a FakeDrive. Each command the device sends reaches Answer, which
// reads or changes the drive. Tests shape the drive first, call the device, then count the
// recorded commands. To break a single command they replace device.respond and hand the rest to
// Answer.
struct Harness {
    // Declared before the device, which is given its address, so the log is destroyed after it.
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device{qlntest::MakeInfo("VENDOR", "PRODUCT"), &log};
    FakeDrive drive;
    // The data of each MODE SELECT in order of arrival, refused ones included, so back() is the
    // last page the device sent.
    std::vector<std::vector<uint8_t>> modeSelects;

    Harness()
    {
        // The callback keeps this pointer, so a Harness has to stay where it was built: a copy's
        // callback would still drive the original.
        device.respond = [this](const RecordedCommand& c) { return Answer(c); };
    }

    Reply Answer(const RecordedCommand& c)
    {
        // Only TEST UNIT READY, READ DISC INFORMATION and REQUEST SENSE use up the counter. Other
        // commands get their normal answer even while the drive is not ready.
        if (drive.notReadyPolls > 0 && (c.opcode() == 0x00 || c.opcode() == 0x51 || c.opcode() == 0x03)) {
            --drive.notReadyPolls;
            // REQUEST SENSE itself succeeds and carries the sense as data: key in byte 2,
            // additional code and qualifier in bytes 12 and 13. The other two commands fail with
            // the same 2/04/01.
            if (c.opcode() == 0x03) {
                std::vector<uint8_t> s(18, 0);
                s[0] = 0x70;
                s[2] = 2;
                s[12] = 0x04;
                s[13] = 0x01;
                return Reply::Data(s);
            }
            return Reply::Sense(2, 0x04, 0x01);
        }
        switch (c.opcode()) {
        case 0x46:
            return drive.Configuration(c);
        case 0x5A:
            return drive.ModeSense(c);
        case 0x55: {
            modeSelects.push_back(c.dataOut);
            // The page starts at byte 8, so bytes 10 and 12 are page bytes 2 and 4; their low
            // halves hold the write type and the data block type.
            const uint8_t writeType = c.dataOut[10] & 0x0F, blockType = c.dataOut[12] & 0x0F;
            // A choosy drive takes raw writing with block type 0, and track-at-once with block
            // type 8. The second pair is what WriteModesProbeRestoresThePage keeps in its own
            // page, so putting that page back succeeds.
            const bool ok = drive.acceptAllModeSelect || (writeType == 3 && blockType == 0) ||
                            (writeType == 1 && blockType == 8);
            return ok ? Reply() : Reply::Sense(5, 0x26, 0);
        }
        case 0xBB: {
            // FFFFh asks for the maximum. It is replaced before the snap function runs, so snap
            // functions see real speeds.
            const uint16_t r = LoadBE16(&c.cdb[2]), w = LoadBE16(&c.cdb[4]);
            drive.currentRead = drive.snapRead(r == 0xFFFF ? drive.maxRead : r);
            drive.currentWrite = drive.snapWrite(w == 0xFFFF ? drive.maxWrite : w);
            return Reply();
        }
        case 0xB6:
            return drive.streamingFails ? Reply::Sense(5, 0x20, 0) : Reply();
        case 0xAC:
            return Reply::Data(drive.performance);
        case 0x23:
            // One capacity descriptor: 00230540h = 2295104 blocks, type 2, block length 000800h =
            // 2048. SetWriteSpeedReportsRealFailure finds the last of these blocks in its
            // streaming data.
            return Reply::Data({0, 0, 0, 8, 0, 0x23, 0x05, 0x40, 0x02, 0, 0x08, 0});
        case 0x03:
            // Sense key 0, nothing to report; reached once notReadyPolls has run out.
            return Reply::Data({0x70, 0, 0, 0, 0, 0, 0, 10});
        default:
            // Commands without a case of their own, TEST UNIT READY among them, succeed and return
            // no data.
            return Reply();
        }
    }

    size_t Count(uint8_t opcode) const { return device.WithOpcode(opcode).size(); }
};

struct ProfileCase {
    uint16_t profile;
    uint8_t medium;
};

// Compares the profile in the configuration header with the medium code. Profiles 0015h and 0016h
// share code 17, while 0000h, 0002h and FFFFh give 0.
TEST(DriveCapabilitiesTest, MediumTypeOfEveryProfile)
{
    const ProfileCase cases[] = {
            {0x0008, 1},  {0x0009, 2},  {0x000A, 3},  {0x0010, 4},  {0x0011, 5},  {0x0012, 6},
            {0x0013, 7},  {0x0014, 9},  {0x001A, 10}, {0x001B, 11}, {0x0020, 12}, {0x0021, 13},
            {0x0022, 14}, {0x002B, 15}, {0x002A, 16}, {0x0015, 17}, {0x0016, 17}, {0x0040, 20},
            {0x0041, 18}, {0x0042, 21}, {0x0043, 19}, {0x0050, 24}, {0x0051, 22}, {0x0052, 25},
            {0x0053, 23}, {0x0058, 26}, {0x005A, 27}, {0x0000, 0},  {0x0002, 0},  {0xFFFF, 0},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.profile);
        Harness h;
        h.drive.currentProfile = c.profile;
        EXPECT_EQ(h.device.GetMediumType().GetCode(), c.medium);
    }
    // A failed query gives the same code 0 as an unknown profile, so callers cannot tell the two
    // apart by the code.
    Harness failing;
    failing.drive.configurationFails = true;
    EXPECT_EQ(failing.device.GetMediumType().GetCode(), 0);
}

TEST(DriveCapabilitiesTest, MaskZeroReadsProfileListAndPageOnly)
{
    Harness h;
    // The page offers every read bit, so a result of 0 shows that the mask is applied to page bits
    // too.
    h.drive.pageBytes[0] = 0xFF;
    // A value that is neither 0 nor the expected result, to prove that the call overwrites it.
    uint64_t caps = 123;
    ASSERT_TRUE(h.device.GetCapabilities(&caps, 0));
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(h.Count(0x46), 1u);
    EXPECT_EQ(h.Count(0x5A), 1u);
    // The CD-R read bit comes from page 2Ah, so the second call adds just the profile list request
    // and no feature request.
    ASSERT_TRUE(h.device.GetCapabilities(&caps, Capability::kReadCDR));
    EXPECT_EQ(caps, Capability::kReadCDR);
    EXPECT_EQ(h.Count(0x46), 2u);
}

// Gives each source of capability bits something to report and compares the whole 64-bit result,
// so a missing bit fails the test as surely as a surplus one.
TEST(DriveCapabilitiesTest, BitsFromPageAndFeatures)
{
    Harness h;
    h.drive.pageBytes[0] = 0x3B;  // reads CD-R, CD-RW, DVD-ROM, DVD-R, DVD-RAM
    h.drive.pageBytes[1] = 0x37;  // writes CD-R, CD-RW, test write, DVD-R, DVD-RAM
    h.drive.pageBytes[2] = 0xC0;  // underrun protection, multi-session
    h.drive.profiles = {0x0009, 0x0011, 0x0015, 0x001B};
    // Feature bodies start at descriptor byte 4, so the first byte here holds the write bit in bit
    // 0. An empty body, as for 0027h, means that the presence of the feature is enough.
    h.drive.features[0x002A] = {0x01, 0, 0, 0};
    h.drive.features[0x003B] = {0x01, 0, 0, 0};
    h.drive.features[0x0027] = {};
    h.drive.features[0x0028] = {0x01, 0, 0, 0};
    h.drive.features[0x0040] = std::vector<uint8_t>(36, 0);
    // Index 9 - 4 turns an offset within the descriptor into one within the stored body, which
    // lacks the 4-byte header.
    h.drive.features[0x0040][9 - 4] = 0x04;   // BD-RE class 0 bit 2
    h.drive.features[0x0040][17 - 4] = 0x02;  // BD-R
    h.drive.features[0x0041] = std::vector<uint8_t>(28, 0);
    // Descriptor byte 9 makes the drive a BD-RE writer. Byte 17 stays zero, so kWriteBDR has to be
    // absent from the result, and the narrower query at the end depends on that.
    h.drive.features[0x0041][9 - 4] = 0x02;
    h.drive.features[0x0101] = {};
    h.drive.features[0x0033] = std::vector<uint8_t>(8, 0);
    uint64_t caps = 0;
    ASSERT_TRUE(h.device.GetCapabilities(&caps, ~0ull));
    using namespace Capability;
    const uint64_t expected = kReadCDR | kReadCDRW | kReadDVDROM | kReadDVDR | kReadDVDRAM | kWriteCDR | kWriteCDRW |
                              kTestWrite | kWriteDVDR | kWriteDVDRAM | kUnderrunProtection | kMultiSession |
                              kReadDVDPlusRWPlusR | kWriteDVDPlusRWPlusR | kReadDVDPlusRDL | kWriteDVDPlusRDL |
                              kReadDVDRDL | kWriteDVDRDL | kWriteCDRWCAV | kCDRWCAVWrite | kReadMountRainier |
                              kWriteMountRainier | kReadBDRE | kReadBDR | kWriteBDRE | kSmart | kLayerJumpRecording;
    // On failure the exclusive or prints just the bits that differ.
    EXPECT_EQ(caps, expected) << std::hex << (caps ^ expected);
    EXPECT_EQ(caps & 0x00600000, 0x00600000u);                                   // DVD-R write gives both bits
    // The mask covers bits 9, 16, 27, 32, 33 and 48 to 63.
    EXPECT_EQ(caps & (0x08010200ull | 0x3ull << 32 | 0xFFFF0000ull << 32), 0u);  // never set
    // A narrower mask asks fewer features and keeps only its bits.
    const size_t asked = h.Count(0x46);
    ASSERT_TRUE(h.device.GetCapabilities(&caps, kWriteBDR | kWriteBDRE));
    EXPECT_EQ(caps, kWriteBDRE);
    EXPECT_EQ(h.Count(0x46) - asked, 2u);  // profile list and feature 0041h
}

TEST(DriveCapabilitiesTest, FailuresOfTheProfileListAndPage)
{
    Harness h;
    h.drive.configurationFails = true;
    uint64_t caps = 5;
    EXPECT_FALSE(h.device.GetCapabilities(&caps, ~0ull));
    // The single call above spends five GET CONFIGURATION commands before it reports the failure.
    EXPECT_EQ(h.Count(0x46), 5u);
    EXPECT_TRUE(
            h.log.Contains("PhysicalDevice(D: VENDOR PRODUCT)::GetCapabilities failed : error reading profile list"));
    Harness noPage;
    // Only the capabilities page fails here. The profile list still succeeds, which leads to the
    // other error message.
    noPage.device.respond = [&noPage](const RecordedCommand& c) {
        return c.opcode() == 0x5A ? Reply::Sense(5, 0x24, 0) : noPage.Answer(c);
    };
    EXPECT_FALSE(noPage.device.GetCapabilities(&caps, ~0ull));
    EXPECT_TRUE(noPage.log.Contains(
            "PhysicalDevice(D: VENDOR PRODUCT)::GetCapabilities failed : error reading capabilities page"));
}

// A drive that answers every GET CONFIGURATION with feature 0000h first (as
// QEMU's emulated drives do) gets only its page bits and a mismatch line per
// feature; nothing is read from the wrong descriptor.
TEST(DriveCapabilitiesTest, WrongFeatureFirst)
{
    Harness h;
    h.drive.answerCoreFirst = true;
    h.drive.pageBytes[0] = 0x03;
    // Eleven profiles make a descriptor of 4 + 44 bytes. It is long enough to have data at offsets
    // such as 9 and 17, so code that skipped the check of the feature code would find bits to
    // misread.
    h.drive.profiles = {0x0008, 0x0009, 0x000A, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x001A, 0x001B, 0x0040};
    uint64_t caps = 0;
    ASSERT_TRUE(h.device.GetCapabilities(&caps, ~0ull));
    EXPECT_EQ(caps, Capability::kReadCDR | Capability::kReadCDRW);
    // Either message will do, so the test does not depend on which feature is asked for first.
    EXPECT_TRUE(h.log.Contains("PhysicalDevice(D: VENDOR PRODUCT)::GetFeature failed : invalid feature code. 0001 "
                               "expected, but 0000 found.") ||
                h.log.Contains("PhysicalDevice(D: VENDOR PRODUCT)::GetFeature failed : invalid feature code. 002A "
                               "expected, but 0000 found."));
    DeviceFeatureSet modes;
    // Mismatched features do not make this query fail either.
    ASSERT_TRUE(h.device.GetWriteModes(&modes));
}

// Replies that claim more than they carry, or end inside a descriptor.
TEST(DriveCapabilitiesTest, ShortAndLyingReplies)
{
    Harness h;
    h.device.respond = [&h](const RecordedCommand& c) {
        if (c.opcode() == 0x46) {
            // The requested code is echoed, so the reply passes the feature code check and the
            // false lengths are left to be caught.
            const uint16_t start = LoadBE16(&c.cdb[2]);
            // Data length FFFFFFF0h, a descriptor of additional length 252, 11 bytes sent.
            return Reply::Data({0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0x41, uint8_t(start >> 8), uint8_t(start), 0xFC});
        }
        if (c.opcode() == 0xAC) {
            // 30 bytes are an 8-byte header, one 16-byte descriptor and 6 bytes of a second. The
            // partial one must not be counted, and the speed of the whole one is its last four
            // bytes, 11111111h.
            std::vector<uint8_t> r(30, 0x11);
            r[0] = r[1] = r[2] = r[3] = 0xFF;  // performance data length
            return Reply::Data(r);
        }
        // The region reply stops after its 4-byte header, before the bytes that hold the counters
        // and the region mask.
        if (c.opcode() == 0xA4)
            return Reply::Data({0, 6, 0, 0});
        return h.Answer(c);
    };
    uint64_t caps = 0;
    EXPECT_TRUE(h.device.GetCapabilities(&caps, ~0ull));
    DeviceFeatureSet modes;
    EXPECT_TRUE(h.device.GetWriteModes(&modes));
    DeviceInfoEx ex = {};
    EXPECT_TRUE(h.device.GetDeviceInfoEx(&ex));
    EXPECT_STREQ(ex.serialNumber, "");
    SpeedSet speeds;
    h.drive.currentProfile = 0x001A;
    EXPECT_TRUE(h.device.GetWriteSpeeds(speeds));  // profile from the lying header: 0041h
    EXPECT_EQ(speeds.GetCount(), 1u);              // one whole descriptor came back
    EXPECT_EQ(speeds[0].GetValue(), 0x11111111u);
    h.device.IsPOWFeatureCurrent();  // reads only what came back
}

// The CD mastering and track-at-once features answer every question about raw and packet modes, so
// the drive's write parameters stay untouched.
TEST(DriveCapabilitiesTest, WriteModesFromFeaturesSendNoModeSelect)
{
    Harness h;
    h.drive.features[0x001E] = {0x01, 0, 0, 0};
    // 29h has bits 5, 3 and 0 set.
    h.drive.features[0x002E] = {0x29, 0, 0, 0};        // SAO, Raw, R-W
    // The last two bytes are the mask of supported block types: 010Fh has bits 0 to 3 and bit 8
    // set.
    h.drive.features[0x002D] = {0x58, 0, 0x01, 0x0F};  // R-W Raw, R-W Pack; block types 0-3, 8
    h.drive.features[0x0041] = std::vector<uint8_t>(28, 0);
    // Descriptor byte 17 marks BD-R writing. Flag 11 in the table below is the one set beyond the
    // first seven.
    h.drive.features[0x0041][17 - 4] = 0x04;
    DeviceFeatureSet modes;
    ASSERT_TRUE(h.device.GetWriteModes(&modes));
    const uint8_t expected[13] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(modes.flags[i], expected[i]) << "flag " << i;
    EXPECT_EQ(h.Count(0x55), 0u);
    EXPECT_FALSE(h.device.GetWriteModes(nullptr));

    // Both features are still present but without raw support, so the modes have to follow their
    // bits and not their mere presence.
    h.drive.features[0x002E] = {0x20, 0, 0, 0};  // SAO only: no raw modes
    h.drive.features[0x002D] = {0x00, 0, 0, 0};
    ASSERT_TRUE(h.device.GetWriteModes(&modes));
    for (int i = DeviceFeatureSet::kRWSubchannelSAO; i <= DeviceFeatureSet::kPacketWriting; ++i)
        EXPECT_EQ(modes.flags[i], 0) << i;
}

// Without the CD writing features the drive is asked with MODE SELECT, and
// its own page goes back last.
TEST(DriveCapabilitiesTest, WriteModesProbeRestoresThePage)
{
    Harness h;
    h.drive.acceptAllModeSelect = false;
    // Every page byte gets a value of its own, 42h to 77h, so a byte lost or shifted on the way
    // back is noticed.
    for (int i = 2; i < 56; ++i)
        h.drive.writeParamsPage[i] = uint8_t(0x40 + i);
    h.drive.writeParamsPage[2] = 0x01;  // TAO
    h.drive.writeParamsPage[4] = 0x08;  // Mode 1
    DeviceFeatureSet modes;
    ASSERT_TRUE(h.device.GetWriteModes(&modes));
    // The drive takes write type 3 with block type 0 and refuses the other raw types with 5/26/00,
    // so this is the one raw flag that is set.
    EXPECT_EQ(modes.flags[DeviceFeatureSet::kRaw2352], 1);
    EXPECT_EQ(modes.flags[DeviceFeatureSet::kRawPQ2368], 0);
    EXPECT_EQ(modes.flags[DeviceFeatureSet::kRawPackedPW2448], 0);
    EXPECT_EQ(modes.flags[DeviceFeatureSet::kRawRawPW2448], 0);
    EXPECT_EQ(modes.flags[DeviceFeatureSet::kPacketWriting], 0);
    // Five attempts and the page that goes back.
    ASSERT_EQ(h.modeSelects.size(), 6u);
    const auto& restored = h.modeSelects.back();
    EXPECT_EQ(restored[8], 0x05);
    EXPECT_EQ(restored[10], 0x01);
    EXPECT_EQ(restored[12], 0x08);
    // Byte 20 is page byte 12, which no probe has a reason to keep: the value 4Ch shows that the
    // drive's own page returned and not a page built from zeros.
    EXPECT_EQ(restored[20], 0x40 + 12);
}

// The device asks for ever lower speeds and collects what page 2Ah reports after each. The snap
// functions stand for drives that round, repeat, alternate or exceed the request; the walk has to
// end with all of them.
TEST(DriveCapabilitiesTest, ReadSpeedsWalkDown)
{
    struct Case {
        const char* what;
        uint16_t profile;
        std::function<uint16_t(uint16_t)> snap;
        // 0 stands for no fixed expectation; only the limits on the walk are checked then.
        size_t count;
    };
    const Case cases[] = {
            {"a drive that always reports the same speed", 0x0009, [](uint16_t) { return uint16_t(4234); }, 1},
            {"a drive with 4 speeds", 0x0009,
             [](uint16_t s) {
                 // Rounds down to a step: a request for 6000 gives 5292. Requests below 1764 still
                 // give 1764.
                 return uint16_t(s >= 7056 ? 7056 : s >= 5292 ? 5292 : s >= 3528 ? 3528 : 1764);
             },
             4},
            {"a DVD drive with 2 speeds", 0x0010, [](uint16_t s) { return uint16_t(s >= 5540 ? 11080 : 5540); }, 2},
            // Alternates between two answers: the walk still ends.
            {"an alternating drive", 0x0009,
             [](uint16_t) {
                 // Static, so the state survives from one call to the next and in copies of the
                 // function object. The two answers repeat, yet a set holds each of them once.
                 static bool flip = false;
                 flip = !flip;
                 return uint16_t(flip ? 7056 : 1764);
             },
             2},
            {"a drive that answers above what it was asked", 0x0009, [](uint16_t s) { return uint16_t(s + 1000); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.drive.currentProfile = c.profile;
        h.drive.maxRead = 7056;
        h.drive.snapRead = c.snap;
        SpeedSet speeds;
        ASSERT_TRUE(h.device.GetReadSpeeds(speeds));
        if (c.count != 0) {
            EXPECT_EQ(speeds.GetCount(), c.count);
        }
        // An upper limit on the commands of one walk, also for the drives whose answers never
        // settle.
        EXPECT_LE(h.Count(0xBB), 513u);
        const auto sets = h.device.WithOpcode(0xBB);
        // Each request must be strictly lower than the one before, which guarantees an end
        // whatever the drive answers. The last command is covered too, so none raises the speed
        // again afterwards.
        for (size_t i = 1; i < sets.size(); ++i) {
            const int before = LoadBE16(&sets[i - 1].cdb[2]);
            const int now = LoadBE16(&sets[i].cdb[2]);
            EXPECT_LT(now, before);
        }
    }
    Harness h;
    SpeedSet given;
    // A set that already has an entry counts as filled: the call succeeds without sending a speed
    // command.
    given.Insert(1);
    EXPECT_TRUE(h.device.GetReadSpeeds(given));
    EXPECT_EQ(h.Count(0xBB), 0u);
}

TEST(DriveCapabilitiesTest, WriteSpeedsOfCDAndDVD)
{
    Harness cd;
    cd.drive.maxWrite = 8467;
    // Write speeds of a CD are found by the same kind of walk, and these four steps are all found.
    cd.drive.snapWrite = [](uint16_t s) {
        return uint16_t(s >= 8467 ? 8467 : s >= 7056 ? 7056 : s >= 2822 ? 2822 : 706);
    };
    SpeedSet speeds;
    ASSERT_TRUE(cd.device.GetWriteSpeeds(speeds));
    EXPECT_EQ(speeds.GetCount(), 4u);

    Harness dvd;
    dvd.drive.currentProfile = 0x0011;
    // The length 36 counts what follows its own four bytes: 4 more header bytes and two
    // descriptors of 16.
    dvd.drive.performance = {0, 0, 0, 36, 0, 0, 0, 0};
    for (uint32_t speed : {11080u, 5540u}) {
        std::vector<uint8_t> d(16, 0);
        // The write speed fills the last four descriptor bytes, big-endian: 11080 is 2B48h, giving
        // 00 00 2B 48.
        d[12] = uint8_t(speed >> 24);
        d[13] = uint8_t(speed >> 16);
        d[14] = uint8_t(speed >> 8);
        d[15] = uint8_t(speed);
        dvd.drive.performance.insert(dvd.drive.performance.end(), d.begin(), d.end());
    }
    SpeedSet listed;
    listed.Insert(2770);
    ASSERT_TRUE(dvd.device.GetWriteSpeeds(listed));  // listed even into a set that is not empty
    // The 2770 from before plus the two listed speeds.
    EXPECT_EQ(listed.GetCount(), 3u);
    EXPECT_EQ(dvd.Count(0xBB), 0u);
    dvd.device.respond = [&dvd](const RecordedCommand& c) {
        return c.opcode() == 0xAC ? Reply::Sense(5, 0x20, 0) : dvd.Answer(c);
    };
    // The set holds three speeds by now, but a refused GET PERFORMANCE is still reported as a
    // failure.
    EXPECT_FALSE(dvd.device.GetWriteSpeeds(listed));
}

// A BD medium takes its speed through SET STREAMING, a CD through SET CD SPEED. False is returned
// only after the fallback has been refused as well.
TEST(DriveCapabilitiesTest, SetWriteSpeedReportsRealFailure)
{
    Harness bd;
    bd.drive.currentProfile = 0x0043;
    ASSERT_TRUE(bd.device.SetWriteSpeed(Speed(8990)));
    ASSERT_EQ(bd.Count(0xB6), 1u);
    const auto streaming = bd.device.WithOpcode(0xB6)[0].dataOut;
    // Seven big-endian 32-bit fields: flags, first block, last block 0023053Fh (capacity 2295104
    // less one), read size 7056, read time 1000, write size 8990, write time 1000. A size in KB
    // per 1000 ms equals the speed in KB/s.
    EXPECT_EQ(streaming, (std::vector<uint8_t>{0,    0, 0, 0,    0,    0, 0, 0,    0,    0x23, 0x05, 0x3F, 0,   0, 0x1B,
                                               0x90, 0, 0, 0x03, 0xE8, 0, 0, 0x23, 0x1E, 0,    0,    0x03, 0xE8}));
    EXPECT_EQ(bd.Count(0xBB), 0u);
    // SET STREAMING refused: SET CD SPEED is tried and its result counts.
    bd.drive.streamingFails = true;
    EXPECT_TRUE(bd.device.SetWriteSpeed(Speed(8990)));
    EXPECT_EQ(bd.Count(0xBB), 1u);
    // Now both commands are refused, so no route is left to set the speed.
    bd.device.respond = [&bd](const RecordedCommand& c) {
        return c.opcode() == 0xB6 || c.opcode() == 0xBB ? Reply::Sense(5, 0x24, 0) : bd.Answer(c);
    };
    EXPECT_FALSE(bd.device.SetWriteSpeed(Speed(8990)));

    Harness cd;
    ASSERT_TRUE(cd.device.SetWriteSpeed(Speed(1764)));
    EXPECT_EQ(cd.Count(0xB6), 0u);
    const auto set = cd.device.WithOpcode(0xBB).back();
    EXPECT_EQ(LoadBE16(&set.cdb[4]), 1764);
    // The command always carries both speeds, so the drive's read speed of 7056 is sent along with
    // the new write speed.
    EXPECT_EQ(LoadBE16(&set.cdb[2]), 7056);
}

// Polls drives that are ready at once, late or not at all, and holds the result, the time slept
// and the log message against each other.
TEST(DriveCapabilitiesTest, WaitForReady)
{
    struct Case {
        const char* what;
        const char* product;
        int notReadyPolls;
        int32_t timeout, interval;
        bool ready;
        // Upper limit for the total time slept. With an interval longer than the timeout, as in
        // the second case, one whole interval may pass.
        long long maxSlept;
    };
    const Case cases[] = {
            {"ready at once", "PRODUCT", 0, 3000, 500, true, 0},
            {"never ready: fails after one interval", "PRODUCT", 1 << 30, 3000, 5000, false, 5000},
            {"ready after some polls", "PRODUCT", 5, 60000, 500, true, 60000},
            {"slow drive waits first", "DVD-RW  DVR-104 ", 0, 60000, 500, true, 60000},
            {"no interval still ends", "PRODUCT", 1 << 30, 100, 0, false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qlntest::CapturingLogger log;
        // Built by hand because the product name matters: the drive that waits first is recognised
        // by it.
        qlntest::RecordingDevice device(qlntest::MakeInfo("VENDOR", c.product), &log);
        FakeDrive drive;
        drive.notReadyPolls = c.notReadyPolls;
        Harness h;  // only for its answers
        h.drive = drive;
        device.respond = [&h](const RecordedCommand& cmd) { return h.Answer(cmd); };
        EXPECT_EQ(device.WaitForReady(c.timeout, c.interval), c.ready);
        EXPECT_LE(device.slept, c.maxSlept);
        // The name appears trimmed at its ends, with the two inner spaces of the DVR drive kept.
        // The time-out message must be logged exactly when the call fails.
        EXPECT_EQ(log.Contains("PhysicalDevice(D: VENDOR " + KString(c.product).Trim().ToUtf8() +
                               ")::WaitForReady failed : time is out"),
                  !c.ready);
        if (std::string(c.product).find("DVR") != std::string::npos) {
            // This drive is ready from the first poll, so the 1500 can come only from the wait at
            // the start.
            EXPECT_GE(device.slept, 1500);
        }
    }
}

TEST(DriveCapabilitiesTest, ExtendedIdentity)
{
    Harness h;
    // A big-endian 32-bit interface number, here 2.
    h.drive.features[0x0001] = {0, 0, 0, 2, 0, 0, 0, 0};  // ATAPI
    // Of the 140 bytes read, 8 are the header and 4 the descriptor header, which leaves 128 of the
    // serial. Without the two leading spaces, 126 X remain.
    std::vector<uint8_t> serial(136, 'X');
    serial[0] = serial[1] = ' ';
    h.drive.features[0x0108] = serial;  // longer than the 140 bytes read
    // Fourteen digits, year to seconds: 2024-01-15 10:30:00, padded with zero bytes.
    h.drive.features[0x010C] = {'2', '0', '2', '4', '0', '1', '1', '5', '1', '0', '3', '0',
                                '0', '0', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0};
    h.drive.loading = 1;
    h.device.respond = [&h](const RecordedCommand& c) {
        // Reply byte 4 is 5Ch: bits 3 to 5 hold 3 vendor resets, bits 0 to 2 hold 4 user changes.
        // In FBh a clear bit marks the region; bit 2 is clear, so the region is 3.
        if (c.opcode() == 0xA4)
            return Reply::Data({0, 6, 0, 0, 0x40 | 3 << 3 | 4, 0xFB, 0, 0});
        return h.Answer(c);
    };
    DeviceInfoEx ex = {};
    ASSERT_TRUE(h.device.GetDeviceInfoEx(&ex));
    EXPECT_STREQ(ex.vendorProduct, "VENDOR PRODUCT");
    EXPECT_STREQ(ex.revision, "1.00");
    EXPECT_STREQ(ex.physicalInterface, "ATAPI");
    EXPECT_EQ(std::string(ex.serialNumber), std::string(140 - 8 - 4 - 2, 'X'));
    EXPECT_STREQ(ex.loadingMechanism, "Tray");
    EXPECT_EQ(ex.volumeLevels, 256);
    EXPECT_EQ(ex.bufferSizeKB, 2048);
    EXPECT_EQ(ex.userChangesLeft, 4);
    EXPECT_EQ(ex.vendorResetsLeft, 3);
    EXPECT_EQ(ex.driveRegion, 3);
    std::tm t = {};
    // Years count from 1900 and months from 0, so this is January 2024. The expected value goes
    // through mktime, so the drive's date is taken as local time.
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 15;
    t.tm_hour = 10;
    t.tm_min = 30;
    t.tm_isdst = -1;
    EXPECT_EQ(ex.firmwareDate, std::mktime(&t));
    EXPECT_EQ(ex.readRetryCount, 5);
    for (uint8_t b : ex.reserved)
        EXPECT_EQ(b, 0);
}

}  // namespace
