// The command layer against the emulated MMC recorder, reached through the
// minimal transport over the platform's recorder operations: medium types,
// capabilities, write modes, speeds, identity and readiness for every medium
// the recorder knows, with strict transfer-length checking on, and drives
// that misbehave.
#include "devices/recorder/SenseCode.h"
#include "foundation/ResultCode.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MinimalTransport.h"
#include "testing/devices/RecordingDevice.h"

#include <gtest/gtest.h>

#include <memory>

using namespace DrvLib;

namespace {

// Builds the whole chain for one test: a strict emulated recorder, a driver that finds it by
// scanning, and the device made from it. Tests insert a medium, call the device and look at the
// recorder's log.
struct Rig {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> recorder;
    qlntest::CapturingLogger log;
    // Not owned here. After the constructor the device holds the only reference, so this pointer
    // is valid just as long as the device exists.
    Testing::MinimalDriver* driver;
    std::unique_ptr<PhysicalDevice> device;

    explicit Rig(Testing::DriveModel model = Testing::DriveModel())
        : recorder(std::make_shared<Testing::EmulatedRecorder>(model)), driver(new Testing::MinimalDriver(&log))
    {
        // Strict checking is switched on before the scan, so the commands that find and open the
        // drive are checked as well.
        recorder->SetStrict(true);
        backend->Add(recorder);
        EXPECT_TRUE(driver->Scan());
        EXPECT_EQ(driver->GetDeviceCount(), 1);
        device.reset(static_cast<PhysicalDevice*>(driver->CreateDevice(0)));
        EXPECT_NE(device, nullptr);
        EXPECT_EQ(driver->Release(), 1);  // the device keeps the driver alive
    }
    ~Rig()
    {
        // The device goes first, so whatever it does while closing is part of the check below, and
        // the log it writes to still exists.
        device.reset();
        EXPECT_TRUE(recorder->GetStrictViolations().empty());
    }
};

struct MediumCase {
    Testing::MediumKind kind;
    uint8_t medium;
};

// BdR and BdRPow share code 18; only IsPOWFeatureCurrent tells them apart, which EveryMedium
// checks.
const MediumCase kMedia[] = {
        {Testing::MediumKind::CdRom, 1},
        {Testing::MediumKind::CdR, 2},
        {Testing::MediumKind::CdRw, 3},
        {Testing::MediumKind::DvdRom, 4},
        {Testing::MediumKind::DvdR, 5},
        {Testing::MediumKind::DvdRDualLayer, 17},
        {Testing::MediumKind::DvdRwSequential, 9},
        {Testing::MediumKind::DvdRwRestricted, 7},
        {Testing::MediumKind::DvdPlusR, 11},
        {Testing::MediumKind::DvdPlusRDualLayer, 15},
        {Testing::MediumKind::DvdPlusRw, 10},
        {Testing::MediumKind::DvdRam, 6},
        {Testing::MediumKind::BdRom, 20},
        {Testing::MediumKind::BdR, 18},
        {Testing::MediumKind::BdRPow, 18},
        {Testing::MediumKind::BdRRandom, 21},
        {Testing::MediumKind::BdRe, 19},
};

// Vendor and product keep their padding to 8 and 16 characters, while path, name and device ID are
// the bare drive letter.
TEST(EmulatedDriveTest, IdentityFromTheScan)
{
    Rig rig;
    const DeviceInfo info = rig.device->GetDeviceInfo();
    EXPECT_STREQ(info.vendor, "QUILLON ");
    EXPECT_STREQ(info.product, "EMULATED BDRW   ");
    EXPECT_EQ(info.path, "D:");
    EXPECT_EQ(rig.device->GetName(), "D:");
    EXPECT_EQ(rig.device->GetDeviceID(), "D:");
    EXPECT_EQ(rig.device->GetDriver()->GetMode(), 0);
}

// Runs every query of the command layer once per medium on a fresh rig. The rig's destructor then
// confirms that no transfer length was wrong.
TEST(EmulatedDriveTest, EveryMedium)
{
    for (const MediumCase& c : kMedia) {
        const MediumType expected(c.medium);
        SCOPED_TRACE(expected.GetName().ToUtf8());
        Rig rig;
        rig.recorder->InsertMedium(c.kind);
        PhysicalDevice& d = *rig.device;
        EXPECT_TRUE(d.WaitForReady(10000, 100));
        EXPECT_EQ(d.GetMediumType().GetCode(), c.medium);

        uint64_t caps = 0;
        ASSERT_TRUE(d.GetCapabilities(&caps, ~0ull));
        // The drive reads and writes every medium of its model.
        EXPECT_TRUE(caps & Capability::kReadCDR);
        EXPECT_TRUE(caps & Capability::kWriteCDRW);
        EXPECT_TRUE(caps & Capability::kWriteDVDR);
        // kWriteDVDR consists of two bits. The check before it passes with either of them, this
        // one needs both.
        EXPECT_EQ(caps & Capability::kWriteDVDR, Capability::kWriteDVDR);
        EXPECT_TRUE(caps & Capability::kWriteDVDRAM);
        EXPECT_TRUE(caps & Capability::kReadDVDRDL);
        EXPECT_TRUE(caps & Capability::kWriteDVDRDL);
        EXPECT_TRUE(caps & Capability::kTestWrite);
        EXPECT_TRUE(caps & Capability::kUnderrunProtection);

        DeviceFeatureSet modes;
        ASSERT_TRUE(d.GetWriteModes(&modes));

        SpeedSet write, read;
        EXPECT_TRUE(d.GetWriteSpeeds(write));
        EXPECT_FALSE(write.IsEmpty());
        EXPECT_TRUE(d.GetReadSpeeds(read));
        EXPECT_FALSE(read.IsEmpty());
        if (!write.IsEmpty()) {
            // A speed the drive listed itself has to be accepted when it is set.
            EXPECT_TRUE(d.SetWriteSpeed(write[0]));
        }
        uint32_t current = 0;
        EXPECT_TRUE(d.GetCurrentWriteSpeed(&current));

        DeviceInfoEx ex = {};
        EXPECT_TRUE(d.GetDeviceInfoEx(&ex));
        EXPECT_STREQ(ex.serialNumber, "EMU00000001");
        EXPECT_STREQ(ex.physicalInterface, "ATAPI");
        EXPECT_EQ(ex.driveRegion, 1);
        EXPECT_NE(ex.firmwareDate, 0);

        uint32_t capacity = 0, blockLength = 0;
        uint8_t type = 0;
        // The capacity query is made for DVD and BD media only; their block length is 2048 bytes.
        if (!expected.IsCD()) {
            EXPECT_TRUE(d.GetFormatCapacity(&capacity, &blockLength, &type));
            EXPECT_EQ(blockLength, 2048u);
        }
        // Compared for every medium, so the feature must also be reported as not current for plain
        // BdR.
        EXPECT_EQ(d.IsPOWFeatureCurrent(), c.kind == Testing::MediumKind::BdRPow);
    }
}

// Walks the recorder's whole log since it was last cleared. The check for an empty CDB comes first
// because the opcode is read from its first byte.
size_t CountOpcode(const Testing::EmulatedRecorder& recorder, uint8_t opcode)
{
    size_t n = 0;
    for (const auto& c : recorder.GetLog())
        if (!c.cdb.empty() && c.cdb[0] == opcode)
            ++n;
    return n;
}

// A CD writer's raw and packet modes come from its features: the query sends
// no MODE SELECT, so it cannot disturb a burn another program runs.
TEST(EmulatedDriveTest, CDWriteModesFromFeatures)
{
    Rig rig;
    rig.recorder->InsertMedium(Testing::MediumKind::CdR);
    // Drops the commands of the scan and of opening the device, so the count below covers the
    // query alone.
    rig.recorder->ClearLog();
    DeviceFeatureSet modes;
    ASSERT_TRUE(rig.device->GetWriteModes(&modes));
    EXPECT_EQ(CountOpcode(*rig.recorder, 0x55), 0u);
    const uint8_t expected[13] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1};  // a BD writer too
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(modes.flags[i], expected[i]) << "flag " << i;
}

