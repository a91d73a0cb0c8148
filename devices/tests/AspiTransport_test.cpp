// The ASPI transport over layers the test supplies: which layers each
// variant loads, set-up failures, the completion wait, requests that never
// reach the layer, drive paths, and the log text of failed requests.
#include "devices/recorder/SenseCode.h"
#include "devices/transport/ASPIDevice.h"
#include "devices/transport/ASPIDriver.h"
#include "devices/transport/AspiDecodeSense.h"
#include "events/texts/TextTable.h"
#include "foundation/ResultCode.h"
#include "testing/devices/RecordingDevice.h"
#include "testing/platform/FakeRecorderBackend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

using namespace DrvLib;
namespace Aspi = Platform::Aspi;

namespace {

// A test layer: one host adapter with a CD/DVD device at target 0, LUN 0
// (and whatever the test changes).
struct FakeLayer {
    // The high byte is the layer's status and the low byte its adapter count: 0x0101 is completed
    // with one adapter, while 0xE800 and 0xE401 make set-up fail.
    uint32_t supportInfo = 0x0101;
    // Counted from 0 for 'A', so 3 becomes the path "D:" in the scan test.
    uint8_t driveNumber = 3;    // 'D'
    bool leavePending = false;  // execute requests stay SS_PENDING
    // The command bytes of each execute request in order of arrival, including those that then
    // stay pending or fail.
    std::vector<std::vector<uint8_t>> executed;

    // The entry points are plain functions without a context argument, so their state has to live
    // in one shared object. It outlasts a test, which is why the fixture resets it.
    static FakeLayer& Get()
    {
        static FakeLayer layer;
        return layer;
    }
    static uint32_t SupportInfo() { return Get().supportInfo; }
    // Stands in for the layer's send function: the command byte of the common header selects the
    // request type, and the outcome goes both into the header's status and into the return value.
    static uint32_t Send(void* srb)
    {
        FakeLayer& self = Get();
        auto* header = static_cast<Aspi::SrbHeader*>(srb);
        switch (header->command) {
        case Aspi::kHostAdapterInquiry:
            static_cast<Aspi::SrbHostAdapterInquiry*>(srb)->adapterCount = 1;
            return header->status = Aspi::kCompleted;
        case Aspi::kGetDiskInfo:
            static_cast<Aspi::SrbGetDiskInfo*>(srb)->driveNumber = self.driveNumber;
            return header->status = Aspi::kCompleted;
        case Aspi::kExecuteScsiCommand: {
            auto* x = static_cast<Aspi::SrbExecute*>(srb);
            // Recorded before the outcome is decided, so requests to empty addresses count too.
            // The bytes are copied because the request belongs to the caller.
            self.executed.emplace_back(x->cdb, x->cdb + x->cdbLength);
            // Tested before the address, so a pending request looks the same for any target.
            if (self.leavePending)
                return header->status = Aspi::kPending;
            if (x->target != 0 || x->lun != 0) {
                x->adapterStatus = Aspi::kAdapterSelectionTimeout;
                return header->status = Aspi::kError;
            }
            // 0x12 is INQUIRY. The 28 characters are copied to bytes 8 to 35, so a buffer of fewer
            // than 36 bytes would be overrun; such a request completes with its buffer untouched.
            if (x->cdb[0] == 0x12 && x->bufferLength >= 36) {
                std::memset(x->buffer, 0, x->bufferLength);
                // Peripheral device type 5 is a CD/DVD device. The text below is laid out in the
                // fixed INQUIRY fields: 8 characters of vendor, 16 of product, 4 of revision,
                // padded with spaces.
                x->buffer[0] = 5;
                std::memcpy(x->buffer + 8, "VENDOR  PRODUCT         REV1", 28);
                x->residual = 0;
            }
            return header->status = Aspi::kCompleted;
        }
        default:
            return header->status = Aspi::kInvalidCommand;
        }
    }
    // Assigns a fresh object to the shared one, which restores the defaults and empties the
    // recorded commands in one step.
    void Reset() { *this = FakeLayer(); }
};

class FakeLibrary : public Platform::LoadedLibrary {
public:
    explicit FakeLibrary(std::map<std::string, void*> symbols) : symbols_(std::move(symbols)) {}
    // A name that is not in the map gives null, which is how a test describes a layer that lacks
    // an entry point.
    void* GetSymbol(const char* name) const override
    {
        auto it = symbols_.find(name);
        return it == symbols_.end() ? nullptr : it->second;
    }

private:
    std::map<std::string, void*> symbols_;
};

// Offers the fake layer under the names in `available`, each with the
// entry points in `exports`.
class FakeLoader : public Platform::LibraryLoader {
public:
    std::unique_ptr<Platform::LoadedLibrary> Load(const KString& name) override
    {
        // Noted before the availability check, so the list shows failed attempts as well, in the
        // order they were made.
        asked.push_back(name.ToUtf8());
        if (!available.count(name.ToUtf8()))
            return nullptr;
        std::map<std::string, void*> symbols;
        // A name that starts with "Send" gets the send function and any other name the
        // support-information function. A library without an entry in exports gets no symbols at
        // all.
        for (const std::string& e : exports[name.ToUtf8()])
            symbols[e] = e.rfind("Send", 0) == 0 ? reinterpret_cast<void*>(&FakeLayer::Send)
                                                 : reinterpret_cast<void*>(&FakeLayer::SupportInfo);
        return std::make_unique<FakeLibrary>(symbols);
    }

