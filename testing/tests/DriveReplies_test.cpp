// Identity, features, mode pages and speeds as the command layer reads them.
#include "testing/tests/RecorderScript.h"

#include <gtest/gtest.h>

namespace Testing {
namespace {

TEST(DriveReplies, InquiryIdentifiesAnMmcDrive)
{
    // Strict mode fails a command whose transfer length disagrees with its command block, so the
    // allocation length in byte 4 (56, then 64) has to match the buffer size passed beside it.
    EmulatedRecorder recorder;
    recorder.SetStrict(true);
    std::vector<uint8_t> inquiry(56);
    ASSERT_TRUE(recorder.Execute({0x12, 0, 0, 0, 56, 0}, inquiry.data(), 56, RecorderScript::kIn).Succeeded());
    EXPECT_EQ(inquiry[0], 0x05);
    // The 28 bytes from offset 8 are three space-padded fields: 8 for the vendor, 16 for the
    // product and 4 for the revision. A change to the padding shifts the fields after it and fails
    // here.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&inquiry[8]), 28), "QUILLON EMULATED BDRW   1.00");
    std::vector<uint8_t> serial(64);
    // Byte 1 set to 1 asks for a vital product data page, here 0x80, the unit serial number. Its
    // byte 3 counts the characters that start at byte 4, so the comparison takes exactly 11.
    ASSERT_TRUE(recorder.Execute({0x12, 1, 0x80, 0, 64, 0}, serial.data(), 64, RecorderScript::kIn).Succeeded());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&serial[4]), serial[3]), "EMU00000001");
}

TEST(DriveReplies, GetConfigurationAnswersTheAskedFeatureFirst)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::DvdPlusRDualLayer);
    RecorderScript s(recorder);
    // The features a command layer asks one by one; absent ones give no descriptor.
    struct Case {
        uint16_t feature;
        bool present;
        bool current;
    };
    // Expected answers with a dual-layer DVD+R loaded. A feature can be present without being
    // current, when the drive has it but this medium does not use it. For rows with present false
    // the third value is not looked at.
    const Case cases[] = {
            {0x0000, true, true},   {0x0001, true, true},  {0x001E, true, false},  {0x001F, true, true},
            {0x0024, true, false},  {0x0027, true, false}, {0x0028, false, false}, {0x002A, true, false},
            {0x002E, true, false},  {0x0033, true, false}, {0x0038, true, false},  {0x003A, false, false},
            {0x003B, true, true},   {0x0040, true, false}, {0x0041, true, false},  {0x0050, false, false},
            {0x0051, false, false}, {0x0101, true, false}, {0x0107, true, true},   {0x0108, true, true},
            {0x010B, false, false}, {0x010C, true, true},  {0xFF33, false, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> reply;
        // Request type 2 asks for one feature only, so the reply is an 8-byte header followed by
        // at most one descriptor.
        ASSERT_TRUE(s.GetConfiguration(2, c.feature, reply, 64).Succeeded());
        // The profile sits in the header, so it is checked before the absent case leaves the loop:
        // it must be right even when no descriptor follows.
        EXPECT_EQ(LoadBE16(&reply[6]), 0x002B) << "current profile";
        // The length does not count its own four bytes. A bare header therefore reports 4, the
        // rest of the header, and anything above 4 means that a descriptor follows.
        const uint32_t length = LoadBE32(&reply[0]);
        if (!c.present) {
            EXPECT_EQ(length, 4u) << std::hex << c.feature;
            continue;
        }
        ASSERT_GT(length, 4u) << std::hex << c.feature;
        EXPECT_EQ(LoadBE16(&reply[8]), c.feature);
        // The descriptor starts at byte 8: two bytes of feature code, a byte whose lowest bit is
        // the current flag, then the length of the extra data, which must be a multiple of 4.
        EXPECT_EQ((reply[10] & 0x01) != 0, c.current) << std::hex << c.feature;
        EXPECT_EQ(reply[11] % 4, 0);
    }
    // The profile list marks the medium's profile current.
    std::vector<uint8_t> list;
    ASSERT_TRUE(s.GetConfiguration(2, 0x0000, list).Succeeded());
    int current = 0;
    // The feature's own 4-byte header occupies bytes 8 to 11, so the profile entries start at 12
    // and list[11] gives their total size. Each entry takes 4 bytes: the profile number in two,
    // then the current flag. If several were flagged, the last would be kept.
    for (size_t at = 12; at < 12u + list[11]; at += 4) {
        if (list[at + 2] & 1)
            current = LoadBE16(&list[at]);
    }
    EXPECT_EQ(current, 0x002B);
    // Request type 1 lists current features only.
    ASSERT_TRUE(s.GetConfiguration(1, 0x0000, list, 2048).Succeeded());
    // The end is 4 plus the length field, since that field leaves itself out. Each step skips a
    // 4-byte descriptor header plus the extra data it announces, so a wrong extra length in one
    // descriptor derails the walk over the following ones.
    for (size_t at = 8; at + 4 <= 4 + LoadBE32(&list[0]); at += 4 + list[at + 3])
        EXPECT_EQ(list[at + 2] & 1, 1) << std::hex << LoadBE16(&list[at]);
}

