#include "foundation/KFile.h"
#include "foundation/KFileAttributes.h"
#include "foundation/KFileReplacement.h"
#include "foundation/KStdioFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/support/ForkAlone.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/SmallDisk.h"
#include "testing/support/SystemCallFilter.h"

namespace {

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

// What may stand at a path besides a regular file: "pipe", a "link" to the
// regular file "kept" (its path is returned) and a "dangling" link to
// "nowhere".
std::string MakeOtherKinds(ScratchDir& dir)
{
    EXPECT_EQ(mkfifo(dir.Path("pipe").c_str(), 0644), 0);
    const std::string kept = dir.Write("kept", "keep me");
    EXPECT_EQ(symlink(kept.c_str(), dir.Path("link").c_str()), 0);
    EXPECT_EQ(symlink(dir.Path("nowhere").c_str(), dir.Path("dangling").c_str()), 0);
    return kept;
}

TEST(KFile, OpenFailsAndStaysClosed)
{
    ScratchDir dir;
    KFile file;
    EXPECT_FALSE(file.Open(KString(dir.Path("missing").c_str()), "rb"));
    EXPECT_EQ(file.GetHandle(), nullptr);
    EXPECT_TRUE(file.GetPath().IsEmpty());
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetPosition(), -1);
    EXPECT_EQ(file.Read(nullptr, 10), -1);
    EXPECT_NE(file.Seek(0, 0), 0);

    // An open file that is opened again on a path that fails ends closed.
    std::string existing = dir.Write("a", "abc");
    ASSERT_TRUE(file.Open(KString(existing.c_str()), "rb"));
    EXPECT_EQ(file.GetPath(), KString(existing.c_str()));
    EXPECT_FALSE(file.Open(KString(dir.Path("missing").c_str()), "rb"));
    EXPECT_EQ(file.GetHandle(), nullptr);
}

// What is no regular file of known size is refused, and a named pipe without
// a writer does not block; a regular file is read whole within the limit.
TEST(KFile, ReadRegularTable)
{
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0644), 0);
    const std::string text = dir.Write("text", "twelve bytes");
    const struct {
        std::string path;
        std::size_t limit;
        KFile::ReadResult result;
    } cases[] = {{text, 12, KFile::ReadResult::Read},
                 {text, 11, KFile::ReadResult::TooBig},
                 {dir.Path("pipe"), 100, KFile::ReadResult::NotRegular},
                 {dir.Path(""), 100, KFile::ReadResult::NotRegular},
                 {dir.Path("missing"), 100, KFile::ReadResult::NotRegular},
                 {"/dev/zero", 100, KFile::ReadResult::NotRegular},
                 {"/proc/version", 100000, KFile::ReadResult::NotRegular}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string bytes = "old";
        EXPECT_EQ(KFile::ReadRegular(KString(c.path.c_str()), c.limit, &bytes), c.result);
        if (c.result == KFile::ReadResult::Read) {
            EXPECT_EQ(bytes, "twelve bytes");
        }
        // The descriptor form follows the same rules.
        const int descriptor = KFile::OpenRegularDescriptor(KString(c.path.c_str()));
        EXPECT_EQ(descriptor >= 0, c.result != KFile::ReadResult::NotRegular);
        if (descriptor >= 0) {
            EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
            close(descriptor);
        }
    }
    EXPECT_TRUE(KFile::IsOnPseudoFileSystem(KString("/proc/version")));
    EXPECT_FALSE(KFile::IsOnPseudoFileSystem(KString(text.c_str())));
}

// A new file is made only where nothing is: no file, link (even one that
// points nowhere), named pipe or device there is opened, waited on or
// written over. Appending takes a regular file only, without waiting and
// never through a link.
TEST(KFile, NewAndAppendedFilesTable)
{
    ScratchDir dir;
    const std::string kept = MakeOtherKinds(dir);
    const struct {
        std::string path;
        bool created;
        bool exists;
        bool appended;
    } cases[] = {{dir.Path("new"), true, false, true},      {kept, false, true, true},
                 {dir.Path("link"), false, true, false},    {dir.Path("dangling"), false, true, false},
                 {dir.Path("pipe"), false, true, false},    {"/dev/null", false, true, false},
                 {dir.Path("no/such"), false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        KFile file;
        bool exists = !c.exists;
        EXPECT_EQ(file.OpenNew(KString(c.path.c_str()), &exists), c.created);
        EXPECT_EQ(exists, c.exists);
        if (c.created) {
            EXPECT_EQ(file.Write("new", 3), 3u);
            EXPECT_TRUE(file.Close());
        }
        EXPECT_EQ(file.OpenRegularForAppend(KString(c.path.c_str())), c.appended);
        if (c.appended) {
            EXPECT_EQ(file.Write("+", 1), 1u);
            EXPECT_TRUE(file.Close());
        }
    }
    EXPECT_EQ(ScratchDir::ReadAll(kept), "keep me+");
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path("new")), "new+");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("nowhere")));
}

