#include "projects/audio/AudioVerifyer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/ResultCode.h"
#include "projects/audio/Mp3Decoder.h"

namespace Projects {

namespace {

// Waits for the first of the start and the stop of a decode.
class AudioVerifyer : public Mp3Lib::IPlayCallback {
public:
    void OnStarted() override { Wake(0); }
    void OnStopped() override { Wake(Result::InvalidFileFormat); }

    // The result once woken; Result::InvalidFileFormat (15) when nothing came
    // within the time-out.
    int Wait(int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return woken_; });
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

    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    int result_ = Result::InvalidFileFormat;
};

}  // namespace

int VerifyAudioFile(const KString& path, PlayerLibrary& library, int timeoutMs)
{
    AudioVerifyer verifyer;
    int handle = 0;
    if (!library.StartPlayerDecode(path, &verifyer, &handle, false))
        return Result::InvalidFileFormat;
    const int result = verifyer.Wait(timeoutMs);
    // The stop waits for the library's thread, so the verifyer outlives every
    // notification.
    library.StopAndFreePlayHandle(handle);
    return result;
}

}  // namespace Projects
