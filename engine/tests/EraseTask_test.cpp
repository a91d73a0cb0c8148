// Erasing and formatting through the emulated recorder: the procedure each
// medium gets, what it writes, its failures, aborts and the bounds of its
// waits, and the EraseDone event.
#include <gtest/gtest.h>

#include "devices/media/MediumFormatter.h"
#include "devices/recorder/SenseCode.h"
#include "engine/erase/EraseTask.h"
#include "engine/tests/EngineTestSupport.h"
#include "engine/tests/WriteTestSupport.h"
#include "foundation/ByteOrder.h"
#include "foundation/ResultCode.h"

using namespace Projects;
using Testing::MediumKind;

namespace {

// An erase task whose waits cost no time; each sleep moves its clock by
// step milliseconds, and the abort comes after abortAfterSleeps sleeps.
class TestEraseTask : public EraseTask {
public:
    using EraseTask::EraseTask;

    // 0 moves the clock by the time asked for. Any other value replaces it: with 600000 each sleep
    // counts as ten minutes, so a wait with a time limit ends after few polls.
    std::int64_t step = 0;
    // -1 means no abort, because sleeps counts upwards from 1 and cannot match it.
    int abortAfterSleeps = -1;
    int sleeps = 0;

protected:
    void SleepMs(int ms) override
    {
        clock_ += step != 0 ? step : ms;
        // The test for equality makes the abort come once, inside the given sleep, so the task
        // finds it when SleepMs returns.
        if (++sleeps == abortAfterSleeps)
            Abort();
    }
    // Time passes only in SleepMs. A loop that polled this clock without sleeping would see it
    // stand still.
    std::int64_t NowMs() override { return clock_; }

private:
    std::int64_t clock_ = 0;
};

// One WRITE(10) as sent to the drive: first sector and number of sectors. The defaulted comparison
// lets whole vectors be compared in order.
struct Write {
    std::uint32_t lba;
    std::uint32_t count;
    bool operator==(const Write&) const = default;
};

// Holds copies of what the sink and the log showed, since the sink and the task end with Erase.
struct EraseRun {
    int result;
    std::vector<Write> writes;
    std::string sequence;
    std::vector<std::string> eraseDone;
    int processCalls;
};

// Adds the EraseDone texts to what TestSink collects; "(null)" stands for the null text of a
// success.
class EraseSink : public enginetest::TestSink {
public:
    EraseSink()
    {
        SetEraseDoneEventCallback(
                [](const char* text, void* user) {
                    static_cast<EraseSink*>(user)->eraseDone.push_back(text != nullptr ? text : "(null)");
                },
                this);
    }
    std::vector<std::string> eraseDone;
};

// Runs one erase from start to end on the test's thread. setUp gets the task before Run, for its
// clock step or abort; the log is cleared after that, so run.writes and run.sequence hold the
// erase alone and nothing of an earlier Fill. The log stays in the recorder, where the tests go on
// to search it for BLANK or CLOSE.
EraseRun Erase(writetest::EmulatedRig& rig, bool quick, const std::function<void(TestEraseTask&)>& setUp = {},
               bool report = true)
{
    EraseSink sink;
    EraseParams params;
    params.quick = quick ? 1 : 0;
    params.reportProgress = report ? 1 : 0;
    rig.device->GetCurrentWriteSpeed(&params.writeSpeed);
    TestEraseTask task(params, &sink);
    if (setUp)
        setUp(task);
    rig.recorder->ClearLog();
    EraseRun run;
    run.result = task.Run(rig.device.get());
    for (const Testing::LoggedCommand& c : rig.recorder->GetLog()) {
        // 0x2A is WRITE(10). Refused writes are left out, so the count in a failure test is the
        // number of runs that reached the medium.
        if (c.cdb[0] == 0x2A && c.outcome.Succeeded())
            run.writes.push_back({c.Lba(), c.TransferBlocks()});
    }
    run.sequence = writetest::Join(writetest::WriteSequence(rig.recorder->GetLog()));
    // Queued events reach the callbacks only here; read earlier, eraseDone would be empty and
    // processCalls 0.
    sink.DispatchPass();
    run.eraseDone = sink.eraseDone;
    run.processCalls = sink.processCalls;
    return run;
}

// Writes count sectors of a pattern from LBA 0, formatting first where the
// medium needs it.
void Fill(writetest::EmulatedRig& rig, std::uint32_t count)
{
    const MediumKind kind = rig.Medium().GetKind();
    // DVD-RAM skips this and is written as it is.
    if (kind == MediumKind::BdRe || kind == MediumKind::DvdPlusRw) {
        DrvLib::MediumFormatter formatter(nullptr);
        const int result = kind == MediumKind::BdRe ? formatter.FormatBDRE(*rig.device, Speed(0))
                                                    : formatter.FormatDVDPlusRW(*rig.device, Speed(0));
        // A failed ASSERT leaves only Fill, not the test that called it; the test goes on and is
        // reported as failed.
        ASSERT_EQ(result, 0);
    }
    std::vector<std::uint8_t> data = enginetest::Pattern(count * 2048ull, 4);
    // Each pass sends 32 sectors, so count must be a multiple of 32, or the last buffer would
    // reach past the pattern. With 64 the writes start at 0 and 32.
    for (std::uint32_t at = 0; at < count; at += 32) {
        DrvLib::CommandBuffer buffer(data.data() + at * 2048ull, 32 * 2048);
        ASSERT_TRUE(rig.device->Write10(at, 32, &buffer));
    }
    rig.device->FlushCache(10000, false);
}

// The writes expected of a fill in equal runs. A rest smaller than run is dropped: 544 sectors in
// runs of 32 give 17 writes, the last at 512, and 1000 sectors give 31, leaving 8 out.
std::vector<Write> ZeroRuns(std::uint32_t first, std::uint32_t count, std::uint32_t run)
{
    std::vector<Write> writes;
    for (std::uint32_t i = 0; i < count / run; ++i)
        writes.push_back({first + i * run, run});
    return writes;
}

// The size of track 1 as the recorder reports it (host order, bytes 24-27).
std::uint32_t FirstTrackSize(writetest::EmulatedRig& rig)
{
    std::uint8_t info[DrvLib::kTrackInformationSize] = {};
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(rig.device->ReadTrackInformation(1, info, 1));
    return LoadHost32(info + 24);
}

// Whether CLOSE TRACK/SESSION with close function 0 (stop DVD+RW background
// formatting) was sent; *result: 0, or the code of the drive's refusal.
bool SentStopFormatting(writetest::EmulatedRig& rig, int* result = nullptr)
{
    // Searches the log since the last ClearLog, so it belongs after Erase; the first match
    // decides.
    for (const Testing::LoggedCommand& c : rig.recorder->GetLog()) {
        // 0x5B is CLOSE TRACK/SESSION, with the close function in the low three bits of byte 2.
        // Closings of a track or session have another value there and are passed over.
        if (c.cdb[0] != 0x5B || (c.cdb[2] & 0x07) != 0)
            continue;
        // Without a match *result keeps the caller's value. On a refusal, bytes 2, 12 and 13 of
        // the sense data give the key, the additional code and its qualifier.
        if (result != nullptr)
            *result =
                    c.outcome.Succeeded()
                            ? 0
                            : SenseToErrorCode(SenseCode(c.outcome.sense[2], c.outcome.sense[12], c.outcome.sense[13]));
        return true;
    }
    return false;
}

}  // namespace

