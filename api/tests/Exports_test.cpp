// The exported functions through the process-wide session: argument checks,
// buffer rules, the temporary path, saves of the log and the options onto
// what is no regular file, a full or read-only disk, over a host's file at
// the longest paths and with its ACL and attributes, under a file size
// limit, and tear-down from a callback.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/BlockingTask.h"
#include "api/tests/HostRig.h"
#include "filesystems/tree/BootInfoExDefaults.h"
#include "foundation/ResultCode.h"
#include "testing/support/ForkAlone.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/SmallDisk.h"
#include "testing/support/WaitLimit.h"

namespace {

// A session started through Initialize over one emulated recorder; torn
// down after the test.
struct ExportsTest : apitest::HostTest {
    void SetUp() override { ASSERT_EQ(nullptr, NewSDK::GetQuillon()); }
};

TEST_F(ExportsTest, WithoutASessionEveryExportAnswers1)
{
    char text[16] = "xxxx";
    int length = 16;
    EXPECT_EQ(Result::NotAllowed, GetText(0, text, &length));
    EXPECT_EQ(0, text[0]);
    EXPECT_EQ(0, length);
    EXPECT_EQ(Result::NotAllowed, GetText(0, nullptr, nullptr));
    void* data = &length;
    EXPECT_EQ(nullptr, GetBurnDoneEventCallback(&data));
    EXPECT_EQ(&length, data);
    EXPECT_EQ(0, SetFXApp(nullptr));
    EXPECT_EQ(Result::NotAllowed, DeInitialize());
    EXPECT_EQ(Result::NotAllowed, ForceDeInitialize(1));
    EXPECT_EQ(Result::NotAllowed, GetASPI(nullptr));  // the session is checked first
}

TEST_F(ExportsTest, SecondInitializeAnswers1)
{
    Start();
    EXPECT_EQ(Result::NotAllowed, Initialize("again", 0, 0));
    EXPECT_EQ(0, ForceDeInitialize(1));
}

TEST_F(ExportsTest, PointerArgumentsAreChecked)
{
    Start();
    EXPECT_EQ(Result::BadParameter, GetASPI(nullptr));
    EXPECT_EQ(Result::BadParameter, GetDevices(nullptr, nullptr, 0));
    EXPECT_EQ(Result::BadParameter, GetBurnDevice(nullptr, nullptr));
    EXPECT_EQ(Result::BadParameter, GetActiveDevicesCount(nullptr));
    EXPECT_EQ(Result::BadParameter, GetReadDevice(nullptr));
    EXPECT_EQ(Result::BadParameter, GetMaxReadSpeed(-1, nullptr));
    EXPECT_EQ(Result::BadParameter, GetPossibleBurnSpeeds(-1, nullptr, nullptr));
    EXPECT_EQ(Result::BadParameter, ConvertSpeedFromKBPerSec(100, nullptr));
    EXPECT_EQ(Result::BadParameter, GetOptions(nullptr));
    EXPECT_EQ(Result::BadParameter, SaveOptionsToFile(nullptr));
    EXPECT_EQ(Result::BadParameter, SetTmpPath(nullptr));
    EXPECT_EQ(Result::BadParameter, SetLanguage("English", nullptr));
    EXPECT_EQ(Result::BadParameter, GetLanguage(nullptr, nullptr));

    uint8_t result = 7;
    EXPECT_EQ(Result::InvalidHandle, AnalyseDeviceCapability(5, 1, 0, &result));
    EXPECT_EQ(0, result);
    uint8_t ready = 7;
    EXPECT_EQ(Result::BadRequest, IsDeviceReady(4, &ready));
    EXPECT_EQ(255, ready);
}

TEST_F(ExportsTest, BurnDeviceFollowsTheBufferRule)
{
    Start();
    char buffer[8] = "xxxxxxx";
    int length = 1;  // the name "D" needs 2 bytes
    EXPECT_EQ(Result::BufferTooSmall, GetBurnDevice(buffer, &length));
    EXPECT_EQ(2, length);
    EXPECT_EQ('x', buffer[0]);
    EXPECT_EQ(0, GetBurnDevice(buffer, &length));
    EXPECT_STREQ("D", buffer);
    EXPECT_EQ(1, length);
    length = 8;
    EXPECT_EQ(Result::BadParameter, GetBurnDevice(nullptr, &length));
}

TEST_F(ExportsTest, ImageFilePathFollowsTheBufferRule)
{
    Start(1);
    EXPECT_EQ(0, SetImageFilePath("/tmp/disc.cue"));
    EXPECT_EQ(Result::NotAllowed, SetImageFilePath("/tmp/nodot"));
    EXPECT_EQ(0, SetImageFilePath("/tmp/disc.cue"));
    char buffer[32] = {};
    int length = 13;  // "/tmp/disc.bin" is 13 bytes
    EXPECT_EQ(Result::BufferTooSmall, GetImageFilePath(buffer, &length));
    EXPECT_EQ(14, length);
    EXPECT_EQ(0, GetImageFilePath(buffer, &length));
    EXPECT_STREQ("/tmp/disc.bin", buffer);
    EXPECT_EQ(13, length);
}

TEST_F(ExportsTest, InfoTextLevelIsChecked)
{
    Start();
    EXPECT_EQ(Result::BadParameter, SetInfoTextEventCallback([](const char*, int, void*) {}, 4, nullptr));
    EXPECT_EQ(nullptr, GetInfoTextEventCallback(nullptr));
    int data = 0;
    InfoTextEventCallback function = [](const char*, int, void*) {};
    EXPECT_EQ(0, SetInfoTextEventCallback(function, 3, &data));
    void* stored = nullptr;
    EXPECT_EQ(function, GetInfoTextEventCallback(&stored));
    EXPECT_EQ(&data, stored);
    EXPECT_EQ(0, ResetCallbacks());
    EXPECT_EQ(nullptr, GetInfoTextEventCallback(nullptr));
}

TEST_F(ExportsTest, OptionRecordsAreCheckedByTheExports)
{
    Start();
    BootInfoEx boot = DefaultBootInfoEx();
    boot.sectorCount = 0;
    EXPECT_EQ(Result::BadParameter, SetBootInfoEx(boot));
    boot.sectorCount = 4;
    boot.platformId = -1;
    EXPECT_EQ(Result::BadParameter, SetBootInfoEx(boot));

    UDFOptionsEx udf{};
    udf.Size = 40;
    EXPECT_EQ(Result::BadParameter, SetUDFOptionsEx(&udf));
    EXPECT_EQ(Result::BadParameter, GetUDFOptionsEx(&udf));
    udf.Size = 41;
    EXPECT_EQ(Result::NotAllowedForBurner, GetUDFOptionsEx(&udf));  // an ISO project has no UDF options

    UDFOptionsShort shortRecord;
    std::memset(&shortRecord, 0x77, sizeof(shortRecord));
    EXPECT_EQ(Result::NotAllowedForBurner, GetUDFOptions(&shortRecord));
    EXPECT_EQ(0u, shortRecord.Revision);  // written in every case
    EXPECT_EQ(0, shortRecord.AllowDVDMedia);
    EXPECT_EQ(Result::NotAllowedForBurner, SetUDFOptions(0x0250, 0, 0x0101, 0, 0, 0, 0));
}

TEST_F(ExportsTest, TemporaryPath)
{
    Start();
    char buffer[260];
    const ScratchDir scratch;
    const std::string folder = scratch.Path().string();
    EXPECT_EQ(0, SetTmpPath(folder.c_str()));
    const std::string file = scratch.Write("plain.txt", "");
    EXPECT_EQ(Result::InvalidPath, SetTmpPath(file.c_str()));
    EXPECT_EQ(Result::InvalidPath, SetTmpPath("/nonexistent/folder"));
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(0, GetTmpPath(buffer));
    EXPECT_STREQ(folder.c_str(), buffer);  // the refused paths left it alone
    EXPECT_EQ(0, buffer[259]);             // the rest of the 260 bytes is zeroed

    // A path of more than 259 bytes is cut before a character, not inside it.
    std::string longPath = folder + "/";
    for (int i = 0; i < 120; ++i)
        longPath += "\xC3\xA9";  // e acute, two bytes
    ASSERT_EQ(0, mkdir(longPath.c_str(), 0700));
    longPath += "/\xC3\xA9\xC3\xA9\xC3\xA9";
    ASSERT_EQ(0, mkdir(longPath.c_str(), 0700));
    ASSERT_GT(longPath.size(), 259u);
    EXPECT_EQ(0, SetTmpPath(longPath.c_str()));
    EXPECT_EQ(0, GetTmpPath(buffer));
    const size_t written = std::strlen(buffer);
    EXPECT_LE(written, 259u);
    EXPECT_EQ(0, longPath.compare(0, written, buffer));
    EXPECT_NE(0x80, static_cast<unsigned char>(longPath[written]) & 0xC0);
}

TEST_F(ExportsTest, TheLogTellsTheStartAndTheRecorders)
{
    Start();
    const ScratchDir scratch;
    const std::string path = scratch.Path("log.txt");
    EXPECT_EQ(0, SaveLogToFile(path.c_str()));
    const std::string log = ScratchDir::ReadAll(path);
    EXPECT_NE(std::string::npos, log.find(" Initializing\r\n"));
    EXPECT_NE(std::string::npos, log.find("Devices found: 1"));
    EXPECT_NE(std::string::npos, log.find("D: [1:0:0] QUILLON"));
    // A log that cannot be saved: 139, and the log says which file.
    EXPECT_EQ(Result::CouldNotOpenFile, SaveLogToFile("/nonexistent-folder/log.txt"));
    EXPECT_EQ(0, SaveLogToFile(path.c_str()));
    EXPECT_NE(std::string::npos,
              ScratchDir::ReadAll(path).find(
                      "Could not open file \"/nonexistent-folder/log.txt\" (file may be in use by other software.)"));
}

// SaveLogToFile and SaveOptionsToFile onto what is no regular file (a named
// pipe nobody reads, a device, a folder, a link) answer at once, 139 and
// 140, neither waiting on it nor writing through it; an existing regular
// file is replaced.
TEST_F(ExportsTest, SavesOntoWhatIsNoRegularFileAnswerAtOnce)
{
    Start();
    const ScratchDir scratch;
    const std::string victim = scratch.Write("victim.txt", "keep me");
    ASSERT_EQ(0, mkfifo(scratch.Path("pipe").c_str(), 0644));
    ASSERT_EQ(0, symlink(victim.c_str(), scratch.Path("link").c_str()));
    ASSERT_EQ(0, mkdir(scratch.Path("folder").c_str(), 0755));
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    for (const std::string& path :
         {scratch.Path("pipe"), std::string("/dev/null"), scratch.Path("folder"), scratch.Path("link")}) {
        for (const bool log : {true, false}) {
            SCOPED_TRACE(path + (log ? " SaveLogToFile" : " SaveOptionsToFile"));
            int result = -1;
            std::optional<qlntest::PipeReader> release;
            EXPECT_TRUE(qlntest::ReturnsWithinLimit(
                    [&] { result = log ? SaveLogToFile(path.c_str()) : SaveOptionsToFile(path.c_str()); },
                    [&] { release.emplace(path); }));
            EXPECT_EQ(log ? Result::CouldNotOpenFile : Result::CouldNotCreateFile, result);
        }
    }
    std::signal(SIGPIPE, oldPipeHandler);
    EXPECT_EQ("keep me", ScratchDir::ReadAll(victim));
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.Path("link")));

    const std::string options = scratch.Write("options.xml", std::string(5000, 'x'));
    ASSERT_EQ(0, SaveOptionsToFile(options.c_str()));
    EXPECT_EQ(0, SetOptionsFromFile(options.c_str()));
    const std::string log = scratch.Write("saved.log", std::string(5000, 'x'));
    ASSERT_EQ(0, SaveLogToFile(log.c_str()));
    EXPECT_NE(std::string::npos, ScratchDir::ReadAll(log).find(" Initializing\r\n"));
}

