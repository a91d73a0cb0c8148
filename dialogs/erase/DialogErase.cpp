/*
 * Lets the user pick a recorder, starts an erase through the session and shows how it goes. A
 * click on either erase button locks the controls, sets busy_ and calls Erase. The session's
 * reports then enter through OnProcess, OnEraseDone and OnJobDone, which touch no widget: they
 * send messages through channel_, and onProgress, onStatus and onFinished apply them to the
 * widgets. Build installs these callbacks and the destructor hands them back, so the channel must
 * exist for as long as they are installed.
 */
#include "dialogs/erase/DialogErase.h"

#include <cstring>

#include "api/session/Quillon.h"
#include "dialogs/erase/DialogMultiDevice.h"
#include "dialogs/toolkit/DeviceChoice.h"
#include "dialogs/toolkit/DialogTexts.h"
#include "dialogs/toolkit/DialogToolkit.h"

using namespace FX;

namespace Dialogs {

namespace {

// Text numbers for DialogText. Nonzero session results go through the same lookup, as in
// onCmdErase.
constexpr int kTextCannotClose = 602;
constexpr int kTextStopFirst = 603;
constexpr int kTextErasing = 604;
constexpr int kTextFast = 635;
constexpr int kTextComplete = 636;
constexpr int kTextEject = 683;

}  // namespace

// Both erase buttons share onCmdErase, which tells them apart by the selector. The SEL_CHORE
// entries receive what the channel delivers. Mapping ID_CANCEL here puts onCmdExit ahead of the
// base class's own cancel handling.
FXDEFMAP(DialogErase)
DialogEraseMap[] = {
        FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, DialogErase::onCmdExit),
        FXMAPFUNC(SEL_COMMAND, DialogErase::ID_DEVICE, DialogErase::onCmdDevice),
        FXMAPFUNC(SEL_COMMAND, DialogErase::ID_COMPLETE, DialogErase::onCmdErase),
        FXMAPFUNC(SEL_CHORE, DialogErase::ID_PROGRESS, DialogErase::onProgress),
        FXMAPFUNC(SEL_CHORE, DialogErase::ID_STATUS, DialogErase::onStatus),
        FXMAPFUNC(SEL_COMMAND, DialogErase::ID_FAST, DialogErase::onCmdErase),
        FXMAPFUNC(SEL_COMMAND, DialogErase::ID_RESCAN, DialogErase::onCmdRescan),
        FXMAPFUNC(SEL_CHORE, DialogErase::ID_FINISHED, DialogErase::onFinished),
};

FXIMPLEMENT(DialogErase, FXDialogBox, DialogEraseMap, ARRAYNUMBER(DialogEraseMap))

DialogErase::DialogErase(FXWindow* owner, NewSDK::Quillon* session, const FXString& title)
    : FXDialogBox(owner, title, kDialogDecorations, 0, 0, 0, 0, 10, 10, 10, 10, 4, 4), session_(session),
      application_(owner->getApp())
{
    Build();
}

DialogErase::DialogErase(FXApp* app, NewSDK::Quillon* session, const FXString& title)
    : FXDialogBox(app, title, kDialogDecorations, 0, 0, 0, 0, 10, 10, 10, 10, 4, 4), session_(session),
      application_(app)
{
    Build();
}

