#include "platform/sound/SoundSink.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <thread>

namespace Sound {

namespace {

constexpr int kWaitStepMs = 100;
constexpr unsigned kLatencyUs = 200000;

class NullSink : public SoundSink {
public:
    bool Write(const std::int16_t*, std::size_t count, const std::atomic<bool>& stop) override
    {
        if (frames_ == 0)
            start_ = Clock::now();
        frames_ += count;
        return WaitUntilPlayed(stop);
    }
    void Drain(const std::atomic<bool>& stop) override { WaitUntilPlayed(stop); }

private:
    using Clock = std::chrono::steady_clock;

    // Sleeps until the frames taken so far would have been played.
    bool WaitUntilPlayed(const std::atomic<bool>& stop)
    {
        const auto due = start_ + std::chrono::microseconds(frames_ * 1000000 / kRate);
        while (!stop.load()) {
            const auto now = Clock::now();
            if (now >= due)
                return true;
            std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(kWaitStepMs)));
        }
        return false;
    }

    Clock::time_point start_{};
    std::uint64_t frames_ = 0;
};

// Non-blocking writes with waits of at most kWaitStepMs, so that a stop is
// seen at once; snd_pcm_drop on stop discards what the device still holds.
class AlsaSink : public SoundSink {
public:
    explicit AlsaSink(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaSink() override
    {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    bool Write(const std::int16_t* frames, std::size_t count, const std::atomic<bool>& stop) override
    {
        while (count > 0) {
            if (stop.load())
                return false;
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames, count);
            if (n == -EAGAIN) {
                snd_pcm_wait(pcm_, kWaitStepMs);
                continue;
            }
            if (n < 0) {
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0)
                    return false;
                continue;
            }
            frames += static_cast<std::size_t>(n) * kChannels;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    void Drain(const std::atomic<bool>& stop) override
    {
        // snd_pcm_drain of a non-blocking stream only starts the drain.
        if (snd_pcm_drain(pcm_) != -EAGAIN)
            return;
        while (!stop.load() && snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING)
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs / 4));
    }

private:
    snd_pcm_t* pcm_;
};

}  // namespace

std::unique_ptr<SoundSink> MakeNullSink() { return std::make_unique<NullSink>(); }

std::unique_ptr<SoundSink> OpenSoundSink()
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return MakeNullSink();
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kRate, 1, kLatencyUs) <
        0) {
        snd_pcm_close(pcm);
        return MakeNullSink();
    }
    return std::make_unique<AlsaSink>(pcm);
}

}  // namespace Sound
