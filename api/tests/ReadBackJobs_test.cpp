// The jobs that read files and tracks back, through the exported functions:
// importing files of an open disc session equals osirrox -extract; names
// from a hostile image and links in the target folder never lead outside it;
// file verification reports the files that cannot be read; saved tracks are
// WAVE files soxi reads with the source's PCM, raw sectors with a cue sheet,
// or user data; an import whose folder is removed while it writes fails, and
// jobs that fill the disk leave no partial file.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/tests/DiscExportSupport.h"
#include "foundation/ResultCode.h"
#include "testing/support/ForkAlone.h"
#include "testing/support/SmallDisk.h"
#include "testing/support/TestText.h"

using namespace disctest;

namespace {

struct ReadBackJobsTest : ::testing::Test {
    void SetUp() override
    {
        tree = scratch.Path("src");
        MakeSourceTree(tree);
    }
    // A Rock Ridge image of folder made by xorriso.
    std::string MakeImage(const std::string& folder, const std::string& name)
    {
        const std::string image = scratch.Path(name);
        RunToolOk({"xorriso", "-as", "mkisofs", "-R", "-J", "-o", image, folder});
        return image;
    }
    // osirrox's extraction of the image, compared with folder by diff -r.
    void ExpectOsirroxExtracts(const std::string& image, const std::string& folder)
    {
        const std::string out = scratch.Path("osirrox" + std::to_string(++extracts_));
        const qlntest::ToolRun extracted = qlntest::ExtractIso(image, out);
        ASSERT_TRUE(extracted.Ok()) << extracted.Output();
        const qlntest::ToolRun diff = qlntest::DiffTrees(out, folder);
        EXPECT_TRUE(diff.Ok()) << diff.Output();
        // The times the disc records go with the files.
        struct stat theirs {
        }, ours{};
        ASSERT_EQ(0, stat((out + "/docs/deep/big.bin").c_str(), &theirs));
        ASSERT_EQ(0, stat((folder + "/docs/deep/big.bin").c_str(), &ours));
        EXPECT_EQ(theirs.st_mtime, ours.st_mtime);
    }
    int OpenSession()
    {
        int handle = 0;
        EXPECT_EQ(0, OpenDiskSession(-2, 1, &handle, 0));
        EXPECT_GT(handle, 0);
        return handle;
    }
    // The rig started with the image as its disc: the first sector of the
    // tree's big file.
    std::int32_t StartWithBigFile(apitest::HostRig& rig, const std::string& image);
    // The text of Result::GeneralError, with ": " and cause behind it.
    static std::string GeneralError(const std::string& cause)
    {
        char general[128];
        int length = sizeof general;
        EXPECT_EQ(0, GetText(Result::GeneralError, general, &length));
        return std::string(general) + ": " + cause;
    }

