/*
 * Empties a rewritable disc by the method its medium type calls for. Run wraps Erase, which
 * prepares the drive, fills, formats or blanks the disc, waits for the recorder and resets its
 * settings. PrepareDrive must come first, since it sets the medium that selects the method and the
 * speed the formatter gets. Failures deep in the helpers travel as KException up to Run, which
 * turns them into a result code. An abort is only a flag, polled between commands and in the
 * waiting loops.
 */
#include "engine/erase/EraseTask.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "devices/media/MediaInfo.h"
#include "devices/media/MediumFormatter.h"
#include "devices/media/WriteParameters.h"
#include "devices/multi/MultiDevice.h"
#include "devices/recorder/DiscState.h"
#include "devices/recorder/IMultiDevice.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "engine/write/MediumCheck.h"
#include "events/sink/CallBacks.h"
#include "foundation/ByteOrder.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

constexpr std::uint32_t kQuickWipeBlocks = 544;  // the file-system area a reader looks at first

// SPC-4 4.5.2.4.3: 02/04/04 format, 02/04/07 operation, 02/04/08 long write
// in progress.
bool IsOperationInProgress(const SenseCode& sense)
{
    return (sense.key & 0x0F) == 0x02 && sense.asc == 0x04 &&
           (sense.ascq == 0x04 || sense.ascq == 0x07 || sense.ascq == 0x08);
}

}  // namespace

EraseTask::EraseTask(const EraseParams& params, CallBacks* sink) : sink_(sink), params_(params) {}

int EraseTask::Run(DrvLib::MMDevice* device)
{
    device_ = device;
    int result = 0;
    try {
        Erase();
    } catch (const KException& e) {
        result = e.GetCode();
        if (result != Result::AbortedByUser)
            failedRecorder_ = device_->GetName();
    } catch (const std::exception&) {
        result = Result::UnknownError;
    } catch (...) {
        result = Result::UnknownError;
    }
    // The erase's last report is whole, also from a recorder that gave no
    // progress of its own.
    if (result == 0)
        Report(1.0f);
    // Queued on success, failure and abort alike, and after the last progress report.
    if (sink_ != nullptr)
        sink_->QueueEraseDone(result == 0 ? KString("") : sink_->ResultText(result));
    return result;
}

bool EraseTask::Erase()
{
    if (sink_ != nullptr) {
        const KString text = sink_->GetTextString(604);
        if (!text.IsEmpty())
            sink_->QueueInfoText(text, 0);
    }
    PrepareDrive();
    // Only the low byte counts: 1 is quick, while 0x100 masks to 0 and gives a full erase.
    const bool quick = (params_.quick & 0xFF) != 0;
    bool done = false;
    switch (medium_.GetEraseMethod()) {
    case MediumType::EraseMethod::WipeDVDRAM:
        done = quick ? QuickWipe(16) : WipeDVDRAM();
        break;
    case MediumType::EraseMethod::FormatDVDPlusRW:
        done = quick ? QuickEraseDVDPlusRW() : EraseDVDPlusRW();
        break;
    case MediumType::EraseMethod::WipeBDRE:
        done = EraseBDRE();
        break;
    case MediumType::EraseMethod::Blank:
        done = device_->Blank(quick ? 1 : 0);  // MMC-6 6.2: minimal or whole disc
        break;
    }
    if (!done)
        ThrowSense(device_);
    // The recorder may still be blanking or formatting after its command has returned, so the
    // settings wait until it is done.
    WaitWhileBusy();
    NeutralSettings();
    return device_->WaitForReady(10000, 5000);
}

void EraseTask::NeutralSettings()
{
    // No return value is checked here: a recorder that refuses one of these settings does not turn
    // a finished erase into a failed one.
    DrvLib::SetupWriteParameters(*device_, false, false, false, MediumType(MediumType::kCDROM), 8, KString(),
                                 KString());
    std::uint32_t readSpeed = 0;
    device_->GetMaxReadSpeed(&readSpeed);
    device_->SetReadSpeed(Speed(readSpeed));
    std::uint32_t writeSpeed = 0;
    device_->GetCurrentWriteSpeed(&writeSpeed);
    device_->SetWriteSpeed(Speed(writeSpeed));
    device_->Rewind();
}

void EraseTask::CheckReady()
{
    if (!device_->TestUnitReady(5000) && !device_->WaitForReady(30000, 5000))
        throw KException(Result::NotReady);
}

