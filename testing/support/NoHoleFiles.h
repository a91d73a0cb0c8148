// A file system that keeps no holes (exFAT, NFS version 3, FUSE mounts such
// as sshfs), as the library meets one: fallocate(2) refuses to punch a hole
// (EOPNOTSUPP) and lseek(2) finds data everywhere (SEEK_DATA answers the
// offset asked for, SEEK_HOLE the file's end). Meanwhile the bytes read from
// and written into one watched file with pread(2) and pwrite(2) are counted,
// and so are the library's files removed beside it (".qln-" names,
// unlinkat(2)), those among them removed while what was written into the
// watched file was not synced (fsync(2), fdatasync(2)) since.
//
// It defines the C library's fallocate64, lseek64, pread64, pwrite64,
// fsync, fdatasync and unlinkat in
// the test program, which the library calls through them (it is built with
// 64-bit file offsets), and passes every call to the kernel (syscall(2)):
// include it in one source of a test program only. Calls go on as the
// kernel answers them until NoHolesFrom; a child forked meanwhile keeps the
// emulation and counts its own calls.
#pragma once

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace qlntest {

struct NoHoleCounts {
    std::uint64_t read = 0;             // bytes read from the watched file
    std::uint64_t written = 0;          // bytes written into it
    std::uint64_t removedBeside = 0;    // the library's files removed
    std::uint64_t removedUnsynced = 0;  // of those, while the watched file held unsynced writes
};

namespace noholes {

inline std::atomic<bool> on{false};
inline std::atomic<dev_t> device{0};
inline std::atomic<ino_t> inode{0};
inline std::atomic<std::uint64_t> read{0};
inline std::atomic<std::uint64_t> written{0};
inline std::atomic<std::uint64_t> removedBeside{0};
inline std::atomic<std::uint64_t> removedUnsynced{0};
inline std::atomic<bool> unsynced{false};


inline bool Watched(int descriptor)
{
    struct stat info;
    return on.load() && syscall(SYS_fstat, descriptor, &info) == 0 && info.st_dev == device.load() &&
           info.st_ino == inode.load();
}

// A sync of the descriptor: the watched file's writes are on the medium.
inline void NoteSync(int descriptor)
{
    if (Watched(descriptor))
        unsynced = false;
}

}  // namespace noholes

// From now on no hole is punched nor found, and the file at path (which must
// be there) is watched: its counts start at zero.
inline void NoHolesFrom(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        noholes::device = info.st_dev;
        noholes::inode = info.st_ino;
    }
    noholes::read = 0;
    noholes::written = 0;
    noholes::removedBeside = 0;
    noholes::removedUnsynced = 0;
    noholes::unsynced = false;
    noholes::on = true;
}

// What was read from and written into the watched file since NoHolesFrom.
inline NoHoleCounts NoHoleCounted()
{
    return {noholes::read.load(), noholes::written.load(), noholes::removedBeside.load(),
            noholes::removedUnsynced.load()};
}

// Holes are punched and found again.
inline void HolesAgain() { noholes::on = false; }

}  // namespace qlntest

extern "C" {

int fallocate64(int descriptor, int mode, off64_t offset, off64_t length)
{
    if (qlntest::noholes::on.load() && (mode & FALLOC_FL_PUNCH_HOLE) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fallocate, descriptor, mode, offset, length));
}

off64_t lseek64(int descriptor, off64_t offset, int whence)
{
    if (qlntest::noholes::on.load() && (whence == SEEK_DATA || whence == SEEK_HOLE)) {
        // As the kernel's generic answer for a file system without holes:
        // data up to the end, one hole at the end.
        struct stat info;
        if (syscall(SYS_fstat, descriptor, &info) != 0)
            return -1;
        if (offset < 0 || offset >= info.st_size) {
            errno = ENXIO;
            return -1;
        }
        return whence == SEEK_DATA ? offset : info.st_size;
    }
    return syscall(SYS_lseek, descriptor, offset, whence);
}

ssize_t pread64(int descriptor, void* data, size_t size, off64_t offset)
{
    const ssize_t got = syscall(SYS_pread64, descriptor, data, size, offset);
    if (got > 0 && qlntest::noholes::Watched(descriptor))
        qlntest::noholes::read += static_cast<std::uint64_t>(got);
    return got;
}

ssize_t pwrite64(int descriptor, const void* data, size_t size, off64_t offset)
{
    const ssize_t put = syscall(SYS_pwrite64, descriptor, data, size, offset);
    if (put > 0 && qlntest::noholes::Watched(descriptor)) {
        qlntest::noholes::written += static_cast<std::uint64_t>(put);
        qlntest::noholes::unsynced = true;
    }
    return put;
}

int fsync(int descriptor)
{
    const int synced = static_cast<int>(syscall(SYS_fsync, descriptor));
    if (synced == 0)
        qlntest::noholes::NoteSync(descriptor);
    return synced;
}

int fdatasync(int descriptor)
{
    const int synced = static_cast<int>(syscall(SYS_fdatasync, descriptor));
    if (synced == 0)
        qlntest::noholes::NoteSync(descriptor);
    return synced;
}

int unlinkat(int folder, const char* name, int flags)
{
    const char* last = std::strrchr(name, '/');
    if (qlntest::noholes::on.load() && std::strncmp(last != nullptr ? last + 1 : name, ".qln-", 5) == 0) {
        ++qlntest::noholes::removedBeside;
        if (qlntest::noholes::unsynced.load())
            ++qlntest::noholes::removedUnsynced;
    }
    return static_cast<int>(syscall(SYS_unlinkat, folder, name, flags));
}

}  // extern "C"