    ScratchDir scratch;
    std::string tree;

private:
    int extracts_ = 0;
};

TEST_F(ReadBackJobsTest, ImportedFilesEqualOsirroxsExtraction)
{
    QLN_REQUIRE_TOOLS("xorriso", "osirrox", "diff");
    const std::string image = MakeImage(tree, "disc.iso");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    rig.events.RegisterBurnFile();
    rig.InsertImage(image, Testing::MediumKind::DvdRom);
    const int session = OpenSession();

    // The whole session into a folder.
    const std::string all = scratch.Path("all");
    std::filesystem::create_directories(all);
    ASSERT_EQ(0, ImportFile(session, "\\", all.c_str()));
    std::vector<std::string> names;
    EXPECT_EQ("", rig.FinishJob(&names));
    ExpectOsirroxExtracts(image, all);
    EXPECT_NE(std::find(names.begin(), names.end(), "BurnFile \\docs\\deep\\big.bin"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "BurnFile \\empty"), names.end());

    // One folder: made inside the target; one file.
    const std::string some = scratch.Path("some");
    std::filesystem::create_directories(some);
    ASSERT_EQ(0, ImportFile(session, "\\docs\\deep", some.c_str()));
    EXPECT_EQ("", rig.FinishJob());
    EXPECT_EQ(ScratchDir::ReadAll(some + "/deep/big.bin"), ScratchDir::ReadAll(tree + "/docs/deep/big.bin"));
    ASSERT_EQ(0, ImportFile(session, "\\readme.txt", some.c_str()));
    EXPECT_EQ("", rig.FinishJob());
    EXPECT_EQ(ScratchDir::ReadAll(some + "/readme.txt"), "hello disc\n");

    // A file is never written over: the second import of it is refused at
    // once, the log naming it; in a folder's import the job stops at it.
    WriteFile(some + "/readme.txt", "mine\n");
    rig.ClearProcessLog();
    EXPECT_EQ(Result::FileExists, ImportFile(session, "\\readme.txt", some.c_str()));
    EXPECT_EQ(1u, qlntest::CountOf(rig.SavedLog(),
                                   " Error: the file \"" + some +
                                           "/readme.txt\" cannot be written: a file is there already.\r\n"));
    ASSERT_EQ(0, ImportFile(session, "\\", some.c_str()));
    EXPECT_EQ("The file already exists.", rig.FinishJob());
    EXPECT_EQ(ScratchDir::ReadAll(some + "/readme.txt"), "mine\n");

    // Checks before a job starts, each refusal with its cause in the log.
    const struct {
        int code;
        std::function<int()> import;
        std::string line;
    } refusals[] = {
            {Result::InvalidHandle, [&] { return ImportFile(session + 100, "\\", some.c_str()); },
             "Error: no open disc session has the handle " + std::to_string(session + 100)},
            {Result::InvalidPath, [&] { return ImportFile(session, "\\", ""); },
             "Error: the folder \"\" cannot be written into: it is no valid path."},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.line);
        rig.ClearProcessLog();
        EXPECT_EQ(r.code, r.import());
        EXPECT_EQ(1u, qlntest::CountOf(rig.SavedLog(), r.line));
    }
    EXPECT_EQ(Result::BadParameter, ImportFile(session, nullptr, some.c_str()));
    // The path is looked up by the job: a missing one ends it.
    ASSERT_EQ(0, ImportFile(session, "\\nothing", some.c_str()));
    EXPECT_NE("", rig.FinishJob());
    // Another disc in the drive is not the session's.
    rig.InsertImage(MakeImage(tree + "/docs", "other.iso"), Testing::MediumKind::DvdRom);
    EXPECT_EQ(Result::NotAllowed, ImportFile(session, "\\", some.c_str()));
}

