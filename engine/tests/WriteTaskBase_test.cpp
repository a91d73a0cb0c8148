// The packet loop of the write task base against the emulated recorder, fed
// by a scripted cacher: packets and padding, the retry rules and their
// limits, the LBA limit, aborts and cacher failures, and what runs after
// each ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "devices/image/DVDImageDevice.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/jobs/TaskList.h"
#include "engine/tests/EngineTestSupport.h"
#include "engine/tests/WriteTestSupport.h"
#include "engine/write/WriteTaskBase.h"
#include "filesystems/image/BurnItemList.h"
#include "foundation/ResultCode.h"
#include "testing/support/ScratchDir.h"

using namespace Projects;
using Testing::Fault;
using Testing::FaultKind;
using Testing::MediumKind;

namespace {

// A cacher that hands out sectors of a pattern in blocks of up to 32. While
// it has not finished it holds back a short last block, as the real cacher
// does for 2048-byte data.
class ScriptedCacher : public ICacher {
public:
    explicit ScriptedCacher(std::uint32_t sectors) : data_(enginetest::Pattern(sectors * 2048ull, 7)) {}

    bool Start(std::int32_t address) override
    {
        startAddress = address;
        started = true;
        return startResult;
    }
    void Stop() override { stopped = true; }
    std::uint64_t GetTotalSize() override { return data_.size(); }
    float GetFillRatio() override
    {
        ++fillQueries;
        if (onFillQuery)
            onFillQuery(fillQueries);
        return fill;
    }
    CacheBlock GetBlock() override
    {
        CacheBlock block;
        const std::uint32_t left = static_cast<std::uint32_t>(data_.size() / 2048) - position_;
        const std::uint32_t n = std::min<std::uint32_t>(left, 32);
        if (n == 0 || (n < 32 && !finished))
            return block;
        block.data = data_.data() + position_ * 2048ull;
        block.count = n;
        return block;
    }
    void ReleaseBlock(const CacheBlock& block) override
    {
        position_ += block.count;
        released.push_back(block.count);
    }
    void SetSleep(std::int32_t) override {}
    bool IsFinished() override
    {
        ++finishedQueries;
        if (finishOnQuery != 0 && finishedQueries >= finishOnQuery)
            finished = true;
        return finished;
    }
    bool HasError() override { return error; }

    const std::vector<std::uint8_t>& Data() const { return data_; }

    bool startResult = true;
    bool started = false;
    bool stopped = false;
    std::int32_t startAddress = -1;
    float fill = 1.0f;
    bool finished = true;
    int finishOnQuery = 0;  // becomes finished at this IsFinished query
    bool error = false;
    int fillQueries = 0;
    int finishedQueries = 0;
    std::function<void(int)> onFillQuery;
    std::vector<std::uint32_t> released;

private:
    std::vector<std::uint8_t> data_;
    std::uint32_t position_ = 0;
};

// The base's loop with a preparation that starts at the WriteParams address.
class LoopTask : public writetest::NoWait<WriteTaskBase> {
public:
    using NoWait::NoWait;

    std::vector<std::string> calls;
    bool alwaysHandle = false;
    int writeErrors = 0;

protected:
    void Prepare() override
    {
        calls.push_back("Prepare");
        writeStart_ = cacheStart_ = std::max(params_.startAddress, 0);
    }
    bool Finish() override
    {
        calls.push_back("Finish");
        return true;
    }
    bool Done() override
    {
        calls.push_back("Done");
        return true;
    }
    void BeginBurn(const CacheBlock&) override { calls.push_back("BeginBurn"); }
    bool OnWriteError(const SenseCode& sense) override
    {
        ++writeErrors;
        return alwaysHandle || WriteTaskBase::OnWriteError(sense);
    }
};

// A loop task that counts the pauses it makes on its own.
class PauseCountingTask : public LoopTask {
public:
    using LoopTask::LoopTask;
    int pauses = 0;

protected:
    void SleepMs(int ms) override
    {
        ++pauses;
        LoopTask::SleepMs(ms);
    }
};

// A loop task whose pauses cost extraMs more on its clock (a recorder slow
// to answer).
class SlowPauseTask : public LoopTask {
public:
    using LoopTask::LoopTask;
    int extraMs = 0;

protected:
    void SleepMs(int ms) override { LoopTask::SleepMs(ms + extraMs); }
};

// Items of 2048-byte sectors in memory, counts as given; their bytes in order.
std::vector<std::uint8_t> AddItems(BurnItemList& items, const std::vector<std::uint32_t>& counts, int readDelayMs)
{
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        auto data = enginetest::Pattern(counts[i] * 2048ull, static_cast<unsigned>(i));
        all.insert(all.end(), data.begin(), data.end());
        auto* item = new enginetest::MemoryItem("f", std::move(data), 2048, counts[i]);
        item->readDelayMs = readDelayMs;
        items.Append(item);
    }
    return all;
}

