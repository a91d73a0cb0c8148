#include "events/sink/CallBacks.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "foundation/ILogger.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace {

// The events that tell how a job ended: an erase's or a video scan's own
// outcome, the job's BurnDone, and its JobDone.
bool IsJobOutcome(EventKind kind)
{
    return kind == EventKind::EraseDone || kind == EventKind::VideoScanDone || kind == EventKind::BurnDone ||
           kind == EventKind::JobDone;
}

// Changed progress reaches the host at most once in this time.
constexpr std::chrono::milliseconds kProgressInterval{50};

// Fractions are kept from 0 to 1; a value that is not a number counts as 0.
float ClampFraction(float value)
{
    if (!(value > 0.0f)) {
        return 0.0f;
    }
    return value > 1.0f ? 1.0f : value;
}

// A fraction as percent, computed in double precision.
float Percent(float fraction) { return static_cast<float>(static_cast<double>(fraction) * 100.0); }

// A text as the host gets it: its local (UTF-8) form, alive until the end of
// the call it is passed to; with NullWhenEmpty an empty text is a null pointer.
class HostText {
public:
    HostText(const KString& text, bool nullWhenEmpty) : bytes_(text.ToAnsi()), null_(nullWhenEmpty && text.IsEmpty()) {}
    operator const char*() const { return null_ ? nullptr : bytes_.c_str(); }

private:
    std::string bytes_;
    bool null_;
};

struct NullWhenEmpty {
    const KString& text;
};

// The host's form of an argument: texts as HostText, anything else as it is.
HostText ToHost(const KString& text) { return HostText(text, false); }
HostText ToHost(NullWhenEmpty text) { return HostText(text.text, true); }
template <typename T>
const T& ToHost(const T& value)
{
    return value;
}

}  // namespace

CallBacks::CallBacks() : logger_(KLogger::Instance()) {}

CallBacks::~CallBacks() { Stop(); }

// ---- Registrations and host calls ----

template <EventKind K, typename... Args>
bool CallBacks::CallHost(const Args&... args)
{
    CallbackSlots::Call call(callbacks_, SlotOf(K));
    if (!call)
        return false;
    call.Function<EventFunction<K>>()(ToHost(args)..., call.UserData());
    return true;
}

void CallBacks::ResetCallbacks()
{
    callbacks_.ClearAll();
    ResetLanguage();
    logger_.store(KLogger::Instance());
}

ILogger* CallBacks::GetLogger() { return logger_.load(); }

// ---- Dispatcher ----

void CallBacks::Start()
{
    onlyJobOutcomes_.store(false);
    if (!KThread::Start(nullptr)) {
        GetLogger()->Log(LogLevel::Normal, "The event dispatcher thread could not be started");
    }
}

void CallBacks::SetOnlyJobOutcomes(bool only) { onlyJobOutcomes_.store(only); }

void CallBacks::Stop(Leftovers leftovers)
{
    leftovers_.store(leftovers);
    Cancel();
    mutex_.Broadcast();  // the dispatcher may sleep without a time-out
    if (!IsDispatcherThread()) {
        Join();
    }
}

bool CallBacks::IsDispatcherThread() const { return dispatcherThread_.load() == std::this_thread::get_id(); }

void CallBacks::Run()
{
    dispatcherThread_.store(std::this_thread::get_id());
    DispatchLoop();
    if (leftovers_.load() == Leftovers::DeliverJobOutcomes)
        DeliverJobOutcomes();
    dispatcherThread_.store(std::thread::id());
}

void CallBacks::DeliverJobOutcomes()
{
    std::deque<QueuedEvent> left;
    {
        KScopedLock guard(mutex_);
        left.swap(queue_);
        dirty_ = 0;
    }
    for (const QueuedEvent& event : left) {
        if (IsJobOutcome(event.kind))
            Deliver(event);
    }
}

