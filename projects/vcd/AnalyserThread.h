// AnalyserThread: the background analysis of one MPEG file added to a Video CD
// or Super Video CD project. It reads the file once up to its first sequence
// header and checks the disc kind's format rules; a file that fits is read
// again whole for its play time, entry points and per-pack audio and video
// bits, becomes a file node with those attributes and is placed into the
// project's tree (as a track or a segment play item). The host hears the
// progress (VideoScanner), the outcome (VideoScanDone: 0 accepted,
// Result::InvalidFileFormat (15) the format is refused,
// Result::FileNotOpened (16) the file cannot be opened,
// Result::AbortedByUser (138) stopped, Result::GeneralError (4) the file could
// not be placed) and, for a placed file, AddFile.
//
// The thread deletes itself when its run ends. It shares an AnalysisLink with
// its project: the project's tree lock, the stop flag and the project itself
// while the project still waits for the outcome. The thread takes the tree
// lock only to place the node; it never takes the session's lock and calls
// no host callback while it holds the tree lock, so a session operation that
// holds both locks can stop the analysis and wait for the file to be
// released without deadlock. A project going away detaches itself from the
// link under the tree lock; the thread then places nothing.
//
// Threads of this kind still running (after their project let go of them,
// reporting to the host) are counted process-wide, so that the session can
// wait for them before it frees the event sink they report through.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "filesystems/tree/FSObject.h"
#include "foundation/KMutex.h"
#include "foundation/KString.h"
#include "foundation/KThread.h"
#include "projects/vcd/CMPEG2Analyzer.h"
#include "records/EventCallbacks.h"

class CallBacks;

namespace Projects {

class VCDProjectBase;

struct AnalysisRequest {
    bool segment = false;       // a segment play item, else a track
    bool superVideoCD = false;  // the disc kind's format rules
    KString sourcePath;
    std::uint64_t fileLength = 0;
};

struct AnalysisLink {
    explicit AnalysisLink(std::shared_ptr<KCriticalSection> lock, VCDProjectBase* owner)
        : treeLock(std::move(lock)), project(owner)
    {
    }

    // Marks the file as no longer read and wakes WaitForFileReleased.
    void ReleaseFile();
    // Waits until the thread no longer reads the file.
    void WaitForFileReleased();

    std::shared_ptr<KCriticalSection> treeLock;
    VCDProjectBase* project;  // guarded by treeLock; null once the project let go
    std::atomic<bool> stop{false};

private:
    std::mutex fileMutex_;
    std::condition_variable fileReleased_;
    bool fileDone_ = false;
};

class AnalyserThread : public KThread, public IAnalyzerCallback {
public:
    AnalyserThread(const AnalysisRequest& request, CallBacks* sink, std::shared_ptr<AnalysisLink> link);
    ~AnalyserThread() override;

    void Run() override;
    void OnProgress(std::uint32_t blocksRead, std::uint32_t totalBlocks) override;

    // Waits until no analysis thread but the caller's own is running; the
    // second form until the time given at the latest: whether none runs.
    static void WaitForAll();
    static bool WaitForAll(std::chrono::steady_clock::time_point until);
    // True on an analysis thread.
    static bool IsAnalysisThread();

private:
    // The outcome code; fills record and, for an accepted file, node.
    int Analyse(VideoScanInfo& record, std::unique_ptr<FileSys::File>& node);

    AnalysisRequest request_;
    CallBacks* sink_;
    std::shared_ptr<AnalysisLink> link_;
};

}  // namespace Projects
