#include "events/sink/CallBacks.h"

#include <cmath>
#include <string>

#include "foundation/ILogger.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace {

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

template <typename F>
CallbackSlots::Function AsFunction(F function)
{
    return reinterpret_cast<CallbackSlots::Function>(function);
}

}  // namespace

CallBacks::CallBacks() : logger_(KLogger::Instance()) {}

CallBacks::~CallBacks() { Stop(); }

// ---- Registrations ----

void CallBacks::Register(Slot slot, CallbackSlots::Function function, void* userData)
{
    callbacks_.Set(slot, function, userData);
}

template <typename F>
F CallBacks::Registered(Slot slot, void** userData)
{
    CallbackSlots::Pair pair = callbacks_.Get(slot);
    if (userData != nullptr) {
        *userData = pair.userData;
    }
    return reinterpret_cast<F>(pair.function);
}

void CallBacks::SetEraseDoneEventCallback(EraseDoneEventCallback function, void* userData)
{
    Register(kEraseDone, AsFunction(function), userData);
}

void CallBacks::SetFinalizeEventCallback(FinalizeEventCallback function, void* userData)
{
    Register(kFinalize, AsFunction(function), userData);
}

void CallBacks::SetBurnDoneEventCallback(BurnDoneEventCallback function, void* userData)
{
    Register(kBurnDone, AsFunction(function), userData);
}

void CallBacks::SetAddFileEventCallback(AddFileEventCallback function, void* userData)
{
    Register(kAddFile, AsFunction(function), userData);
}

void CallBacks::SetCreateDirEventCallback(CreateDirEventCallback function, void* userData)
{
    Register(kCreateDir, AsFunction(function), userData);
}

void CallBacks::SetRemoveFileEventCallback(RemoveFileEventCallback function, void* userData)
{
    Register(kRemoveFile, AsFunction(function), userData);
}

void CallBacks::SetProcessEventCallback(ProcessEventCallback function, void* userData)
{
    Register(kProcess, AsFunction(function), userData);
}

void CallBacks::SetAudioDecoderEventCallback(AudioDecoderEventCallback function, void* userData)
{
    Register(kAudioDecoder, AsFunction(function), userData);
}

void CallBacks::SetAudioDecodeDoneEventCallback(AudioDecodeDoneEventCallback function, void* userData)
{
    Register(kAudioDecodeDone, AsFunction(function), userData);
}

void CallBacks::SetVideoScannerEventCallback(VideoScannerEventCallback function, void* userData)
{
    Register(kVideoScanner, AsFunction(function), userData);
}

void CallBacks::SetVideoScanDoneEventCallback(VideoScanDoneEventCallback function, void* userData)
{
    Register(kVideoScanDone, AsFunction(function), userData);
}

void CallBacks::SetStartVerifyEventCallback(StartVerifyEventCallback function, void* userData)
{
    Register(kStartVerify, AsFunction(function), userData);
}

void CallBacks::SetVerifyFileEventCallback(VerifyFileEventCallback function, void* userData)
{
    Register(kVerifyFile, AsFunction(function), userData);
}

void CallBacks::SetVerifyErrorEventCallback(VerifyErrorEventCallback function, void* userData)
{
    Register(kVerifyError, AsFunction(function), userData);
}

void CallBacks::SetVerifyDoneEventCallback(VerifyDoneEventCallback function, void* userData)
{
    Register(kVerifyDone, AsFunction(function), userData);
}

void CallBacks::SetJobDoneEventCallback(JobDoneEventCallback function, void* userData)
{
    Register(kJobDone, AsFunction(function), userData);
}

void CallBacks::SetBurnFileEventCallback(BurnFileEventCallback function, void* userData)
{
    Register(kBurnFile, AsFunction(function), userData);
}

void CallBacks::SetRAWDataEventCallback(RAWDataEventCallback function, void* userData)
{
    Register(kRAWData, AsFunction(function), userData);
}

