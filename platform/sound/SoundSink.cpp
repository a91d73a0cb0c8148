#include "platform/sound/SoundSink.h"

#include <cstdarg>
#include <cstdio>

// ALSA's error.h declares snd_lib_error_set_local behind the end of its C
// linkage block; the header is read in C linkage here, once, before the rest.
extern "C" {
#include <alsa/error.h>
}
#include <alsa/asoundlib.h>

#include <chrono>
#include <thread>

namespace Sound {

namespace {

constexpr int kWaitStepMs = 100;
constexpr unsigned kLatencyUs = 200000;

// The log of the sink whose ALSA call runs on this thread.
thread_local MessageLog t_messageLog = nullptr;

void RouteAlsaMessage(const char* file, int line, const char* function, int error, const char* format,
                      va_list arguments)
{
    if (t_messageLog == nullptr || format == nullptr)
        return;
    char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(text, sizeof text, format, arguments);  // ALSA's own format with its own arguments
#pragma GCC diagnostic pop
    char message[768];
    std::snprintf(message, sizeof message, "ALSA %s:%d (%s): %s%s%s", file != nullptr ? file : "?", line,
                  function != nullptr ? function : "?", text, error != 0 ? ": " : "",
                  error != 0 ? snd_strerror(error) : "");
    t_messageLog(message);
}

// ALSA's messages of this thread go to log while the scope lasts.
class AlsaMessages {
public:
    explicit AlsaMessages(MessageLog log)
        : previousLog_(t_messageLog), previousHandler_(snd_lib_error_set_local(&RouteAlsaMessage))
    {
        t_messageLog = log;
    }
    ~AlsaMessages()
    {
        snd_lib_error_set_local(previousHandler_);
        t_messageLog = previousLog_;
    }
    AlsaMessages(const AlsaMessages&) = delete;
    AlsaMessages& operator=(const AlsaMessages&) = delete;

private:
    MessageLog previousLog_;
    snd_local_error_handler_t previousHandler_;
};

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
    AlsaSink(snd_pcm_t* pcm, MessageLog log) : pcm_(pcm), log_(log) {}
    ~AlsaSink() override
    {
        AlsaMessages messages(log_);
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    bool Write(const std::int16_t* frames, std::size_t count, const std::atomic<bool>& stop) override
    {
        AlsaMessages messages(log_);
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
        AlsaMessages messages(log_);
        // snd_pcm_drain of a non-blocking stream only starts the drain.
        if (snd_pcm_drain(pcm_) != -EAGAIN)
            return;
        while (!stop.load() && snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING)
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs / 4));
    }

private:
    snd_pcm_t* pcm_;
    MessageLog log_;
};

}  // namespace

std::unique_ptr<SoundSink> MakeNullSink() { return std::make_unique<NullSink>(); }

std::unique_ptr<SoundSink> OpenSoundSink(MessageLog log)
{
    AlsaMessages messages(log);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return MakeNullSink();
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kRate, 1, kLatencyUs) <
        0) {
        snd_pcm_close(pcm);
        return MakeNullSink();
    }
    return std::make_unique<AlsaSink>(pcm, log);
}

}  // namespace Sound
