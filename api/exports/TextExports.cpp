// Exported functions: texts and languages. They work on the event sink's
// language manager and never take the session lock.
#include <cstring>

#include "api/exports/ExportSupport.h"
#include "api/session/HostText.h"
#include "foundation/ResultCode.h"

using namespace NewSDK;
using namespace NewSDK::Exports;

namespace {

// Both sizes are fixed by the header for the host's buffers. GetLanguage clears and fills by them,
// so neither may grow.
constexpr std::size_t kLanguageNameSize = 100;
constexpr std::size_t kLanguageFileSize = 260;

}  // namespace

int SetLanguage(const char* languageName, const char* languageFile)
{
    return WithSession([&](Quillon& session) -> int {
        if (languageName == nullptr || languageFile == nullptr)
            return Result::BadParameter;
        return session.GetCallBacks()->SetLanguage(KString(languageName), KString(languageFile));
    });
}

int GetLanguage(char* languageName, char* languageFile)
{
    return WithSession([&](Quillon& session) -> int {
        if (languageName == nullptr || languageFile == nullptr)
            return Result::BadParameter;
        std::memset(languageName, 0, kLanguageNameSize);
        std::memset(languageFile, 0, kLanguageFileSize);
        KString name;
        KString file;
        // The texts arrive in local strings of any length first; only the copies below are cut to
        // the host's buffers.
        session.GetCallBacks()->GetLanguage(&name, &file);
        CopyTextCut(languageName, kLanguageNameSize, name);
        CopyTextCut(languageFile, kLanguageFileSize, file);
        return 0;
    });
}

int GetText(int id, char* buffer, int* length)
{
    // The hold is taken directly rather than through WithSession because a call without a session
    // must also empty the outputs. Declared outside the try block, it lasts until the text has
    // been copied.
    const SessionHold hold;
    if (hold.Get() == nullptr) {
        if (buffer != nullptr)
            buffer[0] = 0;
        if (length != nullptr)
            *length = 0;
        return Result::NotAllowed;
    }
    try {
        return hold.Get()->GetCallBacks()->GetText(id, buffer, length);
    } catch (...) {
        return Result::UnknownError;
    }
}

int SetGetTextEventCallback(GetTextEventCallback function, void* userData)
{
    return WithSession([&](Quillon& session) {
        // A call made from inside a callback of a function still running is refused and the
        // earlier callback stays, since replacing one may have to wait for a running call of it to
        // return.
        if (const int refused = session.RefuseWhenReentered())
            return refused;
        session.GetCallBacks()->SetGetTextCallback(function, userData);
        return 0;
    });
}
