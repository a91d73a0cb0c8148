// Driving the program's windows from a test: running the event loop for a
// while, reading lists, answering a modal dialog and taking screenshots.
#pragma once

#include <functional>
#include <fx.h>
#include <string>
#include <vector>

// Dispatches events (timers included) for ms milliseconds and flushes the
// display.
void PumpEvents(FX::FXApp* app, int ms);

std::vector<std::string> ItemsOf(const FX::FXList* list);
std::vector<std::string> ItemsOf(const FX::FXComboBox* list);
// Selects the item with that text; false when there is none.
bool SelectItem(FX::FXList* list, const std::string& text);

// Presses and releases a key in a top window, as the toolkit hands a key
// from the server to the window that has the focus.
void PressKey(FX::FXWindow* window, FX::FXuint key);

// Asks a shown top window to close as a window manager's close box does:
// the ICCCM WM_DELETE_WINDOW message, sent through the X server.
void CloseBox(FX::FXWindow* window);

// Saves a shown window as "<name>.png" in the screenshot folder (the test
// program's QLN_SCREENSHOT_DIR), prints and answers its path; empty when it
// could not be written. The window is laid out and painted first; no timer,
// chore or queued message of the application runs meanwhile.
std::string SaveScreenshot(FX::FXWindow* window, const std::string& name);

// Waits for the next modal dialog, hands it to answer (which must end it)
// and goes away: arm it before the call that opens the dialog.
class ModalAnswerer : public FX::FXObject {
    FXDECLARE(ModalAnswerer)
public:
    enum { ID_POLL = 1 };

    ModalAnswerer(FX::FXApp* app, std::function<void(FX::FXWindow*)> answer);
    ~ModalAnswerer() override;

    bool Answered() const { return m_answered; }

    long onPoll(FX::FXObject*, FX::FXSelector, void*);

protected:
    ModalAnswerer() = default;

private:
    FX::FXApp* m_app = nullptr;
    std::function<void(FX::FXWindow*)> m_answer;
    bool m_answered = false;
};