// A mode that writes opens a regular file or makes a new one, never
// anything else at the path: a link (even one pointing nowhere) is not
// followed, a named pipe not waited on, a device or folder not opened. 'x'
// opens only where nothing is.
TEST(KFile, WritingModesOpenOnlyRegularFiles)
{
    ScratchDir dir;
    const std::string kept = MakeOtherKinds(dir);
    const struct {
        std::string path;
        const char* mode;
        bool opened;
    } cases[] = {
            {dir.Path("new"), "wb", true},    {dir.Path("appended"), "ab", true}, {dir.Path("link"), "wb", false},
            {dir.Path("link"), "r+b", false}, {dir.Path("link"), "a", false},     {dir.Path("dangling"), "wb", false},
            {dir.Path("pipe"), "wb", false},  {dir.Path("pipe"), "r+b", false},   {"/dev/null", "wb", false},
            {dir.Path(""), "wb", false},      {dir.Path("fresh"), "w+bx", true},  {dir.Path("fresh"), "w+bx", false},
            {dir.Path("fresh"), "r+b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.mode);
        KFile file;
        EXPECT_EQ(file.Open(KString(c.path.c_str()), c.mode), c.opened);
        if (c.opened) {
            EXPECT_EQ(file.Write("ab", 2), 2u);
            EXPECT_EQ(file.Complete(), 0);
        }
    }
    EXPECT_EQ(ScratchDir::ReadAll(kept), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("nowhere")));
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path("fresh")), "ab");
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path("new")), "ab");
}

// Completing a file checks every step, and that a name still leads to the
// file: one whose folder was removed meanwhile fails with ENOENT.
TEST(KFile, CompleteFindsAFileWithoutAName)
{
    ScratchDir dir;
    KFile file;
    std::filesystem::create_directories(dir.Path("folder"));
    ASSERT_TRUE(file.OpenNew(KString(dir.Path("folder/file").c_str())));
    ASSERT_EQ(file.Write("data", 4), 4u);
    EXPECT_TRUE(KFile::HasName(fileno(file.GetHandle())));
    std::filesystem::remove_all(dir.Path("folder"));
    EXPECT_FALSE(KFile::HasName(fileno(file.GetHandle())));
    EXPECT_EQ(file.Complete(), ENOENT);
    EXPECT_EQ(file.GetHandle(), nullptr) << "closed either way";
    EXPECT_EQ(file.Complete(), EBADF);
}

