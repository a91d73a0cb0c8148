// The kinds of host events the event sink knows, one descriptor per kind.
//
// A kind's position is its registration slot (the order of the registrations
// in the event sink). Its descriptor gives the host's callback type, how the
// event reaches the host, and whether the host can read the registration back
// (a Get...EventCallback accessor). GetText is not among them: it belongs to
// the text lookup (LanguageManager).
#pragma once

#include <cstddef>
#include <tuple>

#include "records/EventCallbacks.h"

enum class EventKind : int {
    EraseDone,
    Finalize,
    BurnDone,
    AddFile,
    CreateDir,
    RemoveFile,
    Process,
    AudioDecoder,
    AudioDecodeDone,
    VideoScanner,
    VideoScanDone,
    StartVerify,
    VerifyFile,
    VerifyError,
    VerifyDone,
    JobDone,
    BurnFile,
    RAWData,
    CompareFilesForArrangement,
    InfoText,
};

constexpr int kEventKindCount = static_cast<int>(EventKind::InfoText) + 1;

// How an event reaches the host.
enum class EventDelivery {
    Coalesced,  // only the latest values are kept; the dispatcher delivers them
    Queued,     // the dispatcher delivers it in order, after the changed progress
    Direct,     // called at once on the reporting thread
    ByUser,     // the function is fetched and called by the component that needs it
};

template <typename Callback, EventDelivery How, bool Readable>
struct EventDescriptor {
    using Function = Callback;
    static constexpr EventDelivery kDelivery = How;
    static constexpr bool kReadable = Readable;
};

// The descriptors, in the order of EventKind.
using EventKindTable = std::tuple<EventDescriptor<EraseDoneEventCallback, EventDelivery::Queued, true>,
                                  EventDescriptor<FinalizeEventCallback, EventDelivery::Queued, true>,
                                  EventDescriptor<BurnDoneEventCallback, EventDelivery::Queued, true>,
                                  EventDescriptor<AddFileEventCallback, EventDelivery::Direct, false>,
                                  EventDescriptor<CreateDirEventCallback, EventDelivery::Direct, false>,
                                  EventDescriptor<RemoveFileEventCallback, EventDelivery::Direct, false>,
                                  EventDescriptor<ProcessEventCallback, EventDelivery::Coalesced, true>,
                                  EventDescriptor<AudioDecoderEventCallback, EventDelivery::Coalesced, false>,
                                  EventDescriptor<AudioDecodeDoneEventCallback, EventDelivery::Direct, false>,
                                  EventDescriptor<VideoScannerEventCallback, EventDelivery::Coalesced, false>,
                                  EventDescriptor<VideoScanDoneEventCallback, EventDelivery::Queued, false>,
                                  EventDescriptor<StartVerifyEventCallback, EventDelivery::Queued, true>,
                                  EventDescriptor<VerifyFileEventCallback, EventDelivery::Queued, true>,
                                  EventDescriptor<VerifyErrorEventCallback, EventDelivery::Queued, true>,
                                  EventDescriptor<VerifyDoneEventCallback, EventDelivery::Queued, true>,
                                  EventDescriptor<JobDoneEventCallback, EventDelivery::Queued, true>,
                                  EventDescriptor<BurnFileEventCallback, EventDelivery::Queued, true>,
                                  EventDescriptor<RAWDataEventCallback, EventDelivery::ByUser, true>,
                                  EventDescriptor<CompareFilesForArrangementEventCallback, EventDelivery::Direct, true>,
                                  EventDescriptor<InfoTextEventCallback, EventDelivery::Queued, true>>;

static_assert(std::tuple_size_v<EventKindTable> == kEventKindCount, "one descriptor per event kind");

template <EventKind K>
using EventDescriptorOf = std::tuple_element_t<static_cast<std::size_t>(K), EventKindTable>;

// The host's callback type of a kind.
template <EventKind K>
using EventFunction = typename EventDescriptorOf<K>::Function;
