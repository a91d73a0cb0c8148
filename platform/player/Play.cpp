/*
 * Decodes one audio file on a worker thread and passes the PCM in chunks to a callback or a sound
 * sink. Start launches Run, which leaves the open, read and deliver loop to Stream, then reports
 * how it ended and wakes the waiters in WaitForEnd. Stopping is cooperative: Stop and the
 * destructor set an atomic flag that Stream polls between chunks. One mutex guards the thread
 * object and another the ended flag, so a thread in WaitForEnd does not hold up a Stop.
 */
#include "Play.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include "PcmSource.h"
#include "StopCheck.h"
#include "platform/sound/SoundSink.h"

namespace QlnPlayer {

namespace {

constexpr long kChunkFrames = 4410;  // a tenth of a second

// 4410 frames give 100 ms; a result beyond INT_MAX is capped, so the callback's int cannot turn
// negative.
int Milliseconds(std::uint64_t frames)
{
    return static_cast<int>(std::min<std::uint64_t>(frames * 1000 / kOutputRate, INT_MAX));
}

}  // namespace

Play::Play(std::string path, void* context, QlnPlayCallback callback, bool toSoundOutput)
    : path_(std::move(path)), context_(context), callback_(callback), toSoundOutput_(toSoundOutput)
{
}

Play::~Play()
{
    stop_.store(true);
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable()) {
        // The last owner may be the thread itself (a handle freed from its
        // callback): it cannot wait for itself.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

bool Play::Start()
{
    std::lock_guard<std::mutex> lock(joinMutex_);
    try {
        // The captured pointer keeps the object alive until Run returns. shared_from_this throws
        // when no shared_ptr owns the play, which ends in false like a failed thread creation.
        std::shared_ptr<Play> self = shared_from_this();
        thread_ = std::thread([self] {
            // Stored before Run, so IsOwnThread already holds in the first callback.
            self->threadId_.store(std::this_thread::get_id());
            self->Run();
        });
        return true;
    } catch (...) {
        return false;
    }
}

void Play::Stop()
{
    stop_.store(true);
    // Returns before the lock: another thread may hold joinMutex_ while it joins this one, and
    // each would wait for the other.
    if (IsOwnThread())
        return;
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable())
        thread_.join();
}

bool Play::WaitForEnd(int milliseconds)
{
    std::unique_lock<std::mutex> lock(endMutex_);
    if (milliseconds < 0) {
        endChanged_.wait(lock, [this] { return ended_; });
        return true;
    }
    return endChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return ended_; });
}

void Play::Notify(int type, std::uintptr_t kind, int value)
{
    if (callback_ != nullptr)
        callback_(context_, type, kind, value);
}

bool Play::Stream()
{
    // A stop reaches the measuring of a file not measured before, and the
    // reading of junk between frames.
    const StopScope scope(stop_);
    std::unique_ptr<PcmSource> source = OpenPcmSource(path_.c_str());
    if (!source)
        return false;
    std::unique_ptr<Sound::SoundSink> sink = toSoundOutput_ ? Sound::OpenSoundSink() : nullptr;
    Notify(QLN_PLAY_STATE, QLN_PLAY_STARTED, 0);
    if (source->GetLength().endsEarly)
        Notify(QLN_PLAY_STATE, QLN_PLAY_ENDS_EARLY, Milliseconds(source->GetFrames()));
    bool damageTold = false;
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(kChunkFrames) * kOutputChannels);
    for (;;) {
        if (stop_.load())
            return false;
        const long n = source->Read(buffer.data(), kChunkFrames);
        // Told before the chunk just read is delivered, and also when that read failed.
        if (!damageTold && source->GetDamagedAt() != SourceLength::kWhole) {
            damageTold = true;
            Notify(QLN_PLAY_STATE, QLN_PLAY_DAMAGED, Milliseconds(source->GetDamagedAt()));
        }
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (sink) {
            if (!sink->Write(buffer.data(), static_cast<std::size_t>(n), stop_))
                return false;
        } else {
            Notify(QLN_PLAY_DATA, reinterpret_cast<std::uintptr_t>(buffer.data()),
                   static_cast<int>(n * static_cast<long>(kOutputFrameBytes)));
        }
        framesDone_.fetch_add(static_cast<std::uint64_t>(n));
    }
    if (sink)
        sink->Drain(stop_);
    // A stop during the last chunk or the drain still counts as stopped.
    return !stop_.load();
}

void Play::Run()
{
    const bool finished = Stream();
    // The last callback returns before ended_ is set, so once WaitForEnd answers true no further
    // call comes.
    Notify(QLN_PLAY_STATE, finished ? QLN_PLAY_FINISHED : QLN_PLAY_STOPPED, 0);
    std::lock_guard<std::mutex> lock(endMutex_);
    ended_ = true;
    endChanged_.notify_all();
}

}  // namespace QlnPlayer
