// The session's audio operations: grabbing a track of the CD in the read
// recorder into an encoded file, playing a track of it on the sound output,
// and playing an audio file through the player library.
#include <memory>

#include "api/session/ImagePathCheck.h"
#include "api/session/Quillon.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/MMDevice.h"
#include "engine/audio/AudioGrabbingTask.h"
#include "engine/audio/AudioTrackPlayTask.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"
#include "projects/audio/PlayerLibrary.h"

namespace NewSDK {

int Quillon::GrabAudioTrack(const AudioGrabRecord& record, int track, const KString& path)
{
    return Locked([&]() -> int {
        // Tags from an entry the host does not hold are refused before
        // anything is read.
        const bool networkTags = record.TagSource == Projects::kTagsFromNetwork ||
                                 record.TagSource == Projects::kTagsNetworkThenCDText ||
                                 record.TagSource == Projects::kTagsCDTextThenNetwork;
        if (networkTags && !networkTags_.Find(record.NetworkTagsHandle, nullptr)) {
            Logger()->LogFormat(LogLevel::Normal,
                                "Error: the grab asks for the tags of network tags handle %d, which is unknown.",
                                static_cast<int>(record.NetworkTagsHandle));
            return static_cast<int>(Result::InvalidHandle);
        }
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenReadyReadRecorder(&recorder))
            return code;
        const auto number = static_cast<std::uint16_t>(track);
        DrvLib::TrackInfo info;
        if (const int code = DrvLib::GetTrackInfo(*recorder, static_cast<std::int16_t>(number), &info,
                                                  DrvLib::TrackInfoFlags::kAll))
            return code;
        if (info.mode != DrvLib::kTrackModeAudio)
            return Result::NotAllowed;
        if (const int code = CheckJobOutputs({path}, *Logger()))
            return code;
        // A second handle, for stopping the disc after the grab.
        std::unique_ptr<DrvLib::MMDevice> stopHandle(deviceManager_.OpenReadDevice());
        return StartTaskJob(std::move(recorder),
                            CreateAudioGrabbingTask(record, number, path, &callBacks_, this, std::move(stopHandle)),
                            true);
    });
}

int Quillon::PlayAudioTrack(int track)
{
    return Locked([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenReadyReadRecorder(&recorder))
            return code;
        return StartTaskJob(std::move(recorder),
                            CreateAudioTrackPlayTask(static_cast<std::uint16_t>(track), &callBacks_), true);
    });
}

int Quillon::PlayAudioFile(const KString& path)
{
    // No session lock: the binding guards its playback, and the file is
    // timed before it plays.
    if (const int refused = RefuseWhenReentered())
        return refused;
    return Translated([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        return Projects::PlayerLibrary::Instance().AudioFilePlay(path, Logger());
    });
}

int Quillon::AudioFileStop()
{
    // No session lock: the binding guards its playback with a lock of its own.
    return Translated([&]() -> int { return Projects::PlayerLibrary::Instance().AudioFileStopPlayback(); });
}

}  // namespace NewSDK
