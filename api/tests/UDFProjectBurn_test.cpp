// UDF and bridge (ISO 9660 + UDF) discs written end to end through the
// exported functions: a folder burned to the emulated DVD+RW, DVD-R and
// BD-RE and into image files, read back with udfinfo and udfclient (and, for
// the bridge, osirrox) and compared with the source; verification after the
// burn; a second session on a DVD+RW that continues the first; the UDF option
// records of the exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/include/QlnSDK.h"
#include "api/tests/HostBurnSupport.h"
#include "foundation/ResultCode.h"
#include "testing/filesystems/UDFPeerReaders.h"
#include "testing/support/OutsideTools.h"

namespace {

using namespace hostburn;

// ASCII names only: udfclient writes other characters in its own OSTA form.
void MakeAsciiTree(const fs::path& root)
{
    WriteFile(root / "read me.txt", "first file\n");
    WriteFile(root / "empty", "");
    WriteFile(root / "one.bin", qlntest::PatternBytes(2048, 1));
    WriteFile(root / "Folder" / "past.bin", qlntest::PatternBytes(2049, 2));
    WriteFile(root / "Folder" / "deep" / "big.bin", qlntest::PatternBytes(300000, 3));
}

struct UDFProjectBurnTest : apitest::HostTest {
    // The short UDF record of the exports.
    static void UseUDF(int revision, int partitionType = 0)
    {
        ASSERT_EQ(0, SetUDFOptions(revision, partitionType, 0, 0, 0, 0, 0));
        UDFOptionsShort stored;
        ASSERT_EQ(0, GetUDFOptions(&stored));
        EXPECT_EQ(static_cast<std::uint32_t>(revision), stored.Revision);
        EXPECT_EQ(static_cast<std::uint32_t>(partitionType), stored.PartitionType);
    }

    // A new project of type with the data options and the folder.
    void NewProject(int type, const fs::path& source, int revision)
    {
        ASSERT_EQ(0, CreateProject(type, -1));
        ASSERT_EQ(0, SetOptions(DataOptions(true)));
        UseUDF(revision);
        ASSERT_EQ(0, AddFolder(source));
    }

    // udfinfo reads the volume; udfclient copies out exactly the source.
    void ExpectUDFHolds(const std::string& image, const fs::path& expected, const std::string& revisionText)
    {
        const qlntest::ToolRun info = qlntest::RunToolOk({"udfinfo", image});
        ASSERT_TRUE(info.Ok());
        EXPECT_NE(info.out.find("udfrev=" + revisionText), std::string::npos) << info.Output();
        const std::string folder = dir / ("udfclient" + std::to_string(++copies_));
        const std::string volume = udftest::UdfclientGetVolume(image, folder);
        ASSERT_FALSE(volume.empty()) << image;
        const qlntest::ToolRun diff = qlntest::DiffTrees(expected.string(), volume);
        EXPECT_EQ(0, diff.status) << diff.Output();
    }

private:
    int copies_ = 0;
};

TEST_F(UDFProjectBurnTest, UDFAndBridgeDiscsOnEmulatedRecordersReadBackEqual)
{
    QLN_REQUIRE_TOOLS("udfinfo", "udfclient", "osirrox", "diff");
    const fs::path source = dir.Path() / "source";
    MakeAsciiTree(source);
    struct Case {
        Testing::MediumKind kind;
        int revision;
        const char* text;
    };
    for (const Case c :
         {Case{Testing::MediumKind::DvdPlusRw, 0x0201, "2.01"}, Case{Testing::MediumKind::DvdR, 0x0102, "1.02"},
          Case{Testing::MediumKind::BdRe, 0x0250, "2.50"}}) {
        for (const int type : {QLN_PROJECT_UDF, QLN_PROJECT_ISO_UDF}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " type " + std::to_string(type));
            drive->InsertMedium(c.kind);
            Start();
            NewProject(type, source, c.revision);
            BurnProject();
            const std::string image = ExportMedium("disc.iso");
            ExpectUDFHolds(image, source, c.text);
            if (type == QLN_PROJECT_ISO_UDF)
                ExpectImageHolds(image, source);
            ASSERT_EQ(0, DeInitialize());
            drive->RemoveMedium();
            events.Clear();
        }
    }
}

