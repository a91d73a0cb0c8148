// The rig of the API tests: emulated recorders ("D", and "E" when a test
// asks for a second one), a session of the library started as a host starts
// it (Initialize through the exported functions) or a session object of the
// rig's own, the events the host receives, a scratch folder, and the waits
// and checks of the jobs the tests start. The session ends with the rig.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/Quillon.h"
#include "api/session/SessionPointer.h"
#include "api/tests/HostEvents.h"
#include "engine/write/DAOTaskFactory.h"
#include "foundation/KLogger.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/MinimalTransport.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/engine/DiscAtOnceSupport.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace apitest {

// What a host adds to its project: the local file at path into the project
// folder destination (under the source's name when name is null or empty),
// placed by placement mode.
inline int AddSource(const std::string& path, const char* destination = "\\", int placement = 0,
                     const char* name = nullptr)
{
    AddFileParams params;
    std::memset(&params, 0, sizeof params);
    params.SourcePath = path.c_str();
    params.Destination = destination;
    params.Name = name;
    params.Placement = placement;
    return AddFile(params);
}

// A local folder's content, every file of it and its sub-folders, into the
// project folder destination, placed by placement mode.
inline int AddFolder(const std::string& source, const char* destination = "\\", int placement = 0)
{
    AddDirParams params;
    std::memset(&params, 0, sizeof params);
    params.SourcePath = source.c_str();
    params.Destination = destination;
    params.FileMask = "";
    params.Attributes = 0x37;
    params.Recursive = 1;
    params.Placement = placement;
    return AddDir(params);
}

// The text of a result code, as the session gives it (BurnDone's begins
// with it).
inline std::string ResultText(int code)
{
    char text[256] = {};
    int length = sizeof text;
    EXPECT_EQ(0, GetText(code, text, &length));
    return text;
}

class HostRig {
public:
    // The recorder "D" of the model, registered before any session starts.
    explicit HostRig(const Testing::DriveModel& model = Testing::DriveModel())
        : model_(model), drive(std::make_shared<Testing::EmulatedRecorder>(model))
    {
        node = backend->Add(drive);
    }
    ~HostRig() { End(); }
    HostRig(const HostRig&) = delete;
    HostRig& operator=(const HostRig&) = delete;

    // "D" becomes a recorder of the model (before the session starts).
    void UseModel(const Testing::DriveModel& model)
    {
        backend->Remove(node);
        model_ = model;
        drive = std::make_shared<Testing::EmulatedRecorder>(model);
        node = backend->Add(drive);
    }
    // A second recorder "E" of the same model; Start makes it the burn
    // recorder and "D" the read recorder.
    void AddTarget()
    {
        target = std::make_shared<Testing::EmulatedRecorder>(model_);
        backend->Add(target);
    }

    // Initialize (offering the image recorder when asked) and the job events.
    void Start(bool imageRecorder = false)
    {
        ClearProcessLog();  // the log of this test's jobs only
        ASSERT_EQ(0, Initialize("api test", 0, imageRecorder ? 1 : 0));
        events.Register();
        if (target != nullptr) {
            ASSERT_EQ(0, SetBurnDevice('E'));
            ASSERT_EQ(0, SetReadDevice('D'));
        }
    }
    // A session object of the rig's own, initialised (offering the image
    // recorder when asked), which the exported functions do not reach: for
    // the tests of the session class. The rig's * and -> reach it.
    NewSDK::Quillon& StartObject(bool imageRecorder = false)
    {
        session = std::make_unique<NewSDK::Quillon>();
        EXPECT_EQ(0, session->Initialize(KString("test host"), 0, imageRecorder));
        return *session;
    }
    NewSDK::Quillon& operator*() { return *session; }
    NewSDK::Quillon* operator->() { return session.get(); }

    // DeInitialize when the process has a session; the rig's own session
    // object is torn down.
    void End()
    {
        if (NewSDK::GetQuillon() != nullptr) {
            EXPECT_EQ(0, DeInitialize());
        }
        session.reset();
    }

