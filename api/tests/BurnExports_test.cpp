// Data discs written end to end through the exported functions: a folder
// tree burned to emulated recorders and to the image recorder, read back
// with osirrox and compared with diff; a second session appended to a disc
// whose first one was imported; erasing; and the events a burn reports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "devices/media/DiscStructure.h"
#include "projects/core/ProjectFactory.h"
#include "projects/core/SideInterfaces.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "qln-api-XXXXXX").string();
        path_ = fs::path(mkdtemp(pattern.data()));
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 2654435761u * (seed + 1);
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A small tree: non-ASCII names, an empty file, files of one sector and
// past it, and nested folders.
void MakeTree(const fs::path& root, std::size_t bigSize = 70000)
{
    WriteFile(root / "read me.txt", "first file\n");
    WriteFile(root / "caf\xC3\xA9 cr\xC3\xA8me.txt", "accents\n");
    WriteFile(root / "\xE6\x97\xA5\xE6\x9C\xAC.txt", "kanji\n");
    WriteFile(root / "empty", "");
    WriteFile(root / "one.bin", Bytes(2048, 1));
    WriteFile(root /
                      "Gr\xC3\xBC\xC3\x9F"
                      "e" /
                      "past.bin",
              Bytes(2049, 2));
    WriteFile(root /
                      "Gr\xC3\xBC\xC3\x9F"
                      "e" /
                      "deep" / "big.bin",
              Bytes(bigSize, 3));
}

int RunCommand(const std::string& command, std::string* output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The events of the jobs, in the order the host received them.
class Events {
public:
    void Register()
    {
        ASSERT_EQ(0, SetProcessEventCallback(&Events::OnProcess, this));
        ASSERT_EQ(0, SetBurnDoneEventCallback(&Events::OnBurnDone, this));
        ASSERT_EQ(0, SetEraseDoneEventCallback(&Events::OnEraseDone, this));
        ASSERT_EQ(0, SetJobDoneEventCallback(&Events::OnJobDone, this));
    }
    // False when JobDone has not come within a generous bound.
    bool WaitForJobs(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return jobs_ >= count; });
    }
    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }
    std::vector<float> Progress()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }
    std::vector<double> BytesWritten()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    double BytesTotal()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return total_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.clear();
        progress_.clear();
        bytes_.clear();
        total_ = 0;
        error_.clear();
        jobs_ = 0;
    }
    std::string LastError()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    void Add(const char* name, const char* error)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.emplace_back(name);
        if (error != nullptr)
            error_ = error;
    }
    static void OnProcess(float percent, float, float, double written, double total, void* self)
    {
        auto* events = static_cast<Events*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->progress_.push_back(percent);
        events->bytes_.push_back(written);
        events->total_ = total;
    }
    static void OnBurnDone(const char* error, void* self) { static_cast<Events*>(self)->Add("BurnDone", error); }
    static void OnEraseDone(const char* error, void* self) { static_cast<Events*>(self)->Add("EraseDone", error); }
    static void OnJobDone(void* self)
    {
        auto* events = static_cast<Events*>(self);
        events->Add("JobDone", nullptr);
        std::lock_guard<std::mutex> lock(events->mutex_);
        ++events->jobs_;
        events->changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
    std::vector<float> progress_;
    std::vector<double> bytes_;
    double total_ = 0;
    std::string error_;
    int jobs_ = 0;
};

ProjectOptions DataOptions(bool finalize)
{
    ProjectOptions options;
    EXPECT_EQ(0, GetOptions(&options));
    std::memset(options.VolumeLabel, 0, sizeof options.VolumeLabel);
    std::strcpy(options.VolumeLabel, "QLN_API");
    options.Joliet = 1;
    options.RockRidge = 1;
    options.Finalize = finalize ? 1 : 0;
    options.EjectAfterBurn = 0;
    return options;
}

int AddFolder(const fs::path& source, const char* destination = "\\")
{
    AddDirParams params;
    std::memset(&params, 0, sizeof params);
    const std::string path = source.string();
    params.SourcePath = path.c_str();
    params.Destination = destination;
    params.FileMask = "";
    params.Attributes = 0x37;
    params.Recursive = 1;
    params.Placement = 0;
    return AddDir(params);
}

struct BurnExportsTest : ::testing::Test {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> drive = std::make_shared<Testing::EmulatedRecorder>();
    ScratchDir dir;
    Events events;

