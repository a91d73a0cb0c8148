// Data discs written end to end through the exported functions: a folder
// tree burned to emulated recorders and to the image recorder, read back
// with osirrox and compared with diff; a second session appended to a disc
// whose first one was imported; erasing; and the events a burn reports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/HostBurnSupport.h"
#include "devices/media/DiscStructure.h"
#include "foundation/ResultCode.h"
#include "projects/core/ProjectFactory.h"
#include "projects/core/SideInterfaces.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace hostburn;

struct BurnExportsTest : apitest::HostTest {
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("osirrox");
        HostTest::SetUp();
    }
};

// A recorder whose closing reports two fractions before it ends.
struct ClosingProgressTest : BurnExportsTest {
    ClosingProgressTest()
    {
        Testing::DriveModel model;
        model.progressSteps = 6;
        UseModel(model);
    }
};

TEST_F(ClosingProgressTest, AFolderBurnedToEmulatedRecordersReadsBackEqual)
{
    for (Testing::MediumKind kind : {Testing::MediumKind::DvdPlusR, Testing::MediumKind::CdR}) {
        SCOPED_TRACE(static_cast<int>(kind));
        drive->InsertMedium(kind);
        Start();
        const fs::path source = dir.Path() / ("source" + std::to_string(static_cast<int>(kind)));
        MakeTree(source);
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
        ASSERT_EQ(0, SetOptions(DataOptions(true)));
        ASSERT_EQ(0, AddFolder(source));
        BurnProject();

        // JobDone comes last, after the burn's own report. The bytes written
        // rise to the total; the progress rises to 100 percent and never goes
        // back, and the closing of the disc moves it on after all data are
        // written.
        const std::vector<std::string> names = events.Names();
        ASSERT_EQ((std::vector<std::string>{"BurnDone", "JobDone"}), names);
        const std::vector<double> bytes = events.BytesWritten();
        const std::vector<float> progress = events.Progress();
        ASSERT_FALSE(bytes.empty());
        for (std::size_t i = 1; i < bytes.size(); ++i) {
            EXPECT_LE(bytes[i - 1], bytes[i]) << ::testing::PrintToString(bytes);
            EXPECT_LE(progress[i - 1], progress[i]) << ::testing::PrintToString(progress);
        }
        EXPECT_GT(events.BytesTotal(), 70000.0);
        EXPECT_EQ(events.BytesTotal(), bytes.back());
        EXPECT_FLOAT_EQ(100.0f, progress.back());
        // Once all data are written the closing still moves the progress
        // on before it reaches 100.
        const auto written = std::find(bytes.begin(), bytes.end(), events.BytesTotal()) - bytes.begin();
        EXPECT_TRUE(std::any_of(progress.begin() + written, progress.end(), [&](float p) {
            return p > progress[written] && p < 100.0f;
        })) << ::testing::PrintToString(progress);

        ExpectImageHolds(ExportMedium("disc.iso"), source);
        ASSERT_EQ(0, DeInitialize());
        drive->RemoveMedium();
        events.Clear();
    }
}

TEST_F(BurnExportsTest, AFolderBurnedToTheImageRecorderReadsBackEqual)
{
    Start(1);
    const fs::path source = dir.Path() / "source";
    MakeTree(source);
    const std::string image = dir / "image.iso";
    ASSERT_EQ(0, SetBurnDevice('#'));
    ASSERT_EQ(0, SetImageFilePath(image.c_str()));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, AddFolder(source));
    BurnProject();
    EXPECT_EQ(0u, fs::file_size(image) % 2048);
    ExpectImageHolds(image, source);
}

