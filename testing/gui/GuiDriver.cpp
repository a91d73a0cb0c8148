#include "GuiDriver.h"

#include <FXPNGImage.h>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

// Xlib last: its macros (None, Status, ...) would rename toolkit names.
#include <X11/Xlib.h>

using namespace FX;

namespace {

constexpr FXuint kPollInterval = 50;  // ms

}  // namespace

void PumpEvents(FXApp* app, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        app->runWhileEvents();
        app->repaint();
        app->flush(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
}

std::vector<std::string> ItemsOf(const FXList* list)
{
    std::vector<std::string> items;
    for (FXint i = 0; i < list->getNumItems(); ++i)
        items.emplace_back(list->getItemText(i).text());
    return items;
}

std::vector<std::string> ItemsOf(const FXComboBox* list)
{
    std::vector<std::string> items;
    for (FXint i = 0; i < list->getNumItems(); ++i)
        items.emplace_back(list->getItemText(i).text());
    return items;
}

bool SelectItem(FXList* list, const std::string& text)
{
    for (FXint i = 0; i < list->getNumItems(); ++i) {
        if (list->getItemText(i) == text.c_str()) {
            list->setCurrentItem(i);
            list->selectItem(i);
            return true;
        }
    }
    return false;
}

void PressKey(FXWindow* window, FXuint key)
{
    FXEvent event{};
    event.code = static_cast<FXint>(key);
    event.type = SEL_KEYPRESS;
    window->handle(window, FXSEL(SEL_KEYPRESS, 0), &event);
    event.type = SEL_KEYRELEASE;
    window->handle(window, FXSEL(SEL_KEYRELEASE, 0), &event);
}

void CloseBox(FXWindow* window)
{
    auto* display = static_cast<Display*>(window->getApp()->getDisplay());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window->id();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window->id(), False, NoEventMask, &event);
    XFlush(display);
}

namespace {

// Brings the window on the server up to date without running the event
// loop (whose timers may belong to a test script): the GUI update pass, the
// pending layout, then every expose the server has sent by the time it
// answers a round trip, and a final round trip after painting.
void Settle(FXWindow* window)
{
    FXApp* app = window->getApp();
    app->forceRefresh();
    window->layout();
    app->repaint();
    app->flush(true);
}

}  // namespace

std::string SaveScreenshot(FXWindow* window, const std::string& name)
{
    Settle(window);
    std::filesystem::create_directories(QLN_SCREENSHOT_DIR);
    std::string path = QLN_SCREENSHOT_DIR "/" + name + ".png";
    // Copy the window with its children from the server, then read it back.
    FXImage image(window->getApp(), nullptr, IMAGE_KEEP | IMAGE_OWNED, window->getWidth(), window->getHeight());
    image.create();
    {
        FXDCWindow dc(&image);
        dc.clipChildren(false);
        dc.drawArea(window, 0, 0, window->getWidth(), window->getHeight(), 0, 0);
    }
    image.restore();
    FXFileStream stream;
    if (!stream.open(path.c_str(), FXStreamSave) ||
        !fxsavePNG(stream, image.getData(), image.getWidth(), image.getHeight()))
        return {};
    stream.close();
    std::cout << "screenshot: " << path << std::endl;
    return path;
}

FXDEFMAP(ModalAnswerer)
ModalAnswererMap[] = {
        FXMAPFUNC(SEL_TIMEOUT, ModalAnswerer::ID_POLL, ModalAnswerer::onPoll),
};

FXIMPLEMENT(ModalAnswerer, FXObject, ModalAnswererMap, ARRAYNUMBER(ModalAnswererMap))

ModalAnswerer::ModalAnswerer(FXApp* app, std::function<void(FXWindow*)> answer)
    : m_app(app), m_answer(std::move(answer))
{
    m_app->addTimeout(this, ID_POLL, kPollInterval);
}

ModalAnswerer::~ModalAnswerer() { m_app->removeTimeout(this, ID_POLL); }

long ModalAnswerer::onPoll(FXObject*, FXSelector, void*)
{
    FXWindow* modal = m_app->getModalWindow();
    if (modal == nullptr || !modal->shown()) {
        m_app->addTimeout(this, ID_POLL, kPollInterval);
        return 1;
    }
    m_answered = true;
    m_answer(modal);
    return 1;
}