// A replacement is written beside its path and renamed over it: whatever
// stands there is replaced, a link's target left as it was; a host-named
// save (only over a regular file) refuses a pipe, a link or a folder and
// keeps the permissions of the file it replaces (the other name of a hard
// link keeps the old bytes); an uncommitted or failed replacement leaves the
// path as it was and no temporary file.
TEST(KFileReplacement, ReplacesWhatIsThereAndLeavesNoTemporaryFile)
{
    ScratchDir dir;
    const std::string victim = dir.Write("victim", "keep me");
    ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink(victim.c_str(), dir.Path("link").c_str()), 0);
    ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0755), 0);
    const std::string old = dir.Write("old", std::string(5000, 'o'));
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    ASSERT_EQ(link(old.c_str(), dir.Path("twin").c_str()), 0);
    const struct {
        std::string name;
        bool onlyOverRegular;
        KFileReplacement::Begun begun;
        bool replaced;
    } cases[] = {
            {"new", true, KFileReplacement::Begun::Ok, true},
            {"old", true, KFileReplacement::Begun::Ok, true},
            {"pipe", true, KFileReplacement::Begun::NotRegular, false},
            {"link", true, KFileReplacement::Begun::NotRegular, false},
            {"folder", true, KFileReplacement::Begun::NotRegular, false},
            {"link", false, KFileReplacement::Begun::Ok, true},
            {"pipe", false, KFileReplacement::Begun::Ok, true},
            {"folder", false, KFileReplacement::Begun::Ok, false},
            {"missing/file", false, KFileReplacement::Begun::NotCreated, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.onlyOverRegular ? " regular only" : ""));
        KFileReplacement file;
        ASSERT_EQ(file.Begin(KString(dir.Path(c.name).c_str()), c.onlyOverRegular), c.begun);
        if (c.begun != KFileReplacement::Begun::Ok)
            continue;
        EXPECT_EQ(file.Write("new", 3), 3u);
        EXPECT_EQ(file.Commit() == 0, c.replaced);
        if (c.replaced) {
            EXPECT_EQ(ScratchDir::ReadAll(dir.Path(c.name)), "new");
            EXPECT_FALSE(std::filesystem::is_symlink(dir.Path(c.name)));
        }
    }
    EXPECT_EQ(ScratchDir::ReadAll(victim), "keep me");
    struct stat info {};
    ASSERT_EQ(stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    {
        KFileReplacement dropped;
        ASSERT_EQ(dropped.Begin(KString(old.c_str()), true), KFileReplacement::Begun::Ok);
        EXPECT_EQ(dropped.Write("never", 5), 5u);
    }
    EXPECT_EQ(ScratchDir::ReadAll(old), "new") << "an uncommitted replacement changes nothing";
    EXPECT_EQ(KFileReplacement::Replace(KString(old.c_str()), "whole"), 0);
    EXPECT_EQ(ScratchDir::ReadAll(old), "whole");
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path("twin")), std::string(5000, 'o'));
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
        EXPECT_EQ(entry.path().filename().string().find(".qln"), std::string::npos) << entry.path();
}

TEST(KFileReplacement, AReplacementThatCannotBeWrittenLeavesThePathAsItWas)
{
    ScratchDir dir;
    const qlntest::SmallDisk disk(dir.Path("disk"), 16 << 10);
    QLN_REQUIRE_SMALL_DISK(disk);
    const std::string old = disk.Path("old");
    qlntest::WriteFile(old, std::string("old"));
    EXPECT_EQ(KFileReplacement::Replace(KString(old.c_str()), std::string(64 << 10, 'n')), ENOSPC);
    EXPECT_EQ(ScratchDir::ReadAll(old), "old");
    EXPECT_EQ(KFileReplacement::Replace(KString(disk.Path("new").c_str()), std::string(64 << 10, 'n')), ENOSPC);
    EXPECT_FALSE(std::filesystem::exists(disk.Path("new")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.Path("")), std::filesystem::directory_iterator()),
              1);
}

// The room reserved for a replacement is taken where allocating it is
// refused (a sandbox's filter answers fallocate(2) with EPERM or ENOSYS) by
// writing it: the file has its room, and what is written then is put in
// place whole. The allocation's own failures (a full disk) still fail it.
TEST(KFileReplacement, RoomIsWrittenWhereAllocatingIsRefused)
{
    ScratchDir dir;
    const qlntest::SmallDisk disk(dir.Path("disk"), 256 << 10);
    QLN_REQUIRE_SMALL_DISK(disk);
    for (const int refusal : {EPERM, ENOSYS}) {
        SCOPED_TRACE(refusal);
        const std::string path = dir.Path("saved");
        const int status = qlntest::RunRefusing({{SYS_fallocate, refusal}}, [&] {
            KFileReplacement file;
            if (file.Begin(KString(path.c_str()), false) != KFileReplacement::Begun::Ok)
                return 1;
            if (file.Reserve(1 << 20) != 0)
                return 2;
            struct stat info {};
            if (fstat(fileno(file.GetHandle()), &info) != 0 || info.st_blocks * 512 < (1 << 20))
                return 3;
            if (file.Write("kept", 4) != 4 || file.Commit() != 0)
                return 4;
            // No room on a full disk: refused, as allocating it would be.
            if (file.Begin(KString(disk.Path("full").c_str()), false) != KFileReplacement::Begun::Ok ||
                file.Reserve(1 << 20) != ENOSPC)
                return 5;
            return 0;
        });
        if (status == 77)
            GTEST_SKIP() << "no filter of system calls here";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ScratchDir::ReadAll(path), "kept");
        EXPECT_TRUE(std::filesystem::is_empty(disk.Path("")));
    }
}

