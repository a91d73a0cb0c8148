// MultiTAOTask: track-at-once writing of several CD tracks (audio, mixed
// mode, Video CD) in one session. A packet never crosses a track boundary;
// each track is closed as its last sector is written, and the next track
// starts at the recorder's next writable address with its own write
// parameters (data block type, ISRC). The session is closed at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/write/CDTAOTask.h"

namespace Projects {

struct TAOTrackInfo {
    static constexpr std::uint8_t kAudio = 0;  // page 05h data block type of 2352-byte audio
    static constexpr std::uint8_t kMode1 = 8;  // and of 2048-byte Mode 1 user data

    explicit TAOTrackInfo(std::uint8_t type = kAudio) : dataBlockType(type) {}

    std::uint32_t sectors = 0;       // sectors still to write (2352-byte for audio)
    std::uint32_t pregap = 0;        // filled by the builders; the task does not read it
    std::uint8_t dataBlockType = 0;  // page 05h data block type; 0 for audio
    KString isrc;                    // empty for none
};

class MultiTAOTask : public CDTAOTask {
public:
    MultiTAOTask(ICacher* cacher, const WriteParams& params, CallBacks* sink, const KString& catalogNumber,
                 const std::vector<TAOTrackInfo>& tracks);

    std::size_t GetCurrentTrack() const { return currentTrack_; }
    // The cacher's bytes and the pauses the recorder writes in front of the
    // audio tracks (RecorderPauseBytes).
    std::uint64_t GetSize() override;

protected:
    bool WritePacket(CacheBlock& block, std::uint32_t& count) override;
    // The write parameters of the current track (SetupWriteParameters).
    bool SetWriteParams() override;
    std::uint64_t RecorderMadeBytes() const override { return pausesWritten_; }

private:
    static constexpr int kClosePollMs = 50;
    static constexpr std::uint32_t kReadyPollTimeoutMs = 5000;

    // The current track is written: close it and move to the next one.
    bool EndTrack();
    // Polls the recorder until the track it is closing is closed.
    void WaitUntilTrackClosed();

    KString catalogNumber_;
    std::vector<TAOTrackInfo> tracks_;
    std::size_t currentTrack_ = 0;
    std::uint64_t pausesWritten_ = 0;  // bytes of the pauses in front of the tracks begun
};

// Bytes of the pauses that the recorder writes of its own in front of the
// tracks written track at once: kTrackAtOnceAudioPause sectors of 2352
// bytes in front of every audio track but the first of the disc. An image
// recorder's BIN holds them too.
std::uint64_t RecorderPauseBytes(const std::vector<TAOTrackInfo>& tracks);

}  // namespace Projects

Projects::ITask* CreateMultiTAOTask(Projects::ICacher* cacher, const Projects::WriteParams& params, CallBacks* sink,
                                    const KString& catalogNumber, const std::vector<Projects::TAOTrackInfo>& tracks);
