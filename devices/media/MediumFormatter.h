// MediumFormatter: formats a rewritable or pseudo-overwrite medium right
// before a write task uses it: a DVD-RW into restricted overwrite, a BD-R into
// one of its recording modes, a BD-RE and a DVD+RW. Each operation announces
// the start and the end through the event sink, sets write speed and write
// parameters, waits until the drive is ready, sends one FORMAT UNIT (MMC-6
// 6.5) and, except for the DVD+RW which formats in the background, waits
// until the drive has finished.
//
// The wait polls at once, then about once a second for at most
// kWaitLimitMs, reports the progress the drive gives in its NOT READY sense
// (SPC-4 4.5.2.4.2) and stops early when the abort check says so.
#pragma once

#include "devices/recorder/MMDevice.h"
#include "devices/recorder/Speed.h"
#include "foundation/KString.h"
#include "foundation/ResultCode.h"

#include <cstdint>
#include <functional>

class CallBacks;

namespace DrvLib {

class MediumFormatter {
public:
    static constexpr uint32_t kPollIntervalMs = 1000;
    static constexpr uint32_t kWaitLimitMs = 3u * 60 * 60 * 1000;  // a full BD-RE format takes hours

    explicit MediumFormatter(CallBacks* events) : events_(events) {}
    virtual ~MediumFormatter() = default;

    // Asked between polls; true ends the wait with Result::AbortedByUser.
    void SetAbortCheck(std::function<bool()> aborted) { aborted_ = std::move(aborted); }
    // Called with the fraction done (0 to 1) whenever the drive reports one.
    void SetProgressHandler(std::function<void(float)> progress) { progress_ = std::move(progress); }

    // 0, or Result::FormatDvdPlusRwError (161) (not ready in time, not
    // formattable, FORMAT UNIT refused), Result::AbortedByUser (138) aborted.
    int FormatDVDRW(MMDevice& device, const Speed& speed, MediumType type);
    // mode: 0 SRM+POW, 1 SRM-POW, 2 RRM; another mode throws KException(Result::GeneralError) before anything is sent.
    int FormatBDR(MMDevice& device, const Speed& speed, int mode);
    int FormatBDRE(MMDevice& device, const Speed& speed);
    // 0, Result::FormatDvdPlusRwError (161), or SenseToErrorCode of a refused
    // FORMAT UNIT.
    int FormatDVDPlusRW(MMDevice& device, const Speed& speed);

    void SetSpeedAndWriteParameters(MMDevice& device, const Speed& speed, MediumType type);
    // Polls READ DISC INFORMATION while the drive answers LOGICAL UNIT NOT
    // READY: 0 when it stopped, Result::FormatDvdPlusRwError (161) when the
    // limit passed, Result::AbortedByUser (138) when aborted.
    int WaitWhileFormatting(MMDevice& device);

protected:
    virtual void Sleep(uint32_t ms);

private:
    void Announce(int textId, const KString& name);
    // Announce, unit ready, speed and parameters as each operation asks.
    bool WaitUntilReady(MMDevice& device);
    int FormatAndWait(MMDevice& device, uint8_t formatType, uint8_t subType, uint32_t blocks, uint16_t parameter,
                      const KString& name, bool* formatted);

    CallBacks* events_;
    std::function<bool()> aborted_;
    std::function<void(float)> progress_;
};

// "BD-R " followed by "SRM+POW", "SRM-POW" or "RRM".
void FormatBDRecordingModeName(KString* out, int mode);

}  // namespace DrvLib