// Written disc at once (session at once and raw, the options' write method)
// to the emulated CD-R and to a BIN/CUE image: the same checks as track at
// once, and the BIN's cue sheet read by libcdio and split by bchunk.
TEST_F(BurnExportsTest, AFolderBurnedDiscAtOnceReadsBackEqual)
{
    QLN_REQUIRE_TOOLS("cd-info", "bchunk");
    for (const int method : {QLN_WRITE_DAO, QLN_WRITE_DAO96}) {
        SCOPED_TRACE(method);
        const fs::path source = dir.Path() / ("source" + std::to_string(method));
        MakeTree(source);

        drive->InsertMedium(Testing::MediumKind::CdR);
        Start();
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
        ProjectOptions options = DataOptions(true);
        options.WriteMethod = method;
        ASSERT_EQ(0, SetOptions(options));
        ASSERT_EQ(0, AddFolder(source));
        BurnProject();
        ExpectImageHolds(ExportMedium("disc" + std::to_string(method) + ".iso"), source);
        ASSERT_EQ(0, DeInitialize());
        drive->RemoveMedium();
        events.Clear();

        // A ".cue" path names the BIN beside it.
        Start(1);
        const std::string base = dir / ("image" + std::to_string(method));
        ASSERT_EQ(0, SetBurnDevice('#'));
        ASSERT_EQ(0, SetImageFilePath((base + ".cue").c_str()));
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
        ASSERT_EQ(0, SetOptions(options));
        ASSERT_EQ(0, AddFolder(source));
        BurnProject();
        const qlntest::ToolRun info = qlntest::RunToolOk(
                {"cd-info", "--no-header", "--no-device-info", "--no-cddb", "--cue-file", base + ".cue"});
        ASSERT_TRUE(info.Ok());
        EXPECT_NE(info.out.find("  1: 00:02:00  000000 data"), std::string::npos) << info.Output();
        EXPECT_NE(info.out.find("ISO 9660: "), std::string::npos) << info.Output();
        // bchunk gives the track's user data.
        ASSERT_TRUE(qlntest::RunToolOkIn(dir.Path(), {"bchunk", base + ".bin", base + ".cue", base + "-track"}).Ok());
        ExpectImageHolds(base + "-track01.iso", source);
        ASSERT_EQ(0, DeInitialize());
        events.Clear();
    }
}

// A second session continues the first one: its tree is the first one's
// with the new files, and the first session's files keep their data.
TEST_F(BurnExportsTest, ASecondSessionContinuesTheImportedOne)
{
    drive->InsertMedium(Testing::MediumKind::CdR);
    Start();
    const fs::path first = dir.Path() / "first";
    MakeTree(first);
    ASSERT_EQ(0, SetOptions(DataOptions(false)));
    ASSERT_EQ(0, AddFolder(first));
    BurnProject();

    EXPECT_EQ(Result::BadParameter, CreateProject(QLN_PROJECT_ISO, 5));  // the disc has one session

    // A project that would compress its files cannot continue a session of
    // plain files; the same project without compression can.
    NewSDK::Quillon& session = *NewSDK::GetQuillon();
    std::unique_ptr<Projects::IProject> probe = CreateProjectByType(QLN_PROJECT_ISO, session.GetCallBacks());
    ASSERT_EQ(0, probe->ResetOptions());
    EXPECT_EQ(0, session.CheckSessionCompatibility(*probe, 0, false));
    CompressEncrypt compress{1, 5, QLN_UNSET_BYTE, nullptr};
    ASSERT_EQ(0, dynamic_cast<Projects::ISupportCompressEncrypt&>(*probe).SetCompressEncrypt(compress));
    EXPECT_EQ(Result::CompressionConflict, session.CheckSessionCompatibility(*probe, 0, false));
    EXPECT_EQ(Result::CompressionConflict, session.CheckSessionCompatibility(*probe, 1, true));
    EXPECT_EQ(0, session.CheckSessionCompatibility(*probe, -1, true));

    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, 0));
    ProjectOptions options;
    ASSERT_EQ(0, GetOptions(&options));
    EXPECT_NE(1, options.AutoErase);  // a continued disc is never erased
    FileInfo entry;
    EXPECT_EQ(0, GetFileEntry("\\read me.txt", &entry));
    const fs::path second = dir.Path() / "second";
    WriteFile(second / "added.txt", "second session\n");
    ASSERT_EQ(0, AddSource(second / "added.txt", "\\Gr\xC3\xBC\xC3\x9F"
                                                 "e"));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    BurnProject();

    fs::copy(first, dir.Path() / "expected", fs::copy_options::recursive);
    WriteFile(dir.Path() / "expected" /
                      "Gr\xC3\xBC\xC3\x9F"
                      "e" /
                      "added.txt",
              "second session\n");
    ASSERT_EQ(2, drive->GetMedium()->GetSessions().size());
    const std::uint32_t start = static_cast<std::uint32_t>(drive->GetMedium()->GetTracks()[1].start);
    ExpectImageHolds(ExportMedium("two.iso"), dir.Path() / "expected", start);
}