TEST(EmulatedDriveTest, CDWriteModesOfAPlainDrive)
{
    Testing::DriveModel plain;
    plain.cdTextRead = false;
    plain.cdRwSubcodeInSao = false;
    plain.rawBlockTypes = 0x01;  // 2352-byte raw only: no raw bit in the feature
    Rig other(plain);
    other.recorder->InsertMedium(Testing::MediumKind::CdRw);
    DeviceFeatureSet modes;
    ASSERT_TRUE(other.device->GetWriteModes(&modes));
    // These flags depend on the options switched off above. Packet writing does not, and stays
    // available.
    for (int i = DeviceFeatureSet::kCDTextReadable; i <= DeviceFeatureSet::kRawRawPW2448; ++i)
        EXPECT_EQ(modes.flags[i], 0) << "flag " << i;
    EXPECT_EQ(modes.flags[DeviceFeatureSet::kPacketWriting], 1);
}

// Without a medium the type is 0 and the unit is not ready, but the write speeds can still be
// queried.
TEST(EmulatedDriveTest, EmptyDrive)
{
    Rig rig;
    PhysicalDevice& d = *rig.device;
    EXPECT_EQ(d.GetMediumType().GetCode(), 0);
    EXPECT_FALSE(d.TestUnitReady(5000));
    EXPECT_EQ(LastSenseResult(d),
              Result::SenseMediumNotPresent);  // medium not present (3A/00)
    SpeedSet speeds;
    EXPECT_TRUE(d.GetWriteSpeeds(speeds));  // probed with SET CD SPEED
    // The log starts with the scan here; the SET CD SPEED commands show that the drive was probed
    // for its speeds.
    EXPECT_GT(CountOpcode(*rig.recorder, 0xBB), 0u);
}