TEST(DriveReplies, CapabilitiesPageAndSpeeds)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::CdR);
    RecorderScript s(recorder);
    std::vector<uint8_t> page;
    // An 8-byte mode parameter header comes before the page, so byte n of the page is found at
    // page[8 + n] throughout these tests.
    ASSERT_TRUE(s.ModeSense(0x2A, page, 44).Succeeded());
    // The mask drops the two top bits, which are flags and not part of the page code.
    EXPECT_EQ(page[8] & 0x3F, 0x2A);
    EXPECT_EQ(page[8 + 3] & 0x37, 0x37) << "writes CD-R, CD-RW, test write, DVD-R, DVD-RAM";
    EXPECT_EQ(LoadBE16(&page[8 + 18]), 7056) << "maximum write speed";
    // SET CD SPEED snaps to the offered speeds; FFFFh is the fastest.
    ASSERT_TRUE(recorder.Execute({0xBB, 0, 0xFF, 0xFF, 0x0B, 0x04, 0, 0, 0, 0, 0, 0}).Succeeded());  // write 2820
    ASSERT_TRUE(s.ModeSense(0x2A, page, 44).Succeeded());
    // CD speeds are multiples of 176.4 kB/s: 16 x 176.4 = 2822.4, reported as 2822. The request of
    // 2820 lies just under that step and must still select it, not the next slower one.
    EXPECT_EQ(LoadBE16(&page[8 + 28]), 2822) << "16x, within 2 kB/s";
    // The read speed was requested as FFFFh in the same command and becomes the fastest one, 48 x
    // 176.4 = 8467.2, reported as 8467.
    EXPECT_EQ(LoadBE16(&page[8 + 14]), 8467);
    // Both speeds are requested as 0010h, 16 kB/s. The write speed becomes 4 x 176.4 = 705.6,
    // reported rounded as 706.
    ASSERT_TRUE(recorder.Execute({0xBB, 0, 0x00, 0x10, 0x00, 0x10, 0, 0, 0, 0, 0, 0}).Succeeded());
    ASSERT_TRUE(s.ModeSense(0x2A, page, 44).Succeeded());
    EXPECT_EQ(LoadBE16(&page[8 + 28]), 706) << "below every speed: the slowest";

    // DVD: SET STREAMING and the write speed descriptors of GET PERFORMANCE.
    recorder.InsertMedium(MediumKind::DvdPlusR);
    std::vector<uint8_t> streaming(28, 0);
    // Speeds are given as an amount in kB per time in ms: bytes 20 to 27 for writing, 12 to 19 for
    // reading. 11080 kB in 1000 ms is 11080 kB/s, DVD 8x, and the mode page must then show that as
    // the write speed.
    StoreBE32(&streaming[20], 11080);
    StoreBE32(&streaming[24], 1000);
    StoreBE32(&streaming[12], 22160);
    StoreBE32(&streaming[16], 1000);
    ASSERT_TRUE(recorder.Execute({0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}, streaming.data(), 28, RecorderScript::kOut)
                        .Succeeded());
    ASSERT_TRUE(s.ModeSense(0x2A, page, 44).Succeeded());
    EXPECT_EQ(LoadBE16(&page[8 + 28]), 11080);
    // Room for the 8-byte header and 32 descriptors of 16 bytes, the same 32 that the command
    // block asks for. Type 3 in byte 10 selects the write speed descriptors.
    std::vector<uint8_t> performance(8 + 16 * 32);
    ASSERT_TRUE(recorder.Execute({0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 32, 3, 0}, performance.data(),
                                 static_cast<uint32_t>(performance.size()), RecorderScript::kIn)
                        .Succeeded());
    // The length leaves out its own four bytes: 4 remaining header bytes plus four descriptors of
    // 16 bytes give 68.
    EXPECT_EQ(LoadBE32(&performance[0]), 4u + 4 * 16);
    // The write speed is the last four bytes of a 16-byte descriptor, hence offset 12 in the first
    // one.
    EXPECT_EQ(LoadBE32(&performance[8 + 12]), 22160u) << "fastest first";
}

