/*
 * Runs a progress window whose bar is moved by a timer and whose text may come from another
 * thread. StartProgress builds the hidden window and the signal; SetProgressText stores a text and
 * raises the signal, and onSetText puts it into the label from the event loop. CloseProgress takes
 * everything down again. m_textLock guards the signal and the pending text, while the widgets
 * belong to the user-interface thread.
 */
#include "admission/CDynmicProgress.h"

#include "admission/CAppUtilities.h"
#include "admission/DialogUnits.h"

using namespace FX;

namespace {

constexpr FXuint kMarqueeInterval = 100;  // ms between steps of the bar
constexpr FXuint kMarqueeStep = 5;        // percent per step

}  // namespace

FXDEFMAP(CDynmicProgress)
CDynmicProgressMap[] = {
        FXMAPFUNC(SEL_IO_READ, CDynmicProgress::ID_SET_TEXT, CDynmicProgress::onSetText),
        FXMAPFUNC(SEL_TIMEOUT, CDynmicProgress::ID_MARQUEE, CDynmicProgress::onMarquee),
        FXMAPFUNC(SEL_COMMAND, CDynmicProgress::ID_CANCEL_PRESSED, CDynmicProgress::onCancel),
};

FXIMPLEMENT(CDynmicProgress, FXObject, CDynmicProgressMap, ARRAYNUMBER(CDynmicProgressMap))

CDynmicProgress::~CDynmicProgress() { CloseProgress(); }

bool CDynmicProgress::StartProgress(FXWindow* parent, bool cancelAllowed)
{
    if (m_window != nullptr)
        return false;
    m_bCancelAllowed = cancelAllowed;
    m_bCancelled = false;
    FXApp* app = parent->getApp();
    DialogUnits units(app->getNormalFont());

    // The layout in dialog units: 263 x 61, the icon at 7,4 (21 x 20), the
    // text at 37,8 (216 x 12), the bar at 7,25 (248 x 12), "Abbrechen" at
    // 206,40 (50 x 14).
    m_window = new FXDialogBox(parent, kProgramTitle, DECOR_TITLE | DECOR_BORDER, 0, 0, units.X(263), units.Y(61), 0, 0,
                               0, 0, 0, 0);
    m_icon = CAppUtilities::LoadIcon(app, IconResource::Application, 32, app->getBaseColor());
    new FXLabel(m_window, FXString::null, m_icon.get(), kFixedPlacement | JUSTIFY_LEFT | JUSTIFY_TOP, units.X(7),
                units.Y(4), units.X(21), units.Y(20), 0, 0, 0, 0);
    m_text = new FXLabel(m_window, FXString::null, nullptr, kFixedPlacement | JUSTIFY_LEFT, units.X(37), units.Y(8),
                         units.X(216), units.Y(12), 0, 0, 0, 0);
    m_bar = new FXProgressBar(m_window, nullptr, 0, kFixedPlacement | FRAME_SUNKEN | FRAME_THICK, units.X(7),
                              units.Y(25), units.X(248), units.Y(12));
    m_bar->setTotal(100);
    FXButton* cancel =
            new FXButton(m_window, "Abbrechen", nullptr, this, ID_CANCEL_PRESSED, kFixedPlacement | BUTTON_NORMAL,
                         units.X(206), units.Y(40), units.X(50), units.Y(14));
    if (!m_bCancelAllowed)
        cancel->disable();
    m_window->setIcon(m_icon.get());
    m_window->create();

    // The signal is made last, so no text is accepted before there is a label to show it.
    std::lock_guard<std::mutex> hold(m_textLock);
    m_textSignal = std::make_unique<FXGUISignal>(app, this, ID_SET_TEXT);
    m_pendingText.clear();
    return true;
}

bool CDynmicProgress::SetProgressText(const std::string& text)
{
    std::lock_guard<std::mutex> hold(m_textLock);
    if (!m_textSignal)
        return false;
    // One text is kept, not a queue: of two quick calls, perhaps only the second is ever shown.
    m_pendingText = text;
    m_textSignal->signal();
    return true;
}

long CDynmicProgress::onSetText(FXObject*, FXSelector, void*)
{
    std::string text;
    {
        // Held just for the copy, so a caller on another thread does not wait while the label
        // changes.
        std::lock_guard<std::mutex> hold(m_textLock);
        text = m_pendingText;
    }
    if (m_text != nullptr)
        m_text->setText(text.c_str());
    return 1;
}

std::string CDynmicProgress::GetText() const { return m_text != nullptr ? m_text->getText().text() : std::string(); }

void CDynmicProgress::ShowProgress()
{
    if (m_window == nullptr)
        return;
    // The flag keeps a repeated ShowProgress from restarting a timer that is already running.
    if (!m_marqueeRunning) {
        m_marqueeRunning = true;
        m_window->getApp()->addTimeout(this, ID_MARQUEE, kMarqueeInterval);
    }
    m_window->show(PLACEMENT_OWNER);
}

void CDynmicProgress::HideProgress()
{
    if (m_window == nullptr)
        return;
    m_window->hide();
    m_window->getApp()->removeTimeout(this, ID_MARQUEE);
    m_marqueeRunning = false;
}

long CDynmicProgress::onMarquee(FXObject*, FXSelector, void*)
{
    if (!m_marqueeRunning || m_bar == nullptr)
        return 1;
    // Counting modulo 105 lets the bar reach its full 100 before it restarts: 95, 100, then 105 %
    // 105 = 0.
    m_marqueePosition = (m_marqueePosition + kMarqueeStep) % (100 + kMarqueeStep);
    m_bar->setProgress(m_marqueePosition);
    // A toolkit timeout fires once, so each step has to ask for the next.
    m_window->getApp()->addTimeout(this, ID_MARQUEE, kMarqueeInterval);
    return 1;
}

long CDynmicProgress::onCancel(FXObject*, FXSelector, void*)
{
    // Only a flag is set: the window stays, and the running work has to ask IsCancelled().
    if (m_bCancelAllowed)
        m_bCancelled = true;
    return 1;
}

void CDynmicProgress::CloseProgress()
{
    if (m_window == nullptr)
        return;
    {
        // The signal goes first and under the lock: from here on SetProgressText answers false
        // instead of signalling for a window that is being deleted.
        std::lock_guard<std::mutex> hold(m_textLock);
        m_textSignal.reset();
    }
    HideProgress();
    // Deleting the dialog deletes its child widgets as well, so their pointers are merely cleared.
    // The icon is released after the widgets that point to it.
    delete m_window;
    m_window = nullptr;
    m_text = nullptr;
    m_bar = nullptr;
    m_icon.reset();
}
