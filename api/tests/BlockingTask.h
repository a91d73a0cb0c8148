// A task that blocks its job until the test lets it go, for the tests of
// the session and the exports: what a session does while a job runs and
// when it is torn down under one. Its waits are bounded (qlntest::kWaitLimit).
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "api/session/Quillon.h"
#include "devices/recorder/MMDevice.h"
#include "engine/jobs/ITask.h"
#include "engine/jobs/TaskList.h"
#include "testing/support/WaitLimit.h"

namespace apitest {

// A task that runs until the test releases it, or until it is aborted when
// it honours aborts (or the wait's limit has passed: then it answers as
// aborted).
class BlockingTask : public Projects::ITask {
public:
    struct Control {
        std::mutex mutex;
        std::condition_variable changed;
        bool running = false;
        bool released = false;
        bool aborted = false;
        bool honourAbort = true;

        bool WaitUntilRunning()
        {
            std::unique_lock<std::mutex> lock(mutex);
            return qlntest::WaitUntil(changed, lock, [this] { return running; });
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
        qlntest::WaitUntil(control_->changed, lock,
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

// Starts a job of one blocking task on the burn recorders and waits until the
// task runs.
inline int StartBlockingJob(NewSDK::Quillon& session, const std::shared_ptr<BlockingTask::Control>& control)
{
    auto list = std::make_unique<TaskList>(false, false, session.GetCallBacks());
    list->AddTask(new BlockingTask(control));
    std::unique_ptr<DrvLib::MMDevice> recorder(session.GetDeviceManager()->OpenBurnDevices());
    const int result = session.StartJob(std::move(recorder), std::move(list));
    if (result == 0) {
        EXPECT_TRUE(control->WaitUntilRunning());
    }
    return result;
}

}  // namespace apitest
