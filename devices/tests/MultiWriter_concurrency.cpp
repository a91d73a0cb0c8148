// The multi-recorder writer and device with their writer threads: the ring's
// limit, a slow member that does not hold the others back beyond the ring,
// the lead-in of raw and session-at-once writing, a member that keeps failing,
// a member waited for only while it is busy,
// and destruction in the middle of a write (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "devices/multi/MultiDevice.h"
#include "devices/multi/MultiWriter.h"
#include "devices/recorder/SenseCode.h"
#include "devices/tests/ScriptedMember.h"
#include "foundation/ResultCode.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MinimalTransport.h"

namespace {

using DrvLib::CommandBuffer;
using qlntest::ScriptedMember;

std::vector<std::uint8_t> Pattern(std::size_t bytes, unsigned seed)
{
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + seed * 7);
    return data;
}

struct Members {
    std::vector<std::unique_ptr<ScriptedMember>> owned;
    std::vector<DrvLib::MMDevice*> raw;

    explicit Members(std::size_t count)
    {
        const char* paths[] = {"D:", "E:", "F:"};
        for (std::size_t i = 0; i < count; ++i) {
            owned.push_back(std::make_unique<ScriptedMember>(paths[i]));
            raw.push_back(owned.back().get());
        }
    }
    ScriptedMember& operator[](std::size_t i) { return *owned[i]; }
};

