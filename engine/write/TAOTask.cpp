/*
 * Prepares, finishes and cleans up a track-at-once burn; the packet loop itself is the base
 * class's Burn. WriteTaskBase::Run calls Prepare to ready the recorder, ClosingShare to weigh
 * closing against writing, and after the loop Finish to flush and close and Done to restore. The
 * steps talk through shared state: Prepare stores the reported speed and the start address, which
 * the closing estimates read later, and errorCode_ decides in Finish how much of the closing still
 * happens. Prepare throws its failures, while Finish records them in errorCode_.
 */
#include "engine/write/TAOTask.h"

#include <algorithm>
#include <cstring>

#include "devices/media/DiscStructure.h"
#include "devices/media/WriteParameters.h"
#include "devices/recorder/MMDevice.h"
#include "engine/jobs/TaskListProgress.h"
#include "events/sink/CallBacks.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

TAOTask::TAOTask(ICacher* cacher, const WriteParams& params, CallBacks* sink, PostBurnTasks* postBurn)
    : WriteTaskBase(cacher, params, sink), postBurn_(postBurn)
{
}

TAOTask::~TAOTask() = default;

int TAOTask::EstimateCloseSeconds(MediumType medium, std::uint64_t size, bool firstSession, std::uint32_t speed)
{
    if (speed == 0)
        return 0;
    if (medium.IsCD()) {
        // At speed 1764, x is 10, so a first session is expected to close in 36 seconds and a
        // later one in 18.
        const double x = speed / 176.4;
        return static_cast<int>((firstSession ? 360.0 : 180.0) / x);
    }
    if (medium == MediumType::kDVDR || medium == MediumType::kDVDRWSequential) {
        // The drive pads a DVD-R session to its minimum size when closing.
        const std::int64_t left = 1228800 - static_cast<std::int64_t>(size / 1024);
        // Seconds of padding at 1385 KB/s, at least 90, which the next line scales to the actual
        // speed. 1 GiB of data leaves 180224 KB, which gives 130, and at 2770 KB/s 65 seconds.
        // Data past the minimum size makes left negative, so the arithmetic has to stay signed for
        // the lower bound to take over.
        const std::int64_t d = std::max<std::int64_t>(left / 1385, 90);
        return static_cast<int>(static_cast<double>(d) / (speed / 1385.0));
    }
    if (medium.IsBD())
        return 10;
    return 0;
}

// 1385 gives 5, 2770 gives 14 and 5540 gives 27. The ranges have gaps: a speed between them, such
// as 2000, gets 40 just as one above them all does.
int TAOTask::DVDBufferPollInterval(std::uint32_t kbPerSecond)
{
    const Speed s(kbPerSecond);
    if (s >= Speed(1200) && s < Speed(1600))
        return 5;
    if (s > Speed(2400) && s < Speed(2900))
        return 14;
    if (s > Speed(3000) && s < Speed(3800))
        return 14;
    if (s > Speed(4000) && s < Speed(6500))
        return 27;
    return 40;
}

void TAOTask::RefuseTestWrite(const char* reason) const
{
    LogFormat("Test write refused: %s", reason);
    throw KException(Result::NotSupported);
}

