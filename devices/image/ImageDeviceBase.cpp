#include "devices/image/ImageDeviceBase.h"

#include "devices/recorder/SenseCode.h"
#include "events/sink/CallBacks.h"
#include "foundation/ByteOrder.h"
#include "foundation/FileLock.h"
#include "foundation/FileSizeSignalBlock.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"
#include "foundation/SystemHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DrvLib {

namespace {

constexpr uint8_t kAscMediaLoadOrEject = 0x53;
constexpr uint8_t kAscRegionChange = 0x6F;

}  // namespace

ImageDeviceBase::ImageDeviceBase(const KString& imagePath, bool freshImage, CallBacks* sink)
    : imagePath_(imagePath), freshImage_(freshImage), sink_(sink)
{
    // An image the recorder continues is the file at the path now: its job
    // writes into that file only. Where none is, the recorder writes a new one.
    if (!freshImage)
        imageIdentity_ = KFileIdentity::OfPath(imagePath);
    newImage_ = freshImage || !imageIdentity_.known;
    // A child forked meanwhile keeps nothing of the image: its descriptors
    // are held from the first open to the last close.
    file_.HoldFromForks();
    // Mode page 05h defaults: BUFE and track-at-once, track mode 5, data
    // block type 8 (Mode 1, 2048 bytes), audio pause length 150. The page
    // length byte says 38h.
    writeParams_.raw[ModeHeader::kPageCode] = WriteParametersPage::kCode;
    writeParams_.raw[ModeHeader::kPageLength] = 0x38;
    writeParams_.SetWriteMode(true, false, false, WriteParametersPage::kTrackAtOnce);
    writeParams_.SetTrackMode(0, false, false, 5);
    writeParams_.SetDataBlockType(8);
    writeParams_.SetAudioPauseLength(150);
    identity_.path = kImageRecorderName;
    std::strcpy(identity_.vendor, "Qln SDK");
    std::strcpy(identity_.product, "Image Device");
    std::strcpy(identity_.revision, "0.1");
}

ImageDeviceBase::~ImageDeviceBase()
{
    if (openMode_ != 0)
        CloseImage();
    CloseFolder();
}

void ImageDeviceBase::CloseFolder() { folder_.Close(); }

bool ImageDeviceBase::Fail(const char* operation, uint8_t asc, uint8_t ascq, uint8_t key)
{
    if (asc == kAscWriteError)
        return FailWriting(operation, "image file", imagePath_, key);
    sense_[2] = key;
    sense_[12] = asc;
    sense_[13] = ascq;
    LogFailure(operation);
    return false;
}

bool ImageDeviceBase::FailWriting(const char* operation, const char* what, const KString& path, uint8_t key)
{
    MarkWriteFailed(operation, key);
    // A write the job tries again fails alike: each file and cause is told
    // once.
    const KString cause = GetWriteFailureCause();
    const KString line = KString("The ") + what + " could not be written: " + path +
                         (cause.IsEmpty() ? KString("") : " (" + cause + ")");
    if (toldFailures_.insert(line).second)
        LogError(line);
    return false;
}

void ImageDeviceBase::MarkWriteFailed(const char* operation, uint8_t key)
{
    // A failed write leaves the image short (or its description behind): the
    // job that wrote it fails.
    writeFailed_ = true;
    sense_[2] = key;
    sense_[12] = kAscWriteError;
    sense_[13] = 0;
    LogFailure(operation);
}

void ImageDeviceBase::LogFailure(const char* operation)
{
    // The answers of the recorder interface (an operation an image has no
    // use for) are what any job meets: details for debugging.
    if (sink_ != nullptr && sink_->GetLogger() != nullptr)
        sink_->GetLogger()->LogFormat(LogLevel::Hidden, "ImageDevice(%s)::%s failed : %02X/%02X/%02X",
                                      imagePath_.GetAnsi(), operation, sense_[2], sense_[12], sense_[13]);
}

void ImageDeviceBase::LogError(const KString& text) { LogLine(LogLevel::Error, text); }

void ImageDeviceBase::LogLine(int level, const KString& text)
{
    if (sink_ != nullptr && sink_->GetLogger() != nullptr)
        sink_->GetLogger()->Log(level, text);
}

