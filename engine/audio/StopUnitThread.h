// StopUnitThread: stops the disc of the recorder that audio grabbing read,
// 2000 ms after a grab has ended, so that it does not keep spinning.
//
// One per process, made by the first grab. A pending stop is called off
// (and the thread's recorder released) when the next job of the session
// starts, whatever its kind, and when the session ends, so that the stop
// never hits a drive a later job uses and the recorder never outlives the
// transport it was opened on.
#pragma once

#include <memory>
#include <mutex>

#include "foundation/KThread.h"

namespace DrvLib {
class MMDevice;
}

namespace Projects {

class StopUnitThread : public KThread {
public:
    static constexpr int kDelayMs = 2000;

    ~StopUnitThread() override;

    // The process-wide thread, made on the first call.
    static StopUnitThread& Instance();
    // Calls off the pending stop of the process-wide thread, if it was ever
    // made: waits for a stop in progress and releases its recorder.
    static void CallOffPending();

    // Stops recorder's disc after the delay unless called off first. The
    // thread owns the recorder from here on. False when the thread cannot be
    // started (the recorder is released).
    bool Arm(std::unique_ptr<DrvLib::MMDevice> recorder);
    void CallOff();

private:
    StopUnitThread() = default;
    void Run() override;

    std::mutex mutex_;  // Arm and CallOff of several threads
    std::unique_ptr<DrvLib::MMDevice> recorder_;
};

}  // namespace Projects