void DialogErase::Build()
{
    // Comes first because SendStatus and the session callbacks installed below send through it.
    channel_ = std::make_unique<MessageChannel>(application_, this);
    // Ties the check box to eject_ in both directions: the box starts ticked because eject_ starts
    // at 1, and onCmdErase can read eject_ without asking the widget.
    ejectTarget_.connect(eject_);

    auto* deviceRow = new FXHorizontalFrame(this, 0, 0, 0, 0, 0, 4, 4, 4, 4);
    new FXLabel(deviceRow, DialogText(session_, kTextDevice));
    devices_ = new FXComboBox(deviceRow, 40, this, ID_DEVICE, COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK);
    rescan_ = new FXButton(deviceRow, DialogText(session_, kTextRescan), nullptr, this, ID_RESCAN,
                           BUTTON_DEFAULT | FRAME_RAISED | FRAME_THICK);
    new FXLabel(this, DialogText(session_, kTextProgress));
    progress_ = new FXProgressBar(this, nullptr, 0, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X);
    new FXLabel(this, DialogText(session_, kTextStatus));
    // The fixed height keeps the label the same size for one line of text or for the two that
    // onCmdExit sets.
    status_ = new FXLabel(this, FXString(), nullptr, FRAME_GROOVE | LAYOUT_FIX_HEIGHT | LAYOUT_FILL_X, 0, 0, 0, 50);

    auto* buttons = new FXHorizontalFrame(this, LAYOUT_FILL_X | LAYOUT_BOTTOM, 0, 0, 0, 0, 4, 4, 4, 4);
    exit_ = new FXButton(buttons, DialogText(session_, kTextExit), nullptr, this, ID_CANCEL, kDialogButton, 0, 0, 70,
                         25);
    // Without BUTTON_DEFAULT this button does not become the default when it gets the focus. The
    // fast button carries BUTTON_INITIAL, so Enter starts out on the fast erase.
    complete_ = new FXButton(buttons, DialogText(session_, kTextComplete), nullptr, this, ID_COMPLETE,
                             kDialogButton & ~BUTTON_DEFAULT, 0, 0, 70, 25);
    fast_ = new FXButton(buttons, DialogText(session_, kTextFast), nullptr, this, ID_FAST,
                         kDialogButton | BUTTON_INITIAL, 0, 0, 70, 25);
    ejectBox_ = new FXCheckButton(buttons, DialogText(session_, kTextEject), &ejectTarget_, FXDataTarget::ID_VALUE,
                                  CHECKBUTTON_NORMAL | LAYOUT_LEFT | LAYOUT_CENTER_Y);

    // Marks the callbacks as taken over. It stays null after the protected default constructor,
    // and the destructor then has nothing to restore.
    takeoverSession_ = session_;
    CallBacks* sink = session_->GetCallBacks();
    process_.Install<&DialogErase::OnProcess>(sink, &CallBacks::GetProcessEventCallback,
                                              &CallBacks::SetProcessEventCallback, this);
    eraseDone_.Install<&DialogErase::OnEraseDone>(sink, &CallBacks::GetEraseDoneEventCallback,
                                                  &CallBacks::SetEraseDoneEventCallback, this);
    jobDone_.Install<&DialogErase::OnJobDone>(sink, &CallBacks::GetJobDoneEventCallback,
                                              &CallBacks::SetJobDoneEventCallback, this);
    // The answer tells onCmdDevice whether the last row is the entry for several devices, so it
    // must be refreshed with every refill of the list.
    multiEntryPresent_ = FillDeviceList(devices_, session_, true);
    SendStatus(DialogText(session_, kTextWaiting));
}

// The callbacks are handed back before the members are destroyed. channel_ is declared last and
// therefore goes first, and a report arriving after that would send through a dead channel.
DialogErase::~DialogErase()
{
    if (takeoverSession_ != nullptr) {
        CallBacks* sink = takeoverSession_->GetCallBacks();
        process_.Restore(sink, &CallBacks::SetProcessEventCallback);
        eraseDone_.Restore(sink, &CallBacks::SetEraseDoneEventCallback);
        jobDone_.Restore(sink, &CallBacks::SetJobDoneEventCallback);
    }
}

void DialogErase::SendStatus(const FXString& text)
{
    // The extra byte carries the terminating zero, because onStatus reads the data as a C string:
    // a text of 7 characters is sent as 8 bytes, an empty one as 1.
    channel_->Send(FXSEL(SEL_CHORE, ID_STATUS), text.text(), static_cast<std::size_t>(text.length()) + 1);
}

void DialogErase::SetControlsEnabled(bool enabled)
{
    for (FXWindow* control :
         {static_cast<FXWindow*>(exit_), static_cast<FXWindow*>(fast_), static_cast<FXWindow*>(complete_),
          static_cast<FXWindow*>(devices_), static_cast<FXWindow*>(ejectBox_), static_cast<FXWindow*>(rescan_)}) {
        if (enabled)
            control->enable();
        else
            control->disable();
    }
}

