// CallBacks: the library's one event sink.
//
// Every project, task, device object and dialog reports to the host through
// it. It keeps the host's registered callbacks and
//   - keeps only the latest value of the three progress reports (Process,
//     AudioDecoder, VideoScanner), which its dispatcher thread delivers at most
//     once every 50 ms;
//   - queues completion events, which the dispatcher delivers in order;
//   - calls the direct callbacks at once on the reporting thread;
//   - writes every event into the process-wide log.
// It is also the library's LanguageManager, so everything that holds the
// event sink can turn a result code into a text.
//
// Threads: producers may run on any thread. The event-sink mutex guards only
// the queue and the latest values and is never held while the host is called,
// so a callback may call any exported function, including one that queues
// further events or asks for a text. Replacing or clearing a registration
// waits for a call of the earlier pair that another thread still runs
// (CallbackSlots), so the host may free its user data afterwards. Lock order:
// the session mutex before the event-sink mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

#include "events/sink/CallbackSlots.h"
#include "events/texts/LanguageManager.h"
#include "foundation/KMutex.h"
#include "foundation/KString.h"
#include "foundation/KThread.h"
#include "foundation/NonCopyableMix.h"
#include "records/EventCallbacks.h"

class ILogger;

class CallBacks : public KThread, public LanguageManager, public NonCopyableMix {
public:
    CallBacks();
    // Stops the dispatcher if it still runs; undelivered events are dropped.
    ~CallBacks() override;

    // Registrations: each stores the pair; a null function unregisters.
    void SetEraseDoneEventCallback(EraseDoneEventCallback function, void* userData);
    void SetFinalizeEventCallback(FinalizeEventCallback function, void* userData);
    void SetBurnDoneEventCallback(BurnDoneEventCallback function, void* userData);
    void SetAddFileEventCallback(AddFileEventCallback function, void* userData);
    void SetCreateDirEventCallback(CreateDirEventCallback function, void* userData);
    void SetRemoveFileEventCallback(RemoveFileEventCallback function, void* userData);
    void SetProcessEventCallback(ProcessEventCallback function, void* userData);
    void SetAudioDecoderEventCallback(AudioDecoderEventCallback function, void* userData);
    void SetAudioDecodeDoneEventCallback(AudioDecodeDoneEventCallback function, void* userData);
    void SetVideoScannerEventCallback(VideoScannerEventCallback function, void* userData);
    void SetVideoScanDoneEventCallback(VideoScanDoneEventCallback function, void* userData);
    void SetStartVerifyEventCallback(StartVerifyEventCallback function, void* userData);
    void SetVerifyFileEventCallback(VerifyFileEventCallback function, void* userData);
    void SetVerifyErrorEventCallback(VerifyErrorEventCallback function, void* userData);
    void SetVerifyDoneEventCallback(VerifyDoneEventCallback function, void* userData);
    void SetJobDoneEventCallback(JobDoneEventCallback function, void* userData);
    void SetBurnFileEventCallback(BurnFileEventCallback function, void* userData);
    void SetRAWDataEventCallback(RAWDataEventCallback function, void* userData);
    void SetCompareFilesForArrangementEventCallback(CompareFilesForArrangementEventCallback function, void* userData);
    void SetInfoTextEventCallback(InfoTextEventCallback function, void* userData);

    // Getters: the registered function; its user data into *userData when
    // userData is not null.
    EraseDoneEventCallback GetEraseDoneEventCallback(void** userData);
    FinalizeEventCallback GetFinalizeEventCallback(void** userData);
    BurnDoneEventCallback GetBurnDoneEventCallback(void** userData);
    JobDoneEventCallback GetJobDoneEventCallback(void** userData);
    ProcessEventCallback GetProcessEventCallback(void** userData);
    StartVerifyEventCallback GetStartVerifyEventCallback(void** userData);
    VerifyFileEventCallback GetVerifyFileEventCallback(void** userData);
    VerifyErrorEventCallback GetVerifyErrorEventCallback(void** userData);
    VerifyDoneEventCallback GetVerifyDoneEventCallback(void** userData);
    BurnFileEventCallback GetBurnFileEventCallback(void** userData);
    RAWDataEventCallback GetRAWDataEventCallback(void** userData);
    CompareFilesForArrangementEventCallback GetCompareFilesForArrangementEventCallback(void** userData);
    InfoTextEventCallback GetInfoTextEventCallback(void** userData);

    // Clears every registration (GetText included), forgets the language name
    // and file and switches the language file off, and fetches the logger again.
    void ResetCallbacks();
    ILogger* GetLogger();

    // Starts the dispatcher thread; a failure is logged and otherwise ignored.
    void Start();
    // Stops the dispatcher thread and waits for its end; events still queued are
    // not delivered. On the dispatcher thread itself it only asks it to stop.
    void Stop();
    bool IsDispatcherThread() const;

    // Coalesced reports; fractions from 0 to 1 (clamped).
    void OnProcess(float progress, float bufferFill, float cacheFill, double bytesWritten, double bytesTotal);
    void OnAudioDecoder(float progress, const KString& fileName, int fileType);
    void OnVideoScanner(float progress, const KString& fileName);

