#include "engine/write/DVDMinusTasks.h"

#include "devices/media/DiscStructure.h"
#include "devices/media/MediumFormatter.h"
#include "devices/recorder/MMDevice.h"
#include "foundation/KException.h"

namespace Projects {

void DVDRMinusTask::PrepareTrack(std::uint32_t speed)
{
    SetTrackSpeed(speed);
    if (params_.finalize && trackNumber_ == 1)
        ReserveTrackForData(
                KString::FromFormat("Reserving track of %d sectors on DVD-R disc.", static_cast<int>(DataSectors())),
                "Track reservation failed: ");
    device_->WaitForReady(10000, 1000);
}

void DVDRMinusTask::FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType,
                                    std::uint8_t* page)
{
    std::uint8_t writeType = 0;
    std::uint8_t byte3 = 0xE5;
    if (!multisession) {
        const bool hasSessions = DrvLib::GetSessionCount(*device_) != 0;
        writeType = hasSessions ? 0 : 2;
        byte3 = hasSessions ? 0x25 : 0x05;
    }
    page[2] = static_cast<std::uint8_t>((page[2] & 0x80) | (underrunProtection ? 0x40 : 0) | (testWrite ? 0x10 : 0) |
                                        writeType);
    page[3] = byte3;
    page[4] = 8;
    page[5] = 16;
}

void DVDRMinusTask::CloseMedium()
{
    if (params_.closeAndRestore)
        SetWriteParams();
    // A finalized first session went into a reserved track written at once.
    if (params_.finalize && trackNumber_ == 1)
        return;
    Log(KString("Closing last track on DVD-R disc."));
    if (!CloseTrackDVD(1, trackNumber_, "Error closing track: "))
        return;
    WaitForCompletion();
    Log(KString("Closing last session on DVD-R disc."));
    CloseTrackDVD(2, 0, "Error closing session: ");
    WaitForCompletion();
}

void DVDRMinusDLTask::FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType medium,
                                      std::uint8_t* page)
{
    DVDRMinusTask::FillWriteParams(testWrite, underrunProtection, multisession, medium, page);
    if (!multisession)
        return;
    std::uint64_t capabilities = 0;
    if (device_->GetCapabilities(&capabilities, ~0ull) && (capabilities & DrvLib::Capability::kLayerJumpRecording)) {
        page[2] = static_cast<std::uint8_t>((page[2] & 0xF0) | 0x04);  // write type 4: layer jump
        return;
    }
    Log(KString("Multisession is requested on DVD-R DL disc, but the drive doesn't support Layer Jump recording."));
}

bool DVDRWMinusTask::NeedsRestrictedOverwrite() const
{
    return medium_ == MediumType::kDVDRWRestricted || (medium_ == MediumType::kDVDRWSequential && !params_.finalize);
}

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
        formatter.SetAbortCheck([this] { return aborted_.load(); });
        const int result = formatter.FormatDVDRW(*device_, Speed(params_.writeSpeed), medium_);
        if (result != 0)
            throw KException(result);
    }
    medium_ = MediumType::kDVDRWRestricted;
}

void DVDRWMinusTask::PrepareTrack(std::uint32_t speed)
{
    SetTrackSpeed(speed);
    if (params_.finalize && medium_ == MediumType::kDVDRWSequential)
        ReserveTrackForData(
                KString::FromFormat("Reserving track of size %d on DVD-RW medium.", static_cast<int>(DataSectors())),
                "Error reserving track: ");
    device_->WaitForReady(10000, 1000);
}

void DVDRWMinusTask::FillWriteParams(bool testWrite, bool, bool multisession, MediumType medium, std::uint8_t* page)
{
    if (medium == MediumType::kDVDRWRestricted)
        return;
    std::uint8_t byte2 = static_cast<std::uint8_t>((page[2] & 0x80) | 0x40 | (testWrite ? 0x10 : 0));
    byte2 |= multisession ? 0x20 : 0x02;  // multisession: write type 0 with LS_V; else write type 2
    page[2] = byte2;
    page[3] = multisession ? 0xE5 : 0x05;
    page[4] = 8;
    page[5] = 16;
}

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
