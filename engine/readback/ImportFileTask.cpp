#include "engine/readback/ImportFileTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "devices/recorder/MMDevice.h"
#include "engine/items/FileItem.h"
#include "engine/readback/ReadbackTree.h"
#include "engine/readback/RingProducer.h"
#include "events/sink/CallBacks.h"
#include "filesystems/udfread/UDFFileReader.h"
#include "foundation/HeldDescriptor.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/KLogger.h"
#include "foundation/LocalPath.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

// The node's modification and access times onto an open file or folder.
void SetTimes(int fd, const FileSys::FSObject& node, const KString& name)
{
    const FSTimes* times = node.GetTimes();
    if (times == nullptr)
        return;
    timespec stamps[2] = {};
    stamps[0].tv_sec = static_cast<time_t>(times->access);
    stamps[1].tv_sec = static_cast<time_t>(times->modification);
    if (futimens(fd, stamps) != 0)
        KLogLevel(LogLevel::Normal, "The times of %s cannot be set (%s)", name.GetAnsi(), std::strerror(errno));
}

// Reads the files (borrowed), one after the other, each along its extents,
// into the ring: the bytes of each file exactly, so that the consumer finds
// a file's end by its size. The data end after the first file that comes
// short (a read that failed, a ring that was reset).
class ImportFileProducer : public RingProducer {
public:
    ImportFileProducer(KCircularBuffer& ring, DrvLib::MMDevice& device, const std::vector<const FileSys::File*>& files)
        : RingProducer(ring), device_(device), files_(files)
    {
    }
    ~ImportFileProducer() override { Stop(); }

protected:
    void Fill() override
    {
        std::vector<std::uint8_t> block(kReadbackRequestBytes);
        for (const FileSys::File* file : files_) {
            if (!ReadFile(*file, block.data()))
                return;
        }
    }

private:
    bool ReadFile(const FileSys::File& file, std::uint8_t* block)
    {
        FileSys::UDFLib::UDFFileReader reader(&device_, &file);
        while (reader.GetPosition() < reader.GetSize()) {
            const int got = reader.Read(block, kReadbackRequestBytes);
            if (got > 0 && !Put(block, static_cast<std::uint32_t>(got)))
                return false;
            if (got <= 0 ||
                (reader.GetPosition() < reader.GetSize() && got < static_cast<int>(kReadbackRequestBytes))) {
                KLogLevel(LogLevel::Normal, "Error: %s cannot be read past byte %llu", file.GetFullPath().GetAnsi(),
                          static_cast<unsigned long long>(reader.GetPosition()));
                FailRead(device_);
                return false;
            }
        }
        return true;
    }

    DrvLib::MMDevice& device_;
    const std::vector<const FileSys::File*>& files_;
};

}  // namespace

// The ring and its producer of one import: started at the first disc file,
// stopped at the end of the import or when a file is left unfinished.
class ImportFileStream {
public:
    ImportFileStream(DrvLib::MMDevice& device, std::vector<const FileSys::File*> files)
        : order_(std::move(files)), block_(kReadbackRequestBytes)
    {
        SetMaximumReadSpeed(device);
        ring_.SetSize(kReadbackRingBytes);
        producer_ = std::make_unique<ImportFileProducer>(ring_, device, order_);
        producer_->StartReading();
    }

    // True when file is the next one of the stream: its bytes come next.
    bool Begin(const FileSys::File& file)
    {
        if (next_ < order_.size() && order_[next_] == &file) {
            ++next_;
            return true;
        }
        KLogLevel(LogLevel::Normal, "Error: %s is not the next file read from the disc", file.GetFullPath().GetAnsi());
        return false;
    }
    // Up to length bytes of the current file into Block(); -1 once the data
    // have ended (or the stream was stopped).
    std::int32_t Read(std::uint32_t length) { return ring_.Read(block_.data(), length, false); }
    const std::uint8_t* Block() const { return block_.data(); }
    // Stops the producer, so that nothing of a file left unfinished is
    // taken for the next one; its error is then known.
    void Stop()
    {
        producer_->Stop();
        next_ = order_.size();
    }
    int GetError() const { return producer_->GetError(); }
    bool ReadFailed() const { return producer_->ReadFailed(); }

private:
    const std::vector<const FileSys::File*> order_;
    std::size_t next_ = 0;
    std::vector<std::uint8_t> block_;
    KCircularBuffer ring_;
    // Declared after the ring and the files: stopped and joined before
    // they go.
    std::unique_ptr<ImportFileProducer> producer_;
};

ImportFileTask::ImportFileTask(const ImportFileRecord& record, CallBacks* sink) : sink_(sink), record_(record) {}

ImportFileTask::~ImportFileTask() = default;

bool ImportFileTask::ReadsFromDisc(const FileSys::File& file) const
{
    return !record_.projectTree || !HasLocalBytes(file);
}

