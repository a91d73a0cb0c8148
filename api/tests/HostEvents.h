// The events a host receives from the library, recorded in order: Process
// values, BurnDone, EraseDone, the verification events, JobDone, the audio
// decoder's, and on request BurnFile, Finalize, InfoText, the video
// scanner's, CreateDir, RemoveFile and the arrangement of the files. Every
// wait for an event is bounded (qlntest::kWaitLimit): one that never comes
// fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/include/QlnSDK.h"
#include "events/sink/CallBacks.h"
#include "testing/support/WaitLimit.h"

namespace apitest {

class HostEvents {
public:
    // The job events, through the exported functions (the process's session).
    void Register()
    {
        ASSERT_EQ(0, SetProcessEventCallback(&HostEvents::OnProcess, this));
        ASSERT_EQ(0, SetBurnDoneEventCallback(&HostEvents::OnBurnDone, this));
        ASSERT_EQ(0, SetEraseDoneEventCallback(&HostEvents::OnEraseDone, this));
        ASSERT_EQ(0, SetJobDoneEventCallback(&HostEvents::OnJobDone, this));
        ASSERT_EQ(0, SetStartVerifyEventCallback([](void* self) { static_cast<HostEvents*>(self)->Add("StartVerify"); },
                                                 this));
        ASSERT_EQ(0, SetVerifyFileEventCallback(
                             [](const char* name, void* self) {
                                 static_cast<HostEvents*>(self)->Add((std::string("VerifyFile ") + name).c_str());
                             },
                             this));
        ASSERT_EQ(0, SetVerifyErrorEventCallback(
                             [](const char* name, const char*, void* self) {
                                 static_cast<HostEvents*>(self)->Add((std::string("VerifyError ") + name).c_str());
                             },
                             this));
        ASSERT_EQ(0, SetVerifyDoneEventCallback(
                             [](int count, void* self) {
                                 static_cast<HostEvents*>(self)->Add(("VerifyDone " + std::to_string(count)).c_str());
                             },
                             this));
        ASSERT_EQ(0, SetAudioDecoderEventCallback(&HostEvents::OnAudioDecoder, this));
        ASSERT_EQ(0, SetAudioDecodeDoneEventCallback(&HostEvents::OnAudioDecodeDone, this));
    }
    // The end of the jobs on a session object of a test's own (not the
    // process's session, which the exported functions reach).
    void Register(CallBacks& sink)
    {
        sink.SetBurnDoneEventCallback(&HostEvents::OnBurnDone, this);
        sink.SetEraseDoneEventCallback(&HostEvents::OnEraseDone, this);
        sink.SetJobDoneEventCallback(&HostEvents::OnJobDone, this);
    }
    // BurnFile events as "BurnFile <path>" (file import reports each file).
    void RegisterBurnFile()
    {
        ASSERT_EQ(0, SetBurnFileEventCallback(
                             [](const char* name, void* self) {
                                 static_cast<HostEvents*>(self)->Add((std::string("BurnFile ") + name).c_str());
                             },
                             this));
    }
    // The InfoText events from level on.
    void RegisterInfoText(int level = 0)
    {
        ASSERT_EQ(0, SetInfoTextEventCallback(&HostEvents::OnInfoText, level, this));
    }
    // The analyses of MPEG files (VideoScanDone) and the AddFile events.
    void RegisterVideoScans()
    {
        ASSERT_EQ(0, SetVideoScanDoneEventCallback(&HostEvents::OnScanDone, this));
        ASSERT_EQ(0, SetAddFileEventCallback(&HostEvents::OnAddFile, this));
    }

    // Finalize as "Finalize": a burn's data are written, closing begins.
    void RegisterFinalize()
    {
        ASSERT_EQ(0,
                  SetFinalizeEventCallback([](void* self) { static_cast<HostEvents*>(self)->Add("Finalize"); }, this));
    }
    // The progress reports of MPEG analyses as "VideoScanner <percent, whole>
    // <file>".
    void RegisterVideoScanner() { ASSERT_EQ(0, SetVideoScannerEventCallback(&HostEvents::OnVideoScanner, this)); }
    // CreateDir and RemoveFile as "CreateDir <project path>" and "RemoveFile
    // <project path>" (called during CreateDir and RemoveFile), and each
    // question of the arrangement of the files at Prepare as
    // "CompareFilesForArrangement" (answered: keep the order).
    void RegisterTreeEvents()
    {
        ASSERT_EQ(0, SetCreateDirEventCallback(
                             [](const char*, const char* path, const char*, const char*, void* self) {
                                 static_cast<HostEvents*>(self)->Add((std::string("CreateDir ") + path).c_str());
                             },
                             this));
        ASSERT_EQ(0, SetRemoveFileEventCallback(
                             [](const char* path, const char*, const char*, void* self) {
                                 static_cast<HostEvents*>(self)->Add((std::string("RemoveFile ") + path).c_str());
                             },
                             this));
        ASSERT_EQ(0, SetCompareFilesForArrangementEventCallback(&HostEvents::OnCompare, this));
    }

    // Each Process report also as "Process" among the names, in its place
    // among the other events (its values in BytesWritten and Totals).
    void RecordProcessOrder() { processNames_ = true; }

