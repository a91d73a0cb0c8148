// CDynmicProgress: the small progress window "Quillon User Admission" that
// the admission program shows while it analyses the system: the program's
// icon, a line of text, a bar that keeps filling up and starting again while
// the window is shown, and a cancel button ("Abbrechen") that is disabled unless
// cancelling is allowed.
//
// The window lives on the user-interface thread: the toolkit has one event
// loop, so long work runs on a worker thread instead (WorkerCall) and the
// bar keeps moving. SetProgressText may be called from any thread: the text
// is handed over under a lock and shown when the user-interface thread next
// dispatches its events, like a posted message. Not started: no window;
// started: the window exists, hidden; shown and hidden any number of times;
// closed: the window is gone.
#pragma once

#include <fx.h>
#include <memory>
#include <mutex>
#include <string>

class CDynmicProgress : public FX::FXObject {
    FXDECLARE(CDynmicProgress)
public:
    enum { ID_SET_TEXT = 1, ID_MARQUEE, ID_CANCEL_PRESSED };

    CDynmicProgress() = default;
    ~CDynmicProgress() override;
    CDynmicProgress(const CDynmicProgress&) = delete;
    CDynmicProgress& operator=(const CDynmicProgress&) = delete;

    // Makes the hidden window with parent as its owner. False when it
    // exists already.
    bool StartProgress(FX::FXWindow* parent, bool cancelAllowed);
    // False, with nothing sent, when the window does not exist.
    bool SetProgressText(const std::string& text);
    void ShowProgress();
    void HideProgress();
    void CloseProgress();

    bool IsCancelled() const { return m_bCancelled; }
    // The window, null when it does not exist.
    FX::FXDialogBox* GetWindow() const { return m_window; }
    std::string GetText() const;

    long onSetText(FX::FXObject*, FX::FXSelector, void*);
    long onMarquee(FX::FXObject*, FX::FXSelector, void*);
    long onCancel(FX::FXObject*, FX::FXSelector, void*);

private:
    FX::FXDialogBox* m_window = nullptr;
    FX::FXLabel* m_text = nullptr;
    FX::FXProgressBar* m_bar = nullptr;
    std::unique_ptr<FX::FXIcon> m_icon;
    bool m_bCancelAllowed = true;
    bool m_bCancelled = false;
    bool m_marqueeRunning = false;
    FX::FXuint m_marqueePosition = 0;

    // The text handed over from any thread; m_textSignal exists while the
    // window does.
    std::mutex m_textLock;
    std::unique_ptr<FX::FXGUISignal> m_textSignal;
    std::string m_pendingText;
};
