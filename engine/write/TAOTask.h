// TAOTask: the track-at-once write task. The tasks of the media kinds share
// one preparation, one finish and one clean-up and differ in how the write
// parameters page (mode page 05h) is filled, how the medium is examined and
// the track prepared, how often the drive buffer is polled, how the drive's
// cache is flushed and how the medium is closed.
//
// A test write sends the real data with the page's test-write bit set, so the
// recorder runs the whole write without recording. Where the medium or the
// recorder has no test writing (the bit is not kept), the task refuses with
// Result::NotSupported (143) before it changes anything; a test write never
// becomes a real one.
//
// Post-burn steps and the closing of the medium follow only a packet loop
// that ended without error: after a failure or an abort the partial session
// is flushed but left open, so it never hides an intact older session. A
// refused flush or closing (of the medium, or of a track of a multi-track
// session) fails the task with the recorder's code: the burn succeeds only
// when all of it is on the medium and closed as asked.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/postburn/PostBurnTasks.h"
#include "engine/write/WriteTaskBase.h"
#include "formats/mmc/ModePages.h"

namespace Projects {

class TAOTask : public WriteTaskBase {
public:
    // Takes the cacher and the post-burn list (may be null) over.
    TAOTask(ICacher* cacher, const WriteParams& params, CallBacks* sink, PostBurnTasks* postBurn);
    ~TAOTask() override;

    // Expected seconds of the closing: CD 360 / x for a first session, else
    // 180 / x (x = speed / 176.4); DVD-R and DVD-RW sequential from the space
    // left to pad; other DVD 0; Blu-ray 10. 0 for a speed of 0.
    static int EstimateCloseSeconds(MediumType medium, std::uint64_t size, bool firstSession, std::uint32_t speed);
    // Drive-buffer poll interval of DVD writing by speed.
    static int DVDBufferPollInterval(std::uint32_t speed);

    static constexpr float kMinClosingShare = 0.02f;
    static constexpr float kMaxClosingShare = 0.2f;

    std::uint16_t GetTrackNumber() const { return trackNumber_; }

protected:
    void Prepare() override;
    bool Finish() override;
    bool Done() override;
    void BeginBurn(const CacheBlock& first) override;
    // The closing's expected time against the writing's, at least
    // kMinClosingShare so that the closing shows, at most kMaxClosingShare.
    float ClosingShare() override;

    // What the media kinds do differently.
    virtual void CloseMedium() = 0;
    // 0, or the result code of the recorder's refusal: data it did not
    // write from its cache are not on the disc.
    virtual int FlushCache() = 0;
    virtual int BufferPollInterval(std::uint32_t speed) = 0;
    virtual void CheckMedium() {}
    virtual void PrepareTrack(std::uint32_t speed) { (void)speed; }
    virtual void FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType medium,
                                 DrvLib::WriteParametersPage& page) = 0;
    // Reads, fills and writes back page 05h; false when a command failed.
    // Records whether the recorder kept the test-write bit.
    virtual bool SetWriteParams();

    // DVD and Blu-ray flush: SYNCHRONIZE CACHE with the immediate bit, then
    // the completion wait; FlushCache's result.
    int FlushCacheImmediate();
    // The data's size in 2048-byte sectors, rounded up.
    std::uint32_t DataSectors();
    // Logs line and reserves the data's size as the track (DVD-R, DVD-RW at
    // once); not in a test write, since the drive records a reservation.
    void ReserveTrackForData(const KString& line, const char* failureText);
    // Closes with CLOSE TRACK/SESSION; on failure logs failureText and the
    // sense, fails the task with the refusal's code and answers false.
    bool CloseTrackDVD(std::uint8_t function, std::uint16_t number, const char* failureText);
    // The flush of the clean-up (and of a closed track): 0, or the refusal's
    // code, which also fails the task.
    int FlushWritten();
    // Write parameters and read speed back to neutral values; the head back
    // to the start when rewind is set.
    void RestoreNeutral(bool rewind);
    bool IsMultisession() const { return !params_.finalize; }

    std::uint16_t trackNumber_ = 0;
    std::unique_ptr<PostBurnTasks> postBurn_;
    bool testWriteKept_ = false;

private:
    void ApplyCommonSettings(DrvLib::WriteParametersPage& page) const;
    void RefuseTestWrite(const char* reason) const;
};

}  // namespace Projects
