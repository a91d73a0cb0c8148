/*
 * Copies a disc sector by sector into an image file and, on request, compares that file with the
 * disc again. Run chooses the passes from the flag bits and turns every exception into a result
 * code, so the helpers report failure by throwing. In the copy, a producer thread reads the disc
 * into a ring buffer, and the job thread drains it into the file and checks for an abort around
 * each block. The copy must come before the comparison, which reopens the finished file by its
 * path. The passes share the progress count, the abort flag and whether the medium is a CD.
 */
#include "engine/readback/ImageCreateTask.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devices/cd/CueSheetFile.h"
#include "devices/cd/MSF.h"
#include "devices/content/SectorRead.h"
#include "devices/image/ImageFiles.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/SubchannelAnalysis.h"
#include "devices/reader/DiscReader.h"
#include "devices/recorder/DiscState.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "engine/readback/RingProducer.h"
#include "events/sink/CallBacks.h"
#include "formats/cd/SectorForms.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/KLogger.h"
#include "foundation/KStdioFile.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

constexpr std::uint32_t kRingBytes = 8388608;
constexpr std::uint32_t kReadyTimeoutMs = 5000;
// Used only when the first readiness test with its 5 s limit fails: the wait then lasts up to 30
// s.
constexpr std::int32_t kReadyWaitMs = 30000;
constexpr std::int32_t kReadyPollMs = 5000;
// The drive-buffer value of Process carries read errors in this scale.
constexpr double kErrorScale = 100000.0;

std::uint32_t SectorSizeOf(const ImageCreateRecord& record)
{
    return record.ImageFormat == kRawImageFormat ? DrvLib::CdSector::kBytes : 2048;
}

// The file the sectors go to. A raw image named by its cue sheet (".cue")
// is written as the BIN beside it, which the cue sheet then names.
KString ImagePathOf(const ImageCreateRecord& record)
{
    // The record holds the path in a fixed array, so the length is capped at the array size in
    // case no terminating zero fits. A raw image named "disc.cue" gives "disc.bin" here, and
    // CuePathOf leads from there back to "disc.cue".
    const std::string path(record.ImagePath, strnlen(record.ImagePath, sizeof record.ImagePath));
    if (record.ImageFormat == kRawImageFormat && DrvLib::ImageExtension(path) == "cue")
        return KString((DrvLib::ImageBasePath(path) + ".bin").c_str());
    return KString(path.c_str());
}

KString CuePathOf(const KString& imagePath)
{
    return KString((DrvLib::ImageBasePath(imagePath.ToAnsi()) + ".cue").c_str());
}

KString ReportPathOf(const KString& imagePath) { return imagePath + ".verificate.txt"; }

// Reads the disc from LBA 0 into the ring; unreadable sectors are counted
// and reported to the read-error log of the record.
class ImageCreateProducer : public RingProducer, public DrvLib::IReadErrorsCallBacks {
public:
    ImageCreateProducer(KCircularBuffer& ring, DrvLib::MMDevice& device, std::uint32_t sectors,
                        std::uint32_t sectorSize, const ImageCreateRecord& record)
        : RingProducer(ring), device_(device), sectors_(sectors), sectorSize_(sectorSize),
          logPath_(std::string(record.ErrorLogPath, strnlen(record.ErrorLogPath, sizeof record.ErrorLogPath)).c_str())
    {
        // The record carries the options as raw bytes; copying them is only valid while both sizes
        // agree, so a changed layout stops the build.
        static_assert(sizeof options_ == sizeof record.ReadOptions);
        std::memcpy(&options_, record.ReadOptions, sizeof options_);
    }
    // Fill runs on the producer thread and uses the members of this class, so the thread has to
    // end before they are destroyed. Leaving this to the base destructor would be too late.
    ~ImageCreateProducer() override { Stop(); }

    std::uint32_t GetReadErrors() const { return readErrors_.load(); }

