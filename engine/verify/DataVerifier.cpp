#include "engine/verify/DataVerifier.h"

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "devices/filter/FilterDriverControl.h"
#include "devices/recorder/Driver.h"
#include "devices/recorder/IMultiDevice.h"
#include "devices/recorder/MMDevice.h"
#include "events/sink/CallBacks.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/ISOJolAttribs.h"
#include "filesystems/udf/UDFBuildAttribs.h"
#include "filesystems/udfread/UDFFileReader.h"
#include "foundation/KFile.h"
#include "foundation/KLogger.h"

namespace Projects {

namespace {

constexpr std::uint32_t kBlock = 32768;
constexpr std::uint32_t kReadyTimeoutMs = 5000;
// Texts of the verification findings.
constexpr int kSourceNotReadable = 700;
constexpr int kBurnedNotReadable = 701;
constexpr int kBurnedDiffers = 702;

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
    recorders_.clear();
    if (device != nullptr) {
        device->LockMedium(true);
        errors_ += CollectRecorders(device);
        if (PrepareFilterDriver())
            VerifyAll();
        else
            ++errors_;
        EndFilterDriver();
        device->LockMedium(false);
        // The medium changed: the driver looks at its recorders again.
        if (DrvLib::Driver* driver = device->GetDriver())
            driver->Scan();
    }
    sink_->QueueVerifyDone(errors_);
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
        // An image file is no disc to read back.
        if (member->GetDeviceInfo().path == u"#:") {
            KLogLevel(2, "Verification: the image recorder's file is not read back");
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

bool DataVerifier::PrepareFilterDriver()
{
    if (!compressed_ && password_.IsEmpty())
        return true;
    FilterDriverControl& filter = FilterDriverControl::Instance();
    if (!filter.IsStarted() && !filter.Start()) {
        sink_->QueueVerifyError(KString(""), KString("Couldn't load QlnFilter driver."));
        return false;
    }
    if (password_.IsEmpty())
        return true;
    for (DrvLib::MMDevice* recorder : recorders_) {
        if (filter.SetVolumePassword(recorder->GetDeviceID(), password_))
            passwordsSet_.push_back(recorder);
        else
            sink_->QueueVerifyError(recorder->GetDeviceID(), KString("Couldn't set password for device"));
    }
    return true;
}

void DataVerifier::EndFilterDriver()
{
    for (DrvLib::MMDevice* recorder : passwordsSet_)
        FilterDriverControl::Instance().ClearVolumePassword(recorder->GetDeviceID());
    passwordsSet_.clear();
}

void DataVerifier::VerifyAll()
{
    if (recorders_.empty() || root_ == nullptr)
        return;
    sourceBuffer_.assign(kBlock, 0);
    discBuffer_.assign(kBlock, 0);
    try {
        VerifyDirectory(KString("\\"), root_);
    } catch (const AbortError&) {
        KLogLevel(2, "Verification: aborted by the user");
    }
    sourceBuffer_ = {};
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
        if (FileSys::File* file = child->AsFile())
            errors_ += CompareFile(path + GetDiscName(child), file);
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
    // A source replaced by a named pipe or a device since the burn is not
    // waited on, nor read without end.
    KFile source;
    if (!source.OpenRegular(file->GetSourcePath())) {
        sink_->QueueVerifyError(file->GetSourcePath(), sink_->GetTextString(kSourceNotReadable));
        return 1;
    }
    // One reader per recorder, in the order of their names.
    std::map<KString, std::unique_ptr<FileSys::UDFLib::UDFFileReader>> readers;
    for (DrvLib::MMDevice* recorder : recorders_) {
        const KString key = recorder->GetDeviceID() + discPath;
        readers[key] = std::make_unique<FileSys::UDFLib::UDFFileReader>(recorder, file);
        sink_->QueueVerifyFile(key);
    }
    int errors = 0;
    auto fail = [&](auto it) {
        sink_->QueueVerifyError(it->first, sink_->GetTextString(kBurnedDiffers));
        ++errors;
        return readers.erase(it);
    };
    std::uint64_t sourceBytes = 0;
    for (;;) {
        const int n = source.Read(sourceBuffer_.data(), static_cast<int>(kBlock));
        if (n < 0) {
            sink_->QueueVerifyError(file->GetSourcePath(), sink_->GetTextString(kSourceNotReadable));
            return errors + 1;
        }
        if (n == 0)
            break;
        sourceBytes += static_cast<std::uint64_t>(n);
        verified_ += static_cast<std::uint64_t>(n);
        for (auto it = readers.begin(); it != readers.end();) {
            const int m = it->second->Read(discBuffer_.data(), static_cast<std::uint32_t>(n));
            CheckAbort();
            ReportProgress();
            if (m == n && std::memcmp(sourceBuffer_.data(), discBuffer_.data(), static_cast<std::size_t>(n)) == 0)
                ++it;
            else
                it = fail(it);
        }
    }
    // A source that shrank or grew since the burn no longer equals the disc.
    if (sourceBytes != file->GetSize())
        for (auto it = readers.begin(); it != readers.end();)
            it = fail(it);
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