void CallBacks::DispatchLoop()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point progressDue = Clock::now();  // when progress may reach the host again
    for (;;) {
        {
            KScopedLock guard(mutex_);
            // The stop flag is set before Stop broadcasts, and producers
            // broadcast under mutex_, so no wake-up falls between a test and
            // the wait.
            for (;;) {
                if (IsCancelRequested())
                    return;
                if (!queue_.empty())
                    break;
                if (dirty_ == 0) {
                    mutex_.Wait();
                    continue;
                }
                const Clock::time_point now = Clock::now();
                if (now >= progressDue)
                    break;
                const auto rest = std::chrono::ceil<std::chrono::milliseconds>(progressDue - now);
                mutex_.WaitFor(static_cast<int>(rest.count()));
            }
        }
        if (DispatchPass())
            progressDue = Clock::now() + kProgressInterval;
    }
}

bool CallBacks::DispatchPass()
{
    // Each event carries the progress reported before it was queued, so
    // that progress reaches the host right before the event (the last
    // Process values come before BurnDone and JobDone), and the progress
    // reported after it (a verification's, behind StartVerify) comes after
    // it. What was reported after the last event comes when the queue is
    // empty. Events queued while a handler runs are delivered in the same
    // pass.
    bool progressTaken = false;
    for (;;) {
        Progress progress;
        std::optional<QueuedEvent> event;
        {
            KScopedLock guard(mutex_);
            if (!queue_.empty()) {
                event = std::move(queue_.front());
                queue_.pop_front();
                progress = std::move(event->before);
            } else {
                progress = TakeProgress();
            }
        }
        // Read for each event: a tear-down that begins while the host is
        // called takes effect at the next one.
        const bool onlyJobOutcomes = onlyJobOutcomes_.load();
        if (progress.dirty != 0) {
            if (!onlyJobOutcomes)
                DeliverProgress(progress);
            progressTaken = true;
        }
        if (!event)
            return progressTaken;
        if (!onlyJobOutcomes || IsJobOutcome(event->kind))
            Deliver(*event);
    }
}

void CallBacks::MarkDirty(std::uint32_t bit)
{
    const bool wasClean = dirty_ == 0;
    dirty_ |= bit;
    if (wasClean)
        mutex_.Broadcast();
}

CallBacks::Progress CallBacks::TakeProgress()
{
    Progress taken;
    taken.dirty = dirty_;
    dirty_ = 0;
    taken.progress = progress_.load();
    taken.bufferFill = bufferFill_.load();
    taken.cacheFill = cacheFill_.load();
    taken.bytesWritten = bytesWritten_.load();
    taken.bytesTotal = bytesTotal_.load();
    taken.audioProgress = audioProgress_;
    taken.audioFileName = audioFileName_;
    taken.audioFileType = audioFileType_;
    taken.videoProgress = videoProgress_;
    taken.videoFileName = videoFileName_;
    return taken;
}

void CallBacks::DeliverProgress(const Progress& p)
{
    if ((p.dirty & kProcessDirty) != 0) {
        // Logged only when the host gets it, and before the call.
        CallbackSlots::Call call(callbacks_, SlotOf(EventKind::Process));
        if (call) {
            ILogger* logger = GetLogger();
            logger->BeginBlock(LogLevel::Hidden, "Process");
            logger->LogValue(LogLevel::Hidden, "Progress", static_cast<double>(p.progress));
            logger->LogValue(LogLevel::Hidden, "Buffer usage", static_cast<double>(p.bufferFill));
            logger->LogValue(LogLevel::Hidden, "Cache usage", static_cast<double>(p.cacheFill));
            logger->LogValue(LogLevel::Hidden, "Bytes written", p.bytesWritten);
            logger->LogValue(LogLevel::Hidden, "Bytes still to be written", p.bytesTotal);
            logger->EndBlock(LogLevel::Hidden);
            call.Function<ProcessEventCallback>()(Percent(p.progress), Percent(p.bufferFill), Percent(p.cacheFill),
                                                  p.bytesWritten, p.bytesTotal, call.UserData());
        }
    }
    if ((p.dirty & kAudioDecoderDirty) != 0) {
        // Logged as often as the host could be shown it, whether or not it
        // is: the latest values of each pass.
        ILogger* logger = GetLogger();
        logger->BeginBlock(LogLevel::Normal, "AudioDecoder");
        logger->LogValue(LogLevel::Normal, "Decoding progress", static_cast<double>(p.audioProgress));
        logger->LogValue(LogLevel::Normal, "File name", p.audioFileName);
        logger->LogValue(LogLevel::Normal, "File type", p.audioFileType);
        logger->EndBlock(LogLevel::Normal);
        CallHost<EventKind::AudioDecoder>(Percent(p.audioProgress), p.audioFileName, 0);
    }
    if ((p.dirty & kVideoScannerDirty) != 0)
        CallHost<EventKind::VideoScanner>(Percent(p.videoProgress), p.videoFileName);
}

