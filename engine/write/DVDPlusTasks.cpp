/*
 * Holds the DVD+R and DVD+RW steps of a track-at-once write. DVD+R only needs its track and
 * session closed in order, while DVD+RW may have to be formatted, either before the track or after
 * the drive refuses a packet. Both formatting paths pass the task's abort flag to the formatter.
 */
#include "engine/write/DVDPlusTasks.h"

#include "devices/media/MediumFormatter.h"
#include "devices/recorder/MMDevice.h"
#include "events/sink/CallBacks.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

void DVDRPlusTask::CloseMedium()
{
    if (params_.closeAndRestore)
        SetWriteParams();
    Log(KString("Closing last track on DVD+R disc."));
    // The session cannot follow an unclosed track, so a failure ends the closing here.
    if (!CloseTrackDVD(1, trackNumber_, "Error closing track: "))
        return;
    WaitForCompletion();
    // Close function 2 closes the session; with finalize it becomes 5, which finalizes the disc.
    std::uint8_t function = 2;
    if (params_.finalize) {
        Log(KString("Finalizing DVD+R disc."));
        function = 5;
    } else {
        Log(KString("Closing last session on DVD+R disc."));
    }
    CloseTrackDVD(function, 0, "Error closing session: ");
    WaitForCompletion();
}

void DVDRWPlusTask::PrepareTrack(std::uint32_t speed)
{
    SetTrackSpeed(speed);
    DrvLib::DiscInformation info;
    if (!device_->ReadDiscInformation(info.raw))
        ThrowSense("Error reading disc information: ");
    // Zero means never formatted; other values, including a partial format, are accepted as they
    // are.
    if (info.BackgroundFormat() != 0) {
        Log(KString("The disc is partially or full formatted."));
        return;
    }
    Log(KString("The disc has never been formatted."));
    DrvLib::MediumFormatter formatter(sink_);
    formatter.SetAbortCheck([this] { return aborted_.load(); });
    const int result = formatter.FormatDVDPlusRW(*device_, Speed(speed));
    if (result != 0)
        throw KException(result);
}

// Recovers from a format refusal by formatting the disc and returning true. Other sense codes, and
// a failed format, go to the base class with the original sense.
bool DVDRWPlusTask::OnWriteError(const SenseCode& sense)
{
    // 30/05, 30/06: the medium cannot be written in its present format.
    if (sense.asc != 0x30 || (sense.ascq != 0x05 && sense.ascq != 0x06))
        return WriteTaskBase::OnWriteError(sense);
    DrvLib::MediumFormatter formatter(sink_);
    formatter.SetAbortCheck([this] { return aborted_.load(); });
    if (formatter.FormatDVDPlusRW(*device_, Speed(params_.writeSpeed)) != 0) {
        Log(sink_ != nullptr ? sink_->GetTextString(Result::FormatDvdPlusRwError)
                             : KString("Error formatting DVD+RW medium"));
        return WriteTaskBase::OnWriteError(sense);
    }
    // The configured speed is the starting value for the query. Parameters and speed are then sent
    // to the drive again, since formatting came in between.
    std::uint32_t speed = params_.writeSpeed;
    device_->GetCurrentWriteSpeed(&speed);
    SetWriteParams();
    device_->SetWriteSpeed(Speed(speed));
    return true;
}

void DVDRWPlusTask::CloseMedium()
{
    if (!params_.closeAndRestore)
        return;
    SetWriteParams();
    // Finalizing closes the session, while the other branch sends close function 0 to stop the
    // background format.
    if (params_.finalize) {
        Log(KString("Closing last session on DVD+RW disc."));
        CloseTrackDVD(2, 0, "Error closing session: ");
    } else {
        // The data are on the disc whether or not the formatting stops: the
        // drive finishes it by itself, so a refusal is only logged.
        Log(KString("Stopping background formatting of DVD+RW disc."));
        if (!device_->CloseTrackDVD(0, 0))
            Log(KString("Error stopping background formatting: ") + LastSense().ToText(), LogLevel::Warning);
    }
    WaitForCompletion();
}

}  // namespace Projects
