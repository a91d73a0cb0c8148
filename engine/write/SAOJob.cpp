#include "engine/write/SAOJob.h"

#include "devices/media/MediaInfo.h"
#include "devices/media/WriteParameters.h"
#include "devices/recorder/DeviceRecords.h"
#include "devices/recorder/DiscState.h"
#include "devices/recorder/MMDevice.h"
#include "engine/jobs/TaskListProgress.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

// An absolute time is the LBA + 150 (ECMA-130).
constexpr std::int32_t kFirstPregapAddress = -kMSFOffset;

}  // namespace

SAOJob::SAOJob(const CueSheet& sheet, ICacher* cacher, const WriteParams& params, CallBacks* sink)
    : WriteTaskBase(cacher, params, sink), sheet_(sheet)
{
}

std::uint8_t SAOJob::SessionFormatOf(const CueSheet& sheet)
{
    for (int i = 0; i < sheet.GetCount(); ++i) {
        const CueSheetEntry* entry = sheet.GetEntry(i);
        if (entry->IsPositionEntry() && DrvLib::KindOf(entry->GetDataForm()) == DrvLib::DataFormKind::XA)
            return 0x20;
    }
    return 0x00;
}

bool SAOJob::SetWriteParams(bool testWrite, bool underrunProtection, bool multisession, std::uint8_t sessionFormat,
                            bool* testKept)
{
    // Write type 2 (session at once); data block type 8: Mode 1, the cue
    // sheet gives each sector's form; audio pause 150.
    return SetWholeDiscWriteParams({0x02, 8, multisession, sessionFormat, 150}, testWrite, underrunProtection,
                                   testKept);
}

std::int32_t SAOJob::StartAddress()
{
    if (sheet_.HasLeadInData()) {
        MSF leadIn;
        if (!DrvLib::GetLeadInLocation(*device_, &leadIn)) {
            const SenseCode sense = LastSense();
            LogFormat("GetLeadInLocation failed: %d/%d/%d", sense.key, sense.asc, sense.ascq);
            ThrowSense(nullptr);
        }
        if (IsNoLeadIn(leadIn)) {
            Log(KString("Unable to write disc: last session is closed."));
            throw KException(Result::SenseEraseDiscBeforeWriting);
        }
        // Lead-in times of a first session (minutes 90-99) are negative
        // addresses already; a later session's lead-in lies in the program
        // area, whose times are the address + 150.
        return leadIn.minute >= 90 ? leadIn.ToFrames() : leadIn.ToFrames() - kMSFOffset;
    }
    for (int i = 0; i < sheet_.GetCount(); ++i) {
        const CueSheetEntry* entry = sheet_.GetEntry(i);
        if (entry->IsPositionEntry() && entry->GetTrack() >= 1 && entry->GetTrack() <= 99) {
            const MSF time = entry->GetMSF();
            return MSFToFrames(time.minute, time.second, time.frame) - kMSFOffset;
        }
    }
    Log(KString("Unsupported CUE Sheet error! Setting -150 as starting address!"));
    return kFirstPregapAddress;
}

void SAOJob::Prepare()
{
    Log(KString("SAO job: preparing for burn"));
    const DrvLib::DeviceInfo& info = device_->GetDeviceInfo();
    Log(KString("Device: ") + info.path + " " + info.vendor + " " + info.product + " " + info.revision);
    // A test write that the medium cannot simulate would be a real burn.
    if (params_.testWrite && !DrvLib::CanTestWrite(*device_, medium_)) {
        Log(KString("Test write refused: the medium or the recorder has no test writing"));
        throw KException(Result::NotSupported);
    }
    device_->TestUnitReady(5000);
    device_->Rewind();
    if (!DrvLib::CanWriteDisc(device_))
        throw KException(Result::DiscNotWritable);

    bool testKept = false;
    if (!SetWriteParams(params_.testWrite, params_.underrunProtection, !params_.finalize, SessionFormatOf(sheet_),
                        &testKept))
        ThrowSense("Setting the session-at-once write parameters failed: ");
    if (params_.testWrite && !testKept) {
        Log(KString("Test write refused: the recorder does not keep the test-write bit"));
        SetWriteParams(false, false, false, 0, nullptr);
        throw KException(Result::NotSupported);
    }
    SetWriteSpeed();

    std::vector<KString> lines{KString("Cue sheet:")};
    sheet_.ToTextLines(lines);
    LogBlock(lines);

    writeStart_ = cacheStart_ = StartAddress();
    LogFormat("Starting address: %d", static_cast<int>(writeStart_));

    Log(KString("Sending CUE Sheet"));
    if (!device_->SendCueSheet(sheet_)) {
        Log(KString("SendCueSheet failed: ") + LastSense().ToText());
        throw KException(Result::SendCueSheetFailed);
    }
}

bool SAOJob::WritePacket(CacheBlock& block, std::uint32_t& count)
{
    sectorsOffered_ += block.count;
    // The stream cannot be resumed: the first refusal that is not a busy
    // recorder ends the job.
    if (!WriteWithRetries(block.data, count, block.sectorSize, 1)) {
        LogFormat("Unable to write packet: lba=%d size=%u sector=%u", static_cast<int>(current_), count,
                  block.sectorSize);
        return false;
    }
    current_ += static_cast<std::int32_t>(count);
    return true;
}

bool SAOJob::Finish()
{
    // After a failed or aborted stream the recorder is not asked to close
    // what it has: the session is lost either way, and no lead-out may make
    // a partial session look complete.
    if (errorCode_ != 0)
        return true;
    if (progress_ != nullptr)
        progress_->PhaseDone(this);
    const double times = params_.writeSpeed / 176.4;
    SetProgressGenerator(CreateSimpleProgressGenerator(times >= 1.0 ? static_cast<std::int32_t>(240 / times) : 240));
    if (!device_->FlushCache(1800000, true)) {
        FailClosing("Closing the session failed: ");
        return true;
    }
    WaitForCompletion();
    if (progress_ != nullptr)
        progress_->Report(1.0f, 0.0f, 0.0f, 0.0, 0.0, this);
    device_->WaitForReady(240000, 5000);
    device_->Rewind();
    return true;
}

bool SAOJob::Done()
{
    SetWriteParams(false, false, false, 0, nullptr);
    Log(KString("SAO job finished"));
    return true;
}

}  // namespace Projects
