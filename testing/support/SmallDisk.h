// A small file system for the tests of what a full disk does: a tmpfs of a
// few pages mounted over a folder in a mount namespace of the test's own
// (unshare(CLONE_NEWNS) of the calling thread; the threads it starts later,
// a session's and its jobs', share it), so that no other process sees the
// mount. Writes past its size fail with ENOSPC, as on a full disk. Mounting
// needs the privilege to (CAP_SYS_ADMIN: the tests run as root); without it
// Ready() is false, Why() tells, and QLN_REQUIRE_SMALL_DISK skips the test.
// The folder is unmounted with the object.
#pragma once

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

namespace qlntest {

class SmallDisk {
public:
    // A disk of bytes (whole pages) at folder, which is made when missing,
    // with the mount options more besides ("nr_inodes=1": no file can be
    // made on it). type "ramfs": a file system without a size limit that
    // keeps no extended attributes (and so no ACL).
    SmallDisk(const std::string& folder, std::size_t bytes, const char* type = "tmpfs", const std::string& more = "")
        : folder_(folder)
    {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        if (unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("no mount namespace of the test's own (") + std::strerror(errno) + ")";
            return;
        }
        // Nothing mounted here reaches the namespace the test came from.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::string("mounts cannot be made private (") + std::strerror(errno) + ")";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755" + (more.empty() ? "" : "," + more);
        if (mount("qlntest-small-disk", folder.c_str(), type, MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("no ") + type + " can be mounted (" + std::strerror(errno) + ")";
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Ready() const { return mounted_; }
    // Makes the disk read-only, as a medium nobody may write to, root
    // included: true when it is.
    bool MakeReadOnly() const
    {
        return mounted_ &&
               mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }
    const std::string& Why() const { return why_; }
    // A path on the disk.
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace qlntest

// Skips the test when the small disk could not be mounted.
#define QLN_REQUIRE_SMALL_DISK(disk)                                    \
    do {                                                                \
        if (!(disk).Ready())                                            \
            GTEST_SKIP() << "a small disk is needed: " << (disk).Why(); \
    } while (false)