struct LoopRun {
    int result;
    std::vector<std::uint32_t> writeCounts;  // sector count of each WRITE(10) sent
    int writeAttempts;                       // WRITE(10) commands including failed ones
};

// A fault of WRITE(10) that fires count times (-1: for ever).
Fault WriteFault(FaultKind kind, const SenseCode& sense, int count)
{
    Fault fault;
    fault.opcode = 0x2A;
    fault.kind = kind;
    fault.sense = Testing::SenseCode{sense.key, sense.asc, sense.ascq};
    fault.count = count;
    return fault;
}

std::vector<std::uint32_t> WriteCounts(const std::vector<Testing::LoggedCommand>& log, int* attempts)
{
    std::vector<std::uint32_t> counts;
    *attempts = 0;
    for (const Testing::LoggedCommand& c : log) {
        if (c.cdb.empty() || c.cdb[0] != 0x2A)
            continue;
        ++*attempts;
        if (c.outcome.Succeeded())
            counts.push_back(c.TransferBlocks());
    }
    return counts;
}

LoopRun RunLoop(writetest::EmulatedRig& rig, LoopTask& task)
{
    rig.recorder->ClearLog();
    LoopRun run;
    run.result = task.Run(rig.device.get());
    run.writeCounts = WriteCounts(rig.recorder->GetLog(), &run.writeAttempts);
    return run;
}

}  // namespace

TEST(WriteTaskBaseTest, PacketsComeStraightFromTheCacheAndShortOnesArePaddedWhereNeeded)
{
    struct Case {
        MediumKind kind;
        std::vector<std::uint32_t> writes;
        std::int32_t end;
    };
    // DVD-RAM takes the short last packet as it is; DVD-RW in restricted
    // overwrite (like BD) only whole 32-sector packets: 27 zero sectors follow.
    const Case cases[] = {{MediumKind::DvdRam, {32, 32, 5}, 69}, {MediumKind::DvdRwRestricted, {32, 32, 32}, 96}};
    for (const Case& c : cases) {
        writetest::EmulatedRig rig(c.kind);
        enginetest::TestSink sink;
        TaskList list(false, false, &sink);
        auto* cacher = new ScriptedCacher(69);
        auto* task = new LoopTask(cacher, WriteParams(), &sink);
        list.AddTask(task);
        const LoopRun run = RunLoop(rig, *task);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.writeCounts, c.writes);
        EXPECT_EQ(task->GetCurrentAddress(), c.end);
        EXPECT_EQ(task->GetSectorsOffered(), c.writes.size() == 3 && c.writes[2] == 5 ? 69u : 96u);
        EXPECT_EQ(cacher->released, (std::vector<std::uint32_t>{32, 32, 5}));
        EXPECT_EQ(task->calls, (std::vector<std::string>{"Prepare", "BeginBurn", "Finish", "Done"}));
        EXPECT_TRUE(cacher->stopped);
        EXPECT_TRUE(task->HasChangedMedium());
        std::uint8_t sector[2048];
        for (std::int32_t lba = 0; lba < 69; ++lba) {
            ASSERT_TRUE(rig.Medium().ReadSector(lba, sector));
            ASSERT_EQ(std::memcmp(sector, cacher->Data().data() + lba * 2048, 2048), 0) << lba;
        }
        for (std::int32_t lba = 69; lba < c.end; ++lba) {
            ASSERT_TRUE(rig.Medium().ReadSector(lba, sector));
            EXPECT_TRUE(std::all_of(sector, sector + 2048, [](std::uint8_t b) { return b == 0; })) << lba;
        }
        // Progress counts the sectors from the cache only.
        sink.DispatchPass();
        EXPECT_DOUBLE_EQ(sink.lastWritten, 69 * 2048.0);
        EXPECT_FLOAT_EQ(sink.lastProgress, 100.0f);  // the host gets percent
    }
}