TEST(DriveReplies, WriteParametersPageAcceptsWhatTheMediumAllows)
{
    struct Case {
        MediumKind kind;
        uint8_t writeType;
        uint8_t blockType;
        bool accepted;
    };
    // The same pair can be right for one medium and wrong for another: type 3 with block type 3
    // passes on CD-R and fails on DVD-R. On CD-R raw writing takes block types 0, 1 and 3 but not
    // 2, so the rule is a list and not a range.
    const Case cases[] = {
            {MediumKind::CdR, 1, 8, true},   {MediumKind::CdR, 2, 8, true},   {MediumKind::CdR, 3, 0, true},
            {MediumKind::CdR, 3, 1, true},   {MediumKind::CdR, 3, 2, false},  {MediumKind::CdR, 3, 3, true},
            {MediumKind::CdR, 0, 8, true},   {MediumKind::CdR, 1, 5, false},  {MediumKind::CdR, 5, 8, false},
            {MediumKind::DvdR, 0, 8, true},  {MediumKind::DvdR, 3, 3, false}, {MediumKind::BdR, 2, 8, true},
            {MediumKind::BdR, 1, 10, false},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, because an accepted page stays in force and would hide
        // whether a later refusal kept the default.
        EmulatedRecorder recorder;
        recorder.InsertMedium(c.kind);
        RecorderScript s(recorder);
        Platform::ScsiOutcome o = s.SetWritePage([&c](uint8_t* p) {
            // Only the low four bits hold the write type; the upper four carry other settings and
            // are passed back as they were read.
            p[2] = static_cast<uint8_t>((p[2] & 0xF0) | c.writeType);
            p[4] = c.blockType;
        });
        EXPECT_EQ(o.Succeeded(), c.accepted) << MediumProfile::Get(c.kind).name << " " << int(c.writeType) << "/"
                                             << int(c.blockType) << " " << SenseText(o);
        if (!c.accepted) {
            // 05/26/00 blames the parameter data. An error in the command block itself is
            // 05/24/00, as for the absent page at the end of this test.
            EXPECT_EQ(SenseText(o), "4/0/2 05/26/00");
        }
        std::vector<uint8_t> page;
        ASSERT_TRUE(s.ModeSense(0x05, page).Succeeded());
        // The default write type is 1, so that is what must be read back after a refusal.
        EXPECT_EQ(page[8 + 2] & 0x0F, c.accepted ? c.writeType : 1) << "a refused page changes nothing";
    }
    // Default values (page control 2) and an absent page.
    EmulatedRecorder recorder;
    RecorderScript s(recorder);
    std::vector<uint8_t> page;
    // The two top bits of the page byte are the page control: 0x85 is control 2 (0x80) with page
    // 0x05.
    ASSERT_TRUE(s.ModeSense(0x85, page).Succeeded());
    EXPECT_EQ(page[8], 0x05);
    // 0x36 is 54, the number of page bytes after the first two.
    EXPECT_EQ(page[9], 0x36);
    // 150 sectors at 75 per second make the usual two-second pause.
    EXPECT_EQ(LoadBE16(&page[8 + 14]), 150) << "audio pause length";
    // No such page exists, so the drive must refuse the request rather than return an empty page.
    EXPECT_EQ(SenseText(s.ModeSense(0x2D, page, 8)), "4/0/2 05/24/00");
}