void CallBacks::SetCompareFilesForArrangementEventCallback(CompareFilesForArrangementEventCallback function,
                                                           void* userData)
{
    Register(kCompareFilesForArrangement, AsFunction(function), userData);
}

void CallBacks::SetInfoTextEventCallback(InfoTextEventCallback function, void* userData)
{
    Register(kInfoText, AsFunction(function), userData);
}

EraseDoneEventCallback CallBacks::GetEraseDoneEventCallback(void** userData)
{
    return Registered<EraseDoneEventCallback>(kEraseDone, userData);
}

FinalizeEventCallback CallBacks::GetFinalizeEventCallback(void** userData)
{
    return Registered<FinalizeEventCallback>(kFinalize, userData);
}

BurnDoneEventCallback CallBacks::GetBurnDoneEventCallback(void** userData)
{
    return Registered<BurnDoneEventCallback>(kBurnDone, userData);
}

JobDoneEventCallback CallBacks::GetJobDoneEventCallback(void** userData)
{
    return Registered<JobDoneEventCallback>(kJobDone, userData);
}

ProcessEventCallback CallBacks::GetProcessEventCallback(void** userData)
{
    return Registered<ProcessEventCallback>(kProcess, userData);
}

StartVerifyEventCallback CallBacks::GetStartVerifyEventCallback(void** userData)
{
    return Registered<StartVerifyEventCallback>(kStartVerify, userData);
}

VerifyFileEventCallback CallBacks::GetVerifyFileEventCallback(void** userData)
{
    return Registered<VerifyFileEventCallback>(kVerifyFile, userData);
}

VerifyErrorEventCallback CallBacks::GetVerifyErrorEventCallback(void** userData)
{
    return Registered<VerifyErrorEventCallback>(kVerifyError, userData);
}

VerifyDoneEventCallback CallBacks::GetVerifyDoneEventCallback(void** userData)
{
    return Registered<VerifyDoneEventCallback>(kVerifyDone, userData);
}

BurnFileEventCallback CallBacks::GetBurnFileEventCallback(void** userData)
{
    return Registered<BurnFileEventCallback>(kBurnFile, userData);
}

RAWDataEventCallback CallBacks::GetRAWDataEventCallback(void** userData)
{
    return Registered<RAWDataEventCallback>(kRAWData, userData);
}

CompareFilesForArrangementEventCallback CallBacks::GetCompareFilesForArrangementEventCallback(void** userData)
{
    return Registered<CompareFilesForArrangementEventCallback>(kCompareFilesForArrangement, userData);
}

InfoTextEventCallback CallBacks::GetInfoTextEventCallback(void** userData)
{
    return Registered<InfoTextEventCallback>(kInfoText, userData);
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
    if (!KThread::Start(nullptr)) {
        GetLogger()->Log(1, "The event dispatcher thread could not be started");
    }
}

void CallBacks::Stop()
{
    Cancel();
    if (!IsDispatcherThread()) {
        Join();
    }
}

bool CallBacks::IsDispatcherThread() const { return dispatcherThread_.load() == std::this_thread::get_id(); }

void CallBacks::Run()
{
    dispatcherThread_.store(std::this_thread::get_id());
    DispatchLoop();
    dispatcherThread_.store(std::thread::id());
}

void CallBacks::DispatchLoop()
{
    while (!IsCancelRequested()) {
        DispatchPass();
        MSleep(50);  // ends early when Stop asks
    }
}

void CallBacks::DispatchPass()
{
    // Progress reported before an event was queued reaches the host before
    // that event, so the last Process values come before JobDone. Events
    // queued while a handler runs are delivered in the same pass.
    do {
        DeliverProgress();
    } while (DeliverNextEvent());
}

