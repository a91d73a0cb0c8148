// AudioTrackPlayTask: plays one audio track of the CD in the recorder on the
// sound output, sector by sector through a WaveOutPlayer, reporting the
// share played as the job's progress. It changes nothing on the disc;
// unreadable sectors play as the zeros the disc reader delivers.
//
// Result codes: Result::GeneralError (4) the track cannot be queried, is no
// audio track, the sound output cannot be opened or the reader refuses the
// run; Result::NotAllowed (1) the player took fewer bytes than offered (the
// output stopped giving buffers back); Result::AbortedByUser (138) aborted
// (silence at once); Result::UnknownError (101) any other failure. The
// recorder is named as the error device for a refused track query.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "devices/reader/DiscReader.h"
#include "engine/readback/ReadbackTask.h"
#include "platform/sound/SoundSink.h"

class CallBacks;

namespace Projects {

class WaveOutPlayer;

class AudioTrackPlayTask : public ReadbackTask, public DrvLib::IReadErrorsCallBacks {
public:
    // The sound output of a play; null: the system's.
    using SinkFactory = std::function<std::unique_ptr<Sound::SoundSink>()>;

    AudioTrackPlayTask(std::uint16_t track, CallBacks* sink, SinkFactory sound = nullptr);

    int Run(DrvLib::MMDevice* device) override;
    std::uint64_t GetSize() override { return size_.load(); }
    void Abort() override { aborted_.store(true); }

    // Unreadable sectors play as zeros.
    void OnRunReadError(std::uint32_t, std::uint32_t) override {}
    void OnSectorUnreadable(std::uint32_t sector) override { OnRunReadError(sector, 0); }

private:
    void Play();
    // Process with the bytes of played of length sectors.
    void Report(std::uint32_t played, std::uint32_t length);
    // Throws KException code after silencing the player.
    [[noreturn]] static void Fail(WaveOutPlayer& player, int code);

    CallBacks* sink_;
    std::uint16_t track_;
    DrvLib::MMDevice* device_ = nullptr;
    std::atomic<bool> aborted_{false};
    std::atomic<std::uint64_t> size_{0};
    SinkFactory sound_;
};

}  // namespace Projects

// A new task owned by the caller.
Projects::ITask* CreateAudioTrackPlayTask(std::uint16_t track, CallBacks* sink);
