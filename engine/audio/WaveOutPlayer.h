// WaveOutPlayer: plays CD-DA PCM (44100 Hz, 16-bit, two channels) on the
// waveform audio output through a ring of equal buffers. A semaphore counts
// the free buffers: a buffer is taken before it is first filled, queued on
// the output when full, and given back by the output's done notification.
//
// The output never keeps a buffer for ever from the player's point of view:
// every wait for a free buffer is bounded (kBufferWaitMs), so a stuck output
// makes Write take fewer bytes and Flush return instead of hanging.
//
// Threads: every operation on one thread (the play job's); the output's
// done notification, on the output thread, only releases the semaphore.
#pragma once

#include <cstdint>
#include <memory>
#include <semaphore>
#include <vector>

#include "platform/WaveOut.h"

namespace Projects {

class WaveOutPlayer {
public:
    // How long a write or flush waits for the output to give a buffer back.
    static constexpr int kBufferWaitMs = 10000;

    // count buffers of bufferBytes each (whole frames), on sink (null: the
    // system's sound output); waits for a free buffer at most bufferWaitMs.
    WaveOutPlayer(int count, int bufferBytes, std::unique_ptr<Sound::SoundSink> sink = nullptr,
                  int bufferWaitMs = kBufferWaitMs);
    ~WaveOutPlayer();
    WaveOutPlayer(const WaveOutPlayer&) = delete;
    WaveOutPlayer& operator=(const WaveOutPlayer&) = delete;

    // The bytes taken: all of length, those left in a partly filled buffer
    // included; fewer when no buffer came free in time.
    int Write(const std::uint8_t* data, int length);
    // Whole seconds played.
    std::uint32_t GetPosition() const;
    // Stops at once; a partly filled buffer is dropped.
    void Reset();
    // Queues a partly filled buffer, then waits until every buffer has been
    // played (bounded like Write).
    void Flush();

private:
    struct Slot {
        std::vector<std::uint8_t> data;
        std::uint32_t filled = 0;
    };

    bool TakeBuffer();
    void QueueCurrent();

    int bufferWaitMs_;
    std::counting_semaphore<> free_;
    std::vector<Slot> slots_;
    std::uint32_t current_ = 0;
    bool needBuffer_ = true;
    // Declared last: destroyed first, so that its thread never releases a
    // destroyed semaphore.
    std::unique_ptr<Platform::WaveOut> output_;
};

}  // namespace Projects
