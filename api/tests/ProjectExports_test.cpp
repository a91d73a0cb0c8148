// The project, file and job exports: the checks they make in front of the
// project (argument codes, 1 without a project, what works while a job runs), the
// refusals of Prepare, Burn and Erase for recorders and media that cannot
// take the job, an image file burned as it is, and the DVD-Video folder test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/BlockingTask.h"
#include "api/tests/HostBurnSupport.h"
#include "api/tests/HostRig.h"
#include "foundation/ResultCode.h"
#include "projects/iso/ISOProject.h"
#include "testing/MediumImage.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

using qlntest::WriteFile;

// Fields not set here stay zero, among them Name, which leaves the entry its source's file name.
// The record holds the caller's pointers, so the strings must live until the export returns.
AddFileParams FileParams(const char* source, const char* destination, int placement = 0)
{
    AddFileParams params;
    std::memset(&params, 0, sizeof params);
    params.SourcePath = source;
    params.Destination = destination;
    params.Placement = placement;
    return params;
}

// The folder's content goes to the root of the project, subfolders included. The default
// attributes leave out bit 0x08, which on its own is refused.
AddDirParams DirParams(const char* source, int attributes = 0x37, int placement = 0)
{
    AddDirParams params;
    std::memset(&params, 0, sizeof params);
    params.SourcePath = source;
    params.Destination = "\\";
    params.Attributes = attributes;
    params.Recursive = 1;
    params.Placement = placement;
    return params;
}

// SetUp does not start the session: each test does, because some must first take the recorder
// away, insert a medium or choose the project factory, and these have to be in place when the
// session begins.
struct ProjectExportsTest : apitest::HostTest {
    std::string file;

    void SetUp() override
    {
        // The exports work on one session for the whole process. One left by an earlier test would
        // bring its project along, so the test stops here instead.
        ASSERT_EQ(nullptr, NewSDK::GetQuillon());
        file = dir / "file.txt";
        // Five bytes, the size that the tree test reads back.
        WriteFile(file, "data\n");
    }
};

