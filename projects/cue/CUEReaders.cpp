/*
 * Feeds a burn with the sectors of one FILE, as silence and file data in the order its list of
 * runs gives. The runs and the skipped sectors are set first; CUEFileItem then takes the sector
 * count, opens the reader and gives it away, and Read draws the runs down. The base class keeps
 * the run bookkeeping and asks the binary or audio reader for data sectors through ReadData.
 * Failures leave as KException with a result code and the file's path.
 */
#include "projects/cue/CUEReaders.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/cd/SectorForms.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "projects/audio/Mp3Decoder.h"
#include "projects/audio/PlayerLibrary.h"

namespace Projects {

namespace {

// 27 sectors of 2352 bytes make 63,504 bytes, the size handed to the decoder's Open.
constexpr std::uint32_t kSlotBytes = 27 * DrvLib::CdSector::kBytes;

[[noreturn]] void Fail(int code, const char* why, const KString& path) { throw KException(code, KString(why) + path); }

}  // namespace

void CUEReaderBase::AddRun(bool silence, std::uint32_t sectors)
{
    if (sectors == 0)
        return;
    if (!runs_.empty() && runs_.back().silence == silence)
        runs_.back().sectors += sectors;
    else
        runs_.push_back({silence, sectors});
}

std::uint64_t CUEReaderBase::GetSectorCount() const
{
    std::uint64_t sectors = 0;
    for (const Run& run : runs_)
        sectors += run.sectors;
    return sectors;
}

std::int32_t CUEReaderBase::Read(void* buffer, std::uint32_t bytes)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    // One call can span several runs: with room for 10 sectors, a silence run of 4 and a data run
    // of 20, it clears 4 sectors, reads 6 and leaves 14 for the next call.
    while (current_ < runs_.size() && bytes - done >= sectorSize_) {
        Run& run = runs_[current_];
        const std::uint32_t n = std::min(run.sectors, (bytes - done) / sectorSize_);
        const std::uint32_t size = n * sectorSize_;
        if (run.silence)
            std::memset(out + done, 0, size);
        else
            ReadData(out + done, size);
        done += size;
        // Runs are counted down in place, so GetSectorCount shrinks as reading goes on;
        // CUEFileItem therefore takes its count at construction.
        run.sectors -= n;
        if (run.sectors == 0)
            ++current_;
    }
    return static_cast<std::int32_t>(done);
}

void CUEBinaryReader::Open()
{
    // A regular file only, opened without waiting: a BIN replaced by a named
    // pipe since it was added must not block the burn.
    if (!file_.OpenRegular(path_))
        Fail(Result::BinFileNotFound, "The bin file cannot be read: ", path_);
    const std::uint64_t length = file_.GetLength();
    const std::uint64_t skip = std::uint64_t{skipped_} * sectorSize_;
    if (skip > length || file_.Seek(static_cast<std::int64_t>(skip), 0) != 0)
        Fail(Result::BinFileNotFound, "The bin file is shorter than its cue sheet says: ", path_);
    left_ = length - skip;
}

void CUEBinaryReader::ReadData(std::uint8_t* buffer, std::uint32_t bytes)
{
    // Only the file's last sector may be short (the cue sheet rounds the
    // file's length up to whole sectors).
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, left_));
    // With 2352-byte sectors, 4704 bytes wanted and 3000 left fall short by 1704, which is padded;
    // with 2000 left the gap is 2704, a whole sector or more, and the read fails.
    if (bytes - want >= sectorSize_)
        Fail(Result::SenseUnrecoveredReadError, "The bin file ended before its last track: ", path_);
    std::uint32_t got = 0;
    while (got < want) {
        const int n = file_.Read(buffer + got, static_cast<int>(want - got));
        if (n <= 0)
            Fail(Result::SenseUnrecoveredReadError, "The bin file cannot be read whole: ", path_);
        got += static_cast<std::uint32_t>(n);
    }
    left_ -= want;
    std::memset(buffer + want, 0, bytes - want);
}

CUEAudioReader::CUEAudioReader(const KString& path, std::uint64_t pcmBytes, CallBacks* sink, PlayerLibrary& library)
    : CUEReaderBase(path, DrvLib::CdSector::kBytes), pcmBytes_(pcmBytes), sink_(sink), library_(library)
{
}

CUEAudioReader::~CUEAudioReader()
{
    if (decoder_) {
        decoder_->Stop();
        decoder_->Close();
    }
}

void CUEAudioReader::Open()
{
    decoder_.reset(CreateDecoder(sink_, library_));
    decoder_->SetFile(path_);
    if (!decoder_->Open(kSlotBytes) || !decoder_->Start())
        Fail(Result::InvalidFileFormat, "The audio file cannot be decoded: ", path_);
    // The data before the first index of the FILE's first track is not
    // written.
    std::vector<std::uint8_t> skipped(sectorSize_);
    // Decoded and dropped rather than jumped over, so decoded_ counts from the file's start and
    // can be held against pcmBytes_ at its end.
    for (std::uint32_t i = 0; i < skipped_; ++i)
        ReadData(skipped.data(), sectorSize_);
}

void CUEAudioReader::ReadData(std::uint8_t* buffer, std::uint32_t bytes)
{
    const std::uint32_t filled = Mp3Lib::ReadFully(*decoder_, buffer, bytes, &ended_);
    decoded_ += filled;
    if (filled == bytes)
        return;
    // The file's end: it must have decoded whole, and only its last sector
    // can be short.
    if (!decoder_->Finished() || decoded_ != pcmBytes_ || bytes - filled >= sectorSize_)
        Fail(Result::InvalidFileFormat, "The audio file stopped decoding before its end: ", path_);
    std::memset(buffer + filled, 0, bytes - filled);
}

// reader_ must stay declared before sectors_ and name_: members are initialised in declaration
// order, and both are taken from it.
CUEFileItem::CUEFileItem(std::unique_ptr<CUEReaderBase> reader)
    : reader_(std::move(reader)), sectors_(static_cast<std::uint32_t>(reader_->GetSectorCount())),
      name_(reader_->GetPath())
{
}

IReader* CUEFileItem::CreateReader(std::int32_t)
{
    if (!reader_)
        return nullptr;
    // Opened before the release: if Open throws, the item still owns the reader. Afterwards it
    // belongs to the caller.
    reader_->Open();
    return reader_.release();
}

}  // namespace Projects