// ---- Coalesced reports ----

void CallBacks::OnProcess(float progress, float bufferFill, float cacheFill, double bytesWritten, double bytesTotal)
{
    progress = ClampFraction(progress);
    bufferFill = ClampFraction(bufferFill);
    cacheFill = ClampFraction(cacheFill);
    // A report that changes nothing returns without locking.
    if (progress == progress_.load(std::memory_order_relaxed) &&
        bufferFill == bufferFill_.load(std::memory_order_relaxed) &&
        cacheFill == cacheFill_.load(std::memory_order_relaxed) &&
        bytesWritten == bytesWritten_.load(std::memory_order_relaxed) &&
        bytesTotal == bytesTotal_.load(std::memory_order_relaxed)) {
        return;
    }
    KScopedLock guard(mutex_);
    if (!callbacks_.IsRegistered(SlotOf(EventKind::Process))) {
        return;
    }
    progress_.store(progress);
    bufferFill_.store(bufferFill);
    cacheFill_.store(cacheFill);
    bytesWritten_.store(bytesWritten);
    bytesTotal_.store(bytesTotal);
    MarkDirty(kProcessDirty);
}

void CallBacks::OnAudioDecoder(float progress, const KString& fileName, int fileType)
{
    progress = ClampFraction(progress);
    // Kept whether or not the host registered a callback, since the
    // dispatcher logs what it takes.
    KScopedLock guard(mutex_);
    if (progress == audioProgress_ && fileName == audioFileName_ && fileType == audioFileType_)
        return;
    audioProgress_ = progress;
    audioFileName_ = fileName;
    audioFileType_ = fileType;
    MarkDirty(kAudioDecoderDirty);
}

void CallBacks::OnVideoScanner(float progress, const KString& fileName)
{
    if (!callbacks_.IsRegistered(SlotOf(EventKind::VideoScanner))) {
        return;
    }
    progress = ClampFraction(progress);
    {
        KScopedLock guard(mutex_);
        if (std::fabs(progress - videoProgress_) < 0.01f && fileName == videoFileName_) {
            return;
        }
        videoProgress_ = progress;
        videoFileName_ = fileName;
        MarkDirty(kVideoScannerDirty);
    }
    ILogger* logger = GetLogger();
    logger->BeginBlock(LogLevel::Normal, "Video scanner");
    logger->LogValue(LogLevel::Normal, "Scanning progress", static_cast<double>(progress));
    logger->LogValue(LogLevel::Normal, "Filename", fileName);
    logger->EndBlock(LogLevel::Normal);
}

// ---- Queued events ----

template <EventKind K>
void CallBacks::Enqueue(Payload payload)
{
    static_assert(EventDescriptorOf<K>::kDelivery == EventDelivery::Queued, "not a queued event");
    KScopedLock guard(mutex_);
    QueuedEvent event{K, std::move(payload)};
    if (dirty_ != 0)
        event.before = TakeProgress();
    queue_.push_back(std::move(event));
    mutex_.Broadcast();
}

void CallBacks::QueueJobDone() { Enqueue<EventKind::JobDone>({}); }
void CallBacks::QueueEraseDone(const KString& errorText) { Enqueue<EventKind::EraseDone>({.text = errorText}); }
void CallBacks::QueueFinalize() { Enqueue<EventKind::Finalize>({}); }
void CallBacks::QueueBurnDone(const KString& errorText) { Enqueue<EventKind::BurnDone>({.text = errorText}); }
void CallBacks::QueueStartVerify() { Enqueue<EventKind::StartVerify>({}); }
void CallBacks::QueueVerifyFile(const KString& fileName) { Enqueue<EventKind::VerifyFile>({.text = fileName}); }