// A file put at the name during TakeBack, right before its rename (a host
// that moves the pair back), stays at that name, whether the file system
// renames without replacing, only links, or does neither; without one
// there, the committed file goes back under its temporary name.
TEST(KFileReplacement, TakeBackLeavesAFilePutAtTheNameMeanwhile)
{
    const struct {
        const char* name;
        bool hostMoves;
        long caught;  // the rename the host's move comes right before
        std::vector<qlntest::RefusedCall> refused;
    } cases[] = {
            {"nothing put there", false, SYS_renameat2, {}},
            {"renamed without replacing", true, SYS_renameat2, {}},
            {"linked", true, SYS_renameat, {{SYS_renameat2, EINVAL}}},
            {"claimed", true, SYS_renameat, {{SYS_renameat2, EINVAL}, {SYS_linkat, EPERM}, {SYS_link, EPERM}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        KFileReplacement library;
        ASSERT_EQ(library.Begin(KString(dir.Path("V.bdi").c_str()), false, -1, "V.bdi.new"),
                  KFileReplacement::Begun::Ok);
        ASSERT_EQ(library.Write("library", 7), 7u);
        ASSERT_EQ(library.Commit(), 0);
        const std::string host = dir.Write("W.bdi", "host");
        const int folder = open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        const int status = qlntest::RunCatching(
                c.caught,
                [&] {
                    if (c.hostMoves)
                        (void)rename(host.c_str(), dir.Path("V.bdi").c_str());
                },
                c.refused,
                [&] {
                    const int taken = library.TakeBack(folder, "V.bdi");
                    if (taken != (c.hostMoves ? ENOENT : 0))
                        return 1;
                    // Taken back, it is the replacement's again: Discard removes it.
                    library.Discard();
                    return 0;
                });
        close(folder);
        if (status == 77)
            GTEST_SKIP() << "no filter of system calls here";
        EXPECT_EQ(status, 0);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, c.hostMoves ? std::vector<std::string>{"V.bdi"} : std::vector<std::string>{"W.bdi"});
        if (c.hostMoves) {
            EXPECT_EQ(ScratchDir::ReadAll(dir.Path("V.bdi")), "host");
        }
    }
}

// A host-named save keeps the owner, group and permission bits of the file
// it replaces where the process may set them: all of them as root; a process
// of another user keeps the group when it is one of its members and saves
// all the same when it is not, giving its own group nothing. Set-id bits are
// not carried over to the new bytes, and a new file gets the mode of any new
// file. Until the save is committed, only the process may open its temporary
// file. In a folder with a default ACL, a file that had no ACL has none
// after the save, also where its group is not kept.
TEST(KFileReplacement, AHostNamedSaveKeepsTheOwnerGroupAndPermissions)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the files of other users are made as root";
    QLN_REQUIRE_TOOLS("setfacl");
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    const std::string inheriting = dir.MakeDir("inheriting");
    ASSERT_EQ(chmod(inheriting.c_str(), 0777), 0);
    ASSERT_TRUE(qlntest::RunToolOk({"setfacl", "-d", "-m", "user:nobody:rw-,group:daemon:r--", inheriting}).Ok());
    const struct {
        const char* name;
        uid_t user;  // of the saving process, which is in group and groups
        gid_t group;
        std::vector<gid_t> groups;
        bool exists;  // the file replaced, owned by fileOwner:fileGroup
        uid_t fileOwner;
        gid_t fileGroup;
        mode_t mode;
        uid_t owner;  // of the file saved
        gid_t savedGroup;
        mode_t savedMode;
        bool inheriting = false;  // in the folder with a default ACL
    } cases[] = {
            {"root-over-user", 0, 0, {}, true, 1234, 1234, 0640, 1234, 1234, 0640},
            {"root-over-set-id", 0, 0, {}, true, 1234, 5678, 06755, 1234, 5678, 0755},
            {"member-over-user", 4321, 4321, {5678}, true, 1234, 5678, 0664, 4321, 5678, 0664},
            {"stranger-over-user", 4321, 4321, {}, true, 1234, 5678, 0604, 4321, 4321, 0604},
            // The old group's bits would open the file to the process's group.
            {"stranger-over-group", 4321, 4321, {}, true, 1234, 5678, 0664, 4321, 4321, 0604},
            {"root-new", 0, 0, {}, false, 0, 0, 0, 0, 0, 0644},
            {"user-new", 4321, 4321, {}, false, 0, 0, 0, 4321, 4321, 0644},
            {"root-over-user-inheriting", 0, 0, {}, true, 1234, 1234, 0640, 1234, 1234, 0640, true},
            {"stranger-over-group-inheriting", 4321, 4321, {}, true, 1234, 5678, 0664, 4321, 4321, 0604, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.inheriting ? std::string("inheriting/") + c.name : std::string(c.name);
        const std::string path = dir.Path(name);
        if (c.exists) {
            dir.Write(name, "old");
            ASSERT_TRUE(qlntest::RunToolOk({"setfacl", "-b", path}).Ok());
            ASSERT_EQ(chown(path.c_str(), c.fileOwner, c.fileGroup), 0);
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        }
        const pid_t child = qlntest::ForkAlone();
        ASSERT_GE(child, 0);
        if (child == 0) {
            umask(022);
            if (setgroups(c.groups.size(), c.groups.data()) != 0 || setresgid(c.group, c.group, c.group) != 0 ||
                setresuid(c.user, c.user, c.user) != 0)
                _exit(2);
            KFileReplacement file;
            if (file.Begin(KString(path.c_str()), true) != KFileReplacement::Begun::Ok)
                _exit(3);
            _exit(file.Write("new", 3) == 3 && file.Commit() == 0 ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no such user, 3: not begun, 4: not written";
        EXPECT_EQ(ScratchDir::ReadAll(path), "new");
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_gid, c.savedGroup);
        EXPECT_EQ(info.st_mode & 07777, c.savedMode);
        if (c.exists) {
            EXPECT_EQ(getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0), -1);
            EXPECT_EQ(errno, ENODATA);
        }
    }

    const std::string shared = dir.Write("shared", "old");
    ASSERT_EQ(chown(shared.c_str(), 1234, 1234), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0644), 0);
    KFileReplacement file;
    ASSERT_EQ(file.Begin(KString(shared.c_str()), true), KFileReplacement::Begun::Ok);
    EXPECT_EQ(file.Write("new", 3), 3u);
    int temporaryFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) {
        if (entry.path().filename().string().rfind(".qln", 0) != 0)
            continue;
        ++temporaryFiles;
        struct stat info {};
        ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(temporaryFiles, 1);
    EXPECT_EQ(file.Commit(), 0);
    struct stat info {};
    ASSERT_EQ(lstat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// Where the new file cannot take the replaced file's ACL (ramfs keeps no
// extended attributes), it is not left more open than the old one: its
// group bits become the owning group's entry within the ACL's mask, not the
// mask, which the mode of a file with an ACL shows.
TEST(KFileAttributes, WhereTheNewFileCannotTakeTheAclItsGroupBitsNarrow)
{
    QLN_REQUIRE_TOOLS("setfacl");
    ScratchDir dir;
    const qlntest::SmallDisk ram(dir.Path("ram"), 0, "ramfs");
    QLN_REQUIRE_SMALL_DISK(ram);
    const struct {
        const char* acl;
        mode_t mode;  // of the old file (the group bits are the mask)
        mode_t narrowed;
    } cases[] = {
            {"user:daemon:rw-,group::---,mask::rw-", 0664, 0604},
            {"user:daemon:rw-,group::r--,mask::rw-", 0660, 0640},
            {"user:daemon:r--,group::rw-,mask::r--", 0640, 0640},
    };
    const int folder = open(dir.Path("").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acl);
        const std::string old = dir.Write("old", "old");
        ASSERT_EQ(chmod(old.c_str(), c.mode & 0707), 0);
        ASSERT_TRUE(qlntest::RunToolOk({"setfacl", "-m", c.acl, old}).Ok());
        struct stat known {};
        ASSERT_EQ(stat(old.c_str(), &known), 0);
        ASSERT_EQ(known.st_mode & 0777, c.mode);
        KFileAttributes attributes;
        ASSERT_TRUE(attributes.Read(folder, "old", known));

        const int made = open(ram.Path("new").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(made, 0);
        ASSERT_EQ(fchmod(made, c.mode), 0);
        EXPECT_EQ(attributes.GiveTo(made, c.mode), 0);
        struct stat given {};
        ASSERT_EQ(fstat(made, &given), 0);
        EXPECT_EQ(given.st_mode & 0777, c.narrowed);
        close(made);
        ASSERT_EQ(unlink(ram.Path("new").c_str()), 0);
        ASSERT_EQ(unlink(old.c_str()), 0);
    }
    close(folder);
}

// The temporary file has a short name of its own in the path's folder: a
// replacement takes every path the file system takes, up to 4,095 bytes and
// a name of 255, and one the file system refuses (a name of 256 bytes) or
// the platform's limit (PATH_MAX) fails before anything is made.
TEST(KFileReplacement, TakesEveryPathTheFileSystemTakes)
{
    ScratchDir dir;
    const struct {
        std::size_t length;
        std::size_t name;
        bool exists;
        int error;
    } cases[] = {
            {4086, 3, false, 0},  {4086, 3, true, 0},
            {4086, 255, true, 0}, {4095, 255, false, 0},
            {300, 255, true, 0},  {4000, 256, false, ENAMETOOLONG},
            {4095, 1, true, 0},   {4096, 3, false, ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes, a name of " + std::to_string(c.name));
        const std::string path = dir.MakeDeepPath(c.length, c.name);
        ASSERT_EQ(path.size(), c.length);
        if (c.exists)
            qlntest::WriteFile(path, std::string("old"));
        KFileReplacement file;
        ASSERT_EQ(file.Begin(KString(path.c_str()), true),
                  c.error == 0 ? KFileReplacement::Begun::Ok : KFileReplacement::Begun::NotCreated);
        EXPECT_EQ(file.GetError(), c.error);
        if (c.error == 0) {
            EXPECT_EQ(file.Write("new", 3), 3u);
            EXPECT_EQ(file.Commit(), 0);
            EXPECT_EQ(ScratchDir::ReadAll(path), "new");
        }
        EXPECT_EQ(KFileReplacement::Replace(KString(path.c_str()), "whole"), c.error);
        const std::string folder = path.substr(0, path.rfind('/'));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names,
                  c.error == 0 ? std::vector<std::string>{path.substr(folder.size() + 1)} : std::vector<std::string>{});
        if (c.error == 0) {
            EXPECT_EQ(ScratchDir::ReadAll(path), "whole");
        }
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

TEST(KFile, PathLengthLimit)
{
    // A path of PATH_MAX bytes or more is refused before the file system is
    // asked; "wb" would otherwise create it.
    ScratchDir dir;
    std::string base = dir.Path("");
    std::string tooLong = base + std::string(PATH_MAX - base.size(), 'x');
    ASSERT_EQ(tooLong.size(), static_cast<std::size_t>(PATH_MAX));
    KFile file;
    EXPECT_FALSE(file.Open(KString(tooLong.c_str()), "wb"));
    struct stat info;
    EXPECT_EQ(KFile::Stat(KString(tooLong.c_str()), &info), -1);
    EXPECT_EQ(KFile::Stat(KString(""), &info), -1);

    std::string fine = dir.Write("ok", "12345");
    ASSERT_EQ(KFile::Stat(KString(fine.c_str()), &info), 0);
    EXPECT_EQ(info.st_size, 5);
}

TEST(KFile, NonUtf8NameRoundTrips)
{
    // Local names that are not UTF-8 are opened by their own bytes.
    ScratchDir dir;
    std::string path = dir.Write("caf\xE9\xFF.bin", "data");
    KFile file(KString(path.c_str()), "rb");
    ASSERT_NE(file.GetHandle(), nullptr);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8), 4);
    EXPECT_EQ(std::string(buffer), "data");
}

TEST(KFile, ReadWriteSeekTable)
{
    ScratchDir dir;
    std::string path = dir.Path("table.bin");
    std::string content;
    for (int i = 0; i < 1000; ++i)
        content.push_back(static_cast<char>(i * 7));
    {
        KFile out(KString(path.c_str()), "wbS");  // Windows hint letters are ignored
        ASSERT_NE(out.GetHandle(), nullptr);
        EXPECT_EQ(out.Write(content.data(), 600), 600u);
        EXPECT_EQ(out.GetLength(), 600u);  // buffered data counts
        EXPECT_EQ(out.Write(content.data() + 600, 400), 400u);
        EXPECT_EQ(out.Write(content.data(), 0), 0u);
        EXPECT_EQ(out.Write(content.data(), -5), 0u);
        EXPECT_TRUE(out.Close());
    }
    ASSERT_EQ(ScratchDir::ReadAll(path), content);

    KFile in(KString(path.c_str()), "rb");
    ASSERT_NE(in.GetHandle(), nullptr);
    EXPECT_EQ(in.GetLength(), 1000u);

    struct Step {
        std::int64_t offset;
        int origin;
        int readSize;
        int expectedSeek;
        std::int64_t expectedPosition;  // after the seek
        int expectedRead;
    };
    const Step steps[] = {
            {0, 0, 10, 0, 0, 10},      {960, 0, 100, 0, 960, 40},  // 40 bytes before the end: 40
            {0, 1, 100, 0, 1000, 0},                               // then 0
            {-100, 2, 50, 0, 900, 50}, {-50, 1, 20, 0, 900, 20},
            {5, 7, 1, -1, 920, 1},      // unknown origin: nothing moves
            {-1, 0, 1, -1, 921, 1},     // before the start
            {2000, 0, 10, 0, 2000, 0},  // past the end: reads nothing
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "seek " << s.offset << " origin " << s.origin);
        EXPECT_EQ(in.Seek(s.offset, s.origin) == 0 ? 0 : -1, s.expectedSeek);
        EXPECT_EQ(in.GetPosition(), s.expectedPosition);
        EXPECT_EQ(in.GetLength(), 1000u);  // asking the length keeps the position
        EXPECT_EQ(in.GetPosition(), s.expectedPosition);
        std::vector<char> buffer(static_cast<std::size_t>(s.readSize));
        std::int64_t before = in.GetPosition();
        int count = in.Read(buffer.data(), s.readSize);
        EXPECT_EQ(count, s.expectedRead);
        if (count > 0) {
            EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(count)),
                      content.substr(static_cast<std::size_t>(before), static_cast<std::size_t>(count)));
        }
    }
    EXPECT_EQ(in.Read(nullptr, 0), 0);
    char one;
    EXPECT_EQ(in.Read(&one, -1), -1);
    in.Rewind();
    EXPECT_EQ(in.GetPosition(), 0);

    // Reading a file opened only for writing is a stream error.
    KFile writeOnly(KString(path.c_str()), "ab");
    ASSERT_NE(writeOnly.GetHandle(), nullptr);
    EXPECT_EQ(writeOnly.Read(&one, 1), -1);
}

