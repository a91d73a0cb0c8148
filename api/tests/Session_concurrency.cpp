// Tear-down against callbacks, jobs and calls on other threads: DeInitialize
// must not hold the session lock while it waits for the event thread, since
// a callback may be inside an export that takes that lock; a job ending
// while the session is torn down must find it alive; a function running
// on another host thread keeps the session until it returns; an exit ends
// within its waits also while such a function's callback never returns; and
// an exit while DeInitialize ends a job leaves nothing of the job.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/BlockingTask.h"
#include "api/tests/HostRig.h"
#include "engine/jobs/ITask.h"
#include "engine/jobs/TaskList.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/WaitLimit.h"

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool inCallback = false;
    bool tearingDown = false;
    std::atomic<int> exportResult{-1};
};

// Waits until the main thread is about to tear down, then calls an export
// that takes the session lock.
void CallIntoTheSession(const char*, int, void* data)
{
    auto* gate = static_cast<Gate*>(data);
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->inCallback = true;
        gate->changed.notify_all();
        qlntest::WaitUntil(gate->changed, lock, [&] { return gate->tearingDown; });
    }
    int count = 0;
    gate->exportResult = GetActiveDevicesCount(&count);
}

TEST(SessionConcurrencyTest, DeInitializeWhileACallbackCallsAnExport)
{
    apitest::HostRig rig;
    rig.Start();
    Gate gate;
    ASSERT_EQ(0, SetInfoTextEventCallback(&CallIntoTheSession, 0, &gate));
    NewSDK::GetQuillon()->GetCallBacks()->QueueInfoText(KString("go"), 0);
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(qlntest::WaitUntil(gate.changed, lock, [&] { return gate.inCallback; }));
        gate.tearingDown = true;
        gate.changed.notify_all();
    }
    EXPECT_EQ(0, DeInitialize());  // a deadlock here hangs the test
    EXPECT_EQ(0, gate.exportResult.load());
}

TEST(SessionConcurrencyTest, JobsEndingDuringTearDown)
{
    for (int round = 0; round < 20; ++round) {
        apitest::HostRig rig;
        rig.StartObject();
        rig.drive->InsertMedium(Testing::MediumKind::CdR);
        auto control = std::make_shared<apitest::BlockingTask::Control>();
        ASSERT_EQ(0, apitest::StartBlockingJob(*rig, control));
        std::thread releaser([&] { control->Release(); });
        EXPECT_EQ(0, rig->Shutdown());
        releaser.join();
        EXPECT_FALSE(rig->IsBusy());
    }
}

// A task freed slowly, as a grab's encoder is.
class SlowlyFreedTask : public apitest::BlockingTask {
public:
    SlowlyFreedTask(std::shared_ptr<Control> control, std::atomic<bool>& freed)
        : BlockingTask(std::move(control)), freed_(freed)
    {
    }
    ~SlowlyFreedTask() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        freed_.store(true);
    }

private:
    std::atomic<bool>& freed_;
};

// A job that has told its end may still be freeing its tasks: the session is
// shut down only once they are freed, so nothing a task holds (objects of a
// library unloaded at exit) outlives it.
TEST(SessionConcurrencyTest, ShutdownWaitsUntilAFinishedJobHasFreedItsTasks)
{
    apitest::HostRig rig;
    rig.StartObject();
    rig.drive->InsertMedium(Testing::MediumKind::CdR);
    auto control = std::make_shared<apitest::BlockingTask::Control>();
    std::atomic<bool> freed{false};
    auto list = std::make_unique<TaskList>(false, false, rig->GetCallBacks());
    list->AddTask(new SlowlyFreedTask(control, freed));
    std::unique_ptr<DrvLib::MMDevice> recorder(rig->GetDeviceManager()->OpenBurnDevices());
    ASSERT_EQ(0, rig->StartJob(std::move(recorder), std::move(list)));
    ASSERT_TRUE(control->WaitUntilRunning());
    control->Release();
    const auto until = std::chrono::steady_clock::now() + qlntest::kWaitLimit;
    while (rig->IsBusy() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_FALSE(rig->IsBusy());
    EXPECT_EQ(0, rig->Shutdown());
    EXPECT_TRUE(freed.load());
}

// A GetText callback that keeps the call (on the host thread that asked)
// until the test lets it go, then lets the library answer.
using HeldExport = qlntest::Gate;

int HoldText(int, char*, int*, void* data)
{
    static_cast<HeldExport*>(data)->Pass();
    return Result::UnknownTextId;
}

// DeInitialize on one thread while another is inside GetText: calls made after
// it began answer Result::NotAllowed (1), but the session is freed only once
// GetText has returned, with its text.
TEST(SessionConcurrencyTest, DeInitializeWaitsForAFunctionOnAnotherThread)
{
    apitest::HostRig rig;
    rig.Start();
    HeldExport held;
    ASSERT_EQ(0, SetGetTextEventCallback(&HoldText, &held));
    char text[64] = {};
    int textResult = -1;
    std::thread asking([&] {
        int length = sizeof text;
        textResult = GetText(Result::AbortedByUser, text, &length);
    });
    ASSERT_TRUE(held.WaitUntilReached());
    std::atomic<int> deInitialized{-1};
    std::thread ending([&] { deInitialized = DeInitialize(); });
    // New calls are refused once the tear-down has begun.
    int count = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GetActiveDevicesCount(&count) != Result::NotAllowed && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Result::NotAllowed, GetActiveDevicesCount(&count));
    EXPECT_EQ(-1, deInitialized.load());  // still waiting for GetText
    held.Open();
    asking.join();
    ending.join();
    EXPECT_EQ(0, textResult);
    EXPECT_STREQ("Operation aborted by user", text);
    EXPECT_EQ(0, deInitialized.load());
    EXPECT_EQ(nullptr, NewSDK::GetQuillon());
}

