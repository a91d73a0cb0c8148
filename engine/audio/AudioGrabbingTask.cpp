#include "engine/audio/AudioGrabbingTask.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "devices/cd/ReadDiscCDText.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "engine/audio/StopUnitThread.h"
#include "engine/readback/RingProducer.h"
#include "events/sink/CallBacks.h"
#include "formats/cd/SectorForms.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/KLogger.h"
#include "foundation/KThread.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

constexpr std::uint32_t kFrameBytes = 4;  // one stereo sample of 16 bits
constexpr int kEncoderBufferBytes = AudioGrabbingTask::kBlockSectors * DrvLib::CdSector::kBytes;
constexpr std::uint8_t kGrabRetries = 20;
constexpr std::uint8_t kMp3Format = 0;
constexpr double kReadErrorScale = 100000.0;

// Runs the encoder's save, which writes the file from what the job thread
// puts, until the encoder is finalised: through descriptor, the grab's own
// file, or (-1) into a file the encoder makes at path. A failed save
// finalises the encoder so that the job thread's next put fails instead of
// waiting.
class AudioGrabbingProducer : public KThread {
public:
    AudioGrabbingProducer(AudioEncoder& encoder, const KString& path, int descriptor)
        : encoder_(encoder), path_(path), descriptor_(descriptor)
    {
    }
    ~AudioGrabbingProducer() override { Join(); }

    int GetResult() const { return result_.load(); }
    // The system's error that failed the save (once joined; 0 when none was
    // left).
    int GetError() const { return error_.load(); }
    // The save made the file at the path (once joined): it answered other
    // than that it could not create it.
    bool CreatedFile() const { return created_.load(); }

private:
    void Run() override
    {
        errno = 0;
        const int result = descriptor_ >= 0 ? encoder_.SaveTo(descriptor_) : encoder_.Save(path_);
        error_.store(result != 0 ? errno : 0);
        result_.store(result);
        created_.store(descriptor_ < 0 &&
                       (result == WBX_OK || result == WBX_ENCODER_FAILED || result == WBX_WRITE_FAILED));
        if (result != 0)
            encoder_.Finalize();
    }

    AudioEncoder& encoder_;
    KString path_;
    int descriptor_;
    std::atomic<int> result_{0};
    std::atomic<int> error_{0};
    std::atomic<bool> created_{false};
};

// Finalises the encoder and joins its thread on every way out of a grab;
// then the file the save made counts as the grab's (*created).
class EncoderRun {
public:
    EncoderRun(AudioEncoder& encoder, AudioGrabbingProducer& producer, bool* created)
        : encoder_(encoder), producer_(producer), created_(created)
    {
    }
    ~EncoderRun() { End(); }
    void End()
    {
        encoder_.Finalize();
        producer_.Join();
        *created_ = producer_.CreatedFile();
    }

private:
    AudioEncoder& encoder_;
    AudioGrabbingProducer& producer_;
    bool* created_;
};

// The first byte to keep of data after leading digital silence: the start
// of the frame that holds the first non-zero byte; size when all are zero.
std::size_t FirstSoundFrame(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* found = std::find_if(data, data + size, [](std::uint8_t b) { return b != 0; });
    if (found == data + size)
        return size;
    const auto at = static_cast<std::size_t>(found - data);
    return at - at % kFrameBytes;
}

}  // namespace

AudioGrabbingTask::AudioGrabbingTask(const AudioGrabRecord& record, std::uint16_t track, const KString& path,
                                     CallBacks* sink, INetworkTrackTags* tags,
                                     std::unique_ptr<DrvLib::MMDevice> stopHandle, EncoderLibrary& library)
    : sink_(sink), record_(record), track_(track), path_(path), tags_(tags), stopHandle_(std::move(stopHandle)),
      library_(library)
{
}

int AudioGrabbingTask::Run(DrvLib::MMDevice* device)
{
    device_ = device;
    if (!library_.IsAvailable())
        return Result::EncoderNotFound;
    int result = 0;
    try {
        Grab();
    } catch (const KException& e) {
        result = e.GetCode();
    } catch (...) {
        result = Result::UnknownError;
    }
    result = CheckFilesAtEnd(result);
    // A grab that failed leaves no file of its own; an aborted one keeps
    // what the encoder wrote, unless the process exits.
    const bool discard = LeavesNothing(result);
    if (file_.GetHandle() != nullptr) {
        if (discard)
            file_.Close();
        else
            file_.Complete();
    }
    if (discard) {
        RemoveCreatedFiles();
        if (createdFile_)
            KFile::RemoveCreated(path_, grabbedFile_, "grabbed file");
    }
    return result;
}

