/*
 * Starts the program in a fixed order: root check, instance lock, settings, display, main dialog.
 * The first checks run before the toolkit is initialised, so a refusal needs no display.
 */
#include "admission/CGatelistApp.h"

#include <cstdio>
#include <sysexits.h>
#include <unistd.h>

#include "admission/CAppUtilities.h"
#include "admission/CGatelistDlg.h"
#include "admission/PrivateProfile.h"
#include "admission/SingleInstanceLock.h"

using namespace FX;

namespace {

// settings.ini names skins 1 to 6; none of them has a form in this toolkit.
constexpr int kFirstSkin = 1;
constexpr int kLastSkin = 6;

}  // namespace

CGatelistApp::CGatelistApp() : FXApp("Gatelist", "Quillon") {}

int CGatelistApp::InitInstance(int& argc, char** argv)
{
    if (geteuid() != 0) {
        std::fprintf(stderr, "Gatelist: only root may change the local groups; start the program as root.\n");
        return EX_NOPERM;
    }

    // Held until the program ends.
    SingleInstanceLock instance;
    switch (instance.Acquire(SingleInstanceLock::DefaultDirectory())) {
    case SingleInstanceLock::Acquired:
        break;
    case SingleInstanceLock::HeldByAnother:
        std::fprintf(stderr, "Gatelist: the program is running already.\n");
        return EX_TEMPFAIL;
    // Only a proven second instance stops the start; a lock that fails for another reason gives a
    // warning.
    case SingleInstanceLock::Failed:
        std::fprintf(stderr, "Gatelist: a second instance cannot be ruled out: %s\n", instance.GetErrorText().c_str());
        break;
    }

    // The default 0 lies outside 1 to 6 and so prints nothing.
    int skin = GetPrivateProfileInt("general", "skin", 0, CAppUtilities::GetModuleDirectory() + "settings.ini");
    if (skin >= kFirstSkin && skin <= kLastSkin)
        std::fprintf(stderr, "Gatelist: skin %d of settings.ini is not available here; the toolkit's look is used.\n",
                     skin);

    // With false, init() does not open the display itself, so a failure can be reported below with
    // its own exit status.
    init(argc, argv, false);
    if (!openDisplay()) {
        std::fprintf(stderr, "Gatelist: the display cannot be opened.\n");
        return EX_UNAVAILABLE;
    }
    create();
    CGatelistDlg dialog(this);
    // execute() calls the dialog's create(), which runs the first analysis, and returns once the
    // dialog is closed.
    dialog.execute(PLACEMENT_SCREEN);
    return EX_OK;
}