    void SetUp() override { backend->Add(drive); }
    void TearDown() override
    {
        if (NewSDK::GetQuillon() != nullptr) {
            EXPECT_EQ(0, DeInitialize());
        }
    }
    void Start(int offerImageDevice = 0)
    {
        ASSERT_EQ(0, Initialize("burn test", 0, offerImageDevice));
        events.Register();
    }

    // Prepare and Burn of the current project, then the job's end.
    void BurnProject()
    {
        ASSERT_EQ(0, Prepare());
        ASSERT_EQ(0, Burn());
        ASSERT_TRUE(events.WaitForJobs(1));
        EXPECT_EQ("", events.LastError());
    }

    std::string ExportMedium(const std::string& name)
    {
        const std::string path = dir / name;
        std::string error;
        EXPECT_TRUE(Testing::MediumImage::ExportIso(*drive->GetMedium(), path, &error)) << error;
        return path;
    }

    // The volume that starts at sector start extracted with osirrox and
    // compared with expected by diff -r.
    void ExpectImageHolds(const std::string& image, const fs::path& expected, std::uint32_t start = 0)
    {
        const std::string out = dir / ("out" + std::to_string(++extracts_));
        const std::string load = start != 0 ? " -load sbsector " + std::to_string(start) : std::string();
        std::string output;
        ASSERT_EQ(0, RunCommand("osirrox" + load + " -indev '" + image + "' -extract / '" + out + "'", &output))
                << output;
        output.clear();
        EXPECT_EQ(0, RunCommand("diff -r '" + expected.string() + "' '" + out + "'", &output)) << output;
    }

private:
    int extracts_ = 0;
};

// A recorder whose closing reports two fractions before it ends.
struct ClosingProgressTest : BurnExportsTest {
    ClosingProgressTest()
    {
        Testing::DriveModel model;
        model.progressSteps = 6;
        drive = std::make_shared<Testing::EmulatedRecorder>(model);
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
        ASSERT_EQ(0, CreateProject(2, -1));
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

    EXPECT_EQ(2, CreateProject(2, 5));  // the disc has one session

    // A project that would compress its files cannot continue a session of
    // plain files; the same project without compression can.
    NewSDK::Quillon& session = *NewSDK::GetQuillon();
    std::unique_ptr<Projects::IProject> probe = CreateProjectByType(2, session.GetCallBacks());
    ASSERT_EQ(0, probe->ResetOptions());
    EXPECT_EQ(0, session.CheckSessionCompatibility(*probe, 0, false));
    CompressEncrypt compress{1, 5, QLN_UNSET_BYTE, nullptr};
    ASSERT_EQ(0, dynamic_cast<Projects::ISupportCompressEncrypt&>(*probe).SetCompressEncrypt(compress));
    EXPECT_EQ(166, session.CheckSessionCompatibility(*probe, 0, false));
    EXPECT_EQ(166, session.CheckSessionCompatibility(*probe, 1, true));
    EXPECT_EQ(0, session.CheckSessionCompatibility(*probe, -1, true));

    ASSERT_EQ(0, CreateProject(2, 0));
    ProjectOptions options;
    ASSERT_EQ(0, GetOptions(&options));
    EXPECT_NE(1, options.AutoErase);  // a continued disc is never erased
    FileInfo entry;
    EXPECT_EQ(0, GetFileEntry("\\read me.txt", &entry));
    const fs::path second = dir.Path() / "second";
    WriteFile(second / "added.txt", "second session\n");
    AddFileParams add;
    std::memset(&add, 0, sizeof add);
    const std::string added = (second / "added.txt").string();
    add.SourcePath = added.c_str();
    add.Destination = "\\Gr\xC3\xBC\xC3\x9F"
                      "e";
    ASSERT_EQ(0, AddFile(add));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(2));
    EXPECT_EQ("", events.LastError());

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
    WriteFile(raw, Bytes(40 * 2048, 7));
    ASSERT_EQ(0, BurnISO(raw.c_str(), DataOptions(false)));
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_EQ("", events.LastError());

    const std::string kept = dir / "kept.txt";
    WriteFile(kept, "kept\n");
    AddFileParams add;
    std::memset(&add, 0, sizeof add);
    add.SourcePath = kept.c_str();
    add.Destination = "\\";
    ASSERT_EQ(0, AddFile(add));
    EXPECT_EQ(165, CreateProject(2, 0));
    FileInfo entry;
    EXPECT_EQ(0, GetFileEntry("\\kept.txt", &entry));
    // A new disc is no continuation: nothing to check.
    EXPECT_EQ(0, CreateProject(2, -1));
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
    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(2));
    EXPECT_EQ("", events.LastError());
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

}  // namespace
