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
    explicit TAOTrackInfo(std::uint8_t type = 0) : dataBlockType(type) {}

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

protected:
    bool WritePacket(CacheBlock& block, std::uint32_t& count) override;
    // The write parameters of the current track (SetupWriteParameters).
    bool SetWriteParams() override;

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
};

}  // namespace Projects

Projects::ITask* CreateMultiTAOTask(Projects::ICacher* cacher, const Projects::WriteParams& params, CallBacks* sink,
                                    const KString& catalogNumber, const std::vector<Projects::TAOTrackInfo>& tracks);
