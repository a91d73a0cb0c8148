// Test support for the session and the exports: a session over emulated
// recorders, a task that blocks its job until the test lets it go, and a
// wait for the JobDone event.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "api/session/Quillon.h"
#include "devices/recorder/MMDevice.h"
#include "engine/jobs/ITask.h"
#include "engine/jobs/TaskList.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"

namespace apitest {

// A task that runs until the test releases it, or until it is aborted when
// it honours aborts.
class BlockingTask : public Projects::ITask {
public:
    struct Control {
        std::mutex mutex;
        std::condition_variable changed;
        bool running = false;
        bool released = false;
        bool aborted = false;
        bool honourAbort = true;

        void WaitUntilRunning()
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return running; });
        }
        void Release()
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
        bool WasAborted()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return aborted;
        }
    };

    explicit BlockingTask(std::shared_ptr<Control> control) : control_(std::move(control)) {}

    int Run(DrvLib::MMDevice*) override
    {
        std::unique_lock<std::mutex> lock(control_->mutex);
        control_->running = true;
        control_->changed.notify_all();
        control_->changed.wait(lock,
                               [this] { return control_->released || (control_->aborted && control_->honourAbort); });
        return control_->released ? 0 : 138;
    }
    bool HasChangedMedium() override { return false; }
    std::uint64_t GetSize() override { return 0; }
    void Abort() override
    {
        std::lock_guard<std::mutex> lock(control_->mutex);
        control_->aborted = true;
        control_->changed.notify_all();
    }

private:
    std::shared_ptr<Control> control_;
};

// Counts JobDone events delivered to the host.
class JobDoneWaiter {
public:
    void Register(CallBacks& sink) { sink.SetJobDoneEventCallback(&JobDoneWaiter::OnJobDone, this); }
    void WaitForJobs(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_ >= count; });
    }

private:
    static void OnJobDone(void* self)
    {
        auto* waiter = static_cast<JobDoneWaiter*>(self);
        std::lock_guard<std::mutex> lock(waiter->mutex_);
        ++waiter->done_;
        waiter->changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int done_ = 0;
};

// Starts a job of one blocking task on the burn recorders and waits until the
// task runs.
inline int StartBlockingJob(NewSDK::Quillon& session, const std::shared_ptr<BlockingTask::Control>& control)
{
    auto list = std::make_unique<TaskList>(false, false, session.GetCallBacks());
    list->AddTask(new BlockingTask(control));
    std::unique_ptr<DrvLib::MMDevice> recorder(session.GetDeviceManager()->OpenBurnDevices());
    const int result = session.StartJob(std::move(recorder), std::move(list));
    if (result == 0)
        control->WaitUntilRunning();
    return result;
}

// An initialised session over one emulated recorder ("D").
struct SessionRig {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> drive;
    std::unique_ptr<NewSDK::Quillon> session;

    explicit SessionRig(bool offerImageDevice = false, Testing::DriveModel model = Testing::DriveModel())
        : drive(std::make_shared<Testing::EmulatedRecorder>(model))
    {
        backend->Add(drive);
        session = std::make_unique<NewSDK::Quillon>();
        EXPECT_EQ(0, session->Initialize(KString("test host"), 0, offerImageDevice));
    }
    ~SessionRig() { session.reset(); }

    NewSDK::Quillon& operator*() { return *session; }
    NewSDK::Quillon* operator->() { return session.get(); }
};

}  // namespace apitest
