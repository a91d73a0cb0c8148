// Fault injection, the strict mode, the command log, and the emulated
// recorders as a backend of the platform's recorder operations.
#include "foundation/ResultCode.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/tests/RecorderScript.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace Testing {
namespace {

using Platform::ScsiOutcome;

TEST(Faults, EachKindGivesItsTransportResult)
{
    EmulatedRecorder recorder;
    // TEST UNIT READY fails without a medium, so one is loaded to make the injected fault the only
    // cause of a failure.
    recorder.InsertMedium(MediumKind::DvdPlusR);
    RecorderScript s(recorder);
    struct Case {
        Fault fault;
        const char* result;
        int osError;
    };
    // The expected text reads result, two transport codes around the status, then the sense:
    // status 2 is a check condition and 8 is busy. Timeout and transport error never get a status,
    // so their code stands in the middle and the status is 0.
    const Case cases[] = {
            {{0x00, false, FaultKind::Sense, {0x03, 0x11, 0x00}}, "4/0/2 03/11/00", 0},
            {{0x00, false, FaultKind::Busy}, "4/0/8 00/00/00", 0},
            {{0x00, false, FaultKind::Timeout}, "4/9/0 00/00/00", 0},
            {{0x00, true, FaultKind::TransportError}, "4/17/0 00/00/00", EIO},
            {{0x00, false, FaultKind::Sense, {0x01, 0x17, 0x01}}, "1/0/0 01/17/01", 0},  // recovered: success
    };
    for (const Case& c : cases) {
        recorder.InjectFault(c.fault);
        ScsiOutcome o = s.TestUnitReady();
        EXPECT_EQ(SenseText(o), c.result);
        // Only the transport error carries an errno value; the other kinds must leave it at 0
        // although some of them fail too.
        EXPECT_EQ(o.osError, c.osError);
        EXPECT_TRUE(s.TestUnitReady().Succeeded()) << "a fault fires once by default";
    }
}

TEST(Faults, SkipCountAndShortTransfer)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::DvdPlusR);
    RecorderScript s(recorder);
    // Applies to opcode 0x51: moves 10 bytes only, lets one matching command pass first, then
    // fires twice. Commands one and four are therefore normal, and two and three are cut short.
    Fault fault{0x51, false, FaultKind::ShortTransfer, {}, 10, 1, 2};
    recorder.InjectFault(fault);
    std::vector<uint8_t> info;
    ScsiOutcome o = s.DiscInformation(info);
    EXPECT_TRUE(o.Succeeded());
    EXPECT_EQ(o.residual, 0u) << "skipped once";
    for (int i = 0; i < 2; ++i) {
        // The filler makes untouched bytes visible. The buffer is set again in each round so that
        // the second round cannot pass on what the first left behind.
        info.assign(34, 0xEE);
        o = recorder.Execute({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, info.data(), 34, Platform::DataDirection::FromDevice);
        EXPECT_TRUE(o.Succeeded());
        // 34 bytes requested less 10 delivered leaves 24. A short transfer is still a success, so
        // callers have to look at the residual.
        EXPECT_EQ(o.residual, 24u);
        EXPECT_EQ(info[10], 0xEE) << "bytes past the short transfer stay untouched";
    }
    // The two firings are used up and the fault no longer applies.
    EXPECT_EQ(s.DiscInformation(info).residual, 0u);
}