    // The lines of the log, as SaveLogToFile saves it, that a successful job
    // must not write: those at Warning or above (their text, after the time
    // or the indentation, begins "Warning" or "Error"), those that tell of a
    // failure, those that show an internal name (Class::Method) and those
    // with a speed below zero. The
    // log's first line must carry the date. The log is cleared for the next job.
    std::vector<std::string> LogProblems()
    {
        const std::string text = SavedLog();
        std::vector<std::string> problems;
        const std::regex stamp(R"(\d\d:\d\d:\d\d |\t+)");
        bool first = true;
        for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = text.substr(start, end - start);
            std::smatch prefix;
            EXPECT_TRUE(std::regex_search(line, prefix, stamp, std::regex_constants::match_continuous)) << line;
            const std::string entry = prefix.empty() ? line : line.substr(prefix.length());
            if (first) {
                EXPECT_TRUE(std::regex_match(entry, std::regex(R"(Date: \d{4}-\d\d-\d\d)"))) << line;
            }
            first = false;
            if (entry.rfind("Warning", 0) == 0 || entry.rfind("Error", 0) == 0 ||
                entry.find("failed") != std::string::npos || std::regex_search(entry, std::regex(R"(\w::\w)")) ||
                std::regex_search(entry, std::regex(R"(-\d+ ?KB/s)")))
                problems.push_back(line);
        }
        return problems;
    }

    // The log as SaveLogToFile saves it; the log is cleared for the next job.
    std::string SavedLog()
    {
        const std::string path = dir.Path("saved" + std::to_string(++logs_) + ".log");
        EXPECT_EQ(0, SaveLogToFile(path.c_str()));
        ClearProcessLog();
        return ScratchDir::ReadAll(path);
    }

    // Empties the process log: what follows is the next job's.
    void ClearProcessLog() { KLogger::Instance()->Clear(); }
    // LogProblems finds none.
    void ExpectAnHonestLog()
    {
        std::string found;
        for (const std::string& line : LogProblems())
            found += line + "\n";
        EXPECT_EQ("", found);
    }

    // Burns go to the image recorder at path (a ".cue" path names the BIN
    // beside it).
    void UseImageRecorder(const std::string& path)
    {
        ASSERT_EQ(0, SetBurnDevice('#'));
        ASSERT_EQ(0, SetImageFilePath(path.c_str()));
    }
    // The image file as the read recorder's disc.
    void ReadImageFile(const std::string& path)
    {
        ASSERT_EQ(0, SetReadDevice('>'));
        ASSERT_EQ(0, SetImageFilePath(path.c_str()));
    }
    // A closed disc of the kind over the image in "D", which becomes the
    // read recorder too.
    void InsertImage(const std::string& path, Testing::MediumKind kind)
    {
        std::string error;
        std::unique_ptr<Testing::EmulatedMedium> medium = Testing::MediumImage::LoadIso(path, kind, &error);
        ASSERT_NE(medium, nullptr) << error;
        drive->InsertMedium(std::move(medium));
        ASSERT_EQ(0, SetReadDevice('D'));
    }
    // A closed disc of the kind in "D" whose 2048-byte sectors come from
    // bytes, one track per session at the starts (the first at 0); the
    // sectors in unreadable do not read. "D" becomes the read recorder.
    void InsertBytes(std::vector<std::uint8_t> bytes, Testing::MediumKind kind,
                     std::vector<std::int32_t> sessionStarts = {0}, std::set<std::int32_t> unreadable = {})
    {
        drive->InsertMedium(
                qlntest::MakeClosedMedium(std::move(bytes), kind, std::move(sessionStarts), std::move(unreadable)));
        ASSERT_EQ(0, SetReadDevice('D'));
    }
    // Writes a session of the test discs of disc-at-once writing into "D",
    // session at once, past the library; each track's host data into
    // sources. A first session goes onto a new CD-R; a later one (start: its
    // first track's address) is appended.
    int BurnCD(const daotest::DiscSpec& disc, std::vector<std::vector<std::uint8_t>>* sources, bool finalize = true,
               std::int32_t start = 0)
    {
        return BurnTrackList(daotest::MakeTrackList(disc, sources), finalize, start);
    }
    // Writes the track list session at once into "D", as BurnCD does.
    int BurnTrackList(Projects::CDTrackList list, bool finalize = true, std::int32_t start = 0)
    {
        if (start == 0)
            drive->InsertMedium(Testing::MediumKind::CdR);
        Testing::MinimalDriver* driver = new Testing::MinimalDriver();
        EXPECT_TRUE(driver->Scan());
        std::unique_ptr<DrvLib::MMDevice> device(driver->CreateDevice(driver->IndexOf(node)));
        driver->Release();
        list.start = start;
        if (const Testing::MediumTrack* next = drive->GetMedium()->GetInvisibleTrack())
            list.firstTrack = static_cast<std::uint8_t>(next->number);
        Projects::WriteParams params;
        params.finalize = finalize;
        std::unique_ptr<Projects::ITask> task(CreateDAOTaskForTracks(list, 4 << 20, params, nullptr, QLN_WRITE_DAO));
        return task->Run(device.get());
    }

    // Waits for the job's JobDone; the error text of its BurnDone or
    // EraseDone ("" on success), the names of its events into names. The
    // events are cleared for the next job unless clear is false.
    std::string FinishJob(std::vector<std::string>* names = nullptr, bool clear = true)
    {
        EXPECT_TRUE(events.WaitForJobs(1));
        const std::string error = events.LastError();
        if (names != nullptr)
            *names = events.Names();
        if (clear)
            events.Clear();
        return error;
    }
    // Prepare and Burn of the current project, then the job's end: the
    // error text of its BurnDone ("" for success). The events of the burn
    // stay for the test to read.
    std::string BurnAndWait()
    {
        events.Clear();
        EXPECT_EQ(0, Prepare());
        const int started = Burn();
        EXPECT_EQ(0, started);
        if (started != 0)
            return "Burn answered " + std::to_string(started);
        EXPECT_TRUE(events.WaitForJobs(1));
        return events.LastError();
    }
    // BurnAndWait, which must succeed.
    void BurnProject() { ASSERT_EQ("", BurnAndWait()); }

    // The disc in "D" as an ISO image in the scratch folder; its path.
    std::string ExportMedium(const std::string& name)
    {
        const std::string path = dir / name;
        std::string error;
        EXPECT_TRUE(Testing::MediumImage::ExportIso(*drive->GetMedium(), path, &error)) << error;
        return path;
    }
    // The disc in "D" as a BIN/CUE pair in the scratch folder; the cue path.
    std::string ExportDisc(const std::string& name)
    {
        const std::string bin = dir.Path(name + ".bin");
        const std::string cue = dir.Path(name + ".cue");
        std::string error;
        EXPECT_TRUE(Testing::MediumImage::ExportBinCue(*drive->GetMedium(), bin, cue, &error)) << error;
        return cue;
    }
    // The volume that starts at sector start extracted with osirrox and
    // compared with expected by diff -r.
    void ExpectImageHolds(const std::string& image, const std::filesystem::path& expected, std::uint32_t start = 0)
    {
        const std::string out = dir / ("out" + std::to_string(++extracts_));
        const qlntest::ToolRun extracted = qlntest::ExtractIso(image, out, start);
        ASSERT_EQ(0, extracted.status) << extracted.Output();
        const qlntest::ToolRun diff = qlntest::DiffTrees(expected.string(), out);
        EXPECT_EQ(0, diff.status) << diff.Output();
    }

private:
    Testing::DriveModel model_;
    int extracts_ = 0;
    int logs_ = 0;

public:
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> drive;
    std::shared_ptr<Testing::EmulatedRecorder> target;  // "E", when added
    KString node;                                       // "D"'s
    std::unique_ptr<NewSDK::Quillon> session;           // StartObject's
    ScratchDir dir;
    HostEvents events;
};

// The rig as a test fixture, whose parts the tests reach by name; the
// session ends when the test does.
class HostTest : public ::testing::Test, public HostRig {
protected:
    void TearDown() override { End(); }
};

}  // namespace apitest
