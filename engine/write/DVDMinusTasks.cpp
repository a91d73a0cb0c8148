/*
 * Holds the steps that differ between DVD-R, DVD-R DL and DVD-RW in a track-at-once write:
 * checking the medium, preparing the track, filling the write parameters page and closing. The
 * steps are tied together by the finalize setting, the track number and medium_, so a choice made
 * in one is relied on by the next. A track that was reserved and written at once, for example, is
 * closed differently from one written in packets.
 */
#include "engine/write/DVDMinusTasks.h"

#include "devices/media/DiscStructure.h"
#include "devices/media/MediumFormatter.h"
#include "devices/recorder/MMDevice.h"
#include "foundation/KException.h"

namespace Projects {

void DVDRMinusTask::PrepareTrack(std::uint32_t speed)
{
    SetTrackSpeed(speed);
    // CloseMedium makes the same test to skip closing, so the two conditions must change together.
    if (params_.finalize && trackNumber_ == 1)
        ReserveTrackForData(
                KString::FromFormat("Reserving track of %d sectors on DVD-R disc.", static_cast<int>(DataSectors())),
                "Track reservation failed: ");
    // Waits after the reservation, so that the drive has had time to settle before the track's
    // data arrive; the result is not checked.
    device_->WaitForReady(10000, 1000);
}

void DVDRMinusTask::FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType,
                                    DrvLib::WriteParametersPage& page)
{
    // Incremental (packet, fixed packets) after a session or to leave the
    // disc open; a first and last session at once.
    std::uint8_t writeType = DrvLib::WriteParametersPage::kPacket;
    bool fixedPacket = true;
    // The session count matters only for a write that is not multisession: 0 sessions gives
    // session at once without fixed packets, 1 or more gives fixed packets.
    if (!multisession) {
        const bool hasSessions = DrvLib::GetSessionCount(*device_) != 0;
        writeType = hasSessions ? DrvLib::WriteParametersPage::kPacket : DrvLib::WriteParametersPage::kSessionAtOnce;
        fixedPacket = hasSessions;
    }
    page.SetWriteMode(underrunProtection, false, testWrite, writeType);
    page.SetTrackMode(multisession ? 3 : 0, fixedPacket, false, 5);
    page.SetDataBlockType(8);
    page.SetLinkSize(16);
}

void DVDRMinusTask::CloseMedium()
{
    if (params_.closeAndRestore)
        SetWriteParams();
    // A finalized first session went into a reserved track written at once.
    if (params_.finalize && trackNumber_ == 1)
        return;
    Log(KString("Closing last track on DVD-R disc."));
    // The session is closed only after its track, so a track that fails to close ends the sequence
    // here.
    if (!CloseTrackDVD(1, trackNumber_, "Error closing track: "))
        return;
    WaitForCompletion();
    Log(KString("Closing last session on DVD-R disc."));
    CloseTrackDVD(2, 0, "Error closing session: ");
    WaitForCompletion();
}

void DVDRMinusDLTask::FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType medium,
                                      DrvLib::WriteParametersPage& page)
{
    // The DVD-R page is filled first and only its write type is replaced, so the other fields stay
    // common to both media.
    DVDRMinusTask::FillWriteParams(testWrite, underrunProtection, multisession, medium, page);
    if (!multisession)
        return;
    std::uint64_t capabilities = 0;
    // A failed capability query counts as no layer-jump support: the page keeps the packet type
    // and the message below is logged.
    if (device_->GetCapabilities(&capabilities, ~0ull) && (capabilities & DrvLib::Capability::kLayerJumpRecording)) {
        page.SetWriteType(DrvLib::WriteParametersPage::kLayerJump);
        return;
    }
    Log(KString("Multisession is requested on DVD-R DL disc, but the drive doesn't support Layer Jump recording."));
}

bool DVDRWMinusTask::NeedsRestrictedOverwrite() const
{
    return medium_ == MediumType::kDVDRWRestricted || (medium_ == MediumType::kDVDRWSequential && !params_.finalize);
}

// Runs the format step for discs that need restricted overwrite and records the new state in
// medium_. A test write skips the formatting itself.
void DVDRWMinusTask::CheckMedium()
{
    if (!NeedsRestrictedOverwrite())
        return;
    Log(KString("This medium requres formatting prior writting."));
    std::uint32_t capacity = 0;
    std::uint32_t blockLength = 0;
    std::uint8_t descriptorType = 0;
    if (device_->GetFormatCapacity(&capacity, &blockLength, &descriptorType) && descriptorType != 3 &&
        !params_.testWrite) {
        DrvLib::MediumFormatter formatter(sink_);
        // Lets an abort of this task reach the formatter while it is working.
        formatter.SetAbortCheck([this] { return aborted_.load(); });
        const int result = formatter.FormatDVDRW(*device_, Speed(params_.writeSpeed), medium_);
        if (result != 0)
            throw KException(result);
    }
    // The later steps branch on this value: PrepareTrack then reserves nothing and FillWriteParams
    // leaves the page alone.
    medium_ = MediumType::kDVDRWRestricted;
}

void DVDRWMinusTask::PrepareTrack(std::uint32_t speed)
{
    SetTrackSpeed(speed);
    // Only a sequential disc written with finalize gets here with its type unchanged, and its
    // track needs the data's size in advance.
    if (params_.finalize && medium_ == MediumType::kDVDRWSequential)
        ReserveTrackForData(
                KString::FromFormat("Reserving track of size %d on DVD-RW medium.", static_cast<int>(DataSectors())),
                "Error reserving track: ");
    device_->WaitForReady(10000, 1000);
}

void DVDRWMinusTask::FillWriteParams(bool testWrite, bool, bool multisession, MediumType medium,
                                     DrvLib::WriteParametersPage& page)
{
    // Restricted overwrite uses the page as it was passed in.
    if (medium == MediumType::kDVDRWRestricted)
        return;
    // Multisession: packets of a fixed size with LS_V; else session at once.
    page.SetWriteMode(true, multisession, testWrite,
                      multisession ? DrvLib::WriteParametersPage::kPacket
                                   : DrvLib::WriteParametersPage::kSessionAtOnce);
    page.SetTrackMode(multisession ? 3 : 0, multisession, false, 5);
    page.SetDataBlockType(8);
    page.SetLinkSize(16);
}

// Does nothing unless closing was asked for. The write parameters are set again first, and the
// completion wait runs even when no session is closed.
void DVDRWMinusTask::CloseMedium()
{
    if (!params_.closeAndRestore)
        return;
    SetWriteParams();
    if (medium_ == MediumType::kDVDRWRestricted || (medium_ == MediumType::kDVDRWSequential && !params_.finalize)) {
        Log(KString("Closing last session on DVD-RW disc."));
        CloseTrackDVD(2, 0, "Error closing session: ");
    }
    WaitForCompletion();
}

}  // namespace Projects