// Host threads that keep calling functions (the recorder registry, the
// project, the options, texts, callbacks) while the session starts and ends
// again and again: every call answers as with a session or
// Result::NotAllowed (1) as without.
TEST(SessionConcurrencyTest, FunctionsOnOtherThreadsWhileSessionsStartAndEnd)
{
    apitest::HostRig rig;  // its recorder; the test starts and ends the sessions
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::atomic<int> unexpected{0};
    const auto expect = [&](int result) {
        if (result != 0 && result != Result::NotAllowed)
            ++unexpected;
        ++calls;
    };
    const auto caller = [&] {
        while (!stop.load()) {
            int count = 0;
            expect(GetActiveDevicesCount(&count));
            char rows[50 * 8];
            count = 8;
            expect(GetDevices(rows, &count, 0));
            int type = 0;
            expect(GetProjectType(&type));
            ProjectOptions options;
            expect(GetOptions(&options));
            char text[64];
            int length = sizeof text;
            expect(GetText(Result::NotAllowed, text, &length));
            expect(SetBurnDevice('D'));
            void* userData = nullptr;
            GetProcessEventCallback(&userData);
        }
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i)
        callers.emplace_back(caller);
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(0, Initialize("concurrency", 0, 0));
        const int before = calls.load();
        while (calls.load() < before + 20)
            std::this_thread::yield();
        EXPECT_EQ(0, DeInitialize());
    }
    stop = true;
    for (std::thread& thread : callers)
        thread.join();
    EXPECT_EQ(0, unexpected.load());
}

// ---- an exit while a callback under the session lock never returns ------

// The exit's waits in the child host (the session's job-end wait).
constexpr int kExitWaitMs = 250;

// What the threads of a child host that exits tell each other: a stuck
// callback waits for its main thread, which exits instead; a job's task
// notes its aborts.
struct ExitingHost {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;     // a callback waits for main
    bool aborted = false;    // the job was aborted (by DeInitialize)
    bool discarded = false;  // the job was aborted discarding (by the exit)
    std::string scratch;     // removed by the host's own exit handler
    std::string image;       // the job's image
};

ExitingHost& Host()
{
    static ExitingHost* host = new ExitingHost;  // never destroyed: the exit uses it
    return *host;
}

void WaitForMain()
{
    ExitingHost& host = Host();
    std::unique_lock<std::mutex> lock(host.mutex);
    host.inside = true;
    host.changed.notify_all();
    host.changed.wait(lock, [] { return false; });
}

void StuckAddFile(const char*, const char*, const char*, const char*, double, double, void*) { WaitForMain(); }
void StuckCreateDir(const char*, const char*, const char*, const char*, void*) { WaitForMain(); }
void StuckRemoveFile(const char*, const char*, const char*, void*) { WaitForMain(); }
int StuckCompare(const void*, const void*, void*)
{
    WaitForMain();
    return 0;
}
int StuckGetText(int, char*, int*, void*)
{
    WaitForMain();
    return 0;
}

