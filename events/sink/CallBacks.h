// CallBacks: the library's one event sink.
//
// Every project, task, device object and dialog reports to the host through
// it. It keeps the host's registered callbacks and
//   - keeps only the latest value of the three progress reports (Process,
//     AudioDecoder, VideoScanner), which its dispatcher thread delivers at most
//     once every 50 ms, and before each queued event;
//   - queues completion events, which the dispatcher delivers in order as
//     soon as they are queued;
//   - calls the direct callbacks at once on the reporting thread;
//   - writes every event into the process-wide log.
// The event kinds, each with its callback type and way to the host, are the
// table of events/sink/EventKinds.h. It is also the library's LanguageManager,
// so everything that holds the event sink can turn a result code into a text.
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
#include <thread>

#include "events/sink/CallbackSlots.h"
#include "events/sink/EventKinds.h"
#include "events/texts/LanguageManager.h"
#include "foundation/ILogger.h"
#include "foundation/KEvent.h"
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
    template <EventKind K>
    void SetEventCallback(EventFunction<K> function, void* userData)
    {
        callbacks_.Set(SlotOf(K), reinterpret_cast<CallbackSlots::Function>(function), userData);
    }
    // The registered function; its user data into *userData when userData is
    // not null. Only for the kinds whose registration the host can read back.
    template <EventKind K>
    EventFunction<K> GetEventCallback(void** userData)
    {
        static_assert(EventDescriptorOf<K>::kReadable, "the host cannot read this registration back");
        const CallbackSlots::Pair pair = callbacks_.Get(SlotOf(K));
        if (userData != nullptr)
            *userData = pair.userData;
        return reinterpret_cast<EventFunction<K>>(pair.function);
    }

    // The accessors by name, as the public functions call them.
    void SetEraseDoneEventCallback(EraseDoneEventCallback f, void* u) { SetEventCallback<EventKind::EraseDone>(f, u); }
    void SetFinalizeEventCallback(FinalizeEventCallback f, void* u) { SetEventCallback<EventKind::Finalize>(f, u); }
    void SetBurnDoneEventCallback(BurnDoneEventCallback f, void* u) { SetEventCallback<EventKind::BurnDone>(f, u); }
    void SetAddFileEventCallback(AddFileEventCallback f, void* u) { SetEventCallback<EventKind::AddFile>(f, u); }
    void SetCreateDirEventCallback(CreateDirEventCallback f, void* u) { SetEventCallback<EventKind::CreateDir>(f, u); }
    void SetRemoveFileEventCallback(RemoveFileEventCallback f, void* u)
    {
        SetEventCallback<EventKind::RemoveFile>(f, u);
    }
    void SetProcessEventCallback(ProcessEventCallback f, void* u) { SetEventCallback<EventKind::Process>(f, u); }
    void SetAudioDecoderEventCallback(AudioDecoderEventCallback f, void* u)
    {
        SetEventCallback<EventKind::AudioDecoder>(f, u);
    }
    void SetAudioDecodeDoneEventCallback(AudioDecodeDoneEventCallback f, void* u)
    {
        SetEventCallback<EventKind::AudioDecodeDone>(f, u);
    }
    void SetVideoScannerEventCallback(VideoScannerEventCallback f, void* u)
    {
        SetEventCallback<EventKind::VideoScanner>(f, u);
    }
    void SetVideoScanDoneEventCallback(VideoScanDoneEventCallback f, void* u)
    {
        SetEventCallback<EventKind::VideoScanDone>(f, u);
    }
    void SetStartVerifyEventCallback(StartVerifyEventCallback f, void* u)
    {
        SetEventCallback<EventKind::StartVerify>(f, u);
    }
    void SetVerifyFileEventCallback(VerifyFileEventCallback f, void* u)
    {
        SetEventCallback<EventKind::VerifyFile>(f, u);
    }
    void SetVerifyErrorEventCallback(VerifyErrorEventCallback f, void* u)
    {
        SetEventCallback<EventKind::VerifyError>(f, u);
    }
    void SetVerifyDoneEventCallback(VerifyDoneEventCallback f, void* u)
    {
        SetEventCallback<EventKind::VerifyDone>(f, u);
    }
    void SetJobDoneEventCallback(JobDoneEventCallback f, void* u) { SetEventCallback<EventKind::JobDone>(f, u); }
    void SetBurnFileEventCallback(BurnFileEventCallback f, void* u) { SetEventCallback<EventKind::BurnFile>(f, u); }
    void SetRAWDataEventCallback(RAWDataEventCallback f, void* u) { SetEventCallback<EventKind::RAWData>(f, u); }
    void SetCompareFilesForArrangementEventCallback(CompareFilesForArrangementEventCallback f, void* u)
    {
        SetEventCallback<EventKind::CompareFilesForArrangement>(f, u);
    }
    void SetInfoTextEventCallback(InfoTextEventCallback f, void* u) { SetEventCallback<EventKind::InfoText>(f, u); }

    EraseDoneEventCallback GetEraseDoneEventCallback(void** u) { return GetEventCallback<EventKind::EraseDone>(u); }
    FinalizeEventCallback GetFinalizeEventCallback(void** u) { return GetEventCallback<EventKind::Finalize>(u); }
    BurnDoneEventCallback GetBurnDoneEventCallback(void** u) { return GetEventCallback<EventKind::BurnDone>(u); }
    JobDoneEventCallback GetJobDoneEventCallback(void** u) { return GetEventCallback<EventKind::JobDone>(u); }
    ProcessEventCallback GetProcessEventCallback(void** u) { return GetEventCallback<EventKind::Process>(u); }
    StartVerifyEventCallback GetStartVerifyEventCallback(void** u)
    {
        return GetEventCallback<EventKind::StartVerify>(u);
    }
    VerifyFileEventCallback GetVerifyFileEventCallback(void** u) { return GetEventCallback<EventKind::VerifyFile>(u); }
    VerifyErrorEventCallback GetVerifyErrorEventCallback(void** u)
    {
        return GetEventCallback<EventKind::VerifyError>(u);
    }
    VerifyDoneEventCallback GetVerifyDoneEventCallback(void** u) { return GetEventCallback<EventKind::VerifyDone>(u); }
    BurnFileEventCallback GetBurnFileEventCallback(void** u) { return GetEventCallback<EventKind::BurnFile>(u); }
    RAWDataEventCallback GetRAWDataEventCallback(void** u) { return GetEventCallback<EventKind::RAWData>(u); }
    CompareFilesForArrangementEventCallback GetCompareFilesForArrangementEventCallback(void** u)
    {
        return GetEventCallback<EventKind::CompareFilesForArrangement>(u);
    }
    InfoTextEventCallback GetInfoTextEventCallback(void** u) { return GetEventCallback<EventKind::InfoText>(u); }

    // Clears every registration (GetText included), forgets the language name
    // and file and switches the language file off, and fetches the logger again.
    void ResetCallbacks();
    ILogger* GetLogger();

    // What the dispatcher does with the events still queued when it stops.
    enum class Leftovers {
        Drop,  // none is delivered
        // The events that tell how a job ended (EraseDone, VideoScanDone,
        // BurnDone and JobDone) are delivered, in order, before the
        // dispatcher ends (however long the host's callbacks take); the
        // others are dropped. For the tear-down that
        // has ended the running job: that job's outcome and end are the last
        // events it queued, and the host may be waiting for them.
        DeliverJobOutcomes,
    };

    // Starts the dispatcher thread, delivering every event; a failure is
    // logged and otherwise ignored.
    void Start();
    // With only set, the dispatcher delivers only the events that tell how a
    // job ended (as Leftovers::DeliverJobOutcomes names them) and drops the
    // others and the progress reports as it meets them: the tear-down that
    // ends the running job, after which the host hears that job's outcome
    // once the callback running now has returned, not behind a queue of
    // events that slow callbacks let grow. Cleared again when the tear-down
    // does not happen.
    void SetOnlyJobOutcomes(bool only);
    // Stops (and wakes) the dispatcher thread and waits for its end; of the
    // events still queued, only those leftovers says are delivered. On the
    // dispatcher thread itself it only asks it to stop.
    void Stop(Leftovers leftovers = Leftovers::Drop);
    bool IsDispatcherThread() const;

    // Coalesced reports; fractions from 0 to 1 (clamped).
    void OnProcess(float progress, float bufferFill, float cacheFill, double bytesWritten, double bytesTotal);
    // Kept whether or not the host registered a callback: the dispatcher
    // logs the latest values of each pass that takes a change (a block
    // "AudioDecoder"), as often as a host could be shown them, and hands
    // them to the callback when there is one.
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
    // Asks the host for sectors from firstSector on through RAWData, on the
    // calling thread and counted as a callback in flight (so that the host may
    // call back into the library under the same rules as from any callback,
    // and unregistering waits for the call): *answer and *delivered as the
    // host set them; false when no RAWData callback is registered.
    bool AskRAWData(int firstSector, void* buffer, unsigned bytes, unsigned* delivered, int* answer);

