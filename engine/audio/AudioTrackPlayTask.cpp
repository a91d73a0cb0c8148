/*
 * Streams a track from the disc reader to the sound output one sector at a time, on the thread
 * that calls Run. Play queries the track, opens the player and then the reader, copies sector
 * after sector, waits until the player nears the end, and flushes. Failures travel as exceptions,
 * which Run turns into result codes. Abort just sets a flag, so a stop takes effect when Play next
 * tests it: before each sector, at each drain step and after the flush.
 */
#include "engine/audio/AudioTrackPlayTask.h"

#include <algorithm>
#include <vector>

#include "devices/media/DiscStructure.h"
#include "devices/recorder/MMDevice.h"
#include "engine/audio/WaveOutPlayer.h"
#include "events/sink/CallBacks.h"
#include "formats/cd/SectorForms.h"
#include "foundation/KException.h"
#include "foundation/KThread.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

constexpr int kPlayerBuffers = 5;
constexpr std::uint32_t kSectorsPerSecond = 75;
// The drain wait ends this many sectors (a little over a second) before
// the end; the flush plays the rest.
constexpr std::uint32_t kDrainMargin = 76;
constexpr int kDrainStepMs = 35;
constexpr std::uint8_t kPlayRetries = 20;

}  // namespace

AudioTrackPlayTask::AudioTrackPlayTask(std::uint16_t track, CallBacks* sink, SinkFactory sound)
    : sink_(sink), track_(track), sound_(std::move(sound))
{
}

int AudioTrackPlayTask::Run(DrvLib::MMDevice* device)
{
    device_ = device;
    try {
        Play();
        return 0;
    } catch (const KException& e) {
        return e.GetCode();
    } catch (...) {
        return Result::UnknownError;
    }
}

void AudioTrackPlayTask::Report(std::uint32_t played, std::uint32_t length)
{
    // The player's position may round past the track's end.
    played = std::min(played, length);
    // A length of 0 reports 1.0 instead of dividing by zero; otherwise 150 of 300 sectors gives
    // 0.5.
    if (sink_ != nullptr)
        sink_->OnProcess(length != 0 ? static_cast<float>(played) / static_cast<float>(length) : 1.0f, 0.0f, 0.0f,
                         played * static_cast<double>(DrvLib::CdSector::kBytes),
                         length * static_cast<double>(DrvLib::CdSector::kBytes));
}

void AudioTrackPlayTask::Fail(WaveOutPlayer& player, int code)
{
    player.Reset();
    throw KException(code);
}

void AudioTrackPlayTask::Play()
{
    if (device_ == nullptr)
        throw KException(Result::GeneralError);
    DrvLib::TrackInfo info;
    // The mode is looked at only when the query returned 0, since info is not filled in reliably
    // before that.
    if (QueryTrack(*device_, track_, &info) != 0 || info.mode != DrvLib::kTrackModeAudio)
        throw KException(Result::GeneralError);
    const std::uint32_t length = info.size;
    // GetSize answers 0 until this store. The length is widened first so that the byte count is
    // formed in 64 bits.
    size_.store(std::uint64_t{length} * DrvLib::CdSector::kBytes);

    // Created before the reader, so that a reader that refuses the run still has a player for Fail
    // to reset.
    WaveOutPlayer player(kPlayerBuffers, DrvLib::CdSector::kBytes, sound_ ? sound_() : nullptr);
    std::vector<std::uint8_t> buffer(DrvLib::CdSector::kBytes);
    DrvLib::DiscReaderOptions options;
    options.perSectorRecovery = 1;
    options.readRetryCount = kPlayRetries;
    options.extraTries = kPlayRetries;
    std::unique_ptr<DrvLib::DiscReader> reader;
    try {
        reader = std::make_unique<DrvLib::DiscReader>(device_, info.startSector, length, DrvLib::CdSector::kBytes,
                                                      &options, this);
    } catch (const KException&) {
        Fail(player, Result::GeneralError);
    }

    std::uint32_t read = 0;
    std::uint32_t played = 0;
    while (read < length) {
        if (aborted_.load())
            Fail(player, Result::AbortedByUser);
        // Cleared for each sector, so a read that succeeds without delivering is caught too.
        // Without the zero fill the buffer would still hold the previous sector, which would be
        // heard twice.
        std::uint32_t delivered = 0;
        // A failed read leaves zeros: the sector plays as silence.
        if (!reader->Read(DrvLib::CommandBuffer(buffer.data(), DrvLib::CdSector::kBytes), 1, delivered) ||
            delivered != 1)
            std::fill(buffer.begin(), buffer.end(), 0);
        if (player.Write(buffer.data(), DrvLib::CdSector::kBytes) != static_cast<int>(DrvLib::CdSector::kBytes))
            Fail(player, Result::NotAllowed);
        ++read;
        // Seconds played become sectors: 2 seconds are 150. Progress therefore follows what is
        // heard, not what has been read.
        played = player.GetPosition() * kSectorsPerSecond;
        Report(played, length);
    }
    // The first test also keeps the unsigned subtraction from wrapping on short tracks. With 300
    // sectors the wait ends at 224 played; a track of 76 or fewer goes straight to the flush.
    while (length > kDrainMargin && played < length - kDrainMargin) {
        if (aborted_.load())
            Fail(player, Result::AbortedByUser);
        played = player.GetPosition() * kSectorsPerSecond;
        Report(played, length);
        KThread::MSleep(kDrainStepMs);
    }
    player.Flush();
    // An abort that arrived during the flush still ends the job as aborted, not as complete.
    if (aborted_.load())
        Fail(player, Result::AbortedByUser);
    Report(length, length);  // the flush has played it all
}

}  // namespace Projects

Projects::ITask* CreateAudioTrackPlayTask(std::uint16_t track, CallBacks* sink)
{
    // No sound factory is given, so Play hands the player a null sink.
    return new Projects::AudioTrackPlayTask(track, sink);
}
