// WaveOut: the waveform audio output that the CD track player expects of
// the system (Windows' waveOut), over the sound output of platform/sound:
// ALSA's "default" device, or the silent sink that keeps real time where
// there is none. CD-DA PCM only (44100 Hz, 16-bit, two channels).
//
// Buffers are queued, not copied: each stays the caller's and must stay
// valid until its done notification. An output thread plays the buffers in
// order and notifies done for each once it is played, or at once for every
// buffer still queued when Reset drops them.
//
// Threads: Write, Reset and GetPlayedBytes come from the caller's thread;
// the done notification runs on the output thread and must only signal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sound/SoundSink.h"

namespace Platform {

class WaveOut {
public:
    using DoneNotification = std::function<void()>;

    // The output over sink (null: the system's sound output).
    explicit WaveOut(DoneNotification done, std::unique_ptr<Sound::SoundSink> sink = nullptr);
    // Resets and ends the output thread.
    ~WaveOut();
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // Queues bytes (whole frames) of data for playing.
    void Write(const std::uint8_t* data, std::size_t bytes);
    // Stops playing at once and drops every queued buffer (each notified done).
    void Reset();
    // Waits until the device has played what it was given (the buffers
    // already notified done); a Reset from another thread ends the wait.
    void Drain();
    // Bytes played since the output was opened.
    std::uint64_t GetPlayedBytes() const;

private:
    struct Buffer {
        const std::uint8_t* data;
        std::size_t bytes;
    };

    void Output();

    DoneNotification done_;
    std::unique_ptr<Sound::SoundSink> sink_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Buffer> queue_;
    bool playing_ = false;  // the front buffer is being played
    bool closing_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> played_{0};
    std::thread thread_;
};

}  // namespace Platform