TEST(KFile, PositionsBeyond4GiBOnSparseFile)
{
    ScratchDir dir;
    std::string path = dir.Path("sparse.bin");
    const std::int64_t far = 5 * kGiB + 123;
    const char tail[] = "TAIL";
    {
        KFile out(KString(path.c_str()), "wb");
        ASSERT_NE(out.GetHandle(), nullptr);
        ASSERT_EQ(out.Seek(far, 0), 0);
        EXPECT_EQ(out.GetPosition(), far);
        ASSERT_EQ(out.Write(tail, 4), 4u);
        EXPECT_EQ(out.GetLength(), static_cast<std::uint64_t>(far + 4));
        ASSERT_EQ(out.Seek(4 * kGiB, 0), 0);  // exactly 2^32
        ASSERT_EQ(out.Write("MID", 3), 3u);
    }
    struct stat info;
    ASSERT_EQ(KFile::Stat(KString(path.c_str()), &info), 0);
    EXPECT_EQ(info.st_size, far + 4);

    KFile in(KString(path.c_str()), "rb");
    ASSERT_NE(in.GetHandle(), nullptr);
    EXPECT_EQ(in.GetLength(), static_cast<std::uint64_t>(far + 4));
    char buffer[8] = {};
    ASSERT_EQ(in.Seek(-4, 2), 0);
    EXPECT_EQ(in.GetPosition(), far);
    EXPECT_EQ(in.Read(buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "TAIL");
    ASSERT_EQ(in.Seek(4 * kGiB - 1, 0), 0);
    EXPECT_EQ(in.Read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), std::string("\0MID\0", 5));
    ASSERT_EQ(in.Seek(kGiB, 1), 0);
    EXPECT_EQ(in.GetPosition(), 5 * kGiB + 4);
}