TEST_F(ProjectExportsTest, ArgumentsAreCheckedInFrontOfTheProject)
{
    Start();
    // The calls in the table capture these strings by reference and take their c_str() when they
    // run, so the strings must outlive the table.
    const std::string folder = dir.Path().string();
    const std::string missing = dir / "missing";
    struct Case {
        const char* what;
        int expected;
        std::function<int()> call;
    };
    // A destination starts with a backslash, has no colon and names an existing folder. The code
    // for a missing source depends on the export: AddFile answers BadParameter, AddDir
    // InvalidSourcePath.
    const std::vector<Case> cases = {
            {"AddFile missing source", Result::BadParameter,
             [&] { return AddFile(FileParams(missing.c_str(), "\\")); }},
            {"AddFile null source", Result::BadParameter, [&] { return AddFile(FileParams(nullptr, "\\")); }},
            {"AddFile relative destination", Result::InvalidDestinationPath,
             [&] { return AddFile(FileParams(file.c_str(), "docs")); }},
            {"AddFile colon", Result::InvalidDestinationPath,
             [&] { return AddFile(FileParams(file.c_str(), "\\a:b")); }},
            {"AddFile placement 3", Result::BadParameter, [&] { return AddFile(FileParams(file.c_str(), "\\", 3)); }},
            {"AddFile unknown folder", Result::InvalidDestinationPath,
             [&] { return AddFile(FileParams(file.c_str(), "\\nowhere")); }},
            {"AddDir missing source", Result::InvalidSourcePath, [&] { return AddDir(DirParams(missing.c_str())); }},
            {"AddDir volume label bit only", Result::BadParameter,
             [&] { return AddDir(DirParams(folder.c_str(), 0x08)); }},
            {"AddDir placement -1", Result::BadParameter, [&] { return AddDir(DirParams(folder.c_str(), 0x37, -1)); }},
            {"CreateDir blanks", Result::BadParameter,
             [] {
                 // Trailing blanks are cut from a name, so nothing would be left of this one.
                 return CreateDir(CreateDirParams{"   ", "\\", {}});
             }},
            {"CreateDir slash", Result::BadParameter,
             [] {
                 return CreateDir(CreateDirParams{"a/b", "\\", {}});
             }},
            {"CreateDir bad parent", Result::InvalidDestinationPath,
             [] {
                 // The parent lacks the leading backslash and has an empty part between x and y.
                 return CreateDir(CreateDirParams{"a", "x\\\\y", {}});
             }},
            {"RemoveFile bad name", Result::BadParameter,
             [] {
                 return RemoveFile(RemoveFileParams{"a*b", "\\", {}});
             }},
            {"RemoveFile bad folder", Result::InvalidDestinationPath,
             [] {
                 return RemoveFile(RemoveFileParams{"a", "a:", {}});
             }},
            {"RemoveDir bad path", Result::InvalidDestinationPath,
             [] {
                 return RemoveDir(RemoveDirParams{"nope", {}});
             }},
            {"GetProjectType null", Result::BadParameter, [] { return GetProjectType(nullptr); }},
            {"GetFileEntry null", Result::BadParameter, [] { return GetFileEntry(nullptr, nullptr); }},
            {"SetFileUserParam null", Result::BadParameter, [] { return SetFileUserParam(nullptr, 1); }},
            {"SetFileTimes null", Result::BadParameter, [] { return SetFileTimes("\\x", nullptr, nullptr, nullptr); }},
            {"GetWriteCDTextInUnicode null", Result::BadParameter, [] { return GetWriteCDTextInUnicode(nullptr); }},
            {"SetRAWStructure null", Result::BadParameter, [] { return SetRAWStructure(nullptr, 1); }},
            {"BurnISO null", Result::BadParameter, [] { return BurnISO(nullptr, ProjectOptions{}); }},
            {"CreateProject 11", Result::BadParameter, [] { return CreateProject(QLN_PROJECT_TYPE_COUNT, -1); }},
            {"GetMpegCount of an ISO project", Result::NotAllowed, [] { return GetMpegCount(); }},
            {"StopMpegAction of an ISO project", Result::NotAllowed, [] { return StopMpegAction(); }},
            {"Abort without a job", Result::NotAllowed, [] { return Abort(); }},
    };
    // All rows run against the same session and project, so a call that changed something in spite
    // of its refusal would show in the checks at the end.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.call()) << c.what;

    AudioFileProperty property;
    // With every other field zero, the pause alone decides between the two answers below.
    std::memset(&property, 0, sizeof property);
    property.Pause = -1;
    EXPECT_EQ(Result::BadParameter, SetAudioFileProperty(property));  // before the project is asked
    property.Pause = 0;
    EXPECT_EQ(Result::NotAllowedForBurner, SetAudioFileProperty(property));  // an ISO project has no audio tracks
    EXPECT_EQ(Result::NotAllowedForBurner, SetWriteCDTextInUnicode(1));
    // Starts at 7, so the 0 checked afterwards shows that the export writes the flag even when the
    // project refuses.
    uint8_t flag = 7;
    EXPECT_EQ(Result::NotAllowedForBurner, GetWriteCDTextInUnicode(&flag));
    EXPECT_EQ(0, flag);
    // A valid pointer gets past the argument check that stopped the null in the table; this
    // refusal is the project's own.
    RAWTrackEntry entry{};
    EXPECT_EQ(Result::NotAllowedForBurner, SetRAWStructure(&entry, 1));

    // The refused calls left the default project empty.
    int type = -5;
    // The start value -5 shows that the type was written. It is still ISO, so the refused
    // CreateProject did not replace the project.
    EXPECT_EQ(0, GetProjectType(&type));
    EXPECT_EQ(QLN_PROJECT_ISO, type);
    FileInfo info;
    // InvalidSourcePath is also the answer for a path that is not in the project's tree, and the
    // tests below use it to show that an entry is gone.
    EXPECT_EQ(Result::InvalidSourcePath, GetFileEntry("\\file.txt", &info));
}

