/*
 * Examines one MPEG file on its own thread and, if the file fits the disc kind, hands a finished
 * file node to the project. Run calls Analyse, which scans the file up to twice, then signals that
 * the file is released, and only then takes the tree lock to place the node and queue the outcome.
 * The link joins both sides: the stop flag comes in, the release signal goes out, and the project
 * pointer is read and cleared under the tree lock. A process-wide count, raised by the constructor
 * and lowered by the destructor, is what WaitForAll watches.
 */
#include "projects/vcd/AnalyserThread.h"

#include <cmath>

#include "events/sink/CallBacks.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ResultCode.h"
#include "projects/vcd/MpegFormatRules.h"
#include "projects/vcd/VCDAttributes.h"
#include "projects/vcd/VCDProjectBase.h"

namespace Projects {

namespace {

std::mutex gLiveMutex;
std::condition_variable gLiveChanged;
int gLiveThreads = 0;
thread_local bool tAnalysisThread = false;

}  // namespace

void AnalysisLink::ReleaseFile()
{
    std::lock_guard<std::mutex> lock(fileMutex_);
    // Set once and never cleared, so a waiter that arrives after the release returns at once.
    fileDone_ = true;
    fileReleased_.notify_all();
}

void AnalysisLink::WaitForFileReleased()
{
    std::unique_lock<std::mutex> lock(fileMutex_);
    fileReleased_.wait(lock, [this] { return fileDone_; });
}

AnalyserThread::AnalyserThread(const AnalysisRequest& request, CallBacks* sink, std::shared_ptr<AnalysisLink> link)
    : request_(request), sink_(sink), link_(std::move(link))
{
    // Counted here rather than in Run, so a thread that is built but not yet running already holds
    // WaitForAll back.
    std::lock_guard<std::mutex> lock(gLiveMutex);
    ++gLiveThreads;
}

AnalyserThread::~AnalyserThread()
{
    std::lock_guard<std::mutex> lock(gLiveMutex);
    --gLiveThreads;
    gLiveChanged.notify_all();
}

void AnalyserThread::WaitForAll() { WaitForAll(std::chrono::steady_clock::time_point::max()); }

bool AnalyserThread::WaitForAll(std::chrono::steady_clock::time_point until)
{
    // An analysis thread is itself in the count and could never see it reach zero from here, so it
    // waits for one instead of zero.
    const int own = tAnalysisThread ? 1 : 0;
    std::unique_lock<std::mutex> lock(gLiveMutex);
    return gLiveChanged.wait_until(lock, until, [own] { return gLiveThreads <= own; });
}

bool AnalyserThread::IsAnalysisThread() { return tAnalysisThread; }

void AnalyserThread::OnProgress(std::uint32_t blocksRead, std::uint32_t totalBlocks)
{
    if (sink_ == nullptr)
        return;
    const float progress = totalBlocks == 0 ? 1.0f : static_cast<float>(double(blocksRead) / double(totalBlocks));
    sink_->OnVideoScanner(progress, request_.sourcePath);
}

int AnalyserThread::Analyse(VideoScanInfo& record, std::unique_ptr<FileSys::File>& node)
{
    record = UnmeasuredScanInfo();
    MpegStreamInfo info;
    CMPEG2Analyzer analyzer;
    int result = analyzer.Analyse(request_.sourcePath, info, &link_->stop, this, nullptr, nullptr);
    // The flag is tested before the result because a scan cut short by it still returns kScanned,
    // with figures for only part of the file.
    if (link_->stop.load())
        return Result::AbortedByUser;
    if (result == CMPEG2Analyzer::kStopped)
        return Result::InvalidFileFormat;
    if (result == CMPEG2Analyzer::kCannotOpen)
        return Result::FileNotOpened;
    if (result != CMPEG2Analyzer::kScanned)
        return Result::GeneralError;

    // Filled before the format check, so a refused file is still reported with its measured
    // values.
    record = MeasuredScanInfo(info);
    if (CheckVideoCDFormat(info, request_.superVideoCD) != 0)
        return Result::InvalidFileFormat;

    auto flags = std::make_unique<VCDAVFlags>();
    std::vector<MSF> entryPoints;
    result = analyzer.Analyse(request_.sourcePath, info, &link_->stop, this, &entryPoints, flags.get());
    if (link_->stop.load())
        return Result::AbortedByUser;
    if (result == CMPEG2Analyzer::kCannotOpen)
        return Result::FileNotOpened;

    node.reset(FileSys::NewFile(request_.sourcePath, FSTimes::Now(), 0, request_.fileLength));
    auto* attributes = new VCDAttributes;
    attributes->playMinutes =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(info.hours * 60 + info.minutes, 0xFFFF));
    attributes->playSeconds = static_cast<std::uint16_t>(info.seconds);
    attributes->playFrames = 0;
    // Truncation turns 25.0 into 25 and 30000/1001 into 29, so only frame rate code 3 sets the
    // mark.
    attributes->pal = static_cast<int>(std::trunc(info.frameRate)) == 25 ? 1 : 0;
    attributes->mpeg = 1;
    attributes->entryPoints = std::move(entryPoints);
    node->SetAttribute(FileSys::AttrKeys::VCDAttributes, attributes);
    node->SetAttribute(VCDAVFlags::Key(), flags.release());
    // Play time in whole seconds: 1 h 12 min 5 s gives 72 * 60 + 5 = 4325.
    record.playTime = static_cast<std::int32_t>(
            std::min<std::uint64_t>((std::uint64_t{info.hours} * 60 + info.minutes) * 60 + info.seconds, 0x7FFFFFFF));
    record.formatFlag = 0;
    return 0;
}

void AnalyserThread::Run()
{
    tAnalysisThread = true;
    VideoScanInfo record;
    std::unique_ptr<FileSys::File> node;
    int code = Result::GeneralError;
    try {
        code = Analyse(record, node);
    } catch (const std::exception&) {
        code = Result::GeneralError;
    }
    // Reached on success, refusal and exception alike, and it must precede the tree lock: a thread
    // holding that lock may be waiting in WaitForFileReleased.
    link_->ReleaseFile();

    // Placing the node is the thread's only change of the project.
    VCDProjectBase::PlacedFile placed;
    {
        KScopedLock lock(*link_->treeLock);
        VCDProjectBase* project = link_->project;
        if (project == nullptr && code == 0)
            code = Result::AbortedByUser;  // the project let go of the analysis
        // On any other path the node stays with its unique_ptr and is freed when Run returns.
        if (project != nullptr && code == 0) {
            placed = project->AddAnalysedItem(node.release(), request_.segment);
            if (!placed.placed)
                code = Result::GeneralError;
        }
        if (sink_ != nullptr)
            sink_->QueueVideoScanDone(request_.sourcePath, code, record);
        if (project != nullptr)
            project->OnAnalysisFinished(link_.get());
        link_->project = nullptr;
    }
    // Called with the tree lock given back, from the local copy of the placement, so the project
    // is not touched again.
    if (placed.placed && sink_ != nullptr)
        sink_->OnAddFile(request_.sourcePath, placed.path, placed.path, KString(), 0, 0,
                         static_cast<std::int64_t>(placed.size));
}

}  // namespace Projects
