// Write and erase tasks run as jobs: the job thread, the cacher's reader
// thread and the host thread that aborts meet through atomics and the ring.
// A write that ends in an error or an abort reports its code, runs no
// post-burn step and closes nothing; erasing and formatting run as jobs with
// progress. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "devices/media/MediumFormatter.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/erase/EraseTask.h"
#include "engine/jobs/TaskList.h"
#include "engine/jobs/ThreadedJob.h"
#include "engine/postburn/PostBurnTasks.h"
#include "engine/tests/EngineTestSupport.h"
#include "engine/tests/WriteTestSupport.h"
#include "engine/write/DVDTAOTask.h"
#include "filesystems/image/BurnItemList.h"

using namespace Projects;
using Testing::MediumKind;

namespace {

// Runs write, erase and format tasks as real jobs against an emulated recorder and checks what the
// host is told and how far the medium was recorded. WriteList builds a list whose task reads from
// a cacher and carries a counting post-burn step; Job starts it on a device and waits with a
// limit, so a hang fails the test. For the abort, GatedDevice stops the job thread inside a chosen
// write, which fixes the moment at which the host thread acts. Items, sink and counters belong to
// the test and must outlive the job.
constexpr int kJobLimitMs = 120000;  // a job that takes longer hangs

class PostBurnSpy : public IPostBurnTask {
public:
    // The counter stays with the test, so it can be read after the job has ended; it is atomic
    // because Run is called from the job.
    explicit PostBurnSpy(std::atomic<int>* runs) : runs_(runs) {}
    bool Run(DrvLib::MMDevice*) override
    {
        ++*runs_;
        return true;
    }

private:
    std::atomic<int>* runs_;
};

// A device whose write number gateAt waits until the test opens the gate.
class GatedDevice : public writetest::PageRecordingDevice {
public:
    using PageRecordingDevice::PageRecordingDevice;

    bool Write10(std::uint32_t lba, std::uint16_t count, DrvLib::CommandBuffer* buffer) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Counting starts at 1, so gateAt 5 stops the fifth write before it reaches the base
            // device, and the default -1 matches none. The wait gives up the mutex, which lets
            // OpenGate take it.
            if (++writes_ == gateAt) {
                reached_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return open_; });
            }
        }
        return PageRecordingDevice::Write10(lba, count, buffer);
    }
    void WaitAtGate()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // reached_ stays true once set, so it does not matter whether the test or the write gets
        // here first.
        changed_.wait(lock, [this] { return reached_; });
    }
    void OpenGate()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    // Set this before the job starts, since the job reads it in Write10 and the test writes it
    // without the lock.
    int gateAt = -1;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int writes_ = 0;
    bool reached_ = false;
    bool open_ = false;
};

struct Job {
    std::shared_ptr<enginetest::EventLog> ownerLog = std::make_shared<enginetest::EventLog>();
    // Built from ownerLog, which therefore has to be declared above it.
    enginetest::RecordingOwner owner{ownerLog};
    // Usable only while the job is known to be running; after the end, completion is what remains.
    ThreadedJob* job = nullptr;
    std::shared_ptr<JobCompletion> completion;

    void Start(DrvLib::MMDevice* device, TaskList* list, CallBacks* sink)
    {
        job = CreateThreadedJob(&owner, device, list, sink);
        // Fetched before Start, because a short job may have ended by the time Start returns.
        completion = job->GetCompletion();
        ASSERT_EQ(job->Start(), 0);
    }
    // Returns false when the limit passes, which the tests turn into a failure.
    bool Wait() { return completion->WaitFor(kJobLimitMs); }
};

// A DVD-RAM write job over size bytes of a pattern, with a post-burn step
// that counts its runs.
TaskList* WriteList(enginetest::TestSink& sink, BurnItemList& items, std::uint32_t sectors,
                    std::atomic<int>* postBurnRuns)
{
    // The ull suffix makes the size a 64-bit product, so a large sector count does not overflow 32
    // bits. The size given to the cacher must match it.
    items.Append(new enginetest::MemoryItem("data", enginetest::Pattern(sectors * 2048ull, 9), 2048, sectors));
    auto* list = new TaskList(false, false, &sink);
    auto* postBurn = new PostBurnTasks;
    postBurn->Add(new PostBurnSpy(postBurnRuns));
    WriteParams params;
    // A small ring, so that the reader thread and the writer take turns.
    list->AddTask(new writetest::NoWait<DVDRAMTask>(CreateDataProjectCacher(4u << 16, sectors * 2048ull, &items, &sink),
                                                    params, &sink, postBurn));
    return list;
}

bool SentClose(const Testing::EmulatedRecorder& recorder)
{
    // Looks for opcode 0x5B, CLOSE TRACK/SESSION, in the commands that the emulated drive has
    // logged.
    for (const Testing::LoggedCommand& c : recorder.GetLog())
        if (c.cdb[0] == 0x5B)
            return true;
    return false;
}

}  // namespace

TEST(WriteJobTest, CompleteWriteRunsItsPostBurnSteps)
{
    writetest::EmulatedRig rig(MediumKind::DvdRam, 20000);
    enginetest::TestSink sink;
    BurnItemList items;
    std::atomic<int> postBurnRuns{0};
    Job job;
    job.Start(rig.Release(), WriteList(sink, items, 900, &postBurnRuns), &sink);
    ASSERT_TRUE(job.Wait());
    sink.DispatchPass();
    EXPECT_TRUE(sink.events.Contains("BurnDone (null)"));
    EXPECT_EQ(postBurnRuns.load(), 1);
    // 900 is 28 writes of 32 sectors and 4 more, so the end shows that the short tail was recorded
    // without being rounded up to 928.
    EXPECT_EQ(rig.Medium().GetRecordedEnd(), 900);
}