// ImportFile into a folder that is not there (nothing at the path, a path
// through a missing folder, a regular file, a link to a file) is refused at
// once with 9, a folder that cannot be written with 140: no job starts (the
// next import starts at once and is the only job), and the log names the
// path and why. The image is read through the image-file drive ">".
TEST_F(ReadBackJobsTest, AnImportIntoNoFolderIsRefusedAtOnce)
{
    QLN_REQUIRE_TOOLS("xorriso");
    const std::string image = MakeImage(tree, "disc.iso");
    apitest::HostRig rig;
    rig.Start(true);
    rig.ReadImageFile(image);
    const int session = OpenSession();
    const std::string file = scratch.Path("a-file");
    WriteFile(file, "mine\n");
    const std::string linked = scratch.Path("a-link");
    ASSERT_EQ(0, symlink(file.c_str(), linked.c_str()));
    // A folder no one may write (root included): on a read-only disk.
    const qlntest::SmallDisk disk(scratch.Path("disk"), 16 << 10);
    const std::string locked = disk.Path("locked");
    ASSERT_TRUE(!disk.Ready() || std::filesystem::create_directory(locked));
    struct Case {
        std::string folder;
        int code;
        const char* why;
    };
    std::vector<Case> cases{{scratch.Path("missing"), Result::InvalidDestinationPath, "it does not exist"},
                            {scratch.Path("missing/inner"), Result::InvalidDestinationPath, "it does not exist"},
                            {file, Result::InvalidDestinationPath, "it is no folder"},
                            {linked, Result::InvalidDestinationPath, "it is no folder"}};
    if (disk.MakeReadOnly())
        cases.push_back({locked, Result::CouldNotCreateFile, "it cannot be written"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        for (const char* path : {"\\", "\\readme.txt"}) {
            rig.events.Clear();
            rig.ClearProcessLog();
            EXPECT_EQ(c.code, ImportFile(session, path, c.folder.c_str()));
            EXPECT_NE(std::string::npos, rig.SavedLog().find("Error: the folder \"" + c.folder +
                                                             "\" cannot be written into: " + c.why + "."));
            const std::string some = scratch.MakeDir("some");
            ASSERT_EQ(0, ImportFile(session, "\\readme.txt", some.c_str()));
            std::vector<std::string> names;
            EXPECT_EQ("", rig.FinishJob(&names));
            EXPECT_EQ(ScratchDir::ReadAll(some + "/readme.txt"), "hello disc\n");
            std::vector<std::string> ends;
            for (const std::string& name : names)
                if (name == "BurnDone" || name == "JobDone")
                    ends.push_back(name);
            EXPECT_EQ((std::vector<std::string>{"BurnDone", "JobDone"}), ends);
            std::filesystem::remove_all(some);
        }
    }
    EXPECT_EQ(ScratchDir::ReadAll(file), "mine\n");
    EXPECT_TRUE(!disk.Ready() || std::filesystem::is_empty(locked));
}

// A host whose real user is not its effective one (a setuid tool: real
// user nobody, effective root) imports into a folder only root may write,
// and burns a new image there: its jobs create their files as the effective
// user, so neither is refused (before, the folder checks asked as the real
// user and answered 140). In a child process, forked while this one has a
// single thread, whose exit status tells what failed.
TEST_F(ReadBackJobsTest, FoldersAreCheckedAsTheJobsWriteThem)
{
    QLN_REQUIRE_TOOLS("xorriso");
    if (geteuid() != 0)
        GTEST_SKIP() << "a real user other than the effective root needs root";
    const std::string image = MakeImage(tree, "disc.iso");
    const std::string folder = scratch.MakeDir("root only");
    ASSERT_EQ(0, chmod(folder.c_str(), 0700));
    const passwd* nobody = getpwnam("nobody");
    const uid_t other = nobody != nullptr ? nobody->pw_uid : 65534;
    const pid_t child = qlntest::ForkAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int wrong = 0;
        if (setreuid(other, 0) != 0 || getuid() != other || geteuid() != 0)
            _exit(64);
        {
            apitest::HostRig rig;
            rig.Start(true);
            rig.ReadImageFile(image);
            int session = 0;
            if (OpenDiskSession(-2, 1, &session, 0) != 0)
                wrong |= 32;
            if (ImportFile(session, "\\readme.txt", folder.c_str()) != 0)
                wrong |= 1;
            else if (rig.FinishJob() != "" || ScratchDir::ReadAll(folder + "/readme.txt") != "hello disc\n")
                wrong |= 2;
            if (SetImageFilePath((folder + "/new.iso").c_str()) != 0 || CreateProject(QLN_PROJECT_ISO, -1) != 0 ||
                apitest::AddSource(tree + "/readme.txt") != 0 || SetBurnDevice('#') != 0)
                wrong |= 32;
            else if (Prepare() != 0)
                wrong |= 4;
        }
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1 the import refused, 2 it did not copy the file, 4 Prepare refused "
                                         "the image's folder; 32 no session or project, 64 no setreuid";
}

// An import ended by SIGKILL (here while it copies the second of two files,
// its disc's reads held from then on) leaves the files it copied and the
// one it was copying, cut short: nothing removes them. In a child process,
// forked while this one has a single thread; BurnFile of the second file
// tells that the first is complete.
TEST_F(ReadBackJobsTest, AKilledImportLeavesTheFilesItCopiedTheLastCutShort)
{
    QLN_REQUIRE_TOOLS("xorriso");
    const std::string source = scratch.MakeDir("two");
    WriteFile(source + "/a.txt", "first\n");
    const std::string big = qlntest::PatternBytes(8 << 20, 7);
    WriteFile(source + "/b.bin", big);
    const std::string image = MakeImage(source, "two.iso");
    const std::string out = scratch.MakeDir("out");
    int told[2];
    ASSERT_EQ(0, pipe(told));
    const pid_t child = qlntest::ForkAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(told[0]);
        apitest::HostRig rig(Testing::QuickDrive());
        rig.Start();
        rig.InsertImage(image, Testing::MediumKind::DvdRom);
        int session = 0;
        if (OpenDiskSession(-2, 1, &session, 0) != 0)
            _exit(1);
        // The job's reads stop at the fifth: the second file arrives in part.
        const std::thread::id host = std::this_thread::get_id();
        std::atomic<int> reads{0};
        rig.drive->SetReadHook([&] {
            if (std::this_thread::get_id() != host && ++reads >= 5)
                for (;;)
                    pause();
        });
        static int pipeEnd = -1;
        pipeEnd = told[1];
        SetBurnFileEventCallback(
                [](const char* name, void*) {
                    if (std::string(name) == "\\b.bin")
                        (void)!write(pipeEnd, "b", 1);
                },
                nullptr);
        if (ImportFile(session, "\\", out.c_str()) != 0)
            _exit(2);
        for (;;)
            pause();
    }
    close(told[1]);
    char mark = 0;
    const ssize_t got = read(told[0], &mark, 1);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    close(told[0]);
    ASSERT_EQ(1, got) << "the import ended before its second file: status " << status;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"a.txt", "b.bin"}), names);
    EXPECT_EQ("first\n", ScratchDir::ReadAll(out + "/a.txt"));
    const std::string cut = ScratchDir::ReadAll(out + "/b.bin");
    EXPECT_LT(cut.size(), big.size());
    EXPECT_EQ(big.substr(0, cut.size()), cut);
}

