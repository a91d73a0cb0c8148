// Jobs run their task lists on their own thread: order, failure, abort,
// verification and eject, the owner's callbacks and the end of the job.
#include "engine/jobs/ThreadedJob.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "engine/tests/EngineTestSupport.h"

using namespace enginetest;

namespace {

// Drives real job threads with scripted tasks, verifiers and recorders that note what happens to
// them in one shared log, then compares that log and the events sent to the host with what is
// expected. A test builds a task list, hands it with a recorder to CreateThreadedJob, takes the
// completion, starts the job and waits for it. Events for the host are queued, so a DispatchPass
// on the sink has to come before they are checked.
struct JobFixture : ::testing::Test {
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    TestSink sink;
    RecordingOwner owner{log};

    // The returned task belongs to the list it is added to and is deleted as the job ends, so a
    // test must not touch it after the completion is signalled.
    ScriptedTask* Task(const std::string& name, int result, bool changes = false)
    {
        return new ScriptedTask(log, name, result, changes);
    }

    // Starts a job over list and waits until it has freed everything.
    void RunJob(TaskList* list, int exclusiveResult = 0)
    {
        Projects::ThreadedJob* job = CreateThreadedJob(&owner, new FakeRecorder(log, exclusiveResult), list, &sink);
        // Taken before Start because the job frees itself when it ends; the shared completion
        // outlives it, so the wait does not need the job pointer.
        std::shared_ptr<Projects::JobCompletion> done = job->GetCompletion();
        ASSERT_EQ(0, job->Start());
        done->Wait();
        sink.DispatchPass();
    }

