#include "engine/readback/SaveTrackTask.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "devices/cd/CueSheetFile.h"
#include "devices/cd/WaveFileWriter.h"
#include "devices/image/ImageFiles.h"
#include "devices/media/DiscStructure.h"
#include "devices/reader/DiscReader.h"
#include "devices/recorder/MMDevice.h"
#include "engine/readback/RingProducer.h"
#include "events/sink/CallBacks.h"
#include "formats/cd/SectorForms.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

// The user data of a Form 2 sector, behind sync, header and sub-header.
constexpr std::uint32_t kMpegPayloadOffset = DrvLib::LayoutOf(DrvLib::SectorForm::Mode2Form2).UserOffset();
constexpr std::uint32_t kMpegPayloadBytes = DrvLib::LayoutOf(DrvLib::SectorForm::Mode2Form2).user;
// The user data of a Mode 1 sector.
constexpr std::uint32_t kMode1UserBytes = DrvLib::LayoutOf(DrvLib::SectorForm::Mode1).user;

KString CuePathOf(const KString& path) { return KString((DrvLib::ImageBasePath(path.ToAnsi()) + ".cue").c_str()); }

// The track's record: 0; Result::BadParameter (2) for a track past the disc's
// last (the record of the next track to write tells of no track); the query's
// code.
int QueryTrackToSave(DrvLib::MMDevice& device, std::uint16_t track, DrvLib::TrackInfo* info)
{
    if (track > DrvLib::GetLastTrackNumber(device))
        return Result::BadParameter;
    return DrvLib::GetTrackInfo(device, static_cast<std::int16_t>(track), info, DrvLib::TrackInfoFlags::kAll);
}

// A pack start code (ISO/IEC 13818-1 2.5.3.3) at the start of the user data.
bool StartsMpegPack(const std::uint8_t* sector)
{
    const std::uint8_t* p = sector + kMpegPayloadOffset;
    return p[0] == 0x00 && p[1] == 0x00 && p[2] == 0x01 && p[3] == 0xBA;
}

// Reads the track's sectors into the ring.
class SaveTrackProducer : public RingProducer {
public:
    SaveTrackProducer(KCircularBuffer& ring, DrvLib::MMDevice& device, const DrvLib::TrackInfo& track,
                      std::uint32_t sectorSize)
        : RingProducer(ring), device_(device), track_(track), sectorSize_(sectorSize)
    {
    }
    ~SaveTrackProducer() override { Stop(); }

protected:
    void Fill() override { ReadRun(device_, track_.startSector, track_.size, sectorSize_); }

private:
    DrvLib::MMDevice& device_;
    DrvLib::TrackInfo track_;
    std::uint32_t sectorSize_;
};

// The target file of a kind: a WAVE file for audio, a plain file otherwise.
class TrackFile {
public:
    // Created new: nothing that is at the path is written over. Held from
    // forked children until it is closed.
    TrackFile(const KString& path, bool wave) : wave_(wave)
    {
        waveFile_.HoldFromForks();
        plainFile_.HoldFromForks();
        open_ = wave ? waveFile_.OpenNew(path, &exists_) : plainFile_.OpenNew(path, &exists_);
    }
    bool IsOpen() const { return open_; }
    bool Existed() const { return exists_; }
    KFileIdentity GetIdentity() const { return wave_ ? waveFile_.GetIdentity() : plainFile_.GetIdentity(); }
    bool Write(const std::uint8_t* data, std::uint32_t length)
    {
        const int n = static_cast<int>(length);
        return (wave_ ? waveFile_.Write(data, n) : plainFile_.Write(data, n)) == length;
    }
    // The end of the file, every step checked: 0, or the errno of the step
    // that failed.
    int Complete() { return wave_ ? waveFile_.Complete() : plainFile_.Complete(); }

private:
    bool wave_;
    bool open_ = false;
    bool exists_ = false;
    WaveFileWriter waveFile_;
    KFile plainFile_;
};

}  // namespace

SaveTrackTask::SaveTrackTask(const SaveTrackRecord& record, CallBacks* sink)
    : sink_(sink), record_(record),
      sectorSize_(record.kind == kSaveUserData ? kMode1UserBytes : DrvLib::CdSector::kBytes)
{
}

int SaveTrackTask::Run(DrvLib::MMDevice* device)
{
    const int result = CheckFilesAtEnd(SaveTrack(device));
    // A saving that failed leaves no file of its own; an aborted one keeps
    // what it wrote, unless the process exits.
    if (LeavesNothing(result))
        RemoveCreatedFiles();
    return result;
}

int SaveTrackTask::SaveTrack(DrvLib::MMDevice* device)
{
    try {
        if (const int code = CheckReady(device))
            return code;
        DrvLib::TrackInfo track;
        if (record_.track > DrvLib::GetLastTrackNumber(*device))
            return Result::BadParameter;
        if (const int code = QueryTrack(*device, record_.track, &track))
            return code;
        return Save(*device, track);
    } catch (const KException& e) {
        return e.GetCode();
    } catch (...) {
        return Result::UnknownError;
    }
}

