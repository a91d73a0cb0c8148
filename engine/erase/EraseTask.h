// EraseTask: the job step that empties a rewritable disc so that it can be
// written again. The procedure follows the medium and the quick flag:
//   DVD-RAM   quick: zero the first 544 blocks and two runs near the end;
//             full: zero the whole first track;
//   DVD+RW    format where never formatted, then the quick or full zero fill,
//             then stop background formatting;
//   BD-RE     nothing when empty, else the quick fill or zeros everywhere;
//   others    (CD-RW, DVD-RW) the drive's BLANK, minimal or whole disc.
// It then waits until the recorder has finished, puts the write parameters
// and speeds back to neutral values and queues EraseDone with the result's
// text.
//
// Every zero fill fails with the recorder's error as soon as one write fails;
// an abort ends the erase with Result::AbortedByUser (138); every wait for the
// recorder is bounded and ends on abort.
//
// Threads: Run on the job thread; Abort from another thread (atomic flag).
#pragma once

#include <atomic>
#include <cstdint>

#include "devices/recorder/MediumType.h"
#include "engine/jobs/ITask.h"

class CallBacks;

namespace Projects {

struct EraseParams {
    std::uint32_t quick = 0;           // non-zero (low byte): quick erase
    std::uint32_t writeSpeed = 0;      // KB/s set before erasing
    std::uint32_t reportProgress = 1;  // non-zero: Process events
};

class EraseTask : public ITask {
public:
    // The longest wait for the recorder to finish a BLANK or format (the
    // BLANK command's own time-out).
    static constexpr std::int64_t kBusyLimitMs = 4800000;
    // The longest wait for the recorder to answer again after a fill.
    static constexpr std::int64_t kReadyLimitMs = 300000;

    EraseTask(const EraseParams& params, CallBacks* sink);

    int Run(DrvLib::MMDevice* device) override;
    bool HasChangedMedium() override { return true; }
    std::uint64_t GetSize() override { return 0; }
    void Abort() override { aborted_.store(true); }
    // Every failure but an abort is the recorder's.
    KString GetFailedRecorderName() override { return failedRecorder_; }

    MediumType GetMedium() const { return medium_; }

protected:
    // The whole procedure; throws KException with the result code.
    virtual bool Erase();
    // Waits; tests replace both so that waiting costs no time.
    virtual void SleepMs(int ms);
    virtual std::int64_t NowMs();

private:
    void PrepareDrive();
    void CheckReady();
    void WaitWhileBusy();
    // count blocks of zeros from lba in runs of 16 (count < 32) or 32 blocks;
    // false when no whole run fits. Throws on a failed write or an abort.
    bool WriteZeros(std::uint32_t count, std::uint32_t lba, bool report);
    bool QuickWipe(std::uint32_t run);
    bool WipeDVDRAM();
    bool EraseDVDPlusRW();
    bool QuickEraseDVDPlusRW();
    void FormatUnformattedDiscs();
    bool EraseBDRE();
    // Repeats READ DISC INFORMATION until the recorder answers.
    void WaitForDiscInformation();
    // Repeats the readiness wait until the recorder is ready.
    void WaitUntilReady();
    std::uint32_t FirstTrackSize();
    void Report(float fraction);
    void CheckAbort();
    [[noreturn]] void ThrowSense(DrvLib::MMDevice* device) const;
    void NeutralSettings();

    CallBacks* sink_;
    EraseParams params_;
    DrvLib::MMDevice* device_ = nullptr;
    MediumType medium_;
    std::uint32_t currentSpeed_ = 0;
    std::atomic<bool> aborted_{false};
    KString failedRecorder_;
};

}  // namespace Projects

// A new erase task (owned by the caller, who hands it to a TaskList).
Projects::ITask* CreateEraseTask(const Projects::EraseParams& params, CallBacks* sink);
