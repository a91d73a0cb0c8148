#include "dialogs/toolkit/DialogToolkit.h"

#include <cstdlib>
#include <mutex>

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
        app->create();
        g_created = true;
    }
    return true;
}

void TearDownUiApplication()
{
    std::lock_guard<std::mutex> lock(ToolkitLock());
    if (!g_created)
        return;
    UiApplication()->destroy();
    g_created = false;
}

}  // namespace Dialogs
