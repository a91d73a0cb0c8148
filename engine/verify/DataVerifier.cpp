#include "engine/verify/DataVerifier.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "devices/filter/FilterDriverControl.h"
#include "devices/image/ImageDeviceBase.h"
#include "devices/image/ImageReadBack.h"
#include "devices/recorder/Driver.h"
#include "devices/recorder/IMultiDevice.h"
#include "devices/recorder/MMDevice.h"
#include "engine/verify/DiscFileReader.h"
#include "engine/verify/SourceReadAhead.h"
#include "engine/verify/VolumeDecoder.h"
#include "events/sink/CallBacks.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/ISOJolAttribs.h"
#include "filesystems/udf/UDFBuildAttribs.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

// The sources are read (ahead) and compared in blocks of 256 KB.
constexpr std::uint32_t kBlock = SourceReadAhead::kBlockBytes;
constexpr std::uint32_t kReadyTimeoutMs = 5000;
// Texts of the verification findings.
constexpr int kSourceNotReadable = 700;
constexpr int kBurnedNotReadable = 701;
constexpr int kBurnedDiffers = 702;

// The files that have a source, in the order of the comparison: the files of
// a directory before its subdirectories.
void CollectSources(const FileSys::Directory* directory, std::vector<const FileSys::File*>& files)
{
    for (const FileSys::FSObject* child : *directory)
        if (const FileSys::File* file = child->AsFile(); file != nullptr && !file->HasNoSourcePath())
            files.push_back(file);
    for (const FileSys::FSObject* child : *directory)
        if (const FileSys::Directory* sub = child->AsDirectory())
            CollectSources(sub, files);
}

// Sums the sizes of the files that have a source.
std::uint64_t SourceBytes(const FileSys::Directory* directory)
{
    std::uint64_t total = 0;
    for (const FileSys::FSObject* child : *directory) {
        if (const FileSys::File* file = child->AsFile()) {
            if (!file->HasNoSourcePath())
                total += file->GetSize();
        } else if (const FileSys::Directory* sub = child->AsDirectory()) {
            total += SourceBytes(sub);
        }
    }
    return total;
}

}  // namespace

DataVerifier::DataVerifier(FileSys::Directory* root, int fileSystemCode, CallBacks* sink, bool compressed,
                           const KString& password)
    : root_(root), fileSystemCode_(fileSystemCode), sink_(sink), compressed_(compressed), password_(password),
      total_(root != nullptr ? SourceBytes(root) : 0)
{
}

DataVerifier::~DataVerifier()
{
    // The password is kept no longer than the verifier.
    password_ = KString();
}

bool DataVerifier::Run(DrvLib::MMDevice* device)
{
    sink_->QueueStartVerify();
    errors_ = 0;
    verified_ = 0;
    cut_ = false;
    recorders_.clear();
    if (device != nullptr) {
        device->LockMedium(true);
        errors_ += CollectRecorders(device);
        if (PrepareFilterDriver()) {
            MountVolumes();
            VerifyAll();
        } else {
            ++errors_;
        }
        EndFilterDriver();
        readBacks_.clear();
        device->LockMedium(false);
        // The medium changed: the driver looks at its recorders again.
        if (DrvLib::Driver* driver = device->GetDriver())
            driver->Scan();
    }
    // A verification stopped before its end did not find the rest sound:
    // the abort is told, and counted, as a finding of its own.
    if (cut_)
        sink_->QueueVerifyError(KString(""), sink_->GetTextString(Result::AbortedByUser));
    sink_->QueueVerifyDone(errors_ + (cut_ ? 1 : 0));
    return errors_ == 0;
}

int DataVerifier::CollectRecorders(DrvLib::MMDevice* device)
{
    std::vector<DrvLib::MMDevice*> members;
    if (auto* multi = dynamic_cast<DrvLib::IMultiDevice*>(device)) {
        for (int i = 0; i < multi->GetDeviceCount(); ++i)
            members.push_back(multi->GetDevice(i));
    } else {
        members.push_back(device);
    }
    int failed = 0;
    for (DrvLib::MMDevice* member : members) {
        if (member == nullptr)
            continue;
        // An image recorder's image is read back through the image-file
        // drive, as a disc in a drive is read.
        if (auto* image = dynamic_cast<DrvLib::ImageDeviceBase*>(member)) {
            if (DrvLib::MMDevice* drive = OpenReadBack(*image)) {
                recorders_.push_back(drive);
            } else {
                sink_->QueueVerifyError(image->GetImagePath(), sink_->GetTextString(kBurnedNotReadable));
                ++failed;
            }
            continue;
        }
        if (member->TestUnitReady(kReadyTimeoutMs)) {
            recorders_.push_back(member);
        } else {
            sink_->QueueVerifyError(member->GetDeviceID(), sink_->GetTextString(kBurnedNotReadable));
            ++failed;
        }
    }
    return failed;
}