// ReadLine: whole lines of any length, CR LF in text mode, bytes that are
// not UTF-8 kept.
TEST(KStdioFile, ReadLineTable)
{
    std::string nonAscii;
    for (int i = 0; i < 100; ++i)
        nonAscii += "\xC3\xA9";  // 200 bytes of U+00E9
    const std::string longLine(100000, 'L');
    struct Case {
        const char* name;
        std::string bytes;
        const char* mode;
        std::vector<std::string> lines;  // as UTF-8 / local bytes
    };
    const Case cases[] = {
            {"lf", "a\n\nb\n", "r", {"a", "", "b"}},
            {"no final lf", "a\nlast", "r", {"a", "last"}},
            {"crlf text mode", "one\r\ntwo\r\n\r\n", "r", {"one", "two", ""}},
            {"crlf binary mode", "one\r\ntwo\r\n", "rb", {"one\r", "two\r"}},
            {"lone cr stays", "a\rb\n", "r", {"a\rb"}},
            {"300 chars", std::string(300, 'x') + "\ny\n", "r", {std::string(300, 'x'), "y"}},
            {"long", longLine + "\n" + longLine, "r", {longLine, longLine}},
            {"128 boundary",
             std::string(127, 'q') + "\n" + std::string(128, 'r') + "\n",
             "r",
             {std::string(127, 'q'), std::string(128, 'r')}},
            {"non-ascii",
             nonAscii + "\n" + "\xE4\xB8\x81\xF0\x9F\x98\x80" + "\n",
             "r",
             {nonAscii, "\xE4\xB8\x81\xF0\x9F\x98\x80"}},
            {"not utf-8", "ok\n\xFF\xFE bad \xC3(\n", "r", {"ok", "\xFF\xFE bad \xC3("}},
            {"empty file", "", "r", {}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Write("lines.txt", c.bytes);
        KStdioFile file(KString(path.c_str()), c.mode);
        ASSERT_NE(file.GetHandle(), nullptr);
        KString line;
        for (const std::string& expected : c.lines) {
            ASSERT_TRUE(file.ReadLine(line));
            EXPECT_EQ(std::string(line.GetAnsi()), expected);
        }
        EXPECT_FALSE(file.ReadLine(line));
        EXPECT_TRUE(line.IsEmpty());
        EXPECT_FALSE(file.ReadLine(line));
    }
    // The non-ASCII line is 100 characters, not 200.
    std::string path = dir.Write("e.txt", nonAscii + "\n");
    KStdioFile file(KString(path.c_str()), "r");
    KString line;
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line.GetLength(), 100);
    EXPECT_EQ(line.UnitAt(0), u'\u00E9');
}