    void OnRunReadError(std::uint32_t firstSector, std::uint32_t count) override
    {
        // The second number is a length, not a last sector: a run of 16 from sector 100 adds 16
        // and logs "100 - 16".
        readErrors_.fetch_add(count);
        LogLine(KString::FromFormat("%u - %u", firstSector, count));
    }
    void OnSectorUnreadable(std::uint32_t sector) override
    {
        readErrors_.fetch_add(1);
        LogLine(KString::FromFormat("%u", sector));
    }

protected:
    void Fill() override { ReadRun(device_, 0, sectors_, sectorSize_, &options_, this); }

private:
    // The line in the process's log, and with CR LF in the read-error log.
    void LogLine(const KString& line)
    {
        KLogLevel(LogLevel::Normal, "Read error: %s", line.GetAnsi());
        // Without a log path the line appears in the process's log only.
        if (logPath_.IsEmpty())
            return;
        KStdioFile log;
        log.HoldFromForks();
        // The log is opened and closed for each line, and a failure at any of the three steps is
        // only noted: a log that cannot be written does not end the copy.
        if (!log.OpenRegularForAppend(logPath_) || log.WriteString(line + "\r\n") < 0 || !log.Close())
            KLogLevel(LogLevel::Normal, "Error: the read-error log %s cannot be written", logPath_.GetAnsi());
    }

    DrvLib::MMDevice& device_;
    std::uint32_t sectors_;
    std::uint32_t sectorSize_;
    KString logPath_;
    DrvLib::DiscReaderOptions options_;
    // Atomic because the reading thread counts up while the job thread fetches the value for its
    // progress reports.
    std::atomic<std::uint32_t> readErrors_{0};
};

// One run of sectors of the disc for the comparison; a sector that cannot be
// read compares as zeros.
void ReadForCompare(DrvLib::MMDevice& device, std::uint32_t lba, std::uint16_t count, std::uint32_t sectorSize,
                    std::uint8_t* out)
{
    if (DrvLib::ReadSectorsOfSize(device, lba, count, sectorSize, out))
        return;
    // After a failed run the sectors are read one at a time, so that one bad sector does not cost
    // its readable neighbours. The result of each single read is ignored on purpose of going on to
    // the next.
    for (std::uint16_t i = 0; i < count; ++i)
        DrvLib::ReadSectorsOfSize(device, lba + i, 1, sectorSize, out + std::size_t{i} * sectorSize);
}

}  // namespace

ImageCreateTask::ImageCreateTask(const ImageCreateRecord& record, CallBacks* sink, std::uint8_t flags)
    : sink_(sink), record_(record), flags_(flags)
{
}

int ImageCreateTask::Run(DrvLib::MMDevice* device)
{
    device_ = device;
    int result = 0;
    try {
        if (device_ == nullptr)
            throw KException(Result::BadParameter);
        if (flags_ & kCreateImageBit) {
            CreateImage();
            // Counted only once the copy is complete, so that the comparison's progress continues
            // behind it. A job that only compares starts at 0.
            ++pass_;
        }
        if (flags_ & kCompareImageBit)
            VerifyImage();
    } catch (const KException& e) {
        result = e.GetCode();
    } catch (...) {
        result = Result::UnknownError;
    }
    // Takes the result so far and may replace it, so it has to run before the removal below, which
    // depends on the final value.
    result = CheckFilesAtEnd(result);
    // A job that failed or was aborted leaves nothing of what it made (an
    // abort that came once the image was whole leaves it: the job
    // succeeded).
    if (result != 0)
        RemoveCreatedFiles();
    return result;
}

void ImageCreateTask::CheckAbort() const
{
    // Abort only sets the flag; the job ends at the next check, through the exception that Run
    // turns into a code.
    if (aborted_.load())
        throw KException(Result::AbortedByUser);
}

void ImageCreateTask::Report(std::uint32_t done, std::uint32_t total, std::uint32_t sectorSize, std::uint32_t errors)
{
    if (sink_ == nullptr)
        return;
    // With both passes on 1000 sectors of 2048 bytes, a pass is 2,048,000 bytes. Halfway through
    // the comparison pass_ is 1 and done is 500, so 3,072,000 of 4,096,000 bytes are reported, a
    // fraction of 0.75. The sums are doubles because large discs exceed 32 bits. A total of 0
    // reports 1.0 instead of dividing by zero.
    const int passes = ((flags_ & kCreateImageBit) != 0 ? 1 : 0) + ((flags_ & kCompareImageBit) != 0 ? 1 : 0);
    const double pass = static_cast<double>(total) * sectorSize;
    const double bytes = pass_ * pass + static_cast<double>(done) * sectorSize;
    const double all = passes * pass;
    sink_->OnProcess(all != 0 ? static_cast<float>(bytes / all) : 1.0f, static_cast<float>(errors / kErrorScale), 0.0f,
                     bytes, all);
}

