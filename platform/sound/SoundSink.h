// SoundSink: where a play on the sound output (the player library's, or the
// SDK's own play of a CD track) sends its PCM (44100 Hz, two
// channels, 16-bit). AlsaSink plays on ALSA's "default" device; where that
// cannot be opened (no sound card, no sound server) NullSink takes the PCM
// at the pace of real time and plays nothing. Every wait of a sink ends
// within a tenth of a second once the stop flag is set.
//
// ALSA's own messages about what it cannot do (a missing card, an unknown
// device) never reach the process's standard error: while a sink calls ALSA
// they go to the sink's message log, one line each, or nowhere. The route
// is ALSA's handler of the calling thread only, so a host's own ALSA
// handler and its other threads are left alone (a host that installed a
// process-wide handler of its own gets the messages there).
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

// Receives one of ALSA's messages as a line of text.
using MessageLog = void (*)(const char* line);

// The ALSA sink, or the null sink when ALSA's default device cannot be used;
// ALSA's messages go to log (null: nowhere).
std::unique_ptr<SoundSink> OpenSoundSink(MessageLog log = nullptr);

// A sink that plays nothing and keeps real time.
std::unique_ptr<SoundSink> MakeNullSink();

}  // namespace Sound