// Overwrites each occurrence of a Rock Ridge name entry (SUSP "NM", version
// 1, no flags) of name by replacement (of the same length).
void PatchRockRidgeName(std::string& image, const std::string& name, const std::string& replacement)
{
    ASSERT_EQ(name.size(), replacement.size());
    const std::string entry = std::string("NM") + static_cast<char>(5 + name.size()) + '\x01' + '\x00' + name;
    std::size_t at = image.find(entry);
    ASSERT_NE(at, std::string::npos) << name;
    for (; at != std::string::npos; at = image.find(entry, at + 1))
        image.replace(at + 5, name.size(), replacement);
}

TEST_F(ReadBackJobsTest, HostileNamesAndLinksNeverLeadOutOfTheTargetFolder)
{
    QLN_REQUIRE_TOOLS("xorriso");
    // A disc whose Rock Ridge names are ".." and "a/b", with a link that
    // points out of any folder it lands in.
    const std::string hostile = scratch.Path("hostile");
    WriteFile(hostile + "/zz", "parent name\n");
    WriteFile(hostile + "/axb", "slash name\n");
    WriteFile(hostile + "/docs/readme.txt", "inside\n");
    ASSERT_EQ(0, symlink("../../outside.txt", (hostile + "/ln").c_str()));
    const std::string image = MakeImage(hostile, "hostile.iso");
    std::string bytes = ScratchDir::ReadAll(image);
    PatchRockRidgeName(bytes, "zz", "..");
    PatchRockRidgeName(bytes, "axb", "a/b");
    WriteFile(image, bytes);

    apitest::HostRig rig(Testing::QuickDrive());

    rig.Start();
    rig.InsertImage(image, Testing::MediumKind::DvdRom);
    const int session = OpenSession();
    const std::string target = scratch.Path("target/inner");
    std::filesystem::create_directories(target);
    ASSERT_EQ(0, ImportFile(session, "\\", target.c_str()));
    rig.FinishJob();
    // Nothing lands beside or above the target, and no link is made.
    for (const auto& e : std::filesystem::recursive_directory_iterator(scratch.Path("target"))) {
        EXPECT_EQ(e.path().string().rfind(target, 0), 0u) << e.path();
        EXPECT_FALSE(e.is_symlink()) << e.path();
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("outside.txt")));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("target/zz")));
    EXPECT_EQ(ScratchDir::ReadAll(target + "/docs/readme.txt"), "inside\n");
    EXPECT_FALSE(std::filesystem::exists(target + "/a/b"));

    // Links already in the target are not followed: neither a file's nor a
    // folder's.
    const std::string victim = scratch.Path("victim.txt");
    WriteFile(victim, "keep me\n");
    const std::string linked = scratch.Path("linked");
    std::filesystem::create_directories(linked);
    std::filesystem::create_directories(scratch.Path("linked-target"));
    ASSERT_EQ(0, symlink(victim.c_str(), (linked + "/readme.txt").c_str()));
    EXPECT_EQ(Result::FileExists, ImportFile(session, "\\docs\\readme.txt", linked.c_str()));
    EXPECT_EQ(ScratchDir::ReadAll(victim), "keep me\n");
    ASSERT_EQ(0, symlink(scratch.Path("linked-target").c_str(), (linked + "/docs").c_str()));
    ASSERT_EQ(0, ImportFile(session, "\\docs", linked.c_str()));
    EXPECT_NE("", rig.FinishJob());
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path("linked-target")));
}

// The first sector of a file of an open session.
std::int32_t FirstSector(int session, const char* path)
{
    std::uint8_t record[64] = {};
    int length = sizeof record;
    EXPECT_EQ(0, GetFileAllocationTable(session, path, reinterpret_cast<FileAllocationHeader*>(record), &length));
    std::uint32_t first = 0;
    std::memcpy(&first, record + 3, 4);
    return static_cast<std::int32_t>(first);
}

