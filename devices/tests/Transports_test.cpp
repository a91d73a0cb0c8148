// The pass-through and ASPI transports against the emulated recorder: the
// command layer gives the same answers and sends the same command blocks
// through every transport; transport failures, busy drives, recovered errors
// and stale sense; exclusive use; identity and device table of the scans.
#include "devices/media/MediaInfo.h"
#include "devices/recorder/SenseCode.h"
#include "devices/tests/TransportRig.h"
#include "devices/transport/TransportSense.h"
#include "foundation/ResultCode.h"
#include "platform/RecorderBackend.h"
#include "platform/RecorderLocks.h"
#include "testing/platform/FakeRecorderBackend.h"
#include "testing/support/TestText.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace DrvLib;
using qlntest::Transport;
using qlntest::TransportRig;

namespace {

// The minimal transport is missing on purpose: it supplies the reference in the first test.
const Transport kRealTransports[] = {Transport::PassThrough, Transport::AspiVariant1, Transport::AspiVariant2};

const Testing::MediumKind kMedia[] = {
        Testing::MediumKind::CdR,
        Testing::MediumKind::CdRw,
        Testing::MediumKind::DvdRom,
        Testing::MediumKind::DvdR,
        Testing::MediumKind::DvdRwSequential,
        Testing::MediumKind::DvdRwRestricted,
        Testing::MediumKind::DvdPlusR,
        Testing::MediumKind::DvdPlusRw,
        Testing::MediumKind::DvdRam,
        Testing::MediumKind::BdR,
        Testing::MediumKind::BdRe,
};

// What the command layer answers for one medium, and the blocks it sent.
std::string Transcript(PhysicalDevice& d, Testing::EmulatedRecorder& r)
{
    // The lines are written in a fixed order, results first and the command log last, so that two
    // transcripts can be compared as plain strings. A difference in an answer, in its bytes or in
    // a command sent shows up as a text difference.
    std::ostringstream out;
    out << "ready " << d.WaitForReady(10000, 100) << " type " << int(d.GetMediumType().GetCode()) << "\n";
    uint64_t caps = 0;
    // The order within the chain counts: since C++17 the left side of << is evaluated first, so
    // the call has filled caps before caps is printed. The other lines that call and then print an
    // output variable rely on the same rule.
    out << "caps " << d.GetCapabilities(&caps, ~0ull) << " " << std::hex << caps << std::dec << "\n";
    DeviceFeatureSet modes;
    out << "modes " << d.GetWriteModes(&modes) << " " << qlntest::Hex(modes.flags, sizeof(modes.flags)) << "\n";
    SpeedSet speeds;
    d.GetWriteSpeeds(speeds);
    for (Speed s : speeds)
        out << "w" << s.GetValue() << " ";
    uint32_t max = 0;
    out << "max " << d.GetMaxReadSpeed(&max) << " " << max << "\n";
    // This and the later buffers start as zeros, so a query that fails without filling its buffer
    // prints the same bytes in each run.
    uint8_t disc[kDiscInformationSize] = {};
    out << "disc " << d.ReadDiscInformation(disc) << " " << qlntest::Hex(disc, sizeof(disc)) << "\n";
    uint8_t track[kTrackInformationSize] = {};
    out << "track " << d.ReadTrackInformation(1, track, 1) << " " << qlntest::Hex(track, sizeof(track)) << "\n";
    uint32_t capacity = 0, block = 0;
    uint8_t kind = 0;
    out << "fc " << d.GetFormatCapacity(&capacity, &block, &kind) << " " << capacity << " " << block << "\n";
    uint8_t page[kWriteParamsPageSize] = {};
    out << "page " << d.GetWriteParams(page) << " " << qlntest::Hex(page, sizeof(page)) << "\n";
    MediaInfo info;
    out << "media " << GetMediaInfo(d, &info) << " " << int(info.discStatus) << " " << info.capacity << " "
        << info.nextWritableSector << " " << info.freeSectors << " " << info.lastTrack << " "
        << info.mediumIdentifier.ToUtf8() << "\n";
    // A write and its read-back where the medium takes one at address 0.
    std::vector<uint8_t> data(32 * 2048), back(32 * 2048);
    // Gives a pattern that is not constant: the bytes run 0, 7, 14 and so on, and repeat after 256
    // bytes. Blocks of zeros read back from a medium that took no write cannot pass for it.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    CommandBuffer out1(data.data(), static_cast<uint32_t>(data.size()));
    CommandBuffer in1(back.data(), static_cast<uint32_t>(back.size()));
    // The result is kept because a refused write is a valid answer here. The read is sent in
    // either case, but "same" can be 1 only if the write succeeded.
    const bool wrote = d.Write10(0, 32, &out1);
    out << "write " << wrote << " read " << d.Read10(0, 32, &in1) << " same " << (wrote && data == back) << " in "
        << in1.transferred << "\n";
    // Has to come after the last call on the device, or the transcript would lack the commands of
    // the calls that follow.
    for (const Testing::LoggedCommand& c : r.GetLog())
        out << c.ToText() << "\n";
    return out.str();
}

TEST(Transports, CommandLayerAnswersAlikeThroughEveryTransport)
{
    // Each medium gets its own reference transcript, made with a new recorder, because the write
    // in Transcript changes the disc.
    for (Testing::MediumKind kind : kMedia) {
        std::string reference;
        {
            // The inner block ends this rig, and with it its backend, before the loop below
            // creates the next one.
            TransportRig rig(Transport::Minimal);
            rig.recorder->InsertMedium(kind);
            reference = Transcript(*rig.device, *rig.recorder);
        }
        for (Transport t : kRealTransports) {
            SCOPED_TRACE(qlntest::TransportName(t));
            SCOPED_TRACE(static_cast<int>(kind));
            TransportRig rig(t);
            // The rig's constructor can only report a failure and carry on, so the null check that
            // stops the test has to be here.
            ASSERT_NE(nullptr, rig.device);
            rig.recorder->InsertMedium(kind);
            EXPECT_EQ(reference, Transcript(*rig.device, *rig.recorder));
        }
    }
}

// The mode tells the three transports apart: 0 for pass-through, 1 and 2 for the ASPI variants.
// The drive letter and the INQUIRY texts have to be the same through all three, while the device
// ID starts differently for pass-through.
TEST(Transports, IdentityAndModeOfTheScans)
{
    const struct {
        Transport transport;
        int mode;
        const char* id;
    } cases[] = {
            {Transport::PassThrough, 0, "emulated:"},
            {Transport::AspiVariant1, 1, "D:"},
            {Transport::AspiVariant2, 2, "D:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qlntest::TransportName(c.transport));
        TransportRig rig(c.transport);
        const DeviceInfo& info = rig.device->GetDeviceInfo();
        EXPECT_EQ(KString("D:"), info.path);
        // INQUIRY texts have fixed widths, 8 characters for the vendor, 16 for the product and 4
        // for the revision. The trailing spaces are part of the expected value, so they must not
        // be trimmed here.
        EXPECT_STREQ("QUILLON ", info.vendor);
        EXPECT_STREQ("EMULATED BDRW   ", info.product);
        EXPECT_STREQ("1.00", info.revision);
        EXPECT_EQ(c.mode, rig.device->GetDriver()->GetMode());
        // A find position of 0 means that the ID begins with this text; what follows it is left
        // open.
        EXPECT_EQ(0, rig.device->GetDeviceID().Find(c.id)) << rig.device->GetDeviceID().ToUtf8();

        DeviceInfoEx ex = {};
        ASSERT_TRUE(rig.device->GetDeviceInfoEx(&ex));
        EXPECT_STREQ("ATAPI", ex.busText);
        EXPECT_EQ(3, ex.busKind);  // ATA with DMA
    }
}

// Uses the driver without the rig, which expects exactly one recorder.
TEST(Transports, RecordersGetLettersInOrder)
{
    for (Transport t : kRealTransports) {
        SCOPED_TRACE(qlntest::TransportName(t));
        Testing::ScopedRecorderBackend backend;
        for (int i = 0; i < 3; ++i)
            backend->Add(std::make_shared<Testing::EmulatedRecorder>());
        qlntest::CapturingLogger log;
        Driver* driver = qlntest::MakeDriver(t, &log);
        ASSERT_NE(nullptr, driver);
        ASSERT_TRUE(driver->Scan());
        ASSERT_EQ(3, driver->GetDeviceCount());
        // Index 0 gives "D:", 1 gives "E:" and 2 gives "F:", in the order in which the recorders
        // were added.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(KString(static_cast<char>('D' + i)) + ":", driver->GetDeviceDescriptor(i).path);
        // With three devices, 3 is the first index past the end: the descriptor comes back with an
        // empty path, and CreateDevice returns null for it as for a negative index.
        EXPECT_EQ(KString(), driver->GetDeviceDescriptor(3).path);
        EXPECT_EQ(nullptr, driver->CreateDevice(3));
        EXPECT_EQ(nullptr, driver->CreateDevice(-1));
        // No device was created that could hold the driver, so the test gives back its reference
        // itself.
        driver->Release();
    }
}

// One row: a fault of the recorder and what the device reports after it.
struct FaultCase {
    const char* what;
    Testing::FaultKind kind;
    Testing::SenseCode sense;
    // What the faulted command itself returns. A recovered error counts as success although the
    // recorder reported sense.
    bool succeeds;
    // In these rows, 4 goes with a command that failed and 1 with one that succeeded.
    uint8_t status;
    // The SCSI status byte: 2 is CHECK CONDITION and 8 is BUSY. It is 0 where no status came from
    // the drive, and also for the recovered error.
    uint8_t targetStatus;
    // Set when the command failed on the way to the drive. The test compares it with "not zero",
    // so the exact host code is left open.
    bool hostStatusSet;
    // A value of -1 leaves this check out.
    int resultCode;  // SenseToErrorCode of the sense after the command
    bool busy;
};

// Each row runs three READ CAPACITY commands on one device: one that fails with a medium error,
// one with the row's fault and one without a fault. The first shows whether old sense leaks into
// the second, and the third shows whether the row's fault leaks into the next command.
TEST(Transports, FailuresLeaveStatusAndSenseTheCallerCanTrust)
{
    const FaultCase cases[] = {
            {"check condition",
             Testing::FaultKind::Sense,
             {0x05, 0x24, 0x00},
             false,
             4,
             2,
             false,
             Result::SenseInvalidFieldInCdb,
             false},
            {"busy", Testing::FaultKind::Busy, {}, false, 4, 8, false, Result::SenseNoAdditionalSenseInformation, true},
            {"time-out",
             Testing::FaultKind::Timeout,
             {},
             false,
             4,
             0,
             true,
             Result::SenseLogicalUnitCommunicationTimeOut,
             false},
            {"transport error",
             Testing::FaultKind::TransportError,
             {},
             false,
             4,
             0,
             true,
             Result::SenseLogicalUnitCommunicationFailure,
             false},
            {"recovered error", Testing::FaultKind::Sense, {0x01, 0x17, 0x01}, true, 1, 0, false, -1, false},
    };
    for (Transport t : kRealTransports) {
        for (const FaultCase& c : cases) {
            SCOPED_TRACE(qlntest::TransportName(t));
            SCOPED_TRACE(c.what);
            TransportRig rig(t);
            rig.recorder->InsertMedium(Testing::MediumKind::DvdPlusRw);
            // A failure first, so that stale sense would show.
            Testing::Fault earlier;
            // 0x25 is READ CAPACITY, the command sent below. The kind stays at its default, which
            // reports the given sense. An injected fault is used up by one command, which is why
            // the last call in this loop can succeed.
            earlier.opcode = 0x25;
            earlier.sense = {0x03, 0x11, 0x00};
            rig.recorder->InjectFault(earlier);
            uint32_t last = 0;
            EXPECT_FALSE(rig.device->ReadCapacity(&last, nullptr));
            // In fixed-format sense data byte 12 is the additional sense code, here 0x11 from
            // 03/11/00. This makes sure that there is old sense to be cleared.
            EXPECT_EQ(0x11, rig.device->GetSenseData()[12]);

            Testing::Fault fault;
            fault.opcode = 0x25;
            fault.kind = c.kind;
            fault.sense = c.sense;
            rig.recorder->InjectFault(fault);
            EXPECT_EQ(c.succeeds, rig.device->ReadCapacity(&last, nullptr));
            // The status is read before another command is sent, because the next command replaces
            // it.
            const TransportStatus s = rig.device->GetStatus();
            EXPECT_EQ(c.status, s.status);
            EXPECT_EQ(c.targetStatus, s.targetStatus);
            EXPECT_EQ(c.hostStatusSet, s.hostStatus != 0);
            EXPECT_EQ(c.busy, IsDeviceBusy(*rig.device));
            if (c.resultCode >= 0) {
                EXPECT_EQ(c.resultCode, LastSenseResult(*rig.device));
            }
            if (c.hostStatusSet) {
                // The drive sent no sense in these cases, so the device layer supplies its own and
                // marks it by this key in byte 2, the sense key position. Callers can then
                // evaluate sense the same way after a transport failure.
                EXPECT_EQ(kSyntheticSenseKey, rig.device->GetSenseData()[2]);
            }

            // The next command starts clean.
            EXPECT_TRUE(rig.device->ReadCapacity(&last, nullptr));
            EXPECT_EQ(1, rig.device->GetStatus().status);
            const uint8_t* sense = rig.device->GetSenseData();
            // The whole buffer is compared, not just key and codes, so that a leftover byte
            // anywhere in it fails the test.
            EXPECT_EQ(std::vector<uint8_t>(kSenseBufferSize, 0), std::vector<uint8_t>(sense, sense + kSenseBufferSize));
        }
    }
}

TEST(Transports, RecoveredErrorIsLoggedAndShortTransfersAreCounted)
{
    for (Transport t : kRealTransports) {
        SCOPED_TRACE(qlntest::TransportName(t));
        TransportRig rig(t);
        rig.recorder->InsertMedium(Testing::MediumKind::DvdPlusRw);
        Testing::Fault recovered;
        // 0x00 is TEST UNIT READY. The call has to return true, and the log line is the only trace
        // of the error that this test looks for: opcode, then key, code and qualifier in
        // hexadecimal.
        recovered.opcode = 0x00;
        recovered.sense = {0x01, 0x17, 0x01};
        rig.recorder->InjectFault(recovered);
        EXPECT_TRUE(rig.device->TestUnitReady(5000));
        EXPECT_TRUE(rig.log.Contains("Recovered error on command 00: 01/17/01"));

        Testing::Fault shortReply;
        // 0x12 is INQUIRY; the recorder is told to send 36 bytes of the reply and no more.
        shortReply.opcode = 0x12;
        shortReply.kind = Testing::FaultKind::ShortTransfer;
        shortReply.bytes = 36;
        rig.recorder->InjectFault(shortReply);
        uint8_t inquiry[kInquirySize];
        std::memset(inquiry, 0xEE, sizeof(inquiry));
        PhysicalDevice& d = *rig.device;
        // Through the raw path, to see the count.
        const MmcCommandSpec& spec = GetCommandSpec(MmcCommand::Inquiry);
        CommandBlock block(spec);
        // Byte 4 of the INQUIRY command block is the allocation length. It has to agree with the
        // buffer length given below, since the recorder checks lengths strictly.
        block.bytes[4] = kInquirySize;
        CommandBuffer buffer(inquiry, kInquirySize);
        ASSERT_TRUE(d.Execute(block, 10000, &buffer, 0));
        // A short reply is no failure: Execute returns true, and the count tells the caller how
        // many bytes of the buffer are valid.
        EXPECT_EQ(36u, buffer.transferred);
    }
}

TEST(Transports, PassThroughHoldsTheRecorderExclusivelyDuringAJob)
{
    TransportRig rig(Transport::PassThrough);
    // A second device object on the same recorder, as a second job would have.
    Driver* driver = SPTIDriver::Create(nullptr, &rig.log);
    // This driver scans for itself and finds the same emulated recorder, because both drivers use
    // the rig's backend.
    ASSERT_TRUE(driver->Scan());
    std::unique_ptr<MMDevice> other(driver->CreateDevice(0));
    driver->Release();
    ASSERT_NE(nullptr, other);

    EXPECT_EQ(0, rig.device->PrepareExclusiveUse());
    // The lock belongs to the recorder and not to a driver, so a device from another driver is
    // refused too.
    EXPECT_EQ(Result::DeviceLocked, other->PrepareExclusiveUse());
    // Closing after each command does not give the recorder away mid-job.
    rig.device->SetCloseAfterEachCommand(true);
    EXPECT_EQ(Result::DeviceLocked, other->PrepareExclusiveUse());
    // Gives the recorder back; the second device, refused twice above, can now take it.
    EXPECT_EQ(0, rig.device->EndExclusiveUse(false));
    EXPECT_EQ(0, other->PrepareExclusiveUse());
    EXPECT_EQ(0, other->EndExclusiveUse(false));
}

// The counterpart of the exclusive-use test above: two ASPI devices on one recorder both get 0
// from PrepareExclusiveUse, where a second pass-through device gets DeviceLocked.
TEST(Transports, AspiDevicesTakeNoLock)
{
    TransportRig rig(Transport::AspiVariant1);
    Driver* driver = ASPIDriver::CreateVariant1(nullptr, &rig.log);
    ASSERT_TRUE(driver->Scan());
    std::unique_ptr<MMDevice> other(driver->CreateDevice(0));
    driver->Release();
    EXPECT_EQ(0, rig.device->PrepareExclusiveUse());
    EXPECT_EQ(0, other->PrepareExclusiveUse());
    EXPECT_TRUE(rig.device->EnableMediaChangeNotification(false));
}

TEST(Transports, CloseAfterEachCommandReopensForTheNextOne)
{
    TransportRig rig(Transport::PassThrough);
    // The cast holds because the rig was built with the pass-through transport; IsOpen is asked of
    // that device class.
    auto* device = static_cast<SPTIDevice*>(rig.device.get());
    rig.recorder->InsertMedium(Testing::MediumKind::DvdR);
    EXPECT_TRUE(device->IsOpen());
    device->SetCloseAfterEachCommand(false);  // closes now, whatever the flag
    EXPECT_FALSE(device->IsOpen());
    EXPECT_TRUE(device->TestUnitReady(5000));
    // The command opened the device again by itself, and with the flag off the device stays open
    // afterwards.
    EXPECT_TRUE(device->IsOpen());
    device->SetCloseAfterEachCommand(true);
    EXPECT_TRUE(device->TestUnitReady(5000));
    // With the flag on, the device is open for the length of a command only.
    EXPECT_FALSE(device->IsOpen());
    // Called while the device is closed, and has to succeed in that state too.
    EXPECT_TRUE(device->EnableMediaChangeNotification(true));
}

TEST(Transports, PassThroughSendsTheCallersTimeOut)
{
    PlatformTesting::ScopedFakeBackend fake("fake", 1);
    qlntest::CapturingLogger log;
    Driver* driver = SPTIDriver::Create(nullptr, &log);
    ASSERT_TRUE(driver->Scan());
    ASSERT_EQ(1, driver->GetDeviceCount());
    // The scan's last command carries the scan's own time-out, which does not come from a caller.
    EXPECT_EQ(SPTIDriver::kScanInquiryTimeoutMs, fake->commands.back().timeoutMs);
    std::unique_ptr<MMDevice> device(driver->CreateDevice(0));
    driver->Release();
    auto* pass = static_cast<PhysicalDevice*>(device.get());
    CommandBlock block(GetCommandSpec(MmcCommand::FlushCache));
    // 4800000 ms are 80 minutes. The value is too large for 16 bits, so narrowing or capping it on
    // the way would show in the check below.
    ASSERT_TRUE(pass->Execute(block, 4800000, nullptr, 0));
    EXPECT_EQ(4800000u, fake->commands.back().timeoutMs);
    // Without a buffer the command must go out as one that transfers no data.
    EXPECT_EQ(Platform::DataDirection::None, fake->commands.back().direction);
}

TEST(Transports, PassThroughScanNumbersRecordersWithoutAddressAndSkipsSilentOnes)
{
    PlatformTesting::ScopedFakeBackend fake("fake", 25);
    // fake3 does not answer INQUIRY.
    fake->handler = [&fake](const Platform::ScsiCommand& c) {
        Platform::ScsiOutcome out;
        out.status = Platform::ScsiOutcome::kCompleted;
        // The fake has noted the target's name before it calls this handler, so the last entry is
        // the recorder being asked.
        if (fake->executedOn.back() == "fake3") {
            out.status = Platform::ScsiOutcome::kFailed;
            out.hostStatus = Platform::ScsiOutcome::kHostTimedOut;
        } else if (c.cdb[0] == 0x12) {
            // Byte 0 of INQUIRY data is the peripheral device type, and 5 stands for CD and DVD
            // drives.
            static_cast<uint8_t*>(c.data)[0] = 5;
        }
        return out;
    };
    qlntest::CapturingLogger log;
    Driver* driver = SPTIDriver::Create(nullptr, &log);
    ASSERT_TRUE(driver->Scan());
    // 25 recorders: "D:" to "Z:" name 23, one of which is silent.
    ASSERT_EQ(22, driver->GetDeviceCount());
    for (int i = 0; i < 22; ++i) {
        const DeviceInfo info = driver->GetDeviceDescriptor(i);
        // For recorders without an address the scan fills in adapter 255 and LUN 0 and uses the
        // target as a running number.
        EXPECT_EQ(255, info.adapter);
        EXPECT_EQ(0, info.lun);
        // The target numbers have no gap where the silent recorder was, while the letters do.
        EXPECT_EQ(i, info.target);  // numbered in scan order
        // fake3 would have been "G:", and that letter is skipped instead of being passed on. Index
        // 2 is "F:", index 3 is "H:" and index 21 is "Z:".
        EXPECT_EQ(KString(static_cast<char>('D' + (i < 3 ? i : i + 1))) + ":", info.path);
    }
    driver->Release();
}

}  // namespace

namespace {

TEST(Transports, PassThroughScanLeavesARecorderAJobHoldsAlone)
{
    PlatformTesting::ScopedFakeBackend fake("fake", 2);
    qlntest::CapturingLogger log;
    Driver* driver = SPTIDriver::Create(nullptr, &log);
    ASSERT_TRUE(driver->Scan());
    ASSERT_EQ(2, driver->GetDeviceCount());
    // Takes the lock directly under the recorder's name, which stands in for a job that holds the
    // recorder.
    ASSERT_TRUE(Platform::RecorderLocks::TryTake("fake0"));
    // Forgets the first scan, so that the list checked below shows the second scan alone.
    fake->executedOn.clear();
    ASSERT_TRUE(driver->Scan());
    EXPECT_EQ(2, driver->GetDeviceCount());  // still listed, from the earlier scan
    EXPECT_EQ(KString("D:"), driver->GetDeviceDescriptor(0).path);
    EXPECT_EQ(std::vector<std::string>{"fake1"}, fake->executedOn);  // no INQUIRY for the held one
    // The lock was taken by hand and no object gives it back; a later test that uses the name
    // fake0 could otherwise find it held.
    Platform::RecorderLocks::Release("fake0");
    driver->Release();
}

}  // namespace