TEST_F(ProjectExportsTest, TheTreeThroughTheExports)
{
    Start();
    ASSERT_EQ(0, CreateDir(CreateDirParams{"docs  ", "\\\\", {}}));  // trailing blanks cut, "\\" is the root
    // A folder may be given with or without a backslash at its end: this call and the next one
    // reach the same docs folder.
    ASSERT_EQ(0, AddFile(FileParams(file.c_str(), "\\docs\\")));
    AddFileParams renamed = FileParams(file.c_str(), "\\docs");
    // Name overrides the source's file name, so one source file can stand in the folder as two
    // entries. Its trailing blanks are cut as for a folder.
    renamed.Name = "second.txt  ";
    ASSERT_EQ(0, AddFile(renamed));
    // The entry is named by its full path, the new name without one: a rename stays within the
    // folder.
    ASSERT_EQ(0, RenameFile(RenameParams{"\\docs\\file.txt", "first.txt", {}}));

    FileInfo info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(0, GetFileEntry("\\docs\\second.txt", &info));
    EXPECT_STREQ("second.txt", info.name);
    // EXPECT_EQ takes its arguments by reference, and a reference cannot bind to a packed field;
    // hence the local copy here and for userValue.
    const std::uint64_t size = info.size;  // packed fields are copied out
    EXPECT_EQ(5u, size);
    EXPECT_STREQ(file.c_str(), info.sourcePath);

    // The two times differ in every field, so a mix-up of created and modified would fail the
    // comparisons below, which cover all six bytes of each.
    const FileDateTime created{100, 1, 2, 3, 4, 5};
    const FileDateTime modified{124, 6, 7, 8, 9, 10};
    ASSERT_EQ(0, SetFileTimes("\\docs\\first.txt", &created, &modified, &modified));
    ASSERT_EQ(0, SetFileUserParam("\\docs\\first.txt", 77));
    ASSERT_EQ(0, GetFileEntry("\\docs\\first.txt", &info));
    EXPECT_EQ(0, std::memcmp(info.modified, &modified, 6));
    EXPECT_EQ(0, std::memcmp(info.created, &created, 6));
    const std::uint32_t userValue = info.userValue;
    EXPECT_EQ(77u, userValue);

    // RemoveFile takes name and folder apart, whereas RemoveDir further down takes one path.
    ASSERT_EQ(0, RemoveFile(RemoveFileParams{"second.txt", "\\docs", {}}));
    EXPECT_EQ(Result::InvalidSourcePath, GetFileEntry("\\docs\\second.txt", &info));
    // Renaming a folder takes its content along: first.txt answers under the new path.
    ASSERT_EQ(0, RenameDir(RenameParams{"\\docs", "papers", {}}));
    EXPECT_EQ(0, GetFileEntry("\\papers\\first.txt", &info));
    // The folder still holds first.txt, so a folder need not be empty to be removed.
    ASSERT_EQ(0, RemoveDir(RemoveDirParams{"\\papers", {}}));
    EXPECT_EQ(Result::InvalidSourcePath, GetFileEntry("\\papers", &info));

    // The content is added, not the folder itself, so the file lies directly under the root.
    ASSERT_EQ(0, AddDir(DirParams(dir.Path().string().c_str())));
    EXPECT_EQ(0, GetFileEntry("\\file.txt", &info));
    EXPECT_EQ(0, ClearAll());
    EXPECT_EQ(Result::InvalidSourcePath, GetFileEntry("\\file.txt", &info));

    // Without a project.
    ASSERT_EQ(0, DeleteProject());
    // GetProjectType is the exception among these calls: without a project it succeeds and answers
    // QLN_PROJECT_NONE, while the others are refused.
    int type = 5;
    EXPECT_EQ(0, GetProjectType(&type));
    EXPECT_EQ(QLN_PROJECT_NONE, type);
    EXPECT_EQ(Result::NotAllowed, AddFile(FileParams(file.c_str(), "\\")));
    EXPECT_EQ(Result::NotAllowed, ClearAll());
    EXPECT_EQ(Result::NotAllowed, Prepare());
    EXPECT_EQ(Result::NotAllowed, Burn());
    EXPECT_EQ(Result::NotAllowed, GetMpegCount());
    // Deleting the project does not end the session, and a new project can follow.
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
}