void CallBacks::DeliverProgress()
{
    std::uint32_t dirty;
    float progress, bufferFill, cacheFill, audioProgress, videoProgress;
    double bytesWritten, bytesTotal;
    KString audioFileName, videoFileName;
    {
        KScopedLock guard(mutex_);
        dirty = dirty_;
        dirty_ = 0;
        progress = progress_.load();
        bufferFill = bufferFill_.load();
        cacheFill = cacheFill_.load();
        bytesWritten = bytesWritten_.load();
        bytesTotal = bytesTotal_.load();
        audioProgress = audioProgress_;
        audioFileName = audioFileName_;
        videoProgress = videoProgress_;
        videoFileName = videoFileName_;
    }
    if (dirty & kProcessDirty) {
        CallbackSlots::Call call(callbacks_, kProcess);
        if (call) {
            ILogger* logger = GetLogger();
            logger->BeginBlock(0, "Process");
            logger->LogValue(0, "Progress", static_cast<double>(progress));
            logger->LogValue(0, "Buffer usage", static_cast<double>(bufferFill));
            logger->LogValue(0, "Cache usage", static_cast<double>(cacheFill));
            logger->LogValue(0, "Bytes written", bytesWritten);
            logger->LogValue(0, "Bytes still to be written", bytesTotal);
            logger->EndBlock(0);
            call.Function<ProcessEventCallback>()(Percent(progress), Percent(bufferFill), Percent(cacheFill),
                                                  bytesWritten, bytesTotal, call.UserData());
        }
    }
    if (dirty & kAudioDecoderDirty) {
        CallbackSlots::Call call(callbacks_, kAudioDecoder);
        if (call) {
            std::string name = audioFileName.ToAnsi();
            call.Function<AudioDecoderEventCallback>()(Percent(audioProgress), name.c_str(), 0, call.UserData());
        }
    }
    if (dirty & kVideoScannerDirty) {
        CallbackSlots::Call call(callbacks_, kVideoScanner);
        if (call) {
            std::string name = videoFileName.ToAnsi();
            call.Function<VideoScannerEventCallback>()(Percent(videoProgress), name.c_str(), call.UserData());
        }
    }
}

bool CallBacks::DeliverNextEvent()
{
    QueuedEvent event;
    {
        KScopedLock guard(mutex_);
        if (queue_.empty()) {
            return false;
        }
        event = std::move(queue_.front());
        queue_.pop_front();
    }
    (this->*event.handler)(*event.payload);
    return true;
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
    if (!callbacks_.IsRegistered(kProcess)) {
        return;
    }
    progress_.store(progress);
    bufferFill_.store(bufferFill);
    cacheFill_.store(cacheFill);
    bytesWritten_.store(bytesWritten);
    bytesTotal_.store(bytesTotal);
    dirty_ |= kProcessDirty;
}

void CallBacks::OnAudioDecoder(float progress, const KString& fileName, int fileType)
{
    progress = ClampFraction(progress);
    float loggedProgress;
    KString loggedName;
    int loggedType;
    {
        KScopedLock guard(mutex_);
        if (callbacks_.IsRegistered(kAudioDecoder) &&
            (progress != audioProgress_ || fileName != audioFileName_ || fileType != audioFileType_)) {
            audioProgress_ = progress;
            audioFileName_ = fileName;
            audioFileType_ = fileType;
            dirty_ |= kAudioDecoderDirty;
        }
        loggedProgress = audioProgress_;
        loggedName = audioFileName_;
        loggedType = audioFileType_;
    }
    ILogger* logger = GetLogger();
    logger->BeginBlock(1, "AudioDecoder");
    logger->LogValue(1, "Decoding progress", static_cast<double>(loggedProgress));
    logger->LogValue(1, "File name", loggedName);
    logger->LogValue(1, "File type", loggedType);
    logger->EndBlock(1);
}

void CallBacks::OnVideoScanner(float progress, const KString& fileName)
{
    if (!callbacks_.IsRegistered(kVideoScanner)) {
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
        dirty_ |= kVideoScannerDirty;
    }
    ILogger* logger = GetLogger();
    logger->BeginBlock(1, "Video scanner");
    logger->LogValue(1, "Scanning progress", static_cast<double>(progress));
    logger->LogValue(1, "Filename", fileName);
    logger->EndBlock(1);
}

// ---- Queued events ----

