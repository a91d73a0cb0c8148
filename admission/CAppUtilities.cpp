/*
 * Finds the program's folder, turns painted pixels into toolkit icons and shows modal messages.
 * ShowMessage gets its picture from LoadPngIcon, which maps a name to a picture and leaves the
 * drawing to LoadIcon. The caller owns each icon and must keep it as long as a widget shows it.
 */
#include "admission/CAppUtilities.h"

#include <climits>
#include <unistd.h>
#include <utility>

#include "admission/CTaskDialogEx.h"

using namespace FX;

namespace {

constexpr const char* kMessageWindowTitle = "Quillon - Message";

// The message pictures by resource name.
constexpr std::pair<const char*, IconResource> kPngResources[] = {
        {"Q7RES_PNG_MSGBOX_ERROR", IconResource::MessageError},
        {"Q7RES_PNG_MSGBOX_ALERT", IconResource::MessageAlert},
        {"Q7RES_PNG_MSGBOX_INFO", IconResource::MessageInfo},
        {"Q7RES_PNG_MSGBOX_OK", IconResource::MessageOk},
};

}  // namespace

std::string CAppUtilities::GetModuleDirectory()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so its result is the only mark of the end of the path.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string name(path, static_cast<std::size_t>(length));
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(0, slash + 1);
}

std::unique_ptr<FXIcon> CAppUtilities::LoadIcon(FXApp* app, IconResource icon, int size, FXColor background)
{
    std::vector<FXColor> pixels = IconPainter::Paint(icon, size, background);
    // The icon keeps its own copy of the pixels.
    auto result = std::make_unique<FXIcon>(app, nullptr, 0, IMAGE_OWNED, size, size);
    // The pixels must be in place before create(), which renders them for the display.
    std::copy(pixels.begin(), pixels.end(), result->getData());
    if (app->isInitialized() && app->getDisplay() != nullptr)
        result->create();
    return result;
}

std::unique_ptr<FXIcon> CAppUtilities::LoadPngIcon(FXApp* app, const std::string& name, int size, FXColor background)
{
    for (const auto& [resource, icon] : kPngResources) {
        if (name == resource)
            return LoadIcon(app, icon, size, background);
    }
    return nullptr;
}

void CAppUtilities::ShowMessage(FXWindow* parent, const std::string& title, const std::string& text, int kind)
{
    FXApp* app = parent->getApp();
    std::unique_ptr<FXIcon> icon;
    // The table follows the order of MessageKind: kind 3 gives index 2, the info picture. The
    // range check keeps the index inside the table.
    if (kind >= MessageError && kind <= MessageSuccess)
        icon = LoadPngIcon(app, kPngResources[kind - MessageError].first, 32, app->getBackColor());
    CTaskDialogEx dialog(parent, kMessageWindowTitle, title, text, icon.get());
    dialog.execute(PLACEMENT_OWNER);
}
