// The log of a successful burn, as SaveLogToFile saves it: it begins with
// the date and holds no line at Warning or above, no failure and no internal
// name, for each kind of data project written into an image file by the
// image recorder (UDF 2.50 Blu-ray into a BD-RE image) and onto the discs of
// several recorders driven as one. The
// burns of the other project kinds check their logs where they are tested
// (LogProblems of the rig).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "api/include/QlnSDK.h"
#include "api/tests/HostBurnSupport.h"
#include "foundation/ResultCode.h"
#include "testing/MediumProfile.h"
#include "testing/support/SmallDisk.h"
#include "testing/support/TestText.h"

namespace {

using namespace hostburn;

struct BurnLogTest : apitest::HostTest {};

TEST_F(BurnLogTest, ASuccessfulBurnLogsNoWarningOrFailure)
{
    const fs::path source = dir.Path() / "source";
    MakeTree(source);
    const struct {
        const char* name;
        int type;
        int writeMethod;
        const char* image;  // "" for the recorders "D" and "E" as one
    } cases[] = {
            {"ISO image", QLN_PROJECT_ISO, QLN_WRITE_TAO, "image.iso"},
            {"ISO BIN/CUE disc at once", QLN_PROJECT_ISO, QLN_WRITE_DAO, "dao.cue"},
            {"ISO BIN/CUE raw", QLN_PROJECT_ISO, QLN_WRITE_DAO96, "raw.cue"},
            {"UDF image", QLN_PROJECT_UDF, QLN_WRITE_TAO, "udf.iso"},
            {"ISO+UDF image", QLN_PROJECT_ISO_UDF, QLN_WRITE_TAO, "bridge.iso"},
            {"Blu-ray BD-RE image", QLN_PROJECT_BLURAY, QLN_WRITE_TAO, "bd.iso"},
            {"ISO on two recorders", QLN_PROJECT_ISO, QLN_WRITE_TAO, ""},
            {"ISO+UDF on two recorders", QLN_PROJECT_ISO_UDF, QLN_WRITE_TAO, ""},
    };
    AddTarget();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool image = *c.image != '\0';
        if (!image) {
            drive->InsertMedium(Testing::MediumKind::DvdPlusR);
            target->InsertMedium(Testing::MediumKind::DvdPlusR);
        }
        Start(image);
        if (image) {
            UseImageRecorder(dir / c.image);
        } else {
            ASSERT_EQ(0, SetBurnDevice('D'));
            ASSERT_EQ(0, AddBurnDevice('E'));
        }
        ASSERT_EQ(0, CreateProject(c.type, -1));
        ProjectOptions options = DataOptions(true);
        options.WriteMethod = c.writeMethod;
        ASSERT_EQ(0, SetOptions(options));
        ASSERT_EQ(0, AddFolder(source));
        BurnProject();
        ExpectAnHonestLog();
        ASSERT_EQ(0, DeInitialize());
        events.Clear();
        drive->RemoveMedium();
        target->RemoveMedium();
    }
}

// A limit of the size of the files this process writes, as a host may set
// it: writes past it fail with EFBIG (SIGXFSZ ignored meanwhile, as such a
// host does), until the object ends.
class FileSizeLimit {
public:
    // SIGXFSZ keeps its default action, which ends the process: the
    // library's threads must never raise it.
    explicit FileSizeLimit(rlim_t bytes)
    {
        old_ = std::signal(SIGXFSZ, SIG_DFL);
        EXPECT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved_));
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_)(int) = SIG_DFL;
};