int SaveTrackTask::Save(DrvLib::MMDevice& device, const DrvLib::TrackInfo& track)
{
    SetMaximumReadSpeed(device);
    // The file first: no reading starts for a target that cannot be written.
    TrackFile file(record_.path, record_.kind == kSaveWave);
    if (!file.IsOpen()) {
        KLogLevel(LogLevel::Normal, "Error: the track file %s cannot be created%s", record_.path.GetAnsi(),
                  file.Existed() ? ": a file is there already" : "");
        return file.Existed() ? Result::FileExists : Result::FileNotOpened;
    }
    NoteCreated(record_.path, file.GetIdentity(), "track file");
    KCircularBuffer ring;
    ring.SetSize(kReadbackRingBytes);
    SaveTrackProducer producer(ring, device, track, sectorSize_);
    producer.StartReading();

    const std::uint32_t blockBytes = kReadbackRequestBytes / sectorSize_ * sectorSize_;
    std::vector<std::uint8_t> block(blockBytes);
    // Progress counts the track's bytes read: all of them are written, but
    // for an MPEG stream, which keeps only the packs' payload.
    const double total = static_cast<double>(track.size) * sectorSize_;
    std::uint32_t sectorsDone = 0;
    bool writeFailed = false;
    int writeError = 0;  // the errno of the write that failed
    for (;;) {
        const std::int32_t got = ring.Read(block.data(), blockBytes, true);
        if (got <= 0)
            break;
        if (aborted_.load()) {
            producer.Stop();
            break;
        }
        const std::uint32_t sectors = static_cast<std::uint32_t>(got) / sectorSize_;
        sectorsDone += sectors;
        if (record_.kind == kSaveMpeg) {
            for (std::uint32_t i = 0; i < sectors && !writeFailed; ++i) {
                const std::uint8_t* sector = block.data() + std::size_t{i} * sectorSize_;
                if (!StartsMpegPack(sector))
                    continue;
                errno = 0;
                writeFailed = !file.Write(sector + kMpegPayloadOffset, kMpegPayloadBytes);
            }
        } else {
            errno = 0;
            writeFailed = !file.Write(block.data(), static_cast<std::uint32_t>(got));
        }
        if (writeFailed) {
            writeError = errno != 0 ? errno : EIO;
            producer.Stop();
            break;
        }
        if (sink_ != nullptr)
            sink_->OnProcess(track.size != 0 ? static_cast<float>(sectorsDone) / static_cast<float>(track.size) : 1.0f,
                             0.0f, 0.0f, static_cast<double>(sectorsDone) * sectorSize_, total);
    }
    producer.Finish();
    const int completed = file.Complete();
    if (aborted_.load())
        return Result::AbortedByUser;
    if (writeFailed) {
        LogUnwritten("track file", record_.path, writeError);
        return Result::GeneralError;
    }
    if (!EndedAtItsPath(completed, record_.path, "track file"))
        return Result::GeneralError;
    if (const int error = producer.GetError())
        return producer.ReadFailed() ? FailAtRecorder(device, error) : error;
    if (sectorsDone != track.size)
        return Result::GeneralError;
    return record_.kind == kSaveRaw ? WriteCueSheet(track) : 0;
}

int SaveTrackTask::WriteCueSheet(const DrvLib::TrackInfo& track)
{
    std::int32_t type = CueTrackType::kMode2_2352;
    if (track.mode == DrvLib::kTrackModeAudio)
        type = CueTrackType::kAudio;
    else if (track.mode == DrvLib::kTrackModeData)
        type = CueTrackType::kMode1_2352;
    ParsedCueTrack entry(type);
    entry.indexes[1] = MSF();
    ParsedCueFile file;
    file.type = CueFileType::kBinary;
    file.path = record_.path;
    file.tracks.push_back(entry);
    ParsedCueSheet sheet;
    sheet.files.push_back(file);
    return WriteNewCueSheet(CuePathOf(record_.path), sheet);
}

int CheckTrackForSave(int kind, std::uint16_t track, std::unique_ptr<DrvLib::MMDevice> recorder)
{
    if (!recorder || !recorder->TestUnitReady(kReadbackReadyTimeoutMs))
        return Result::NotAllowed;
    DrvLib::TrackInfo info;
    if (const int code = QueryTrackToSave(*recorder, track, &info))
        return code;
    switch (kind) {
    case kSaveWave:
        return info.mode == DrvLib::kTrackModeAudio ? 0 : Result::NotAllowed;
    case kSaveUserData:
        return info.mode == DrvLib::kTrackModeData ? 0 : Result::NotAllowed;
    case kSaveRaw:
        return recorder->GetMediumType().IsCD() ? 0 : Result::NotAllowed;
    case kSaveMpeg:
        return info.mode == DrvLib::kTrackModeMode2 ? 0 : Result::NotAllowed;
    default:
        return Result::NotAllowed;
    }
}

std::vector<KString> SaveTrackOutputs(const SaveTrackRecord& record)
{
    std::vector<KString> outputs{record.path};
    if (record.kind == kSaveRaw)
        outputs.push_back(CuePathOf(record.path));
    return outputs;
}

}  // namespace Projects

void CreateSaveTrackTask(Projects::ITask** task, const Projects::SaveTrackRecord& record, CallBacks* sink)
{
    *task = new Projects::SaveTrackTask(record, sink);
}
