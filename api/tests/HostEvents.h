// The events a host receives from the jobs it starts through the exported
// functions, recorded in order: Process values, BurnDone, EraseDone, the
// verification events and JobDone, with a wait for JobDone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"

namespace apitest {

// The events of the jobs, in the order the host received them.
class HostEvents {
public:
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
        auto* events = static_cast<HostEvents*>(self);
        std::lock_guard<std::mutex> lock(events->mutex_);
        events->progress_.push_back(percent);
        events->bytes_.push_back(written);
        events->total_ = total;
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

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
    std::vector<float> progress_;
    std::vector<double> bytes_;
    double total_ = 0;
    std::string error_;
    int jobs_ = 0;
};

}  // namespace apitest