TEST(WriteJobTest, WriteErrorEndsTheJobWithTheDrivesCondition)
{
    writetest::EmulatedRig rig(MediumKind::DvdRam, 20000);
    Testing::Fault fault;
    // 0x2A is WRITE(10), and the sense 03/0C/00 below is a medium error with a write error. The
    // skip of 3 lets three writes through first.
    fault.opcode = 0x2A;
    fault.sense = Testing::SenseCode{0x03, 0x0C, 0x00};
    fault.skip = 3;
    fault.count = -1;
    rig.recorder->InjectFault(fault);
    enginetest::TestSink sink;
    BurnItemList items;
    std::atomic<int> postBurnRuns{0};
    Job job;
    job.Start(rig.Release(), WriteList(sink, items, 900, &postBurnRuns), &sink);
    ASSERT_TRUE(job.Wait());
    sink.DispatchPass();
    // The expected text is looked up by its number, so the test does not depend on the wording.
    EXPECT_TRUE(sink.events.Contains("BurnDone " + sink.GetTextString(235).ToUtf8()));
    EXPECT_EQ(postBurnRuns.load(), 0);
    EXPECT_FALSE(SentClose(*rig.recorder));
    // Three writes of 32 sectors got through before the fault, so the recorded end is 96.
    EXPECT_EQ(rig.Medium().GetRecordedEnd(), 3 * 32);
}

TEST(WriteJobTest, AbortInTheMiddleEndsWith138)
{
    writetest::EmulatedRig rig(MediumKind::DvdRam, 20000);
    auto* device = rig.NewDevice<GatedDevice>();
    device->gateAt = 5;
    // The job gets the gated device instead, so the device that the rig made for itself is dropped
    // first.
    rig.device.reset();
    enginetest::TestSink sink;
    BurnItemList items;
    std::atomic<int> postBurnRuns{0};
    Job job;
    job.Start(device, WriteList(sink, items, 2000, &postBurnRuns), &sink);
    // The order matters: the fifth write is waiting at the gate, the abort is set, and only then
    // does the write go on. The job cannot end before the gate opens, so its pointer is still good
    // for Abort.
    device->WaitAtGate();
    job.job->Abort();
    device->OpenGate();
    ASSERT_TRUE(job.Wait());
    sink.DispatchPass();
    EXPECT_TRUE(sink.events.Contains("BurnDone " + sink.GetTextString(138).ToUtf8()));
    EXPECT_EQ(postBurnRuns.load(), 0);
    EXPECT_FALSE(SentClose(*rig.recorder));
    // The held write is completed and no sixth one follows, so the end is 160 of the 2000 sectors.
    EXPECT_EQ(rig.Medium().GetRecordedEnd(), 5 * 32);
}

TEST(WriteJobTest, ErasingAndFormattingRunAsJobs)
{
    struct Case {
        MediumKind kind;
        bool quick;
        std::uint32_t capacity;
    };
    const Case cases[] = {{MediumKind::CdRw, true, 0},
                          {MediumKind::DvdRwSequential, false, 0},
                          {MediumKind::DvdPlusRw, true, 10240},
                          {MediumKind::DvdRam, false, 2048},
                          {MediumKind::BdRe, true, 5120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // BLANK keeps the drive busy for a few polls; the formatter's polls wait real time.
        const bool blanks = c.kind == MediumKind::CdRw || c.kind == MediumKind::DvdRwSequential;
        writetest::EmulatedRig rig(c.kind, c.capacity, blanks ? Testing::DriveModel() : Testing::QuickDrive());
        if (c.kind == MediumKind::BdRe) {
            // A written BD-RE, so that there is something to erase.
            ASSERT_EQ(DrvLib::MediumFormatter(nullptr).FormatBDRE(*rig.device, Speed(0)), 0);
            std::vector<std::uint8_t> data = enginetest::Pattern(32 * 2048, 5);
            DrvLib::CommandBuffer buffer(data.data(), 32 * 2048);
            ASSERT_TRUE(rig.device->Write10(0, 32, &buffer));
        }
        enginetest::TestSink sink;
        std::vector<std::string> eraseDone;
        // The lambda captures nothing, so that it converts to a plain function pointer; the vector
        // travels as the user pointer instead. A null text means success and is stored as
        // "(null)".
        sink.SetEraseDoneEventCallback(
                [](const char* text, void* user) {
                    static_cast<std::vector<std::string>*>(user)->push_back(text != nullptr ? text : "(null)");
                },
                &eraseDone);
        EraseParams params;
        params.quick = c.quick ? 1 : 0;
        // Read while the rig still has the device, since Release hands it to the job further down.
        rig.device->GetCurrentWriteSpeed(&params.writeSpeed);
        auto* list = new TaskList(false, false, &sink);
        list->AddTask(CreateEraseTask(params, &sink));
        Job job;
        job.Start(rig.Release(), list, &sink);
        ASSERT_TRUE(job.Wait());
        sink.DispatchPass();
        // Exactly one erase event is expected, and the job's own BurnDone is sent as well.
        EXPECT_EQ(eraseDone, (std::vector<std::string>{"(null)"}));
        EXPECT_TRUE(sink.events.Contains("BurnDone (null)"));
        // At least one progress call must have come, even for the quick cases.
        EXPECT_GT(sink.processCalls, 0);
    }
}
