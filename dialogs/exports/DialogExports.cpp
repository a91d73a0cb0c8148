// Exported functions of the built-in dialogs: BurnDialog, EraseDialog,
// MultiDeviceDialog, TagsFromNetworkDialog and DeInitALL. Each dialog runs
// modally on the calling thread, which runs the toolkit's event loop until the
// dialog closes; no session lock is held meanwhile, but the session is held
// (DeInitialize answers Result::NotAllowedWhileBurning (27) until the dialog
// has closed).
//
// Without a display the dialogs cannot be shown: the exports answer
// Result::NotSupported (143) ("Not supported") and the process goes on. From a
// callback of a session operation that still runs on the same thread they
// answer 27: a dialog changes the project and starts jobs, and its event loop
// would hold the session for as long as it is shown. One dialog at a time:
// while one is shown, a dialog asked on any thread answers
// Result::NotAllowedWhileBurning (27) at once, and so does DeInitALL (whose
// tear-down the shown dialog's windows would not survive).
#include <memory>

#include "api/include/QlnSDK.h"
#include "api/session/Quillon.h"
#include "api/session/SessionPointer.h"
#include "dialogs/burn/DialogBurn.h"
#include "dialogs/cddb/InternetDBDlg.h"
#include "dialogs/erase/DialogErase.h"
#include "dialogs/erase/DialogMultiDevice.h"
#include "dialogs/toolkit/DialogTexts.h"
#include "dialogs/toolkit/DialogToolkit.h"
#include "foundation/LocalPath.h"
#include "foundation/ResultCode.h"

using namespace FX;
using NewSDK::Quillon;

namespace {

constexpr int kTextEraserTitle = 630;
constexpr int kTextBurnerTitle = 631;

// Initialize sets the toolkit up through the session layer, which does not
// know the dialogs: the hook is installed when the library is loaded.
struct ToolkitSetUpInstaller {
    ToolkitSetUpInstaller() { NewSDK::InstallToolkitSetUp(&Dialogs::InitUiApplication); }
} g_toolkitSetUpInstaller;

// Runs worker(session) for a dialog export, the session held for the dialog:
// Result::NotAllowed (1) without a session,
// Result::NotAllowedWhileBurning (27) from a callback of a session operation
// of this thread and while another dialog is shown, Result::NotSupported (143)
// when no display can be had, Result::UnknownError (101) for anything thrown.
template <typename Worker>
int RunDialog(Worker&& worker)
{
    const NewSDK::SessionHold hold(NewSDK::SessionHold::Kind::Dialog);
    Quillon* session = hold.Get();
    if (session == nullptr)
        return Result::NotAllowed;
    if (const int refused = session->RefuseWhenReentered())
        return refused;
    try {
        const Dialogs::ShownDialog shown;
        if (const int refused = shown.Refusal())
            return refused;
        return worker(session);
    } catch (...) {
        return Result::UnknownError;
    }
}

int RunBurnDialog(Quillon* session, Dialogs::DialogBurn::Flags flags, const char* title, const char* imagePath)
{
    if (session == nullptr)
        return Result::GeneralError;
    const KString caption =
            title != nullptr ? KString(title) : session->GetCallBacks()->GetTextString(kTextBurnerTitle);
    const KString image(imagePath != nullptr ? imagePath : "");
    if (!image.IsEmpty() && !IsValidPath(image, false))
        return Result::InvalidPath;
    FXApp* app = Dialogs::UiApplication();
    std::unique_ptr<Dialogs::DialogBurn> dialog(
            Dialogs::MakeOwnedDialog<Dialogs::DialogBurn>(app, session, flags, caption, image));
    dialog->execute(PLACEMENT_OWNER);
    return 0;
}

int RunEraseDialog(Quillon* session, const char* title)
{
    if (session == nullptr)
        return Result::GeneralError;
    const FXString caption =
            title != nullptr ? Dialogs::AnsiToFXString(title) : Dialogs::DialogText(session, kTextEraserTitle);
    FXApp* app = Dialogs::UiApplication();
    std::unique_ptr<Dialogs::DialogErase> dialog(Dialogs::MakeOwnedDialog<Dialogs::DialogErase>(app, session, caption));
    dialog->execute(PLACEMENT_OWNER);
    return 0;
}

int RunMultiDeviceDialog(Quillon* session)
{
    if (session == nullptr)
        return Result::GeneralError;
    return Dialogs::RunMultiDeviceChooser(session, Dialogs::UiApplication()) ? 0 : Result::AbortedByUser;
}

int RunTagsFromNetworkDialog(Quillon* session, int device, int* handle)
{
    if (session == nullptr)
        return Result::GeneralError;
    if (handle == nullptr)
        return Result::NotAllowed;
    const NetworkTagResult result = Dialogs::RunInternetDBDialog(Dialogs::UiApplication(), session, device);
    if (result.GetCode() != 0)
        return result.GetCode();
    return session->AddNetworkTags(result.GetEntry(), handle);
}

}  // namespace

int BurnDialog(int startAtOnce, int settingsShown, int settingsOffered, const char* title, const char* imagePath)
{
    const Dialogs::DialogBurn::Flags flags{(startAtOnce & 0xFF) != 0, (settingsShown & 0xFF) != 0,
                                           (settingsOffered & 0xFF) != 0};
    return RunDialog([&](Quillon* session) { return RunBurnDialog(session, flags, title, imagePath); });
}

int EraseDialog(const char* title)
{
    return RunDialog([&](Quillon* session) { return RunEraseDialog(session, title); });
}

int MultiDeviceDialog(void)
{
    return RunDialog([&](Quillon* session) { return RunMultiDeviceDialog(session); });
}

int TagsFromNetworkDialog(int device, int* handle)
{
    if (handle == nullptr)
        return Result::NotAllowed;
    return RunDialog([&](Quillon* session) { return RunTagsFromNetworkDialog(session, device, handle); });
}

// A forked copy's toolkit is its parent's (its windows, its display
// connection): DeInitALL answers Result::NotAllowed (1) there at once.
int DeInitALL(void)
{
    if (NewSDK::InForkedCopy())
        return Result::NotAllowed;
    try {
        return Dialogs::TearDownUiApplication();
    } catch (...) {
        return 0;  // DeInitALL reports no failure
    }
}
