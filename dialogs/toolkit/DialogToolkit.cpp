#include "dialogs/toolkit/DialogToolkit.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "foundation/ResultCode.h"

using namespace FX;

namespace Dialogs {

namespace {

std::mutex& ToolkitLock()
{
    static std::mutex lock;
    return lock;
}

bool g_initialised = false;  // under ToolkitLock
bool g_created = false;      // under ToolkitLock
// A dialog of an export is shown. Claimed before ToolkitLock is taken: a
// dialog asked from the shown dialog's own thread (which holds the
// toolkit's mutex) must not wait for it.
std::atomic<bool> g_shown{false};

// The toolkit frees a cursor's pixels once it has made the cursor on the
// server, and then cannot make it again after a tear-down (it ends the
// process instead). The application's own cursors keep their pixels.
struct CursorPixels : FXCursor {
    static void Keep(FXCursor* cursor)
    {
        if (cursor != nullptr)
            cursor->*(&CursorPixels::options) |= CURSOR_KEEP;
    }
};

void KeepCursorPixels(FXApp* app)
{
    for (int which = DEF_ARROW_CURSOR; which <= DEF_WAIT_CURSOR; ++which)
        CursorPixels::Keep(app->getDefaultCursor(static_cast<FXDefaultCursor>(which)));
}

// The toolkit's own application mutex is held by the thread that runs its
// event loop (the loop lets go of it only while it waits for events), and
// opening the display takes it. Dialogs run on whichever host thread asks
// for one, so no thread keeps it between dialogs: each dialog's thread holds
// it for the dialog's run (ShownDialog), and the set-up and tear-down below
// for their toolkit calls, always after ToolkitLock.
bool ReadyLocked()
{
    if (!g_initialised)
        return false;
    FXApp* app = UiApplication();
    if (app->getDisplay() == nullptr) {
        // Only the display the process names: without DISPLAY, FOX would try
        // ":0", which may be another user's server.
        const char* name = std::getenv("DISPLAY");
        const bool opened = name != nullptr && *name != 0 && app->openDisplay(name);
        // Nobody held the mutex before: when it is locked, opening took it.
        if (app->mutex().locked())
            app->mutex().unlock();
        if (!opened)
            return false;
    }
    if (!g_created) {
        FXMutexLock toolkit(app->mutex());
        KeepCursorPixels(app);
        app->create();
        g_created = true;
    }
    return true;
}

}  // namespace

FXApp* UiApplication()
{
    // Never destroyed: closing the display connection while the process ends
    // (and perhaps its X server is already gone) would let Xlib end the
    // process with an error of its own.
    static FXApp* app = new FXApp("Quillon", "Qln Ltd");
    return app;
}

void InitUiApplication()
{
    std::lock_guard<std::mutex> lock(ToolkitLock());
    if (g_initialised)
        return;
    static int argc = 1;
    static char name[] = "Quillon";
    static char* argv[] = {name, nullptr};
    // Not connecting here: FOX ends the process when the display it is
    // asked to connect to cannot be opened.
    UiApplication()->init(argc, argv, false);
    g_initialised = true;
}

bool Ready()
{
    std::lock_guard<std::mutex> lock(ToolkitLock());
    return ReadyLocked();
}

ShownDialog::ShownDialog()
{
    if (g_shown.exchange(true)) {
        refusal_ = Result::NotAllowedWhileBurning;
        return;
    }
    if (!Ready()) {
        g_shown.store(false);
        refusal_ = Result::NotSupported;
        return;
    }
    UiApplication()->mutex().lock();
}

ShownDialog::~ShownDialog()
{
    if (refusal_ != 0)
        return;
    UiApplication()->mutex().unlock();
    g_shown.store(false);
}

int TearDownUiApplication()
{
    std::lock_guard<std::mutex> lock(ToolkitLock());
    // A dialog claimed after this check finds the toolkit torn down and
    // makes it again (Ready).
    if (g_shown.load())
        return Result::NotAllowedWhileBurning;
    if (g_created) {
        FXMutexLock toolkit(UiApplication()->mutex());
        UiApplication()->destroy();
        g_created = false;
    }
    return 0;
}

}  // namespace Dialogs
