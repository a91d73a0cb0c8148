/*
 * Turns the session's fixed-size device records into combo box entries, and a picked entry back
 * into the burn recorder. WriterRows feeds FillDeviceList; ChooseDevice passes the session's
 * answer through ResultStatus, so callers get text to show either way.
 */
#include "dialogs/toolkit/DeviceChoice.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/session/Quillon.h"
#include "dialogs/toolkit/DialogTexts.h"
#include "foundation/ResultCode.h"

using namespace FX;

namespace Dialogs {

namespace {

constexpr int kRowSize = 50;
constexpr int kTextMultipleDevices = 673;

}  // namespace

std::vector<FXString> WriterRows(NewSDK::Quillon* session)
{
    int count = 0;
    std::vector<char> rows;
    // The first call passes no buffer and takes just the count, which sizes the buffer for the
    // second.
    if (session->GetDevices(nullptr, &count, true) != 0 || count <= 0)
        return {};
    rows.assign(static_cast<std::size_t>(count) * kRowSize, 0);
    if (session->GetDevices(rows.data(), &count, true) != 0)
        return {};
    std::vector<FXString> texts;
    for (int i = 0; i < count; ++i) {
        const char* row = rows.data() + static_cast<std::size_t>(i) * kRowSize;
        // Row 2 starts at byte 100; strnlen stops at 50 bytes in case a row has no terminator.
        texts.push_back(AnsiToFXString(std::string(row, strnlen(row, kRowSize)).c_str()));
    }
    return texts;
}

bool FillDeviceList(FXComboBox* list, NewSDK::Quillon* session, bool lastNeedsMultiEntry)
{
    list->clearItems();
    const std::vector<FXString> rows = WriterRows(session);
    KString burnDevice;
    session->GetBurnDevice(&burnDevice);
    const std::string identifier = burnDevice.ToAnsi();

    for (const FXString& text : rows) {
        list->appendItem(text);
        // An empty identifier would match every row as a prefix, hence the check.
        if (!identifier.empty() && std::string(text.text()).compare(0, identifier.size(), identifier) == 0)
            list->setCurrentItem(list->getNumItems() - 1);
    }
    const bool multiEntry = rows.size() > 1;
    if (multiEntry)
        list->appendItem(DialogText(session, kTextMultipleDevices));
    // Runs after the loop, so an identifier of two or more characters overrides a row matched
    // there.
    if (identifier.size() > 1 && list->getNumItems() > 0 && (multiEntry || !lastNeedsMultiEntry))
        list->setCurrentItem(list->getNumItems() - 1);
    list->setNumVisible(list->getNumItems());
    return multiEntry;
}

FXString ChooseDevice(NewSDK::Quillon* session, const FXString& row)
{
    // -1 means no blank and 0 a leading one; past this check row[0] exists.
    const FXint blank = row.find(' ');
    if (blank <= 0)
        return DialogText(session, Result::InvalidDevice);
    return ResultStatus(session, session->SetBurnDevice(static_cast<unsigned char>(row[0])));
}

FXString ResultStatus(NewSDK::Quillon* session, int result)
{
    return DialogText(session, result != 0 ? result : kTextWaiting);
}

}  // namespace Dialogs