    // Queued events, delivered in order by the dispatcher.
    void QueueJobDone();
    void QueueEraseDone(const KString& errorText);  // empty on success
    void QueueFinalize();
    void QueueBurnDone(const KString& errorText);  // empty on success
    void QueueStartVerify();
    void QueueVerifyFile(const KString& fileName);
    void QueueVerifyError(const KString& fileName, const KString& errorText);
    void QueueVerifyDone(int errorCount);
    void QueueBurnFile(const KString& fileName);
    void QueueInfoText(const KString& text, int level);
    void QueueVideoScanDone(const KString& fileName, int resultCode, const VideoScanInfo& info);

    // Direct callbacks, called at once on this thread.
    void OnAudioDecodeDone(const KString& fileName, bool success);
    void OnAddFile(const KString& sourcePath, const KString& projectPath, const KString& thirdName,
                   const KString& fourthName, std::int64_t fileTime, std::uint32_t mode, std::int64_t fileSize);
    void OnCreateDir(const KString& fullName, const KString& projectPath, const KString& thirdName,
                     const KString& udfName);
    void OnRemoveFile(const KString& firstName, const KString& secondName, const KString& thirdName);
    // Asks the host whether file A goes before file B (1378-byte file-entry
    // records); false when no callback is registered.
    bool CompareFilesForArrangement(const void* fileA, const void* fileB);

protected:
    // The dispatcher thread: a DispatchPass every 50 ms until Stop.
    void Run() override;
    // One pass of the dispatcher: the changed progress reports, then every
    // queued event in order, including events queued meanwhile.
    void DispatchPass();

private:
    // Registration slots, in the order of the registrations.
    enum Slot : int {
        kEraseDone,
        kFinalize,
        kBurnDone,
        kAddFile,
        kCreateDir,
        kRemoveFile,
        kProcess,
        kAudioDecoder,
        kAudioDecodeDone,
        kVideoScanner,
        kVideoScanDone,
        kStartVerify,
        kVerifyFile,
        kVerifyError,
        kVerifyDone,
        kJobDone,
        kBurnFile,
        kRAWData,
        kCompareFilesForArrangement,
        kInfoText,
        kSlotCount
    };

    enum DirtyBit : std::uint32_t { kProcessDirty = 1, kAudioDecoderDirty = 2, kVideoScannerDirty = 4 };

    // What a queued event carries; each handler reads the fields of its event.
    struct Payload {
        KString text;    // error text, file name or message
        KString text2;   // VerifyError: error text
        int number = 0;  // VerifyDone count, InfoText level, VideoScanDone code
        VideoScanInfo info{};
    };

    struct QueuedEvent {
        void (CallBacks::*handler)(const Payload& payload);
        std::unique_ptr<Payload> payload;
    };

    void Register(Slot slot, CallbackSlots::Function function, void* userData);
    template <typename F>
    F Registered(Slot slot, void** userData);
    void Enqueue(void (CallBacks::*handler)(const Payload&), std::unique_ptr<Payload> payload);
    void DispatchLoop();
    void DeliverProgress();
    bool DeliverNextEvent();

    void DeliverJobDone(const Payload& payload);
    void DeliverEraseDone(const Payload& payload);
    void DeliverFinalize(const Payload& payload);
    void DeliverBurnDone(const Payload& payload);
    void DeliverStartVerify(const Payload& payload);
    void DeliverVerifyFile(const Payload& payload);
    void DeliverVerifyError(const Payload& payload);
    void DeliverVerifyDone(const Payload& payload);
    void DeliverBurnFile(const Payload& payload);
    void DeliverInfoText(const Payload& payload);
    void DeliverVideoScanDone(const Payload& payload);

    CallbackSlots callbacks_{kSlotCount};
    std::atomic<ILogger*> logger_;
    std::atomic<std::thread::id> dispatcherThread_{};

    KMutex mutex_{true};  // the event-sink mutex; guards what follows
    std::deque<QueuedEvent> queue_;
    std::uint32_t dirty_ = 0;
    // Latest Process values; written under mutex_, read without it by the
    // check that drops an unchanged report.
    std::atomic<float> progress_{0.0f};
    std::atomic<float> bufferFill_{0.0f};
    std::atomic<float> cacheFill_{0.0f};
    std::atomic<double> bytesWritten_{0.0};
    std::atomic<double> bytesTotal_{0.0};
    // Latest AudioDecoder values.
    float audioProgress_ = 0.0f;
    KString audioFileName_;
    int audioFileType_ = 0;
    // Latest VideoScanner values.
    float videoProgress_ = 0.0f;
    KString videoFileName_;
};

// Writes a debug message for a type of 50 or less (only the low 8 bits of the
// type count): at level 0 the block of message and type, then the message
// itself at level 1, through the event sink's logger. The message is never
// taken as a format.
void SendDebugMessage(const KString& message, int type, CallBacks* sink);
