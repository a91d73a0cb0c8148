#include "foundation/KFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio_ext.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "foundation/FileSizeSignalBlock.h"
#include "foundation/ILogger.h"
#include "foundation/JobDescriptors.h"
#include "foundation/KLogger.h"

namespace {

// The stream may hold bytes to write, which a flush, a move or a close
// writes out. The caller's thread may be a host's: such a write runs under a
// FileSizeSignalBlock, so that past the file size limit it fails (EFBIG)
// instead of ending the host.
bool MayWrite(std::FILE* stream) { return stream != nullptr && __fwriting(stream) != 0; }

// The C library's part of a mode string. Windows mode strings may carry
// caching hints ('S', 'R', 'T', 'D'), commit flags ('c', 'n') and text mode
// ('t'); POSIX streams have none of them, and glibc reads 'c' and 'e' as flags
// of its own, so only the standard letters are passed on.
std::string PosixMode(const char* mode)
{
    std::string out;
    for (const char* p = mode; p != nullptr && *p != '\0'; ++p) {
        if (std::strchr("rwa+bx", *p) != nullptr)
            out.push_back(*p);
    }
    return out;
}

// The open(2) flags of a C mode that writes.
int WriteFlags(const std::string& mode)
{
    int flags = mode.find('+') != std::string::npos ? O_RDWR : O_WRONLY;
    if (mode.find('w') != std::string::npos)
        flags |= O_CREAT | O_TRUNC;
    else if (mode.find('a') != std::string::npos)
        flags |= O_CREAT | O_APPEND;
    if (mode.find('x') != std::string::npos)
        flags |= O_EXCL;
    return flags;
}

bool Writes(const std::string& mode) { return mode.find_first_of("wa+") != std::string::npos; }

// The mode of a stream over a descriptor opened already: without 'x', which
// only open(2) takes.
std::string StreamMode(std::string mode)
{
    mode.erase(std::remove(mode.begin(), mode.end(), 'x'), mode.end());
    return mode;
}

// File systems whose files have no size until they are read: proc, sysfs,
// debugfs, tracefs, securityfs, configfs, cgroup and cgroup2, efivarfs, bpf,
// pstore.
bool IsPseudoFileSystemType(unsigned long type)
{
    static const unsigned long kTypes[] = {PROC_SUPER_MAGIC,   SYSFS_MAGIC,         DEBUGFS_MAGIC,
                                           TRACEFS_MAGIC,      SECURITYFS_MAGIC,    0x62656570 /* configfs */,
                                           CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, EFIVARFS_MAGIC,
                                           BPF_FS_MAGIC,       PSTOREFS_MAGIC};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// Where a path is opened: the folder given (by the path's last component),
// else the path itself.
struct Place {
    int at;
    std::string name;
};

Place PlaceOf(const std::string& path, int folder)
{
    if (folder < 0)
        return {AT_FDCWD, path};
    const std::size_t slash = path.rfind('/');
    return {folder, slash == std::string::npos ? path : path.substr(slash + 1)};
}

}  // namespace

KFile::KFile(const KString& path, const char* mode) { KFile::Open(path, mode); }

KFile::~KFile()
{
    const FileSizeSignalBlock noSignal(MayWrite(stream_));
    if (stream_ != nullptr && open_)
        CloseStream();
}

int KFile::CloseStream()
{
    if (!held_)
        return std::fclose(stream_);
    const bool flushed = std::fflush(stream_) == 0;
    const int error = errno;
    const int closed = JobDescriptors::CloseHeld(fileno(stream_), [this] { return std::fclose(stream_); });
    if (flushed)
        return closed;
    errno = error;
    return EOF;
}

// Paths given by callers are converted into temporary copies, not with
// GetAnsi: that would leave a narrow copy cached in the caller's string, such
// as the source path of every file node of a large tree.
bool KFile::IsPathLengthAllowed(const KString& path) { return std::strlen(path.ToAnsi().c_str()) < PATH_MAX; }

bool KFile::Open(const KString& path, const char* mode)
{
    Close();
    if (!IsPathLengthAllowed(path))
        return false;
    std::string posixMode = PosixMode(mode);
    const JobDescriptors::NoFork span(held_);
    if (Writes(posixMode))
        return Adopt(OpenWritableDescriptor(path, WriteFlags(posixMode)), path, StreamMode(posixMode).c_str());
    path_ = path;
    stream_ = posixMode.empty() ? nullptr : std::fopen(path_.GetAnsi(), posixMode.c_str());
    if (stream_ == nullptr) {
        Reset();
        return false;
    }
    if (held_)
        JobDescriptors::Hold(fileno(stream_));
    open_ = true;
    return true;
}

int KFile::OpenRegularDescriptorWith(const KString& path, int flags, int folder)
{
    if (!IsPathLengthAllowed(path))
        return -1;
    const Place place = PlaceOf(path.ToAnsi(), folder);
    const int descriptor = ::openat(place.at, place.name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return -1;
    struct stat info;
    // Reads and writes of a regular file never wait: blocking mode is restored.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || IsOnPseudoFileSystem(descriptor) ||
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

int KFile::OpenWritableDescriptor(const KString& path, int flags, int folder)
{
    if (!IsPathLengthAllowed(path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const Place place = PlaceOf(path.ToAnsi(), folder);
    // Something other than a regular file is not even opened: opening a
    // device may act on it, opening a pipe may wake its reader.
    struct stat info;
    if (fstatat(place.at, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (flags & O_EXCL) {
            errno = EEXIST;
            return -1;
        }
        if (!S_ISREG(info.st_mode)) {
            errno = S_ISDIR(info.st_mode) ? EISDIR : S_ISLNK(info.st_mode) ? ELOOP : EINVAL;
            return -1;
        }
    }
    // O_NOFOLLOW and O_NONBLOCK hold against what is put there meanwhile.
    const int descriptor =
            ::openat(place.at, place.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return -1;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || IsOnPseudoFileSystem(descriptor) ||
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        errno = EINVAL;
        return -1;
    }
    return descriptor;
}

int KFile::OpenRegularDescriptor(const KString& path) { return OpenRegularDescriptorWith(path, O_RDONLY); }

bool KFile::Adopt(int descriptor, const KString& path, const char* mode)
{
    if (descriptor < 0)
        return false;
    if (held_)
        JobDescriptors::Hold(descriptor);
    stream_ = fdopen(descriptor, mode);
    if (stream_ == nullptr) {
        JobDescriptors::Release(descriptor);
        ::close(descriptor);
        return false;
    }
    path_ = path;
    open_ = true;
    return true;
}

bool KFile::OpenRegular(const KString& path, int folder)
{
    Close();
    const JobDescriptors::NoFork span(held_);
    return Adopt(OpenRegularDescriptorWith(path, O_RDONLY, folder), path, "rb");
}

bool KFile::OpenInFolder(int folder, const KString& path, const char* mode)
{
    Close();
    const std::string posixMode = PosixMode(mode);
    if (!Writes(posixMode)) {
        errno = EINVAL;
        return false;
    }
    const JobDescriptors::NoFork span(held_);
    return Adopt(OpenWritableDescriptor(path, WriteFlags(posixMode), folder), path, StreamMode(posixMode).c_str());
}

int KFile::CreateNewDescriptor(const KString& path, int flags, bool* exists)
{
    if (!IsPathLengthAllowed(path))
        return -1;
    // O_EXCL: nothing at the path is opened, a link not even followed.
    const int descriptor =
            ::open(path.ToAnsi().c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0 && exists != nullptr)
        *exists = errno == EEXIST;
    return descriptor;
}

bool KFile::OpenRegularForAppend(const KString& path)
{
    Close();
    struct stat info;
    // A file that is there is appended to when it is regular, never through
    // a link; a missing one is created new.
    const bool there = IsPathLengthAllowed(path) && lstat(path.ToAnsi().c_str(), &info) == 0;
    const JobDescriptors::NoFork span(held_);
    const int descriptor = there ? OpenRegularDescriptorWith(path, O_WRONLY | O_APPEND | O_NOFOLLOW)
                                 : CreateNewDescriptor(path, O_WRONLY | O_APPEND, nullptr);
    return Adopt(descriptor, path, "ab");
}

bool KFile::OpenNew(const KString& path, bool* exists, bool readable)
{
    Close();
    if (exists != nullptr)
        *exists = false;
    const JobDescriptors::NoFork span(held_);
    return Adopt(CreateNewDescriptor(path, readable ? O_RDWR : O_WRONLY, exists), path, readable ? "w+b" : "wb");
}

int KFile::Seek(std::int64_t offset, int origin)
{
    if (stream_ == nullptr)
        return -1;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0)
        return -1;
    const FileSizeSignalBlock noSignal(MayWrite(stream_));
    return fseeko(stream_, static_cast<off_t>(offset), whence);
}

std::int64_t KFile::GetPosition()
{
    if (stream_ == nullptr)
        return -1;
    return static_cast<std::int64_t>(ftello(stream_));
}

std::uint64_t KFile::GetLength()
{
    if (stream_ == nullptr)
        return 0;
    // Data still in the stream's buffer counts: write it out first.
    {
        const FileSizeSignalBlock noSignal(MayWrite(stream_));
        std::fflush(stream_);
    }
    int fd = fileno(stream_);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

int KFile::Read(void* buffer, int size)
{
    if (size == 0)
        return 0;
    if (size < 0 || buffer == nullptr || stream_ == nullptr)
        return -1;
    std::size_t count = std::fread(buffer, 1, static_cast<std::size_t>(size), stream_);
    if (count < static_cast<std::size_t>(size) && std::ferror(stream_))
        return -1;
    return static_cast<int>(count);
}

unsigned KFile::Write(const void* buffer, int size)
{
    if (size <= 0 || buffer == nullptr || stream_ == nullptr)
        return 0;
    const FileSizeSignalBlock noSignal;
    return static_cast<unsigned>(std::fwrite(buffer, 1, static_cast<std::size_t>(size), stream_));
}

void KFile::Reset()
{
    const FileSizeSignalBlock noSignal(MayWrite(stream_));
    if (stream_ != nullptr)
        CloseStream();
    stream_ = nullptr;
    path_.Empty();
}

void KFile::Flush()
{
    const FileSizeSignalBlock noSignal(MayWrite(stream_));
    if (stream_ != nullptr)
        std::fflush(stream_);
}

bool KFile::Close()
{
    const FileSizeSignalBlock noSignal(MayWrite(stream_));
    bool ok = true;
    if (stream_ != nullptr)
        ok = CloseStream() == 0;
    stream_ = nullptr;
    open_ = false;
    path_.Empty();
    return ok;
}

int KFile::Complete()
{
    if (stream_ == nullptr)
        return EBADF;
    const FileSizeSignalBlock noSignal(MayWrite(stream_));
    int error = 0;
    const int descriptor = fileno(stream_);
    if (std::fflush(stream_) != 0 || fsync(descriptor) != 0)
        error = errno != 0 ? errno : EIO;
    else if (!HasName(descriptor))
        error = ENOENT;
    errno = 0;
    const bool closed = CloseStream() == 0;
    if (!closed && error == 0)
        error = errno != 0 ? errno : EIO;
    stream_ = nullptr;
    open_ = false;
    path_.Empty();
    return error;
}

bool KFile::HasName(int descriptor)
{
    struct stat info;
    return fstat(descriptor, &info) == 0 && info.st_nlink > 0;
}

KFileIdentity KFileIdentity::OfKind(const struct stat& info, bool folder)
{
    KFileIdentity identity;
    if (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) {
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.known = true;
        identity.folder = folder;
    }
    return identity;
}

KFileIdentity KFileIdentity::Of(int descriptor)
{
    struct stat info;
    return descriptor >= 0 && fstat(descriptor, &info) == 0 ? OfKind(info) : KFileIdentity();
}

KFileIdentity KFileIdentity::OfFolder(int descriptor)
{
    struct stat info;
    return descriptor >= 0 && fstat(descriptor, &info) == 0 ? OfKind(info, true) : KFileIdentity();
}

KFileIdentity KFileIdentity::OfPath(const KString& path, int folder)
{
    if (path.IsEmpty())
        return KFileIdentity();
    const Place place = PlaceOf(path.ToAnsi(), folder);
    struct stat info;
    return fstatat(place.at, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? OfKind(info)
                                                                                  : KFileIdentity();
}

KFileIdentity KFile::GetIdentity() const
{
    return stream_ != nullptr ? KFileIdentity::Of(fileno(stream_)) : KFileIdentity();
}

int KFile::RemoveIfSame(const KString& path, const KFileIdentity& created, int folder)
{
    if (path.IsEmpty() || !IsPathLengthAllowed(path))
        return -1;
    const Place place = PlaceOf(path.ToAnsi(), folder);
    struct stat info;
    if (fstatat(place.at, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;  // moved away or removed already
    // What stands at the path now may be another file put there meanwhile
    // (moved or linked over the created one): that one stays.
    if (!(KFileIdentity::OfKind(info, created.folder) == created))
        return -1;
    return unlinkat(place.at, place.name.c_str(), created.folder ? AT_REMOVEDIR : 0) == 0 ? 1 : -1;
}

int KFile::PunchHole(int descriptor, std::uint64_t offset, std::uint64_t bytes)
{
    if (bytes == 0)
        return 0;
    return fallocate(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                     static_cast<off_t>(bytes)) == 0
                   ? 0
                   : errno;
}

namespace {

// Calls transfer(done, at), which reads or writes what is left of bytes from
// done on at offset at, until all bytes are moved: 0, or the errno (EIO for
// a call that moves nothing).
template <typename Transfer>
int TransferFully(std::size_t bytes, std::uint64_t offset, Transfer transfer)
{
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t moved = transfer(done, static_cast<off_t>(offset + done));
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return moved < 0 ? errno : EIO;
        done += static_cast<std::size_t>(moved);
    }
    return 0;
}

}  // namespace

int KFile::ReadFully(int descriptor, void* data, std::size_t bytes, std::uint64_t offset)
{
    return TransferFully(bytes, offset, [&](std::size_t done, off_t at) {
        return pread(descriptor, static_cast<char*>(data) + done, bytes - done, at);
    });
}

int KFile::WriteFully(int descriptor, const void* data, std::size_t bytes, std::uint64_t offset)
{
    const FileSizeSignalBlock noSignal;
    return TransferFully(bytes, offset, [&](std::size_t done, off_t at) {
        return pwrite(descriptor, static_cast<const char*>(data) + done, bytes - done, at);
    });
}

int KFile::WriteZeros(int descriptor, std::uint64_t offset, std::uint64_t bytes)
{
    const FileSizeSignalBlock noSignal;  // one for all the pieces
    static const char kZeros[65536] = {};
    for (std::uint64_t done = 0; done < bytes;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - done, sizeof kZeros));
        if (const int error = WriteFully(descriptor, kZeros, piece, offset + done))
            return error;
        done += piece;
    }
    return 0;
}

bool KFile::IsFallocateUnsupported(int error) { return error == EOPNOTSUPP || error == EPERM || error == ENOSYS; }

bool KFile::RemoveCreated(const KString& path, const KFileIdentity& created, const char* what, ILogger* log, int folder)
{
    ILogger* out = log != nullptr ? log : KLogger::Instance();
    errno = 0;
    switch (RemoveIfSame(path, created, folder)) {
    case 1:
        out->Log(LogLevel::Normal, KString("The ") + what + " of the failed job was removed: " + path);
        return true;
    case -1: {
        const bool holdsOthers = created.folder && (errno == ENOTEMPTY || errno == EEXIST);
        out->Log(LogLevel::Normal, KString("The ") + what + " of the failed job was left in place: " + path +
                                           (holdsOthers ? " holds files the job did not create"
                                                        : " names a file the job did not create"));
        return false;
    }
    default:
        return false;
    }
}

int KFile::Stat(const KString& path, struct stat* info)
{
    if (path.IsEmpty() || !IsPathLengthAllowed(path) || info == nullptr)
        return -1;
    return stat(path.ToAnsi().c_str(), info);
}

bool KFile::IsOnPseudoFileSystem(const KString& path)
{
    struct statfs info;
    return IsPathLengthAllowed(path) && statfs(path.ToAnsi().c_str(), &info) == 0 &&
           IsPseudoFileSystemType(static_cast<unsigned long>(info.f_type));
}

bool KFile::IsOnPseudoFileSystem(int descriptor)
{
    struct statfs info;
    return fstatfs(descriptor, &info) == 0 && IsPseudoFileSystemType(static_cast<unsigned long>(info.f_type));
}

KFile::ReadResult KFile::ReadRegular(const KString& path, std::size_t limit, std::string* bytes)
{
    bytes->clear();
    KFile file;
    if (!file.OpenRegular(path))
        return ReadResult::NotRegular;
    // The size stat gives may be out of date: at most limit + 1 bytes are read.
    char chunk[65536];
    for (;;) {
        const std::size_t room = limit + 1 - std::min(bytes->size(), limit + 1);
        if (room == 0)
            return ReadResult::TooBig;
        const int count = file.Read(chunk, static_cast<int>(std::min(room, sizeof chunk)));
        if (count < 0)
            return ReadResult::NotRegular;
        if (count == 0)
            return ReadResult::Read;
        bytes->append(chunk, static_cast<std::size_t>(count));
    }
}