bool ImageDeviceBase::AnswerRecord(const char* operation, bool made, const uint8_t* record, size_t size, uint8_t* out)
{
    if (out == nullptr || !made)
        return Fail(operation, kAscInvalidField, 0);
    std::memcpy(out, record, size);
    ClearSense();
    return true;
}

void ImageDeviceBase::ClearSense()
{
    sense_[2] = 0;
    sense_[12] = 0;
    sense_[13] = 0;
}

// --- identity and status ---------------------------------------------------

const uint8_t* ImageDeviceBase::GetSenseData() { return sense_; }

TransportStatus ImageDeviceBase::GetStatus() { return TransportStatus{}; }

const DeviceInfo& ImageDeviceBase::GetDeviceInfo() { return identity_; }

Driver* ImageDeviceBase::GetDriver() { return nullptr; }

void ImageDeviceBase::NoOperation() {}

KString ImageDeviceBase::GetDeviceID() { return KString(""); }

void ImageDeviceBase::SetCloseAfterEachCommand(bool) {}

KString ImageDeviceBase::GetName() { return KString(kImageRecorderName); }

// --- operations that simply succeed --------------------------------------

bool ImageDeviceBase::TestUnitReady(uint32_t)
{
    ClearSense();
    return true;
}
bool ImageDeviceBase::LoadMedium(bool)
{
    ClearSense();
    return true;
}
bool ImageDeviceBase::GetErrorRecoveryParams(uint8_t*)
{
    ClearSense();
    return true;
}
bool ImageDeviceBase::SetErrorRecoveryParams(const uint8_t*)
{
    ClearSense();
    return true;
}
bool ImageDeviceBase::SendCueSheet(const CueSheet&)
{
    ClearSense();
    return true;
}
bool ImageDeviceBase::WaitForReady(int32_t, int32_t)
{
    ClearSense();
    return true;
}
bool ImageDeviceBase::StartStopUnit(bool) { return true; }
bool ImageDeviceBase::EnableMediaChangeNotification(bool) { return true; }
void ImageDeviceBase::Rewind() {}

// Closing a track or session is where a write task ends its data, so the
// buffered bytes of the image are pushed out here and a full disk shows.
bool ImageDeviceBase::CloseTrackSession(bool) { return FlushImage("CloseTrackSession"); }
bool ImageDeviceBase::CloseTrackDVD(uint8_t, uint16_t) { return FlushImage("CloseTrackDVD"); }

// --- unsupported operations ------------------------------------------------

bool ImageDeviceBase::ReadTOC(uint8_t, CommandBuffer*, uint8_t, bool, uint8_t)
{
    return Fail("ReadTOC", kAscInvalidOpcode, 0);
}
bool ImageDeviceBase::ReadCD(uint32_t, uint32_t, uint8_t, uint8_t, CommandBuffer*)
{
    return Fail("ReadCD", kAscInvalidOpcode, 0);
}
bool ImageDeviceBase::ReadSubChannel(uint8_t, uint8_t, CommandBuffer*)
{
    return Fail("ReadSubChannel", kAscInvalidOpcode, 0);
}
bool ImageDeviceBase::ReadDVDStructure(uint8_t, uint8_t, uint8_t, CommandBuffer*)
{
    return Fail("ReadDVDStructure", kAscInvalidOpcode, 0);
}
bool ImageDeviceBase::SendDVDStructure(uint8_t, CommandBuffer*)
{
    return Fail("SendDVDStructure", kAscInvalidOpcode, 0);
}
bool ImageDeviceBase::Inquiry(uint8_t*) { return Fail("Inquiry", kAscInvalidOpcode, 0); }
// An image file needs no power calibration and has no tray to lock: the
// commands are refused as a recorder without them refuses them.
bool ImageDeviceBase::SendOPC() { return Fail("SendOPC", kAscInvalidOpcode, 0); }
bool ImageDeviceBase::LockMedium(bool) { return Fail("LockMedium", kAscInvalidOpcode, 0); }
bool ImageDeviceBase::FormatUnit(const uint8_t*) { return Fail("FormatUnit", kAscInvalidOpcode, 0); }
bool ImageDeviceBase::FlushCache(uint32_t, bool) { return Fail("FlushCache", kAscInvalidOpcode, 0); }
bool ImageDeviceBase::ReadCapacity(uint32_t*, uint32_t*) { return Fail("ReadCapacity", kAscInvalidOpcode, 0); }
bool ImageDeviceBase::ReserveTrack(uint32_t, bool) { return Fail("ReserveTrack", kAscInvalidOpcode, 0); }
bool ImageDeviceBase::SetRegionalCode(int) { return Fail("SetRegionalCode", kAscRegionChange, 0x05); }