void TAOTask::Prepare()
{
    Log(KString("TAO job: preparing for burn"));
    const DrvLib::DeviceInfo& info = device_->GetDeviceInfo();
    Log(KString("Device: ") + info.path + " " + info.vendor + " " + info.product + " " + info.revision);
    // Asked before the speed and the write parameters are set below, so a refusal here comes ahead
    // of both.
    if (params_.testWrite && !DrvLib::CanTestWrite(*device_, medium_))
        RefuseTestWrite("the medium or the recorder has no test writing");

    device_->Rewind();
    if (medium_ != MediumType::kDVDRAM && !device_->SetWriteSpeed(Speed(params_.writeSpeed))) {
        Log(KString("Error setting write speed: device reported error ") + LastSense().ToText(), LogLevel::Error);
        ThrowSense(nullptr);
    }
    if (!device_->WaitForReady(10000, 1000))
        Log(KString("Wait timeout exceeded"), LogLevel::Warning);
    ResolveStartAddress();
    CheckMedium();
    // SetWriteParams can fail before it reaches its own assignment, so the flag starts false: a
    // real write then goes on with a warning, while a test write is refused below.
    testWriteKept_ = false;
    if (!SetWriteParams())
        Log(KString("Error setting write params"), LogLevel::Warning);
    if (params_.testWrite && !testWriteKept_)
        RefuseTestWrite("the recorder does not keep the test-write bit for this medium");
    if (!device_->WaitForReady(10000, 1000))
        Log(KString("Wait timeout exceeded"), LogLevel::Warning);

    std::uint32_t speed = params_.writeSpeed;
    if (!device_->GetCurrentWriteSpeed(&speed)) {
        Log(KString("Error getting write speed: device reported error ") + LastSense().ToText(), LogLevel::Error);
        ThrowSense(nullptr);
    }
    params_.writeSpeed = speed;
    Log(KString("Selected write speed: ") + SpeedText(speed, true));

    trackNumber_ = static_cast<std::uint16_t>(DrvLib::GetSessionCount(*device_) + 1);
    pollInterval_ = BufferPollInterval(speed);
    reportsLeft_ = pollInterval_;
    PrepareTrack(speed);
    // A recorder without OPC (an image file) has nothing to calibrate: its
    // refusal is what the task expects of it.
    if (medium_ != MediumType::kDVDRAM && !params_.testWrite && params_.performOPC && !device_->SendOPC())
        Log(KString("Error performing OPC"), LacksLastCommand() ? LogLevel::Hidden : LogLevel::Warning);
    if (sink_ != nullptr) {
        Log(sink_->FormatText(501, medium_.GetName().GetAnsi(), SpeedText(speed, false).GetAnsi()));
        if (params_.testWrite)
            Log(sink_->GetTextString(504));
    }
    Log(KString("TAO job: preparing for burn completed"));
}

void TAOTask::ApplyCommonSettings(DrvLib::WriteParametersPage& page) const
{
    page.SetSessionFormat(0);
    page.ClearReservedAndApplicationCode();
    if (!params_.testWrite)
        page.SetTestWrite(false);  // a real write is never a simulation
    page.SetPacketSize(0);
    page.SetAudioPauseLength(150);
}

bool TAOTask::SetWriteParams()
{
    LogBlock({KString("Setting write parameters:"), KString::FromFormat("TestWrite = %d", params_.testWrite ? 1 : 0),
              KString::FromFormat("Underrun Protection = %d", params_.underrunProtection ? 1 : 0),
              KString::FromFormat("Multisession = %d", IsMultisession() ? 1 : 0),
              KString::FromFormat("Session Format = %d", 0)});
    DrvLib::WriteParametersPage page;
    if (!device_->GetWriteParams(page.raw))
        return false;
    // The shared fields go in first, so that FillWriteParams, which is told the medium, has the
    // last word on the page.
    ApplyCommonSettings(page);
    FillWriteParams(params_.testWrite, params_.underrunProtection, IsMultisession(), medium_, page);
    // The page is read back because a recorder may accept it and still drop the test-write bit;
    // testWriteKept_ has to reflect what the recorder holds, not what was sent.
    if (!device_->SetWriteParams(page.raw) || !device_->GetWriteParams(page.raw))
        return false;
    testWriteKept_ = params_.testWrite && page.TestWrite();
    return true;
}

void TAOTask::BeginBurn(const CacheBlock&) { sectorsOffered_ = 0; }

float TAOTask::ClosingShare()
{
    const std::uint64_t size = GetSize();
    const double closing = EstimateCloseSeconds(medium_, size, cacheStart_ == 0, params_.writeSpeed);
    // The speed is in units of 1000 bytes a second (176.4 for CD 1x).
    const double writing = params_.writeSpeed == 0 ? 0.0 : static_cast<double>(size) / (params_.writeSpeed * 1000.0);
    // Writing 700000000 bytes as a first CD session at speed 1764 takes about 397 seconds and
    // closing 36, a share of 0.083. A burn of 10000000 bytes would give 0.86 and is cut to 0.2; a
    // speed of 0 makes both times 0 and ends at 0.02.
    const double share = closing > 0.0 ? closing / (closing + writing) : 0.0;
    return static_cast<float>(std::clamp<double>(share, kMinClosingShare, kMaxClosingShare));
}

