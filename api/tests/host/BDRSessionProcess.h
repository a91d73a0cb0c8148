// A session of api_bdr_histories (BDRHistories.cpp) in a process of its
// own: the program api_bdr_session (BDRSession.cpp), started afresh as a
// host starts,
//   api_bdr_session IMAGE SOURCES LOG STEP
// runs the session STEP ("s0 +f1:3000 =f2 -f3 !17 nolink", as the histories
// write it: the files added and replaced are in the folder SOURCES) into the
// image IMAGE, saves its log to LOG and writes its Report on descriptor
// kReportDescriptor. A session held at a call ("~5": while the session of
// another disc started with it runs) writes a byte on descriptor
// kHoldDescriptor there and goes on once it reads one back. The test starts
// it by exec, never by a fork that goes on without one: the test's process
// has run the library, whose threads (a job's ends after DeInitialize
// returned) may hold a lock at any instant.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "api/include/QlnSDK.h"

namespace bdrhistory {

constexpr int kFileExists = 12;
constexpr int kReportDescriptor = 3;
constexpr int kHoldDescriptor = 4;

// A host of the library with the image recorder "#" for burning.
class Host {
public:
    Host()
    {
        started_ = Initialize("BD-R histories", 0, 1) == 0;
        SetBurnDoneEventCallback(&Host::OnBurnDone, this);
        SetJobDoneEventCallback(&Host::OnJobDone, this);
        started_ = started_ && SetBurnDevice('#') == 0;
    }
    ~Host()
    {
        if (started_)
            DeInitialize();
    }
    bool Started() const { return started_; }
    // The end of the job begun: BurnDone's text ("" for success; "no
    // JobDone" when none comes within two minutes).
    std::string WaitForJob()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::minutes(2), [this] { return jobs_ > 0; }))
            return "no JobDone";
        jobs_ = 0;
        return std::exchange(error_, "");
    }

private:
    static void OnBurnDone(const char* error, void* self)
    {
        Host* host = static_cast<Host*>(self);
        std::lock_guard<std::mutex> lock(host->mutex_);
        host->error_ = error != nullptr ? error : "";
    }
    static void OnJobDone(void* self)
    {
        Host* host = static_cast<Host*>(self);
        std::lock_guard<std::mutex> lock(host->mutex_);
        ++host->jobs_;
        host->changed_.notify_all();
    }

    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    int jobs_ = 0;
    std::string error_;
};

// What the session's process answered: each call's code (-1 when it was not
// made), BurnDone's as a code (0 success, 12 refused, -1 another error: its
// text), the calls watched in the image's folder during the burn, the
// call at which the pair was renamed or replaced (its kind and name: "place
// W.bdi"; empty where it was not), and which calls may change what the
// folder holds (changes[c] for call c + 1: a write, truncation, allocation,
// rename, link or unlink, or an open that leaves an empty file; past the
// last, each may).
struct Report {
    int continued = -1, created = -1, prepared = -1, burned = -1, done = -1;
    std::uint32_t calls = 0;
    char text[400] = {};
    char changedAt[300] = {};
    bool changes[1024] = {};
    bool killed = false;
    int status = 0;  // of the process, when it was not killed

    bool Refused() const
    {
        return continued == kFileExists || created == kFileExists || prepared == kFileExists || burned == kFileExists ||
               done == kFileExists;
    }
    bool Succeeded() const { return prepared == 0 && burned == 0 && done == 0; }
    bool Changes(std::uint32_t call) const { return call > sizeof changes || changes[call - 1]; }
    std::string Codes() const
    {
        return "CreateProject(8, 0) " + std::to_string(continued) + ", CreateProject(8, -1) " +
               std::to_string(created) + ", Prepare " + std::to_string(prepared) + ", Burn " + std::to_string(burned) +
               ", BurnDone \"" + text + "\"";
    }
};

}  // namespace bdrhistory