// A session without a file system the project writes is not continued,
// and the current project stays.
TEST_F(BurnExportsTest, ASessionOfAnotherKindIsNotImported)
{
    drive->InsertMedium(Testing::MediumKind::CdR);
    Start();
    const std::string raw = dir / "raw.img";
    WriteFile(raw, qlntest::PatternBytes(40 * 2048, 7));
    ASSERT_EQ(0, BurnISO(raw.c_str(), DataOptions(false)));
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_EQ("", events.LastError());

    const std::string kept = dir / "kept.txt";
    WriteFile(kept, "kept\n");
    ASSERT_EQ(0, AddSource(kept));
    EXPECT_EQ(Result::IncompatibleImportedSession, CreateProject(QLN_PROJECT_ISO, 0));
    FileInfo entry;
    EXPECT_EQ(0, GetFileEntry("\\kept.txt", &entry));
    // A new disc is no continuation: nothing to check.
    EXPECT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
}

TEST_F(BurnExportsTest, ARewritableDiscIsErasedFirstOrByItself)
{
    drive->InsertMedium(Testing::MediumKind::CdRw);
    Start();
    const fs::path source = dir.Path() / "source";
    MakeTree(source);
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, AddFolder(source));
    BurnProject();

    // The disc now holds a closed session: with automatic erasing on, the
    // burn blanks it first.
    drive->ClearLog();
    ProjectOptions options = DataOptions(true);
    options.AutoErase = 1;
    ASSERT_EQ(0, SetOptions(options));
    BurnProject();
    bool blanked = false;
    for (const Testing::LoggedCommand& command : drive->GetLog())
        blanked = blanked || command.cdb[0] == 0xA1;
    EXPECT_TRUE(blanked);
    ExpectImageHolds(ExportMedium("rewritten.iso"), source);

    // An erase job reports EraseDone, then the job's BurnDone and JobDone.
    events.Clear();
    ASSERT_EQ(0, Erase(1, 0));
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_EQ((std::vector<std::string>{"EraseDone", "BurnDone", "JobDone"}), events.Names());
    EXPECT_EQ("", events.LastError());
    EXPECT_EQ(Testing::DiscStatus::Empty, drive->GetMedium()->GetDiscStatus());
}

// The image recorder's blank disc (no file at the path) erased: the job
// takes the image, but one nothing was written into is not left behind,
// and a burn to the path follows.
TEST_F(BurnExportsTest, ErasingTheImageRecordersBlankDiscLeavesNoFile)
{
    Start(true);
    const std::string image = dir.Path("erased.iso");
    UseImageRecorder(image);
    events.Clear();
    const int erased = Erase(1, 0);
    if (erased == 0) {
        ASSERT_TRUE(events.WaitForJobs(1));
        EXPECT_EQ("", events.LastError());
    }
    EXPECT_FALSE(std::filesystem::exists(image)) << erased;
    ASSERT_EQ(0, apitest::AddSource(dir.Write("one.txt", "one\n")));
    BurnProject();
    EXPECT_TRUE(std::filesystem::exists(image));
}

// What a host that acts on BurnDone at once finds at the image path: its
// BurnDone callback looks there. Nothing there: a burn to the path meets no
// 12; a file it can lock: none meets 183.
struct BurnDoneProbe {
    enum Found { kNotTold, kNothing, kLockable, kLocked };

    explicit BurnDoneProbe(std::string image) : path(std::move(image))
    {
        EXPECT_EQ(0, SetBurnDoneEventCallback(&BurnDoneProbe::OnBurnDone, this));
    }

    static void OnBurnDone(const char*, void* self)
    {
        auto* probe = static_cast<BurnDoneProbe*>(self);
        probe->found = kNothing;
        const int descriptor = open(probe->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor >= 0) {
            probe->found = flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? kLockable : kLocked;
            close(descriptor);
        }
    }

    std::string path;
    std::atomic<Found> found{kNotTold};
};