TEST(Faults, UnknownOpcodesAndMissingMedium)
{
    EmulatedRecorder recorder;
    RecorderScript s(recorder);
    // An unsupported command is refused as 05/20/00 before the medium matters; the empty drive is
    // reported only for a command it knows.
    EXPECT_EQ(SenseText(recorder.Execute({0xBF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "4/0/2 05/20/00");
    EXPECT_EQ(SenseText(recorder.Execute({0xFF, 0, 0, 0, 0, 0})), "4/0/2 05/20/00");
    EXPECT_EQ(SenseText(s.TestUnitReady()), "4/0/2 02/3A/00");
    // In byte 4 of START STOP UNIT, bit 1 asks to move the tray and bit 0 tells the direction:
    // 0x02 ejects and 0x03 loads.
    EXPECT_TRUE(recorder.Execute({0x1B, 0, 0, 0, 0x02, 0}).Succeeded()) << "eject";
    recorder.InsertMedium(MediumKind::CdR);
    EXPECT_TRUE(recorder.Execute({0x1B, 0, 0, 0, 0x02, 0}).Succeeded());
    EXPECT_EQ(SenseText(s.TestUnitReady()), "4/0/2 02/3A/02") << "tray open";
    EXPECT_TRUE(recorder.Execute({0x1B, 0, 0, 0, 0x03, 0}).Succeeded()) << "load";
    // Loading through the tray raises this unit attention, and reporting it clears it, so the next
    // call succeeds. InsertMedium alone does not raise it: the command log test gets a plain
    // success straight after inserting.
    EXPECT_EQ(SenseText(s.TestUnitReady()), "4/0/2 06/28/00") << "medium changed, once";
    EXPECT_TRUE(s.TestUnitReady().Succeeded());
    EXPECT_TRUE(recorder.Execute({0x1E, 0, 0, 0, 1, 0}).Succeeded()) << "lock";
    // The lock makes the same eject that worked above fail with 05/53/02, medium removal
    // prevented.
    EXPECT_EQ(SenseText(recorder.Execute({0x1B, 0, 0, 0, 0x02, 0})), "4/0/2 05/53/02");
    // Malformed requests never reach the drive.
    EXPECT_EQ(SenseText(recorder.Execute({0x00, 0, 0}, nullptr, 0)), "4/17/0 00/00/00");
    // A length of 56 without a buffer is rejected as an invalid argument, so the error is an errno
    // value and not sense data.
    EXPECT_EQ(recorder.Execute({0x12, 0, 0, 0, 56, 0}, nullptr, 56, Platform::DataDirection::FromDevice).osError,
              EINVAL);
}

TEST(StrictMode, FailsCommandsWhoseTransferDisagreesWithTheirBlock)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::DvdPlusR);
    recorder.SetStrict(true);
    std::vector<uint8_t> buffer(64);
    // INQUIRY asking for 56 bytes into a 64-byte transfer.
    ScsiOutcome o = recorder.Execute({0x12, 0, 0, 0, 56, 0}, buffer.data(), 64, Platform::DataDirection::FromDevice);
    EXPECT_EQ(SenseText(o), "4/0/2 05/24/00");
    // The right length passes.
    EXPECT_TRUE(recorder.Execute({0x12, 0, 0, 0, 56, 0}, buffer.data(), 56, Platform::DataDirection::FromDevice)
                        .Succeeded());
    // WRITE(10) of 2 sectors with one sector of data.
    std::vector<uint8_t> sector(2048);
    // The block count 2 asks for 2 x 2048 = 4096 bytes while only 2048 are offered.
    o = recorder.Execute({0x2A, 0, 0, 0, 0, 0, 0, 0, 2, 0}, sector.data(), 2048, Platform::DataDirection::ToDevice);
    EXPECT_EQ(SenseText(o), "4/0/2 05/24/00");
    // READ DISC INFORMATION sent in the wrong direction.
    o = recorder.Execute({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, buffer.data(), 34, Platform::DataDirection::ToDevice);
    EXPECT_FALSE(o.Succeeded());
    const std::vector<std::string> violations = recorder.GetStrictViolations();
    // Each of the three bad commands is recorded once, in the order sent, and the correct INQUIRY
    // adds nothing. The indexes below rely on that order.
    ASSERT_EQ(violations.size(), 3u);
    EXPECT_EQ(violations[0], "INQUIRY [12 00 00 00 38 00]: transfer length 64 but the command block asks for 56");
    EXPECT_NE(violations[2].find("direction out but the command wants in"), std::string::npos) << violations[2];
    // Without the strict mode the drive just fills what was asked for.
    recorder.SetStrict(false);
    o = recorder.Execute({0x12, 0, 0, 0, 56, 0}, buffer.data(), 64, Platform::DataDirection::FromDevice);
    EXPECT_TRUE(o.Succeeded());
    // The drive fills the 56 bytes that the command block names and reports the other 64 - 56 = 8
    // as residual.
    EXPECT_EQ(o.residual, 8u);
}

TEST(CommandLog, RecordsEveryCommandWithItsResult)
{
    EmulatedRecorder recorder;
    RecorderScript s(recorder);
    s.TestUnitReady();
    recorder.InsertMedium(MediumKind::CdR);
    s.TestUnitReady();
    const std::vector<LoggedCommand> log = recorder.GetLog();
    // Inserting a medium is not a command and leaves no entry, so two calls give two entries.
    ASSERT_EQ(log.size(), 2u);
    // An entry holds the command bytes, direction, transfer length and, after the arrow, the
    // result. The failure for lack of a medium is logged just like the success after it.
    EXPECT_EQ(log[0].ToText(), "00 00 00 00 00 00 none 0 -> 4 0 2 02/3A/00");
    EXPECT_EQ(log[1].ToText(), "00 00 00 00 00 00 none 0 -> 1 0 0 00/00/00");
    recorder.ClearLog();
    EXPECT_TRUE(recorder.GetLog().empty());
}

TEST(Backend, RegisteredRecordersAreFoundOpenedAndHeldExclusively)
{
    ScopedRecorderBackend backend;
    DriveModel model;
    model.vendor = "EMU";
    model.product = "WRITER";
    model.address = {3, 0, 1, 0};
    auto writer = std::make_shared<EmulatedRecorder>(model);
    auto reader = std::make_shared<EmulatedRecorder>();
    const KString writerNode = backend->Add(writer);
    // The second argument registers the recorder as read-only; links opened to it later report
    // that they are not writable.
    const KString readerNode = backend->Add(reader, true);

    std::vector<Platform::RecorderDescriptor> all = Platform::RecorderBackends::EnumerateAll();
    // The reader is registered as well, so the entry is searched by its node and not by its
    // position.
    auto found = std::find_if(all.begin(), all.end(), [&](const auto& d) { return d.node == writerNode; });
    ASSERT_NE(found, all.end());
    // The name is made of the model's vendor and product with a space between them.
    EXPECT_TRUE(found->name == "EMU WRITER");
    EXPECT_EQ(found->address.host, 3);
    EXPECT_EQ(found->address.target, 1);
    EXPECT_EQ(found->bus, Platform::BusType::Atapi);

    // Two links to one recorder may be open together. Exclusive use belongs to a link: the second
    // is refused while the first holds it, and gets it once the first is destroyed.
    std::unique_ptr<Platform::RecorderLink> first = Platform::RecorderBackends::Open(writerNode);
    std::unique_ptr<Platform::RecorderLink> second = Platform::RecorderBackends::Open(writerNode);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->IsWritable());
    EXPECT_EQ(first->TakeExclusiveUse(), 0);
    EXPECT_EQ(second->TakeExclusiveUse(), Result::DeviceLocked);
    first.reset();  // closing releases it
    EXPECT_EQ(second->TakeExclusiveUse(), 0);
    EXPECT_TRUE(second->SetMediaChangeNotification(false));

    std::vector<uint8_t> inquiry(56);
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 56, 0};
    Platform::ScsiCommand command{cdb, 6, inquiry.data(), 56, Platform::DataDirection::FromDevice, 10000};
    ASSERT_TRUE(second->Execute(command).Succeeded());
    EXPECT_EQ(inquiry[0], 0x05);
    // The reply pads the vendor name to its fixed 8 characters.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&inquiry[8]), 8), "EMU     ");

    // A read-only link may read but not write, as SG_IO on an O_RDONLY handle.
    std::unique_ptr<Platform::RecorderLink> readOnly = Platform::RecorderBackends::Open(readerNode);
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(readOnly->IsWritable());
    EXPECT_TRUE(readOnly->Execute(command).Succeeded());
    // BLANK moves no data, so the direction is None. It is refused all the same, which shows that
    // the read-only rule cannot rest on the transfer direction alone.
    const uint8_t blank[12] = {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ScsiOutcome refused = readOnly->Execute({blank, 12, nullptr, 0, Platform::DataDirection::None, 10000});
    EXPECT_EQ(refused.osError, EPERM);

    int error = 0;
    // Neither an unknown emulated node nor a path outside the emulated names yields a link; the
    // result is null in both cases.
    EXPECT_EQ(Platform::RecorderBackends::Open(KString("emulated:none"), &error), nullptr);
    EXPECT_EQ(Platform::RecorderBackends::Open(KString("/dev/none"), &error), nullptr);
}

TEST(Backend, UninstallTakesTheRecordersAway)
{
    KString node;
    {
        // The inner scope ends the backend's life and with it the registration. The node name is
        // kept outside so that the same name can be looked up before and after.
        ScopedRecorderBackend backend;
        node = backend->Add(std::make_shared<EmulatedRecorder>());
        EXPECT_NE(Platform::RecorderBackends::FindOwner(node), nullptr);
    }
    EXPECT_EQ(Platform::RecorderBackends::FindOwner(node), nullptr);
}

}  // namespace
}  // namespace Testing