    std::vector<std::string> Events() { return sink.events.Lines(); }
};

using Lines = std::vector<std::string>;

TEST_F(JobFixture, RunsTasksInOrderThenEndsAndFreesEverything)
{
    auto* list = new TaskList(true, false, &sink);
    list->AddTask(Task("b", 0, true));
    // Added second but placed at the front, so the run order is a, b, c.
    list->AddTaskFront(Task("a", 0));
    list->AddTask(Task("c", 0));
    RunJob(list);
    // Task b alone changes the medium, which is enough for the end of exclusive use and the eject.
    // The tasks are deleted after "finished", so the owner hears of the end while they still
    // exist.
    EXPECT_EQ((Lines{"prepare exclusive", "started", "lock", "run a", "run b", "run c", "unlock", "end exclusive",
                     "eject", "recorder deleted", "finished", "delete a", "delete b", "delete c"}),
              log->Lines());
    EXPECT_EQ((Lines{"BurnDone (null)"}), Events());
}

TEST_F(JobFixture, FailureStopsTheListAndBurnDoneCarriesItsText)
{
    auto* list = new TaskList(true, true, &sink);
    list->AddTask(Task("write", 142, true));
    list->AddTask(Task("never", 0));
    list->SetVerifier(new ScriptedVerifier(log, true));
    RunJob(list);
    // One copy supplies both iterators for the slice below, whose eleven entries end at "finished"
    // and leave the deletions after it unchecked.
    const Lines lines = log->Lines();
    EXPECT_FALSE(log->Contains("run never"));
    // The write task had begun to change the medium: verification, end of
    // exclusive use and eject still follow.
    EXPECT_EQ((Lines{"prepare exclusive", "started", "lock", "run write", "unlock", "discard", "verify",
                     "end exclusive", "eject", "recorder deleted", "finished"}),
              Lines(lines.begin(), lines.begin() + 11));
    // Result 142 becomes this text; a verifier that passes afterwards does not turn the failure
    // into a success.
    EXPECT_EQ((Lines{"BurnDone A write-error occured."}), Events());
}

// A failed job cleans up (the recorder removes the files it made and lets
// its image go) before BurnDone is queued: a host that acts on BurnDone
// finds neither. Verification still follows BurnDone.
TEST_F(JobFixture, AFailedJobCleansUpBeforeItTellsBurnDone)
{
    for (const int result : {142, 138}) {
        SCOPED_TRACE(result);
        auto* list = new TaskList(true, true, &sink);
        list->AddTask(Task("write", result, true));
        list->SetVerifier(new ScriptedVerifier(log, true));
        auto* recorder = new FakeRecorder(log);
        // The sink is shared by both rounds, so earlier events are subtracted: before is 0 in the
        // first round and 1 in the second.
        const std::size_t before = Events().size();
        std::size_t told = 0;  // events delivered when the recorder cleans up
        // Dispatching from inside the clean-up delivers whatever is queued by then, so a BurnDone
        // queued too early would make told 1. The captured locals stay valid because the test
        // waits for the job within the same round.
        recorder->onDiscard = [&] {
            sink.DispatchPass();
            told = Events().size() - before;
        };
        Projects::ThreadedJob* job = CreateThreadedJob(&owner, recorder, list, &sink);
        std::shared_ptr<Projects::JobCompletion> done = job->GetCompletion();
        ASSERT_EQ(0, job->Start());
        done->Wait();
        sink.DispatchPass();
        EXPECT_EQ(0u, told);
        ASSERT_EQ(before + 1, Events().size());
        // A result of 0 from rfind means the event starts with this prefix; the text after it
        // differs between the two codes.
        EXPECT_EQ(0u, Events().back().rfind("BurnDone ", 0));
    }
}

TEST_F(JobFixture, FailureBeforeWritingSkipsVerificationDismountAndEject)
{
    auto* list = new TaskList(true, true, &sink);
    // The list flags and the verifier are the same as in the test with 142, but this task fails
    // without having changed the medium, so the steps that follow a change are left out.
    list->AddTask(Task("write", 23, false));
    list->SetVerifier(new ScriptedVerifier(log, true));
    RunJob(list);
    EXPECT_FALSE(log->Contains("verify"));
    EXPECT_FALSE(log->Contains("end exclusive"));
    EXPECT_FALSE(log->Contains("eject"));
    EXPECT_EQ((Lines{"BurnDone No medium"}), Events());
}

TEST_F(JobFixture, EmptyListLocksAndUnlocksAndReportsSuccess)
{
    // Both flags are set, yet with no task nothing has changed the medium, so neither "end
    // exclusive" nor "eject" appears.
    RunJob(new TaskList(true, true, &sink));
    EXPECT_EQ((Lines{"prepare exclusive", "started", "lock", "unlock", "recorder deleted", "finished"}), log->Lines());
    EXPECT_EQ((Lines{"BurnDone (null)"}), Events());
}

// Which of verification and eject happen after a changed medium.
struct VerifyCase {
    bool testBurn;
    bool verifyFlag;  // the job's flag (SetVerify while it runs)
    bool verifierPasses;
    bool expectVerify;
    bool expectEject;
};

// Each row gets a fresh fixture, so the log of one row cannot satisfy a Contains check of another.
class VerifyTable : public JobFixture, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyTable, VerificationDecidesTheEject)
{
    const VerifyCase c = GetParam();
    auto* list = new TaskList(true, true, &sink);
    list->SetTestBurn(c.testBurn);
    auto* task = Task("write", 0, true);
    // SetVerify reaches the job while its task runs.
    Projects::ThreadedJob* job = CreateThreadedJob(&owner, new FakeRecorder(log), list, &sink);
    // The hook is set after the job is created, because it needs the pointer, and before Start,
    // because the task may run at once. It sets the flag before the job gets as far as
    // verification.
    task->onRun = [job, c] { job->SetVerify(c.verifyFlag); };
    list->AddTask(task);
    list->SetVerifier(new ScriptedVerifier(log, c.verifierPasses));
    std::shared_ptr<Projects::JobCompletion> done = job->GetCompletion();
    ASSERT_EQ(0, job->Start());
    done->Wait();
    EXPECT_EQ(c.expectVerify, log->Contains("verify"));
    EXPECT_TRUE(log->Contains("end exclusive"));
    EXPECT_EQ(c.expectEject, log->Contains("eject"));
}

// In order: a passing verification ejects; a failing one keeps the medium in; a test burn skips
// verification and ejects; so does a job whose flag was cleared. The last two rows use a failing
// verifier, so running it by mistake would show.
INSTANTIATE_TEST_SUITE_P(Cases, VerifyTable,
                         ::testing::Values(VerifyCase{false, true, true, true, true},
                                           VerifyCase{false, true, false, true, false},
                                           VerifyCase{true, true, false, false, true},
                                           VerifyCase{false, false, false, false, true}));

