// Test support for the CD projects driven through the exported functions: a
// session over one emulated recorder with the events a host sees, and the
// outside checks of written CD images (bchunk splits them into tracks, sox
// turns WAVE tracks into PCM; the tests require both).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace disctest {

// What a host hears of its jobs.
class JobEvents {
public:
    void Register()
    {
        ASSERT_EQ(0, SetBurnDoneEventCallback(&JobEvents::OnBurnDone, this));
        ASSERT_EQ(0, SetJobDoneEventCallback(&JobEvents::OnJobDone, this));
        ASSERT_EQ(0, SetAudioDecoderEventCallback(&JobEvents::OnAudioDecoder, this));
        ASSERT_EQ(0, SetAudioDecodeDoneEventCallback(&JobEvents::OnAudioDecodeDone, this));
    }
    // False when JobDone has not come within two minutes.
    bool WaitForJob()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool done = changed_.wait_for(lock, std::chrono::minutes(2), [&] { return jobs_ > 0; });
        jobs_ = 0;
        return done;
    }
    // The error text of the last BurnDone ("" for success).
    std::string BurnError()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return burnError_;
    }
    // AudioDecodeDone per file: its result code.
    std::vector<std::pair<std::string, int>> Decoded()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return decoded_;
    }
    float LastDecoderPercent()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return decoderPercent_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        burnError_.clear();
        decoded_.clear();
        decoderPercent_ = -1;
    }

private:
    static void OnBurnDone(const char* error, void* self)
    {
        auto* events = static_cast<JobEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->burnError_ = error != nullptr ? error : "";
    }
    static void OnJobDone(void* self)
    {
        auto* events = static_cast<JobEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        ++events->jobs_;
        events->changed_.notify_all();
    }
    static void OnAudioDecoder(float percent, const char*, int, void* self)
    {
        auto* events = static_cast<JobEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->decoderPercent_ = percent;
    }
    static void OnAudioDecodeDone(const char* file, const char*, int code, void* self)
    {
        auto* events = static_cast<JobEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->decoded_.emplace_back(file != nullptr ? file : "", code);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int jobs_ = 0;
    std::string burnError_;
    std::vector<std::pair<std::string, int>> decoded_;
    float decoderPercent_ = -1;
};

// An emulated recorder ("D") with a CD-R, registered for the session, and a
// scratch folder; the session is torn down at the end.
class CDProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend->Add(drive);
        drive->InsertMedium(Testing::MediumKind::CdR);
    }
    void TearDown() override
    {
        if (NewSDK::GetQuillon() != nullptr) {
            EXPECT_EQ(0, DeInitialize());
        }
    }
    // Initialize (offering the image recorder when asked) and the callbacks.
    void Start(bool imageRecorder = false)
    {
        ASSERT_EQ(0, Initialize("cd project test", 0, imageRecorder ? 1 : 0));
        events.Register();
    }
    // Writes to the image recorder: a ".cue" path names the BIN beside it.
    void UseImageRecorder(const std::string& cuePath)
    {
        ASSERT_EQ(0, SetBurnDevice('#'));
        ASSERT_EQ(0, SetImageFilePath(cuePath.c_str()));
    }
    // The options with the write method, not ejecting.
    static ProjectOptions Options(int writeMethod)
    {
        ProjectOptions options;
        EXPECT_EQ(0, GetOptions(&options));
        options.WriteMethod = writeMethod;
        options.EjectAfterBurn = 0;
        return options;
    }
    static int AddSource(const std::string& path, const char* destination = "\\")
    {
        AddFileParams params;
        std::memset(&params, 0, sizeof params);
        params.SourcePath = path.c_str();
        params.Destination = destination;
        return AddFile(params);
    }
    // Prepare and Burn, then the job's end; the BurnDone error text.
    std::string BurnAndWait()
    {
        events.Clear();
        EXPECT_EQ(0, Prepare());
        const int started = Burn();
        EXPECT_EQ(0, started);
        if (started != 0)
            return "Burn answered " + std::to_string(started);
        EXPECT_TRUE(events.WaitForJob());
        return events.BurnError();
    }
    // The emulated disc as a BIN/CUE pair in the scratch folder; the cue path.
    std::string ExportDisc(const std::string& name)
    {
        const std::string bin = dir.Path(name + ".bin");
        const std::string cue = dir.Path(name + ".cue");
        std::string error;
        EXPECT_TRUE(Testing::MediumImage::ExportBinCue(*drive->GetMedium(), bin, cue, &error)) << error;
        return cue;
    }

    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> drive = std::make_shared<Testing::EmulatedRecorder>();
    ScratchDir dir;
    JobEvents events;
};

// The tracks of a BIN/CUE pair as bchunk splits them ("-w": audio tracks as
// WAVE, data tracks as ISO or raw files), in the folder of the cue file:
// their paths in track order. bchunk takes a track's last INDEX line for its
// start, so it is given a copy of the sheet without the index points behind
// INDEX 01.
inline std::vector<std::string> SplitWithBchunk(const std::string& cue, const std::string& prefix)
{
    namespace fs = std::filesystem;
    const fs::path cuePath(cue);
    std::string bin = cuePath.string();
    bin.replace(bin.size() - 4, 4, ".bin");
    const std::string folder = cuePath.parent_path().string();
    std::string sheet;
    {
        std::ifstream in(cue);
        for (std::string line; std::getline(in, line);) {
            const std::size_t at = line.find("INDEX ");
            if (at != std::string::npos && line.compare(at + 6, 2, "00") != 0 && line.compare(at + 6, 2, "01") != 0)
                continue;
            sheet += line + "\n";
        }
    }
    const std::string plainCue = folder + "/" + prefix + "bchunk.cue";
    qlntest::WriteFile(plainCue, sheet);
    // bchunk writes its tracks into the folder it runs in.
    qlntest::RunToolOkIn(folder, {"bchunk", "-w", bin, plainCue, prefix});
    std::vector<std::string> tracks;
    for (int n = 1; n <= 99; ++n) {
        char number[3];
        std::snprintf(number, sizeof number, "%02d", n);
        bool found = false;
        for (const char* extension : {".wav", ".iso", ".ugh", ".cdr"}) {
            const std::string path = folder + "/" + prefix + number + extension;
            if (fs::exists(path)) {
                tracks.push_back(path);
                found = true;
                break;
            }
        }
        if (!found)
            break;
    }
    return tracks;
}

// The CD-DA PCM of a WAVE track as sox reads it.
inline std::string WavePcm(const std::string& path)
{
    return qlntest::RunToolOk({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "2", "-L", "-"}).out;
}

// A track holds the source: it begins with the source's PCM and only
// silence follows (the padding to whole sectors and the next track's pause).
inline void ExpectTrackHolds(const std::string& track, const std::string& source, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(source.empty());
    ASSERT_GE(track.size(), source.size());
    EXPECT_TRUE(track.compare(0, source.size(), source) == 0) << "the track does not begin with the source";
    EXPECT_EQ(std::string::npos, track.find_first_not_of('\0', source.size())) << "more than silence follows";
    EXPECT_LT(track.size() - source.size(), (300u + 150u) * 2352u) << "too much silence follows";
}

}  // namespace disctest