TEST(EraseTaskTest, BlankOnCdRwAndDvdRw)
{
    // blankingType is the value expected in the low three bits of byte 1 of BLANK: 0 blanks the
    // whole disc, 1 only what is needed to make it appear empty.
    struct Case {
        MediumKind kind;
        bool quick;
        std::uint8_t blankingType;
    };
    const Case cases[] = {{MediumKind::CdRw, true, 1},
                          {MediumKind::CdRw, false, 0},
                          {MediumKind::DvdRwSequential, true, 1},
                          {MediumKind::DvdRwRestricted, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + (c.quick ? " quick" : " full"));
        writetest::EmulatedRig rig(c.kind, 0, Testing::DriveModel());  // BLANK reports progress for a while
        EraseRun run = Erase(rig, c.quick);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.eraseDone, (std::vector<std::string>{"(null)"}));  // success: no text
        bool blanked = false;
        for (const Testing::LoggedCommand& l : rig.recorder->GetLog())
            if (l.cdb[0] == 0xA1) {
                // Guards against a loop that checks nothing: without any BLANK in the log the
                // expectations below would not run.
                blanked = true;
                EXPECT_EQ(l.cdb[1] & 0x07, c.blankingType);
                // With this bit the command returns before the blanking is over, so the task has
                // to poll the drive, and the progress events checked below can come from that.
                EXPECT_NE(l.cdb[1] & 0x10, 0);  // immediate
            }
        EXPECT_TRUE(blanked);
        EXPECT_TRUE(run.writes.empty());
        EXPECT_EQ(rig.Medium().GetDiscStatus(), Testing::DiscStatus::Empty);
        EXPECT_GT(run.processCalls, 0);
    }
}

