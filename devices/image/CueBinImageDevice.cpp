#include "devices/image/CueBinImageDevice.h"

#include <cstdio>

#include "devices/image/CueBinRawStream.h"
#include "devices/image/CueBinSessionAtOnce.h"
#include "devices/image/CueBinTrackAtOnce.h"
#include "devices/image/ImageFiles.h"
#include "devices/recorder/SenseCode.h"
#include "formats/mmc/ModePages.h"

namespace DrvLib {

namespace {

constexpr uint8_t kAscSequenceError = 0x2C;

// The write types that choose a stream of their own; every other one is
// track at once.
uint8_t MethodOf(const uint8_t* page)
{
    const uint8_t type = WriteParametersPage::WriteTypeOf(page);
    return type == WriteParametersPage::kSessionAtOnce || type == WriteParametersPage::kRaw
                   ? type
                   : WriteParametersPage::kTrackAtOnce;
}

}  // namespace

CueBinImageDevice::CueBinImageDevice(const KString& imagePath, bool freshImage, CallBacks* sink)
    : CDImageDevice(imagePath, freshImage, sink)
{
    ParsedCueFile file;
    file.type = CueFileType::kBinary;
    file.path = imagePath;
    sheet_.files.push_back(file);
    WriteParametersPage page;
    GetWriteParams(page.raw);
    writeType_ = MethodOf(page.raw);
}

CueBinImageDevice::~CueBinImageDevice() = default;

KString CueBinImageDevice::GetCuePath() const
{
    return KString((ImageBasePath(GetImagePath().ToAnsi()) + ".cue").c_str());
}

std::unique_ptr<CueBinTrackAtOnce> CueBinImageDevice::MakeTrackAtOnce()
{
    return std::make_unique<CueBinTrackAtOnce>(*this);
}

std::unique_ptr<CueBinTrackAtOnce> CDAudioImageDevice::MakeTrackAtOnce()
{
    return std::make_unique<CueBinAudioTrackAtOnce>(*this);
}

std::unique_ptr<CueBinTrackAtOnce> CDMixedModeImageDevice::MakeTrackAtOnce()
{
    return std::make_unique<CueBinMixedModeTrackAtOnce>(*this);
}

std::unique_ptr<CueBinTrackAtOnce> CDVCDImageDevice::MakeTrackAtOnce()
{
    return std::make_unique<CueBinVideoCDTrackAtOnce>(*this);
}

CueBinStream& CueBinImageDevice::Stream()
{
    // Made on first use: the track-at-once stream comes from the final class.
    if (!stream_) {
        if (writeType_ == WriteParametersPage::kSessionAtOnce)
            stream_ = std::make_unique<CueBinSessionAtOnce>(*this);
        else if (writeType_ == WriteParametersPage::kRaw)
            stream_ = std::make_unique<CueBinRawStream>(*this);
        else
            stream_ = MakeTrackAtOnce();
    }
    return *stream_;
}

bool CueBinImageDevice::SetWriteParams(const uint8_t* page)
{
    if (!CDImageDevice::SetWriteParams(page))
        return false;
    const uint8_t type = MethodOf(page);
    if (type != writeType_) {
        // A stream left before all its sectors arrived can no longer be
        // completed: the image stays incomplete.
        if (stream_ && stream_->IsOpen())
            abandoned_ = true;
        stream_.reset();
        writeType_ = type;
    }
    return true;
}

bool CueBinImageDevice::FailAbandoned(const char* operation)
{
    return Fail(operation, kAscSequenceError, 0, kKeyIllegalRequest);
}

ParsedCueTrack& CueBinImageDevice::AddCueTrack(int32_t type)
{
    sheet_.files.front().tracks.emplace_back(type);
    return sheet_.files.front().tracks.back();
}

bool CueBinImageDevice::WriteCueFile(const char* operation)
{
    // Beside the BIN, in its folder wherever that was moved.
    if (const int error = WriteCueSheetFile(GetCuePath(), sheet_, KString(), ImageFolder(), &cueIdentity_)) {
        // The job fails as for a BIN that cannot be written, with the cause
        // (a full disk, a folder removed or that cannot be written).
        NoteWriteError(error);
        return FailWriting(operation, "cue sheet", GetCuePath());
    }
    cueWritten_ = true;
    return true;
}

bool CueBinImageDevice::DescribeStream(int32_t binStart, const char* operation)
{
    // The disc's layout is the cue sheet's: each track from its index 1.
    DiscLayout& layout = Layout();
    layout = DiscLayout();
    const std::vector<ParsedCueTrack>& tracks = sheet_.files.front().tracks;
    for (const ParsedCueTrack& track : tracks) {
        const auto first = track.indexes.find(1);
        const int32_t start = first == track.indexes.end()
                                      ? 0
                                      : MSFToFrames(first->second.minute, first->second.second, first->second.frame);
        AddTrack(binStart + start, 0);
    }
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        const int32_t end = i + 1 < layout.tracks.size() ? layout.tracks[i + 1].startSector
                                                         : binStart + static_cast<int32_t>(SectorsWritten());
        layout.tracks[i].size = end - layout.tracks[i].startSector;
    }
    return WriteCueFile(operation);
}

int CueBinImageDevice::CompleteWriting()
{
    // A job that ended before its closing flush (or before closing its
    // track-at-once session) gets its cue sheet here, as that flush writes
    // it; then the BIN is completed.
    const bool described = abandoned_ ? FailAbandoned("CompleteWriting") : Stream().Complete();
    if (!described)
        return LastSenseResult(*this);
    return CDImageDevice::CompleteWriting();
}

void CueBinImageDevice::DiscardSideFiles()
{
    if (cueWritten_) {
        cueWritten_ = false;
        RemoveCreatedFile(GetCuePath(), cueIdentity_, "cue sheet");
    }
}

bool CueBinImageDevice::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    return Stream().WriteSectors(lba, count, data);
}

bool CueBinImageDevice::SendCueSheet(const CueSheet& sheet) { return Stream().SendCueSheet(sheet); }

bool CueBinImageDevice::CloseTrackSession(bool closeSession) { return Stream().CloseTrackSession(closeSession); }

bool CueBinImageDevice::FlushCache(uint32_t timeoutMs, bool immediate)
{
    if (abandoned_)
        return FailAbandoned("FlushCache");
    return Stream().FlushCache(timeoutMs, immediate);
}

}  // namespace DrvLib