// A save onto a full disk fails (142 for the log, 140 for the options) and
// leaves no file behind.
TEST_F(ExportsTest, ASaveOntoAFullDiskLeavesNoFile)
{
    const ScratchDir scratch;
    const qlntest::SmallDisk disk(scratch.Path("disk"), 16 << 10);
    QLN_REQUIRE_SMALL_DISK(disk);
    Start();
    const std::string filler = disk.Path("filler");
    {
        std::ofstream out(filler, std::ios::binary);
        out << std::string(64 << 10, 'f');
    }
    EXPECT_EQ(Result::WriteError, SaveLogToFile(disk.Path("saved.log").c_str()));
    EXPECT_EQ(Result::CouldNotCreateFile, SaveOptionsToFile(disk.Path("options.xml").c_str()));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk.Path("")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"filler"}, names);
}

// A save over a host's file keeps its owner, group and permission bits, at
// a path of 4,086 bytes and under a name of 255.
TEST_F(ExportsTest, SavesOverAHostsFileKeepItsOwnerAtTheLongestPaths)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the host's file is given to another user as root";
    Start();
    const ScratchDir scratch;
    for (const std::string& path : {scratch.MakeDeepPath(4086, 7), scratch.MakeDeepPath(4086, 255)}) {
        for (const bool log : {true, false}) {
            SCOPED_TRACE(std::to_string(path.size() - path.rfind('/') - 1) + "-byte name" +
                         (log ? " SaveLogToFile" : " SaveOptionsToFile"));
            qlntest::WriteFile(path, std::string("old"));
            ASSERT_EQ(0, chown(path.c_str(), 1234, 1234));
            ASSERT_EQ(0, chmod(path.c_str(), 0640));
            EXPECT_EQ(0, log ? SaveLogToFile(path.c_str()) : SaveOptionsToFile(path.c_str()));
            struct stat info {};
            ASSERT_EQ(0, stat(path.c_str(), &info));
            EXPECT_EQ(1234u, info.st_uid);
            EXPECT_EQ(1234u, info.st_gid);
            EXPECT_EQ(0640u, info.st_mode & 07777);
            EXPECT_NE(std::string::npos,
                      ScratchDir::ReadAll(path).find(log ? " Initializing\r\n" : "<QuillonProjectOptions>"));
        }
    }
}