void ImportFileTask::CollectDiscFiles(const FileSys::FSObject& node)
{
    if (const FileSys::File* file = node.AsFile()) {
        if (file->GetSize() != 0 && ReadsFromDisc(*file))
            discFiles_.push_back(file);
    } else if (const FileSys::Directory* directory = node.AsDirectory()) {
        for (std::size_t i = 0; i < directory->GetChildCount(); ++i)
            CollectDiscFiles(*directory->GetChild(i));
    }
}

void ImportFileTask::Report()
{
    if (sink_ != nullptr)
        sink_->OnProcess(total_ > 0 ? static_cast<float>(written_ / total_) : 0.0f, 0.0f, 0.0f, written_, total_);
}

int ImportFileTask::Run(DrvLib::MMDevice* device)
{
    const int result = Import(device);
    // The producer ends with the import, also after a throw.
    stream_.reset();
    discFiles_.clear();
    return result;
}

int ImportFileTask::Import(DrvLib::MMDevice* device)
{
    try {
        // A project's tree needs the disc only for files taken over from it.
        if (!record_.projectTree) {
            if (const int code = CheckReady(device))
                return code;
        }
        if (device == nullptr)
            return Result::NoMedium;
        FileSys::FSObject* node = nullptr;
        if (const int code = LocateTreeNode(record_.tree, record_.path, &node, &total_))
            return code;
        Report();
        HeldDescriptor folder(
                [this] { return open(record_.localFolder.GetAnsi(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (folder.Get() < 0) {
            KLogLevel(LogLevel::Normal, "Error: the folder %s cannot be opened (%s)", record_.localFolder.GetAnsi(),
                      std::strerror(errno));
            return Result::InvalidPath;
        }
        CollectDiscFiles(*node);
        MadeHere made;
        const int result = ImportNode(*device, *node, folder.Get(), made);
        // What was written stays, unless the process exits.
        if (result == Result::AbortedByUser && DiscardsOnAbort())
            RemoveMade(folder.Get(), made);
        return result;
    } catch (const KException& e) {
        return e.GetCode();
    } catch (...) {
        return Result::UnknownError;
    }
}

int ImportFileTask::ImportNode(DrvLib::MMDevice& device, FileSys::FSObject& node, int folder, MadeHere& made)
{
    if (aborted_.load())
        return Result::AbortedByUser;
    if (FileSys::File* file = node.AsFile())
        return ImportOneFile(device, *file, folder, made);
    FileSys::Directory* directory = node.AsDirectory();
    if (directory == nullptr)
        return Result::GeneralError;
    if (directory->GetParent() == nullptr && node.GetName().IsEmpty())
        return ImportFolder(device, *directory, folder, made);  // the root: its content goes into the folder

    const KString& name = node.GetName();
    if (!IsSafeLocalName(name)) {
        KLogLevel(LogLevel::Normal, "Error: the folder name \"%s\" of %s cannot name a local folder", name.GetAnsi(),
                  node.GetFullPath().GetAnsi());
        return Result::InvalidPath;
    }
    const std::string local = name.ToAnsi();
    const bool created = mkdirat(folder, local.c_str(), 0777) == 0;
    if (!created && errno != EEXIST) {
        KLogLevel(LogLevel::Normal, "Error: the folder %s cannot be created (%s)", local.c_str(), std::strerror(errno));
        return Result::InvalidPath;
    }
    // A link in place of the folder is not followed.
    HeldDescriptor child(
            [&] { return openat(folder, local.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (child.Get() < 0) {
        KLogLevel(LogLevel::Normal, "Error: the folder %s cannot be opened (%s)", local.c_str(), std::strerror(errno));
        return Result::InvalidPath;
    }
    // A folder that was there already is the host's: only what the import
    // writes into it is the import's.
    made.push_back({KString(local.c_str()), KFileIdentity::OfFolder(child.Get()), created, {}});
    if (const int result = ImportFolder(device, *directory, child.Get(), made.back().inside))
        return result;
    SetTimes(child.Get(), node, name);
    return 0;
}

int ImportFileTask::ImportFolder(DrvLib::MMDevice& device, FileSys::Directory& directory, int folder, MadeHere& made)
{
    for (std::size_t i = 0; i < directory.GetChildCount(); ++i) {
        if (const int result = ImportNode(device, *directory.GetChild(i), folder, made))
            return result;
    }
    return 0;
}

void ImportFileTask::RemoveMade(int folder, const MadeHere& made)
{
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (!it->identity.folder) {
            KFile::RemoveCreated(it->name, it->identity, "file", nullptr, folder);
            continue;
        }
        {
            HeldDescriptor inner([&] {
                return openat(folder, it->name.GetAnsi(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            });
            if (inner.Get() >= 0 && KFileIdentity::OfFolder(inner.Get()) == it->identity)
                RemoveMade(inner.Get(), it->inside);
        }
        if (it->created)
            KFile::RemoveCreated(it->name, it->identity, "folder", nullptr, folder);
    }
}

int ImportFileTask::ImportOneFile(DrvLib::MMDevice& device, FileSys::File& file, int folder, MadeHere& made)
{
    const KString& name = file.GetName();
    if (!IsSafeLocalName(name)) {
        KLogLevel(LogLevel::Normal, "Error: the file name \"%s\" of %s cannot name a local file", name.GetAnsi(),
                  file.GetFullPath().GetAnsi());
        return Result::InvalidPath;
    }
    const bool fromSource = !ReadsFromDisc(file);
    if (record_.projectTree && !fromSource) {
        if (!record_.discHoldsTree) {
            KLogLevel(LogLevel::Normal,
                      "Error: %s lies on the disc the project continues, which the recorder does not hold",
                      file.GetFullPath().GetAnsi());
            return Result::NotAllowed;
        }
        if (const int code = CheckReady(&device))
            return code;
    }
    const std::string local = name.ToAnsi();
    // Created new, never through a link and never over an existing file.
    HeldDescriptor out([&] {
        return openat(folder, local.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    });
    if (out.Get() < 0) {
        const int error = errno;
        KLogLevel(LogLevel::Normal, "Error: the file %s cannot be created (%s)", local.c_str(), std::strerror(error));
        if (error != EEXIST)
            NoteFailureCause(error);
        return error == EEXIST ? Result::FileExists : Result::InvalidPath;
    }
    const KFileIdentity created = KFileIdentity::Of(out.Get());
    made.push_back({KString(local.c_str()), created, true, {}});
    if (sink_ != nullptr)
        sink_->QueueBurnFile(file.GetFullPath());

    const std::uint64_t size = file.GetSize();
    Copied copied;
    if (size != 0)
        copied = fromSource ? CopyFromSource(file, out.Get()) : CopyFromDisc(device, file, out.Get());
    // What was written stays, unless the process exits (RemoveMade).
    if (aborted_.load())
        return Result::AbortedByUser;
    SetTimes(out.Get(), file, name);
    // A file that lost its name (its folder was removed meanwhile) is lost
    // once it is closed.
    const bool named = KFile::HasName(out.Get());
    const bool closed = out.Close() == 0;
    int result = 0;
    if (!named || !closed || copied.writeFailed) {
        LogUnwritten("file", KString(local.c_str()),
                     !named                   ? ENOENT
                     : copied.writeError != 0 ? copied.writeError
                                              : EIO);
        result = Result::GeneralError;
    } else if (copied.bytes != size) {
        KLogLevel(LogLevel::Normal, "Error: %s arrived with %llu of %llu bytes (%d)", file.GetFullPath().GetAnsi(),
                  static_cast<unsigned long long>(copied.bytes), static_cast<unsigned long long>(size),
                  copied.readError);
        result = copied.readFailed ? FailAtRecorder(device, Result::GeneralError) : Result::GeneralError;
    }
    // A file that failed is not left short: what came before it stays.
    if (result != 0)
        KFile::RemoveCreated(KString(local.c_str()), created, "file", nullptr, folder);
    return result;
}

int ImportFileTask::Append(int out, const std::uint8_t* data, std::uint64_t n)
{
    for (std::uint64_t at = 0; at < n;) {
        const ssize_t w = write(out, data + at, n - at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : EIO;
        at += static_cast<std::uint64_t>(w);
    }
    written_ += static_cast<double>(n);
    Report();
    return 0;
}

ImportFileTask::Copied ImportFileTask::CopyFromDisc(DrvLib::MMDevice& device, const FileSys::File& file, int out)
{
    Copied copied;
    if (!stream_)
        stream_ = std::make_unique<ImportFileStream>(device, std::move(discFiles_));
    if (!stream_->Begin(file))
        return copied;
    const std::uint64_t size = file.GetSize();
    while (copied.bytes < size && !aborted_.load()) {
        const std::int32_t got = stream_->Read(
                static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadbackRequestBytes, size - copied.bytes)));
        if (got <= 0)
            break;
        if ((copied.writeError = Append(out, stream_->Block(), static_cast<std::uint64_t>(got))) != 0) {
            copied.writeFailed = true;
            break;
        }
        copied.bytes += static_cast<std::uint64_t>(got);
    }
    if (copied.bytes != size) {
        stream_->Stop();
        copied.readError = stream_->GetError();
        copied.readFailed = stream_->ReadFailed();
    }
    return copied;
}

ImportFileTask::Copied ImportFileTask::CopyFromSource(FileSys::File& file, int out)
{
    Copied copied;
    const std::unique_ptr<IReader> reader(CreateNodeReader(&file, sink_));
    std::vector<std::uint8_t> block(kReadbackRequestBytes);
    while (copied.bytes < file.GetSize() && !aborted_.load()) {
        const std::int32_t got = reader->Read(block.data(), kReadbackRequestBytes);
        if (got <= 0) {
            copied.readError = got < 0 ? static_cast<int>(Result::CouldNotOpenFile) : 0;
            break;
        }
        if ((copied.writeError = Append(out, block.data(), static_cast<std::uint64_t>(got))) != 0) {
            copied.writeFailed = true;
            break;
        }
        copied.bytes += static_cast<std::uint64_t>(got);
    }
    return copied;
}

}  // namespace Projects

void CreateImportFileTask(Projects::ITask** task, const Projects::ImportFileRecord& record, CallBacks* sink)
{
    *task = new Projects::ImportFileTask(record, sink);
}
