// The job's progress tracker and the closing-progress generators.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/jobs/TaskList.h"
#include "engine/progress/ProgressGenerator.h"
#include "engine/tests/EngineTestSupport.h"

using namespace enginetest;

namespace {

// A write task as the tracker sees it: a progress phase of a given size.
class PhaseTask : public Projects::IProgressPhaseTask {
public:
    explicit PhaseTask(std::uint64_t size) : size_(size) {}
    int Run(DrvLib::MMDevice*) override { return 0; }
    bool HasChangedMedium() override { return false; }
    std::uint64_t GetSize() override { return size_; }
    void Abort() override {}
    void SetTaskListProgress(TaskListProgress* progress) override { progress_ = progress; }
    TaskListProgress* progress_ = nullptr;

private:
    std::uint64_t size_;
};

constexpr std::uint64_t kMB = 1000000;

struct TrackerFixture : ::testing::Test {
    TestSink sink;
    TaskList list{false, false, &sink};

    // The progress the host holds after one report (-1 before any).
    float Reported(TaskListProgress& p, float fraction, double bytes)
    {
        p.Report(fraction, 0, 0, bytes, 0, nullptr);
        sink.DispatchPass();
        return sink.lastProgress < 0 ? -1.0f : sink.lastProgress / 100.0f;
    }
};

TEST_F(TrackerFixture, WriteTasksAreWeightedByTheirSize)
{
    auto* first = new PhaseTask(100 * kMB);
    auto* second = new PhaseTask(300 * kMB);
    list.AddTask(first);
    list.AddTask(new enginetest::ScriptedTask(std::make_shared<EventLog>(), "post", 0));
    list.AddTask(second);
    TaskListProgress& p = list.GetProgress();
    ASSERT_EQ(&p, first->progress_);
    ASSERT_EQ(2u, p.GetPhaseCount());
    EXPECT_EQ(400 * kMB, p.GetTotal());

    EXPECT_NEAR(0.125f, Reported(p, 0.5f, 50.0 * kMB), 1e-4);
    p.PhaseDone(first);
    // A closing without a share of its own adds nothing.
    EXPECT_NEAR(0.25f, Reported(p, 0.3f, 0), 1e-4);
    p.NextPhase();
    EXPECT_NEAR(0.25f, Reported(p, 0.0f, 0), 1e-4);
    EXPECT_DOUBLE_EQ(100.0 * kMB, sink.lastWritten);
    EXPECT_DOUBLE_EQ(400.0 * kMB, sink.lastTotal);
    EXPECT_NEAR(0.625f, Reported(p, 0.5f, 150.0 * kMB), 1e-4);
    p.PhaseDone(second);
    sink.DispatchPass();
    EXPECT_TRUE(sink.events.Contains("Finalize"));
    EXPECT_NEAR(1.0f, Reported(p, 1.0f, 0), 1e-4);
    p.NextPhase();
    sink.processCalls = 0;
    Reported(p, 0.9f, 0);
    EXPECT_EQ(0, sink.processCalls);
}

// The closing takes its share of the phase after the data, and what the host
// sees never goes back: not when the drive's closing fraction starts again
// at 0, not when a later report is lower.
TEST_F(TrackerFixture, ClosingFillsItsShareAndProgressNeverGoesBack)
{
    auto* first = new PhaseTask(100 * kMB);
    auto* second = new PhaseTask(100 * kMB);
    list.AddTask(first);
    list.AddTask(second);
    TaskListProgress& p = list.GetProgress();
    p.SetClosingShare(0.1f);
    EXPECT_NEAR(0.45f, Reported(p, 1.0f, 100.0 * kMB), 1e-4);  // all data: 90 % of the phase
    p.PhaseDone(first);
    EXPECT_NEAR(0.45f, Reported(p, 0.0f, 0), 1e-4);
    EXPECT_NEAR(0.475f, Reported(p, 0.5f, 0), 1e-4);
    EXPECT_NEAR(0.475f, Reported(p, 0.2f, 0), 1e-4);  // the drive starts again
    p.NextPhase();
    // A phase without closing share fills all of its part with data.
    EXPECT_NEAR(0.5f, Reported(p, 0.0f, 0), 1e-4);
    EXPECT_NEAR(0.75f, Reported(p, 0.5f, 50.0 * kMB), 1e-4);
    EXPECT_NEAR(0.75f, Reported(p, 0.0f, 0), 1e-4);
    p.PhaseDone(second);
    EXPECT_NEAR(1.0f, Reported(p, 0.0f, 100.0 * kMB), 1e-4);
    EXPECT_NEAR(1.0f, Reported(p, std::nanf(""), 0), 1e-4);
}

TEST_F(TrackerFixture, FinalizeOnlyForTheLastPhaseAndPrependBecomesPhaseZero)
{
    auto* burn = new PhaseTask(10);
    auto* front = new PhaseTask(30);
    list.AddTask(burn);
    list.AddTaskFront(new enginetest::ScriptedTask(std::make_shared<EventLog>(), "erase", 0));
    list.AddTaskFront(front);
    TaskListProgress& p = list.GetProgress();
    ASSERT_EQ(2u, p.GetPhaseCount());
    EXPECT_NEAR(0.5f, Reported(p, 0, 20), 1e-4);  // phase 0 is the 30-byte task
    p.PhaseDone(front);
    sink.DispatchPass();
    EXPECT_FALSE(sink.events.Contains("Finalize"));
    EXPECT_EQ(30u, p.GetDoneTotal());
}

TEST(ProgressGenerators, DefaultPassesThrough)
{
    Projects::DefaultProgressGen generator;
    EXPECT_EQ(0.37f, generator.Next(0.37f));
}

// A clock the test moves.
struct FakeClock {
    std::int64_t now = 1000;
    Projects::ProgressClock Get()
    {
        return [this] { return now; };
    }
};

TEST(ProgressGenerators, SimpleStretchesTheEstimateBy40Percent)
{
    FakeClock clock;
    Projects::SimpleProgressGenerator generator(30, clock.Get());
    clock.now += 15;
    EXPECT_FLOAT_EQ(0.5f, generator.Next(0));
    clock.now += 16;  // 31 s: 30 x 1.39999998 = 41.99 -> 41
    EXPECT_FLOAT_EQ(31.0f / 41.0f, generator.Next(0));
}

TEST(ProgressGenerators, SimpleNeverAnswersMoreThanOneOrNaN)
{
    for (std::int32_t expected : {-3, 0, 1, 2}) {
        FakeClock clock;
        Projects::SimpleProgressGenerator generator(expected, clock.Get());
        for (int s = 0; s < 40; ++s) {
            const float f = generator.Next(0);
            EXPECT_FALSE(std::isnan(f));
            EXPECT_LE(f, 1.0f) << "expected " << expected << " at " << s;
            ++clock.now;
        }
    }
}

// Intelligent generator, expected 30 s: (seconds since start, drive
// fraction, answer, state afterwards).
struct Step {
    int second;
    float drive;
    float answer;
    int state;
};

void RunSteps(std::int32_t expected, const std::vector<Step>& steps)
{
    FakeClock clock;
    const std::int64_t start = clock.now;
    Projects::IntelligentProgressGenerator generator(expected, clock.Get());
    for (const Step& s : steps) {
        clock.now = start + s.second;
        EXPECT_FLOAT_EQ(s.answer, generator.Next(s.drive)) << "at " << s.second << " s";
        EXPECT_EQ(s.state, generator.GetState()) << "at " << s.second << " s";
    }
}

TEST(ProgressGenerators, IntelligentTimesASilentDrive)
{
    RunSteps(30, {{0, 0, 0, 0},
                  {4, 0, 0, 0},
                  {5, 0, 0, 2},
                  {6, 0, 1.0f / 25, 2},
                  {7, 1.0f, 2.0f / 25, 2},  // a drive's 1.0 is ignored
                  {30, 0, 1.0f, 2},
                  {31, 0, 26.0f / 33, 2},    // 25 + 25/3
                  {39, 0, 34.0f / 44, 2}});  // 33 + 33/3
}

TEST(ProgressGenerators, IntelligentSwitchesToADriveThatReports)
{
    RunSteps(30, {{5, 0, 0, 2}, {8, 0.4f, 0.4f, 1}, {9, 0.1f, 0.1f, 1}});
    RunSteps(30, {{1, 0.2f, 0.2f, 1}, {20, 1.0f, 1.0f, 1}});
    RunSteps(30, {{1, 1.0f, 0, 0}});
}

TEST(ProgressGenerators, IntelligentShortExpectationStartsTimed)
{
    RunSteps(3, {{0, 0, 0, 2}, {1, 0, 1.0f / 3, 2}, {4, 0, 4.0f / 4, 2}});
}

TEST(ProgressGenerators, IntelligentWaitingThatUsesUpTheExpectationStaysAFraction)
{
    RunSteps(6, {{0, 0, 0, 0}, {9, 0, 0, 2}, {10, 0, 1.0f, 2}, {12, 0, 1.0f, 2}});
}

}  // namespace
