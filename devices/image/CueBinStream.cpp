/*
 * Connects the streams to their recorder and builds the sectors and cue values they share. An
 * operation a stream does not override goes to the plain image recorder's version, while the
 * helpers forward to the recorder, which owns the BIN, the layout and the cue sheet. For an open
 * stream FlushCache and Complete both take the same path: Finish first, then the push of the BIN
 * to the file.
 */
#include "devices/image/CueBinStream.h"

#include <cstring>

#include "devices/cd/RawSector.h"
#include "devices/image/CueBinImageDevice.h"
#include "formats/mmc/ModePages.h"

namespace DrvLib {

// The qualified name calls the base version directly. The recorder passes this operation to its
// stream, so calling it unqualified would lead back here.
bool CueBinStream::SendCueSheet(const CueSheet& sheet) { return recorder_.ImageDeviceBase::SendCueSheet(sheet); }

bool CueBinStream::CloseTrackSession(bool closeSession)
{
    return recorder_.ImageDeviceBase::CloseTrackSession(closeSession);
}

bool CueBinStream::FlushCache(uint32_t timeoutMs, bool immediate)
{
    if (!IsOpen())
        return recorder_.CDImageDevice::FlushCache(timeoutMs, immediate);
    // A failed Finish skips the image flush, so its sense data stand. The timeout and the
    // immediate flag have no part in ending an open stream.
    return Finish() && FlushImage("FlushCache");
}

bool CueBinStream::Complete() { return !IsOpen() || (Finish() && FlushImage("CompleteWriting")); }

bool CueBinStream::Fail(const char* operation, uint8_t asc, uint8_t ascq, uint8_t key)
{
    return recorder_.Fail(operation, asc, ascq, key);
}

void CueBinStream::LogError(const KString& text) { recorder_.LogError(text); }

void CueBinStream::ClearSense() { recorder_.ClearSense(); }

bool CueBinStream::AppendBytes(const uint8_t* bytes, uint64_t size, uint32_t sectors)
{
    return recorder_.AppendBytes(bytes, size, sectors);
}

bool CueBinStream::AppendSectors(int32_t lba, uint16_t count, const CommandBuffer& data)
{
    return recorder_.AppendSectors(lba, count, data);
}

void CueBinStream::OpenTrack(int32_t start) { recorder_.OpenTrack(start); }

uint32_t CueBinStream::SectorsWritten() const { return recorder_.SectorsWritten(); }

bool CueBinStream::FlushImage(const char* operation) { return recorder_.FlushImage(operation); }

const DiscLayout& CueBinStream::Layout() const { return recorder_.GetLayout(); }

// Read anew at each call, so a page changed between two tracks counts from the next track end.
uint32_t CueBinStream::PauseLength()
{
    WriteParametersPage page;
    recorder_.GetWriteParams(page.raw);
    return page.AudioPauseLength();
}

ParsedCueSheet& CueBinStream::Sheet() { return recorder_.sheet_; }

// The tracks belong to the first file of the sheet, which must exist before a stream asks for
// them.
std::vector<ParsedCueTrack>& CueBinStream::CueTracks() { return recorder_.sheet_.files.front().tracks; }

ParsedCueTrack& CueBinStream::AddCueTrack(int32_t type) { return recorder_.AddCueTrack(type); }

bool CueBinStream::CueWritten() const { return recorder_.cueWritten_; }

bool CueBinStream::WriteCueFile(const char* operation) { return recorder_.WriteCueFile(operation); }

bool CueBinStream::DescribeStream(int32_t binStart, const char* operation)
{
    return recorder_.DescribeStream(binStart, operation);
}

// Positions in the BIN count from 00:00:00, so no 150-frame offset is added: 1000 frames give
// 00:13:25.
MSF CueBinStream::BinTime(int64_t frames)
{
    MSF time;
    return MakeMSF(time, static_cast<int32_t>(frames), 0);
}

// Bit 2 of the control nibble marks a data track; such a track keeps the flags it was created
// with.
void CueBinStream::SetTrackFlags(ParsedCueTrack& track, uint8_t control, bool serialCopy)
{
    if (control & 0x04)
        return;  // data tracks carry no flags
    track.SetControlFlags(control);
    track.scms = serialCopy;
}

// out must hold 2352 bytes. host may be null unless the form is a whole 2352-byte one, which is
// copied as it is.
void CueBinStream::ComposeSector(uint8_t form, int32_t lba, const uint8_t* host, uint8_t* out)
{
    const int bytes = CueSheetEntry::MainDataBytes(form);
    std::memset(out, 0, CdSector::kBytes);
    if (bytes == static_cast<int>(CdSector::kBytes)) {
        std::memcpy(out, host, CdSector::kBytes);
        return;
    }
    const DataFormKind kind = KindOf(form);
    if (kind == DataFormKind::Audio)
        return;  // audio the recorder generates: silence
    // The host's bytes go right behind the 12 sync and 4 header bytes. They must be in place
    // before the calls below, which compute the EDC/ECC over them and read the XA form from the
    // sub-header.
    if (host != nullptr)
        std::memcpy(out + CdSector::kDataOffset, host, static_cast<size_t>(bytes));
    RawSector sector(out);
    MSF time;
    // The header holds the absolute time, so address 0 is written as 00:02:00.
    MakeMSF(time, lba, kMSFOffset);
    if (kind == DataFormKind::Mode1)
        sector.MakeMode1(time, true, true);
    else if (kind == DataFormKind::Mode2)
        sector.MakeMode2Header(time, true);
    else if (XAFormOf(out + CdSector::kSubheaderOffset) == SectorForm::Mode2Form2)
        sector.MakeMode2Form2(time, true, true);
    else
        sector.MakeMode2Form1(time, true, true);
}

}  // namespace DrvLib