void CallBacks::Enqueue(void (CallBacks::*handler)(const Payload&), std::unique_ptr<Payload> payload)
{
    KScopedLock guard(mutex_);
    queue_.push_back(QueuedEvent{handler, std::move(payload)});
}

void CallBacks::QueueJobDone() { Enqueue(&CallBacks::DeliverJobDone, std::make_unique<Payload>()); }

void CallBacks::QueueEraseDone(const KString& errorText)
{
    auto payload = std::make_unique<Payload>();
    payload->text = errorText;
    Enqueue(&CallBacks::DeliverEraseDone, std::move(payload));
}

void CallBacks::QueueFinalize() { Enqueue(&CallBacks::DeliverFinalize, std::make_unique<Payload>()); }

void CallBacks::QueueBurnDone(const KString& errorText)
{
    auto payload = std::make_unique<Payload>();
    payload->text = errorText;
    Enqueue(&CallBacks::DeliverBurnDone, std::move(payload));
}

void CallBacks::QueueStartVerify() { Enqueue(&CallBacks::DeliverStartVerify, std::make_unique<Payload>()); }

void CallBacks::QueueVerifyFile(const KString& fileName)
{
    auto payload = std::make_unique<Payload>();
    payload->text = fileName;
    Enqueue(&CallBacks::DeliverVerifyFile, std::move(payload));
}

void CallBacks::QueueVerifyError(const KString& fileName, const KString& errorText)
{
    auto payload = std::make_unique<Payload>();
    payload->text = fileName;
    payload->text2 = errorText;
    Enqueue(&CallBacks::DeliverVerifyError, std::move(payload));
}

void CallBacks::QueueVerifyDone(int errorCount)
{
    auto payload = std::make_unique<Payload>();
    payload->number = errorCount;
    Enqueue(&CallBacks::DeliverVerifyDone, std::move(payload));
}

void CallBacks::QueueBurnFile(const KString& fileName)
{
    auto payload = std::make_unique<Payload>();
    payload->text = fileName;
    Enqueue(&CallBacks::DeliverBurnFile, std::move(payload));
}

void CallBacks::QueueInfoText(const KString& text, int level)
{
    auto payload = std::make_unique<Payload>();
    payload->text = text;
    payload->number = level;
    Enqueue(&CallBacks::DeliverInfoText, std::move(payload));
}

void CallBacks::QueueVideoScanDone(const KString& fileName, int resultCode, const VideoScanInfo& info)
{
    auto payload = std::make_unique<Payload>();
    payload->text = fileName;
    payload->number = resultCode;
    payload->info = info;
    Enqueue(&CallBacks::DeliverVideoScanDone, std::move(payload));
}

// Handlers: each calls the host when a callback is registered, then logs.

void CallBacks::DeliverJobDone(const Payload&)
{
    {
        CallbackSlots::Call call(callbacks_, kJobDone);
        if (call) {
            call.Function<JobDoneEventCallback>()(call.UserData());
        }
    }
    GetLogger()->Log(1, "Burning job is done");
}

void CallBacks::DeliverEraseDone(const Payload& payload)
{
    {
        CallbackSlots::Call call(callbacks_, kEraseDone);
        if (call) {
            std::string text = payload.text.ToAnsi();
            call.Function<EraseDoneEventCallback>()(payload.text.IsEmpty() ? nullptr : text.c_str(), call.UserData());
        }
    }
    ILogger* logger = GetLogger();
    logger->BeginBlock(1, "EraseDone");
    if (!payload.text.IsEmpty()) {
        logger->Log(1, "Deletion error : " + payload.text);
    }
    logger->EndBlock(1);
}

void CallBacks::DeliverFinalize(const Payload&)
{
    {
        CallbackSlots::Call call(callbacks_, kFinalize);
        if (call) {
            call.Function<FinalizeEventCallback>()(call.UserData());
        }
    }
    GetLogger()->Log(1, "Finalize");
}