// A save over a host's file keeps who may open it: the file's access
// control list (read by getfacl, the peer) and its extended attributes go
// to the new file, also in a folder with a default ACL, which every file
// made there takes at its creation: a file that had no ACL has none after
// the save. Without this daemon lost its access and the owning group gained
// the mask's read and write; in such a folder nobody and daemon could read
// a saved file that had shut them out. A file the save makes new gets what
// any program's new file there gets (touch, the peer): the folder's default
// ACL.
TEST_F(ExportsTest, SavesOverAHostsFileKeepItsAccessControlListAndAttributes)
{
    QLN_REQUIRE_TOOLS("setfacl", "getfacl", "touch");
    Start();
    const ScratchDir scratch;
    const std::string inheriting = scratch.MakeDir("inheriting");
    ASSERT_TRUE(qlntest::RunToolOk({"setfacl", "-d", "-m", "user:nobody:rw-,group:daemon:r--", inheriting}).Ok());
    const auto acl = [](const std::string& path) {
        return qlntest::RunToolOk({"getfacl", "--omit-header", "--numeric", path}).out;
    };
    const struct {
        const char* folder;
        const char* entries;  // the file's own ACL; null: none
    } cases[] = {
            {"", "user:daemon:rw-,group::---,mask::rw-"},
            {"inheriting", "user:daemon:rw-,group::---,mask::rw-"},
            {"inheriting", nullptr},
    };
    for (const auto& c : cases) {
        for (const bool log : {true, false}) {
            SCOPED_TRACE(std::string(c.folder) + (c.entries != nullptr ? " with an ACL " : " without an ACL ") +
                         (log ? "SaveLogToFile" : "SaveOptionsToFile"));
            const std::string path = scratch.Path(*c.folder != '\0' ? std::string(c.folder) + "/shared" : "shared");
            qlntest::WriteFile(path, std::string("old"));
            ASSERT_TRUE(qlntest::RunToolOk({"setfacl", "-b", path}).Ok());
            ASSERT_EQ(0, chmod(path.c_str(), 0640));
            if (c.entries != nullptr) {
                ASSERT_TRUE(qlntest::RunToolOk({"setfacl", "-m", c.entries, path}).Ok());
            }
            ASSERT_EQ(0, setxattr(path.c_str(), "user.note", "kept", 4, 0));
            const std::string before = acl(path);
            ASSERT_EQ(c.entries != nullptr, before.find("mask::") != std::string::npos) << before;
            EXPECT_EQ(0, log ? SaveLogToFile(path.c_str()) : SaveOptionsToFile(path.c_str()));
            EXPECT_NE("old", ScratchDir::ReadAll(path));
            EXPECT_EQ(before, acl(path));
            char note[8] = {};
            EXPECT_EQ(4, getxattr(path.c_str(), "user.note", note, sizeof note));
            EXPECT_STREQ("kept", note);
            std::filesystem::remove(path);
        }
    }
    const std::string touched = scratch.Path("inheriting/touched");
    ASSERT_TRUE(qlntest::RunToolOk({"touch", touched}).Ok());
    const std::string made = acl(touched);
    ASSERT_NE(std::string::npos, made.find("user:65534:rw-")) << made;
    for (const bool log : {true, false}) {
        const std::string path = scratch.Path("inheriting/new");
        EXPECT_EQ(0, log ? SaveLogToFile(path.c_str()) : SaveOptionsToFile(path.c_str()));
        EXPECT_EQ(made, acl(path)) << (log ? "SaveLogToFile" : "SaveOptionsToFile");
        std::filesystem::remove(path);
    }
}