    // Whether an event named name ("name" or "name <details>") has come since
    // the last Clear.
    bool WaitForEvent(const std::string& name)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return qlntest::WaitUntil(changed_, lock, [&] {
            for (const std::string& seen : names_) {
                if (seen == name || seen.rfind(name + " ", 0) == 0)
                    return true;
            }
            return false;
        });
    }

    // Whether count JobDone events have come since the last Clear.
    bool WaitForJobs(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return qlntest::WaitUntil(changed_, lock, [&] { return jobs_ >= count; });
    }
    // Whether a Process event beyond 0 % has come.
    bool WaitForProgress()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return qlntest::WaitUntil(changed_, lock, [&] { return progressed_; });
    }
    // Whether an InfoText ending in the text comes within a few seconds (the
    // texts come through the event queue, in order).
    bool WaitForInfoText(const std::string& ending)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return qlntest::WaitUntil(
                changed_, lock, [&] { return HasInfoText(ending); }, std::chrono::seconds(10));
    }
    // Whether an InfoText ending in the text has come.
    bool InfoTextCame(const std::string& ending)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return HasInfoText(ending);
    }
    // The code of the next VideoScanDone, and its record; -1 when none comes
    // within a minute.
    int WaitForScan(VideoScanInfo* record = nullptr)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!qlntest::WaitUntil(
                    changed_, lock, [&] { return !scans_.empty(); }, std::chrono::minutes(1)))
            return -1;
        const auto [code, info] = scans_.front();
        scans_.pop_front();
        if (record != nullptr)
            *record = info;
        return code;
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
    // The total of each Process report, in order.
    std::vector<double> Totals()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return totals_;
    }
    // The error text of the last BurnDone or EraseDone ("" for success).
    std::string LastError()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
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
    // The paths of the AddFile events.
    std::vector<std::string> Added()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return added_;
    }
    // Forgets the events so far (not the InfoText ones, the analyses'
    // VideoScanDone and the AddFile events).
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.clear();
        progress_.clear();
        bytes_.clear();
        totals_.clear();
        total_ = 0;
        progressed_ = false;
        error_.clear();
        jobs_ = 0;
        decoded_.clear();
        decoderPercent_ = -1;
    }

private:
    void Add(const char* name, const char* error = nullptr)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.emplace_back(name);
        if (error != nullptr)
            error_ = error;
        changed_.notify_all();
    }
    bool HasInfoText(const std::string& ending) const
    {
        for (const std::string& text : infoTexts_) {
            if (text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0)
                return true;
        }
        return false;
    }

    static void OnProcess(float percent, float, float, double written, double total, void* self)
    {
        auto* events = static_cast<HostEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->progress_.push_back(percent);
        events->bytes_.push_back(written);
        events->total_ = total;
        events->totals_.push_back(total);
        if (events->processNames_)
            events->names_.emplace_back("Process");
        if (percent > 0.0f)
            events->progressed_ = true;
        events->changed_.notify_all();
    }
    static void OnBurnDone(const char* error, void* self) { static_cast<HostEvents*>(self)->Add("BurnDone", error); }
    static void OnEraseDone(const char* error, void* self) { static_cast<HostEvents*>(self)->Add("EraseDone", error); }
    static void OnJobDone(void* self)
    {
        auto* events = static_cast<HostEvents*>(self);
        events->Add("JobDone", nullptr);
        std::lock_guard<std::mutex> lock(events->mutex_);
        ++events->jobs_;
        events->changed_.notify_all();
    }
    static void OnAudioDecoder(float percent, const char*, int, void* self)
    {
        auto* events = static_cast<HostEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->decoderPercent_ = percent;
    }
    static void OnAudioDecodeDone(const char* file, const char*, int code, void* self)
    {
        auto* events = static_cast<HostEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->decoded_.emplace_back(file != nullptr ? file : "", code);
    }
    static void OnInfoText(const char* text, int, void* self)
    {
        auto* events = static_cast<HostEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->infoTexts_.emplace_back(text);
        events->changed_.notify_all();
    }
    static void OnScanDone(const char*, const char*, int code, VideoScanInfo info, void* self)
    {
        auto* events = static_cast<HostEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->scans_.emplace_back(code, info);
        events->changed_.notify_all();
    }
    static void OnVideoScanner(float percent, const char* file, void* self)
    {
        const std::string name = "VideoScanner " + std::to_string(static_cast<int>(percent)) + " " + file;
        static_cast<HostEvents*>(self)->Add(name.c_str());
    }
    static int OnCompare(const void*, const void*, void* self)
    {
        static_cast<HostEvents*>(self)->Add("CompareFilesForArrangement");
        return 0;
    }
    static void OnAddFile(const char*, const char* path, const char*, const char*, double, double, void* self)
    {
        auto* events = static_cast<HostEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->added_.emplace_back(path);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
    bool processNames_ = false;
    std::vector<float> progress_;
    std::vector<double> bytes_;
    std::vector<double> totals_;
    double total_ = 0;
    bool progressed_ = false;
    std::string error_;
    int jobs_ = 0;
    std::vector<std::pair<std::string, int>> decoded_;
    float decoderPercent_ = -1;
    std::vector<std::string> infoTexts_;
    std::deque<std::pair<int, VideoScanInfo>> scans_;
    std::vector<std::string> added_;
};

}  // namespace apitest