void CallBacks::DeliverBurnDone(const Payload& payload)
{
    {
        CallbackSlots::Call call(callbacks_, kBurnDone);
        if (call) {
            std::string text = payload.text.ToAnsi();
            call.Function<BurnDoneEventCallback>()(payload.text.IsEmpty() ? nullptr : text.c_str(), call.UserData());
        }
    }
    GetLogger()->Log(1, payload.text.IsEmpty() ? KString("Burn done") : "Burn done with errors: " + payload.text);
}

void CallBacks::DeliverStartVerify(const Payload&)
{
    {
        CallbackSlots::Call call(callbacks_, kStartVerify);
        if (call) {
            call.Function<StartVerifyEventCallback>()(call.UserData());
        }
    }
    GetLogger()->Log(1, "Verification Started");
}

void CallBacks::DeliverVerifyFile(const Payload& payload)
{
    {
        CallbackSlots::Call call(callbacks_, kVerifyFile);
        if (call) {
            std::string name = payload.text.ToAnsi();
            call.Function<VerifyFileEventCallback>()(name.c_str(), call.UserData());
        }
    }
    GetLogger()->Log(1, "VerifyFile : " + payload.text);
}

void CallBacks::DeliverVerifyError(const Payload& payload)
{
    {
        CallbackSlots::Call call(callbacks_, kVerifyError);
        if (call) {
            std::string name = payload.text.ToAnsi();
            std::string text = payload.text2.ToAnsi();
            call.Function<VerifyErrorEventCallback>()(name.c_str(), text.c_str(), call.UserData());
        }
    }
    ILogger* logger = GetLogger();
    logger->BeginBlock(1, "VerifyFileError : " + payload.text);
    logger->LogValue(1, "Error", payload.text2);
    logger->EndBlock(1);
}

void CallBacks::DeliverVerifyDone(const Payload& payload)
{
    {
        CallbackSlots::Call call(callbacks_, kVerifyDone);
        if (call) {
            call.Function<VerifyDoneEventCallback>()(payload.number, call.UserData());
        }
    }
    ILogger* logger = GetLogger();
    logger->BeginBlock(1, "VerifyDone");
    logger->LogValue(1, "Errors", payload.number);
    logger->EndBlock(1);
}

void CallBacks::DeliverBurnFile(const Payload& payload)
{
    {
        CallbackSlots::Call call(callbacks_, kBurnFile);
        if (call) {
            std::string name = payload.text.ToAnsi();
            call.Function<BurnFileEventCallback>()(name.c_str(), call.UserData());
        }
    }
    GetLogger()->Log(1, "Burning " + payload.text);
}

void CallBacks::DeliverInfoText(const Payload& payload)
{
    {
        CallbackSlots::Call call(callbacks_, kInfoText);
        if (call) {
            std::string text = payload.text.ToAnsi();
            call.Function<InfoTextEventCallback>()(text.c_str(), payload.number, call.UserData());
        }
    }
    GetLogger()->Log(1, payload.text);
}

void CallBacks::DeliverVideoScanDone(const Payload& payload)
{
    KString resultText = GetTextString(payload.number);
    {
        CallbackSlots::Call call(callbacks_, kVideoScanDone);
        if (call) {
            std::string name = payload.text.ToAnsi();
            std::string text = resultText.ToAnsi();
            call.Function<VideoScanDoneEventCallback>()(name.c_str(), text.c_str(), payload.number, payload.info,
                                                        call.UserData());
        }
    }
    ILogger* logger = GetLogger();
    logger->BeginBlock(1, "VideoScanDone");
    logger->LogValue(1, "Filename", payload.text);
    if (payload.number != 0) {
        logger->LogValue(1, "Error", resultText);
    }
    if (payload.info.formatFlag != 0) {
        logger->LogValue(1, "Video width", static_cast<int>(payload.info.width));
        logger->LogValue(1, "Video height", static_cast<int>(payload.info.height));
        logger->LogValue(1, "Bitrate", static_cast<int>(payload.info.bitRate));
        logger->LogValue(1, "Frame rate", static_cast<double>(payload.info.frameRate));
    }
    logger->EndBlock(1);
}