void ImageCreateTask::PrepareDrive()
{
    if (!device_->TestUnitReady(kReadyTimeoutMs) && !device_->WaitForReady(kReadyWaitMs, kReadyPollMs))
        ThrowAtRecorder(*device_, Result::NotReady);
    device_->LoadMedium(false);
    MediumType medium = device_->GetMediumType();
    if (medium.GetCode() == MediumType::kUnknown) {
        // The sense result is fetched before the next query to the drive, so that the code thrown
        // below is that of the failed medium detection. An unknown medium is accepted only when
        // the check for DVD-RW media succeeds, and is then treated as restricted overwrite.
        const int code = DrvLib::LastSenseResult(*device_);
        if (!DrvLib::AllMembersHoldDVDMinusRW(*device_))
            ThrowAtRecorder(*device_, code);
        medium = MediumType(MediumType::kDVDRWRestricted);
    }
    // Kept for the later steps: it decides the cue sheet's track types, whether CD-only data is
    // read, and the sector size of a raw comparison.
    notCD_ = !medium.IsCD();
}

std::uint32_t ImageCreateTask::SectorCount()
{
    std::uint32_t lastLba = 0;
    if (!device_->ReadCapacity(&lastLba, nullptr))
        ThrowAtRecorder(*device_, DrvLib::LastSenseResult(*device_));
    // READ CAPACITY names the last address, so the count is one more: 359,999 means 360,000
    // sectors. The highest 32-bit value is refused because adding one would wrap to 0.
    if (lastLba == UINT32_MAX)
        ThrowAtRecorder(*device_, Result::GeneralError);
    return lastLba + 1;
}

void ImageCreateTask::CreateImage()
{
    PrepareDrive();
    const std::uint32_t sectorSize = SectorSizeOf(record_);
    const std::uint32_t total = SectorCount();
    SetMaximumReadSpeed(*device_);
    std::uint32_t speed = 0;
    if (device_->GetMaxWriteSpeed(&speed))
        device_->SetWriteSpeed(Speed(speed));

    // The file first: a producer is never started for an image that cannot
    // be written.
    const KString imagePath = ImagePathOf(record_);
    KFile image;
    CreateNewFile(image, imagePath, "image file", Result::GeneralError);

    // Declared before the producer and therefore destroyed after it, also when an exception leaves
    // this method: the thread never outlives the ring it fills.
    KCircularBuffer ring;
    ring.SetSize(kRingBytes);
    ImageCreateProducer producer(ring, *device_, total, sectorSize, record_);
    producer.StartReading();

    // Rounded down to whole sectors, since 2352 does not divide every request size; done is
    // counted in sectors and relies on this.
    const std::uint32_t blockBytes = kReadbackRequestBytes / sectorSize * sectorSize;
    std::vector<std::uint8_t> block(blockBytes);
    std::uint32_t done = 0;
    for (;;) {
        CheckAbort();  // the producer's destructor resets the ring and joins it
        const std::int32_t got = ring.Read(block.data(), blockBytes, true);
        if (got <= 0)
            break;
        CheckAbort();
        // Cleared so that a short write that sets no error is not logged with an older, unrelated
        // one; EIO stands in then.
        errno = 0;
        if (image.Write(block.data(), got) != static_cast<unsigned>(got)) {
            LogUnwritten("image file", imagePath, errno != 0 ? errno : EIO);
            throw KException(Result::GeneralError);
        }
        image.Flush();
        done += static_cast<std::uint32_t>(got) / sectorSize;
        Report(done, total, sectorSize, producer.GetReadErrors());
    }
    // The loop above ends in the same way after the last sector and after a failure, so only the
    // producer's error tells them apart. A failed read names the recorder as the error device;
    // other errors are thrown without it.
    producer.Finish();
    if (const int error = producer.GetError()) {
        if (producer.ReadFailed())
            ThrowAtRecorder(*device_, error);
        throw KException(error);
    }
    // Guards against data that ended early without an error: a short image must not pass as
    // complete.
    if (done != total)
        throw KException(Result::GeneralError);
    Report(total, total, sectorSize, producer.GetReadErrors());
    if (record_.ImageFormat == kRawImageFormat) {
        // Written only after all sectors have arrived, and before the image is completed. If
        // either step fails, the exception makes Run remove the files.
        if (const int code = WriteCueSheet())
            throw KException(code);
    }
    if (!CompleteFile(image, imagePath, "image file"))
        throw KException(Result::GeneralError);
}