bool ImageDeviceBase::IsPOWFeatureCurrent() { return false; }
bool ImageDeviceBase::GetEventStatusNotification(uint8_t, CommandBuffer*) { return false; }
int ImageDeviceBase::PrepareExclusiveUse() { return writtenByJobs_ ? TakeImage() : 0; }
int ImageDeviceBase::EndExclusiveUse(bool) { return 0; }

// --- records ---------------------------------------------------------------

bool ImageDeviceBase::GetWriteParams(uint8_t* page)
{
    if (page == nullptr)
        return Fail("GetWriteParams", kAscInvalidField, 0);
    std::memcpy(page, writeParams_.raw, kWriteParamsPageSize);
    ClearSense();
    return true;
}

bool ImageDeviceBase::SetWriteParams(const uint8_t* page)
{
    if (page == nullptr)
        return Fail("SetWriteParams", kAscInvalidField, 0);
    std::memcpy(writeParams_.raw, page, kWriteParamsPageSize);
    ClearSense();
    return true;
}

bool ImageDeviceBase::RequestSense(uint8_t* sense)
{
    if (sense == nullptr)
        return Fail("RequestSense", kAscInvalidField, 0);
    std::memcpy(sense, sense_, kSenseRecordSize);
    ClearSense();
    return true;
}

bool ImageDeviceBase::GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType)
{
    if (capacity != nullptr)
        *capacity = 0xFFFFFFFF;
    if (blockLength != nullptr)
        *blockLength = kSectorSize;
    if (descriptorType != nullptr)
        *descriptorType = 0;
    ClearSense();
    return true;
}

bool ImageDeviceBase::ReadBufferCapacity(uint32_t* bufferLength, uint32_t* freeBytes)
{
    if (bufferLength != nullptr)
        *bufferLength = 65536;
    if (freeBytes != nullptr)
        *freeBytes = 0;
    ClearSense();
    return true;
}

bool ImageDeviceBase::GetCDDVDCapabilities(uint8_t* record)
{
    if (record == nullptr)
        return Fail("GetCDDVDCapabilities", kAscInvalidField, 0);
    CapabilitiesRecord page;
    page.SetPageByte(CapabilitiesRecord::kReadCapabilities, 0x03);   // CD-R, CD-RW
    page.SetPageByte(CapabilitiesRecord::kWriteCapabilities, 0x07);  // CD-R, CD-RW, test write
    page.SetPageByte(CapabilitiesRecord::kFeatures, 0x80);           // buffer underrun protection
    page.SetPageField(CapabilitiesRecord::kMaxReadSpeed, 65535);
    page.SetPageField(CapabilitiesRecord::kCurrentReadSpeed, static_cast<uint16_t>(readSpeed_));
    page.SetPageField(CapabilitiesRecord::kMaxWriteSpeed, 65535);
    page.SetPageField(CapabilitiesRecord::kCurrentWriteSpeed, static_cast<uint16_t>(writeSpeed_));
    std::memcpy(record, page.raw, kCapabilitiesRecordSize);
    ClearSense();
    return true;
}

bool ImageDeviceBase::GetCapabilities(uint64_t* capabilities, uint64_t)
{
    if (capabilities == nullptr)
        return Fail("GetCapabilities", kAscInvalidField, 0);
    *capabilities = ~uint64_t{0};
    ClearSense();
    return true;
}

bool ImageDeviceBase::GetWriteModes(DeviceFeatureSet* modes)
{
    if (modes == nullptr)
        return false;
    modes->ClearAll();
    ClearSense();
    return true;
}