TEST(KStdioFile, WriteStringForms)
{
    ScratchDir dir;
    std::string path = dir.Path("out.txt");
    {
        KStdioFile file(KString(path.c_str()), "w");
        ASSERT_NE(file.GetHandle(), nullptr);
        EXPECT_GE(file.WriteString("narrow "), 0);
        EXPECT_GE(file.WriteString(u"wide \u00E9\U0001F600 "), 0);
        EXPECT_GE(file.WriteString(KString("raw \xFF")), 0);  // escaped byte written back as is
        EXPECT_EQ(file.WriteString(static_cast<const char*>(nullptr)), EOF);
        EXPECT_GE(file.WriteString("\r\n"), 0);
    }
    EXPECT_EQ(ScratchDir::ReadAll(path), "narrow wide \xC3\xA9\xF0\x9F\x98\x80 raw \xFF\r\n");
    KStdioFile closed;
    EXPECT_EQ(closed.WriteString("x"), EOF);
}

TEST(KStdioFile, ReadStringForms)
{
    ScratchDir dir;
    std::string path = dir.Write("s.txt", "ab\xC3\xA9\xF0\x9F\x98\x80z\nnext\n");
    KStdioFile file(KString(path.c_str()), "r");
    ASSERT_NE(file.GetHandle(), nullptr);

    char16_t wide[5];
    // Room for 4 units: a, b, U+00E9, then the 4-byte sequence would need up
    // to 4 more and waits for the next call.
    ASSERT_NE(file.ReadString(wide, 5), nullptr);
    EXPECT_EQ(std::u16string(wide), u"ab\u00E9");
    char16_t rest[16];
    ASSERT_NE(file.ReadString(rest, 16), nullptr);
    EXPECT_EQ(std::u16string(rest), u"\U0001F600z\n");

    char narrow[4];
    ASSERT_NE(file.ReadString(narrow, 4), nullptr);
    EXPECT_STREQ(narrow, "nex");
    ASSERT_NE(file.ReadString(narrow, 4), nullptr);
    EXPECT_STREQ(narrow, "t\n");
    EXPECT_EQ(file.ReadString(narrow, 4), nullptr);
    EXPECT_EQ(file.ReadString(rest, 16), nullptr);
}

}  // namespace