void EraseTask::PrepareDrive()
{
    // The answer is not used; CheckReady decides once the medium is loaded and its type known.
    device_->TestUnitReady(5000);
    device_->LoadMedium(false);
    medium_ = device_->GetMediumType();
    if (medium_ == MediumType::kUnknown) {
        const int code = UnknownMediumCode(*device_);
        if (!DrvLib::AllMembersHoldDVDMinusRW(*device_))
            throw KException(code);
        // An unknown type is accepted only when the check above confirms DVD-RW in all members.
        // The type set here then selects the write parameters and the erase method.
        medium_ = MediumType::kDVDRWRestricted;
    }
    CheckReady();
    // The DVD-RAM wipe writes with the drive's own settings.
    if (medium_.GetEraseMethod() != MediumType::EraseMethod::WipeDVDRAM) {
        DrvLib::SetupWriteParameters(*device_, false, false, false, medium_, 8, KString(), KString());
        device_->SetWriteSpeed(Speed(params_.writeSpeed));
    }
    // Read back because the drive may settle on another speed than the one asked for. The
    // formatter and the message below use this value.
    device_->GetCurrentWriteSpeed(&currentSpeed_);
    CheckReady();
    if (sink_ != nullptr) {
        // With a one-x speed of 1385 KB/s, a current speed of 5540 gives a factor of 4.
        const double factor = currentSpeed_ / medium_.GetOneXSpeed();
        SendDebugMessage(sink_->FormatText(502, medium_.GetName().GetAnsi(), factor), 1, sink_);
    }
}

void EraseTask::WaitWhileBusy()
{
    const std::int64_t deadline = NowMs() + kBusyLimitMs;
    for (;;) {
        if (device_->TestUnitReady(5000))
            return;
        const std::uint8_t* sense = device_->GetSenseData();
        // Any other answer, such as no medium, ends the wait without an error here; Erase goes on
        // to its final readiness wait.
        if (!IsOperationInProgress(SenseCode(sense)))
            return;
        float fraction = 1.0f;
        // Without a valid indication the fraction stays 1. Bytes 0x80 and 0x00 give 32768 / 65535,
        // about one half.
        if (sense[15] & 0x80)  // sense-key specific valid: progress indication
            fraction = static_cast<float>(sense[16] * 256 + sense[17]) / 65535.0f;
        Report(fraction);
        CheckAbort();
        if (NowMs() >= deadline)
            throw KException(Result::NotReady);
        SleepMs(10);
    }
}

bool EraseTask::WriteZeros(std::uint32_t count, std::uint32_t lba, bool report)
{
    // Blocks beyond the last whole run stay as they are: 544 gives 17 runs of 32, 40 gives one run
    // and leaves 8 blocks, 10 gives no run and the result is false.
    const std::uint32_t run = count < 32 ? 16 : 32;
    const std::uint32_t runs = count / run;
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(run) * 2048, 0);
    for (std::uint32_t i = 0; i < runs; ++i) {
        DrvLib::CommandBuffer buffer(zeros.data(), static_cast<std::uint32_t>(zeros.size()));
        if (!device_->Write10(lba, static_cast<std::uint16_t>(run), &buffer)) {
            // The sense data is logged before the throw, while it still belongs to the failed
            // write.
            if (sink_ != nullptr && sink_->GetLogger() != nullptr)
                sink_->GetLogger()->Log(LogLevel::Normal,
                                        KString::FromFormat("Erase: writing zeros at LBA %u failed: ", lba) +
                                                SenseCode(device_->GetSenseData()).ToText());
            ThrowSense(device_);
        }
        SleepMs(10);
        // The share is taken before counting the current run, so 17 runs end at 16/17; Run reports
        // the full 1 after success.
        if (report)
            Report(static_cast<float>(i) / static_cast<float>(runs));
        CheckAbort();
        lba += run;
    }
    return runs != 0;
}

bool EraseTask::QuickWipe(std::uint32_t run)
{
    std::uint32_t last = 0;
    if (!device_->ReadCapacity(&last, nullptr))
        return false;
    bool ok = WriteZeros(kQuickWipeBlocks, 0, true);
    device_->FlushCache(300000, false);
    // The start is rounded down to a multiple of run: with last = 2295103 and run = 16 it is
    // 2295088, so the fill ends exactly on the last block. WriteZeros stands left of the || so
    // that it runs even when ok is already true.
    ok = WriteZeros(run, run * (last / run), false) || ok;
    // On a smaller disc the unsigned subtraction would wrap to a huge address. The run written
    // here covers block last - 256, one of the places where UDF may keep an anchor.
    if (last >= 256)
        ok = WriteZeros(run, run * ((last - 256) / run), false) || ok;
    device_->FlushCache(300000, false);
    WaitForDiscInformation();
    return ok;
}

std::uint32_t EraseTask::FirstTrackSize()
{
    DrvLib::TrackInformation info;
    if (!device_->ReadTrackInformation(1, info.raw, DrvLib::TrackInformation::kByTrack))
        ThrowSense(device_);
    return info.Size();
}

bool EraseTask::WipeDVDRAM()
{
    // Rounded down to whole runs of 32: 1000 blocks become 992. A track below 32 blocks gives 0,
    // nothing is written and the result is false.
    const bool ok = WriteZeros(FirstTrackSize() / 32 * 32, 0, true);
    device_->FlushCache(300000, false);
    WaitForDiscInformation();
    return ok;
}