// With the real cacher over slow items the loop never pauses on its own: it
// waits on the cache ring, which hands it each packet as soon as it is there.
TEST(WriteTaskBaseTest, TheLoopWaitsOnTheCacheWithoutPausing)
{
    writetest::EmulatedRig rig(MediumKind::DvdRam);
    enginetest::TestSink sink;
    BurnItemList items;
    std::vector<std::uint32_t> counts;
    for (std::uint32_t i = 0; i < 24; ++i)
        counts.push_back(1 + (i * 13) % 40);
    const std::vector<std::uint8_t> expected = AddItems(items, counts, 3);
    PauseCountingTask task(new DataProjectCacher(4 * CacheRingBuffer::kSlotBytes, expected.size(), &items, &sink),
                           WriteParams(), &sink);
    const LoopRun run = RunLoop(rig, task);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(task.pauses, 0);
    std::uint8_t sector[2048];
    for (std::size_t lba = 0; lba < expected.size() / 2048; ++lba) {
        ASSERT_TRUE(rig.Medium().ReadSector(static_cast<std::int32_t>(lba), sector));
        ASSERT_EQ(std::memcmp(sector, expected.data() + lba * 2048, 2048), 0) << lba;
    }
}

// An image recorder takes up to 8 whole 64 KB slots per write, straight
// from the cache; a drive would get 64 KB packets.
TEST(WriteTaskBaseTest, AnImageRecorderTakesSeveralSlotsPerWrite)
{
    class CountingImage : public DrvLib::DVDImageDevice {
    public:
        using DVDImageDevice::DVDImageDevice;
        std::vector<std::uint32_t> counts;
        bool WriteSectors(int32_t lba, uint16_t count, DrvLib::CommandBuffer& data) override
        {
            counts.push_back(count);
            return DVDImageDevice::WriteSectors(lba, count, data);
        }
    };
    ScratchDir dir;
    enginetest::TestSink sink;
    BurnItemList items;
    // 1500 sectors: 46 whole slots and 28 sectors; the cacher has read them
    // all before the loop starts.
    const std::vector<std::uint8_t> expected = AddItems(items, {700, 1, 31, 33, 735}, 0);
    CountingImage image(KString(dir.Path("out.iso").c_str()), true, &sink);
    LoopTask task(new DataProjectCacher(64 * CacheRingBuffer::kSlotBytes, expected.size(), &items, &sink),
                  WriteParams(), &sink);
    EXPECT_EQ(task.Run(&image), 0);
    image.CloseImage();
    EXPECT_EQ(image.counts, (std::vector<std::uint32_t>{256, 256, 256, 256, 256, 192, 28}));
    const std::string written = ScratchDir::ReadAll(dir.Path("out.iso"));
    EXPECT_TRUE(written == std::string(expected.begin(), expected.end()));
}

// Closing progress comes only from sense data that carries it (SKSV set):
// the sense that ends a long operation has none, and taking its bytes as 0
// would send the progress back to the start.
TEST(WriteTaskBaseTest, ClosingProgressComesOnlyFromSenseThatCarriesIt)
{
    class Recording : public ProgressGenerator {
    public:
        explicit Recording(std::vector<float>& seen) : seen_(seen) {}
        float Next(float r) override
        {
            seen_.push_back(r);
            return r;
        }

    private:
        std::vector<float>& seen_;
    };
    class ClosingTask : public LoopTask {
    public:
        using LoopTask::LoopTask;
        void Close(DrvLib::MMDevice* device)
        {
            device_ = device;
            WaitForCompletion();
        }
    };
    Testing::DriveModel model;
    model.progressSteps = 6;
    writetest::EmulatedRig rig(MediumKind::DvdPlusRw, 0, model);
    enginetest::TestSink sink;
    ClosingTask task(new ScriptedCacher(0), WriteParams(), &sink);
    std::vector<float> seen;
    task.SetProgressGenerator(new Recording(seen));
    ASSERT_TRUE(rig.device->FlushCache(10000, true));  // with the immediate bit: the drive works on
    task.Close(rig.device.get());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0], 1.0f / 3, 1e-3);
    EXPECT_NEAR(seen[1], 2.0f / 3, 1e-3);
}