namespace {
bool AnswerUnknownSpeed(uint32_t* kbPerSecond)
{
    if (kbPerSecond != nullptr)
        *kbPerSecond = 0xFFFFFFFF;
    return true;
}
}  // namespace

bool ImageDeviceBase::GetMaxWriteSpeed(uint32_t* v)
{
    ClearSense();
    return AnswerUnknownSpeed(v);
}
bool ImageDeviceBase::GetMaxReadSpeed(uint32_t* v)
{
    ClearSense();
    return AnswerUnknownSpeed(v);
}
bool ImageDeviceBase::GetCurrentReadSpeed(uint32_t* v)
{
    ClearSense();
    return AnswerUnknownSpeed(v);
}
bool ImageDeviceBase::GetCurrentWriteSpeed(uint32_t* v)
{
    ClearSense();
    return AnswerUnknownSpeed(v);
}

bool ImageDeviceBase::GetReadSpeeds(SpeedSet& speeds)
{
    speeds.Insert(Speed(0xFFFFFFFF));
    ClearSense();
    return true;
}

bool ImageDeviceBase::GetWriteSpeeds(SpeedSet& speeds)
{
    speeds.Insert(Speed(0xFFFFFFFF));
    ClearSense();
    return true;
}

bool ImageDeviceBase::SetWriteSpeed(const Speed& speed)
{
    writeSpeed_ = speed.GetValue();
    ClearSense();
    return true;
}

bool ImageDeviceBase::SetReadSpeed(const Speed& speed)
{
    readSpeed_ = speed.GetValue();
    ClearSense();
    return true;
}

bool ImageDeviceBase::GetDeviceInfoEx(DeviceInfoEx* info)
{
    if (info == nullptr)
        return Fail("GetDeviceInfoEx", kAscInvalidField, 0);
    const KString vendorProduct = KString(identity_.vendor) + " " + identity_.product;
    CopyToField(info->vendorProduct, sizeof(info->vendorProduct), vendorProduct.GetAnsi());
    CopyToField(info->revision, sizeof(info->revision), identity_.revision);
    info->driveRegion = 0;
    info->userChangesLeft = 0;
    info->volumeLevels = 0;
    info->readRetryCount = 0;
    info->bufferSizeKB = 1024;
    CopyToField(info->loadingMechanism, sizeof(info->loadingMechanism), "");
    CopyToField(info->busText, sizeof(info->busText), "");
    CopyToField(info->physicalInterface, sizeof(info->physicalInterface), "");
    CopyToField(info->serialNumber, sizeof(info->serialNumber), "");
    ClearSense();
    return true;
}

// --- the image file ----------------------------------------------------------

bool ImageDeviceBase::OpenImage(int mode)
{
    ClearSense();
    if (imagePath_.IsEmpty())
        return Fail("OpenImage", kAscMediaLoadOrEject, 0);
    // The image opened for writing stays open until the job ends: its reads
    // and writes all go through that one file.
    if (openMode_ == 2)
        return true;
    if (openMode_ != 0)
        CloseImage();
    // A regular file only, never through a link planted at the path nor
    // onto a named pipe or a device (KFile's rule).
    const bool open = mode == 1 ? file_.OpenRegular(imagePath_) : OpenForWriting();
    if (!open)
        return false;
    openMode_ = mode;
    writePosition_ = 0;
    return true;
}

