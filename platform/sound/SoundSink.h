// SoundSink: where a play on the sound output (the player library's, or the
// SDK's own play of a CD track) sends its PCM (44100 Hz, two
// channels, 16-bit). AlsaSink plays on ALSA's "default" device; where that
// cannot be opened (no sound card, no sound server) NullSink takes the PCM
// at the pace of real time and plays nothing. Every wait of a sink ends
// within a tenth of a second once the stop flag is set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Sound {

// The one PCM form of the sound output: CD-DA.
constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kFrameBytes = 4;

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Plays count frames; false when stopped or when the device fails.
    virtual bool Write(const std::int16_t* frames, std::size_t count, const std::atomic<bool>& stop) = 0;
    // Waits until everything written has been played (or stop is set).
    virtual void Drain(const std::atomic<bool>& stop) = 0;
};

// The ALSA sink, or the null sink when ALSA's default device cannot be used.
std::unique_ptr<SoundSink> OpenSoundSink();

// A sink that plays nothing and keeps real time.
std::unique_ptr<SoundSink> MakeNullSink();

}  // namespace Sound
