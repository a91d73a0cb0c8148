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

namespace {

// The folder a file of the path lands in, with its '/'; "" for a bare name.
std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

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

KFileReplacement::~KFileReplacement() { Discard(); }

KFileReplacement::Begun KFileReplacement::Begin(const KString& path, bool onlyOverRegular)
{
    Discard();
    Close();
    error_ = 0;
    target_ = path.ToAnsi();
    if (target_.empty() || target_.back() == '/') {
        error_ = target_.empty() ? ENOENT : EISDIR;
        return Begun::NotCreated;
    }
    struct stat there;
    const bool exists = lstat(target_.c_str(), &there) == 0;
    if (onlyOverRegular && exists && !S_ISREG(there.st_mode)) {
        error_ = S_ISDIR(there.st_mode) ? EISDIR : EINVAL;
        return Begun::NotRegular;
    }
    if (!IsPathLengthAllowed(path)) {
        error_ = ENAMETOOLONG;
        return Begun::NotCreated;
    }
    const std::string folder = FolderPart(target_);
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".qln%016" PRIx64 ".tmp", UnlikelyNumber());
        const std::string candidate = folder + name;
        if (candidate.size() >= PATH_MAX) {
            error_ = ENAMETOOLONG;
            return Begun::NotCreated;
        }
        const int descriptor =
                ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            error_ = errno;
            if (error_ == EEXIST)
                continue;
            return Begun::NotCreated;
        }
        if (onlyOverRegular && exists && fchmod(descriptor, there.st_mode & 0777) != 0) {
            error_ = errno;
            ::close(descriptor);
            unlink(candidate.c_str());
            return Begun::NotCreated;
        }
        temporary_ = candidate;
        if (!Adopt(descriptor, KString(candidate.c_str()), "wb")) {
            error_ = errno != 0 ? errno : ENOMEM;
            unlink(candidate.c_str());
            temporary_.clear();
            return Begun::NotCreated;
        }
        return Begun::Ok;
    }
    return Begun::NotCreated;
}

int KFileReplacement::Reserve(std::uint64_t bytes)
{
    if (temporary_.empty() || stream_ == nullptr)
        return error_ = EBADF;
    const int error = posix_fallocate(fileno(stream_), 0, static_cast<off_t>(bytes));
    if (error != 0)
        return error_ = error;
    reserved_ = true;
    return 0;
}

int KFileReplacement::Commit()
{
    if (temporary_.empty())
        return error_ = EBADF;
    error_ = 0;
    if (reserved_) {
        // The room allocated beyond what was written is given back.
        errno = 0;
        const off_t written = stream_ != nullptr ? ftello(stream_) : -1;
        if (stream_ == nullptr || written < 0 || std::fflush(stream_) != 0 || ftruncate(fileno(stream_), written) != 0)
            error_ = errno != 0 ? errno : EIO;
        reserved_ = false;
    }
    if (error_ == 0)
        error_ = Complete();
    else
        Close();
    if (error_ == 0 && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        error_ = errno;
    if (error_ != 0)
        unlink(temporary_.c_str());
    temporary_.clear();
    return error_;
}

void KFileReplacement::Discard()
{
    reserved_ = false;
    if (temporary_.empty())
        return;
    Close();
    unlink(temporary_.c_str());
    temporary_.clear();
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