TEST(WriteTaskBaseTest, RetryRulesAndTheirLimits)
{
    const SenseCode writeError(0x03, 0x0C, 0x00);   // 235 "Write error"
    const SenseCode notReady(0x02, 0x04, 0x08);     // long write in progress
    const SenseCode notReadyWhy(0x02, 0x04, 0x00);  // cause not reportable
    const SenseCode unnamed(0x03, 0x99, 0x01);      // no code of its own
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        bool alwaysHandle;
        int result;
        int attempts;     // WRITE(10) commands for two packets
        int pauseMs = 0;  // what each pause costs on top of the one asked for
    };
    const Case cases[] = {
            {"busy for a while", {WriteFault(FaultKind::Busy, SenseCode(), 20)}, false, 0, 22},
            {"write errors, then not ready",
             {WriteFault(FaultKind::Sense, writeError, 2), WriteFault(FaultKind::Sense, notReady, 3)},
             false,
             0,
             7},
            {"busy for ever", {WriteFault(FaultKind::Busy, SenseCode(), -1)}, false, Result::DeviceBusy, 10000},
            {"long write for ever", {WriteFault(FaultKind::Sense, notReady, -1)}, false, Result::DeviceBusy, 10000},
            // A drive slow to answer: the busy wait ends after two minutes.
            {"busy and slow", {WriteFault(FaultKind::Busy, SenseCode(), -1)}, false, Result::DeviceBusy, 1201, 90},
            // Refusals that say nothing are tried three times.
            {"time-outs", {WriteFault(FaultKind::Timeout, SenseCode(), 2)}, false, 0, 4},
            {"time-out for ever", {WriteFault(FaultKind::Timeout, SenseCode(), -1)}, false, Result::WriteError, 3},
            {"transport error for ever",
             {WriteFault(FaultKind::TransportError, SenseCode(), -1)},
             false,
             Result::WriteError,
             3},
            {"not ready for ever",
             {WriteFault(FaultKind::Sense, notReadyWhy, -1)},
             false,
             Result::SenseLogicalUnitNotReadyCauseNotReportable,
             3},
            {"write error for ever",
             {WriteFault(FaultKind::Sense, writeError, -1)},
             false,
             Result::SenseWriteError,
             100},
            {"unnamed error for ever", {WriteFault(FaultKind::Sense, unnamed, -1)}, false, Result::WriteError, 100},
            // A handler that always asks for a retry gets 10 free retries.
            {"handled for ever", {WriteFault(FaultKind::Sense, writeError, -1)}, true, Result::SenseWriteError, 110},
            {"handled a few times",
             {WriteFault(FaultKind::Sense, writeError, 150)},
             true,
             Result::SenseWriteError,
             110},
            {"handled, then written", {WriteFault(FaultKind::Sense, writeError, 8)}, true, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writetest::EmulatedRig rig(MediumKind::DvdRam);
        for (const Fault& f : c.faults)
            rig.recorder->InjectFault(f);
        enginetest::TestSink sink;
        SlowPauseTask task(new ScriptedCacher(64), WriteParams(), &sink);
        task.extraMs = c.pauseMs;
        task.alwaysHandle = c.alwaysHandle;
        const LoopRun run = RunLoop(rig, task);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.writeAttempts, c.attempts);
        EXPECT_EQ(task.calls.back(), "Done");
        EXPECT_EQ(task.GetFailedRecorderName().IsEmpty(), c.result == 0);
    }
}