// While a job runs (the exports that answer 27 then are BusyExports_test's
// table) the general options reach the project, and Abort ends the job.
TEST_F(ProjectExportsTest, DuringAJobTheOptionsReachTheProjectAndAbortEndsIt)
{
    Start();
    drive->InsertMedium(Testing::MediumKind::CdR);
    ASSERT_EQ(0, AddFile(FileParams(file.c_str(), "\\")));
    NewSDK::Quillon& session = *NewSDK::GetQuillon();
    // Shared by the test and the job, so the test can still ask it about the abort once the job is
    // over.
    auto control = std::make_shared<apitest::BlockingTask::Control>();
    // The job keeps running until it is aborted, so the calls below are sure to fall within it.
    ASSERT_EQ(0, apitest::StartBlockingJob(session, control));

    FileInfo info;
    ProjectOptions options{};
    // The general options reach the project during a job.
    EXPECT_EQ(0, GetOptions(&options));
    // The options go back as they were read: what counts is the code 0 during a job, not a change
    // of value.
    EXPECT_EQ(0, SetOptions(options));
    // The Video CD item operations do not wait for the job.
    EXPECT_EQ(Result::NotAllowed, GetMpegCount());
    int type = -1;
    EXPECT_EQ(0, GetProjectType(&type));
    EXPECT_EQ(QLN_PROJECT_ISO, type);

    // Abort only asks the job to stop. The end has to be waited for before the control is read,
    // and before the second Abort can find no job to end.
    EXPECT_EQ(0, Abort());
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_TRUE(control->WasAborted());
    EXPECT_EQ(Result::NotAllowed, Abort());
    // The aborted job leaves the project as it was, with the file added before it.
    EXPECT_EQ(0, GetFileEntry("\\file.txt", &info));
}

TEST_F(ProjectExportsTest, RecordersAndMediaThatCannotTakeTheJob)
{
    Start();
    // With a file in the project, the refusals below can come just from the recorder and its
    // medium.
    ASSERT_EQ(0, AddFile(FileParams(file.c_str(), "\\")));
    char name[16];

    // No medium: 23, and the recorder is named.
    EXPECT_EQ(Result::NoMedium, Prepare());
    // The name belongs to the refusal just made, so it is read before the next call.
    ASSERT_EQ(0, GetErrorDeviceName(name, sizeof name));
    EXPECT_EQ('D', name[0]);
    EXPECT_EQ(Result::NoMedium, Burn());
    EXPECT_EQ(Result::NoMedium, Erase(1, 0));

    // A pressed disc cannot be written: 21; a CD-R cannot be erased: 24.
    drive->InsertMedium(Testing::MediumKind::CdRom);
    EXPECT_EQ(Result::DiscNotWritable, Prepare());
    ASSERT_EQ(0, GetErrorDeviceName(name, sizeof name));
    EXPECT_EQ('D', name[0]);
    EXPECT_EQ(Result::DiscNotWritable, Burn());
    // The drive holds one medium at a time: the pressed disc goes out before the CD-R comes in.
    drive->RemoveMedium();
    drive->InsertMedium(Testing::MediumKind::CdR);
    EXPECT_EQ(Result::DiscNotErasable, Erase(1, 0));
    // The CD-R that Erase refused is accepted for writing, so that refusal concerned erasing alone
    // and left nothing behind.
    EXPECT_EQ(0, Prepare());
}

TEST_F(ProjectExportsTest, WithoutABurnRecorderNothingIsPreparedOrBurned)
{
    // This has to come before Start, so that the session begins without a recorder. The answer is
    // then NotAllowed and not NoMedium, which needs a drive that is empty.
    backend->Remove(node);
    Start();
    ASSERT_EQ(0, AddFile(FileParams(file.c_str(), "\\")));
    EXPECT_EQ(Result::NotAllowed, Prepare());
    EXPECT_EQ(Result::NotAllowed, Burn());
    EXPECT_EQ(Result::NotAllowed, Erase(1, 0));
}

// An ISO 9660 project that writes CDs only.
class CDOnlyProject : public Projects::ISOProject {
public:
    using ISOProject::ISOProject;
    // Takes the place of the ISO project's own answer about a medium; everything else is
    // inherited, so a refusal in the test below comes from this line.
    int IsMediumSupported(MediumType medium) override { return medium.IsCD() ? 1 : 0; }
};

// The session calls this to make a project of a given type. A null pointer means that the factory
// has none of its own for that type.
std::unique_ptr<Projects::IProject> MakeCDOnlyProject(int type, CallBacks* events)
{
    if (type != QLN_PROJECT_ISO)
        return nullptr;
    return std::make_unique<CDOnlyProject>(events);
}