std::int32_t ReadBackJobsTest::StartWithBigFile(apitest::HostRig& rig, const std::string& image)
{
    rig.Start();
    rig.InsertImage(image, Testing::MediumKind::DvdRom);
    const int session = OpenSession();
    const std::int32_t big = FirstSector(session, "\\docs\\deep\\big.bin");
    EXPECT_EQ(0, CloseDiskSession(session));
    return big;
}

TEST_F(ReadBackJobsTest, VerificationReportsTheFilesThatCannotBeRead)
{
    QLN_REQUIRE_TOOLS("xorriso");
    const std::string image = MakeImage(tree, "verify.iso");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    rig.InsertImage(image, Testing::MediumKind::DvdRom);
    int session = OpenSession();
    ASSERT_EQ(0, VerifyFile(session, "\\"));
    std::vector<std::string> names;
    EXPECT_EQ("", rig.FinishJob(&names));
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("VerifyFile", 0) == 0; }),
              6);
    EXPECT_NE(std::find(names.begin(), names.end(), "VerifyFile \\docs\\deep\\big.bin"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "VerifyDone 0"), names.end());

    // A sector in the middle of a file that cannot be read.
    const std::int32_t bad = FirstSector(session, "\\docs\\deep\\big.bin") + 20;
    ASSERT_EQ(0, CloseDiskSession(session));
    rig.InsertBytes(ReadFileBytes(image), Testing::MediumKind::DvdRom, {0}, {bad});
    session = OpenSession();
    ASSERT_EQ(0, VerifyFile(session, "\\docs"));
    EXPECT_EQ("", rig.FinishJob(&names));
    EXPECT_NE(std::find(names.begin(), names.end(), "VerifyError \\docs\\deep\\big.bin"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "VerifyDone 1"), names.end());
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("VerifyError", 0) == 0; }),
              1);
    // The import of that file fails and leaves no part of it.
    const std::string out = scratch.Path("partial");
    std::filesystem::create_directories(out);
    ASSERT_EQ(0, ImportFile(session, "\\docs\\deep\\big.bin", out.c_str()));
    EXPECT_NE("", rig.FinishJob());
    char name[64] = "?";
    ASSERT_EQ(0, GetErrorDeviceName(name, sizeof name));
    EXPECT_STREQ("D:", name);  // the read recorder failed the job
    EXPECT_TRUE(std::filesystem::is_empty(out));

    // A path the tree does not hold ends the job without VerifyDone.
    ASSERT_EQ(0, VerifyFile(session, "\\nothing"));
    EXPECT_NE("", rig.FinishJob(&names));
    EXPECT_EQ(std::find(names.begin(), names.end(), "VerifyDone 0"), names.end());
    ASSERT_EQ(0, GetErrorDeviceName(name, sizeof name));
    EXPECT_STREQ("", name);  // the tree, not the recorder
}

// A file whose folder is removed while the import writes it has no name
// left at the end: the job fails instead of reporting a file that is gone.
TEST_F(ReadBackJobsTest, AnImportWhoseFolderIsRemovedFails)
{
    QLN_REQUIRE_TOOLS("xorriso");
    const std::string image = MakeImage(tree, "gone.iso");
    apitest::HostRig rig(Testing::QuickDrive());
    const std::int32_t big = StartWithBigFile(rig, image);
    const std::string folder = scratch.Path("gone");
    std::filesystem::create_directories(folder);
    InsertBytesWithHook(rig, ReadFileBytes(image), Testing::MediumKind::DvdRom, big + 40,
                        [&] { std::filesystem::remove_all(folder); });
    const int session = OpenSession();
    ASSERT_EQ(0, ImportFile(session, "\\docs\\deep\\big.bin", folder.c_str()));
    EXPECT_EQ(GeneralError("No such file or directory"), rig.FinishJob());
}