// The end of the host's own exit handler, made before its first
// Initialize (it runs once the library's has returned): tells what the log
// says of the session, then told, and ends the process (the test's other
// statics are not for an exit from inside a test).
[[noreturn]] void TellTheLogAndEnd(const std::string& told)
{
    const std::string path = Host().scratch + "/exit.log";
    KLogger::Instance()->SaveToFile(KString(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s\n%s\n", log.c_str(), told.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(Host().scratch, ignored);
    std::_Exit(0);
}

void TellTheLogAndEnd() { TellTheLogAndEnd(""); }

// The start of a child host: an alarm that ends an exit that hangs, a
// scratch folder, the host's own exit handler, and a session (offering the
// image recorder) whose waits at the exit last waitMs.
NewSDK::Quillon& StartChildHost(void (*exitHandler)(), int waitMs)
{
    alarm(20);  // an exit that hangs ends the child with SIGALRM
    char scratch[] = "/tmp/qln-exiting-XXXXXX";
    if (mkdtemp(scratch) == nullptr)
        std::_Exit(2);
    Host().scratch = scratch;
    std::atexit(exitHandler);
    auto* rig = new apitest::HostRig;  // never ended: the exit meets its session
    rig->Start(true);
    NewSDK::GetQuillon()->SetJobEndWait(waitMs);
    return *NewSDK::GetQuillon();
}

// A call on another host thread whose callback, called under the session
// lock, waits for the main thread: arm registers it (and makes what the call
// needs), call makes the call.
struct StuckCall {
    const char* name;
    void (*arm)(const std::string& scratch);
    void (*call)(const std::string& scratch);
};

const StuckCall kStuckCalls[] = {
        {"AddFile of AddDir",
         [](const std::string& scratch) {
             qlntest::WriteFile(scratch + "/tree/a.txt", "a", 1);
             ASSERT_EQ(0, SetAddFileEventCallback(&StuckAddFile, nullptr));
         },
         [](const std::string& scratch) { apitest::AddFolder(scratch + "/tree"); }},
        {"CreateDir", [](const std::string&) { ASSERT_EQ(0, SetCreateDirEventCallback(&StuckCreateDir, nullptr)); },
         [](const std::string&) {
             CreateDir(CreateDirParams{"made", "\\", {}});
         }},
        {"RemoveFile",
         [](const std::string& scratch) {
             qlntest::WriteFile(scratch + "/a.txt", "a", 1);
             ASSERT_EQ(0, apitest::AddSource(scratch + "/a.txt"));
             ASSERT_EQ(0, SetRemoveFileEventCallback(&StuckRemoveFile, nullptr));
         },
         [](const std::string&) {
             RemoveFile(RemoveFileParams{"a.txt", "\\", {}});
         }},
        {"CompareFilesForArrangement of Prepare",
         [](const std::string& scratch) {
             for (const char* name : {"a.txt", "b.txt"}) {
                 qlntest::WriteFile(scratch + "/" + name, name, 5);
                 ASSERT_EQ(0, apitest::AddSource(scratch + "/" + name));
             }
             ASSERT_EQ(0, SetBurnDevice('#'));
             ASSERT_EQ(0, SetImageFilePath((scratch + "/disc.iso").c_str()));
             ASSERT_EQ(0, SetCompareFilesForArrangementEventCallback(&StuckCompare, nullptr));
         },
         [](const std::string&) { Prepare(); }},
        {"GetText of AddFile of a cue sheet that cannot be read",
         [](const std::string& scratch) {
             qlntest::WriteFile(scratch + "/bad.cue", std::string("NOT A CUE SHEET\r\n"));
             ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
             ASSERT_EQ(0, SetGetTextEventCallback(&StuckGetText, nullptr));
         },
         [](const std::string& scratch) { apitest::AddSource(scratch + "/bad.cue"); }},
};

// The child host: its other thread makes the call, and once the callback
// waits, main exits without DeInitialize.
void ExitWhileACallbackWaits(const StuckCall& row)
{
    StartChildHost(&TellTheLogAndEnd, kExitWaitMs);
    ExitingHost& host = Host();
    row.arm(host.scratch);
    std::thread([&row, &host] { row.call(host.scratch); }).detach();
    std::unique_lock<std::mutex> lock(host.mutex);
    if (!host.changed.wait_for(lock, std::chrono::seconds(15), [&] { return host.inside; }))
        std::_Exit(3);
    lock.unlock();
    std::exit(0);
}

// A host thread inside a function whose callback, called under the session
// lock (AddFile, CreateDir, RemoveFile, CompareFilesForArrangement, GetText
// asked by the function), waits for the main thread, and main calls exit():
// the exit waits for the callback and for the session lock at most the
// job-end wait each, keeps the session and ends.
TEST(SessionConcurrencyTest, AnExitEndsWhileACallbackUnderTheSessionLockNeverReturns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const StuckCall& row : kStuckCalls) {
        SCOPED_TRACE(row.name);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EXIT(ExitWhileACallbackWaits(row), ::testing::ExitedWithCode(0),
                    "Error: the session could not be ended at exit; it is kept");
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    }
}

// ---- an exit while DeInitialize on another thread ends a job -------------

// The exit's waits in the child host: ample for a job's end after its abort.
constexpr int kExitDuringDeInitializeWaitMs = 1000;

// The job's task: it holds the job until the exit aborts it discarding, and
// only then lets it end, removing its image. An abort that keeps
// (DeInitialize's) is noted and does not end it.
class TaskHeldUntilTheExit : public Projects::ITask {
public:
    int Run(DrvLib::MMDevice*) override
    {
        ExitingHost& host = Host();
        std::unique_lock<std::mutex> lock(host.mutex);
        qlntest::WaitUntil(host.changed, lock, [&] { return host.discarded; });
        return Result::AbortedByUser;
    }
    bool HasChangedMedium() override { return false; }
    std::uint64_t GetSize() override { return 0; }
    void Abort() override { Note(&ExitingHost::aborted); }
    void AbortDiscarding() override { Note(&ExitingHost::discarded); }

private:
    static void Note(bool ExitingHost::*what)
    {
        ExitingHost& host = Host();
        std::lock_guard<std::mutex> lock(host.mutex);
        host.*what = true;
        host.changed.notify_all();
    }
};

// The host's own exit handler: it tells whether the session is freed
// (DeInitialize has ended) and whether the job's image is left.
void TellWhatTheExitLeftAndEnd()
{
    const bool freed = NewSDK::GetQuillon() == nullptr;
    const bool left = std::filesystem::exists(Host().image);
    TellTheLogAndEnd(std::string("the session is ") + (freed ? "freed" : "there") + "; the image is " +
                     (left ? "left" : "gone"));
}

// What DeInitialize waits for when the exit comes.
enum class DeInitializeWaits { ForTheJob, ForAFunction };

// The child host: a job writes an image to "#"; another thread calls
// DeInitialize, and main calls exit() once that DeInitialize is inside its
// wait for the job (it has aborted it), or for a function of a third thread
// whose callback never returns (GetText's).
void ExitWhileDeInitializeWaits(DeInitializeWaits waits)
{
    NewSDK::Quillon& session = StartChildHost(&TellWhatTheExitLeftAndEnd, kExitDuringDeInitializeWaitMs);
    ExitingHost& host = Host();
    host.image = host.scratch + "/disc.iso";
    if (SetImageFilePath(host.image.c_str()) != 0)
        std::_Exit(3);
    auto list = std::make_unique<TaskList>(false, false, session.GetCallBacks());
    list->AddTask(new TaskHeldUntilTheExit);
    if (session.StartJob(std::unique_ptr<DrvLib::MMDevice>(session.GetDeviceManager()->OpenBurnDevices()),
                         std::move(list)) != 0)
        std::_Exit(4);
    // The job has taken its image once it has begun.
    for (int i = 0; i < 2000 && !std::filesystem::exists(host.image); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!std::filesystem::exists(host.image))
        std::_Exit(8);
    if (waits == DeInitializeWaits::ForAFunction) {
        if (SetGetTextEventCallback(&StuckGetText, nullptr) != 0)
            std::_Exit(5);
        std::thread([] {
            char text[64];
            int length = sizeof text;
            GetText(Result::AbortedByUser, text, &length);
        }).detach();
        std::unique_lock<std::mutex> lock(host.mutex);
        if (!host.changed.wait_for(lock, std::chrono::seconds(15), [&] { return host.inside; }))
            std::_Exit(6);
    }
    std::thread([] { DeInitialize(); }).detach();
    if (waits == DeInitializeWaits::ForTheJob) {
        std::unique_lock<std::mutex> lock(host.mutex);
        if (!host.changed.wait_for(lock, std::chrono::seconds(15), [&] { return host.aborted; }))
            std::_Exit(7);
    } else {
        // DeInitialize has begun once new calls are refused.
        int count = 0;
        for (int i = 0; i < 3000 && GetActiveDevicesCount(&count) != Result::NotAllowed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::exit(0);
}

// A job writes its image while DeInitialize on another thread ends it, and
// main calls exit(): the exit aborts the job, waits until it has removed its
// image, and waits for that DeInitialize too (at most the job-end wait each),
// also when DeInitialize itself still waits for a function whose callback
// never returns.
TEST(SessionConcurrencyTest, AnExitWhileDeInitializeEndsAJobLeavesNothingOfTheJob)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        DeInitializeWaits waits;
        const char* told;  // what the child tells at its end
    } cases[] = {
            {"DeInitialize waits for the job", DeInitializeWaits::ForTheJob, "the session is freed; the image is gone"},
            {"DeInitialize waits for a function", DeInitializeWaits::ForAFunction,
             "Error: DeInitialize on another thread had not ended at the exit.*"
             "the session is there; the image is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EXIT(ExitWhileDeInitializeWaits(c.waits), ::testing::ExitedWithCode(0), c.told);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    }
}

}  // namespace
