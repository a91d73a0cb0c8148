// Test support of the burn engine: a recorder that records what the job does
// with it, scripted tasks and verifiers, an event sink whose queue the test
// delivers itself, and burn items over bytes in memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/mmc/PhysicalDevice.h"
#include "engine/jobs/ITask.h"
#include "engine/jobs/IThreadedJob.h"
#include "events/sink/CallBacks.h"
#include "filesystems/image/IBurnItem.h"
#include "testing/engine/MemoryItem.h"

namespace enginetest {

// A list of lines written from several threads.
class EventLog {
public:
    // The order of the lines is the order in which the threads got the mutex, so a test can
    // compare the steps of a job's thread with its own.
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    // Returns a copy made under the lock, so the caller can walk it while a job still adds lines.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Matches whole lines, not parts of them. It searches the copy from Lines() and must not lock
    // mutex_ itself, as Lines() does so and a std::mutex cannot be locked twice by one thread.
    bool Contains(const std::string& line)
    {
        const std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A recorder whose commands all succeed; what a job asks of it goes to the log.
class FakeRecorder : public DrvLib::PhysicalDevice {
public:
    // exclusiveResult is the answer of PrepareExclusiveUse; a value other than 0 lets a test play
    // a refusal. The log must not be null, since even the destructor writes to it.
    FakeRecorder(std::shared_ptr<EventLog> log, int exclusiveResult = 0)
        : PhysicalDevice(Info()), log_(std::move(log)), exclusiveResult_(exclusiveResult)
    {
    }
    // The log is shared, so it outlives the recorder and a test can still see when the deletion
    // came among the other lines.
    ~FakeRecorder() override { log_->Add("recorder deleted"); }

    // The buffer stays untouched, so after a reading command the caller finds in it what it had
    // put there itself.
    bool Execute(const DrvLib::CommandBlock&, uint32_t, DrvLib::CommandBuffer*, int) override { return true; }
    const uint8_t* GetSenseData() override { return sense_; }
    DrvLib::TransportStatus GetStatus() override { return {}; }
    DrvLib::Driver* GetDriver() override { return nullptr; }
    KString GetDeviceID() override { return KString("/dev/null"); }
    bool EnableMediaChangeNotification(bool) override { return true; }

    bool LockMedium(bool lock) override
    {
        log_->Add(lock ? "lock" : "unlock");
        return true;
    }
    bool LoadMedium(bool eject) override
    {
        log_->Add(eject ? "eject" : "load");
        return true;
    }
    int PrepareExclusiveUse() override
    {
        // Logged before the result is known to the caller, so a refused attempt leaves its line
        // too.
        log_->Add("prepare exclusive");
        return exclusiveResult_;
    }
    int EndExclusiveUse(bool) override
    {
        log_->Add("end exclusive");
        return 0;
    }
    // A failed job's clean-up; onDiscard runs then, on the job's thread.
    void DiscardWriting() override
    {
        // Comes before the hook, so "discard" stands ahead of whatever onDiscard adds to the log.
        log_->Add("discard");
        if (onDiscard)
            onDiscard();
    }

    // Read without a lock; set it before the job starts. Left empty, it is skipped.
    std::function<void()> onDiscard;

private:
    // Has to be static: it supplies the argument of the base class constructor, when no member of
    // this class exists yet.
    static DrvLib::DeviceInfo Info()
    {
        DrvLib::DeviceInfo info;
        info.path = KString("D:");
        return info;
    }

    std::shared_ptr<EventLog> log_;
    int exclusiveResult_;
    uint8_t sense_[32] = {};
};

// A task with a scripted result. With holdUntilAbort it reports "started"
// and waits until it is aborted, then answers Result::AbortedByUser (138).
class ScriptedTask : public Projects::ITask {
public:
    ScriptedTask(std::shared_ptr<EventLog> log, std::string name, int result, bool changes = false)
        : log_(std::move(log)), name_(std::move(name)), result_(result), changes_(changes)
    {
    }
    ~ScriptedTask() override { log_->Add("delete " + name_); }

    int Run(DrvLib::MMDevice*) override
    {
        log_->Add("run " + name_);
        // Read without a lock, so the flag must be set before the task runs. This branch returns
        // early: onRun is not called and result_ is not used.
        if (holdUntilAbort) {
            std::unique_lock<std::mutex> lock(mutex_);
            started_ = true;
            changed_.notify_all();
            // The predicate is tested before the first sleep, so an Abort that came before Run is
            // not lost and the wait ends at once. The wait releases mutex_, which lets Abort and
            // WaitUntilStarted in.
            changed_.wait(lock, [this] { return aborted_; });
            return 138;
        }
        if (onRun)
            onRun();
        return result_;
    }
    bool HasChangedMedium() override { return changes_; }
    std::uint64_t GetSize() override { return 0; }
    // Only a holding task ends because of this. Any other still returns its scripted result, and
    // the test sees the abort through WasAborted, as no line is logged.
    void Abort() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }
    // Use it only on a task with holdUntilAbort: started_ is set in no other case, and the wait
    // would not end. If the task has already started, it returns at once.
    void WaitUntilStarted()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    bool WasAborted()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return aborted_;
    }

