// The recorder list of the burn and erase dialogs: the session's writers as
// "D:  [adapter;target;lun] vendor product revision" rows, followed by
// "Multiple devices" when there is more than one, and the choice of one row
// as the burn recorder.
#pragma once

#include <fx.h>
#include <vector>

namespace NewSDK {
class Quillon;
}

namespace Dialogs {

// The session's writers, one row each.
std::vector<FX::FXString> WriterRows(NewSDK::Quillon* session);

// Refills list; true when the "Multiple devices" entry was appended. The row
// of the current burn recorder becomes current; with several burn recorders
// the last entry does, and when lastNeedsMultiEntry only if that entry is
// the "Multiple devices" one.
bool FillDeviceList(FX::FXComboBox* list, NewSDK::Quillon* session, bool lastNeedsMultiEntry);

// Makes the recorder of a row (its first word, "D:") the burn recorder and
// answers the status text: text 6 for a row without such a word, the text
// of a refusal, or text 601 "Waiting for user interaction.".
FX::FXString ChooseDevice(NewSDK::Quillon* session, const FX::FXString& row);

// The status text of a session result: its text, or text 601 for 0.
FX::FXString ResultStatus(NewSDK::Quillon* session, int result);

}  // namespace Dialogs
