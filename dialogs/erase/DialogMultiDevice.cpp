/*
 * Shows the recorders in a list with the session's present burn devices selected, and on OK makes
 * the session's set match the selection. Build fills the list, onSelectionChanged keeps OK in step
 * with it, and onAccept carries out the change. The session's burn set is left alone until then,
 * so cancelling needs no undo. RowIdentifier links the two sides: it reduces a row to the
 * identifier that the session's calls use.
 */
#include "dialogs/erase/DialogMultiDevice.h"

#include <memory>
#include <string>

#include "api/session/Quillon.h"
#include "dialogs/toolkit/DeviceChoice.h"
#include "dialogs/toolkit/DialogTexts.h"
#include "dialogs/toolkit/DialogToolkit.h"

using namespace FX;

namespace Dialogs {

namespace {

constexpr int kTextSelectDevicesTitle = 672;

// The recorder identifier of a row: its text before the first ':'.
std::string RowIdentifier(const FXString& row)
{
    // "D: Recorder" gives "D". A row without a colon, or starting with one, gives an empty string,
    // which the callers skip.
    const FXint colon = row.find(':');
    return colon < 0 ? std::string() : std::string(row.text(), static_cast<std::size_t>(colon));
}

}  // namespace

// ID_CANCEL is not mapped, so the base class closes the window without onAccept running.
FXDEFMAP(DialogMultiDevice)
DialogMultiDeviceMap[] = {
        FXMAPFUNC(SEL_COMMAND, DialogMultiDevice::ID_LIST, DialogMultiDevice::onSelectionChanged),
        FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, DialogMultiDevice::onAccept),
};

FXIMPLEMENT(DialogMultiDevice, FXDialogBox, DialogMultiDeviceMap, ARRAYNUMBER(DialogMultiDeviceMap))

DialogMultiDevice::DialogMultiDevice(FXWindow* owner, NewSDK::Quillon* session)
    : FXDialogBox(owner, DialogText(session, kTextSelectDevicesTitle), kDialogDecorations, 0, 0, 0, 0, 10, 10, 10, 10,
                  4, 4),
      session_(session)
{
    Build();
}

DialogMultiDevice::DialogMultiDevice(FXApp* app, NewSDK::Quillon* session)
    : FXDialogBox(app, DialogText(session, kTextSelectDevicesTitle), kDialogDecorations, 0, 0, 0, 0, 10, 10, 10, 10, 4,
                  4),
      session_(session)
{
    Build();
}

void DialogMultiDevice::Build()
{
    list_ = new FXIconList(this, this, ID_LIST,
                           ICONLIST_DETAILED | ICONLIST_EXTENDEDSELECT | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FIX_WIDTH |
                                   LAYOUT_FIX_HEIGHT,
                           0, 0, 300, 100);
    list_->appendHeader(DialogText(session_, kTextDevice), nullptr, 300);
    auto* buttons = new FXHorizontalFrame(this, LAYOUT_FILL_X, 0, 0, 0, 0, 4, 4, 4, 4);
    new FXButton(buttons, DialogText(session_, kTextExit), nullptr, this, ID_CANCEL,
                 BUTTON_DEFAULT | FRAME_RAISED | FRAME_THICK | LAYOUT_RIGHT | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0,
                 0, 70, 25);
    ok_ = new FXButton(buttons, "OK", nullptr, this, ID_ACCEPT,
                       BUTTON_DEFAULT | FRAME_RAISED | FRAME_THICK | LAYOUT_RIGHT | LAYOUT_FIX_WIDTH |
                               LAYOUT_FIX_HEIGHT,
                       0, 0, 70, 25);

    KString burnDevice;
    session_->GetBurnDevice(&burnDevice);
    const std::string burnIdentifier = burnDevice.ToAnsi();
    for (const FXString& text : WriterRows(session_)) {
        const FXint index = list_->appendItem(text);
        const std::string identifier = RowIdentifier(text);
        // A substring search, so a burn device text of "DE" selects the rows of both D and E. The
        // empty check matters because an empty string is found in any text and would select the
        // row.
        if (!identifier.empty() && burnIdentifier.find(identifier) != std::string::npos)
            list_->selectItem(index, false);
    }
    ok_->enable();
}

// Extended selection can leave none, one or several rows selected, so the whole list is scanned.
// OK is disabled once nothing is selected.
long DialogMultiDevice::onSelectionChanged(FXObject*, FXSelector, void*)
{
    bool any = false;
    for (FXint i = 0; i < list_->getNumItems(); ++i)
        any = any || list_->isItemSelected(i);
    if (any)
        ok_->enable();
    else
        ok_->disable();
    return 1;
}

// The session takes a recorder as a single character, the first of the row's identifier.
long DialogMultiDevice::onAccept(FXObject* sender, FXSelector selector, void* data)
{
    // Results are not checked: the burn list shows what the session took.
    for (FXint i = 0; i < list_->getNumItems(); ++i) {
        const std::string identifier = RowIdentifier(list_->getItemText(i));
        if (list_->isItemSelected(i) && !identifier.empty())
            session_->AddBurnDevice(static_cast<unsigned char>(identifier[0]));
    }
    // Removals follow the additions: changing from D to E adds E before D is dropped, so the burn
    // list need not become empty in between.
    for (FXint i = 0; i < list_->getNumItems(); ++i) {
        const std::string identifier = RowIdentifier(list_->getItemText(i));
        if (!list_->isItemSelected(i) && !identifier.empty())
            session_->RemoveBurnDevice(static_cast<unsigned char>(identifier[0]));
    }
    // The base handler ends the modal loop with 1, the value RunMultiDeviceChooser tests for.
    return FXDialogBox::onCmdAccept(sender, selector, data);
}

bool RunMultiDeviceChooser(NewSDK::Quillon* session, FXApp* app)
{
    // The pointer owns the dialog and deletes it after execute returns. Cancelling gives 0 and so
    // false, on which the erase dialog goes back to its first row.
    std::unique_ptr<DialogMultiDevice> chooser(MakeOwnedDialog<DialogMultiDevice>(app, session));
    return chooser->execute(PLACEMENT_OWNER) == 1;
}

}  // namespace Dialogs