int ImageCreateTask::WriteCueSheet()
{
    const KString imagePath = ImagePathOf(record_);
    ParsedCueSheet sheet;
    KString catalog;
    // The catalogue number is optional: when it cannot be read the sheet simply goes without it.
    if (!notCD_ && DrvLib::ReadDiscMCN(*device_, &catalog) == 0)
        sheet.catalog = catalog;
    ParsedCueFile file;
    file.type = CueFileType::kBinary;
    file.path = imagePath;
    const std::uint16_t last = DrvLib::GetLastTrackNumber(*device_);
    for (std::uint16_t t = 1; t <= last; ++t) {
        DrvLib::TrackInfo info;
        if (const int code = QueryTrack(*device_, t, &info))
            return code;
        // Only the first session is described, so the first track of another session ends the
        // list.
        if (info.sessionNumber != 1)
            break;
        // Mode 2 is the fallback for modes that are neither audio nor data. A data track is 2352
        // bytes per sector on a CD and 2048 on other media.
        std::int32_t type = CueTrackType::kMode2_2352;
        if (info.mode == DrvLib::kTrackModeAudio)
            type = CueTrackType::kAudio;
        else if (info.mode == DrvLib::kTrackModeData)
            type = notCD_ ? CueTrackType::kMode1_2048 : CueTrackType::kMode1_2352;
        ParsedCueTrack track(type);
        MSF start;
        // Cue sheet times count from the start of the file, and the image begins at LBA 0, so the
        // start sector serves unchanged: sector 4500 is 01:00:00 at 75 frames per second.
        MakeMSF(start, static_cast<std::int32_t>(info.startSector), 0);
        track.indexes[1] = start;
        if (!notCD_)
            DescribeCDTrack(info, track);
        file.tracks.push_back(track);
    }
    sheet.files.push_back(file);
    return WriteNewCueSheet(CuePathOf(imagePath), sheet);
}

void ImageCreateTask::DescribeCDTrack(const DrvLib::TrackInfo& info, ParsedCueTrack& track)
{
    const DrvLib::CDTrackMarks marks = DrvLib::ReadCDTrackMarks(*device_, info);
    track.SetControlFlags(marks.flags);
    track.isrc = marks.isrc;
    // Index 0 (the pregap) where the image holds it, before index 1; indexes
    // 2 and up in order inside the track.
    MSF at;
    if (marks.pregap)
        track.indexes[0] = MakeMSF(at, *marks.pregap, 0);
    // Index 1 is already set by WriteCueSheet. Positions 9000 and 12000 become INDEX 02 at
    // 02:00:00 and INDEX 03 at 02:40:00.
    std::uint32_t number = 2;
    for (const std::int32_t position : marks.indexes)
        track.indexes[number++] = MakeMSF(at, position, 0);
}