bool EraseTask::EraseDVDPlusRW()
{
    DrvLib::MediumFormatter formatter(sink_);
    // The formatter polls the same flag, so Abort also takes effect during the format.
    formatter.SetAbortCheck([this] { return aborted_.load(); });
    const int result = formatter.FormatDVDPlusRW(*device_, Speed(currentSpeed_));
    if (result != 0)
        throw KException(result);
    WaitUntilReady();
    // The track size is asked for only after the wait above, when the recorder answers again after
    // the format. The result of the fill is not used; the close below decides.
    WriteZeros(FirstTrackSize(), 0, true);
    device_->FlushCache(300000, false);
    device_->WaitForReady(10000, 5000);
    return device_->CloseTrackDVD(0, 0);
}

bool EraseTask::QuickEraseDVDPlusRW()
{
    FormatUnformattedDiscs();
    WaitUntilReady();
    const bool ok = QuickWipe(16);
    DrvLib::TrackInformation info;
    if (device_->ReadTrackInformation(1, info.raw, DrvLib::TrackInformation::kByTrack)) {
        const std::uint32_t size = info.Size();
        if (size != 0) {
            // Clears the 32-block group holding the track's last block: a size of 2295104 gives
            // address 2295072. A size of 0 is excluded above because size - 1 would wrap.
            WriteZeros(32, (size - 1) & ~0x1Fu, false);
            device_->FlushCache(300000, false);
        }
    }
    // Unlike in the full erase, the answer to the close does not count; the quick wipe's result is
    // returned.
    device_->CloseTrackDVD(0, 0);
    return ok;
}

void EraseTask::FormatUnformattedDiscs()
{
    std::vector<DrvLib::MMDevice*> members;
    if (auto* multi = dynamic_cast<DrvLib::IMultiDevice*>(device_)) {
        for (int i = 0; i < multi->GetDeviceCount(); ++i)
            members.push_back(multi->GetDevice(i));
    } else {
        members.push_back(device_);
    }
    // Each recorder of a group is asked and formatted by itself, since one may hold a formatted
    // disc and another not.
    for (DrvLib::MMDevice* member : members) {
        DrvLib::DiscInformation info;
        if (!member->ReadDiscInformation(info.raw))
            ThrowSense(member);
        // Any other status means that a format was at least begun, so the disc is left as it is.
        if (info.BackgroundFormat() != 0)
            continue;
        DrvLib::MediumFormatter formatter(sink_);
        formatter.SetAbortCheck([this] { return aborted_.load(); });
        const int result = formatter.FormatDVDPlusRW(*member, Speed(currentSpeed_));
        if (result != 0)
            throw KException(result);
    }
}

bool EraseTask::EraseBDRE()
{
    bool notEmpty = false;
    const int result = DrvLib::IsDiscNotEmpty(*device_, &notEmpty);
    if (result != 0)
        throw KException(result);
    // An empty disc counts as erased without a single write, for quick and full alike.
    if (!notEmpty)
        return true;
    if ((params_.quick & 0xFF) != 0)
        return QuickWipe(32);
    std::uint32_t last = 0;
    if (!device_->ReadCapacity(&last, nullptr))
        return false;
    // ReadCapacity gives the address of the last block, so the count is one more: last = 99 means
    // 100 blocks.
    const bool ok = WriteZeros(last + 1, 0, true);
    WaitForDiscInformation();
    return ok;
}

void EraseTask::WaitForDiscInformation()
{
    const std::int64_t deadline = NowMs() + kReadyLimitMs;
    std::uint8_t info[DrvLib::kDiscInformationSize];
    // The data read is not used; what counts is that the recorder answers at all. The deadline is
    // checked only after a failed try, so at least one is made.
    while (!device_->ReadDiscInformation(info)) {
        CheckAbort();
        if (NowMs() >= deadline)
            throw KException(Result::NotReady);
        SleepMs(100);
    }
}

void EraseTask::WaitUntilReady()
{
    const std::int64_t deadline = NowMs() + kReadyLimitMs;
    // No sleep is needed between the tries because WaitForReady does the waiting itself.
    while (!device_->WaitForReady(10000, 5000)) {
        CheckAbort();
        if (NowMs() >= deadline)
            throw KException(Result::NotReady);
    }
}

void EraseTask::Report(float fraction)
{
    if (params_.reportProgress != 0 && sink_ != nullptr)
        sink_->OnProcess(fraction, 0.0f, 0.0f, 0.0, 0.0);
}

void EraseTask::CheckAbort()
{
    if (aborted_.load())
        throw KException(Result::AbortedByUser);
}

// Takes the device as a parameter because in a group the sense data must come from the member
// whose command failed.
void EraseTask::ThrowSense(DrvLib::MMDevice* device) const { throw KException(DrvLib::LastSenseResult(*device)); }

void EraseTask::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::int64_t EraseTask::NowMs()
{
    // The steady clock does not jump when the system time is changed, so the deadlines keep their
    // length.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

}  // namespace Projects

Projects::ITask* CreateEraseTask(const Projects::EraseParams& params, CallBacks* sink)
{
    return new Projects::EraseTask(params, sink);
}