TEST(EmulatedDriveTest, FailedWriteCarriesItsSense)
{
    Rig rig;
    rig.recorder->InsertMedium(Testing::MediumKind::DvdPlusRw);
    Testing::Fault fault;
    // WRITE(10). The sense set below is key, additional code and qualifier, which the log prints
    // in the same order as 03/0C/02.
    fault.opcode = 0x2A;
    fault.sense = {0x03, 0x0C, 0x02};
    rig.recorder->InjectFault(fault);
    // 16 blocks of 2048 bytes, the same count Write10 is given, so data and transfer length agree.
    std::vector<uint8_t> data(2048 * 16, 0);
    CommandBuffer buffer(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_FALSE(rig.device->Write10(0, 16, &buffer));
    EXPECT_EQ(LastSenseResult(*rig.device), Result::SenseWriteError);
    EXPECT_TRUE(rig.log.Contains("PhysicalDevice(D: QUILLON  EMULATED BDRW)::Write10 failed : 03/0C/02"));
    // The injected error fired once; the drive's own answer follows: a blank
    // DVD+RW is not formatted (05/30/10).
    EXPECT_FALSE(rig.device->Write10(0, 16, &buffer));
    EXPECT_EQ(LastSenseResult(*rig.device), Result::SenseMediumNotFormatted);
}

// Drives that answer with short transfers, BUSY, time-outs or errors: every
// query ends, reads nothing beyond what came back, and reports failure where
// it needed the answer.
TEST(EmulatedDriveTest, MisbehavingDrives)
{
    struct Case {
        const char* what;
        uint8_t opcode;
        // With this set the fault hits every command; the cases that use it leave the opcode at 0.
        bool any;
        Testing::FaultKind kind;
        // How many bytes a shortened transfer returns; the other kinds of fault leave it at 0.
        uint32_t bytes;
    };
    const Case cases[] = {
            {"short configuration replies", 0x46, false, Testing::FaultKind::ShortTransfer, 10},
            {"configuration header only", 0x46, false, Testing::FaultKind::ShortTransfer, 8},
            {"short mode pages", 0x5A, false, Testing::FaultKind::ShortTransfer, 9},
            {"short performance list", 0xAC, false, Testing::FaultKind::ShortTransfer, 20},
            {"short format capacities", 0x23, false, Testing::FaultKind::ShortTransfer, 5},
            {"busy speeds", 0xBB, false, Testing::FaultKind::Busy, 0},
            {"time-outs everywhere", 0, true, Testing::FaultKind::Timeout, 0},
            {"transport errors everywhere", 0, true, Testing::FaultKind::TransportError, 0},
            {"short transfers everywhere", 0, true, Testing::FaultKind::ShortTransfer, 3},
    };
    for (const Case& c : cases) {
        for (Testing::MediumKind kind :
             {Testing::MediumKind::CdRw, Testing::MediumKind::DvdPlusRw, Testing::MediumKind::BdRe}) {
            SCOPED_TRACE(c.what);
            // A new rig for each of the 9 faults with each of the 3 media, so no fault carries
            // over. Its destructor checks the transfer lengths under faults too.
            Rig rig;
            rig.recorder->InsertMedium(kind);
            Testing::Fault fault;
            fault.opcode = c.opcode;
            fault.anyOpcode = c.any;
            fault.kind = c.kind;
            fault.bytes = c.bytes;
            // Keeps the fault active for the whole case, where FailedWriteCarriesItsSense leaves
            // the count alone and sees its fault fire once.
            fault.count = -1;
            // Injected after the rig is built; a fault on every command during the scan would keep
            // the device from being created.
            rig.recorder->InjectFault(fault);
            PhysicalDevice& d = *rig.device;
            // Most results below are not checked, since they differ by fault and medium. What
            // counts is that each call returns.
            d.GetMediumType();
            uint64_t caps = 0;
            d.GetCapabilities(&caps, ~0ull);
            DeviceFeatureSet modes;
            // Write modes are the exception: the query succeeds under every fault.
            EXPECT_TRUE(d.GetWriteModes(&modes));
            SpeedSet write, read;
            d.GetWriteSpeeds(write);
            d.GetReadSpeeds(read);
            DeviceInfoEx ex = {};
            d.GetDeviceInfoEx(&ex);
            uint32_t capacity = 0;
            d.GetFormatCapacity(&capacity, nullptr, nullptr);
            d.WaitForReady(2000, 500);
            // Limits the commands of all queries together, so retries and speed walks cannot grow
            // without end on a drive that keeps failing.
            EXPECT_LT(rig.recorder->GetLog().size(), 3000u);
            // A shortened transfer is left out because the command itself succeeds. Time-outs and
            // transport errors must fail the query and leave a non-zero host status.
            if (c.any && c.kind != Testing::FaultKind::ShortTransfer) {
                EXPECT_FALSE(d.GetCapabilities(&caps, ~0ull));
                EXPECT_EQ(d.GetStatus().status, 4);
                EXPECT_NE(d.GetStatus().hostStatus, 0);
            }
        }
    }
}

// Exclusive use goes through the platform: a second holder gets 183.
TEST(EmulatedDriveTest, ExclusiveUse)
{
    Rig rig;
    // A second device for the same drive from the same driver. It is declared after the rig and so
    // is destroyed before it.
    std::unique_ptr<MMDevice> second(rig.device->GetDriver()->CreateDevice(0));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(rig.device->PrepareExclusiveUse(), 0);
    // The lock belongs to one device object, not to the program: the second object is refused
    // although both live in this process.
    EXPECT_EQ(second->PrepareExclusiveUse(), Result::DeviceLocked);
    // The first holder has to let go before the second can succeed; 0 means success for both
    // calls.
    EXPECT_EQ(rig.device->EndExclusiveUse(false), 0);
    EXPECT_EQ(second->PrepareExclusiveUse(), 0);
    EXPECT_EQ(second->EndExclusiveUse(false), 0);
    EXPECT_TRUE(rig.device->EnableMediaChangeNotification(false));
    EXPECT_EQ(rig.device->GetDriver()->GetDeviceID(second.get()), "D:");
}

}  // namespace
