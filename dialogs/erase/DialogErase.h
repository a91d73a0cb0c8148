// DialogErase: chooses a recorder and erases the rewritable disc in it, fast
// or complete, optionally ejecting it, with progress and a status line while
// the session's erase job runs. Behind EraseDialog.
//
// The dialog takes over the host's Process, EraseDone and JobDone callbacks
// while it is open (the host's own still run first); they arrive on the
// event thread and reach the dialog only through its message channel.
#pragma once

#include <atomic>
#include <fx.h>
#include <memory>

#include "dialogs/toolkit/ChainedEvent.h"
#include "dialogs/toolkit/MessageChannel.h"

namespace NewSDK {
class Quillon;
}

namespace Dialogs {

class DialogEraseCallbacks {
public:
    virtual void OnProcess(float progress, float buffer, float cache, double written, double total) = 0;
    virtual void OnJobDone() = 0;
    virtual void OnEraseDone(const char* errorText) = 0;

protected:
    ~DialogEraseCallbacks() = default;
};

class DialogErase : public FX::FXDialogBox, public DialogEraseCallbacks {
    FXDECLARE(DialogErase)
public:
    enum {
        ID_DEVICE = FX::FXDialogBox::ID_LAST,  // 62
        ID_COMPLETE,                           // 63
        ID_PROGRESS,                           // 64
        ID_STATUS,                             // 65
        ID_FAST,                               // 66
        ID_RESCAN,                             // 67
        ID_FINISHED,                           // 68
    };

    DialogErase(FX::FXWindow* owner, NewSDK::Quillon* session, const FX::FXString& title);
    DialogErase(FX::FXApp* app, NewSDK::Quillon* session, const FX::FXString& title);
    ~DialogErase() override;

    void OnProcess(float progress, float buffer, float cache, double written, double total) override;
    void OnJobDone() override;
    void OnEraseDone(const char* errorText) override;

    long onCmdExit(FX::FXObject*, FX::FXSelector, void*);
    long onCmdDevice(FX::FXObject*, FX::FXSelector, void*);
    long onCmdErase(FX::FXObject*, FX::FXSelector, void*);
    long onCmdRescan(FX::FXObject*, FX::FXSelector, void*);
    long onProgress(FX::FXObject*, FX::FXSelector, void*);
    long onStatus(FX::FXObject*, FX::FXSelector, void*);
    long onFinished(FX::FXObject*, FX::FXSelector, void*);

    // For tests and the host's eyes: the widgets.
    FX::FXComboBox* DeviceList() const { return devices_; }
    FX::FXLabel* StatusLabel() const { return status_; }
    FX::FXProgressBar* ProgressBar() const { return progress_; }
    bool Busy() const { return busy_; }

protected:
    DialogErase() = default;

private:
    void Build();
    void SetControlsEnabled(bool enabled);
    void SendStatus(const FX::FXString& text);

    NewSDK::Quillon* takeoverSession_ = nullptr;
    ChainedEvent<DialogErase, float, float, float, double, double> process_;
    ChainedEvent<DialogErase, const char*> eraseDone_;
    ChainedEvent<DialogErase> jobDone_;
    NewSDK::Quillon* session_ = nullptr;
    FX::FXApp* application_ = nullptr;
    FX::FXComboBox* devices_ = nullptr;
    FX::FXButton* fast_ = nullptr;
    FX::FXButton* complete_ = nullptr;
    FX::FXButton* exit_ = nullptr;
    FX::FXLabel* status_ = nullptr;
    FX::FXProgressBar* progress_ = nullptr;
    FX::FXCheckButton* ejectBox_ = nullptr;
    FX::FXButton* rescan_ = nullptr;
    bool busy_ = false;
    bool fastErase_ = false;
    FX::FXint eject_ = 1;
    FX::FXDataTarget ejectTarget_;
    bool multiEntryPresent_ = false;
    std::unique_ptr<MessageChannel> channel_;
};

}  // namespace Dialogs