TEST(DriveReplies, AtipAndDiscStructureIdentifyTheMedium)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::CdRw);
    RecorderScript s(recorder);
    std::vector<uint8_t> atip;
    // Format 4 of READ TOC is the ATIP, whose data follow a 4-byte header. That makes bytes 8 to
    // 10 the start of the lead-in and 12 to 14 the last possible start of the lead-out, as
    // minutes, seconds and frames.
    ASSERT_TRUE(s.ReadToc(4, true, 0, atip, 28).Succeeded());
    EXPECT_EQ(atip[6] & 0x44, 0x44) << "CD-RW, A1 valid";
    EXPECT_EQ((std::vector<int>{atip[8], atip[9], atip[10]}), (std::vector<int>{97, 27, 0}));
    EXPECT_EQ((std::vector<int>{atip[12], atip[13], atip[14]}), (std::vector<int>{79, 59, 74}));
    std::vector<uint8_t> structure(260);
    // Format 0x11 is the ADIP information of DVD+R media, so with a CD loaded the answer is
    // 05/30/02, incompatible medium. The allocation length 01 04h is 260, the buffer size.
    EXPECT_EQ(SenseText(recorder.Execute({0xAD, 0, 0, 0, 0, 0, 0, 0x11, 1, 4, 0, 0}, structure.data(), 260,
                                         RecorderScript::kIn)),
              "4/0/2 05/30/02");

    recorder.InsertMedium(MediumKind::DvdPlusR);
    ASSERT_TRUE(recorder.Execute({0xAD, 0, 0, 0, 0, 0, 0, 0x11, 1, 4, 0, 0}, structure.data(), 260, RecorderScript::kIn)
                        .Succeeded());
    // After the 4-byte header the manufacturer name is at byte 19 of the ADIP data, 8 characters
    // padded with spaces, and the 3-character media type follows directly.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&structure[23]), 8), "QLNEMU  ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&structure[31]), 3), "R01");
    EXPECT_EQ(SenseText(s.ReadToc(4, true, 0, atip, 28)), "4/0/2 05/24/00") << "no ATIP on a DVD";

    recorder.InsertMedium(MediumKind::BdR);
    std::vector<uint8_t> di(4096);
    // Byte 1 set to 1 selects the Blu-ray structures; without it format 0 would mean the DVD
    // physical format. 10 00h is 4096 bytes.
    ASSERT_TRUE(recorder.Execute({0xAD, 1, 0, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0, 0}, di.data(), 4096, RecorderScript::kIn)
                        .Succeeded());
    // The disc information starts after the 4-byte header, so its byte 100, the manufacturer name,
    // is found at 104.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&di[4]), 2), "DI");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&di[104]), 6), "QLNEMU");
}

}  // namespace
}  // namespace Testing