// A save into a folder that cannot be written (a read-only disk stops root
// too) answers 139 for the log and 140 for the options, and changes nothing
// there.
TEST_F(ExportsTest, ASaveIntoAFolderThatCannotBeWrittenAnswers139And140)
{
    const ScratchDir scratch;
    const qlntest::SmallDisk disk(scratch.Path("disk"), 16 << 10);
    QLN_REQUIRE_SMALL_DISK(disk);
    qlntest::WriteFile(disk.Path("saved"), std::string("old"));
    ASSERT_TRUE(disk.MakeReadOnly());
    Start();
    for (const char* name : {"saved", "new"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Result::CouldNotOpenFile, SaveLogToFile(disk.Path(name).c_str()));
        EXPECT_EQ(Result::CouldNotCreateFile, SaveOptionsToFile(disk.Path(name).c_str()));
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk.Path("")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"saved"}, names);
    EXPECT_EQ("old", ScratchDir::ReadAll(disk.Path("saved")));
}

// A save on the host's thread under a file size limit below the file's
// size answers its write error (140 for the options, 142 for the log)
// instead of ending the host with SIGXFSZ (its default action kept), leaves
// the file saved over as it was and no temporary file. In a child process,
// whose end shows whether the signal came.
TEST_F(ExportsTest, SavesUnderAFileSizeLimitAnswerTheirWriteError)
{
    const ScratchDir scratch;
    qlntest::WriteFile(scratch.Path("saved"), std::string("old"));
    const pid_t child = qlntest::ForkAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        int wrong = Initialize("limited host", 0, 0) == 0 ? 0 : 64;
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 16;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            wrong |= 32;
        int bit = 1;
        for (const char* name : {"saved", "new"}) {
            if (SaveOptionsToFile(scratch.Path(name).c_str()) != Result::CouldNotCreateFile)
                wrong |= bit;
            if (SaveLogToFile(scratch.Path(name).c_str()) != Result::WriteError)
                wrong |= bit << 1;
            bit <<= 2;
        }
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1/4 options, 2/8 log over the file/new; 32 no limit, 64 no session";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path("")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"saved"}, names);
    EXPECT_EQ("old", ScratchDir::ReadAll(scratch.Path("saved")));
}