bool TAOTask::Finish()
{
    // Only a complete write is closed and followed by its post-burn steps.
    const bool written = errorCode_ == 0;
    if (written) {
        if (progress_ != nullptr)
            progress_->PhaseDone(this);
        const int seconds = EstimateCloseSeconds(medium_, GetSize(), cacheStart_ == 0, params_.writeSpeed);
        // Half as much again as the estimate, so 36 seconds become 54; with no estimate the
        // generator already in place stays.
        const int expected = static_cast<int>(seconds * 1.5);
        if (expected != 0)
            SetProgressGenerator(CreateIntelligentProgressGenerator(expected));
        // A failed step also blocks CloseMedium further down, because it sets errorCode_; the
        // flush still runs.
        if (postBurn_ && !params_.testWrite && !postBurn_->Run(device_)) {
            Log(KString("Post-burn steps failed"));
            errorCode_ = Result::WriteError;
        }
    }
    // Flushed whatever happened before; an earlier error keeps its place over a refused flush.
    const int flushed = FlushCache();
    if (errorCode_ == 0)
        errorCode_ = flushed;
    if (errorCode_ == 0 && !params_.testWrite)
        CloseMedium();
    WaitForCompletion();
    // Checked after the wait, since WaitForCompletion can itself fail the task on a timeout, and
    // full progress would then be wrong.
    if (errorCode_ == 0 && progress_ != nullptr)
        progress_->Report(1.0f, 0.0f, 0.0f, 0.0, 0.0, this);
    if (params_.closeAndRestore) {
        RestoreNeutral(medium_ != MediumType::kDVDRAM);
        std::uint8_t info[DrvLib::kDiscInformationSize];
        device_->ReadDiscInformation(info);
        device_->TestUnitReady(5000);
    }
    return true;
}

// Run takes errorCode_ only after this returns, so a flush refused here still fails the task.
bool TAOTask::Done()
{
    if (params_.closeAndRestore) {
        // The flush waits for the recorder (no IMMED): nothing is left to
        // wait for before the neutral settings go back.
        FlushWritten();
        RestoreNeutral(true);
        device_->WaitForReady(1000, 100);
        device_->TestUnitReady(5000);
        Log(KString("TAO job finished"));
    }
    return true;
}

void TAOTask::RestoreNeutral(bool rewind)
{
    DrvLib::SetupWriteParameters(*device_, false, false, false, MediumType(MediumType::kCDROM), 8, KString(),
                                 KString());
    std::uint32_t readSpeed = 0;
    device_->GetMaxReadSpeed(&readSpeed);
    device_->SetReadSpeed(Speed(readSpeed));
    if (rewind)
        device_->Rewind();
}

int TAOTask::FlushWritten() { return device_->FlushCache(300000, false) ? 0 : RefusedFlush(); }

int TAOTask::FlushCacheImmediate()
{
    // The refusal is judged before the wait, because RefusedFlush reads the sense of the last
    // command and WaitForCompletion sends new ones.
    const int result = device_->FlushCache(1800000, true) ? 0 : RefusedFlush();
    WaitForCompletion();
    return result;
}

std::uint32_t TAOTask::DataSectors() { return static_cast<std::uint32_t>((GetSize() + 2047) / 2048); }

void TAOTask::ReserveTrackForData(const KString& line, const char* failureText)
{
    if (params_.testWrite) {
        // A reservation is recorded on the disc even in a test write.
        Log(KString("Test write: no track is reserved"));
        return;
    }
    Log(line);
    // A refused reservation is only logged; preparation goes on without it.
    if (!device_->ReserveTrack(DataSectors(), false))
        Log(KString(failureText) + LastSense().ToText());
}

bool TAOTask::CloseTrackDVD(std::uint8_t function, std::uint16_t number, const char* failureText)
{
    if (device_->CloseTrackDVD(function, number))
        return true;
    FailClosing(failureText);
    return false;
}

}  // namespace Projects