namespace Testing {
namespace {

TEST(DriveReplies, StatusCommands)
{
    EmulatedRecorder recorder;
    recorder.SetStrict(true);
    recorder.InsertMedium(MediumKind::DvdRam);
    RecorderScript s(recorder);
    std::vector<uint8_t> reply(8);
    // GESN reports the new medium once.
    ASSERT_TRUE(
            recorder.Execute({0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0}, reply.data(), 8, RecorderScript::kIn).Succeeded());
    // Class 4 is the media class, asked for by bit 4 (0x10) of the command. Event 2 is new media,
    // and status 2 means a medium is present with the tray closed.
    EXPECT_EQ((std::vector<int>{reply[2], reply[4], reply[5]}), (std::vector<int>{4, 2, 2}));
    ASSERT_TRUE(
            recorder.Execute({0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0}, reply.data(), 8, RecorderScript::kIn).Succeeded());
    // The first poll consumed the event, so the second reports code 0, no change.
    EXPECT_EQ(reply[4], 0);
    EXPECT_EQ(SenseText(recorder.Execute({0x4A, 0, 0, 0, 0x10, 0, 0, 0, 8, 0}, reply.data(), 8, RecorderScript::kIn)),
              "4/0/2 05/24/00")
            << "only polled operation";
    ASSERT_TRUE(recorder.Execute({0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, reply.data(), 8, RecorderScript::kIn)
                        .Succeeded());
    EXPECT_EQ(reply[1] & 0x10, 0) << "door closed";
    std::vector<uint8_t> buffer(12);
    ASSERT_TRUE(
            recorder.Execute({0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, buffer.data(), 12, RecorderScript::kIn).Succeeded());
    EXPECT_EQ(LoadBE32(&buffer[4]), 4u << 20);
    // DVD-RAM: random writable, disc status "other", formatted capacity.
    std::vector<uint8_t> info;
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    // Both status bits set mean neither blank, appendable nor complete, which is how a randomly
    // writable disc is reported.
    EXPECT_EQ(info[2] & 0x03, 3);
    std::vector<uint8_t> capacities(268);
    ASSERT_TRUE(recorder.Execute({0x23, 0, 0, 0, 0, 0, 0, 0x01, 0x0C, 0}, capacities.data(), 268, RecorderScript::kIn)
                        .Succeeded());
    EXPECT_EQ(LoadBE32(&capacities[4]), 2236704u);
    EXPECT_EQ(capacities[8] & 0x03, 2) << "formatted";
    std::vector<uint8_t> data(3 * 2048, 0x42);
    // The second write goes back from sector 1000 to sector 5, which shows that no next writable
    // address is enforced on this medium.
    ASSERT_TRUE(s.Write10(1000, 3, data.data()).Succeeded()) << "anywhere";
    ASSERT_TRUE(s.Write10(5, 1, data.data()).Succeeded());
    std::vector<uint8_t> capacity(8);
    ASSERT_TRUE(
            recorder.Execute({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, capacity.data(), 8, RecorderScript::kIn).Succeeded());
    // READ CAPACITY returns the last address and not the count, hence one less than the 2236704
    // blocks above.
    EXPECT_EQ(LoadBE32(&capacity[0]), 2236703u);
    std::vector<uint8_t> rpc(8);
    ASSERT_TRUE(recorder.Execute({0xA4, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x08, 0}, rpc.data(), 8, RecorderScript::kIn)
                        .Succeeded());
    // A cleared bit in the region mask permits the region: FEh clears only bit 0, which stands for
    // region 1.
    EXPECT_EQ(rpc[5], 0xFE) << "region 1";
    // The refused event request above is no violation: its transfer agreed with its command block,
    // only a field was invalid.
    EXPECT_TRUE(recorder.GetStrictViolations().empty());

    // DVD-RW restricted overwrite takes whole 16-block packets only.
    recorder.InsertMedium(MediumKind::DvdRwRestricted);
    std::vector<uint8_t> packet(16 * 2048);
    // Address 32 is a multiple of 16 and passes. The next write also has 16 blocks but starts at
    // 8, in the middle of a packet, and is refused for its address.
    EXPECT_TRUE(s.Write10(32, 16, packet.data()).Succeeded());
    EXPECT_EQ(SenseText(s.Write10(8, 16, packet.data())), "4/0/2 05/21/02");
}

}  // namespace
}  // namespace Testing