DrvLib::MMDevice* DataVerifier::OpenReadBack(DrvLib::ImageDeviceBase& image)
{
    try {
        readBacks_.push_back(DrvLib::OpenWrittenImage(image, sink_));
        return readBacks_.back().get();
    } catch (const KException& error) {
        KLogText(LogLevel::Normal,
                 KString::FromFormat("Verification: the image cannot be read back (%d): ", error.GetCode()) +
                         image.GetImagePath());
        return nullptr;
    }
}

bool DataVerifier::PrepareFilterDriver()
{
    decoding_ = compressed_ || !password_.IsEmpty();
    if (!decoding_)
        return true;
    // The decoding reader takes the driver's passwords from now on.
    VolumeDecoder::Instance();
    FilterDriverControl& filter = FilterDriverControl::Instance();
    if (!filter.IsStarted() && !filter.Start()) {
        sink_->QueueVerifyError(KString(""), KString("Couldn't load QlnFilter driver."));
        return false;
    }
    if (password_.IsEmpty())
        return true;
    for (DrvLib::MMDevice* recorder : recorders_) {
        // The driver knows the recorder by its drive path ("D:").
        if (filter.SetVolumePassword(recorder->GetDeviceInfo().path, password_))
            passwordsSet_.push_back(recorder);
        else
            sink_->QueueVerifyError(recorder->GetDeviceID(), KString("Couldn't set password for device"));
    }
    return true;
}

void DataVerifier::MountVolumes()
{
    if (!decoding_)
        return;
    for (DrvLib::MMDevice* recorder : recorders_)
        volumes_[recorder] = VolumeDecoder::Instance().Mount(recorder);
}

void DataVerifier::EndFilterDriver()
{
    // The mounts hold the key schedules: they go first.
    volumes_.clear();
    for (DrvLib::MMDevice* recorder : passwordsSet_)
        FilterDriverControl::Instance().ClearVolumePassword(recorder->GetDeviceInfo().path);
    passwordsSet_.clear();
}

std::unique_ptr<DiscFileReader> DataVerifier::OpenDiscFile(DrvLib::MMDevice* recorder, FileSys::File* file) const
{
    if (!decoding_)
        return std::make_unique<RecordedFileReader>(std::make_unique<FileSys::UDFLib::UDFFileReader>(recorder, file));
    const auto volume = volumes_.find(recorder);
    if (volume == volumes_.end() || volume->second == nullptr)
        return nullptr;
    return volume->second->OpenFile(file);
}

void DataVerifier::VerifyAll()
{
    if (recorders_.empty() || root_ == nullptr)
        return;
    std::vector<const FileSys::File*> sources;
    CollectSources(root_, sources);
    sources_ = std::make_unique<SourceReadAhead>(std::move(sources));
    sources_->Start();
    discBuffer_.assign(kBlock, 0);
    try {
        CheckAbort();
        ReportProgress();
        VerifyDirectory(KString("\\"), root_);
    } catch (const AbortError&) {
        cut_ = true;
        KLogLevel(LogLevel::Notice, "Verification: aborted by the user");
    }
    sources_.reset();
    discBuffer_ = {};
}

void DataVerifier::CheckAbort() const
{
    if (aborted_.load())
        throw AbortError();
}

void DataVerifier::VerifyDirectory(const KString& path, FileSys::Directory* directory)
{
    // The files of a directory before its subdirectories.
    for (FileSys::FSObject* child : *directory) {
        if (FileSys::File* file = child->AsFile(); file != nullptr && !file->HasNoSourcePath()) {
            const std::uint64_t before = verified_;
            errors_ += CompareFile(path + GetDiscName(child), file);
            // Compared or not, a file counts its size once it is done.
            verified_ = before + file->GetSize();
            ReportProgress();
        }
        CheckAbort();
    }
    for (FileSys::FSObject* child : *directory) {
        if (FileSys::Directory* sub = child->AsDirectory())
            VerifyDirectory(path + GetDiscName(child) + KString("\\"), sub);
        CheckAbort();
    }
}