TEST(EraseTaskTest, ZeroFillsOfDvdRam)
{
    {
        // Expected are 17 runs of 32 from sector 0, then two writes of 16 near the end. Both are
        // aligned down to 16: were last 9999, they would start at 9984 and, from 9743, at 9728.
        // The order counts, as the vectors are compared element by element.
        SCOPED_TRACE("quick");
        writetest::EmulatedRig rig(MediumKind::DvdRam, 10000);
        Fill(rig, 64);
        std::uint32_t last = 0;
        ASSERT_TRUE(rig.device->ReadCapacity(&last, nullptr));
        const EraseRun run = Erase(rig, true);
        EXPECT_EQ(run.result, 0);
        std::vector<Write> expected = ZeroRuns(0, 544, 32);
        expected.push_back({last / 16 * 16, 16});
        expected.push_back({(last - 256) / 16 * 16, 16});
        EXPECT_EQ(run.writes, expected);
        std::uint8_t sector[2048];
        // Sector 63 is the last one that Fill wrote, so zeros here show that the pattern was
        // overwritten and not just that writes were sent.
        rig.Medium().ReadSector(63, sector);
        EXPECT_TRUE(std::all_of(sector, sector + 2048, [](std::uint8_t b) { return b == 0; }));
    }
    {
        SCOPED_TRACE("full");
        writetest::EmulatedRig rig(MediumKind::DvdRam, 1000);
        // Taken before Erase, which clears the log. Only whole runs of 32 are expected, so a rest
        // at the end of the track stays unwritten.
        const std::uint32_t size = FirstTrackSize(rig);
        const EraseRun run = Erase(rig, false);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.writes, ZeroRuns(0, size / 32 * 32, 32));
    }
}

TEST(EraseTaskTest, DvdPlusRwIsFormattedAndClosed)
{
    {
        SCOPED_TRACE("quick, never formatted");
        writetest::EmulatedRig rig(MediumKind::DvdPlusRw, 10240);
        const EraseRun run = Erase(rig, true);
        EXPECT_EQ(run.result, 0);
        // rfind limited to position 0 is a test for a prefix; the rest of the sequence is free to
        // vary.
        EXPECT_EQ(run.sequence.rfind("PAGE PAGE FORMAT WRITE", 0), 0u) << run.sequence;
        EXPECT_TRUE(SentStopFormatting(rig));
        const std::uint32_t size = FirstTrackSize(rig);
        // Stops the test before back() is called on a list that may be empty.
        ASSERT_GE(run.writes.size(), 20u);
        // The last write is the run of 32 that contains the last sector: a size of 10240 gives
        // 10239 & ~31 = 10208.
        EXPECT_EQ(run.writes.back(), (Write{(size - 1) & ~31u, 32}));
    }
    {
        SCOPED_TRACE("full");
        writetest::EmulatedRig rig(MediumKind::DvdPlusRw, 3072);
        const EraseRun run = Erase(rig, false);
        // The full erase ends with the stop of the background format, which
        // the drive accepts on DVD+RW.
        int stopResult = -1;
        // stopResult starts at -1, so a stop that was not sent cannot pass for one that the drive
        // accepted with 0.
        EXPECT_TRUE(SentStopFormatting(rig, &stopResult));
        EXPECT_EQ(stopResult, 0);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.eraseDone, (std::vector<std::string>{"(null)"}));
        EXPECT_NE(run.sequence.find("FORMAT"), std::string::npos);
        // Read after the erase, because the disc was not formatted before it.
        const std::uint32_t size = FirstTrackSize(rig);
        EXPECT_EQ(run.writes, ZeroRuns(0, size, 32));
    }
}

TEST(EraseTaskTest, BdRe)
{
    // A disc that was never written gets no zero fill, whether the erase is quick or full.
    for (bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "empty, quick" : "empty, full");
        writetest::EmulatedRig rig(MediumKind::BdRe, 5120);
        const EraseRun run = Erase(rig, quick);
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.writes.empty());
    }
    {
        SCOPED_TRACE("written, quick");
        writetest::EmulatedRig rig(MediumKind::BdRe, 5120);
        Fill(rig, 64);
        std::uint32_t last = 0;
        // Must follow Fill, which formats the disc first.
        ASSERT_TRUE(rig.device->ReadCapacity(&last, nullptr));
        const EraseRun run = Erase(rig, true);
        EXPECT_EQ(run.result, 0);
        std::vector<Write> expected = ZeroRuns(0, 544, 32);
        // As on DVD-RAM, but here the two writes at the end are 32 sectors long and aligned to 32:
        // were last 5119, they would start at 5088 and, from 4863, at 4832.
        expected.push_back({last / 32 * 32, 32});
        expected.push_back({(last - 256) / 32 * 32, 32});
        EXPECT_EQ(run.writes, expected);
    }
    {
        SCOPED_TRACE("written, full");
        writetest::EmulatedRig rig(MediumKind::BdRe, 5120);
        Fill(rig, 64);
        std::uint32_t last = 0;
        ASSERT_TRUE(rig.device->ReadCapacity(&last, nullptr));
        const EraseRun run = Erase(rig, false);
        EXPECT_EQ(run.result, 0);
        // last is an address, so the number of sectors is one more: 5119 would mean 5120 sectors,
        // or 160 runs.
        EXPECT_EQ(run.writes, ZeroRuns(0, last + 1, 32));
    }
}

