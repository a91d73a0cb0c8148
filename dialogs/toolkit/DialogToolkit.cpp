#include "dialogs/toolkit/DialogToolkit.h"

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
bool g_shown = false;        // under ToolkitLock: a dialog of an export is shown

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

bool ReadyLocked()
{
    if (!g_initialised)
        return false;
    FXApp* app = UiApplication();
    if (app->getDisplay() == nullptr) {
        // Only the display the process names: without DISPLAY, FOX would try
        // ":0", which may be another user's server.
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == 0 || !app->openDisplay(name))
            return false;
    }
    if (!g_created) {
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
    std::lock_guard<std::mutex> lock(ToolkitLock());
    if (g_shown)
        refusal_ = Result::NotAllowedWhileBurning;
    else if (!ReadyLocked())
        refusal_ = Result::NotSupported;
    else
        g_shown = true;
}

ShownDialog::~ShownDialog()
{
    if (refusal_ != 0)
        return;
    std::lock_guard<std::mutex> lock(ToolkitLock());
    g_shown = false;
}

int TearDownUiApplication()
{
    std::lock_guard<std::mutex> lock(ToolkitLock());
    if (g_shown)
        return Result::NotAllowedWhileBurning;
    if (g_created) {
        UiApplication()->destroy();
        g_created = false;
    }
    return 0;
}

}  // namespace Dialogs