protected:
    // The dispatcher thread, until Stop: it sleeps on the event-sink condition
    // and runs a DispatchPass as soon as an event is queued, or when progress
    // changed and 50 ms have passed since progress last reached the host.
    void Run() override;
    // One pass of the dispatcher: the changed progress reports, then every
    // queued event in order, including events queued meanwhile, each after the
    // progress reported before it. True when changed progress was taken.
    bool DispatchPass();
    // Takes the queued events out and delivers those that tell how a job
    // ended (Leftovers::DeliverJobOutcomes).
    void DeliverJobOutcomes();

private:
    enum DirtyBit : std::uint32_t { kProcessDirty = 1, kAudioDecoderDirty = 2, kVideoScannerDirty = 4 };

    // What a queued event carries; the delivery reads the fields of its kind.
    struct Payload {
        KString text{};   // error text, file name or message
        KString text2{};  // VerifyError: error text
        int number = 0;   // VerifyDone count, InfoText level, VideoScanDone code
        VideoScanInfo info{};
    };

    // The changed progress reports as the dispatcher takes them.
    struct Progress {
        std::uint32_t dirty = 0;
        float progress = 0, bufferFill = 0, cacheFill = 0;
        double bytesWritten = 0, bytesTotal = 0;
        float audioProgress = 0;
        KString audioFileName;
        int audioFileType = 0;
        float videoProgress = 0;
        KString videoFileName;
    };

    struct QueuedEvent {
        EventKind kind;
        Payload payload;
        // The reports made before the event was queued that the host has not
        // had yet: they reach it right before the event, those made later
        // after it.
        Progress before{};
    };

    static constexpr int SlotOf(EventKind kind) { return static_cast<int>(kind); }

    // Calls the host's callback of a kind, when one is registered, with the
    // arguments turned into the host's forms and the user data last; false
    // when none is registered.
    template <EventKind K, typename... Args>
    bool CallHost(const Args&... args);
    template <EventKind K>
    void Enqueue(Payload payload);
    void DispatchLoop();
    // Sets a dirty bit; wakes the dispatcher when none was set. Under mutex_.
    void MarkDirty(std::uint32_t bit);
    // The dirty bits with the latest values, clearing the bits. Under mutex_.
    Progress TakeProgress();
    void DeliverProgress(const Progress& progress);
    void Deliver(const QueuedEvent& event);

    CallbackSlots callbacks_{kEventKindCount};
    std::atomic<ILogger*> logger_;
    std::atomic<std::thread::id> dispatcherThread_{};
    std::atomic<Leftovers> leftovers_{Leftovers::Drop};  // set by Stop before it wakes the dispatcher
    std::atomic<bool> onlyJobOutcomes_{false};

    // The event-sink mutex (recursive) with the condition the dispatcher sleeps
    // on; guards what follows.
    KCondition mutex_{true, true};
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