TEST(EraseTaskTest, FailuresAbortsAndBoundedWaits)
{
    // rig prepares the drive before the erase, and task the task just before Run; writes counts
    // only the successful ones. In the abort case the fourth sleep aborts and four writes have
    // been made.
    struct Case {
        const char* name;
        MediumKind kind;
        bool quick;
        std::function<void(writetest::EmulatedRig&)> rig;
        std::function<void(TestEraseTask&)> task;
        int result;
        std::size_t writes;
    };
    // skip is the number of matching commands that pass before the fault starts, and count how
    // many then fail; -1 sets no end.
    auto fault = [](std::uint8_t opcode, Testing::FaultKind kind, Testing::SenseCode sense, int skip, int count) {
        Testing::Fault f;
        f.opcode = opcode;
        f.kind = kind;
        f.sense = sense;
        f.skip = skip;
        f.count = count;
        return f;
    };
    const Case cases[] = {
            // One failed run fails the erase at once with the drive's condition.
            {"write error",
             MediumKind::DvdRam,
             true,
             [&](writetest::EmulatedRig& r) {
                 // Three writes pass and the fourth fails, hence the 3 expected below. A second
                 // attempt would succeed, since only one command fails, so the result also shows
                 // that none is made.
                 r.recorder->InjectFault(fault(0x2A, Testing::FaultKind::Sense, {0x03, 0x0C, 0x00}, 3, 1));
             },
             {},
             Result::SenseWriteError,
             3},
            {"abort during the fill",
             MediumKind::DvdRam,
             true,
             {},
             [](TestEraseTask& t) { t.abortAfterSleeps = 4; },
             Result::AbortedByUser,
             4},
            // A drive that never finishes its BLANK: the wait ends at its bound.
            {"blank never ends", MediumKind::CdRw, false, [](writetest::EmulatedRig&) {},
             [](TestEraseTask& t) { t.step = 600000; }, Result::NotReady, 0},
            // A drive that never answers READ DISC INFORMATION after the fill.
            {"no disc information", MediumKind::DvdRam, true,
             [&](writetest::EmulatedRig& r) {
                 // The sense says that the drive is not ready but becoming so, which is worth
                 // waiting for. All 19 writes of the quick fill, 17 runs and two at the end, come
                 // before this wait.
                 r.recorder->InjectFault(fault(0x51, Testing::FaultKind::Sense, {0x02, 0x04, 0x01}, 0, -1));
             },
             [](TestEraseTask& t) { t.step = 60000; }, Result::NotReady, 19},
            {"no medium",
             MediumKind::CdRw,
             true,
             [](writetest::EmulatedRig& r) { r.recorder->RemoveMedium(); },
             {},
             SenseToErrorCode(SenseCode(0x02, 0x3A, 0x00)),
             0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::DriveModel model = Testing::QuickDrive();
        // The name selects the drive model, so renaming the case changes its test. The std::string
        // makes this a comparison of text and not of pointers.
        if (std::string(c.name) == "blank never ends")
            model.progressSteps = 1 << 30;
        writetest::EmulatedRig rig(c.kind, 10000, model);
        // Some cases leave the hook empty, and calling an empty std::function throws.
        if (c.rig)
            c.rig(rig);
        // Serves only to turn the expected code into its text; the events of the run go to the
        // sink inside Erase.
        EraseSink names;
        const EraseRun run = Erase(rig, c.quick, c.task);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.writes.size(), c.writes);
        // Each case must report exactly one EraseDone, failures and aborts included; it also
        // guards the index below.
        ASSERT_EQ(run.eraseDone.size(), 1u);
        EXPECT_EQ(run.eraseDone[0], c.result == 0 ? "(null)" : names.GetTextString(c.result).ToUtf8());
    }
}

TEST(EraseTaskTest, NoProgressEventsWhenNotAsked)
{
    // The same erase as the quick DVD-RAM one, but with reportProgress 0; the fill itself must
    // still succeed.
    writetest::EmulatedRig rig(MediumKind::DvdRam, 10000);
    const EraseRun run = Erase(rig, true, {}, false);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.processCalls, 0);
}