// A host's file moved onto a job's target while the job writes it: the job
// fails (its file has no name left) and leaves the host's file in place,
// whatever the job (CreateImage, SaveTrackToFile, ImportFile).
TEST_F(ReadBackJobsTest, AFileMovedOntoTheTargetDuringTheJobIsLeftAsItIs)
{
    QLN_REQUIRE_TOOLS("xorriso");
    const std::string image = MakeImage(tree, "moved.iso");
    const std::vector<std::uint8_t> bytes = ReadFileBytes(image);
    apitest::HostRig rig(Testing::QuickDrive());
    const std::int32_t big = StartWithBigFile(rig, image);
    int session = 0;
    const std::string folder = scratch.Path("out");
    std::filesystem::create_directories(folder);
    ImageCreateRecord record;
    std::memset(&record, 0, sizeof record);
    std::snprintf(record.ImagePath, sizeof record.ImagePath, "%s/copy.iso", folder.c_str());
    record.ReadOptions[2] = 2;
    const struct {
        const char* name;
        std::string target;
        std::int32_t at;  // the sector whose reading moves the file
        std::function<int()> start;
    } cases[] = {
            {"CreateImage", folder + "/copy.iso", 40, [&] { return CreateImage(record, 1); }},
            {"SaveTrackToFile", folder + "/track.bin", 40,
             [&] { return SaveTrackToFile(-1, 1, (folder + "/track.bin").c_str(), 1); }},
            {"ImportFile", folder + "/big.bin", big + 40,
             [&] { return ImportFile(session, "\\docs\\deep\\big.bin", folder.c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = scratch.Write("host.bin", "the host's bytes");
        InsertBytesWithHook(rig, bytes, Testing::MediumKind::DvdRom, c.at,
                            [&] { EXPECT_EQ(0, rename(host.c_str(), c.target.c_str())); });
        session = OpenSession();
        ASSERT_EQ(0, c.start());
        EXPECT_NE("", rig.FinishJob());
        ASSERT_EQ(0, CloseDiskSession(session));
        EXPECT_EQ(ScratchDir::ReadAll(c.target), "the host's bytes");
        std::filesystem::remove(c.target);
    }
}

// A job's file is where the host asked for it only while its path names it
// as the job ends: an image or a saved track renamed, moved to another
// folder, or whose folder was moved while the job wrote it fails the job,
// the log saying how it left its path, and stays whole where it went.
TEST_F(ReadBackJobsTest, ATargetThatLeftItsPathFailsTheJobAndStaysWhereItWent)
{
    QLN_REQUIRE_TOOLS("xorriso");
    const std::string image = MakeImage(tree, "left.iso");
    const std::vector<std::uint8_t> bytes = ReadFileBytes(image);
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    const std::string folder = scratch.Path("out");
    const std::string moved = scratch.Path("moved");
    const std::string elsewhere = scratch.Path("elsewhere");
    std::filesystem::create_directories(elsewhere);
    ImageCreateRecord record;
    std::memset(&record, 0, sizeof record);
    std::snprintf(record.ImagePath, sizeof record.ImagePath, "%s/copy.iso", folder.c_str());
    const struct {
        const char* job;
        const char* name;
        const char* what;
        std::function<int()> start;
    } jobs[] = {
            {"CreateImage", "copy.iso", "image file", [&] { return CreateImage(record, 1); }},
            {"SaveTrackToFile", "track.bin", "track file",
             [&] { return SaveTrackToFile(-1, 1, (folder + "/track.bin").c_str(), 1); }},
    };
    const std::string fileLeft = "renamed, moved, replaced or removed during the job";
    const std::string folderLeft = "its folder was renamed, moved or removed during the job";
    for (const auto& job : jobs) {
        const std::string path = folder + "/" + job.name;
        const struct {
            const char* change;
            std::string from, to;  // what is renamed where
            std::string went;      // where the job's file is then
            const std::string& how;
        } changes[] = {
                {"renamed", path, folder + "/away.bin", folder + "/away.bin", fileLeft},
                {"moved to another folder", path, elsewhere + "/away.bin", elsewhere + "/away.bin", fileLeft},
                {"folder moved", folder, moved, moved + "/" + job.name, folderLeft},
        };
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(job.job) + ", " + c.change);
            std::filesystem::create_directories(folder);
            InsertBytesWithHook(rig, bytes, Testing::MediumKind::DvdRom, 40,
                                [&] { EXPECT_EQ(0, rename(c.from.c_str(), c.to.c_str())); });
            ASSERT_EQ(0, job.start());
            EXPECT_EQ(GeneralError("No such file or directory"), rig.FinishJob());
            const std::string log = rig.SavedLog();
            EXPECT_EQ(1u, qlntest::CountOf(log, " Error: The " + std::string(job.what) + " is no longer at its path (" +
                                                        c.how + "): " + path + "\r\n"))
                    << log;
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_EQ(bytes.size(), std::filesystem::file_size(c.went)) << "the file stays whole where it went";
            std::filesystem::remove_all(folder);
            std::filesystem::remove_all(moved);
            std::filesystem::remove(c.went);
        }
    }

    // An image renamed once it is whole, while the comparison reads it: the
    // job ends without its image at its path, and fails all the same; the
    // report it made at its path is removed.
    std::filesystem::create_directories(folder);
    InsertBytesWithHook(
            rig, bytes, Testing::MediumKind::DvdRom, 40,
            [&] { EXPECT_EQ(0, rename((folder + "/copy.iso").c_str(), (folder + "/away.bin").c_str())); }, 2);
    ASSERT_EQ(0, CreateImage(record, 3));
    EXPECT_EQ(GeneralError("No such file or directory"), rig.FinishJob());
    const std::string log = rig.SavedLog();
    EXPECT_EQ(1u, qlntest::CountOf(log, " Error: The image file is no longer at its path (" + fileLeft +
                                                "): " + folder + "/copy.iso\r\n"))
            << log;
    EXPECT_EQ(bytes.size(), std::filesystem::file_size(folder + "/away.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/copy.iso.verificate.txt"));
}

// Jobs that do not fit the disk fail and leave no part of the file they
// stopped at: an import (the files it finished stay) and a saved track.
TEST_F(ReadBackJobsTest, JobsThatFillTheDiskLeaveNoPartialFile)
{
    QLN_REQUIRE_TOOLS("xorriso");
    const qlntest::SmallDisk disk(scratch.Path("disk"), 64 << 10);
    QLN_REQUIRE_SMALL_DISK(disk);
    const std::string fill = scratch.Path("fill");
    WriteFile(fill + "/a/small.txt", "fits\n");
    WriteFile(fill + "/a/too-big.bin", qlntest::PatternBytes(200000, 4));
    const std::string image = MakeImage(fill, "full.iso");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    rig.InsertImage(image, Testing::MediumKind::DvdRom);
    // BurnDone names the cause after the code's text.
    const std::string full = GeneralError("No space left on device");
    const int session = OpenSession();
    ASSERT_EQ(0, ImportFile(session, "\\a", disk.Path("").c_str()));
    EXPECT_EQ(full, rig.FinishJob());
    EXPECT_EQ(ScratchDir::ReadAll(disk.Path("a/small.txt")), "fits\n");
    EXPECT_FALSE(std::filesystem::exists(disk.Path("a/too-big.bin"))) << "the file that did not fit is removed";
    std::filesystem::remove_all(disk.Path("a"));

    std::vector<std::vector<std::uint8_t>> sources;
    ASSERT_EQ(0, rig.BurnCD(daotest::Discs().front(), &sources));
    ASSERT_GT(sources[0].size(), 64u << 10);
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(0, SaveTrackToFile(-1, 1, disk.Path("track.bin").c_str(), kind));
        EXPECT_EQ(full, rig.FinishJob());
        EXPECT_TRUE(std::filesystem::is_empty(disk.Path(""))) << "no track file and no cue sheet are left";
    }
}

