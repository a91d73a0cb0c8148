// Every command block the command layer builds, the failure line, and the
// replies it turns into host order.
#include "devices/cd/CueSheet.h"
#include "devices/mmc/ExactLengthRead.h"
#include "foundation/ByteOrder.h"
#include "testing/devices/RecordingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace DrvLib;
using qlntest::Reply;

namespace {

// One call of the command layer and the block it must produce. EveryCommandBlock runs each row;
// CasesCoverTheCommandTable searches the same rows, so a new command needs a row here to pass
// both.
struct CdbCase {
    const char* what;
    std::function<bool(PhysicalDevice&)> action;
    std::vector<uint8_t> cdb;  // all bytes of the block, its length included
    // The sign also tells whether a data buffer is expected: -1 means none, and then neither
    // direction nor length is compared.
    int direction;             // -1: no data, 0: from the drive, 1: to the drive
    // Size of the data buffer, which need not equal a number in the block. GetPerformance gets 520
    // bytes but sends the count 32, since an 8-byte header leaves 512 bytes for 32 descriptors of
    // 16 bytes. For GetFormatCapacity the block does hold it: bytes 7 and 8 are 1 and 12, which is
    // 256 + 12 = 268.
    uint32_t length;
    uint32_t timeoutMs;
};

// Shared by all rows and never compared. The largest transfer in the table, 32 blocks of 2048
// bytes in Write12, fills it exactly; a larger row would need a larger array.
uint8_t g_data[65536];

// Returns a pointer to one static buffer that the next call overwrites, so an action may hold only
// one at a time. It is called inside the lambdas, when a row runs, and not while the table is
// built.
CommandBuffer* Buffer(uint32_t n)
{
    static CommandBuffer b;
    b = CommandBuffer(g_data, n);
    return &b;
}

const std::vector<CdbCase>& Cases()
{
    // Static, so the lambdas can use the arrays without a capture and they live as long as the
    // table. The sizes matter: sense gives the 33 and info the 56 seen in the blocks. The list is
    // in host order, with the length 8 stored as 8, 0 on a little-endian machine.
    static uint8_t page[56], info[56], sense[33], list[12] = {0, 0x82, 8, 0, 0, 0, 0, 0, 0x10, 0, 0, 0};
    static uint8_t descriptor[28];
    // Built once, on the first call. Both tests that use it get the same rows, and the reference
    // returned stays valid until the program ends.
    static const std::vector<CdbCase> cases = {
            {"TestUnitReady",
             [](PhysicalDevice& d) { return d.TestUnitReady(5000); },
             {0x00, 0, 0, 0, 0, 0},
             -1,
             0,
             5000},
            {"LoadMedium eject",
             [](PhysicalDevice& d) { return d.LoadMedium(true); },
             {0x1B, 0, 0, 0, 2, 0},
             -1,
             0,
             20000},
            {"LoadMedium load",
             [](PhysicalDevice& d) { return d.LoadMedium(false); },
             {0x1B, 0, 0, 0, 3, 0},
             -1,
             0,
             20000},
            {"StartStopUnit",
             [](PhysicalDevice& d) { return d.StartStopUnit(true); },
             {0x1B, 0, 0, 0, 1, 0},
             -1,
             0,
             20000},
            {"ModeSense10 defaults",
             [](PhysicalDevice& d) { return d.ModeSense10(0x2A, true, Buffer(44)); },
             {0x5A, 0, 0xAA, 0, 0, 0, 0, 0, 44, 0},
             0,
             44,
             20000},
            {"ModeSelect10",
             [](PhysicalDevice& d) { return d.ModeSelect10(Buffer(20)); },
             {0x55, 0x10, 0, 0, 0, 0, 0, 0, 20, 0},
             1,
             20,
             10000},
            {"CloseTrackSession track",
             [](PhysicalDevice& d) { return d.CloseTrackSession(false); },
             {0x5B, 1, 1, 0, 0, 0xFF, 0, 0, 0, 0},
             -1,
             0,
             180000},
            {"CloseTrackSession session",
             [](PhysicalDevice& d) { return d.CloseTrackSession(true); },
             {0x5B, 1, 2, 0, 0, 0, 0, 0, 0, 0},
             -1,
             0,
             180000},
            {"CloseTrackDVD",
             [](PhysicalDevice& d) { return d.CloseTrackDVD(6, 0x0102); },
             {0x5B, 1, 6, 0, 1, 2, 0, 0, 0, 0},
             -1,
             0,
             180000},
            {"RequestSense",
             [](PhysicalDevice& d) { return d.RequestSense(sense); },
             {0x03, 0, 0, 0, 33, 0},
             0,
             33,
             10000},
            {"ReadTOC",
             [](PhysicalDevice& d) { return d.ReadTOC(5, Buffer(4), 3, true, 0x40); },
             {0x43, 2, 5, 0, 0, 0, 3, 0, 4, 0x40},
             0,
             4,
             10000},
            {"ReadDiscInformation",
             [](PhysicalDevice& d) { return d.ReadDiscInformation(info); },
             {0x51, 0, 0, 0, 0, 0, 0, 0, 56, 0},
             0,
             56,
             10000},
            {"ReadTrackInformation",
             [](PhysicalDevice& d) { return d.ReadTrackInformation(0x12345678, info, 1); },
             {0x52, 1, 0x12, 0x34, 0x56, 0x78, 0, 0, 38, 0},
             0,
             38,
             60000},
            {"GetFormatCapacity",
             [](PhysicalDevice& d) { return d.GetFormatCapacity(nullptr, nullptr, nullptr); },
             {0x23, 0, 0, 0, 0, 0, 0, 1, 12, 0},
             0,
             268,
             10000},
            {"ReadBufferCapacity",
             [](PhysicalDevice& d) { return d.ReadBufferCapacity(nullptr, nullptr); },
             {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0},
             0,
             12,
             10000},
            {"FlushCache",
             [](PhysicalDevice& d) { return d.FlushCache(7000, true); },
             {0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0},
             -1,
             0,
             7000},
            {"ReadCapacity",
             [](PhysicalDevice& d) { return d.ReadCapacity(nullptr, nullptr); },
             {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
             0,
             8,
             10000},
            {"ReserveTrack size",
             [](PhysicalDevice& d) { return d.ReserveTrack(0x1000, false); },
             {0x53, 0, 0, 0, 0, 0, 0, 0x10, 0, 0},
             -1,
             0,
             10000},
            {"ReserveTrack address",
             [](PhysicalDevice& d) { return d.ReserveTrack(0xABCDEF, true); },
             {0x53, 1, 0, 0xAB, 0xCD, 0xEF, 0, 0, 0, 0},
             -1,
             0,
             10000},
            {"Read10",
             [](PhysicalDevice& d) { return d.Read10(0x10, 2, Buffer(4096)); },
             {0x28, 0, 0, 0, 0, 0x10, 0, 0, 2, 0},
             0,
             4096,
             10000},
            {"ReadCD",
             [](PhysicalDevice& d) { return d.ReadCD(0x20, 3, 0xF8, 0x02, Buffer(3 * 2368)); },
             {0xBE, 0, 0, 0, 0, 0x20, 0, 0, 3, 0xF8, 0x02, 0},
             0,
             3 * 2368,
             10000},
            {"ReadSubChannel",
             [](PhysicalDevice& d) { return d.ReadSubChannel(2, 12, Buffer(24)); },
             {0x42, 0, 0x40, 2, 0, 0, 0x0C, 0, 24, 0},
             0,
             24,
             10000},
            {"SendOPC",
             [](PhysicalDevice& d) { return d.SendOPC(); },
             {0x54, 1, 0, 0, 0, 0, 0, 0, 0, 0},
             -1,
             0,
             150000},
            {"ReadDVDStructure",
             [](PhysicalDevice& d) { return d.ReadDVDStructure(1, 0, 0x11, Buffer(260)); },
             {0xAD, 1, 0, 0, 0, 0, 0, 0x11, 1, 4, 0, 0},
             0,
             260,
             10000},
            {"SendDVDStructure",
             [](PhysicalDevice& d) { return d.SendDVDStructure(0x0F, Buffer(16)); },
             {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 16, 0, 0},
             1,
             16,
             10000},
            {"GetPerformance",
             [](PhysicalDevice& d) { return d.GetPerformance(0, 3, Buffer(520)); },
             {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 32, 3, 0},
             0,
             520,
             10000},
            {"GetConfiguration",
             [](PhysicalDevice& d) { return d.GetConfiguration(2, 0x0038, Buffer(16)); },
             {0x46, 2, 0, 0x38, 0, 0, 0, 0, 16, 0},
             0,
             16,
             10000},
            {"Inquiry", [](PhysicalDevice& d) { return d.Inquiry(info); }, {0x12, 0, 0, 0, 56, 0}, 0, 56, 10000},
            {"LockMedium", [](PhysicalDevice& d) { return d.LockMedium(true); }, {0x1E, 0, 0, 0, 1, 0}, -1, 0, 10000},
            {"Write10",
             [](PhysicalDevice& d) { return d.Write10(0x100, 16, Buffer(16 * 2048)); },
             {0x2A, 0, 0, 0, 1, 0, 0, 0, 16, 0},
             1,
             16 * 2048,
             120000},
            {"Write12",
             [](PhysicalDevice& d) { return d.Write12(0x200, 32, Buffer(32 * 2048), true, false); },
             {0xAA, 0, 0, 0, 2, 0, 0, 0, 0, 32, 0x80, 0},
             1,
             32 * 2048,
             120000},
            {"Write12 second flag",
             [](PhysicalDevice& d) { return d.Write12(1, 1, Buffer(2048), false, true); },
             {0xAA, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0x40, 0},
             1,
             2048,
             120000},
            {"SendCueSheet",
             [](PhysicalDevice& d) {
                 // Lead-in, track 1 and lead-out (0xAA) make three entries of eight bytes, hence
                 // the 24 in the length bytes of the block.
                 CueSheet sheet;
                 sheet.Add(CueSheetEntry(0, 0, 0, 0x01, 0));
                 sheet.Add(CueSheetEntry(0, 1, 1, 0x00, 0));
                 sheet.Add(CueSheetEntry(0, 0xAA, 1, 0x01, 0));
                 return d.SendCueSheet(sheet);
             },
             {0x5D, 0, 0, 0, 0, 0, 0, 0, 24, 0},
             1,
             24,
             30000},
            {"Rewind",
             [](PhysicalDevice& d) {
                 // Rewind returns nothing, so the lambda supplies the bool that the type of action
                 // asks for.
                 d.Rewind();
                 return true;
             },
             {0x01, 0, 0, 0, 0, 0},
             -1,
             0,
             10000},
            {"FormatUnit",
             [](PhysicalDevice& d) { return d.FormatUnit(list); },
             {0x04, 0x11, 0, 0, 0, 0},
             1,
             12,
             10000},
            {"Blank",
             [](PhysicalDevice& d) { return d.Blank(1); },
             {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
             -1,
             0,
             4800000},
            {"ReportKey",
             [](PhysicalDevice& d) { return d.ReportKey(8, Buffer(8)); },
             {0xA4, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 0},
             0,
             8,
             10000},
            {"SetStreaming",
             [](PhysicalDevice& d) { return d.SetStreaming(descriptor); },
             {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0},
             1,
             28,
             10000},
            {"SetCDSpeed maximum",
             [](PhysicalDevice& d) { return d.SetCDSpeed(0, 0); },
             {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
             -1,
             0,
             10000},
            {"SetCDSpeed",
             [](PhysicalDevice& d) { return d.SetCDSpeed(1764, 706); },
             {0xBB, 0, 0x06, 0xE4, 0x02, 0xC2, 0, 0, 0, 0, 0, 0},
             -1,
             0,
             10000},
            {"GetEventStatusNotification",
             [](PhysicalDevice& d) { return d.GetEventStatusNotification(0x10, Buffer(8)); },
             {0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0},
             0,
             8,
             20000},
            {"SetRegionalCode",
             [](PhysicalDevice& d) { return d.SetRegionalCode(2); },
             {0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 8, 6, 0},
             1,
             8,
             10000},
            {"GetWriteParams",
             [](PhysicalDevice& d) { return d.GetWriteParams(page); },
             {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 64, 0},
             0,
             64,
             20000},
            {"GetErrorRecoveryParams",
             [](PhysicalDevice& d) { return d.GetErrorRecoveryParams(page); },
             {0x5A, 0, 0x01, 0, 0, 0, 0, 0, 20, 0},
             0,
             20,
             20000},
            {"GetCDDVDCapabilities",
             [](PhysicalDevice& d) { return d.GetCDDVDCapabilities(info); },
             {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 44, 0},
             0,
             44,
             20000},
    };
    return cases;
}

TEST(MmcCommandsTest, EveryCommandBlock)
{
    for (const CdbCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        qlntest::CapturingLogger log;
        // A new device for each row, so that the command list holds what this row sent and nothing
        // else.
        qlntest::RecordingDevice device(qlntest::MakeInfo("VENDOR", "PRODUCT"), &log);
        device.respond = [](const qlntest::RecordedCommand& cmd) {
            // Mode pages answer with their own page code.
            if (cmd.opcode() == 0x5A) {
                std::vector<uint8_t> r(64, 0);
                // The upper two bits of that byte select the kind of values and are not part of
                // the page code: 0xAA & 0x3F gives 0x2A. Without the matching code a page getter
                // would refuse the reply and log a failure, and the check for an empty log would
                // fail.
                r[8] = cmd.cdb[2] & 0x3F;
                r[9] = 6;
                return Reply::Data(r);
            }
            return Reply();
        };
        // The result is not looked at; the recorded command and the empty log are what count here.
        c.action(device);
        // One call must send exactly one command, also for the getters that are built on
        // ModeSense10. It has to stop the test, because the next line takes the first element.
        ASSERT_EQ(device.commands.size(), 1u);
        const auto& got = device.commands[0];
        // Compares the size too, so a block of 10 bytes sent as 12 fails even if the extra bytes
        // are zero.
        EXPECT_EQ(got.cdb, c.cdb);
        EXPECT_EQ(got.timeoutMs, c.timeoutMs);
        EXPECT_EQ(got.hasBuffer, c.direction >= 0);
        if (c.direction >= 0) {
            EXPECT_EQ(got.direction, c.direction);
            EXPECT_EQ(got.length, c.length);
        }
        // Catches a method that sends the right block but then reports a failure on a good reply.
        EXPECT_TRUE(log.lines.empty());
    }
}

// The table above reaches every row of the command table, with its opcode,
// block length and time-out.
TEST(MmcCommandsTest, CasesCoverTheCommandTable)
{
    // Relies on the enum values running from 0 to Count - 1 without gaps, as each one is used to
    // ask for a specification.
    for (int i = 0; i < static_cast<int>(MmcCommand::Count); ++i) {
        const MmcCommandSpec& spec = GetCommandSpec(static_cast<MmcCommand>(i));
        SCOPED_TRACE(spec.name);
        // Compares opcode, block length and time-out, not names. One case can therefore cover
        // several rows: any of the three 0x1B cases would do for a row with that opcode, six bytes
        // and 20000 ms.
        const bool covered = std::any_of(Cases().begin(), Cases().end(), [&](const CdbCase& c) {
            // Where the caller passes the time-out the table has no value to compare, so opcode
            // and length decide alone.
            return c.cdb[0] == spec.opcode && c.cdb.size() == spec.cdbLength &&
                   (spec.timeoutMs == kCallerTimeout || c.timeoutMs == spec.timeoutMs);
        });
        EXPECT_TRUE(covered);
    }
}

TEST(MmcCommandsTest, DataThatCommandsSend)
{
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("VENDOR", "PRODUCT"), &log);
    ASSERT_TRUE(device.SetRegionalCode(2));
    // Byte 1 counts the six bytes after the length field. Byte 4 is a mask in which the bit of the
    // allowed region is clear: region 2 clears bit 1, and 0xFF without 0x02 is 0xFD.
    EXPECT_EQ(device.commands.back().dataOut, (std::vector<uint8_t>{0, 6, 0, 0, 0xFD, 0, 0, 0}));
    ASSERT_TRUE(device.SetRegionalCode(8));
    // The upper end of the range: region 8 clears bit 7, which leaves 0x7F.
    EXPECT_EQ(device.commands.back().dataOut[4], 0x7F);
    // Region changes are permanent: nothing is sent for a region a mask cannot name.
    const size_t sent = device.commands.size();
    // The mask has eight bits, so only regions 1 to 8 can be named. The values just outside are
    // tried on both sides, and the count of commands must not move.
    EXPECT_FALSE(device.SetRegionalCode(0));
    EXPECT_FALSE(device.SetRegionalCode(9));
    EXPECT_EQ(device.commands.size(), sent);
    EXPECT_TRUE(log.Contains("PhysicalDevice(D: VENDOR PRODUCT)::SetRegionalCode failed : invalid region 9"));

    // FORMAT UNIT turns the host-order fields of the list into big-endian.
    uint8_t list[12] = {0, 0x02};
    const uint16_t descriptorLength = 8;
    const uint32_t blocks = 0x00123456;
    const uint16_t parameter = 0x0800;
    // The fields are copied in as bytes, so they lie in the list in the machine's own order, which
    // is the form FormatUnit takes. On a little-endian machine the length 8 is 8, 0 here and 0, 8
    // on the wire.
    std::memcpy(list + 2, &descriptorLength, 2);
    std::memcpy(list + 4, &blocks, 4);
    // A single byte has no order to change: 0x26 << 2 is 0x98 here and in the data sent. Only the
    // fields at 2, 4 and 10 are turned round.
    list[8] = 0x26 << 2;
    std::memcpy(list + 10, &parameter, 2);
    ASSERT_TRUE(device.FormatUnit(list));
    EXPECT_EQ(device.commands.back().dataOut,
              (std::vector<uint8_t>{0, 2, 0, 8, 0, 0x12, 0x34, 0x56, 0x98, 0, 0x08, 0}));

    // The cue sheet goes out entry after entry.
    CueSheet sheet;
    sheet.Add(CueSheetEntry(0, 1, 1, 0x00, 0));
    ASSERT_TRUE(device.SendCueSheet(sheet));
    // In the first byte the upper four bits are the control field, here 0, and the lower four the
    // ADR, here 1. The entry was built with 0 as its first argument, so the 1 is added by the
    // entry itself.
    EXPECT_EQ(device.commands.back().dataOut, (std::vector<uint8_t>{0x01, 1, 1, 0, 0, 0, 0, 0}));
}

TEST(MmcCommandsTest, FailureLineCarriesTheSense)
{
    qlntest::CapturingLogger log;
    // The product ends in a space, as padded identification fields do; the expected lines below
    // show that it is trimmed before the closing bracket.
    qlntest::RecordingDevice device(qlntest::MakeInfo("HL-DT-ST", "DVDRAM GH24NSD1 ", "LG00", "D:"), &log);
    device.respond = [](const qlntest::RecordedCommand&) { return Reply::Sense(0x05, 0x24, 0x00); };
    uint8_t data[12] = {};
    CommandBuffer buffer(data, sizeof(data));
    EXPECT_FALSE(device.ReadTOC(0, &buffer, 1, false, 0));
    // Exactly one line for one failed command. The test must stop here otherwise, since the next
    // lines index the list.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, 3);
    EXPECT_EQ(log.lines[0].text, "PhysicalDevice(D: HL-DT-ST DVDRAM GH24NSD1)::ReadTOC failed : 05/24/00");
    EXPECT_EQ(device.GetStatus().status, 4);
    // 2 is the SCSI status CHECK CONDITION, the one that comes with sense data.
    EXPECT_EQ(device.GetStatus().targetStatus, 2);

    log.lines.clear();
    // There is no return value to test, so the log has to show the failure.
    device.Rewind();
    EXPECT_TRUE(log.Contains("PhysicalDevice(D: HL-DT-ST DVDRAM GH24NSD1)::Rewind failed : 05/24/00"));

    // A mode page that cannot be read gives the command's line and the operation's.
    log.lines.clear();
    uint8_t page[56];
    EXPECT_FALSE(device.GetWriteParams(page));
    // The lines come in the order of the calls: ModeSense10 reports first, then GetWriteParams
    // that called it. Both carry the same sense, so the cause is not lost on the way up.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].text, "PhysicalDevice(D: HL-DT-ST DVDRAM GH24NSD1)::ModeSense10 failed : 05/24/00");
    EXPECT_EQ(log.lines[1].text, "PhysicalDevice(D: HL-DT-ST DVDRAM GH24NSD1)::GetWriteParams failed : 05/24/00");

    // A command without a buffer is refused before it reaches the drive.
    log.lines.clear();
    const size_t sent = device.commands.size();
    // No sense exists for a command that was not sent, so the line ends in words instead of the
    // three sense numbers.
    EXPECT_FALSE(device.Read10(0, 1, nullptr));
    EXPECT_EQ(device.commands.size(), sent);
    EXPECT_TRUE(log.Contains("PhysicalDevice(D: HL-DT-ST DVDRAM GH24NSD1)::Read10 failed : no data buffer"));
}

TEST(MmcCommandsTest, QuirksMatchTheIdentificationFields)
{
    struct Q {
        const char* vendor;
        const char* product;
        // The expected answers of GetCloseImmediate, IsSlowReady and HasReadyQuirk, in this order.
        bool closeImmediate, slowReady, readyQuirk;
    };
    // Vendor and product are padded with spaces to 8 and 16 characters, the fixed widths of
    // INQUIRY. Several rows are near misses: "ATDK" and "XUJDA" contain a known name but do not
    // begin with it, and "CDRW321040XY" goes one letter beyond the RICOH model. They must behave
    // like an ordinary drive, so a looser match would fail here.
    const Q quirks[] = {
            {"RICOH   ", "CDRW321040X     ", false, false, false}, {"PIONEER ", "DVD-RW  DVR-103 ", true, true, false},
            {"PIONEER ", "DVD-RW  DVR-104 ", true, true, false},   {"PIONEER ", "DVD-RW  DVR-K12D", true, true, false},
            {"PIONEER ", "DVD-RW  DVR-105 ", true, false, false},  {"MATSHITA", "UJDA755 DVD/CDRW", true, false, true},
            {"TDK     ", "CDRW121032      ", true, false, true},   {"ATDK    ", "XUJDA           ", true, false, false},
            {"RICOH   ", "CDRW321040XY    ", true, false, false},
    };
    qlntest::CapturingLogger log;
    for (const Q& q : quirks) {
        SCOPED_TRACE(q.product);
        qlntest::RecordingDevice device(qlntest::MakeInfo(q.vendor, q.product), &log);
        EXPECT_EQ(device.GetCloseImmediate(), q.closeImmediate);
        EXPECT_EQ(device.IsSlowReady(), q.slowReady);
        EXPECT_EQ(device.HasReadyQuirk(), q.readyQuirk);
        device.CloseTrackSession(false);
        // The quirk must reach the command: bit 0 of byte 1 asks the drive to answer at once and
        // close in the background. The first row is the one where it has to be 0.
        EXPECT_EQ(device.commands.back().cdb[1], q.closeImmediate ? 1 : 0);
    }
}

TEST(MmcCommandsTest, RepliesInHostOrder)
{
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
    device.respond = [](const qlntest::RecordedCommand& c) {
        // Each byte holds its own offset, so a value read back tells which bytes it came from and
        // in which order. The bytes 0x10 to 0x13 at offset 16 must give 0x10111213.
        std::vector<uint8_t> r(64);
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = static_cast<uint8_t>(i);
        // The capabilities getter checks the page code at offset 8, where the counting pattern
        // would have put 8.
        if (c.opcode() == 0x5A)
            r[8] = 0x2A;
        return Reply::Data(r);
    };
    // Copies the bytes without turning them, so the result is right only if the command layer has
    // already put the field into the machine's order.
    auto host16 = [](const uint8_t* p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    };
    auto host32 = [](const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };

    uint8_t disc[56];
    ASSERT_TRUE(device.ReadDiscInformation(disc));
    EXPECT_EQ(host16(disc), 0x0001);
    EXPECT_EQ(host32(disc + 16), 0x10111213u);
    EXPECT_EQ(host32(disc + 20), 0x14151617u);
    // Bytes between the wider fields must stay where they are; swapping too much would show here
    // and at byte 24.
    EXPECT_EQ(disc[2], 2);
    EXPECT_EQ(disc[24], 24);

    uint8_t track[38];
    ASSERT_TRUE(device.ReadTrackInformation(1, track, 1));
    EXPECT_EQ(host16(track), 0x0001);
    // Six 32-bit fields in a row, at 8, 12, 16, 20, 24 and 28. For the first the expected value is
    // 0x08090A0B.
    for (size_t at = 8; at <= 28; at += 4)
        EXPECT_EQ(host32(track + at), uint32_t(at) << 24 | uint32_t(at + 1) << 16 | uint32_t(at + 2) << 8 | (at + 3));
    EXPECT_EQ(track[32], 32);

    uint8_t caps[44];
    ASSERT_TRUE(device.GetCDDVDCapabilities(caps));
    // The offsets count from the start of the reply, because this getter hands back the 8-byte
    // mode header as well: the field at 16 is byte 8 of the page. GetWriteParams differs, it gives
    // the page alone.
    for (size_t at : {16, 18, 20, 22, 26, 28, 30, 36})
        EXPECT_EQ(host16(caps + at), (at << 8) | (at + 1));
    // Bytes 24 and 10 belong to none of the converted fields and must keep their values.
    EXPECT_EQ(caps[24], 24);
    EXPECT_EQ(caps[10], 10);

    // A failed READ TRACK INFORMATION still clears the caller's bytes.
    device.respond = [](const qlntest::RecordedCommand&) { return Reply::Sense(5, 0x24, 0); };
    // Filled with a value other than zero first, so that the zeros found after the failure can
    // only come from the call.
    std::memset(track, 0xEE, sizeof(track));
    EXPECT_FALSE(device.ReadTrackInformation(1, track, 1));
    for (uint8_t b : track)
        EXPECT_EQ(b, 0);
}

TEST(MmcCommandsTest, CapabilitiesPageOfAnotherCode)
{
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
    device.respond = [](const qlntest::RecordedCommand&) {
        std::vector<uint8_t> r(44, 0);
        // The drive accepts the command but sends page 0x05 where 0x2A was asked. A reply without
        // a sense is thus not enough for success; the page code decides.
        r[8] = 0x05;
        return Reply::Data(r);
    };
    uint8_t caps[44];
    EXPECT_FALSE(device.GetCDDVDCapabilities(caps));
    EXPECT_TRUE(log.Contains("PhysicalDevice(D: V P)::GetCDDVDCapabilities failed : invalid page code"));
}

TEST(MmcCommandsTest, FormatCapacity)
{
    struct Case {
        const char* what;
        // Byte 3 is the length of the list behind the 4-byte header. Each descriptor has eight
        // bytes: four for the number of blocks, one for the type and three for the block length,
        // all high byte first. So 0, 0x23, 0x05, 0x40, 3, 0, 8, 0 reads as 0x230540 blocks, type
        // 3, 2048 bytes.
        std::vector<uint8_t> reply;
        uint32_t capacity, blockLength;
        uint8_t type;
    };
    // Type 3 takes the first descriptor as it is, even if others follow. With type 2 a later
    // descriptor of format 0x26 replaces the capacity: 0x100000 becomes 0x220000, while the one of
    // format 0x10 before it is passed over. The last two rows keep 0x100000, one because the list
    // length 8 ends after the first descriptor, the other because 248 bytes are declared but only
    // 18 arrive, which cuts the second one short.
    const Case cases[] = {
            {"blank: the maximum capacity",
             {0, 0, 0, 16, 0, 0x23, 0x05, 0x40, 0x03, 0, 0x08, 0, 0, 0x22, 0, 0, 0x26 << 2, 0, 0x08, 0},
             0x230540,
             2048,
             3},
            {"formatted: the first full-format descriptor",
             {0, 0, 0,         24, 0, 0x10, 0, 0,    0x02, 0, 0x08,      0, 0,    0,
              0, 9, 0x10 << 2, 0,  0, 0,    0, 0x22, 0,    0, 0x26 << 2, 0, 0x08, 0},
             0x220000,
             2048,
             2},
            {"formatted, descriptors beyond the list length are not read",
             {0, 0, 0, 8, 0, 0x10, 0, 0, 0x02, 0, 0x08, 0, 0, 0x22, 0, 0, 0, 0, 0x08, 0},
             0x100000,
             2048,
             2},
            {"a reply cut short",
             {0, 0, 0, 0xF8, 0, 0x10, 0, 0, 0x02, 0, 0x08, 0, 0, 0, 0, 0, 0, 0},
             0x100000,
             2048,
             2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qlntest::CapturingLogger log;
        qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
        device.respond = [&](const qlntest::RecordedCommand&) { return Reply::Data(c.reply); };
        uint32_t capacity = 0, blockLength = 0;
        uint8_t type = 0;
        // Stops the row on failure, since the three outputs would then still hold their zeros.
        ASSERT_TRUE(device.GetFormatCapacity(&capacity, &blockLength, &type));
        EXPECT_EQ(capacity, c.capacity);
        EXPECT_EQ(blockLength, c.blockLength);
        EXPECT_EQ(type, c.type);
    }
}

// Mode pages go back to the drive as the drive reported them, with the mode
// data length zeroed; without a page read first nothing is sent.
TEST(MmcCommandsTest, WriteParametersPage)
{
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
    uint8_t page[56] = {};
    // The header and the page length to send back come from an earlier read, so a write without
    // one is refused before any command.
    EXPECT_FALSE(device.SetWriteParams(page));
    EXPECT_TRUE(device.commands.empty());
    EXPECT_TRUE(log.Contains("PhysicalDevice(D: V P)::SetWriteParams failed : no page read from the drive"));

    std::vector<uint8_t> sensed(64, 0);
    sensed[0] = 0;
    // The length does not count its own two bytes: 8 header bytes, 2 of page header and 50 of page
    // make 60, less 2 is 58. The remaining four of the 64 bytes are not part of the page.
    sensed[1] = 58;  // mode data length
    sensed[2] = 0x12;
    sensed[8] = 0x05;
    sensed[9] = 0x32;  // page length 50
    // From here each byte equals its offset in the reply, so a page shifted by even one byte would
    // be noticed.
    for (int i = 10; i < 60; ++i)
        sensed[i] = static_cast<uint8_t>(i);
    device.respond = [&](const qlntest::RecordedCommand&) { return Reply::Data(sensed); };
    ASSERT_TRUE(device.GetWriteParams(page));
    EXPECT_EQ(page[0], 0x05);
    EXPECT_EQ(page[1], 0x32);
    // Offset 10 of the reply is byte 2 of the page: the 8-byte header has been taken off.
    EXPECT_EQ(page[2], 10);

    page[0] = 0x3F;  // page code and length stay as the drive gave them
    page[1] = 0x00;
    page[2] = 0x43;  // write type raw
    // Bytes 54 and 55 of the page would be bytes 62 and 63 of the parameter list. The page the
    // drive reported ends at 60, so these two must not be sent.
    page[54] = 0x99;
    page[55] = 0x77;  // not the caller's
    ASSERT_TRUE(device.SetWriteParams(page));
    const auto& select = device.commands.back();
    EXPECT_EQ(select.opcode(), 0x55);
    ASSERT_EQ(select.length, 60u);
    EXPECT_EQ(LoadBE16(&select.cdb[7]), 60);  // parameter list length
    std::vector<uint8_t> expected(sensed.begin(), sensed.begin() + 60);
    // The length field is reserved when a page is sent to the drive, so the 58 goes out as 0. Byte
    // 2, the 0x12, stays as it was reported.
    expected[0] = expected[1] = 0;
    // The one change of the caller that gets through: page byte 2 is list byte 8 + 2 = 10. The
    // altered code and length in page bytes 0 and 1 leave no trace.
    expected[10] = 0x43;
    EXPECT_EQ(select.dataOut, expected);
}

TEST(MmcCommandsTest, ModePageBehindBlockDescriptors)
{
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
    std::vector<uint8_t> sensed(20, 0);
    // Bytes 6 and 7 hold the length of the block descriptors between header and page, so the page
    // starts at 8 + 8 = 16 and not at 8.
    sensed[7] = 8;  // one block descriptor
    sensed[16] = 0x01;
    // The page claims ten bytes after its own two-byte header, but only 20 - 16 = 4 bytes of it
    // arrive.
    sensed[17] = 0x0A;
    sensed[19] = 0x07;  // page byte 3; the rest of the page is beyond the 20 bytes asked
    device.respond = [&](const qlntest::RecordedCommand&) { return Reply::Data(sensed); };
    uint8_t page[12];
    ASSERT_TRUE(device.GetErrorRecoveryParams(page));
    EXPECT_EQ(page[0], 0x01);
    // Four bytes came, two of them the page header, so the length is lowered from 10 to 2. Keeping
    // 10 would later send bytes that the drive did not report.
    EXPECT_EQ(page[1], 2);  // only the page bytes that came back
    EXPECT_EQ(page[3], 0x07);
    ASSERT_TRUE(device.SetErrorRecoveryParams(page));
    const auto& select = device.commands.back();
    EXPECT_EQ(select.dataOut[6], 0);  // no block descriptors go back
    EXPECT_EQ(select.dataOut[7], 0);
    // With the descriptors left out, the page moves up from offset 16 to 8, right behind the
    // header.
    EXPECT_EQ(select.dataOut[8], 0x01);
    // 8 header bytes and the 4 page bytes that were read.
    EXPECT_EQ(select.length, 12u);
}

// Within a probe, a read refused because the sector is not there or is not
// a data sector is an answer about the medium, logged Hidden; any other
// refusal, and the same refusals outside a probe, stay warnings.
TEST(MmcCommandsTest, AProbeHidesTheAnswersItExpects)
{
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
    Reply reply;
    // The reply is captured by reference, so each call of levelOfRead can set another sense
    // without a new responder.
    device.respond = [&](const qlntest::RecordedCommand&) { return reply; };
    uint8_t data[2048];
    CommandBuffer buffer(data, sizeof(data));
    // Sends one refused read with the given sense key and code and returns the level of its log
    // line. Clearing the log first keeps lines of earlier reads out of the result.
    const auto levelOfRead = [&](uint8_t key, uint8_t asc) {
        reply = Reply::Sense(key, asc, 0);
        log.lines.clear();
        EXPECT_FALSE(device.Read10(100, 1, &buffer));
        EXPECT_EQ(1u, log.lines.size());
        // The check above does not stop the test, so an empty log gives -1 here, and the first
        // element is not read when there is none.
        return log.lines.empty() ? -1 : log.lines[0].level;
    };
    // The comparison value: outside a probe even an expected refusal is a warning.
    EXPECT_EQ(LogLevel::Warning, levelOfRead(5, 0x64));
    {
        const DrvLib::PhysicalDevice::Probe probe(device);
        {
            // Created and ended at once. The outer probe must still be in force afterwards, so the
            // end of an inner one may not simply switch the state off.
            const DrvLib::PhysicalDevice::Probe nested(device);
        }
        EXPECT_EQ(LogLevel::Hidden, levelOfRead(5, 0x64));
        // Only the level changes; the text is the one a warning would carry.
        EXPECT_EQ("PhysicalDevice(D: V P)::Read10 failed : 05/64/00", log.lines.at(0).text);
        // 5/21 is an address out of range: the sector is not there, which is an answer about the
        // medium.
        EXPECT_EQ(LogLevel::Hidden, levelOfRead(5, 0x21));
        // 3/11 is an unrecovered read error and 5/24, tried next, an invalid field in the command.
        // Neither says that the sector is missing or of another kind, so both stay visible.
        EXPECT_EQ(LogLevel::Warning, levelOfRead(3, 0x11));
        EXPECT_EQ(LogLevel::Warning, levelOfRead(5, 0x24));
    }
    // The outer probe ended with its block, so the same 5/21 that was Hidden inside is a warning
    // again.
    EXPECT_EQ(LogLevel::Warning, levelOfRead(5, 0x21));
}

TEST(MmcCommandsTest, FeatureChecks)
{
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
    // A well-formed reply with the wrong feature. The length 12 counts what follows its own four
    // bytes, that is 4 header bytes and an 8-byte descriptor; bytes 8 and 9 give feature 0x0001
    // where 0x0038 is asked.
    std::vector<uint8_t> reply = {0, 0, 0, 12, 0, 0, 0, 0x08, 0x00, 0x01, 0x01, 8, 0, 0, 0, 2};
    device.respond = [&](const qlntest::RecordedCommand&) { return Reply::Data(reply); };
    uint8_t data[16];
    CommandBuffer buffer(data, sizeof(data));
    EXPECT_FALSE(device.GetFeature(0x0038, &buffer));
    EXPECT_TRUE(log.Contains(
            "PhysicalDevice(D: V P)::GetFeature failed : invalid feature code. 0038 expected, but 0001 found."));
    EXPECT_FALSE(device.IsPOWFeatureCurrent());

    // The length 4 covers just the rest of the header, so no descriptor follows. This is reported
    // differently from a wrong feature.
    reply = {0, 0, 0, 4, 0, 0, 0, 0x41};
    EXPECT_FALSE(device.GetFeature(0x0038, &buffer));
    EXPECT_TRUE(log.Contains("PhysicalDevice(D: V P)::GetFeature failed : no feature 0038"));
    EXPECT_EQ(LogLevel::Hidden, log.lines.back().level);  // a drive without the feature answers so

    reply = {0, 0, 0, 12, 0, 0, 0, 0x41, 0x00, 0x38, 0x01, 4, 0, 0, 0, 0};
    EXPECT_TRUE(device.IsPOWFeatureCurrent());
    // Bit 0 of descriptor byte 2 is the "current" flag. With it cleared the drive knows the
    // feature but not for the medium now loaded, so the answer turns to false.
    reply[10] = 0x00;
    EXPECT_FALSE(device.IsPOWFeatureCurrent());
    // A data length that claims a descriptor the drive did not send.
    reply = {0, 0, 0, 12, 0, 0, 0, 0x41, 0x00};
    // Nine bytes arrive, which ends in the middle of the feature code. The check has to go by what
    // was received, not by the 12 in the length field.
    EXPECT_FALSE(device.IsPOWFeatureCurrent());
}

}  // namespace

namespace {

// READ TOC of a disc with 99 tracks: 4 + 100 x 8 bytes, asked in two steps.
TEST(ExactLengthReadTest, TableOfContentsOfNinetyNineTracks)
{
    // The hundredth descriptor is the lead-out, which follows the 99 tracks.
    std::vector<uint8_t> toc(4 + 100 * 8, 0);
    // The length leaves out its own two bytes: 804 - 2 = 802, stored as 0x03, 0x22.
    toc[0] = uint8_t((toc.size() - 2) >> 8);
    toc[1] = uint8_t(toc.size() - 2);
    toc[2] = 1;
    toc[3] = 99;
    for (size_t i = 4; i < toc.size(); ++i)
        toc[i] = uint8_t(i);
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
    device.respond = [&](const qlntest::RecordedCommand&) { return Reply::Data(toc); };
    std::vector<uint8_t> reply;
    ASSERT_TRUE(ReadTOCWhole(device, 0, 1, false, 0, reply));
    EXPECT_EQ(reply, toc);
    ASSERT_EQ(device.commands.size(), 2u);
    // The first read asks for the 4-byte header alone, to learn the length; the second asks for
    // 802 + 2 bytes, the whole table from its start again.
    EXPECT_EQ(device.commands[0].length, 4u);
    EXPECT_EQ(device.commands[1].length, 804u);
    EXPECT_EQ(LoadBE16(&device.commands[1].cdb[7]), 804);  // allocation length
}

TEST(ExactLengthReadTest, RepliesThatLieOrStopShort)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> answer;
        // Width of the length field at the start of the reply, which is also what that length
        // leaves out: 2 + 2 = 4 bytes for the first row, 12 + 4 = 16 for the fourth.
        uint32_t fieldSize;
        size_t expectedSize;
        // One command is enough when the header is already the whole reply, or when too little
        // came to hold a length. Otherwise a second one follows.
        size_t commands;
    };
    const Case cases[] = {
            {"header only", {0, 2, 1, 1}, 2, 4, 1},
            {"declares more than it sends", {0xFF, 0xFF, 1, 1, 9, 9}, 2, 6, 2},
            {"no header at all", {0}, 2, 0, 1},
            {"four-byte length field", {0, 0, 0, 12, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}, 4, 16, 2},
            {"four-byte field beyond the maximum", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1}, 4, 9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qlntest::CapturingLogger log;
        qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
        device.respond = [&](const qlntest::RecordedCommand&) { return Reply::Data(c.answer); };
        std::vector<uint8_t> reply;
        // The same command serves both field widths, because the reader looks only at the bytes
        // that come back. A reply too short for its length field counts as success with an empty
        // result, hence the ASSERT_TRUE for every row.
        ASSERT_TRUE(ReadExactLength([&](CommandBuffer* b) { return device.GetConfiguration(2, 0, b); }, c.fieldSize,
                                    reply));
        EXPECT_EQ(reply.size(), c.expectedSize);
        EXPECT_EQ(device.commands.size(), c.commands);
        // The allocation length has 16 bits in the block. A declared 0xFFFF plus 2, or 0xFFFFFFFF
        // plus 4, does not fit and must be capped instead of wrapping round to a small number.
        for (const auto& cmd : device.commands)
            EXPECT_LE(cmd.length, 0xFFFFu);
    }
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice failing(qlntest::MakeInfo("V", "P"), &log);
    failing.respond = [](const qlntest::RecordedCommand&) { return Reply::Sense(2, 0x3A, 0); };
    // Starts with one byte in it, so that the empty result shows the failed read cleared it.
    std::vector<uint8_t> reply = {1};
    EXPECT_FALSE(ReadTOCWhole(failing, 5, 0, false, 0, reply));
    EXPECT_TRUE(reply.empty());
}

}  // namespace