TEST_F(UDFProjectBurnTest, UDFAndBridgeDiscsBurnedIntoImageFilesReadBackEqual)
{
    QLN_REQUIRE_TOOLS("udfinfo", "udfclient", "osirrox", "diff");
    const fs::path source = dir.Path() / "source";
    MakeAsciiTree(source);
    for (const int type : {QLN_PROJECT_UDF, QLN_PROJECT_ISO_UDF}) {
        SCOPED_TRACE(type);
        Start(1);
        const std::string image = dir / ("image" + std::to_string(type) + ".iso");
        ASSERT_EQ(0, SetBurnDevice('#'));
        ASSERT_EQ(0, SetImageFilePath(image.c_str()));
        NewProject(type, source, 0x0250);
        BurnProject();
        EXPECT_EQ(0u, fs::file_size(image) % 2048);
        ExpectUDFHolds(image, source, "2.50");
        if (type == QLN_PROJECT_ISO_UDF)
            ExpectImageHolds(image, source);
        ASSERT_EQ(0, DeInitialize());
        events.Clear();
    }
}

// The second session imports the first: its tree holds the first session's
// files (their data stay where they are) and the new ones, and readers find
// the newest session at the disc's start.
TEST_F(UDFProjectBurnTest, ASecondSessionOnADVDPlusRWKeepsTheFirstReadable)
{
    QLN_REQUIRE_TOOLS("udfinfo", "udfclient", "diff");
    drive->InsertMedium(Testing::MediumKind::DvdPlusRw);
    Start();
    const fs::path first = dir.Path() / "first";
    MakeAsciiTree(first);
    NewProject(QLN_PROJECT_UDF, first, 0x0201);
    BurnProject();

    ASSERT_EQ(0, CreateProject(QLN_PROJECT_UDF, 0));
    FileInfo entry;
    EXPECT_EQ(0, GetFileEntry("\\Folder\\past.bin", &entry));
    // The imported volume is continued as it began: at its revision, without
    // metadata partition.
    EXPECT_EQ(Result::NotAllowed, SetUDFOptions(0x0250, 0, 0, 0, 0, 0, 0));
    UseUDF(0x0201);
    const fs::path second = dir.Path() / "second";
    WriteFile(second / "added.txt", "second session\n");
    ASSERT_EQ(0, AddSource(second / "added.txt", "\\Folder"));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    BurnProject();

    fs::copy(first, dir.Path() / "expected", fs::copy_options::recursive);
    WriteFile(dir.Path() / "expected" / "Folder" / "added.txt", "second session\n");
    ExpectUDFHolds(ExportMedium("two.iso"), dir.Path() / "expected", "2.01");
}

// UDF and bridge discs are read back through the UDF reader after the burn:
// every file of the tree is compared, and a disc that cannot be read back
// names each file whose data it could not read.
TEST_F(UDFProjectBurnTest, UDFAndBridgeDiscsAreVerifiedAfterTheBurn)
{
    const fs::path source = dir.Path() / "source";
    MakeAsciiTree(source);
    for (const int type : {QLN_PROJECT_UDF, QLN_PROJECT_ISO_UDF}) {
        for (const bool readable : {true, false}) {
            SCOPED_TRACE("type " + std::to_string(type) + (readable ? " readable" : " unreadable"));
            drive->InsertMedium(Testing::MediumKind::DvdPlusR);
            Start();
            NewProject(type, source, 0x0201);
            ProjectOptions options = DataOptions(true);
            options.VerifyAfterBurn = 1;
            ASSERT_EQ(0, SetOptions(options));
            ASSERT_EQ(0, Prepare());
            if (!readable) {
                // READ (10): every read after the burn fails
                const Testing::Fault unreadable = Testing::Fault::Always(0x28, Testing::Sense::kUnrecoveredRead);
                drive->InjectFault(unreadable);
            }
            ASSERT_EQ(0, Burn());
            ASSERT_TRUE(events.WaitForJobs(1));
            drive->ClearFaults();

            int files = 0, errors = 0;
            bool bigFileFailed = false;
            std::string done;
            for (const std::string& name : events.Names()) {
                files += name.rfind("VerifyFile ", 0) == 0;
                if (name.rfind("VerifyError ", 0) == 0) {
                    ++errors;
                    bigFileFailed |= name.find("\\Folder\\deep\\big.bin") != std::string::npos;
                }
                if (name.rfind("VerifyDone ", 0) == 0)
                    done = name;
            }
            EXPECT_EQ(5, files) << ::testing::PrintToString(events.Names());
            if (readable) {
                EXPECT_EQ(0, errors);
                EXPECT_EQ("VerifyDone 0", done);
            } else {
                EXPECT_TRUE(bigFileFailed) << ::testing::PrintToString(events.Names());
                EXPECT_EQ("VerifyDone " + std::to_string(errors), done);
            }
            ASSERT_EQ(0, DeInitialize());
            drive->RemoveMedium();
            events.Clear();
        }
    }
}