TEST(WriteTaskBaseTest, DataPastTheLbaLimitFailsInsteadOfBeingDropped)
{
    writetest::EmulatedRig rig(MediumKind::DvdRam);
    enginetest::TestSink sink;
    WriteParams params;
    params.lbaLimit = 40;
    LoopTask task(new ScriptedCacher(64), params, &sink);
    const LoopRun run = RunLoop(rig, task);
    EXPECT_EQ(run.result, Result::VolumeOverflow);
    EXPECT_EQ(run.writeCounts, (std::vector<std::uint32_t>{32}));
    EXPECT_EQ(task.calls, (std::vector<std::string>{"Prepare", "BeginBurn", "Finish", "Done"}));
}

TEST(WriteTaskBaseTest, EndingsOfTheLoop)
{
    struct Case {
        const char* name;
        std::uint32_t sectors;
        std::function<void(ScriptedCacher&, LoopTask&)> script;
        int result;
        std::vector<std::uint32_t> writes;
    };
    const Case cases[] = {
            {"empty cache", 0, [](ScriptedCacher&, LoopTask&) {}, 0, {}},
            // The abort is seen while the cache fills.
            {"abort while waiting for the cache",
             37,
             [](ScriptedCacher& c, LoopTask& t) {
                 c.fill = 0.0f;
                 c.finished = false;
                 c.onFillQuery = [&t](int n) {
                     if (n == 3)
                         t.Abort();
                 };
             },
             Result::AbortedByUser,
             {}},
            // Nothing comes while the cacher reads: the abort is seen in the wait.
            {"abort and read error",
             5,
             [](ScriptedCacher& c, LoopTask& t) {
                 c.fill = 0.0f;
                 c.finished = false;
                 c.error = true;
                 t.Abort();
             },
             Result::SenseUnrecoveredReadError,
             {}},
            // The cacher finishes between the writer's two looks: its last short
            // block must still be written.
            {"finished while the writer looks",
             37,
             [](ScriptedCacher& c, LoopTask&) {
                 c.finished = false;
                 c.finishOnQuery = 4;
             },
             0,
             {32, 5}},
            {"read error", 37, [](ScriptedCacher& c, LoopTask&) { c.error = true; }, 246, {32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writetest::EmulatedRig rig(MediumKind::DvdRam);
        enginetest::TestSink sink;
        auto* cacher = new ScriptedCacher(c.sectors);
        LoopTask task(cacher, WriteParams(), &sink);
        c.script(*cacher, task);
        const LoopRun run = RunLoop(rig, task);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.writeCounts, c.writes);
        EXPECT_EQ(task.calls, (std::vector<std::string>{"Prepare", "BeginBurn", "Finish", "Done"}));
        EXPECT_TRUE(cacher->stopped);
    }
}

TEST(WriteTaskBaseTest, FailuresBeforeTheLoop)
{
    {
        SCOPED_TRACE("no medium");
        writetest::EmulatedRig rig(MediumKind::DvdRam);
        rig.recorder->RemoveMedium();
        enginetest::TestSink sink;
        TaskList list(false, false, &sink);
        auto* cacher = new ScriptedCacher(8);
        auto* task = new LoopTask(cacher, WriteParams(), &sink);
        list.AddTask(task);
        const int result = task->Run(rig.device.get());
        EXPECT_EQ(result, SenseToErrorCode(SenseCode(0x02, 0x3A, 0x00)));
        EXPECT_FALSE(cacher->started);
        EXPECT_FALSE(cacher->stopped);
        EXPECT_EQ(list.GetProgress().GetPhaseIndex(), 0);
        EXPECT_FALSE(task->HasChangedMedium());
    }
    {
        SCOPED_TRACE("cacher does not start");
        writetest::EmulatedRig rig(MediumKind::DvdRam);
        enginetest::TestSink sink;
        TaskList list(false, false, &sink);
        auto* cacher = new ScriptedCacher(8);
        cacher->startResult = false;
        auto* task = new LoopTask(cacher, WriteParams(), &sink);
        list.AddTask(task);
        const LoopRun run = RunLoop(rig, *task);
        EXPECT_EQ(run.result, Result::GeneralError);
        EXPECT_EQ(run.writeAttempts, 0);
        EXPECT_FALSE(task->HasChangedMedium());
        EXPECT_TRUE(cacher->stopped);
        EXPECT_EQ(task->calls, (std::vector<std::string>{"Prepare"}));
        EXPECT_EQ(list.GetProgress().GetPhaseIndex(), 1);
    }
}
