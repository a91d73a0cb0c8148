// DialogMultiDevice: chooses several recorders at once as the session's burn
// recorders. Behind MultiDeviceDialog, and opened from the "Multiple
// devices" entry of the burn and erase dialogs.
#pragma once

#include <fx.h>

namespace NewSDK {
class Quillon;
}

namespace Dialogs {

class DialogMultiDevice : public FX::FXDialogBox {
    FXDECLARE(DialogMultiDevice)
public:
    enum { ID_LIST = FX::FXDialogBox::ID_LAST };

    DialogMultiDevice(FX::FXWindow* owner, NewSDK::Quillon* session);
    DialogMultiDevice(FX::FXApp* app, NewSDK::Quillon* session);

    FX::FXIconList* RecorderList() const { return list_; }
    FX::FXButton* OkButton() const { return ok_; }

    long onSelectionChanged(FX::FXObject*, FX::FXSelector, void*);
    long onAccept(FX::FXObject*, FX::FXSelector, void*);

protected:
    DialogMultiDevice() = default;

private:
    void Build();

    NewSDK::Quillon* session_ = nullptr;
    FX::FXIconList* list_ = nullptr;
    FX::FXButton* ok_ = nullptr;
};

// Runs the chooser owned by the application's active window (or free) over
// it: true when it closed with OK.
bool RunMultiDeviceChooser(NewSDK::Quillon* session, FX::FXApp* app);

}  // namespace Dialogs