// A failed burn is told once its clean-up is done: when BurnDone comes, a
// new image it made is gone and a continued BD-R image is no longer locked,
// and the next burn to the path works at once. The burns fail on a source
// file removed after Prepare.
TEST_F(BurnExportsTest, AHostActingOnBurnDoneFindsTheFailedBurnCleanedUp)
{
    Start(true);
    const fs::path source = dir.Path() / "source";
    const struct {
        const char* name;
        int project;
        const char* image;
        BurnDoneProbe::Found found;
    } cases[] = {
            {"a new ISO image", QLN_PROJECT_ISO, "new.iso", BurnDoneProbe::kNothing},
            {"a continued BD-R image", QLN_PROJECT_BLURAY, "disc.img", BurnDoneProbe::kLockable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = dir.Path(c.image);
        UseImageRecorder(image);
        MakeTree(source);
        ASSERT_EQ(0, CreateProject(c.project, -1));
        ASSERT_EQ(0, SetOptions(DataOptions(true)));
        ASSERT_EQ(0, AddFolder(source));
        fs::path gone = source / "one.bin";
        if (c.project == QLN_PROJECT_BLURAY) {
            ASSERT_EQ(0, SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0));
            BurnProject();
            ASSERT_EQ(0, CreateProject(c.project, 0));
            gone = dir.Path() / "added" / "late.bin";
            WriteFile(gone, qlntest::PatternBytes(300000, 4));
            ASSERT_EQ(0, AddFolder(dir.Path("added")));
            ASSERT_EQ(0, SetOptions(DataOptions(true)));
        }
        ASSERT_EQ(0, Prepare());
        const std::string kept = ScratchDir::ReadAll(gone);
        ASSERT_TRUE(fs::remove(gone));
        BurnDoneProbe probe(image);
        events.Clear();
        ASSERT_EQ(0, Burn());
        ASSERT_TRUE(events.WaitForJobs(1));
        EXPECT_EQ(c.found, probe.found.load());
        events.Register();
        WriteFile(gone, kept);
        BurnProject();
    }
}

// A job that a recorder fails names it as the error device; one whose
// source data cannot be read names none.
TEST_F(BurnExportsTest, TheRecorderThatFailsABurnIsTheErrorDevice)
{
    drive->InsertMedium(Testing::MediumKind::CdR);
    Start();
    const fs::path source = dir.Path() / "source";
    MakeTree(source);
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, AddFolder(source));
    char name[16] = {};

    ASSERT_EQ(0, Prepare());
    const fs::path big = source /
                         "Gr\xC3\xBC\xC3\x9F"
                         "e" /
                         "deep" / "big.bin";
    ASSERT_TRUE(fs::remove(big));
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_NE("", events.LastError());
    ASSERT_EQ(0, GetErrorDeviceName(name, sizeof name));
    EXPECT_STREQ("", name);

    MakeTree(source);
    drive->RemoveMedium();
    drive->InsertMedium(Testing::MediumKind::CdR);
    // write error
    const Testing::Fault refused = Testing::Fault::Always(0x2A, {0x03, 0x0C, 0x00});
    drive->InjectFault(refused);
    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(2));
    drive->ClearFaults();
    char text[256] = {};
    int length = sizeof text;
    ASSERT_EQ(0, GetText(Result::SenseWriteError, text, &length));
    EXPECT_EQ(std::string(text), events.LastError());
    ASSERT_EQ(0, GetErrorDeviceName(name, sizeof name));
    EXPECT_STREQ("D:", name);
}

// Verification after a burn reaches the host through the exported
// callbacks, in order after BurnDone; a test burn skips it; SetVerify and
// GetVerify need a running job.
TEST_F(BurnExportsTest, VerificationAfterABurnReportsThroughTheCallbacks)
{
    drive->InsertMedium(Testing::MediumKind::CdR);
    Start();
    std::uint8_t flag = 7;
    EXPECT_EQ(1, SetVerify(1));
    EXPECT_EQ(1, GetVerify(&flag));
    EXPECT_EQ(255, flag);
    const fs::path source = dir.Path() / "source";
    WriteFile(source / "a.txt", "verified\n");
    WriteFile(source / "sub" / "b.bin", qlntest::PatternBytes(9000, 3));
    ProjectOptions options = DataOptions(true);
    options.VerifyAfterBurn = 1;
    options.TestBurn = 1;
    ASSERT_EQ(0, SetOptions(options));
    ASSERT_EQ(0, AddFolder(source));
    BurnProject();
    EXPECT_EQ((std::vector<std::string>{"BurnDone", "JobDone"}), events.Names());

    // A real burn whose disc cannot be read back: every file is named.
    events.Clear();
    drive->RemoveMedium();
    drive->InsertMedium(Testing::MediumKind::CdR);
    options.TestBurn = 0;
    ASSERT_EQ(0, SetOptions(options));
    ASSERT_EQ(0, Prepare());
    // READ (10): every read after the burn fails
    const Testing::Fault unreadable = Testing::Fault::Always(0x28, Testing::Sense::kUnrecoveredRead);
    drive->InjectFault(unreadable);
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));
    drive->ClearFaults();
    // The recorder is named by its device ID ("emulated:" and the number the
    // process gave the recorder).
    const std::vector<std::string> names = events.Names();
    ASSERT_GT(names.size(), 2u);
    const std::string recorder = names[2].substr(11, names[2].find('\\') - 11);
    EXPECT_EQ(0u, recorder.rfind("emulated:", 0)) << recorder;
    EXPECT_EQ(
            (std::vector<std::string>{"BurnDone", "StartVerify", "VerifyFile " + recorder + "\\a.txt",
                                      "VerifyError " + recorder + "\\a.txt", "VerifyFile " + recorder + "\\sub\\b.bin",
                                      "VerifyError " + recorder + "\\sub\\b.bin", "VerifyDone 2", "JobDone"}),
            names);
}