void AudioGrabbingTask::Grab()
{
    if (device_ == nullptr)
        throw KException(Result::GeneralError);
    StopUnitThread& stopper = StopUnitThread::Instance();
    stopper.CallOff();
    DrvLib::TrackInfo track;
    if (const int code = QueryTrack(*device_, track_, &track))
        throw KException(code);
    SetMaximumReadSpeed(*device_);
    std::uint32_t writeSpeed = 0;
    if (device_->GetMaxWriteSpeed(&writeSpeed))
        device_->SetWriteSpeed(Speed(writeSpeed));

    ReadTrack(track);

    AudioTagContainer container(library_);
    switch (record_.TagSource) {
    case kTagsFromCDText:
        SetCDTextTags(container);
        break;
    case kTagsFromNetwork:
        SetNetworkTags(container);
        break;
    case kTagsNetworkThenCDText:
        SetNetworkTags(container);
        SetCDTextTags(container);
        break;
    case kTagsCDTextThenNetwork:
        SetCDTextTags(container);
        SetNetworkTags(container);
        break;
    default:
        break;
    }
    const bool own = file_.GetHandle() != nullptr;
    if ((own ? container.WriteTo(fileno(file_.GetHandle())) : container.WriteToFile(path_)) != 0) {
        KLogLevel(LogLevel::Normal, "Error: the tags of %s cannot be written", path_.GetAnsi());
        throw KException(Result::GeneralError);
    }
    if (own && !CompleteFile(file_, path_, "grabbed file"))
        throw KException(Result::GeneralError);
    stopper.Arm(std::move(stopHandle_));
}

void AudioGrabbingTask::ReadTrack(const DrvLib::TrackInfo& track)
{
    EncoderSettings settings{record_.EncoderSetting1, record_.EncoderSetting2, record_.EncoderSetting3,
                             record_.EncoderSetting4};
    encoder_ = std::make_unique<AudioEncoder>(record_.EncoderFormat, settings, kEncoderBufferBytes, library_);
    if (!encoder_->IsCreated()) {
        KLogLevel(LogLevel::Normal, "Error: the encoder library does not encode format %u with these settings",
                  static_cast<unsigned>(record_.EncoderFormat));
        throw KException(Result::NotSupported);
    }
    // Where the library writes through a descriptor, the grab makes the file
    // itself, held from forked children until it is closed.
    if (library_.TakesDescriptors())
        CreateNewFile(file_, path_, "grabbed file", Result::GeneralError, true);
    AudioGrabbingProducer producer(*encoder_, path_, file_.GetHandle() != nullptr ? fileno(file_.GetHandle()) : -1);
    if (!producer.Start())
        throw KException(Result::GeneralError);
    EncoderRun run(*encoder_, producer, &createdFile_);

    std::vector<std::uint8_t> buffer(kEncoderBufferBytes);
    DrvLib::DiscReaderOptions options;
    options.perSectorRecovery = 1;
    options.keptFlag = 1;
    options.readRetryCount = kGrabRetries;
    options.extraTries = kGrabRetries;
    std::unique_ptr<DrvLib::DiscReader> reader;
    try {
        reader = std::make_unique<DrvLib::DiscReader>(device_, track.startSector, track.size, DrvLib::CdSector::kBytes,
                                                      &options, this);
    } catch (const KException&) {
        throw KException(Result::GeneralError);
    }
    const std::uint32_t length = track.size;
    const double total = static_cast<double>(length) * DrvLib::CdSector::kBytes;
    bool leadingSilence = true;
    for (std::uint32_t position = 0; position < length;) {
        if (aborted_.load())
            throw KException(Result::AbortedByUser);
        const auto n = static_cast<std::uint16_t>(std::min(kBlockSectors, length - position));
        std::uint32_t delivered = 0;
        const bool read = reader->Read(DrvLib::CommandBuffer(buffer.data(), static_cast<std::uint32_t>(buffer.size())),
                                       n, delivered);
        if (!read || delivered != n) {
            // Nothing unread may pass for sound: the reader has already
            // delivered unreadable sectors as zeros where it could.
            KLogLevel(LogLevel::Normal, "Error: sectors from %u of track %u cannot be read",
                      track.startSector + position, static_cast<unsigned>(track_));
            const int code = DrvLib::LastSenseResult(*device_);
            ThrowAtRecorder(*device_, code != 0 ? code : Result::GeneralError);
        }
        std::size_t from = 0;
        const std::size_t bytes = std::size_t{n} * DrvLib::CdSector::kBytes;
        if (leadingSilence) {
            from = FirstSoundFrame(buffer.data(), bytes);
            leadingSilence = from == bytes;
        }
        if (from < bytes && encoder_->Put(buffer.data() + from, static_cast<int>(bytes - from)) != 0) {
            run.End();
            FailSave(producer.GetResult(), producer.GetError());
        }
        NoteGrabbedFile();
        position += n;
        if (sink_ != nullptr)
            sink_->OnProcess(static_cast<float>(position) / static_cast<float>(length),
                             static_cast<float>(readErrors_ / kReadErrorScale), 0.0f,
                             static_cast<double>(position) * DrvLib::CdSector::kBytes, total);
    }
    if (sink_ != nullptr)
        sink_->OnProcess(1.0f, static_cast<float>(readErrors_ / kReadErrorScale), 0.0f, total, total);
    run.End();
    NoteGrabbedFile();
    if (producer.GetResult() != 0)
        FailSave(producer.GetResult(), producer.GetError());
}