// Escape sends ID_CANCEL too, so busy_ is checked here even though the exit button is disabled
// during an erase. Returning without the base handler keeps the modal loop running.
long DialogErase::onCmdExit(FXObject* sender, FXSelector selector, void* data)
{
    if (!busy_)
        return FXDialogBox::onCmdCancel(sender, selector, data);
    status_->setText(DialogText(session_, kTextCannotClose) + "\r\n" + DialogText(session_, kTextStopFirst));
    return 1;
}

long DialogErase::onCmdDevice(FXObject*, FXSelector, void*)
{
    const FXint current = devices_->getCurrentItem();
    // With two recorders and the entry for several devices, getNumItems() is 3 and index 2 opens
    // the chooser.
    if (multiEntryPresent_ && current == devices_->getNumItems() - 1) {
        if (!RunMultiDeviceChooser(session_, application_) && devices_->getNumItems() > 0) {
            // After a cancelled chooser the choice falls back to the first row. setCurrentItem
            // sends no command by default, so the handler is called directly to pass that row to
            // the session.
            devices_->setCurrentItem(0);
            onCmdDevice(devices_, FXSEL(SEL_COMMAND, ID_DEVICE), nullptr);
        }
        return 1;
    }
    // The current item is negative when the list is empty; there is nothing to choose then.
    if (current >= 0)
        SendStatus(ChooseDevice(session_, devices_->getItemText(current)));
    return 1;
}

long DialogErase::onCmdRescan(FXObject*, FXSelector, void*)
{
    const int result = session_->RescanDevices();
    if (result != 0)
        SendStatus(DialogText(session_, result));
    // Refilled even after a failed rescan, so the rows and multiEntryPresent_ stay in step.
    multiEntryPresent_ = FillDeviceList(devices_, session_, true);
    return 1;
}

long DialogErase::onCmdErase(FXObject*, FXSelector selector, void*)
{
    SetControlsEnabled(false);
    fastErase_ = FXSELID(selector) == ID_FAST;
    // Set before Erase, so that the finished message clears it and not the other way round.
    busy_ = true;
    // Queued before the erase starts: its own reports (done, finished) come
    // from the event thread and must follow this text, never precede it.
    SendStatus(DialogText(session_, kTextErasing));
    const int result = session_->Erase(fastErase_, eject_ != 0);
    // An erase that was refused is ended by hand: the error text is sent first, then the same
    // finished message a real job ends with, which unlocks the controls.
    if (result != 0) {
        SendStatus(DialogText(session_, result));
        OnJobDone();
    }
    return 1;
}

void DialogErase::OnProcess(float progress, float, float, double, double)
{
    // Sent as the raw bytes of one float; onProgress copies out the same size, so both must change
    // together.
    channel_->Send(FXSEL(SEL_CHORE, ID_PROGRESS), &progress, sizeof progress);
}

// A null or empty text means success. The bar goes back to zero, but the controls stay locked
// until OnJobDone.
void DialogErase::OnEraseDone(const char* errorText)
{
    const FXString text =
            errorText != nullptr && *errorText != 0 ? AnsiToFXString(errorText) : DialogText(session_, kTextCompleted);
    const float zero = 0.0f;
    channel_->Send(FXSEL(SEL_CHORE, ID_PROGRESS), &zero, sizeof zero);
    SendStatus(text);
}

void DialogErase::OnJobDone() { channel_->Send(FXSEL(SEL_CHORE, ID_FINISHED)); }

long DialogErase::onProgress(FXObject*, FXSelector, void* data)
{
    float value = 0.0f;
    std::memcpy(&value, data, sizeof value);
    // Drops the fraction, so 42.9 shows as 42 of the bar's default total of 100. Negative values
    // and NaN fail the comparison and give 0, which avoids an undefined conversion to unsigned.
    progress_->setProgress(value > 0.0f ? static_cast<FXuint>(value) : 0u);
    return 1;
}

long DialogErase::onStatus(FXObject*, FXSelector, void* data)
{
    status_->setText(FXString(static_cast<const char*>(data)));
    return 1;
}

// Runs for finished jobs and refused ones alike; from here on onCmdExit lets the window close.
long DialogErase::onFinished(FXObject*, FXSelector, void*)
{
    SetControlsEnabled(true);
    busy_ = false;
    return 1;
}

}  // namespace Dialogs
