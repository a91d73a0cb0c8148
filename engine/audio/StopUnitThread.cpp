/*
 * Delays a disc stop on one process-wide thread object. Arm and CallOff both cancel and join the
 * previous run under the mutex before they change the recorder, so Run uses it without taking the
 * lock.
 */
#include "engine/audio/StopUnitThread.h"

#include <atomic>

#include "devices/recorder/MMDevice.h"

namespace Projects {

namespace {

std::atomic<StopUnitThread*> instance{nullptr};

}  // namespace

StopUnitThread::~StopUnitThread() { CallOff(); }

StopUnitThread& StopUnitThread::Instance()
{
    // Never destroyed: a grab may arm it while the process exits (the
    // session's tear-down calls the stop off).
    static StopUnitThread* thread = new StopUnitThread;
    instance.store(thread);
    return *thread;
}

// Reads the stored pointer rather than calling Instance, so a session that never grabbed does not
// create the thread.
void StopUnitThread::CallOffPending()
{
    if (StopUnitThread* thread = instance.load())
        thread->CallOff();
}

void StopUnitThread::CallOff()
{
    std::lock_guard<std::mutex> lock(mutex_);
    Cancel();
    Join();
    recorder_.reset();
}

bool StopUnitThread::Arm(std::unique_ptr<DrvLib::MMDevice> recorder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Cancel();
    Join();
    recorder_ = std::move(recorder);
    if (!recorder_)
        return false;
    if (Start())
        return true;
    recorder_.reset();
    return false;
}

void StopUnitThread::Run()
{
    MSleep(kDelayMs);
    // Tested after the sleep, so a stop called off during the delay never reaches the drive.
    if (!IsCancelRequested() && recorder_)
        recorder_->StartStopUnit(false);
}

}  // namespace Projects