void CallBacks::QueueVerifyError(const KString& fileName, const KString& errorText)
{
    Enqueue<EventKind::VerifyError>({.text = fileName, .text2 = errorText});
}

void CallBacks::QueueVerifyDone(int errorCount) { Enqueue<EventKind::VerifyDone>({.number = errorCount}); }
void CallBacks::QueueBurnFile(const KString& fileName) { Enqueue<EventKind::BurnFile>({.text = fileName}); }

void CallBacks::QueueInfoText(const KString& text, int level)
{
    Enqueue<EventKind::InfoText>({.text = text, .number = level});
}

void CallBacks::QueueVideoScanDone(const KString& fileName, int resultCode, const VideoScanInfo& info)
{
    Enqueue<EventKind::VideoScanDone>({.text = fileName, .number = resultCode, .info = info});
}

// One queued event: the host's callback when one is registered, then the log,
// whether or not the host got it.
void CallBacks::Deliver(const QueuedEvent& event)
{
    const Payload& p = event.payload;
    ILogger* logger = GetLogger();
    switch (event.kind) {
    case EventKind::JobDone:
        CallHost<EventKind::JobDone>();
        logger->Log(LogLevel::Normal, "Burning job is done");
        break;
    case EventKind::EraseDone:
        CallHost<EventKind::EraseDone>(NullWhenEmpty{p.text});
        logger->BeginBlock(LogLevel::Normal, "EraseDone");
        if (!p.text.IsEmpty())
            logger->Log(LogLevel::Normal, "Deletion error : " + p.text);
        logger->EndBlock(LogLevel::Normal);
        break;
    case EventKind::Finalize:
        CallHost<EventKind::Finalize>();
        logger->Log(LogLevel::Normal, "Finalize");
        break;
    case EventKind::BurnDone:
        CallHost<EventKind::BurnDone>(NullWhenEmpty{p.text});
        logger->Log(LogLevel::Normal, p.text.IsEmpty() ? KString("Burn done") : "Burn done with errors: " + p.text);
        break;
    case EventKind::StartVerify:
        CallHost<EventKind::StartVerify>();
        logger->Log(LogLevel::Normal, "Verification Started");
        break;
    case EventKind::VerifyFile:
        CallHost<EventKind::VerifyFile>(p.text);
        logger->Log(LogLevel::Normal, "VerifyFile : " + p.text);
        break;
    case EventKind::VerifyError:
        CallHost<EventKind::VerifyError>(p.text, p.text2);
        logger->BeginBlock(LogLevel::Normal, "VerifyFileError : " + p.text);
        logger->LogValue(LogLevel::Normal, "Error", p.text2);
        logger->EndBlock(LogLevel::Normal);
        break;
    case EventKind::VerifyDone:
        CallHost<EventKind::VerifyDone>(p.number);
        logger->BeginBlock(LogLevel::Normal, "VerifyDone");
        logger->LogValue(LogLevel::Normal, "Errors", p.number);
        logger->EndBlock(LogLevel::Normal);
        break;
    case EventKind::BurnFile:
        CallHost<EventKind::BurnFile>(p.text);
        logger->Log(LogLevel::Normal, "Burning " + p.text);
        break;
    case EventKind::InfoText:
        // The host gets the text as its line in the log shows it.
        CallHost<EventKind::InfoText>(LogLineText(p.text), p.number);
        logger->Log(LogLevel::Normal, p.text);
        break;
    case EventKind::VideoScanDone: {
        const KString resultText = ResultText(p.number, p.text);
        CallHost<EventKind::VideoScanDone>(p.text, resultText, p.number, p.info);
        logger->BeginBlock(LogLevel::Normal, "VideoScanDone");
        logger->LogValue(LogLevel::Normal, "Filename", p.text);
        if (p.number != 0)
            logger->LogValue(LogLevel::Normal, "Error", resultText);
        if (p.info.formatFlag != 0) {
            logger->LogValue(LogLevel::Normal, "Video width", static_cast<int>(p.info.width));
            logger->LogValue(LogLevel::Normal, "Video height", static_cast<int>(p.info.height));
            logger->LogValue(LogLevel::Normal, "Bitrate", static_cast<int>(p.info.bitRate));
            logger->LogValue(LogLevel::Normal, "Frame rate", static_cast<double>(p.info.frameRate));
        }
        logger->EndBlock(LogLevel::Normal);
        break;
    }
    default:  // only the queued kinds are ever queued
        break;
    }
}

