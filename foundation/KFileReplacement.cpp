#include "foundation/KFileReplacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <utility>

#include "foundation/FileSizeSignalBlock.h"
#include "foundation/JobDescriptors.h"

namespace {

// A name no file is likely to have: random where the system gives it.
std::uint64_t UnlikelyNumber()
{
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
        value = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<std::uint64_t>(getpid()) << 32);
    return value + counter.fetch_add(1);
}

}  // namespace

KFileReplacement::KFileReplacement() { HoldFromForks(); }

KFileReplacement::~KFileReplacement() { Discard(); }

KFileReplacement::Begun KFileReplacement::Begin(const KString& path, bool onlyOverRegular, int folder,
                                                std::string_view temporaryName)
{
    Discard();
    Close();
    error_ = 0;
    keeps_ = false;
    committed_.clear();
    const std::string target = path.ToAnsi();
    if (target.empty() || target.back() == '/') {
        error_ = target.empty() ? ENOENT : EISDIR;
        return Begun::NotCreated;
    }
    if (!IsPathLengthAllowed(path)) {
        error_ = ENAMETOOLONG;
        return Begun::NotCreated;
    }
    // The folder is held open, and the file at the path and the temporary
    // file are reached in it by their names alone: a temporary path would
    // be longer than the path itself.
    const std::size_t slash = target.rfind('/');
    const std::string folderPath = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    name_ = target.substr(folderPath.size());
    folder_ = HeldDescriptor([&] {
        return folder >= 0 ? fcntl(folder, F_DUPFD_CLOEXEC, 0)
                           : ::open(folderPath.empty() ? "." : folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    });
    if (!folder_.IsOpen()) {
        error_ = errno;
        return Begun::NotCreated;
    }
    struct stat there;
    const bool exists = fstatat(folder_.Get(), name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
        // A name longer than the file system takes, a folder that may not
        // be searched.
        error_ = errno;
        Discard();
        return Begun::NotCreated;
    }
    if (onlyOverRegular && exists && !S_ISREG(there.st_mode)) {
        error_ = S_ISDIR(there.st_mode) ? EISDIR : EINVAL;
        Discard();
        return Begun::NotRegular;
    }
    if (onlyOverRegular && exists) {
        keeps_ = true;
        owner_ = there.st_uid;
        group_ = there.st_gid;
        mode_ = there.st_mode & 0777;
        attributes_.Read(folder_.Get(), name_, there);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        char number[17];
        std::snprintf(number, sizeof number, "%016" PRIx64, UnlikelyNumber());
        const std::string name =
                temporaryName.empty() ? ".qln" + std::string(number) + ".tmp" : std::string(temporaryName);
        // A file that is to take another's owner or mode is the process's
        // alone until Commit gives it them.
        const JobDescriptors::NoFork span;
        const int descriptor =
                ::openat(folder_.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                         keeps_ ? 0600 : 0666);
        if (descriptor < 0) {
            error_ = errno;
            if (error_ == EEXIST && temporaryName.empty())
                continue;
            Discard();
            return Begun::NotCreated;
        }
        temporary_ = name;
        temporaryIdentity_ = KFileIdentity::Of(descriptor);
        if (!Adopt(descriptor, KString((folderPath + name).c_str()), "wb")) {
            error_ = errno != 0 ? errno : ENOMEM;
            Discard();
            return Begun::NotCreated;
        }
        return Begun::Ok;
    }
    Discard();
    return Begun::NotCreated;
}

int KFileReplacement::KeepOwnerAndMode()
{
    const int descriptor = fileno(stream_);
    // Owner and group need the privilege to give a file away; without it an
    // owner may still give its file to a group it is a member of. What the
    // process may not give stays its own: the file is saved all the same.
    const bool groupKept =
            fchown(descriptor, owner_, group_) == 0 || fchown(descriptor, static_cast<uid_t>(-1), group_) == 0;
    // Where the file stays in the process's group, the old group's bits would
    // open it to another group: that group gets nothing, and an ACL, whose
    // owning group's entry would be that group's too, is not given (nor the
    // one the file took from its folder's default ACL kept).
    const mode_t mode = groupKept ? mode_ : mode_ & ~mode_t{S_IRWXG};
    // The mode after them: a change of owner may clear bits of it. The ACL
    // after the mode, which would change the ACL's entries.
    if (fchmod(descriptor, mode) != 0)
        return errno;
    return groupKept ? attributes_.GiveTo(descriptor, mode) : KFileAttributes::RemoveAccessAcl(descriptor);
}

int KFileReplacement::Reserve(std::uint64_t bytes)
{
    if (temporary_.empty() || stream_ == nullptr)
        return error_ = EBADF;
    const FileSizeSignalBlock noSignal;  // room past the file size limit is refused (EFBIG)
    int error = posix_fallocate(fileno(stream_), 0, static_cast<off_t>(bytes));
    // Where allocating is not supported (or a filter of system calls refuses
    // it), the room is taken by writing it.
    if (IsFallocateUnsupported(error))
        error = WriteZeros(fileno(stream_), 0, bytes);
    if (error != 0)
        return error_ = error;
    reserved_ = true;
    return 0;
}

int KFileReplacement::Commit(const Check& check, std::string_view name)
{
    return Put(false, check, name.empty() ? name_ : std::string(name));
}

int KFileReplacement::CommitWhereNoneIs(const Check& check) { return Put(true, check, name_); }

int KFileReplacement::Put(bool whereNoneIs, const Check& check, const std::string& name)
{
    if (temporary_.empty())
        return error_ = EBADF;
    // The bytes still buffered go out here, maybe on a host's thread: past
    // the file size limit the commit fails (EFBIG) instead of ending the host.
    const FileSizeSignalBlock noSignal;
    error_ = 0;
    if (reserved_) {
        // The room allocated beyond what was written is given back.
        errno = 0;
        const off_t written = stream_ != nullptr ? ftello(stream_) : -1;
        if (stream_ == nullptr || written < 0 || std::fflush(stream_) != 0 || ftruncate(fileno(stream_), written) != 0)
            error_ = errno != 0 ? errno : EIO;
        reserved_ = false;
    }
    if (error_ == 0 && keeps_)
        error_ = KeepOwnerAndMode();
    const int completed = Complete();  // closes the file either way
    if (error_ == 0)
        error_ = completed;
    // The caller's check last, as close to the rename as it can be.
    if (error_ == 0 && check)
        error_ = check();
    if (error_ == 0 && whereNoneIs)
        error_ = PlaceWhereNoneIs(temporary_, temporaryIdentity_, name);
    else if (error_ == 0 && renameat(folder_.Get(), temporary_.c_str(), folder_.Get(), name.c_str()) != 0)
        error_ = errno;
    // A commit that fails keeps the temporary file, closed, until Discard:
    // a caller may still need what it holds.
    if (error_ == 0) {
        committed_ = temporary_;
        committedIdentity_ = temporaryIdentity_;
        temporary_.clear();
        Discard();
    }
    return error_;
}

int KFileReplacement::TakeBack(int folder, std::string_view name)
{
    if (committed_.empty() || !temporary_.empty())
        return error_ = EINVAL;
    folder_ = HeldDescriptor([&] { return fcntl(folder, F_DUPFD_CLOEXEC, 0); });
    const std::string at(name);
    if (!folder_.IsOpen())
        return error_ = errno;
    // No rename moves a file only while it is a given one: whatever is at
    // name goes under the temporary name, and is then looked at. A file put
    // at name meanwhile (the pair a host moved back) goes back there without
    // replacing anything, so that it stays at its name whatever the timing.
    // The temporary name is this replacement's own: where the file system
    // takes no rename without replacing, a plain one.
    if (renameat2(folder_.Get(), at.c_str(), folder_.Get(), committed_.c_str(), RENAME_NOREPLACE) != 0 &&
        !((errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) &&
          renameat(folder_.Get(), at.c_str(), folder_.Get(), committed_.c_str()) == 0)) {
        error_ = errno;
        folder_.Close();
        return error_;
    }
    const KFileIdentity taken = KFileIdentity::OfPath(KString(committed_.c_str()), folder_.Get());
    if (!(taken == committedIdentity_)) {
        // Where something is at name again, the file stays under the
        // temporary name.
        (void)PlaceWhereNoneIs(committed_, taken, at);
        folder_.Close();
        return error_ = ENOENT;
    }
    temporary_ = std::exchange(committed_, std::string());
    temporaryIdentity_ = committedIdentity_;
    return 0;
}

int KFileReplacement::PlaceWhereNoneIs(const std::string& from, const KFileIdentity& identity,
                                       const std::string& name)
{
    const int folder = folder_.Get();
    const auto refused = [](int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; };
    if (renameat2(folder, from.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!refused(errno))
        return errno;
    // link(2) fails where a name is; the name it had goes then.
    if (linkat(folder, from.c_str(), folder, name.c_str(), 0) == 0) {
        (void)RemoveIfSame(KString(from.c_str()), identity, folder);
        return 0;
    }
    if (!refused(errno) && errno != EPERM)
        return errno;
    // The name claimed by an empty file of this process's, then replaced.
    const JobDescriptors::NoFork span;
    const int claim =
            ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (claim < 0)
        return errno;
    const KFileIdentity claimed = KFileIdentity::Of(claim);
    ::close(claim);
    if (renameat(folder, from.c_str(), folder, name.c_str()) == 0)
        return 0;
    const int error = errno;
    (void)RemoveIfSame(KString(name.c_str()), claimed, folder);
    return error;
}

void KFileReplacement::Leave()
{
    reserved_ = false;
    if (!temporary_.empty()) {
        Close();
        temporary_.clear();
    }
    folder_.Close();
}

void KFileReplacement::Discard()
{
    reserved_ = false;
    if (!temporary_.empty()) {
        Close();
        // Only while its name is still the temporary file's.
        RemoveIfSame(KString(temporary_.c_str()), temporaryIdentity_, folder_.Get());
        temporary_.clear();
    }
    folder_.Close();
}

int KFileReplacement::Replace(const KString& path, std::string_view bytes)
{
    KFileReplacement file;
    if (file.Begin(path, false) != Begun::Ok)
        return file.GetError();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int piece = static_cast<int>(std::min<std::size_t>(bytes.size() - done, INT_MAX));
        if (file.Write(bytes.data() + done, piece) != static_cast<unsigned>(piece)) {
            const int error = errno != 0 ? errno : EIO;
            file.Discard();
            return error;
        }
        done += static_cast<std::size_t>(piece);
    }
    return file.Commit();
}