TEST_F(JobFixture, AbortDuringATaskGives138AndStopsTheList)
{
    auto* list = new TaskList(false, false, &sink);
    auto* first = Task("first", 0, true);
    first->holdUntilAbort = true;
    list->AddTask(first);
    list->AddTask(Task("second", 0));
    Projects::ThreadedJob* job = CreateThreadedJob(&owner, new FakeRecorder(log), list, &sink);
    std::shared_ptr<Projects::JobCompletion> done = job->GetCompletion();
    ASSERT_EQ(0, job->Start());
    // Without this wait the abort could come before the task runs, which is a different case. The
    // task then holds until the abort, so first and job are both still alive at the next call.
    first->WaitUntilStarted();
    EXPECT_FALSE(job->Abort());
    done->Wait();
    sink.DispatchPass();
    EXPECT_FALSE(log->Contains("run second"));
    EXPECT_EQ((Lines{"BurnDone Operation aborted by user"}), Events());
    EXPECT_TRUE(log->Contains("finished"));
}

TEST_F(JobFixture, AbortBetweenTasksStopsBeforeTheNextAndIsNotSuccess)
{
    auto* list = new TaskList(false, false, &sink);
    auto* first = Task("first", 0);
    auto* second = Task("second", 0);
    list->AddTask(first);
    list->AddTask(second);
    Projects::ThreadedJob* job = CreateThreadedJob(&owner, new FakeRecorder(log), list, &sink);
    // Abort is called from inside the task's own run, so it has to return while that task is still
    // running. The task is scripted to end with 0, so the job itself must notice the abort before
    // taking the next one.
    first->onRun = [job] { job->Abort(); };
    std::shared_ptr<Projects::JobCompletion> done = job->GetCompletion();
    ASSERT_EQ(0, job->Start());
    done->Wait();
    sink.DispatchPass();
    EXPECT_FALSE(log->Contains("run second"));
    EXPECT_EQ((Lines{"BurnDone Operation aborted by user"}), Events());
}

// An abort that comes before the first task runs (while the job takes its
// recorder, or at the host's exit right after the job began) ends the job
// before that task: no task would hear it otherwise.
TEST_F(JobFixture, AbortBeforeTheFirstTaskRunsNoTask)
{
    for (const bool discarding : {false, true}) {
        SCOPED_TRACE(discarding);
        auto* list = new TaskList(false, false, &sink);
        list->AddTask(Task("only", 0, true));
        Projects::ThreadedJob* job = CreateThreadedJob(&owner, new FakeRecorder(log), list, &sink);
        std::shared_ptr<Projects::JobCompletion> done = job->GetCompletion();
        if (discarding)
            job->AbortDiscarding();
        else
            job->Abort();
        ASSERT_EQ(0, job->Start());
        done->Wait();
        sink.DispatchPass();
        EXPECT_FALSE(log->Contains("run only"));
        const Lines events = Events();
        // The sink gathers events over both rounds: one BurnDone after the first, two after the
        // second. The count rests on false coming first in the loop, not on an extra event from
        // AbortDiscarding.
        ASSERT_EQ(events.size(), discarding ? 2u : 1u);
        EXPECT_EQ(events.back(), "BurnDone Operation aborted by user");
    }
}

TEST_F(JobFixture, AbortAfterTheLastTaskReachesTheVerifier)
{
    auto* list = new TaskList(false, true, &sink);
    auto* task = Task("write", 0, true);
    list->AddTask(task);
    auto* verifier = new ScriptedVerifier(log, true);
    list->SetVerifier(verifier);
    Projects::ThreadedJob* job = CreateThreadedJob(&owner, new FakeRecorder(log), list, &sink);
    std::shared_ptr<Projects::JobCompletion> done = job->GetCompletion();
    ASSERT_EQ(0, job->Start());
    done->Wait();
    EXPECT_TRUE(log->Contains("verify"));
    // A job still running its verifier: the abort goes to the verifier.
    auto* list2 = new TaskList(false, true, &sink);
    auto* gate = Task("gate", 0, true);
    list2->AddTask(gate);
    // Stays in Run until Abort is called, so the test can be sure that the job is inside its
    // verification when it aborts.
    struct HoldingVerifier : Projects::IVerifier {
        std::shared_ptr<EventLog> log;
        std::mutex mutex;
        std::condition_variable cv;
        bool running = false, aborted = false;
        bool Run(DrvLib::MMDevice*) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            running = true;
            cv.notify_all();
            // The predicate lets an abort that came before this wait count, and ignores spurious
            // wake-ups.
            cv.wait(lock, [this] { return aborted; });
            return false;
        }
        void Abort() override
        {
            std::lock_guard<std::mutex> lock(mutex);
            aborted = true;
            log->Add("abort verifier");
            cv.notify_all();
        }
    };
    auto* holding = new HoldingVerifier;
    holding->log = log;
    list2->SetVerifier(holding);
    Projects::ThreadedJob* job2 = CreateThreadedJob(&owner, new FakeRecorder(log), list2, &sink);
    std::shared_ptr<Projects::JobCompletion> done2 = job2->GetCompletion();
    ASSERT_EQ(0, job2->Start());
    {
        // The inner block releases the lock before the abort, since the verifier's Abort takes the
        // same mutex. Run cannot return until then, so holding and job2 are still alive.
        std::unique_lock<std::mutex> lock(holding->mutex);
        holding->cv.wait(lock, [&] { return holding->running; });
    }
    job2->Abort();
    done2->Wait();
    EXPECT_TRUE(log->Contains("abort verifier"));
}