    bool holdUntilAbort = false;
    std::function<void()> onRun;

private:
    std::shared_ptr<EventLog> log_;
    std::string name_;
    int result_;
    bool changes_;
    std::mutex mutex_;
    // Serves both flags, started_ and aborted_; hence notify_all, with each waiter checking its
    // own flag under mutex_.
    std::condition_variable changed_;
    bool started_ = false;
    bool aborted_ = false;
};

// The result is fixed at construction; an abort is only logged and does not change what Run
// returns.
class ScriptedVerifier : public Projects::IVerifier {
public:
    ScriptedVerifier(std::shared_ptr<EventLog> log, bool result) : log_(std::move(log)), result_(result) {}
    ~ScriptedVerifier() override { log_->Add("delete verifier"); }
    bool Run(DrvLib::MMDevice*) override
    {
        log_->Add("verify");
        return result_;
    }
    void Abort() override { log_->Add("abort verifier"); }

private:
    std::shared_ptr<EventLog> log_;
    bool result_;
};

// Ignores the job pointer and logs the calls alone, so their place among the lines of recorder and
// tasks can be checked when all share one log.
class RecordingOwner : public Projects::IThreadedJobCallback {
public:
    explicit RecordingOwner(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void OnJobStarted(Projects::IThreadedJob*) override { log_->Add("started"); }
    void OnJobFinished(Projects::IThreadedJob*) override { log_->Add("finished"); }

private:
    std::shared_ptr<EventLog> log_;
};

// An event sink whose queued events the test delivers (no dispatcher
// thread); the host's callbacks write to a log.
class TestSink : public CallBacks {
public:
    using CallBacks::DispatchPass;

    // The callbacks are lambdas without captures, so all they know comes through the user pointer:
    // &events for those that log text, the sink itself for progress, which needs the counters.
    TestSink()
    {
        SetBurnDoneEventCallback(
                [](const char* text, void* user) { Log(user).Add(std::string("BurnDone ") + Str(text)); }, &events);
        SetFinalizeEventCallback([](void* user) { Log(user).Add("Finalize"); }, &events);
        SetBurnFileEventCallback(
                [](const char* name, void* user) { Log(user).Add(std::string("BurnFile ") + Str(name)); }, &events);
        SetInfoTextEventCallback(
                [](const char* text, int, void* user) { Log(user).Add(std::string("InfoText ") + Str(text)); },
                &events);
        // Progress is not logged, since the number of events may vary; each event overwrites the
        // last values and adds to the count.
        SetProcessEventCallback(
                [](float progress, float, float, double written, double total, void* user) {
                    auto* self = static_cast<TestSink*>(user);
                    self->lastProgress = progress;
                    self->lastWritten = written;
                    self->lastTotal = total;
                    ++self->processCalls;
                },
                this);
    }

    EventLog events;
    // The -1 here and below means that no progress event has been delivered; real events are seen
    // only after DispatchPass.
    float lastProgress = -1;
    double lastWritten = -1;
    double lastTotal = -1;
    int processCalls = 0;

private:
    // Valid only for callbacks registered with &events; the progress callback gets the sink and
    // must not use it.
    static EventLog& Log(void* user) { return *static_cast<EventLog*>(user); }
    // Success comes as a null text.
    static std::string Str(const char* text) { return text != nullptr ? text : "(null)"; }
};

}  // namespace enginetest