bool ImageDeviceBase::OpenForWriting()
{
    errno = 0;
    if (!folder_.IsOpen()) {
        // The folder the image is in now: the image and the files beside it
        // stay together in it, wherever it is moved.
        const std::string path = imagePath_.ToAnsi();
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        folder_ = HeldDescriptor([&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        if (!folder_.IsOpen()) {
            openError_ = errno != 0 ? errno : EIO;
            return false;
        }
    }
    if (newImage_ && !createdImage_) {
        // A new image is created here, only where nothing is: a file put at
        // the path meanwhile (another job's image, a host's file, a link) is
        // neither written over nor removed.
        if (!file_.OpenInFolder(folder_.Get(), imagePath_, "wb+x")) {
            openError_ = errno != 0 ? errno : EIO;
            return false;
        }
        createdImage_ = true;
        imageIdentity_ = file_.GetIdentity();
        return true;
    }
    // The image this recorder created or continues: that file, and no other
    // one put at its path meanwhile.
    if (!file_.OpenInFolder(folder_.Get(), imagePath_, "rb+")) {
        openError_ = errno != 0 ? errno : EIO;
        return false;
    }
    if (!(file_.GetIdentity() == imageIdentity_)) {
        file_.Close();
        openError_ = EEXIST;
        return false;
    }
    return true;
}

int ImageDeviceBase::TakeImage()
{
    if (openMode_ == 2)
        return 0;
    openError_ = 0;
    if (!OpenImage(2))
        return RefuseUntakenImage(openError_ != 0 ? openError_ : EIO);
    // One job writes an image at a time, in this process or another one.
    const int error = FileLock::Take(fileno(file_.GetHandle()));
    if (error == 0)
        return 0;
    if (error == EWOULDBLOCK) {
        LogError("The image file is written by another job: " + imagePath_);
        DiscardWriting();
        return Result::DeviceLocked;
    }
    // A file system without locks (a FUSE, 9p or NFS mount without a lock
    // manager): a new image is kept from other jobs by its exclusive
    // creation; a continued one would be written by any job at once.
    const KString cause(ErrorText(error).c_str());
    if (createdImage_) {
        LogLine(LogLevel::Warning, "The image file cannot be locked on its file system: " + imagePath_ + " (" + cause +
                                           "); it was created for this job alone");
        return 0;
    }
    NoteWriteError(error);
    LogError("The image file cannot be locked on its file system: " + imagePath_ + " (" + cause +
             "); a continued image is written only under a lock");
    DiscardWriting();
    return Result::NotSupported;
}

int ImageDeviceBase::RefuseUntakenImage(int error)
{
    NoteWriteError(error);
    LogError("The image file cannot be taken for writing: " + imagePath_ + " (" + GetWriteFailureCause() +
             (error == EEXIST ? ": another file is at its path" : "") + ")");
    if (error == EEXIST)
        return Result::FileExists;
    if (error == ENOENT || error == ENOTDIR)
        return Result::InvalidDestinationPath;
    NoteUncreatedFile(imagePath_);
    return Result::CouldNotCreateFile;
}

void ImageDeviceBase::CloseImage()
{
    file_.Close();
    openMode_ = 0;
    writePosition_ = 0;
}

void ImageDeviceBase::NoteWriteError(int error)
{
    if (writeError_ == 0)
        writeError_ = error != 0 ? error : EIO;
}

KString ImageDeviceBase::GetWriteFailureCause()
{
    return writeError_ != 0 ? KString(ErrorText(writeError_).c_str()) : KString("");
}

bool ImageDeviceBase::FlushImage(const char* operation)
{
    const FileSizeSignalBlock noSignal;  // EFBIG past a file size limit, not SIGXFSZ
    if (openMode_ == 2 && file_.GetHandle() != nullptr && std::fflush(file_.GetHandle()) != 0) {
        NoteWriteError(errno);
        writePosition_ = kPositionUnknown;
        return Fail(operation, kAscWriteError, 0, kKeyMediumError);
    }
    ClearSense();
    return true;
}

bool ImageDeviceBase::SyncImage(const char* operation)
{
    if (openMode_ != 2 || file_.GetHandle() == nullptr)
        return true;
    if (!FlushImage(operation))
        return false;
    if (fdatasync(fileno(file_.GetHandle())) != 0) {
        NoteWriteError(errno);
        return Fail(operation, kAscWriteError, 0, kKeyMediumError);
    }
    return true;
}

HeldDescriptor ImageDeviceBase::OpenImageFolderForReading() const
{
    return HeldDescriptor([this] { return openat(folder_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

int ImageDeviceBase::SyncFolder()
{
    if (!folder_.IsOpen())
        return 0;
    const HeldDescriptor listing = OpenImageFolderForReading();
    // A folder that may be written and entered but not read (mode 0300, a
    // drop folder) cannot be opened to be synced: its file system is
    // synced, through the image, which takes the folder's changes with it.
    if (!listing.IsOpen() && (errno == EACCES || errno == EPERM) && file_.GetHandle() != nullptr)
        return syncfs(fileno(file_.GetHandle())) == 0 ? 0 : errno;
    if (!listing.IsOpen())
        return errno;
    return fsync(listing.Get()) == 0 || errno == EINVAL ? 0 : errno;
}

int ImageDeviceBase::EndWriting(Told told)
{
    if (openMode_ == 2) {
        // Where the host asked for the image: its path, the file the job
        // wrote, the folder the job took it in.
        const KFilePlace place(imagePath_, file_.GetIdentity(), KFileIdentity::OfFolder(folder_.Get()));
        // Out of the stream's buffer, onto the medium beneath, still named
        // (its folder may have been removed, or another file put at its path
        // meanwhile), closed: each step can fail on a full or failing disk.
        int failure = file_.Complete();
        openMode_ = 0;
        writePosition_ = 0;
        // Written whole, but maybe not where the host asked for it (renamed,
        // moved away, replaced or removed, or its folder moved, which leaves
        // it without a name or at another path): the job fails, the log
        // says how the image left its path, and it stays where it went.
        if ((failure == 0 || failure == ENOENT) && !writeFailed_ && MustEndAtItsPath()) {
            ended_ = place.Check("image", sink_ != nullptr ? sink_->GetLogger() : nullptr);
            if (ended_ != KFilePlace::Where::AtItsPath)
                failure = ENOENT;
        }
        if (failure != 0) {
            NoteWriteError(failure);
            writeFailed_ = true;
        }
    }
    if (!writeFailed_) {
        // An image the job created and wrote nothing into (a blank disc
        // erased) is no image: the path is left as the job found it.
        if (createdImage_ && !imageWritten_ && KFile::RemoveIfSame(imagePath_, imageIdentity_, folder_.Get()) == 1) {
            createdImage_ = false;
            if (sink_ != nullptr && sink_->GetLogger() != nullptr)
                sink_->GetLogger()->Log(LogLevel::Hidden, "The empty image was not kept: " + imagePath_);
        }
        ClearSense();
        return 0;
    }
    // All of an image that left its path was written: only how it left is
    // told. A recorder whose job is done tells what failed after it itself.
    if (ended_ != KFilePlace::Where::AtItsPath || told == Told::ByTheRecorder)
        MarkWriteFailed("CompleteWriting", kKeyMediumError);
    else
        Fail("CompleteWriting", kAscWriteError, 0, kKeyMediumError);
    return LastSenseResult(*this);
}

bool ImageDeviceBase::ImageIsAtItsPath()
{
    std::FILE* image = file_.GetHandle();
    const KFileIdentity held = image != nullptr ? KFileIdentity::Of(fileno(image)) : imageIdentity_;
    return KFileIdentity::OfPath(imagePath_, folder_.Get()) == held;
}

void ImageDeviceBase::DiscardWriting()
{
    if (openMode_ != 0)
        CloseImage();
    // An image whose folder left its path is no longer at the paths the
    // host named, nor are the files beside it: all stay where the folder
    // went, the image whole.
    if (ended_ != KFilePlace::Where::FolderLeft) {
        if (createdImage_)
            RemoveCreatedFile(imagePath_, imageIdentity_, "image");
        DiscardSideFiles();
    }
    createdImage_ = false;
    CloseFolder();
}

void ImageDeviceBase::RemoveCreatedFile(const KString& path, const KFileIdentity& identity, const char* what)
{
    KFile::RemoveCreated(path, identity, what, sink_ != nullptr ? sink_->GetLogger() : nullptr, folder_.Get());
}

bool ImageDeviceBase::Blank(uint8_t)
{
    // Only the image this recorder created is emptied, through its own
    // descriptor: nothing at the path is removed by name. A new image not
    // created yet is blank already; an image the recorder continues is
    // never erased.
    if (!createdImage_) {
        if (!newImage_)
            return Fail("Blank", kAscInvalidOpcode, 0);
        ClearSense();
        return true;
    }
    if (openMode_ != 2 && !OpenImage(2))
        return Fail("Blank", kAscMediumNotPresent, 0);
    if (!FlushImage("Blank"))
        return false;
    if (ftruncate(fileno(file_.GetHandle()), 0) != 0) {
        NoteWriteError(errno);
        return Fail("Blank", kAscWriteError, 0, kKeyMediumError);
    }
    writePosition_ = 0;
    ClearSense();
    return true;
}

bool ImageDeviceBase::Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    if (firstWritePending_) {
        firstWritePending_ = false;
        if (freshImage_) {
            if (!Blank(0))
                return false;
            // From now on the file holds what was written: reads go to it.
            freshImage_ = false;
        }
    }
    openError_ = 0;
    if (openMode_ != 2 && !OpenImage(2)) {
        if (openError_ != 0)
            NoteWriteError(openError_);
        return Fail("Write10", kAscMediumNotPresent, 0);
    }
    // The recorder's sector size decides how many bytes a sector takes (CD
    // recorders store 2048 to 2448 bytes, the lead-in's sub-channel 96).
    if (buffer == nullptr || buffer->data == nullptr || buffer->length < count)
        return Fail("Write10", kAscInvalidField, 0);
    return WriteSectors(static_cast<int32_t>(lba), count, *buffer);
}

bool ImageDeviceBase::PutBytes(uint64_t offset, const uint8_t* data, uint64_t bytes)
{
    const FileSizeSignalBlock noSignal;  // EFBIG past a file size limit, not SIGXFSZ
    std::FILE* stream = file_.GetHandle();
    // Bytes the stream may still buffer go first, and what it read ahead is
    // dropped (Read10 reads through it: it would answer the bytes before
    // this write); the data itself goes to the file straight from the
    // caller's buffer, at its offset, without a copy into the stream's
    // buffer and without moving the stream's position.
    // A failure is remembered: the image stays short whatever follows, and
    // completing it fails.
    if (stream == nullptr || std::fflush(stream) != 0) {
        NoteWriteError(stream != nullptr ? errno : EBADF);
        writeFailed_ = true;
        return false;
    }
    const int fd = fileno(stream);
    if (const int error = KFile::WriteFully(fd, data, static_cast<size_t>(bytes), offset)) {
        NoteWriteError(error);
        writeFailed_ = true;
        return false;
    }
    unsyncedBytes_ += bytes;
    imageWritten_ = imageWritten_ || bytes > 0;
    // The medium beneath starts taking what was written while writing goes
    // on, so that completing the image (fsync) waits only for the rest.
    if (unsyncedBytes_ >= kWriteBackBytes) {
        unsyncedBytes_ = 0;
        sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return true;
}

bool ImageDeviceBase::WriteAt(uint32_t lba, uint32_t count, const CommandBuffer& data)
{
    const uint64_t bytes = uint64_t{count} * kSectorSize;
    if (data.data == nullptr || data.length < bytes)
        return Fail("WriteSectors", kAscInvalidField, 0);
    if (!PutBytes(uint64_t{lba} * kSectorSize, data.data, bytes)) {
        writePosition_ = kPositionUnknown;
        return Fail("WriteSectors", kAscWriteError, 0, kKeyMediumError);
    }
    writePosition_ = lba + count;
    ClearSense();
    return true;
}

bool ImageDeviceBase::Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    const uint64_t bytes = uint64_t{count} * kSectorSize;
    if (buffer == nullptr || buffer->data == nullptr || buffer->length < bytes)
        return Fail("Read10", kAscInvalidField, 0);
    if (freshImage_) {
        // Nothing was written to a fresh image yet: it reads as blank.
        std::memset(buffer->data, 0, buffer->length);
        buffer->transferred = buffer->length;
        ClearSense();
        return true;
    }
    if (openMode_ == 0 && !OpenImage(1))
        return Fail("Read10", kAscMediumNotPresent, 0);
    if (file_.Seek(static_cast<int64_t>(uint64_t{lba} * kSectorSize), 0) != 0)
        return Fail("Read10", kAscLbaOutOfRange, 0);
    const int got = file_.Read(buffer->data, static_cast<int>(bytes));
    if (got < 0 || static_cast<uint64_t>(got) != bytes) {
        buffer->transferred = got < 0 ? 0 : static_cast<uint32_t>(got);
        return Fail("Read10", kAscUnrecoveredRead, 0);
    }
    buffer->transferred = static_cast<uint32_t>(bytes);
    ClearSense();
    return true;
}

}  // namespace DrvLib