// ---- Direct callbacks ----

void CallBacks::OnAudioDecodeDone(const KString& fileName, bool success)
{
    const int code = success ? Result::Success : Result::GeneralError;
    const KString resultText = GetTextString(code);
    CallHost<EventKind::AudioDecodeDone>(fileName, resultText, code);
    ILogger* logger = GetLogger();
    logger->BeginBlock(LogLevel::Normal, "AudioDecodeDone");
    logger->LogValue(LogLevel::Normal, "Filename", fileName);
    if (!success)
        logger->LogValue(LogLevel::Normal, "Error string", resultText);
    logger->EndBlock(LogLevel::Normal);
}

void CallBacks::OnAddFile(const KString& sourcePath, const KString& projectPath, const KString& thirdName,
                          const KString& fourthName, std::int64_t fileTime, std::uint32_t /*mode*/,
                          std::int64_t fileSize)
{
    CallHost<EventKind::AddFile>(sourcePath, projectPath, thirdName, fourthName, static_cast<double>(fileTime),
                                 static_cast<double>(fileSize));
    GetLogger()->Log(LogLevel::Normal, "AddFile : " + sourcePath);
}

void CallBacks::OnCreateDir(const KString& fullName, const KString& projectPath, const KString& thirdName,
                            const KString& udfName)
{
    CallHost<EventKind::CreateDir>(fullName, projectPath, thirdName, udfName);
    ILogger* logger = GetLogger();
    logger->BeginBlock(LogLevel::Normal, "Create directory");
    logger->Log(LogLevel::Normal, "Full name : " + fullName);
    logger->Log(LogLevel::Normal, "UDF name : " + udfName);
    logger->EndBlock(LogLevel::Normal);
}

void CallBacks::OnRemoveFile(const KString& firstName, const KString& secondName, const KString& thirdName)
{
    CallHost<EventKind::RemoveFile>(firstName, secondName, thirdName);
    GetLogger()->Log(LogLevel::Normal, "Remove file : " + firstName);
}

bool CallBacks::CompareFilesForArrangement(const void* fileA, const void* fileB)
{
    CallbackSlots::Call call(callbacks_, SlotOf(EventKind::CompareFilesForArrangement));
    if (!call)
        return false;
    // Only the low byte of the host's answer counts.
    const int answer = call.Function<CompareFilesForArrangementEventCallback>()(fileA, fileB, call.UserData());
    return (answer & 0xFF) != 0;
}

bool CallBacks::AskRAWData(int firstSector, void* buffer, unsigned bytes, unsigned* delivered, int* answer)
{
    CallbackSlots::Call call(callbacks_, SlotOf(EventKind::RAWData));
    if (!call)
        return false;
    *answer = call.Function<RAWDataEventCallback>()(firstSector, buffer, bytes, delivered, call.UserData());
    return true;
}

// ---- Debug messages ----

void SendDebugMessage(const KString& message, int type, CallBacks* sink)
{
    const int lowType = type & 0xFF;
    if (lowType > 50) {
        return;
    }
    ILogger* logger = sink != nullptr ? sink->GetLogger() : KLogger::Instance();
    // Its lines as one block: a line of the log holds no line break
    // (LogLineText).
    logger->BeginBlock(LogLevel::Hidden, "DebugMsg:");
    logger->Log(LogLevel::Hidden, "Msg=" + message);
    logger->Log(LogLevel::Hidden, KString::FromFormat("Type=%d", lowType));
    logger->EndBlock(LogLevel::Hidden);
    logger->Log(LogLevel::Normal, message);
}