// An image write that fails names its cause, the system's text, in BurnDone
// and in the log's error line: here the host's file-size limit, which never
// ends the host. The packet is tried as often as any failed write, and the
// log says so once; the image is removed. An image created from a disc
// under the limit fails alike.
TEST_F(BurnLogTest, AnImageWriteThatFailsNamesItsCause)
{
    WriteFile(dir.Path("source/big.bin"), qlntest::PatternBytes(1 << 20, 5));
    Start(true);
    const std::string whole = dir.Path("whole.iso");
    UseImageRecorder(whole);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, AddFolder(dir.Path("source")));
    ASSERT_EQ("", BurnAndWait());
    const std::string image = dir.Path("limited.iso");
    UseImageRecorder(image);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, AddFolder(dir.Path("source")));
    std::string error;
    {
        FileSizeLimit limit(256 << 10);
        error = BurnAndWait();
    }
    EXPECT_EQ("Write error: File too large", error);
    const std::string log = SavedLog();
    EXPECT_EQ(1u,
              qlntest::CountOf(log, " Error: The image file could not be written: " + image + " (File too large)\r\n"))
            << log;
    EXPECT_EQ(1u, qlntest::CountOf(log, " Write error occured: ")) << log;
    EXPECT_NE(std::string::npos, log.find(" Burn done with errors: Write error: File too large\r\n")) << log;
    EXPECT_FALSE(std::filesystem::exists(image));

    ImageCreateRecord record;
    std::memset(&record, 0, sizeof record);
    const std::string copy = dir.Path("copy.iso");
    std::snprintf(record.ImagePath, sizeof record.ImagePath, "%s", copy.c_str());
    record.ReadOptions[2] = 2;
    ASSERT_EQ(0, SetReadDevice('>'));
    ASSERT_EQ(0, SetImageFilePath(whole.c_str()));
    {
        FileSizeLimit limit(256 << 10);
        events.Clear();
        ASSERT_EQ(0, CreateImage(record, 1));
        ASSERT_TRUE(events.WaitForJobs(1));
    }
    char general[128];
    int length = sizeof general;
    ASSERT_EQ(0, GetText(Result::GeneralError, general, &length));
    EXPECT_EQ(std::string(general) + ": File too large", events.LastError());
    EXPECT_FALSE(std::filesystem::exists(copy));
}

// A burn's image that cannot be created when the job begins (here its disk
// has no inode left; a process out of descriptors fails alike) fails naming
// the file and the cause, in BurnDone and in the log; in a language file's
// wording where it has one, which GetText answers as it is given.
TEST_F(BurnLogTest, AnImageThatCannotBeCreatedIsNamed)
{
    const qlntest::SmallDisk disk(dir.Path("disk"), 64 << 10, "tmpfs", "nr_inodes=1");
    QLN_REQUIRE_SMALL_DISK(disk);
    Start(true);
    const std::string image = disk.Path("crowded.iso");
    UseImageRecorder(image);
    ASSERT_EQ(0, AddSource(dir.Write("one.txt", "one\n")));
    const std::string french = "Impossible de cr\xC3\xA9"
                               "er le fichier \"%hs\"";
    const std::string file = dir.Write("fr.ini", "[French]\nID_0140 = " + french + "\n");
    const struct {
        const char* language;
        std::string text;  // GetText's
        std::string error;
    } cases[] = {
            {"", "Couldn't create file \"%hs\"", "Couldn't create file \"" + image + "\": No space left on device"},
            {"French", french,
             "Impossible de cr\xC3\xA9"
             "er le fichier \"" +
                     image + "\": No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        if (*c.language != '\0') {
            ASSERT_EQ(0, SetLanguage(c.language, file.c_str()));
        }
        EXPECT_EQ(c.text, apitest::ResultText(Result::CouldNotCreateFile));
        const std::string error = BurnAndWait();
        EXPECT_EQ(c.error, error);
        EXPECT_NE(std::string::npos, SavedLog().find(" Burn done with errors: " + error + "\r\n"));
        EXPECT_TRUE(std::filesystem::is_empty(disk.Path("")));
    }
}

// A source file that is gone when the burn reads it fails the burn, and the
// log says so as an error, as the header promises of every failure.
TEST_F(BurnLogTest, AFailedBurnLogsItsReasonAsAnError)
{
    const std::string source = dir.Path("source/gone.bin");
    WriteFile(source, qlntest::PatternBytes(100000, 4));
    Start(true);
    UseImageRecorder(dir / "gone.iso");
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, AddSource(source));
    ASSERT_TRUE(std::filesystem::remove(source));
    EXPECT_NE("", BurnAndWait());
    const std::string log = SavedLog();
    EXPECT_NE(std::string::npos, log.find(" Error: Could not open the source file \"" + source + "\"\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find(" Error: An I/O error has occurred while reading the file ")) << log;
}

}  // namespace