KString DataVerifier::GetDiscName(const FileSys::FSObject* node) const
{
    if ((fileSystemCode_ & kVerifyUDFNames) != 0)
        return FileSys::UDFLib::GetUDFName(node);
    if ((fileSystemCode_ & kVerifyJolietNames) != 0)
        return FileSys::ISOLib::GetJolietName(node);
    if ((fileSystemCode_ & kVerifyISONames) != 0)
        return FileSys::ISOLib::GetISOName(node);
    throw std::runtime_error("invalid file system code");
}

int DataVerifier::CompareFile(const KString& discPath, FileSys::File* file)
{
    if (file->HasNoSourcePath())
        return 0;
    // The source's blocks come in the order of the walk (the tree does not
    // change while a job runs).
    const SourceReadAhead::Block* block = &sources_->Next();
    if (block->file != file || block->kind == SourceReadAhead::Kind::kCannotOpen) {
        sources_->Release();
        sink_->QueueVerifyError(file->GetSourcePath(), sink_->GetTextString(kSourceNotReadable));
        return 1;
    }
    // One reader per recorder, in the order of their names.
    // A reader that cannot be had (null) fails at its first read.
    std::map<KString, std::unique_ptr<DiscFileReader>> readers;
    for (DrvLib::MMDevice* recorder : recorders_) {
        const KString key = recorder->GetDeviceID() + discPath;
        readers[key] = OpenDiscFile(recorder, file);
        sink_->QueueVerifyFile(key);
    }
    int errors = 0;
    auto fail = [&](auto it) {
        sink_->QueueVerifyError(it->first, sink_->GetTextString(kBurnedDiffers));
        ++errors;
        return readers.erase(it);
    };
    // The source is read to its end, also when every reader has dropped out.
    // A source that grew since the burn counts no more than the file's size.
    const std::uint64_t before = verified_;
    std::uint64_t sourceBytes = 0;
    for (bool first = true, more = true; more; first = false) {
        if (!first)
            block = &sources_->Next();
        if (block->file != file || block->kind == SourceReadAhead::Kind::kReadError) {
            sources_->Release();
            sink_->QueueVerifyError(file->GetSourcePath(), sink_->GetTextString(kSourceNotReadable));
            return errors + 1;
        }
        more = !block->last;
        const auto n = static_cast<int>(block->length);
        sourceBytes += static_cast<std::uint64_t>(n);
        verified_ = before + std::min(sourceBytes, file->GetSize());
        for (auto it = readers.begin(); n > 0 && it != readers.end();) {
            const int m = it->second ? it->second->Read(discBuffer_.data(), static_cast<std::uint32_t>(n)) : -1;
            CheckAbort();
            ReportProgress();
            if (m == n && std::memcmp(block->data.data(), discBuffer_.data(), static_cast<std::size_t>(n)) == 0)
                ++it;
            else
                it = fail(it);
        }
        sources_->Release();
    }
    // A source that shrank or grew since the burn no longer equals the disc;
    // a disc file must end where its source does.
    const bool sizeChanged = sourceBytes != file->GetSize();
    for (auto it = readers.begin(); it != readers.end();) {
        if (sizeChanged || !it->second || it->second->Read(discBuffer_.data(), 1) != 0)
            it = fail(it);
        else
            ++it;
    }
    return errors;
}

void DataVerifier::ReportProgress()
{
    const double fraction = total_ == 0 ? 1.0 : static_cast<double>(verified_) / static_cast<double>(total_);
    sink_->OnProcess(static_cast<float>(fraction), 0, 0, static_cast<double>(verified_), static_cast<double>(total_));
}

}  // namespace Projects

Projects::IVerifier* CreateDataVerifier(FileSys::Directory* root, int fileSystemCode, CallBacks* sink, bool compressed,
                                        const KString& password)
{
    return new Projects::DataVerifier(root, fileSystemCode, sink, compressed, password);
}
