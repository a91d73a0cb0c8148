/*
 * Puts a scratch /etc, made from a copy of the machine's own, over /etc for the test process
 * alone. The constructor works in a fixed order: a private mount namespace, the copy, the replaced
 * account files, and the mount last, so the tools never meet a half-written directory. A failing
 * step leaves its reason in m_error and ends the constructor with m_mounted still false, which
 * tells the destructor that there is nothing to unmount. The tools run as child processes and
 * inherit the namespace, so they read the scratch files.
 */
#include "EtcSandbox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPasswd = "root:x:0:0:root:/root:/bin/bash\n"
                                "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                                "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
                                "alice:x:1001:1001:Alice:/home/alice:/bin/sh\n"
                                "bob:x:1002:1002:Bob:/home/bob:/bin/sh\n"
                                "carol:x:1003:1003:Carol:/home/carol:/bin/sh\n";
constexpr const char* kShadow = "root:*:19000:0:99999:7:::\n"
                                "daemon:*:19000:0:99999:7:::\n"
                                "nobody:*:19000:0:99999:7:::\n"
                                "alice:!:19000:0:99999:7:::\n"
                                "bob:!:19000:0:99999:7:::\n"
                                "carol:!:19000:0:99999:7:::\n";
// Keep this in step with kGshadow, since grpck compares the two: alice is a member of cdrom in
// both. The numbers 1001 to 1003 are also the primary groups named in kPasswd.
constexpr const char* kGroup = "root:x:0:\n"
                               "daemon:x:1:\n"
                               "cdrom:x:24:alice\n"
                               "users:x:100:\n"
                               "nogroup:x:65534:\n"
                               "alice:x:1001:\n"
                               "bob:x:1002:\n"
                               "carol:x:1003:\n";
constexpr const char* kGshadow = "root:*::\n"
                                 "daemon:*::\n"
                                 "cdrom:*::alice\n"
                                 "users:*::\n"
                                 "nogroup:*::\n"
                                 "alice:!::\n"
                                 "bob:!::\n"
                                 "carol:!::\n";
constexpr const char* kNsswitch = "passwd: files\ngroup: files\nshadow: files\ngshadow: files\nhosts: files\n";

// Copies folders, files and symbolic links; skips anything else.
void CopyTree(const fs::path& from, const fs::path& to, std::error_code& error)
{
    fs::create_directory(to, from, error);
    // An error of the walk itself ends the loop and reaches the caller, while a single entry that
    // cannot be copied is passed over.
    for (auto it = fs::recursive_directory_iterator(from, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        fs::path target = to / it->path().lexically_relative(from);
        // symlink_status does not follow links, so a link is copied as a link and not as the file
        // or folder it points to.
        fs::file_status status = it->symlink_status();
        std::error_code ignored;
        if (fs::is_symlink(status))
            fs::copy_symlink(it->path(), target, ignored);
        else if (fs::is_directory(status))
            fs::create_directory(target, it->path(), ignored);
        else if (fs::is_regular_file(status))
            fs::copy_file(it->path(), target, ignored);
    }
}

bool WriteFile(const fs::path& path, const char* text, fs::perms mode)
{
    std::error_code ignored;
    // The copied entry may be a symbolic link, and opening it for writing would change the link's
    // target, possibly outside the scratch folder.
    fs::remove(path, ignored);
    std::ofstream(path) << text;
    fs::permissions(path, mode, ignored);
    // The temporary stream is closed at the end of its statement, so the size is final here. A
    // failed open or a short write gives another size, and an error gives the largest value, which
    // equals no text's length.
    return fs::file_size(path, ignored) == std::strlen(text);
}

}  // namespace

EtcSandbox::EtcSandbox()
{
    // The namespace lasts as long as the process, so later sandboxes reuse it. The flag is set
    // only after both calls succeed.
    static bool s_ownNamespace = false;
    if (!s_ownNamespace) {
        if (geteuid() != 0) {
            m_error = "the account sandbox needs root";
            return;
        }
        // A new namespace can still share mount events with the one it came from. Making the whole
        // tree private first keeps the later mount over /etc from spreading to the rest of the
        // machine.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_error = std::string("no mount namespace of our own: ") + std::strerror(errno);
            return;
        }
        s_ownNamespace = true;
    }
    const fs::path etc = m_folder.Path() / "etc";
    std::error_code error;
    CopyTree("/etc", etc, error);
    if (error) {
        m_error = "copying /etc failed: " + error.message();
        return;
    }
    constexpr fs::perms kPublic =
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
    if (!WriteFile(etc / "passwd", kPasswd, kPublic) || !WriteFile(etc / "group", kGroup, kPublic) ||
        !WriteFile(etc / "shadow", kShadow, kPrivate) || !WriteFile(etc / "gshadow", kGshadow, kPrivate) ||
        !WriteFile(etc / "nsswitch.conf", kNsswitch, kPublic)) {
        m_error = "writing the account files failed";
        return;
    }
    if (mount(etc.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0) {
        m_error = std::string("mounting the scratch /etc failed: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

// MNT_DETACH takes the mount away from /etc at once, even if a file below it is still open, so the
// next sandbox copies the machine's /etc again.
EtcSandbox::~EtcSandbox()
{
    // The copy goes with m_folder, after the mount.
    if (m_mounted)
        umount2("/etc", MNT_DETACH);
}

qlntest::ToolRun EtcSandbox::GetentGroup(const std::string& group)
{
    return qlntest::RunTool({"getent", "group", group});
}

qlntest::ToolRun EtcSandbox::Id(const std::string& user) { return qlntest::RunTool({"id", user}); }

// With -r, grpck only reports and changes nothing, so a check cannot repair the fault it should
// show.
qlntest::ToolRun EtcSandbox::GroupCheck() { return qlntest::RunTool({"grpck", "-r"}); }