void AudioGrabbingTask::NoteGrabbedFile()
{
    if (!grabbedFile_.known && file_.GetHandle() == nullptr)
        grabbedFile_ = KFileIdentity::OfPath(path_);
}

void AudioGrabbingTask::FailSave(int result, int error)
{
    KLogLevel(LogLevel::Normal, "Error: the encoder could not write %s (%d)", path_.GetAnsi(), result);
    if (result == WBX_CANNOT_CREATE_FILE || result == WBX_WRITE_FAILED)
        NoteFailureCause(error);
    throw KException(Result::GeneralError);
}

void AudioGrabbingTask::SetCDTextTags(AudioTagContainer& container)
{
    std::vector<CDTextTrackInfo> records;
    ReadDiscCDText(device_, records);
    if (track_ >= records.size())
        return;
    const CDTextTrackInfo& text = records[track_];
    container.SetTag(10, text.performer);
    container.SetTag(9, text.title);
    container.SetTag(13, text.message);
    container.SetTag(21, text.composer);
    if (record_.EncoderFormat == kMp3Format) {
        container.SetTag(2, text.performer);
        container.SetTag(1, text.title);
        container.SetTag(5, text.message);
    }
}

void AudioGrabbingTask::SetNetworkTags(AudioTagContainer& container)
{
    if (tags_ == nullptr)
        return;
    // Network tag type, then the two tag ids it sets.
    static constexpr int kTypes[][3] = {{2, 2, 10}, {5, 4, 12}, {6, 5, 13}, {3, 1, 9}, {10, 7, 15}};
    for (const auto& type : kTypes) {
        KString text;
        const int answer = tags_->GetNetworkTrackTagString(record_.NetworkTagsHandle, track_, type[0], &text);
        if (answer == Result::InvalidHandle) {
            // The host released the entry while the track was read.
            KLogLevel(LogLevel::Normal, "Error: the network tags handle %d is unknown: %s is not tagged",
                      static_cast<int>(record_.NetworkTagsHandle), path_.GetAnsi());
            throw KException(Result::InvalidHandle);
        }
        if (answer == 0) {
            container.SetTag(type[1], text);
            container.SetTag(type[2], text);
        }
    }
    tags_->CloseNetworkTagsHandle(record_.NetworkTagsHandle);
}

}  // namespace Projects

Projects::ITask* CreateAudioGrabbingTask(const AudioGrabRecord& record, std::uint16_t track, const KString& path,
                                         CallBacks* sink, Projects::INetworkTrackTags* tags,
                                         std::unique_ptr<DrvLib::MMDevice> stopHandle)
{
    return new Projects::AudioGrabbingTask(record, track, path, sink, tags, std::move(stopHandle));
}
