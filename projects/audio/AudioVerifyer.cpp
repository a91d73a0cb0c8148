#include "projects/audio/AudioVerifyer.h"

#include <condition_variable>
#include <mutex>

#include "foundation/KAbortScope.h"
#include "foundation/KWakeList.h"
#include "foundation/ResultCode.h"
#include "projects/audio/Mp3Decoder.h"

namespace Projects {

namespace {

// Waits for the first of the start and the stop of a decode.
class AudioVerifyer : public Mp3Lib::IPlayCallback {
public:
    void OnStarted() override { Wake(0); }
    void OnStopped() override { Wake(Result::InvalidFileFormat); }

    // The result once woken, however long that takes;
    // Result::AbortedByUser (138) as soon as the library's measurements are
    // to stop (the decode may still be measuring the file): the stops wake
    // the wait (StopMeasuring, Abort through KAbortScope::Request), which
    // then looks at MeasuringStops on its own thread.
    int Wait(PlayerLibrary& library)
    {
        const KWakeList::Entry byLibrary(library.StopWakers(), [this] { Nudge(); });
        const KWakeList::Entry byAbort(KAbortScope::Wakers(), [this] { Nudge(); });
        std::unique_lock<std::mutex> lock(mutex_);
        while (!woken_) {
            if (library.MeasuringStops())
                return Result::AbortedByUser;
            changed_.wait(lock, [this] { return woken_ || nudged_; });
            nudged_ = false;
        }
        return result_;
    }

private:
    void Wake(int result)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!woken_)
            result_ = result;
        woken_ = true;
        changed_.notify_all();
    }

    // A stop was raised: MeasuringStops is looked at again.
    void Nudge()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nudged_ = true;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool nudged_ = false;
    int result_ = Result::InvalidFileFormat;
};

}  // namespace

int VerifyAudioFile(const KString& path, PlayerLibrary& library)
{
    AudioVerifyer verifyer;
    int handle = 0;
    if (!library.StartPlayerDecode(path, &verifyer, &handle, false))
        return Result::InvalidFileFormat;
    const int result = verifyer.Wait(library);
    // The stop waits for the library's thread, so the verifyer outlives every
    // notification.
    library.StopAndFreePlayHandle(handle);
    return result;
}

}  // namespace Projects