void ImageCreateTask::VerifyImage()
{
    // Differing sectors do not fail the job: they go into the report and the log. Exceptions are
    // left for an abort, a refused capacity query, and an image or report that cannot be opened,
    // created or completed.
    const KString imagePath = ImagePathOf(record_);
    KFile image;
    image.HoldFromForks();
    if (!image.OpenRegular(imagePath)) {
        KLogLevel(LogLevel::Normal, "Error: the image file %s cannot be opened as a regular file", imagePath.GetAnsi());
        throw KException(Result::GeneralError);
    }
    const KString reportPath = ReportPathOf(imagePath);
    KStdioFile report;
    CreateNewFile(report, reportPath, "comparison report", Result::GeneralError);
    const std::uint32_t sectorSize =
            record_.ImageFormat == kRawImageFormat && !notCD_ ? DrvLib::CdSector::kBytes : 2048;
    const std::uint32_t total = SectorCount();
    const std::uint32_t perRead = kReadbackRequestBytes / sectorSize;
    std::vector<std::uint8_t> disc(std::size_t{perRead} * sectorSize);
    std::vector<std::uint8_t> file(disc.size());
    std::uint32_t errors = 0;
    for (std::uint32_t lba = 0; lba < total;) {
        if (aborted_.load())
            throw KException(Result::AbortedByUser);
        // The last read takes what remains: with 32 sectors per read and 100 in total, the reads
        // are 32, 32, 32 and 4.
        const std::uint32_t n = std::min(perRead, total - lba);
        const std::size_t bytes = std::size_t{n} * sectorSize;
        ReadForCompare(*device_, lba, static_cast<std::uint16_t>(n), sectorSize, disc.data());
        const int got = image.Read(file.data(), static_cast<int>(bytes));
        // Clears what the file did not deliver, or the bytes of the previous block would be
        // compared. If 5000 of 8192 bytes arrive, the last 3192 become zero; a failed read, being
        // negative, counts as 0 and clears the whole block.
        std::memset(file.data() + std::max(got, 0), 0, bytes - static_cast<std::size_t>(std::max(got, 0)));
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t at = std::size_t{i} * sectorSize;
            if (std::memcmp(disc.data() + at, file.data() + at, sectorSize) != 0) {
                report.WriteString(KString::FromFormat("Wrong sector (LBA: %u)\n", lba + i));
                ++errors;
            }
        }
        lba += n;
        Report(lba, total, sectorSize, errors);
    }
    Report(total, total, sectorSize, errors);
    if (errors != 0)
        report.WriteString(KString::FromFormat("\n\t%u error(s) was (were) found during verification", errors));
    else
        report.WriteString("No errors");
    // Completed only after the closing line, so that the check covers the whole report.
    if (!CompleteFile(report, reportPath, "comparison report"))
        throw KException(Result::GeneralError);
    if (errors != 0)
        KLogLevel(LogLevel::Normal, "The image %s differs from the disc in %u sectors", imagePath.GetAnsi(), errors);
}

std::vector<KString> ImageCreateOutputs(const ImageCreateRecord& record, std::uint8_t flags)
{
    // Built with the same path helpers the task uses, so the list matches what it creates. For a
    // raw "disc.cue" with both flags: "disc.bin", "disc.cue" and "disc.bin.verificate.txt".
    const KString image = ImagePathOf(record);
    std::vector<KString> outputs;
    if (flags & kCreateImageBit) {
        outputs.push_back(image);
        if (record.ImageFormat == kRawImageFormat)
            outputs.push_back(CuePathOf(image));
    }
    if (flags & kCompareImageBit)
        outputs.push_back(ReportPathOf(image));
    return outputs;
}

int QueryImageFormats(DrvLib::MMDevice* device, std::uint16_t* formats)
{
    *formats = 0;
    if (device == nullptr)
        return Result::BadParameter;
    // A CD with a single data track gives 3, a DVD with one gives 1, and an audio CD with twelve
    // tracks gives 2. No track gives 0 without an error. A failed track query returns before the
    // raw bit is considered, so the formats stay 0.
    const std::uint16_t last = DrvLib::GetLastTrackNumber(*device);
    int result = 0;
    if (last == 1) {
        DrvLib::TrackInfo info;
        result = DrvLib::GetTrackInfo(*device, 1, &info, DrvLib::TrackInfoFlags::kAll);
        if (result != 0)
            return result;
        if (info.mode == DrvLib::kTrackModeData)
            *formats |= 1;
    }
    if (last >= 1 && device->GetMediumType().IsCD())
        *formats |= 2;
    return result;
}

}  // namespace Projects

Projects::ITask* CreateImageCreateTask(const ImageCreateRecord& record, CallBacks* sink, std::uint8_t flags)
{
    return new Projects::ImageCreateTask(record, sink, flags);
}