// Puts a block, retrying while the ring is full; false with the sense of any
// other refusal.
bool PutWaiting(DrvLib::IMultiWriter& writer, std::int32_t lba, std::vector<std::uint8_t>& data, std::uint8_t* sense)
{
    for (;;) {
        CommandBuffer buffer(data.data(), static_cast<std::uint32_t>(data.size()));
        if (writer.Put(lba, static_cast<std::uint16_t>(data.size() / 2048), &buffer, sense))
            return true;
        if (SenseCode(sense).asc != 0x04)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(MultiWriter, ASlowMemberHoldsTheOthersBackOnlyOnceTheRingIsFull)
{
    Members members(3);
    for (std::size_t i = 0; i < 3; ++i)
        members[i].Hold();
    std::unique_ptr<DrvLib::MultiWriter> writer(DrvLib::CreateMultiWriter(members.raw, false));
    ASSERT_NE(writer, nullptr);
    std::uint32_t total = 0, free = 0;
    writer->GetBufferState(&total, &free);
    EXPECT_EQ(2097152u, total);
    EXPECT_EQ(2097152u, free);

    // 31 blocks fit into 32 slots; the 32nd is refused with 02/04/07.
    std::vector<std::vector<std::uint8_t>> blocks;
    std::uint8_t sense[DrvLib::kSenseBufferSize];
    for (unsigned i = 0; i < 32; ++i) {
        blocks.push_back(Pattern(65536, i));
        CommandBuffer buffer(blocks.back().data(), 65536);
        const bool taken = writer->Put(static_cast<std::int32_t>(i * 32), 32, &buffer, sense);
        EXPECT_EQ(i < 31, taken) << i;
    }
    EXPECT_EQ(0x02, sense[2]);
    EXPECT_EQ(0x04, sense[12]);
    EXPECT_EQ(0x07, sense[13]);
    writer->GetBufferState(&total, &free);
    EXPECT_EQ(65536u, free);

    // The two fast members write everything queued while the slow one is held.
    members[0].Let();
    members[1].Let();
    members[0].WaitForWrites(31);
    members[1].WaitForWrites(31);
    EXPECT_EQ(0u, members[2].WriteCount());
    CommandBuffer last(blocks.back().data(), 65536);
    EXPECT_FALSE(writer->Put(31 * 32, 32, &last, sense));

    members[2].Let();
    EXPECT_TRUE(PutWaiting(*writer, 31 * 32, blocks.back(), sense));
    EXPECT_TRUE(writer->Finish());
    EXPECT_EQ(-1, writer->GetFailedMember());
    for (std::size_t m = 0; m < 3; ++m) {
        ASSERT_EQ(32u, members[m].writes.size());
        for (unsigned i = 0; i < 32; ++i) {
            EXPECT_EQ(static_cast<std::int32_t>(i * 32), members[m].writes[i].lba);
            EXPECT_EQ(blocks[i], members[m].writes[i].data);
        }
        EXPECT_EQ(std::vector<std::uint32_t>{300000}, members[m].flushTimeouts);
    }
}

// Lead-in start as READ DISC INFORMATION reports it: 00h, M, S, F in host order.
void SetLeadIn(ScriptedMember& member, std::uint8_t m, std::uint8_t s, std::uint8_t f)
{
    const std::uint32_t value = std::uint32_t(m) << 16 | std::uint32_t(s) << 8 | f;
    std::memcpy(member.disc + 16, &value, 4);
}

TEST(MultiWriter, EachMemberStartsAtItsOwnLeadIn)
{
    Members members(2);
    SetLeadIn(members[0], 97, 26, 66);  // LBA -11634
    SetLeadIn(members[1], 10, 0, 0);    // a later session: LBA 44850
    std::unique_ptr<DrvLib::MultiWriter> writer(DrvLib::CreateMultiWriter(members.raw, true));
    ASSERT_NE(writer, nullptr);

    // Lead-in data are 96-byte sub-channel packs, 100 sectors a block.
    const struct {
        std::int32_t lba;
    } blocks[] = {{-11700}, {-12000}, {-11734}, {44800}};
    std::vector<std::vector<std::uint8_t>> data;
    std::uint8_t sense[DrvLib::kSenseBufferSize];
    for (unsigned i = 0; i < 4; ++i) {
        data.push_back(Pattern(9600, i));
        CommandBuffer buffer(data.back().data(), 9600);
        ASSERT_TRUE(writer->Put(blocks[i].lba, 100, &buffer, sense));
    }
    ASSERT_TRUE(writer->Finish());

    // -11700: the 34 sectors from -11634, 66 sectors into the block; -12000
    // lies wholly before the lead-in; -11734 ends exactly at it.
    ASSERT_EQ(2u, members[0].writes.size());
    EXPECT_EQ(-11634, members[0].writes[0].lba);
    EXPECT_EQ(34u, members[0].writes[0].count);
    EXPECT_EQ(std::vector<std::uint8_t>(data[0].begin() + 66 * 96, data[0].end()), members[0].writes[0].data);
    EXPECT_EQ(44800, members[0].writes[1].lba);
    EXPECT_EQ(data[3], members[0].writes[1].data);
    ASSERT_EQ(1u, members[1].writes.size());
    EXPECT_EQ(44850, members[1].writes[0].lba);
    EXPECT_EQ(50u, members[1].writes[0].count);
    EXPECT_EQ(std::vector<std::uint8_t>(data[3].begin() + 50 * 96, data[3].end()), members[1].writes[0].data);
}

TEST(MultiWriter, AMemberThatKeepsFailingEndsTheWriteWithItsSense)
{
    Members members(3);
    members[1].writeFailures = -1;
    DrvLib::MultiDevice device;
    for (auto& member : members.owned)
        device.AddDevice(member.release());
    auto& failing = static_cast<ScriptedMember&>(*device.GetDevice(1));

    std::vector<std::uint8_t> block = Pattern(65536, 1);
    std::int32_t lba = 0;
    int attempts = 0;
    for (;; lba += 32) {
        CommandBuffer buffer(block.data(), 65536);
        if (device.Write10(static_cast<std::uint32_t>(lba), 32, &buffer))
            continue;
        const SenseCode sense(device.GetSenseData());
        if (sense.asc == 0x04 && ++attempts < 100000) {  // the ring is full: again
            lba -= 32;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        break;
    }
    // The failing member's own sense and name.
    EXPECT_EQ(SenseToErrorCode(SenseCode(0x03, 0x0C, 0x00)), SenseToErrorCode(SenseCode(device.GetSenseData())));
    EXPECT_EQ("E:", device.GetName().ToUtf8());

    // The others wrote every block that was taken and flushed; the failing one
    // neither wrote nor flushed.
    EXPECT_FALSE(device.FlushCache(0, false));
    EXPECT_EQ("E:", device.GetName().ToUtf8());
    for (int m : {0, 2}) {
        auto& member = static_cast<ScriptedMember&>(*device.GetDevice(m));
        EXPECT_EQ(static_cast<std::size_t>(lba / 32), member.writes.size());
        EXPECT_EQ(1u, member.flushTimeouts.size());
    }
    EXPECT_TRUE(failing.writes.empty());
    EXPECT_TRUE(failing.flushTimeouts.empty());
}

// A member's refusal by its kind: a busy member is waited for; one whose
// refusal says nothing (not ready for a cause that does not pass, a time-out,
// no sense) is given up after three attempts with its own sense.
TEST(MultiWriter, AMemberIsWaitedForOnlyWhileItIsBusy)
{
    const struct {
        const char* what;
        DrvLib::TransportStatus status;
        SenseCode sense;
        int refusals;  // -1: every attempt
        int attempts;
        int code;  // of the sense a later Put answers; 0: the member wrote the block
    } cases[] = {
            {"long write in progress", {4, 0, 2}, {0x02, 0x04, 0x08}, 40, 41, 0},
            {"operation in progress", {4, 0, 2}, {0x02, 0x04, 0x07}, 40, 41, 0},
            {"SCSI status BUSY", {4, 0, 8}, {0x00, 0x00, 0x00}, 40, 41, 0},
            {"not ready, cause not reportable",
             {4, 0, 2},
             {0x02, 0x04, 0x00},
             -1,
             3,
             Result::SenseLogicalUnitNotReadyCauseNotReportable},
            {"time-out", {4, 9, 0}, {0x0B, 0x08, 0x01}, -1, 3, SenseToErrorCode(SenseCode(0x0B, 0x08, 0x01))},
            {"no sense", {4, 0, 2}, {0x00, 0x00, 0x00}, -1, 3, Result::SenseNoAdditionalSenseInformation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Members members(2);
        members[1].writeFailures = c.refusals;
        members[1].writeStatus = c.status;
        members[1].writeSense = c.sense;
        std::unique_ptr<DrvLib::MultiWriter> writer(DrvLib::CreateMultiWriter(members.raw, false));
        ASSERT_NE(writer, nullptr);
        std::vector<std::uint8_t> block = Pattern(65536, 3);
        std::uint8_t sense[DrvLib::kSenseBufferSize];
        CommandBuffer buffer(block.data(), 65536);
        ASSERT_TRUE(writer->Put(0, 32, &buffer, sense));
        EXPECT_EQ(c.code == 0, writer->Finish());
        EXPECT_EQ(c.attempts, members[1].writeAttempts);
        EXPECT_EQ(1u, members[0].writes.size());
        if (c.code == 0) {
            EXPECT_EQ(-1, writer->GetFailedMember());
            EXPECT_EQ(1u, members[1].writes.size());
            continue;
        }
        EXPECT_EQ(1, writer->GetFailedMember());
        EXPECT_FALSE(writer->Put(32, 32, &buffer, sense));
        EXPECT_EQ(c.code, SenseToErrorCode(SenseCode(sense)));
    }
}

// Emulated DVD+R recorders behind the minimal transport, one writer thread
// each, driven through the multi-recorder device.
struct EmulatedMembers {
    Testing::ScopedRecorderBackend backend;
    std::vector<std::shared_ptr<Testing::EmulatedRecorder>> recorders;
    Testing::MinimalDriver* driver = new Testing::MinimalDriver();
    std::unique_ptr<DrvLib::MultiDevice> device = std::make_unique<DrvLib::MultiDevice>();

    explicit EmulatedMembers(std::size_t count)
    {
        std::vector<KString> nodes;
        for (std::size_t i = 0; i < count; ++i) {
            recorders.push_back(std::make_shared<Testing::EmulatedRecorder>());
            recorders.back()->InsertMedium(Testing::MediumKind::DvdPlusR);
            nodes.push_back(backend->Add(recorders.back()));
        }
        EXPECT_TRUE(driver->Scan());
        for (const KString& node : nodes)
            device->AddDevice(driver->CreateDevice(driver->IndexOf(node)));
        driver->Release();  // the devices keep the driver alive
    }
    // Writes blocks of 32 sectors from LBA 0, waiting while the ring is full.
    bool WriteBlocks(int count)
    {
        for (int i = 0; i < count; ++i) {
            std::vector<std::uint8_t> block = Pattern(65536, static_cast<unsigned>(i));
            CommandBuffer buffer(block.data(), 65536);
            while (!device->Write10(static_cast<std::uint32_t>(i * 32), 32, &buffer)) {
                if (SenseCode(device->GetSenseData()).asc != 0x04)
                    return false;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        return true;
    }
};

TEST(MultiWriter, EmulatedRecordersReceiveIdenticalDataDespiteASlowOne)
{
    EmulatedMembers rig(3);
    rig.recorders[1]->SetWriteHook([] { std::this_thread::sleep_for(std::chrono::microseconds(300)); });
    ASSERT_TRUE(rig.WriteBlocks(64));
    ASSERT_TRUE(rig.device->FlushCache(0, false));
    for (std::size_t m = 0; m < 3; ++m) {
        Testing::EmulatedMedium& medium = *rig.recorders[m]->GetMedium();
        for (int i = 0; i < 64; i += 21) {
            std::uint8_t sector[2048];
            ASSERT_TRUE(medium.ReadSector(i * 32 + 5, sector)) << m;
            EXPECT_EQ(0, std::memcmp(sector, Pattern(65536, static_cast<unsigned>(i)).data() + 5 * 2048, 2048));
        }
    }
}

TEST(MultiWriter, DestroyingTheDeviceInTheMiddleOfAWriteStopsItsThreadsFirst)
{
    for (int round = 0; round < 3; ++round) {
        EmulatedMembers rig(3);
        std::atomic<int> writes{0};
        for (auto& recorder : rig.recorders)
            recorder->SetWriteHook([&writes] {
                ++writes;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            });
        ASSERT_TRUE(rig.WriteBlocks(40 + round * 7));
        rig.device.reset();  // no FlushCache: an aborted job
        EXPECT_GT(writes.load(), 0);
    }
}

}  // namespace