    std::set<std::string> available;
    std::map<std::string, std::vector<std::string>> exports;
    std::vector<std::string> asked;
};

class AspiTransport : public ::testing::Test {
protected:
    void SetUp() override { FakeLayer::Get().Reset(); }

    FakeLoader loader;
    qlntest::CapturingLogger log;
};

// Variant 1 finds WNASPI32.DLL first but passes over it for its missing entry point and settles on
// ASAPI.DLL. Variant 2 asks for FROGASPI.DLL alone, although all three are available.
TEST_F(AspiTransport, EachVariantLoadsItsOwnLayers)
{
    loader.available = {"WNASPI32.DLL", "ASAPI.DLL", "FROGASPI.DLL"};
    loader.exports["WNASPI32.DLL"] = {"SendASPI32Command"};  // lacks the support-information function
    loader.exports["ASAPI.DLL"] = {"SendASAPI32Command", "GetASAPI32SupportInfo"};
    loader.exports["FROGASPI.DLL"] = {"SendASPI32Command", "GetASPI32SupportInfo"};

    ASPIDriver* one = ASPIDriver::CreateVariant1(nullptr, &log, loader);
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(KString("ASAPI.DLL"), one->GetLayerName());
    EXPECT_EQ(1, one->GetMode());
    EXPECT_EQ((std::vector<std::string>{"WNASPI32.DLL", "ASAPI.DLL"}), loader.asked);
    one->Release();

    // Emptied so that the second expectation sees only what variant 2 asks for.
    loader.asked.clear();
    ASPIDriver* two = ASPIDriver::CreateVariant2(nullptr, &log, loader);
    ASSERT_NE(nullptr, two);
    EXPECT_EQ(KString("FROGASPI.DLL"), two->GetLayerName());
    EXPECT_EQ(2, two->GetMode());
    EXPECT_EQ((std::vector<std::string>{"FROGASPI.DLL"}), loader.asked);
    two->Release();
}

// Three failures in turn: no library, no adapters, failed initialisation. The log collects across
// all three, so each is recognised by a text of its own.
TEST_F(AspiTransport, SetUpFailuresGiveNoDriverAndTheirReason)
{
    EXPECT_EQ(nullptr, ASPIDriver::CreateVariant2(nullptr, &log, loader));
    EXPECT_TRUE(log.Contains("ASPI library not found!"));

    loader.available = {"FROGASPI.DLL"};
    loader.exports["FROGASPI.DLL"] = {"SendASPI32Command", "GetASPI32SupportInfo"};
    FakeLayer::Get().supportInfo = 0xE800;
    EXPECT_EQ(nullptr, ASPIDriver::CreateVariant2(nullptr, &log, loader));
    EXPECT_TRUE(log.Contains("No host adapters found"));

    // The low byte still reports one adapter, so this fails by the status in the high byte and not
    // by the count.
    FakeLayer::Get().supportInfo = 0xE401;
    EXPECT_EQ(nullptr, ASPIDriver::CreateVariant2(nullptr, &log, loader));
    EXPECT_TRUE(log.Contains("Error initializing ASPI library"));
}

TEST_F(AspiTransport, ScanProbesEveryTargetAndLunOfEachAdapter)
{
    loader.available = {"FROGASPI.DLL"};
    loader.exports["FROGASPI.DLL"] = {"SendASPI32Command", "GetASPI32SupportInfo"};
    ASPIDriver* driver = ASPIDriver::CreateVariant2(nullptr, &log, loader);
    ASSERT_NE(nullptr, driver);
    ASSERT_TRUE(driver->Scan());
    // One adapter with 8 targets of 8 LUNs each gives 64 INQUIRY commands; 63 of them end in a
    // selection time-out, and only target 0, LUN 0 becomes a device.
    EXPECT_EQ(64u, FakeLayer::Get().executed.size());
    for (const auto& cdb : FakeLayer::Get().executed)
        EXPECT_EQ((std::vector<uint8_t>{0x12, 0, 0, 0, 56, 0}), cdb);
    ASSERT_EQ(1, driver->GetDeviceCount());
    const DeviceInfo info = driver->GetDeviceDescriptor(0);
    EXPECT_EQ(KString("D:"), info.path);
    EXPECT_STREQ("VENDOR  ", info.vendor);
    EXPECT_STREQ("REV1", info.revision);
    driver->Release();
}

TEST_F(AspiTransport, DrivePathFromTheLayerElseTheAddressElseNone)
{
    loader.available = {"FROGASPI.DLL"};
    loader.exports["FROGASPI.DLL"] = {"SendASPI32Command", "GetASPI32SupportInfo"};
    FakeLayer::Get().driveNumber = Aspi::kNoDriveNumber;

    // No recorder with that address: the path is the character 0 and ":".
    ASPIDriver* driver = ASPIDriver::CreateVariant2(nullptr, &log, loader);
    ASSERT_TRUE(driver->Scan());
    EXPECT_EQ(KString(":"), driver->GetDeviceDescriptor(0).path);

    // The recorder listed second has the address (0, 0, 0): "E:".
    PlatformTesting::ScopedFakeBackend fake("fake", 2);
    // The first entry differs from the device's address in its last number, so a match by list
    // position alone would not give "E:".
    fake->addresses = {{0, 0, 0, 1}, {0, 0, 0, 0}};
    // Scanned again on the same driver: device 0 is now expected to have the new path, so a scan
    // must replace the earlier list and not append to it.
    ASSERT_TRUE(driver->Scan());
    EXPECT_EQ(KString("E:"), driver->GetDeviceDescriptor(0).path);
    driver->Release();
}

// The wait of a pending request, seen without waiting.
class WaitWatchingDevice : public ASPIDevice {
public:
    using ASPIDevice::ASPIDevice;
    std::vector<uint32_t> waits;

protected:
    bool WaitForCompletion(uint32_t timeoutMs) override
    {
        waits.push_back(timeoutMs);
        // False means that the wait ended without completion, so Execute has to treat the request
        // as timed out.
        return false;
    }
};

// A time-out of 500 ms is raised to 10000, while 30000 is already above the minimum and is passed
// on unchanged.
TEST_F(AspiTransport, APendingRequestIsWaitedForAtLeastTenSecondsThenFails)
{
    FakeLayer::Get().leavePending = true;
    WaitWatchingDevice device(nullptr, qlntest::MakeInfo("V", "P"), &FakeLayer::Send, nullptr, &log);
    CommandBlock block(GetCommandSpec(MmcCommand::TestUnitReady));
    EXPECT_FALSE(device.Execute(block, 500, nullptr, 0));
    EXPECT_FALSE(device.Execute(block, 30000, nullptr, 0));
    EXPECT_EQ((std::vector<uint32_t>{10000, 30000}), device.waits);
    const TransportStatus s = device.GetStatus();
    EXPECT_EQ(4, s.status);
    EXPECT_EQ(9, s.hostStatus);
    // The fake layer writes no sense data, so this code can only come from sense that the
    // transport fills in itself when the wait fails.
    EXPECT_EQ(Result::SenseLogicalUnitCommunicationTimeOut,
              LastSenseResult(device));  // communication time-out
}

// The opcode is overwritten in an otherwise ordinary block. Execute reports status 1, completed,
// with no command recorded by the layer and no wait.
TEST_F(AspiTransport, OpcodeFFCompletesWithoutReachingTheLayer)
{
    WaitWatchingDevice device(nullptr, qlntest::MakeInfo("V", "P"), &FakeLayer::Send, nullptr, &log);
    CommandBlock block(GetCommandSpec(MmcCommand::TestUnitReady));
    block.bytes[0] = 0xFF;
    EXPECT_TRUE(device.Execute(block, 500, nullptr, 0));
    EXPECT_EQ(1, device.GetStatus().status);
    EXPECT_TRUE(FakeLayer::Get().executed.empty());
    EXPECT_TRUE(device.waits.empty());
}

TEST_F(AspiTransport, FailedRequestsAreLoggedWithTheirDecodedText)
{
    WaitWatchingDevice device(nullptr, qlntest::MakeInfo("V", "P"), &FakeLayer::Send, nullptr, &log);
    // The fake layer answers only at target 0, LUN 0, so target 5 fails at once with a selection
    // time-out and nothing is left pending.
    device.SetAddress(0, 5, 0);  // nobody there
    CommandBlock block(GetCommandSpec(MmcCommand::TestUnitReady));
    EXPECT_FALSE(device.Execute(block, 500, nullptr, 0));
    EXPECT_TRUE(log.Contains("Selection timed out"));
    EXPECT_TRUE(log.Contains("An error may have occured! DecodeSense returned: Selection timed out"));
}

TEST(AspiDecodeSense, TextOfEveryStatus)
{
    uint8_t fixed[32] = {0x70};
    // Changes the one shared buffer and returns a pointer to it, so a result is valid only until
    // the next call; byte 0 is left as the caller set it.
    const auto withKey = [&fixed](uint8_t byte2) {
        fixed[2] = byte2;
        return fixed;
    };
    // Status 4 is the one that looks further: first at the adapter status, then, if that is 0, at
    // the target status. The other rows are settled by the status byte alone, and ID 0 means that
    // there is no text.
    const struct {
        uint8_t status, adapter, target;
        const uint8_t* sense;
        int id;
    } cases[] = {
            {0x00, 0, 0, nullptr, 0},
            {0x01, 0, 0, nullptr, 0},
            {0x02, 0, 0, nullptr, Result::AbortedByUser},
            {0x80, 0, 0, nullptr, Result::BadRequest},
            {0x81, 0, 0, nullptr, Result::InvalidHostAdapter},
            {0xE6, 0, 0, nullptr, Result::BufferTooBig},
            {0x42, 0, 0, nullptr, Result::UnknownError},
            {0x04, 0x09, 0, nullptr, Result::Timeout},
            {0x04, 0x13, 0, nullptr, Result::UnexpectedBusFree},
            {0x04, 0x14, 0, nullptr, Result::UnknownError},
            {0x04, 0, 0x08, nullptr, Result::TargetBusy},
            {0x04, 0, 0x28, nullptr, Result::QueueFull},
            {0x04, 0, 0x30, nullptr, Result::UnknownError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.id, DecodeSenseTextId(c.status, c.adapter, c.target, c.sense)) << int(c.status);

    // Target status 2 is CHECK CONDITION, where the sense data decides. Response codes 0x70 and
    // 0x71 are fixed format, so byte 2 is read: 0x80 has key 0 with the FILEMARK bit and gives
    // Filemark. For 0x72, descriptor format, key 5 in byte 2 is not used.
    const struct {
        uint8_t byte0, byte2;
        int id;
    } senses[] = {
            {0x70, 0x05, Result::BadRequest},
            {0x71, 0x02, Result::NotReady},
            {0x70, 0x80, Result::Filemark},
            {0x70, 0x40, Result::MediumError},
            {0x70, 0x20, Result::IllegalLength},
            {0x70, 0x00, Result::SenseNoAdditionalSenseInformation},
            {0x70, 0x09, Result::CheckCondition},
            {0x70, 0x0C, Result::CheckCondition},
            {0x70, 0x0F, Result::Reserved},
            {0x72, 0x05, Result::UnknownError},
            {0x00, 0x05, 0},
    };
    for (const auto& s : senses) {
        fixed[0] = s.byte0;
        EXPECT_EQ(s.id, DecodeSenseTextId(4, 0, 2, withKey(s.byte2))) << int(s.byte0) << "/" << int(s.byte2);
    }
    // The last row left byte 0 at 0, which gives ID 0 and so no text; without this line the next
    // expectation would fail.
    fixed[0] = 0x70;
    EXPECT_EQ(KString("Bad request"), DecodeSense(4, 0, 2, withKey(0x05), nullptr));
    EXPECT_EQ(KString(""), DecodeSense(1, 0, 0, nullptr, nullptr));
}

}  // namespace