// ---- Direct callbacks ----

void CallBacks::OnAudioDecodeDone(const KString& fileName, bool success)
{
    const int code = success ? Result::Success : Result::GeneralError;
    KString resultText = GetTextString(code);
    {
        CallbackSlots::Call call(callbacks_, kAudioDecodeDone);
        if (call) {
            std::string name = fileName.ToAnsi();
            std::string text = resultText.ToAnsi();
            call.Function<AudioDecodeDoneEventCallback>()(name.c_str(), text.c_str(), code, call.UserData());
        }
    }
    ILogger* logger = GetLogger();
    logger->BeginBlock(1, "AudioDecodeDone");
    logger->LogValue(1, "Filename", fileName);
    if (!success) {
        logger->LogValue(1, "Error string", resultText);
    }
    logger->EndBlock(1);
}

void CallBacks::OnAddFile(const KString& sourcePath, const KString& projectPath, const KString& thirdName,
                          const KString& fourthName, std::int64_t fileTime, std::uint32_t /*mode*/,
                          std::int64_t fileSize)
{
    {
        CallbackSlots::Call call(callbacks_, kAddFile);
        if (call) {
            std::string source = sourcePath.ToAnsi();
            std::string project = projectPath.ToAnsi();
            std::string third = thirdName.ToAnsi();
            std::string fourth = fourthName.ToAnsi();
            call.Function<AddFileEventCallback>()(source.c_str(), project.c_str(), third.c_str(), fourth.c_str(),
                                                  static_cast<double>(fileTime), static_cast<double>(fileSize),
                                                  call.UserData());
        }
    }
    GetLogger()->Log(1, "AddFile : " + sourcePath);
}

void CallBacks::OnCreateDir(const KString& fullName, const KString& projectPath, const KString& thirdName,
                            const KString& udfName)
{
    {
        CallbackSlots::Call call(callbacks_, kCreateDir);
        if (call) {
            std::string full = fullName.ToAnsi();
            std::string project = projectPath.ToAnsi();
            std::string third = thirdName.ToAnsi();
            std::string udf = udfName.ToAnsi();
            call.Function<CreateDirEventCallback>()(full.c_str(), project.c_str(), third.c_str(), udf.c_str(),
                                                    call.UserData());
        }
    }
    ILogger* logger = GetLogger();
    logger->BeginBlock(1, "Create directory");
    logger->Log(1, "Full name : " + fullName);
    logger->Log(1, "UDF name : " + udfName);
    logger->EndBlock(1);
}

void CallBacks::OnRemoveFile(const KString& firstName, const KString& secondName, const KString& thirdName)
{
    {
        CallbackSlots::Call call(callbacks_, kRemoveFile);
        if (call) {
            std::string first = firstName.ToAnsi();
            std::string second = secondName.ToAnsi();
            std::string third = thirdName.ToAnsi();
            call.Function<RemoveFileEventCallback>()(first.c_str(), second.c_str(), third.c_str(), call.UserData());
        }
    }
    GetLogger()->Log(1, "Remove file : " + firstName);
}

bool CallBacks::CompareFilesForArrangement(const void* fileA, const void* fileB)
{
    CallbackSlots::Call call(callbacks_, kCompareFilesForArrangement);
    if (!call) {
        return false;
    }
    // Only the low byte of the host's answer counts.
    int answer = call.Function<CompareFilesForArrangementEventCallback>()(fileA, fileB, call.UserData());
    return (answer & 0xFF) != 0;
}

// ---- Debug messages ----

void SendDebugMessage(const KString& message, int type, CallBacks* sink)
{
    const int lowType = type & 0xFF;
    if (lowType > 50) {
        return;
    }
    ILogger* logger = sink != nullptr ? sink->GetLogger() : KLogger::Instance();
    logger->Log(0, "DebugMsg:\r\nMsg=" + message + KString::FromFormat("\r\nType=%d", lowType));
    logger->Log(1, message);
}
