// The stand-in ASPI layer over the recorder operations, the library loader
// that maps the layer names to it, and the drive letters it reports.
#include "platform/AspiLayer.h"
#include "platform/CompletionEvent.h"
#include "platform/DriveLetters.h"
#include "platform/LibraryLoader.h"
#include "testing/platform/FakeRecorderBackend.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Platform;
using namespace Platform::Aspi;
using PlatformTesting::ScopedFakeBackend;

namespace {

// Drives the ASPI entry points against fake recorders and checks what callers see: return codes,
// status fields, raw structure bytes and the completion event. InquiryRequest builds a valid
// 56-byte inquiry that the tests send as it is or spoil in one field. A test installs its fake
// backend first and then calls GetASPI32SupportInfo, since that call refreshes the adapter list
// the requests are matched against. The closing tests cover the library loader, the drive letters
// and the event by themselves.
SrbExecute InquiryRequest(uint8_t adapter, uint8_t target, uint8_t* reply, CompletionEvent* event)
{
    SrbExecute srb{};
    srb.header.command = kExecuteScsiCommand;
    srb.header.adapter = adapter;
    srb.header.flags = kFlagDataIn | kFlagEventNotify;
    srb.target = target;
    srb.bufferLength = 56;
    srb.buffer = reply;
    srb.senseLength = 32;
    srb.cdbLength = 6;
    srb.cdb[0] = 0x12;
    srb.cdb[4] = 56;
    srb.postProc = event;
    srb.timeoutMs = 10000;
    return srb;
}

TEST(AspiLayer, SupportInfoCountsRecordersOrReportsNoAdapters)
{
    // With no backend installed yet, the status byte above the count says "no adapters" and the
    // count itself is 0.
    EXPECT_EQ(uint32_t{kNoAdapters} << 8, GetASPI32SupportInfo());
    ScopedFakeBackend fake("fake", 2);
    EXPECT_EQ(0x0102u, GetASPI32SupportInfo());

    SrbHostAdapterInquiry inquiry{};
    inquiry.header.command = kHostAdapterInquiry;
    EXPECT_EQ(kCompleted, SendASPI32Command(&inquiry));
    EXPECT_EQ(kCompleted, inquiry.header.status);
    // Read by raw offset rather than by member, so the test fixes the position of the count in the
    // structure as well as its value.
    EXPECT_EQ(2, reinterpret_cast<const uint8_t*>(&inquiry)[8]);
    // Exactly 14 characters are compared, so no terminator is expected after the name.
    EXPECT_EQ(0, std::memcmp(inquiry.managerId, "ASPI for WIN32", 14));
}

TEST(AspiLayer, ExecuteRunsTheCommandOnTheAdaptersRecorderAndSetsTheEvent)
{
    ScopedFakeBackend fake("fake", 2);
    GetASPI32SupportInfo();
    uint8_t reply[56] = {};
    CompletionEvent event;
    SrbExecute srb = InquiryRequest(1, 0, reply, &event);
    EXPECT_EQ(kCompleted, SendASPI32Command(&srb));
    EXPECT_EQ(kCompleted, srb.header.status);
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(5, reply[0]);
    ASSERT_EQ(1u, fake->executedOn.size());
    // Adapter numbers follow the order of the backend's recorders: adapter 1 of two is "fake1".
    EXPECT_EQ("fake1", fake->executedOn[0]);
    EXPECT_EQ(10000u, fake->commands[0].timeoutMs);
    EXPECT_EQ(DataDirection::FromDevice, fake->commands[0].direction);
    EXPECT_EQ(56u, fake->commands[0].transferLength);

    // The link stays open for the next command.
    event.Reset();
    // The same request block is sent a second time, which shows that a completed block can be
    // reused once its event is reset.
    SendASPI32Command(&srb);
    EXPECT_EQ(1, fake->opens);
}

TEST(AspiLayer, OnlyTargetZeroAnswers)
{
    ScopedFakeBackend fake("fake", 1);
    GetASPI32SupportInfo();
    uint8_t reply[56] = {};
    CompletionEvent event;
    // Target 3 does not exist, yet the event must still be set: a caller waiting on it would
    // otherwise hang after a failed request.
    SrbExecute srb = InquiryRequest(0, 3, reply, &event);
    EXPECT_EQ(kError, SendASPI32Command(&srb));
    EXPECT_EQ(kAdapterSelectionTimeout, srb.adapterStatus);
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(fake->commands.empty());

    // Zero-initialised, so it asks for adapter 0, target 0, unit 0. The same block with unit 1
    // then finds no device.
    SrbGetDeviceType type{};
    type.header.command = kGetDeviceType;
    EXPECT_EQ(kCompleted, SendASPI32Command(&type));
    EXPECT_EQ(5, type.deviceType);
    type.lun = 1;
    EXPECT_EQ(kNoDevice, SendASPI32Command(&type));
}

TEST(AspiLayer, FailuresCarryAdapterStatusTargetStatusAndSense)
{
    ScopedFakeBackend fake("fake", 1);
    GetASPI32SupportInfo();
    // Each case pairs what the recorder reports with what the caller must see. Fields left at zero
    // are expectations too: a host timeout, for example, must leave targetStatus at 0.
    struct {
        ScsiOutcome outcome;
        uint8_t status, adapterStatus, targetStatus;
    } cases[4] = {};
    cases[0].outcome.status = ScsiOutcome::kFailed;
    cases[0].outcome.targetStatus = 2;
    cases[0].outcome.senseLength = 18;
    cases[0].outcome.sense[0] = 0x70;
    cases[0].outcome.sense[2] = 0x05;
    cases[0].outcome.sense[12] = 0x24;
    // Byte 17 lies beyond the 14 sense bytes the caller asks for below, so 0x99 must not show up
    // in the sense area.
    cases[0].outcome.sense[17] = 0x99;
    cases[0].outcome.residual = 56;
    cases[0].status = kError;
    cases[0].targetStatus = 2;
    // Here the failure is in the transport, not the recorder, so it has to surface in
    // adapterStatus. Case 3 does the same for a general host error, which is reported as a
    // selection timeout.
    cases[1].outcome.status = ScsiOutcome::kFailed;
    cases[1].outcome.hostStatus = ScsiOutcome::kHostTimedOut;
    cases[1].status = kError;
    cases[1].adapterStatus = kAdapterTimeout;
    cases[2].outcome.status = ScsiOutcome::kFailed;
    cases[2].outcome.targetStatus = 8;
    cases[2].status = kError;
    cases[2].targetStatus = 8;
    cases[3].outcome.status = ScsiOutcome::kFailed;
    cases[3].outcome.hostStatus = ScsiOutcome::kHostError;
    cases[3].status = kError;
    cases[3].adapterStatus = kAdapterSelectionTimeout;
    for (auto& c : cases) {
        // The handler replaces the fake's normal answer and returns this case's outcome for
        // whatever command arrives.
        fake->handler = [&c](const ScsiCommand&) { return c.outcome; };
        uint8_t reply[56];
        CompletionEvent event;
        SrbExecute srb = InquiryRequest(0, 0, reply, &event);
        srb.senseLength = 14;  // the caller wants only 14 bytes
        EXPECT_EQ(c.status, SendASPI32Command(&srb));
        EXPECT_EQ(c.adapterStatus, srb.adapterStatus);
        EXPECT_EQ(c.targetStatus, srb.targetStatus);
        EXPECT_EQ(c.outcome.sense[2], srb.senseArea[2]);
        EXPECT_EQ(c.outcome.sense[12], srb.senseArea[12]);
        EXPECT_EQ(0, srb.senseArea[17]);
        // In the first case the residual is 56 of 56 requested bytes, meaning that nothing was
        // transferred.
        EXPECT_EQ(c.outcome.residual, srb.residual);
    }
}

TEST(AspiLayer, MalformedRequestsAreRefused)
{
    ScopedFakeBackend fake("fake", 1);
    GetASPI32SupportInfo();
    uint8_t reply[56];
    CompletionEvent event;
    SrbExecute noCdb = InquiryRequest(0, 0, reply, &event);
    // Each request below starts out valid and gets one defect, so the code returned can be traced
    // to that defect.
    noCdb.cdbLength = 0;
    EXPECT_EQ(kInvalidSrb, SendASPI32Command(&noCdb));
    SrbExecute noBuffer = InquiryRequest(0, 0, nullptr, &event);
    EXPECT_EQ(kInvalidSrb, SendASPI32Command(&noBuffer));
    SrbExecute bothWays = InquiryRequest(0, 0, reply, &event);
    // InquiryRequest has already set the data-in flag; adding data-out makes the direction
    // contradictory.
    bothWays.header.flags |= kFlagDataOut;
    EXPECT_EQ(kInvalidSrb, SendASPI32Command(&bothWays));
    SrbExecute noAdapter = InquiryRequest(7, 0, reply, &event);
    EXPECT_EQ(kInvalidAdapter, SendASPI32Command(&noAdapter));
    // Only a header is passed, so the command has to be refused from the header alone.
    SrbHeader unknown{};
    unknown.command = 0x05;
    EXPECT_EQ(kInvalidCommand, SendASPI32Command(&unknown));
    EXPECT_EQ(kInvalidSrb, SendASPI32Command(nullptr));
    // None of the refusals may come from the recorder: the layer has to decide before it sends
    // anything.
    EXPECT_TRUE(fake->commands.empty());
}

TEST(AspiLayer, DiskInfoGivesTheDriveLetterOfEachAdapter)
{
    ScopedFakeBackend fake("fake", 2);
    GetASPI32SupportInfo();
    for (uint8_t adapter : {0, 1}) {
        SrbGetDiskInfo info{};
        info.header.command = kGetDiskInfo;
        info.header.adapter = adapter;
        EXPECT_EQ(kCompleted, SendASPI32Command(&info));
        // The drive is a number counted from A = 0, so adapter 0 (D) gives 3 and adapter 1 (E)
        // gives 4.
        EXPECT_EQ('D' + adapter - 'A', reinterpret_cast<const uint8_t*>(&info)[11]);
    }
}

TEST(AspiLayer, RecordersThatLeaveAreDroppedAtTheNextSupportInfo)
{
    {
        // The inner scope removes these three recorders when it ends, while the layer still has
        // them listed.
        ScopedFakeBackend fake("gone", 3);
        EXPECT_EQ(0x0103u, GetASPI32SupportInfo());
    }
    ScopedFakeBackend fake("fake", 1);
    EXPECT_EQ(0x0101u, GetASPI32SupportInfo());
    uint8_t reply[56];
    CompletionEvent event;
    SrbExecute srb = InquiryRequest(0, 0, reply, &event);
    EXPECT_EQ(kCompleted, SendASPI32Command(&srb));
    ASSERT_EQ(1u, fake->executedOn.size());
    // Adapter 0 now has to lead to the new recorder and not to a link kept from "gone".
    EXPECT_EQ("fake0", fake->executedOn[0]);
}

TEST(LibraryLoader, MapsTheThreeLayerNamesToTheStandIn)
{
    LibraryLoader& loader = LibraryLoader::System();
    for (const char* name : {"WNASPI32.DLL", "wnaspi32.dll", "FROGASPI.DLL"}) {
        auto layer = loader.Load(KString(name));
        ASSERT_NE(nullptr, layer) << name;
        EXPECT_EQ(reinterpret_cast<void*>(&SendASPI32Command), layer->GetSymbol("SendASPI32Command"));
        EXPECT_EQ(reinterpret_cast<void*>(&GetASPI32SupportInfo), layer->GetSymbol("GetASPI32SupportInfo"));
        // The ASPI and ASAPI libraries each export only their own pair of names; asking one for
        // the other's function gives null.
        EXPECT_EQ(nullptr, layer->GetSymbol("SendASAPI32Command"));
    }
    auto asapi = loader.Load(KString("ASAPI.DLL"));
    ASSERT_NE(nullptr, asapi);
    EXPECT_NE(nullptr, asapi->GetSymbol("SendASAPI32Command"));
    EXPECT_NE(nullptr, asapi->GetSymbol("GetASAPI32SupportInfo"));
    EXPECT_EQ(nullptr, asapi->GetSymbol("SendASPI32Command"));
    // Names outside the known set give null, even the path of a real shared library.
    EXPECT_EQ(nullptr, loader.Load(KString("KERNEL32.DLL")));
    EXPECT_EQ(nullptr, loader.Load(KString("/lib/x86_64-linux-gnu/libc.so.6")));
}

TEST(DriveLetters, LettersFollowEnumerationOrderFromD)
{
    EXPECT_EQ('D', DriveLetters::LetterAt(0));
    // D plus 22 is Z, the last letter. Position 23 would run past the alphabet and gives 0
    // instead.
    EXPECT_EQ('Z', DriveLetters::LetterAt(22));
    EXPECT_EQ(0, DriveLetters::LetterAt(23));
    EXPECT_EQ(1, DriveLetters::PositionOf('e'));
    EXPECT_EQ(-1, DriveLetters::PositionOf('C'));

    ScopedFakeBackend fake("fake", 2);
    EXPECT_EQ(KString("fake0"), DriveLetters::NodeOfVolume(KString("D:")));
    EXPECT_EQ(KString("fake1"), DriveLetters::NodeOfVolume(KString("e:")));
    // A volume name is exactly one letter and a colon. "F:" is well formed, but with two recorders
    // only D and E are taken.
    for (const char* none : {"F:", "C:", "D", "D:\\", "", "DD:", "\\\\.\\D:"})
        EXPECT_TRUE(DriveLetters::NodeOfVolume(KString(none)).IsEmpty()) << none;
}

TEST(CompletionEvent, ManualResetWithTimedWait)
{
    CompletionEvent event;
    // The event starts unset, so this wait runs into its 1 ms limit and returns false.
    EXPECT_FALSE(event.Wait(1));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));  // stays set until reset
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

}  // namespace
