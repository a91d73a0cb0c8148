// Test support for burns driven through the exported functions as a host
// drives them: file trees, the events of the jobs, the options of a data
// disc, and a fixture over one emulated recorder with the checks of what a
// burn wrote (osirrox extraction compared with diff).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace hostburn {

namespace fs = std::filesystem;

using qlntest::WriteFile;

inline std::string Bytes(std::size_t size, unsigned seed)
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
inline void MakeTree(const fs::path& root, std::size_t bigSize = 70000)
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

// The events of the jobs, in the order the host received them.
class Events {
public:
    void Register()
    {
        ASSERT_EQ(0, SetProcessEventCallback(&Events::OnProcess, this));
        ASSERT_EQ(0, SetBurnDoneEventCallback(&Events::OnBurnDone, this));
        ASSERT_EQ(0, SetEraseDoneEventCallback(&Events::OnEraseDone, this));
        ASSERT_EQ(0, SetJobDoneEventCallback(&Events::OnJobDone, this));
        ASSERT_EQ(0, SetStartVerifyEventCallback([](void* self) { static_cast<Events*>(self)->Add("StartVerify"); },
                                                 this));
        ASSERT_EQ(0, SetVerifyFileEventCallback(
                             [](const char* name, void* self) {
                                 static_cast<Events*>(self)->Add((std::string("VerifyFile ") + name).c_str());
                             },
                             this));
        ASSERT_EQ(0, SetVerifyErrorEventCallback(
                             [](const char* name, const char*, void* self) {
                                 static_cast<Events*>(self)->Add((std::string("VerifyError ") + name).c_str());
                             },
                             this));
        ASSERT_EQ(0, SetVerifyDoneEventCallback(
                             [](int count, void* self) {
                                 static_cast<Events*>(self)->Add(("VerifyDone " + std::to_string(count)).c_str());
                             },
                             this));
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

    void Add(const char* name, const char* error = nullptr)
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

inline ProjectOptions DataOptions(bool finalize)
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

inline int AddFolder(const fs::path& source, const char* destination = "\\")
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

struct HostBurnTest : ::testing::Test {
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
        const qlntest::ToolRun extracted = qlntest::ExtractIso(image, out, start);
        ASSERT_EQ(0, extracted.status) << extracted.Output();
        const qlntest::ToolRun diff = qlntest::DiffTrees(expected.string(), out);
        EXPECT_EQ(0, diff.status) << diff.Output();
    }

private:
    int extracts_ = 0;
};

}  // namespace hostburn