// A cue sheet that cannot be made beside the file it describes (a disk with
// room for one more file only) fails its job with the code and cause the
// file itself would fail with, and leaves nothing: a saved track's and a
// BIN image's.
TEST_F(ReadBackJobsTest, ACueSheetThatCannotBeMadeFailsAsItsFileWould)
{
    const qlntest::SmallDisk disk(scratch.Path("disk"), 8 << 20, "tmpfs", "nr_inodes=2");
    QLN_REQUIRE_SMALL_DISK(disk);
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    std::vector<std::vector<std::uint8_t>> sources;
    ASSERT_EQ(0, rig.BurnCD(daotest::Discs().front(), &sources));
    ImageCreateRecord record;
    std::memset(&record, 0, sizeof record);
    std::snprintf(record.ImagePath, sizeof record.ImagePath, "%s", disk.Path("image.bin").c_str());
    record.ImageFormat = 2;
    record.ReadOptions[2] = 2;
    const struct {
        const char* name;
        std::function<int()> start;
    } cases[] = {
            {"SaveTrackToFile", [&] { return SaveTrackToFile(-1, 1, disk.Path("track.bin").c_str(), 2); }},
            {"CreateImage", [&] { return CreateImage(record, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, c.start());
        EXPECT_EQ(GeneralError("No space left on device"), rig.FinishJob());
        EXPECT_TRUE(std::filesystem::is_empty(disk.Path(""))) << "the file the cue sheet describes is removed";
    }
}

TEST_F(ReadBackJobsTest, SavedTracksHoldTheTracksData)
{
    QLN_REQUIRE_TOOLS("soxi", "sox");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    const daotest::DiscSpec audio = daotest::DiscNamed("audio");
    std::vector<std::vector<std::uint8_t>> sources;
    ASSERT_EQ(0, rig.BurnCD(audio, &sources));
    const std::vector<std::int32_t> starts = daotest::TrackStarts(audio);

    // A WAVE file of track 1: soxi reads it, its PCM is the track's (up to
    // the next track's pregap, which is silence).
    const std::string wave = scratch.Path("one.wav");
    ASSERT_EQ(0, SaveTrackToFile(-1, 1, wave.c_str(), 0));
    EXPECT_EQ("", rig.FinishJob());
    const std::size_t sectors = static_cast<std::size_t>(starts[1] - starts[0]);
    EXPECT_EQ(RunToolOk({"soxi", "-c", wave}).out, "2\n");
    EXPECT_EQ(RunToolOk({"soxi", "-r", wave}).out, "44100\n");
    EXPECT_EQ(RunToolOk({"soxi", "-s", wave}).out, std::to_string(sectors * 588) + "\n");
    std::string expected(sources[0].begin(), sources[0].end());
    expected.resize(sectors * 2352, '\0');
    const std::string pcm = scratch.Path("one.raw");
    ASSERT_TRUE(RunToolOk({"sox", wave, "-t", "raw", pcm}).Ok());
    EXPECT_TRUE(ScratchDir::ReadAll(pcm) == expected);

    // Raw sectors of track 2 with a cue sheet beside them.
    const std::string raw = scratch.Path("two.bin");
    ASSERT_EQ(0, SaveTrackToFile(-1, 2, raw.c_str(), 2));
    EXPECT_EQ("", rig.FinishJob());
    const std::string bin = scratch.Path("disc.bin"), cue = scratch.Path("disc.cue");
    ASSERT_TRUE(Testing::MediumImage::ExportBinCue(*rig.drive->GetMedium(), bin, cue));
    const std::string disc = ScratchDir::ReadAll(bin);
    EXPECT_TRUE(ScratchDir::ReadAll(raw) == disc.substr(static_cast<std::size_t>(starts[1]) * 2352,
                                                        static_cast<std::size_t>(starts[2] - starts[1]) * 2352));
    const std::string sheet = ScratchDir::ReadAll(scratch.Path("two.cue"));
    EXPECT_NE(sheet.find("FILE \"two.bin\" BINARY"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("TRACK 01 AUDIO"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("INDEX 01 00:00:00"), std::string::npos) << sheet;

    // Kinds the track does not suit, tracks the disc does not have.
    EXPECT_EQ(Result::NotAllowed, SaveTrackToFile(-1, 1, raw.c_str(), 1));
    EXPECT_EQ(Result::NotAllowed, SaveTrackToFile(-1, 1, raw.c_str(), 3));
    EXPECT_EQ(Result::NotAllowed, SaveTrackToFile(-1, 9, raw.c_str(), 0));
    EXPECT_EQ(Result::NotAllowed, SaveTrackToFile(-1, 1, raw.c_str(), 4));
    EXPECT_EQ(Result::BadParameter, SaveTrackToFile(-1, 1, nullptr, 0));

    // The user data of a Mode 1 track.
    sources.clear();
    ASSERT_EQ(0, rig.BurnCD(daotest::Discs().front(), &sources));
    const std::string user = scratch.Path("data.iso");
    ASSERT_EQ(0, SaveTrackToFile(-1, 1, user.c_str(), 1));
    EXPECT_EQ("", rig.FinishJob());
    const std::vector<std::uint8_t> saved = ReadFileBytes(user);
    EXPECT_EQ(saved.size(), sources[0].size());
    EXPECT_TRUE(saved == sources[0]);
    EXPECT_EQ(Result::NotAllowed, SaveTrackToFile(-1, 1, user.c_str(), 0));
    // A target that cannot be created, or is there already, is refused at
    // once; so is a track past the last.
    EXPECT_EQ(Result::InvalidDestinationPath, SaveTrackToFile(-1, 1, scratch.Path("missing/data.iso").c_str(), 1));
    EXPECT_EQ(Result::FileExists, SaveTrackToFile(-1, 1, user.c_str(), 1));
    EXPECT_EQ(Result::NotAllowed, SaveTrackToFile(-1, 2, scratch.Path("two.iso").c_str(), 1));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("two.iso")));
}

}  // namespace