TEST_F(ProjectExportsTest, AMediumTheProjectDoesNotTakeAnswers22)
{
    drive->InsertMedium(Testing::MediumKind::DvdPlusR);
    // Started directly and not through Start(), so the factory can be passed along. The session's
    // first project comes from it, and AddFile needs no CreateProject before.
    ASSERT_EQ(0, NewSDK::StartSession(KString("host"), 0, false, &MakeCDOnlyProject));
    ASSERT_EQ(0, AddFile(FileParams(file.c_str(), "\\")));
    // A DVD+R can be written, so the check for a writable disc passes and the project's own answer
    // is what refuses it.
    EXPECT_EQ(Result::WrongMedium, Prepare());
    EXPECT_EQ(Result::WrongMedium, Burn());
    drive->RemoveMedium();
    drive->InsertMedium(Testing::MediumKind::CdR);
    // Session and project are unchanged, just the disc is new: the medium is judged again at each
    // Prepare.
    EXPECT_EQ(0, Prepare());
}

// Each project type takes the ProjectOptions fields of its option mask, as
// records/OptionRecords.h lists them, and reads the others back unset.
TEST_F(ProjectExportsTest, EachProjectTypeTakesTheOptionsOfItsMask)
{
    Start();
    // Each bit stands for one row of the fields table below. For audio 0x042 is 0x040 + 0x002,
    // eject after burn and write method; 0x1FF for ISO has all nine bits.
    const struct {
        int type;
        int mask;
    } types[] = {
            {QLN_PROJECT_AUDIO, 0x042},
            {QLN_PROJECT_CUE, 0x052},
            {QLN_PROJECT_ISO, 0x1FF},
            {QLN_PROJECT_VIDEO_CD, 0x043},
            {QLN_PROJECT_SUPER_VIDEO_CD, 0x043},
            {QLN_PROJECT_DVD_VIDEO, 0x063},
            {QLN_PROJECT_UDF, 0x073},
            {QLN_PROJECT_ISO_UDF, 0x0FF},
            {QLN_PROJECT_BLURAY, 0x061},
            {QLN_PROJECT_MIXED_MODE, 0x1F7},
            {QLN_PROJECT_RAW, 0x042},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.type);
        ASSERT_EQ(0, CreateProject(t.type, -1));
        // Reading first gives a complete record for this project type; the lines below then
        // overwrite the fields under test.
        ProjectOptions given;
        ASSERT_EQ(0, GetOptions(&given));
        std::strcpy(given.VolumeLabel, "TAKEN");
        given.WriteMethod = QLN_WRITE_DAO96;
        // A 7 is kept as it stands, so a field that was taken cannot be confused with a default of
        // 0 or 1.
        given.Joliet = given.Bootable = given.Finalize = given.VerifyAfterBurn = given.EjectAfterBurn =
                given.RockRidge = given.PadDataTracks = 7;
        std::strcpy(given.BootImage, "/boot.img");
        given.NCopies = 3;
        ASSERT_EQ(0, SetOptions(given));
        // A second record, so what is checked comes from the project and not from what was just
        // filled in.
        ProjectOptions back;
        ASSERT_EQ(0, GetOptions(&back));
        // Each row asks twice because a field could be neither taken nor unset, for instance keep
        // a default. Bootable and BootImage share bit 0x008 and must agree.
        const struct {
            int bit;
            bool taken;
            bool unset;
        } fields[] = {
                {0x001, std::strcmp(back.VolumeLabel, "TAKEN") == 0, std::strcmp(back.VolumeLabel, "BS_NDEF") == 0},
                {0x002, back.WriteMethod == QLN_WRITE_DAO96, back.WriteMethod == QLN_UNSET_INT},
                {0x004, back.Joliet == 7, back.Joliet == QLN_UNSET_BYTE},
                {0x008, back.Bootable == 7 && std::strcmp(back.BootImage, "/boot.img") == 0,
                 back.Bootable == QLN_UNSET_BYTE && std::strcmp(back.BootImage, "BS_NDEF") == 0},
                {0x010, back.Finalize == 7, back.Finalize == QLN_UNSET_BYTE},
                {0x020, back.VerifyAfterBurn == 7, back.VerifyAfterBurn == QLN_UNSET_BYTE},
                {0x040, back.EjectAfterBurn == 7, back.EjectAfterBurn == QLN_UNSET_BYTE},
                {0x080, back.RockRidge == 7, back.RockRidge == QLN_UNSET_BYTE},
                {0x100, back.PadDataTracks == 7, back.PadDataTracks == QLN_UNSET_BYTE},
        };
        for (const auto& f : fields) {
            // For audio, bit 0x002 is in 0x042, so the write method must read back as given; bit
            // 0x001 is not, so the label must read "BS_NDEF" although "TAKEN" was set.
            const bool inMask = (t.mask & f.bit) != 0;
            EXPECT_EQ(f.taken, inMask) << "bit " << f.bit;
            EXPECT_EQ(f.unset, !inMask) << "bit " << f.bit;
        }
        // The plus sign makes a temporary value of the packed field, which EXPECT_EQ can then bind
        // to.
        EXPECT_EQ(+back.NCopies, 3);  // taken by every type
    }
}