// A virtual (VAT) partition belongs on write-once media: Burn refuses it on
// a rewritable DVD or Blu-ray disc, blank or not, before anything is
// written; on DVD-R it is written.
TEST_F(UDFProjectBurnTest, AVirtualPartitionIsRefusedOnRewritableMediaAtBurn)
{
    const fs::path source = dir.Path() / "source";
    MakeAsciiTree(source);
    struct Case {
        Testing::MediumKind kind;
        int result;
    };
    for (const Case c :
         {Case{Testing::MediumKind::DvdPlusRw, Result::IncompatibleImportedSession},
          Case{Testing::MediumKind::BdRe, Result::IncompatibleImportedSession}, Case{Testing::MediumKind::DvdR, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        drive->InsertMedium(c.kind);
        Start();
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_UDF, -1));
        ASSERT_EQ(0, SetOptions(DataOptions(true)));
        UseUDF(0x0201, 1);
        ASSERT_EQ(0, AddFolder(source));
        ASSERT_EQ(0, Prepare());
        drive->ClearLog();
        EXPECT_EQ(c.result, Burn());
        if (c.result != 0) {
            for (const Testing::LoggedCommand& command : drive->GetLog())
                EXPECT_NE(0x2A, command.cdb[0]);
        } else {
            ASSERT_TRUE(events.WaitForJobs(1));
            EXPECT_EQ("", events.LastError());
        }
        ASSERT_EQ(0, DeInitialize());
        drive->RemoveMedium();
        events.Clear();
    }
}

// The option records of the exports reach the project's checks.
TEST_F(UDFProjectBurnTest, UDFOptionRecordsAreCheckedByTheProject)
{
    drive->InsertMedium(Testing::MediumKind::DvdPlusRw);
    Start();
    UDFOptionsShort shortRecord;
    EXPECT_EQ(Result::NotAllowedForBurner, GetUDFOptions(&shortRecord));  // the ISO project has none
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_UDF, -1));
    EXPECT_EQ(Result::InvalidUdfOption, SetUDFOptions(0x0102, 1, 0, 0, 0, 0, 0));
    EXPECT_EQ(Result::InvalidUdfVersion, SetUDFOptions(0x0300, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(Result::InvalidUdfOption, SetUDFOptions(0x0201, 3, 0, 0, 0, 0, 0));
    ASSERT_EQ(0, SetUDFOptions(0x0250, 2, 1, 0, 0, 0, 0));

    UDFOptionsEx full;
    std::memset(&full, 0, sizeof full);
    full.Size = 40;
    EXPECT_EQ(Result::BadParameter, GetUDFOptionsEx(&full));
    full.Size = sizeof full;
    full.FieldMask = QLN_UDF_FIELD_APPLICATION_NAME;
    std::strcpy(full.ApplicationName, "Host");
    ASSERT_EQ(0, SetUDFOptionsEx(&full));
    std::memset(&full, 0, sizeof full);
    full.Size = sizeof full;
    full.FieldMask = 0xFFFFFFFFu;
    ASSERT_EQ(0, GetUDFOptionsEx(&full));
    EXPECT_EQ(0x0250u, full.Revision);
    EXPECT_EQ(2u, full.PartitionType);
    EXPECT_EQ(1, full.WriteStreams);
    EXPECT_STREQ("Host", full.ApplicationName);
    // The bridge takes ISO 9660 settings too; UDF and ISO+UDF have no DVD-Video record.
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO_UDF, -1));
    ISOInfoEx iso;
    EXPECT_EQ(0, GetISOInfoEx(&iso));
    DVDVideoOptions video;
    EXPECT_EQ(Result::NotAllowedForBurner, GetDVDVideoOptions(&video));
}

}  // namespace
