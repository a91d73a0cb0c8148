#include "engine/write/MultiTAOTask.h"

#include <algorithm>
#include <cstring>

#include "devices/media/WriteParameters.h"
#include "devices/recorder/MMDevice.h"
#include "formats/cd/SectorForms.h"
#include "foundation/ResultCode.h"

namespace Projects {

MultiTAOTask::MultiTAOTask(ICacher* cacher, const WriteParams& params, CallBacks* sink, const KString& catalogNumber,
                           const std::vector<TAOTrackInfo>& tracks)
    : CDTAOTask(cacher, params, sink), catalogNumber_(catalogNumber), tracks_(tracks)
{
}

namespace {

std::uint64_t PauseBytesInFront(const TAOTrackInfo& track)
{
    return track.dataBlockType == TAOTrackInfo::kAudio
                   ? std::uint64_t{DrvLib::kTrackAtOnceAudioPause} * DrvLib::CdSector::kBytes
                   : 0;
}

}  // namespace

std::uint64_t RecorderPauseBytes(const std::vector<TAOTrackInfo>& tracks)
{
    std::uint64_t bytes = 0;
    for (std::size_t i = 1; i < tracks.size(); ++i)
        bytes += PauseBytesInFront(tracks[i]);
    return bytes;
}

std::uint64_t MultiTAOTask::GetSize() { return CDTAOTask::GetSize() + RecorderPauseBytes(tracks_); }

bool MultiTAOTask::SetWriteParams()
{
    if (currentTrack_ >= tracks_.size())
        return false;
    const TAOTrackInfo& track = tracks_[currentTrack_];
    if (!DrvLib::SetupWriteParameters(*device_, params_.testWrite, params_.underrunProtection, IsMultisession(),
                                      medium_, track.dataBlockType, catalogNumber_, track.isrc))
        return false;
    DrvLib::WriteParametersPage page;
    if (!device_->GetWriteParams(page.raw))
        return false;
    testWriteKept_ = params_.testWrite && page.TestWrite();
    return true;
}

bool MultiTAOTask::WritePacket(CacheBlock& block, std::uint32_t& count)
{
    sectorsOffered_ += block.count;
    if (currentTrack_ >= tracks_.size() || tracks_[currentTrack_].sectors == 0) {
        LogFormat("MultiTAOTask: data beyond the last track at LBA %d", current_);
        errorCode_ = Result::GeneralError;
        return false;
    }
    TAOTrackInfo& track = tracks_[currentTrack_];
    const std::uint32_t n = std::min(count, track.sectors);
    if (!WriteWithRetries(block.data, n, block.sectorSize))
        return false;
    // The rest of the block stays in the cache for the next packet.
    count = n;
    current_ += static_cast<std::int32_t>(n);
    track.sectors -= n;
    return track.sectors != 0 || EndTrack();
}

void MultiTAOTask::WaitUntilTrackClosed()
{
    // CLOSE TRACK returns at once (IMMED); until the track is closed the
    // recorder answers NOT READY, operation in progress (MMC-6 6.3.3), and
    // the next track's address cannot be read.
    const std::int64_t deadline = NowMs() + kCompletionLimitMs;
    while (!device_->TestUnitReady(kReadyPollTimeoutMs) && !aborted_.load() && NowMs() < deadline)
        SleepMs(kClosePollMs);
}

bool MultiTAOTask::EndTrack()
{
    ++currentTrack_;
    const bool more = currentTrack_ < tracks_.size();
    if (!params_.testWrite) {
        // A test write records nothing, so there is no track to close and the
        // next one follows at once.
        // A track whose data did not all reach the medium, or that stays
        // open, fails the session: the next track cannot follow it.
        if (FlushWritten() != 0)
            return false;
        if (!device_->CloseTrackSession(false)) {
            FailClosing("Error closing track: ");
            return false;
        }
        WaitUntilTrackClosed();
        if (more) {
            // The incomplete track.
            DrvLib::TrackInformation info;
            if (!device_->ReadTrackInformation(DrvLib::TrackInformation::kInvisibleTrack, info.raw,
                                               DrvLib::TrackInformation::kByTrack) ||
                !info.NextWritableValid()) {
                Log(KString("Error getting next writable address after a track: ") + LastSense().ToText(),
                    LogLevel::Error);
                FailAtRecorder(Result::NextWritableAddressError);
                return false;
            }
            current_ = static_cast<std::int32_t>(info.NextWritable());
        }
    }
    if (more && !SetWriteParams())
        Log(KString("Error setting write params"), LogLevel::Warning);
    // The recorder begins the next track with its pause.
    if (more)
        pausesWritten_ += PauseBytesInFront(tracks_[currentTrack_]);
    return true;
}

}  // namespace Projects

Projects::ITask* CreateMultiTAOTask(Projects::ICacher* cacher, const Projects::WriteParams& params, CallBacks* sink,
                                    const KString& catalogNumber, const std::vector<Projects::TAOTrackInfo>& tracks)
{
    return new Projects::MultiTAOTask(cacher, params, sink, catalogNumber, tracks);
}