// An ISO image made by xorriso burned sector for sector by BurnISO; the
// current project stays what it was.
TEST_F(ProjectExportsTest, AnImageFileIsBurnedAsItIs)
{
    Start();
    drive->InsertMedium(Testing::MediumKind::DvdPlusR);
    WriteFile(dir.Path() / "tree" / "a.txt", "alpha\n");
    // 5000 bytes are more than two sectors of 2048, so the image also holds a file that spans
    // several sectors.
    WriteFile(dir.Path() / "tree" / "sub" / "b.txt", std::string(5000, 'b'));
    const std::string image = dir / "made.iso";
    QLN_REQUIRE_TOOLS("xorriso");
    const qlntest::ToolRun made =
            qlntest::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-o", image, dir / "tree"});
    ASSERT_EQ(0, made.status) << made.Output();
    ProjectOptions options;
    ASSERT_EQ(0, GetOptions(&options));
    // The disc has to stay in the drive, since it is read back from there after the burn.
    options.EjectAfterBurn = 0;
    options.Finalize = 1;
    // A missing image is refused by the call itself and starts no job, so the wait below for one
    // job means the real burn.
    EXPECT_EQ(Result::InvalidSourcePath, BurnISO((dir / "missing.iso").c_str(), options));
    ASSERT_EQ(0, BurnISO(image.c_str(), options));
    int type = -1;
    EXPECT_EQ(0, GetProjectType(&type));
    EXPECT_EQ(QLN_PROJECT_ISO, type);
    // BurnISO returns once the job has started; the medium is complete only after the job has
    // ended.
    ASSERT_TRUE(events.WaitForJobs(1));

    const std::string written = dir / "written.iso";
    std::string error;
    ASSERT_TRUE(Testing::MediumImage::ExportIso(*drive->GetMedium(), written, &error)) << error;
    std::ifstream a(image, std::ios::binary);
    std::ifstream b(written, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string copy((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    // The exported medium may be longer than the image, so just its first original.size() bytes
    // are compared.
    ASSERT_GE(copy.size(), original.size());
    EXPECT_TRUE(copy.compare(0, original.size(), original) == 0);
}

// ISO 9660 records a file of 2 GiB or more only at interchange level 3:
// Prepare (and GetImageSize) of an ISO 9660 or ISO 9660 + UDF project
// answer 172 at levels 1, 2 and 4, the log naming the file and its size; a
// file below 2 GiB takes every level.
TEST_F(ProjectExportsTest, AFileOf2GiBTakesLevel3)
{
    Start(true);
    UseImageRecorder(dir / "image.iso");
    const std::string big = dir / "big.bin";
    const std::string below = dir / "below.bin";
    // The two sides of the limit: 1 << 31 is 2147483648 bytes, exactly 2 GiB, and the other file
    // is one byte shorter. The shift is done in long long because the result does not fit a 32-bit
    // int.
    for (const auto& [path, size] : {std::pair{big, 1ll << 31}, std::pair{below, (1ll << 31) - 1}}) {
        std::ofstream(path).close();
        // truncate needs an existing file, which the line above creates; it then sets the length
        // without writing any data.
        ASSERT_EQ(0, truncate(path.c_str(), size));  // sparse
    }
    for (const int type : {QLN_PROJECT_ISO, QLN_PROJECT_ISO_UDF}) {
        for (const int level : {1, 2, 3, 4}) {
            for (const std::string& path : {big, below}) {
                SCOPED_TRACE("type " + std::to_string(type) + " level " + std::to_string(level) + " " + path);
                // A new project for each combination, so neither the file nor the level of the
                // last round is carried over.
                ASSERT_EQ(0, CreateProject(type, -1));
                // The record is read first and written back whole, so the level is the one setting
                // that changes.
                ISOInfoEx info;
                ASSERT_EQ(0, GetISOInfoEx(&info));
                info.level = level;
                ASSERT_EQ(0, SetISOInfoEx(info));
                ASSERT_EQ(0, AddFile(FileParams(path.c_str(), "\\")));
                double size = 0;
                // The condition groups as (big and not level 3): big.bin is refused at level 4
                // too, and below.bin passes at all four levels.
                const int expected = path == big && level != 3 ? Result::FileTooBig : 0;
                // The size cannot be told without laying out the image, so GetImageSize meets the
                // same refusal as Prepare.
                EXPECT_EQ(expected, GetImageSize(&size));
                EXPECT_EQ(expected, Prepare());
                if (expected != 0) {
                    const std::string log = SavedLog();
                    EXPECT_NE(std::string::npos, log.find("layout failed: the file \\big.bin is too large for "
                                                          "this ISO 9660 level (2147483648 bytes;"))
                            << log;
                }
            }
        }
    }
}

// A session past the last sector address a medium has (2^32 sectors, 8 TiB)
// is refused at Prepare and GetImageSize with 145 and both counts in the
// log, as every project too large: the sectors of the session (at least its
// files' data and the structures in front of them) and the room of the
// blank medium the image recorder has with no image at its path (its
// capacity, as GetMediumInformation tells it). A file of 2^43 bytes (2^32
// sectors) in each data project that writes a file system of its own, 9 TiB
// on a BD-R; a mixed-mode CD's data track gives the CD's line.
TEST_F(ProjectExportsTest, ASessionPastTheLastSectorAddressIsTooMuchDataWithItsCounts)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    Start(true);
    UseImageRecorder(dir / "none.iso");
    const std::string tone = qlntest::MakeTone(dir.Path(""), {"tone.wav", "pcm_s16le", 44100, 2, 1.0});
    // The name follows the DVD-Video pattern, so the same file suits the DVD-Video project as well
    // as the others. It has a folder of its own because AddDir adds everything the folder holds.
    const fs::path huge = dir.Path() / "huge" / "VTS_01_1.VOB";
    fs::create_directories(huge.parent_path());
    struct Row {
        int type;
        int revision;  // of the UDF options, 0: as the project's
        std::uint64_t bytes;
    };
    // 2^43 bytes in sectors of 2048 (2^11) are 2^32 sectors, one more than the highest number 32
    // bits can hold.
    constexpr std::uint64_t k2To43 = std::uint64_t{1} << 43;
    // The 9 TiB row is 9 * 2^40 / 2048 = 4831838208 sectors. Cut to 32 bits that would be
    // 536870912, a plausible size, so the lower bound at the end of the loop also catches a count
    // that wrapped round.
    for (const Row& row :
         {Row{QLN_PROJECT_ISO, 0, k2To43}, Row{QLN_PROJECT_UDF, 0, k2To43}, Row{QLN_PROJECT_ISO_UDF, 0, k2To43},
          Row{QLN_PROJECT_DVD_VIDEO, 0, k2To43}, Row{QLN_PROJECT_BLURAY, 0x0250, k2To43},
          Row{QLN_PROJECT_BLURAY, 0x0260, k2To43}, Row{QLN_PROJECT_BLURAY, 0x0260, std::uint64_t{9} << 40},
          Row{QLN_PROJECT_MIXED_MODE, 0, k2To43}}) {
        SCOPED_TRACE("type " + std::to_string(row.type) + " revision " + std::to_string(row.revision) + ", " +
                     std::to_string(row.bytes) + " bytes");
        // Opening for output empties the file left by the last row or creates it; resize_file
        // needs it to exist.
        std::ofstream(huge).close();
        fs::resize_file(huge, row.bytes);  // sparse
        ASSERT_EQ(0, CreateProject(row.type, -1));
        if (row.revision != 0) {
            ASSERT_EQ(0, SetUDFOptions(row.revision, 0, 0, 0, 0, 0, 0));
        }
        // At a lower level the file itself would be refused with FileTooBig, as in the test above,
        // and the sectors of the session would not be what decides. UDF and Blu-ray projects are
        // left out of this step.
        if (row.type != QLN_PROJECT_UDF && row.type != QLN_PROJECT_BLURAY) {  // ISO 9660 takes it at level 3
            ISOInfoEx info;
            ASSERT_EQ(0, GetISOInfoEx(&info));
            info.level = 3;
            ASSERT_EQ(0, SetISOInfoEx(info));
        }
        // A mixed-mode project has a folder for each part, \data and \audio, and the tone gives
        // the disc an audio track beside the huge file.
        if (row.type == QLN_PROJECT_MIXED_MODE) {
            ASSERT_EQ(0, AddFile(FileParams(huge.c_str(), "\\data")));
            ASSERT_EQ(0, AddFile(FileParams(tone.c_str(), "\\audio")));
        } else {
            ASSERT_EQ(0, AddDir(DirParams(huge.parent_path().c_str(), 0x37, 2)));
        }
        MediumInformation medium;
        std::memset(&medium, 0, sizeof medium);
        ASSERT_EQ(0, GetMediumInformation(-1, &medium));
        // The capacity is in bytes while the log counts sectors of 2048 bytes, so it is converted
        // for the comparison below.
        const std::uint64_t room = static_cast<std::uint64_t>(medium.capacity / 2048);
        // Emptied for each row, so the counts found below are from this Prepare and not from an
        // earlier row's.
        ClearProcessLog();
        EXPECT_EQ(Result::TooMuchDataForMode, Prepare());
        const std::string log = SavedLog();
        std::uint64_t sectors = 0;
        std::uint64_t free = 0;
        if (row.type == QLN_PROJECT_MIXED_MODE) {
            std::smatch counts;
            ASSERT_TRUE(std::regex_search(log, counts,
                                          std::regex(R"(Error: Too much data for this mode: the disc takes (\d+) )"
                                                     R"(sectors, the medium holds (\d+))")))
                    << log;
            sectors = std::stoull(counts[1]);
            free = std::stoull(counts[2]);
            // A mixed-mode disc is measured against the limit of a CD, not against the image
            // recorder's medium, so room is not compared here.
            EXPECT_EQ(404849u, free);  // what a CD's times address
        } else {
            std::tie(sectors, free) = hostburn::TooMuchDataCounts(log);
            EXPECT_EQ(room, free) << log;
        }
        // Both bounds are needed: the session holds at least the file's data, and what the file
        // system adds stays below 1024 sectors. For 2^43 bytes that allows 4294967296 to
        // 4294968319.
        EXPECT_GE(sectors, row.bytes / 2048) << log;
        EXPECT_LT(sectors, row.bytes / 2048 + 1024) << log;
        double size = 0;
        // GetImageSize gives the same code as Prepare, so a host that just asks for the size
        // learns of the refusal too.
        EXPECT_EQ(Result::TooMuchDataForMode, GetImageSize(&size));
    }
}

TEST(VideoTsFolderTest, OnlyDVDVideoFilesPass)
{
    ScratchDir dir;
    struct Case {
        std::vector<std::string> files;
        bool subfolder;
        uint8_t expected;
    };
    // Accepted names are VIDEO_TS or VTS_, two digits, underscore and one digit, with the
    // extension IFO, BUP or VOB in either case. VTS_1_01.VOB has its digits the wrong way round.
    // One foreign file or a subfolder fails the whole folder, while an empty folder passes.
    const std::vector<Case> cases = {
            {{"VIDEO_TS.IFO", "VTS_01_1.VOB"}, false, 1},
            {{"video_ts.bup", "vts_12_0.ifo"}, false, 1},
            {{}, false, 1},
            {{"VIDEO_TS.IFO"}, true, 0},
            {{"VIDEO_TS.IFO", "VTS_1_01.VOB"}, false, 0},
            {{"VIDEO_TS.IFO", "README.TXT"}, false, 0},
            {{"VTS_01_1.MPG"}, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new numbered folder for each case, so no file of an earlier case can decide a later
        // one.
        const fs::path folder = dir.Path() / std::to_string(n++);
        fs::create_directories(folder);
        for (const std::string& name : c.files)
            WriteFile(folder / name, "x");
        if (c.subfolder)
            fs::create_directories(folder / "SUB");
        EXPECT_EQ(c.expected, IsValidVideoTsFolder(folder.string().c_str())) << folder;
    }
    // A folder that does not exist answers 0, unlike one that is merely empty; a null path is
    // answered in the same way.
    EXPECT_EQ(0, IsValidVideoTsFolder((dir / "missing").c_str()));
    EXPECT_EQ(0, IsValidVideoTsFolder(nullptr));
}

}  // namespace
