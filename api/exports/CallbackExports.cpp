// Exported functions: registration of the host's callbacks. They work on the
// event sink alone and never take the session lock, since replacing a
// registration waits for a call of the old one that may be running. For the
// same reason they are refused (Result::NotAllowedWhileBurning (27)) from a
// callback of a session operation of the same thread: that operation holds the
// session lock, which the call waited for may need.
#include "api/exports/ExportSupport.h"
#include "foundation/ResultCode.h"

using namespace NewSDK;
using namespace NewSDK::Exports;

// Set<Event>EventCallback (function, userData): stores the pair; 0.
#define QLN_DEFINE_SETTER(Event)                                                   \
    int Set##Event##EventCallback(Event##EventCallback function, void* userData)   \
    {                                                                              \
        return WithSession([&](Quillon& session) {                                 \
            if (const int refused = session.RefuseWhenReentered())                 \
                return refused;                                                    \
            session.GetCallBacks()->Set##Event##EventCallback(function, userData); \
            return 0;                                                              \
        });                                                                        \
    }

// Get<Event>EventCallback (userData): the stored function and its user data;
// null, writing nothing, without a session.
#define QLN_DEFINE_GETTER(Event)                                                \
    Event##EventCallback Get##Event##EventCallback(void** userData)             \
    {                                                                           \
        const SessionHold hold;                                                 \
        if (hold.Get() == nullptr)                                              \
            return nullptr;                                                     \
        return hold.Get()->GetCallBacks()->Get##Event##EventCallback(userData); \
    }

QLN_DEFINE_SETTER(Process)
QLN_DEFINE_GETTER(Process)
QLN_DEFINE_SETTER(EraseDone)
QLN_DEFINE_GETTER(EraseDone)
QLN_DEFINE_SETTER(BurnFile)
QLN_DEFINE_GETTER(BurnFile)
QLN_DEFINE_SETTER(Finalize)
QLN_DEFINE_GETTER(Finalize)
QLN_DEFINE_SETTER(BurnDone)
QLN_DEFINE_GETTER(BurnDone)
QLN_DEFINE_SETTER(JobDone)
QLN_DEFINE_GETTER(JobDone)
QLN_DEFINE_SETTER(StartVerify)
QLN_DEFINE_GETTER(StartVerify)
QLN_DEFINE_SETTER(VerifyFile)
QLN_DEFINE_GETTER(VerifyFile)
QLN_DEFINE_SETTER(VerifyError)
QLN_DEFINE_GETTER(VerifyError)
QLN_DEFINE_SETTER(VerifyDone)
QLN_DEFINE_GETTER(VerifyDone)
QLN_DEFINE_GETTER(InfoText)
QLN_DEFINE_SETTER(CompareFilesForArrangement)
QLN_DEFINE_GETTER(CompareFilesForArrangement)
QLN_DEFINE_SETTER(RAWData)
QLN_DEFINE_GETTER(RAWData)
QLN_DEFINE_SETTER(AddFile)
QLN_DEFINE_SETTER(CreateDir)
QLN_DEFINE_SETTER(RemoveFile)
QLN_DEFINE_SETTER(AudioDecoder)
QLN_DEFINE_SETTER(AudioDecodeDone)
QLN_DEFINE_SETTER(VideoScanner)
QLN_DEFINE_SETTER(VideoScanDone)

#undef QLN_DEFINE_SETTER
#undef QLN_DEFINE_GETTER

// The level is checked (0-3) but neither stored nor used as a filter.
int SetInfoTextEventCallback(InfoTextEventCallback function, int level, void* userData)
{
    return WithSession([&](Quillon& session) -> int {
        if (level < 0 || level > 3)
            return Result::BadParameter;
        if (const int refused = session.RefuseWhenReentered())
            return refused;
        session.GetCallBacks()->SetInfoTextEventCallback(function, userData);
        return 0;
    });
}

int ResetCallbacks(void)
{
    return WithSession([&](Quillon& session) {
        if (const int refused = session.RefuseWhenReentered())
            return refused;
        session.GetCallBacks()->ResetCallbacks();
        return 0;
    });
}
