#include "foundation/LogStore.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "foundation/KFile.h"

namespace {

// The folder of temporary files: $TMPDIR, else /tmp.
std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// A new temporary file that no name reaches, open for reading and writing,
// or -1.
int OpenUnlinkedFile()
{
    const std::string folder = TemporaryFolder();
    int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return descriptor;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string pattern = folder + "/qln_log_XXXXXX";
    descriptor = mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
    if (descriptor >= 0)
        unlink(pattern.c_str());
    return descriptor;
}

// True when the process may write files of any size.
bool FileSizeUnlimited()
{
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

// Copies the first size bytes of the descriptor into the file.
bool CopyOut(int descriptor, std::uint64_t size, KFile& file)
{
    std::vector<char> piece(LogStore::kBufferSize);
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done));
        if (KFile::ReadFully(descriptor, piece.data(), bytes, done) != 0 ||
            file.Write(piece.data(), static_cast<int>(bytes)) != static_cast<unsigned>(bytes))
            return false;
        done += bytes;
    }
    return true;
}

}  // namespace

LogStore::LogStore(std::size_t memoryLimit)
    : memoryLimit_(memoryLimit), bufferSize_(std::max<std::size_t>(1, std::min(memoryLimit, kBufferSize)))
{
}

LogStore::~LogStore() { DropFile(); }

void LogStore::Append(std::string_view bytes)
{
    memory_.append(bytes);
    if (memoryOnly_)
        return;
    if (descriptor_ < 0) {
        if (memory_.size() <= memoryLimit_)
            return;
        if (!MakeFile()) {
            memoryOnly_ = true;
            return;
        }
    }
    if (memory_.size() >= bufferSize_)
        Flush();
}

void LogStore::Clear()
{
    memory_.clear();
    DropFile();
    memoryOnly_ = false;
}

bool LogStore::WriteTo(KFile& file)
{
    try {
        if (descriptor_ >= 0 && !CopyOut(descriptor_, fileSize_, file))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t done = 0; done < memory_.size();) {
        const int piece = static_cast<int>(std::min<std::size_t>(memory_.size() - done, INT_MAX));
        if (file.Write(memory_.data() + done, piece) != static_cast<unsigned>(piece))
            return false;
        done += static_cast<std::size_t>(piece);
    }
    return true;
}

bool LogStore::MakeFile()
{
    if (!FileSizeUnlimited())
        return false;
    descriptor_ = OpenUnlinkedFile();
    if (descriptor_ < 0)
        return false;
    fileSize_ = 0;
    return true;
}

void LogStore::Flush()
{
    // A host that lowers its file size limit below the file's size makes the
    // write fail (EFBIG), never raise SIGXFSZ. The bytes of a write that
    // failed stay in memory, and the file ends before them.
    if (KFile::WriteFully(descriptor_, memory_.data(), memory_.size(), fileSize_) != 0) {
        memoryOnly_ = true;
        return;
    }
    fileSize_ += memory_.size();
    memory_.clear();
    if (memory_.capacity() > 2 * bufferSize_)
        std::string().swap(memory_);  // the memory of the bytes before the file
}

void LogStore::DropFile()
{
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
    fileSize_ = 0;
}