TEST_F(JobFixture, RefusedExclusiveUseRunsNothing)
{
    auto* list = new TaskList(true, false, &sink);
    list->AddTask(Task("write", 0, true));
    RunJob(list, 183);
    EXPECT_FALSE(log->Contains("run write"));
    EXPECT_FALSE(log->Contains("lock"));
    EXPECT_EQ((Lines{"BurnDone Device is locked by another program for exclusive access"}), Events());
    // The owner is told of the end even though no task ran, so it can let go of the job as usual.
    EXPECT_TRUE(log->Contains("finished"));
}

TEST(ThreadedJobCreate, NullListThrowsAndFreesTheRecorder)
{
    auto log = std::make_shared<EventLog>();
    // Creation takes over the recorder even when it throws, so the caller must not delete it
    // again; the single log line shows one deletion.
    EXPECT_THROW(CreateThreadedJob(nullptr, new FakeRecorder(log), nullptr, nullptr), std::runtime_error);
    EXPECT_EQ((std::vector<std::string>{"recorder deleted"}), log->Lines());
}

// The session's protocol: the owner forgets the job in OnJobFinished under
// its lock, and aborts only a job it still knows, under the same lock.
class SessionLikeOwner : public Projects::IThreadedJobCallback {
public:
    void OnJobStarted(Projects::IThreadedJob*) override { std::lock_guard<std::mutex> lock(mutex); }
    void OnJobFinished(Projects::IThreadedJob*) override
    {
        // Waits while an Abort is under way, which keeps the job alive until that call has
        // returned. Once running is null, a later Abort does nothing.
        std::lock_guard<std::mutex> lock(mutex);
        running = nullptr;
    }
    void Abort()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running != nullptr)
            running->Abort();
    }

    std::mutex mutex;
    Projects::IThreadedJob* running = nullptr;
};

TEST_F(JobFixture, JobsAbortedAtRandomMomentsAllEndOnce)
{
    SessionLikeOwner session;
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        auto* list = new TaskList(false, false, &sink);
        for (int i = 0; i < 5; ++i)
            list->AddTask(Task("t", 0, true));
        std::shared_ptr<Projects::JobCompletion> done;
        {
            // Held over creation, assignment and Start, so the job cannot get past the owner's
            // callbacks before running points to it. Start must therefore return without waiting
            // for those callbacks.
            std::lock_guard<std::mutex> lock(session.mutex);
            Projects::ThreadedJob* job = CreateThreadedJob(&session, new FakeRecorder(log), list, &sink);
            done = job->GetCompletion();
            session.running = job;
            ASSERT_EQ(0, job->Start());
        }
        // Round 0 aborts at once and round 29 after 290 yields, which moves the abort to different
        // points of the job's life.
        for (int i = 0; i < round * 10; ++i)
            std::this_thread::yield();
        session.Abort();
        // The next round reuses session; without this wait the old job's OnJobFinished could clear
        // the new job's pointer.
        done->Wait();
    }
    sink.DispatchPass();
    // Thirty jobs must leave exactly thirty events, one for each job, whether or not its abort
    // came in time.
    EXPECT_EQ(static_cast<std::size_t>(kRounds), sink.events.Lines().size());
}

}  // namespace