// The verification after a burn to the image recorder reads the image back
// as a disc in a drive is read, whatever the image: every file is named (the
// image recorder has no name of its own before the path) and compared, for
// an ISO image, a BIN through its cue sheet and a UDF image under an
// extension no image reader knows. An abort during a verification is told
// as a finding, VerifyError with an empty name and the abort's text, which
// VerifyDone counts: an aborted verification never reports 0.
TEST_F(BurnExportsTest, TheVerificationReadsTheImageBackAndCountsAnAbort)
{
    drive->InsertMedium(Testing::MediumKind::CdR);
    Start(true);
    const fs::path source = dir.Path() / "source";
    WriteFile(source / "a.txt", "verified\n");
    WriteFile(source / "sub" / "b.bin", qlntest::PatternBytes(9000, 3));
    const struct {
        int type;
        const char* image;
    } images[] = {{QLN_PROJECT_ISO, "disc.iso"}, {QLN_PROJECT_ISO, "disc.bin"}, {QLN_PROJECT_UDF, "disc.udf"}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.image);
        UseImageRecorder(dir.Path(image.image));
        ASSERT_EQ(0, CreateProject(image.type, -1));
        ProjectOptions options = DataOptions(true);
        options.VerifyAfterBurn = 1;
        ASSERT_EQ(0, SetOptions(options));
        ASSERT_EQ(0, AddFolder(source));
        BurnProject();
        EXPECT_EQ((std::vector<std::string>{"BurnDone", "StartVerify", "VerifyFile \\a.txt", "VerifyFile \\sub\\b.bin",
                                            "VerifyDone 0", "JobDone"}),
                  events.Names());
    }

    // An abort at the verification's first read from "D".
    std::vector<std::string> errors;
    ASSERT_EQ(0, SetVerifyErrorEventCallback(
                         [](const char* name, const char* text, void* found) {
                             static_cast<std::vector<std::string>*>(found)->push_back(std::string(name) + ": " + text);
                         },
                         &errors));
    ASSERT_EQ(0, SetBurnDevice('D'));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
    ProjectOptions options = DataOptions(true);
    options.VerifyAfterBurn = 1;
    ASSERT_EQ(0, SetOptions(options));
    ASSERT_EQ(0, AddFolder(source));
    // Only the verification's reads: those of the job's thread (the one that
    // wrote) once it has written. The library's watch over the drives may
    // read "D" too (holding its own lock) until the job takes the drive, and
    // StartVerify reaches the host on the event thread, maybe after the
    // verification's reads: its first read waits for it.
    std::atomic<std::thread::id> writer{};
    std::atomic<bool> aborted{false};
    drive->SetWriteHook([&] { writer.store(std::this_thread::get_id()); });
    drive->SetReadHook([&] {
        if (writer.load() == std::this_thread::get_id() && !aborted.exchange(true)) {
            EXPECT_TRUE(events.WaitForEvent("StartVerify"));
            EXPECT_EQ(0, Abort());
        }
    });
    BurnProject();
    drive->SetReadHook({});
    drive->SetWriteHook({});
    EXPECT_TRUE(aborted.load());
    const std::vector<std::string> names = events.Names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ("VerifyDone 1", names[names.size() - 2]) << ::testing::PrintToString(names);
    EXPECT_EQ(std::vector<std::string>{": " + apitest::ResultText(Result::AbortedByUser)}, errors);
}

}  // namespace