TEST_F(ExportsTest, ErrorDeviceNameWithoutANameIsEmpty)
{
    Start();
    char name[16] = "xxx";
    EXPECT_EQ(Result::NotAllowed, GetErrorDeviceName(name, 0));
    EXPECT_EQ(0, GetErrorDeviceName(name, 16));
    EXPECT_STREQ("", name);
}

// DeInitialize from a callback would make the event thread wait for itself.
struct CallbackProbe {
    std::mutex mutex;
    std::condition_variable changed;
    bool called = false;
    int result = -1;
};

void DeInitializeFromCallback(const char*, int, void* data)
{
    auto* probe = static_cast<CallbackProbe*>(data);
    const int result = DeInitialize();
    std::lock_guard<std::mutex> lock(probe->mutex);
    probe->result = result;
    probe->called = true;
    probe->changed.notify_all();
}

TEST_F(ExportsTest, DeInitializeFromACallbackIsRefused)
{
    Start();
    CallbackProbe probe;
    ASSERT_EQ(0, SetInfoTextEventCallback(&DeInitializeFromCallback, 0, &probe));
    NewSDK::GetQuillon()->GetCallBacks()->QueueInfoText(KString("probe"), 0);
    std::unique_lock<std::mutex> lock(probe.mutex);
    ASSERT_TRUE(qlntest::WaitUntil(probe.changed, lock, [&] { return probe.called; }));
    EXPECT_EQ(Result::NotAllowed, probe.result);
    EXPECT_NE(nullptr, NewSDK::GetQuillon());
}

TEST_F(ExportsTest, DeInitializeEndsARunningJob)
{
    Start();
    drive->InsertMedium(Testing::MediumKind::CdR);
    auto control = std::make_shared<apitest::BlockingTask::Control>();
    ASSERT_EQ(0, apitest::StartBlockingJob(*NewSDK::GetQuillon(), control));
    EXPECT_EQ(0, DeInitialize());
    EXPECT_TRUE(control->WasAborted());
    EXPECT_EQ(nullptr, NewSDK::GetQuillon());
}

}  // namespace
