// Exported functions: set-up, tear-down, temporary path and log.
#include <cstring>
#include <memory>
#include <mutex>

#include "api/exports/ExportSupport.h"
#include "api/session/HostText.h"
#include "events/sink/CallBacks.h"
#include "foundation/DirectoryList.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"
#include "platform/RecorderBackend.h"
#include "platform/SgioBackend.h"

using namespace NewSDK;
using namespace NewSDK::Exports;

namespace {

// The host's buffer has this fixed size by the header, and GetTmpPath clears all of it. A larger
// value would write past the buffers of existing hosts.
constexpr std::size_t kTemporaryPathBufferSize = 260;

// The drives of this computer join the recorder backends once per process.
void AddSystemRecorders()
{
    static std::once_flag once;
    // If adding the backend throws, call_once leaves the flag unset: Initialize answers
    // UnknownError, and its next call tries again. After a success, later sessions of the process
    // add nothing.
    std::call_once(once, [] {
        for (const auto& backend : Platform::RecorderBackends::GetAll()) {
            // The return leaves only the lambda and counts as done, so a backend already
            // registered under this name is not added a second time.
            if (backend->GetName() == "sgio")
                return;
        }
        Platform::RecorderBackends::Add(std::make_shared<Platform::SgioBackend>());
    });
}

}  // namespace

int Initialize(const char* text, int interfaceMode, int offerImageDevice)
{
    try {
        // A forked copy answers before the text is converted or the
        // recorders are added.
        if (InForkedCopy() || GetQuillon() != nullptr)
            return Result::NotAllowed;
        // The backends are added before the session starts, so that the recorders are known by the
        // time StartSession runs.
        AddSystemRecorders();
        return StartSession(TextArgument(text), interfaceMode, FlagArgument(offerImageDevice));
    } catch (...) {
        return Result::UnknownError;
    }
}

int DeInitialize(void)
{
    try {
        // Goes straight to EndSession, since it ends the very session that WithSession would hand
        // out.
        return EndSession();
    } catch (...) {
        return Result::UnknownError;
    }
}

int ForceDeInitialize(int /*flag*/) { return GetQuillon() != nullptr ? 0 : Result::NotAllowed; }

int SetTmpPath(const char* path)
{
    return WithSession([&](Quillon&) -> int {
        if (path == nullptr)
            return Result::BadParameter;
        const KString folder(path);
        // An empty text and a folder that cannot be listed both give InvalidPath, while a null
        // pointer gives BadParameter. The test precedes the store, so a refused path leaves the
        // earlier one in force.
        if (folder.IsEmpty() || !IsDirectoryListable(folder, true))
            return Result::InvalidPath;
        SetTemporaryPath(folder);
        return 0;
    });
}

int GetTmpPath(char* buffer)
{
    return WithSession([&](Quillon&) -> int {
        if (buffer == nullptr)
            return Result::BadParameter;
        // Clearing the whole buffer leaves zeros behind the text. A path too long for it is cut by
        // the next call, and the result is still 0.
        std::memset(buffer, 0, kTemporaryPathBufferSize);
        CopyTextCut(buffer, kTemporaryPathBufferSize, GetTemporaryPath());
        return 0;
    });
}

int GetErrorDeviceName(char* buffer, int length)
{
    return WithSession([&](Quillon& session) { return session.GetErrorDeviceName(buffer, length); });
}

int SaveLogToFile(const char* path)
{
    return WithSession([&](Quillon& session) -> int {
        if (path == nullptr)
            return Result::BadParameter;
        CallBacks* sink = session.GetCallBacks();
        ILogger* logger = sink->GetLogger();
        if (logger == nullptr)
            return static_cast<int>(Result::GeneralError);
        const int result = logger->SaveToFile(KString(path));
        // Both failure lines go into the log being saved, which stays in memory, so a later save
        // that succeeds shows them.
        if (result == Result::CouldNotOpenFile)
            logger->Log(LogLevel::Normal, sink->ResultText(result, KString(path)));
        else if (result != 0)
            logger->Log(LogLevel::Normal, "Error: the log could not be written whole to " + KString(path) +
                                                  "; no file of the save is left there.");
        return result;
    });
}

// The argument is ignored, and the answer is 0 with or without a session.
int SetFXApp(void* /*application*/) { return 0; }
