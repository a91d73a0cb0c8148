// The dialogs' toolkit application: one FOX application object of the
// library's own (never a host's), its set-up once per process, the display
// it opens when the first dialog is shown, its tear-down, and the rule that
// picks a dialog's owner.
//
// The display is opened lazily: a process without a display keeps running,
// and the dialogs then refuse to open (Ready answers false).
#pragma once

#include <fx.h>

namespace Dialogs {

// The frame of a dialog without a close box, and its buttons: fixed in size,
// at the right, the default one of them.
constexpr FX::FXuint kDialogDecorations = FX::DECOR_TITLE | FX::DECOR_BORDER;
constexpr FX::FXuint kDialogButton = FX::BUTTON_DEFAULT | FX::FRAME_RAISED | FX::FRAME_THICK | FX::LAYOUT_RIGHT |
                                     FX::LAYOUT_FIX_WIDTH | FX::LAYOUT_FIX_HEIGHT;

// The application "Quillon" of vendor "Qln Ltd"; made on first use.
FX::FXApp* UiApplication();

// Initialises the application once per process, without connecting to a
// display (Initialize calls it before it makes the session).
void InitUiApplication();

// Whether dialogs can be shown: the application is initialised, connected to
// the display (opened now when it is not yet) and its resources are created
// (again after a tear-down). False, and nothing shown, without a display.
bool Ready();

// The toolkit taken for one dialog that an exported function shows: the
// application runs one modal loop, on one thread, so one such dialog at a time
// (the dialogs it opens itself run in its loop). Refusal() answers 0 when the
// dialog may be shown (the toolkit is ready and its application mutex held by
// this thread until the end of the scope), Result::NotAllowedWhileBurning (27)
// while another is shown, on any thread, and Result::NotSupported (143)
// without a display.
class ShownDialog {
public:
    ShownDialog();
    ~ShownDialog();
    ShownDialog(const ShownDialog&) = delete;
    ShownDialog& operator=(const ShownDialog&) = delete;

    int Refusal() const { return refusal_; }

private:
    int refusal_ = 0;
};

// Destroys the application's resources (root window, visuals, cursors, ...);
// the next dialog creates them again. The application stays initialised. 0;
// Result::NotAllowedWhileBurning (27) while a dialog is shown, whose windows
// use them.
int TearDownUiApplication();

// Builds a dialog owned by the application's active window when there is one
// (the window that has the focus), otherwise a free dialog of the
// application. D has a constructor for each owner form, taking the owner
// first and then args.
template <typename D, typename... Args>
D* MakeOwnedDialog(FX::FXApp* app, Args&&... args)
{
    if (FX::FXWindow* active = app->getActiveWindow())
        return new D(active, static_cast<Args&&>(args)...);
    return new D(app, static_cast<Args&&>(args)...);
}

}  // namespace Dialogs
