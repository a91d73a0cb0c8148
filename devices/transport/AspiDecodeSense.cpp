/*
 * Turns the outcome of an ASPI request into a message text in stages. The request status decides
 * first; only 0x04 leads on to the host adapter status, only adapter status 0 to the target
 * status, and only a check condition to the sense data. Each stage yields a text ID, where 0 means
 * nothing to report and ends as an empty text.
 */
#include "devices/transport/AspiDecodeSense.h"

#include "devices/recorder/SenseCode.h"
#include "events/texts/LanguageManager.h"
#include "events/texts/TextTable.h"
#include "foundation/ResultCode.h"

namespace DrvLib {

namespace {

int ByRequestStatus(uint8_t status)
{
    switch (status) {
    case 0x00:
    case 0x01:
        return 0;
    case 0x02:
    case 0x03:
        return Result::AbortedByUser;
    case 0x80:
        return Result::BadRequest;
    case 0x81:
        return Result::InvalidHostAdapter;
    case 0x82:
        return Result::NoDeviceSpecified;
    case 0xE0:
        return Result::InvalidSrb;
    case 0xE1:
        return Result::BufferAlignment;
    case 0xE5:
        return Result::AspiBusy;
    case 0xE6:
        return Result::BufferTooBig;
    default:
        return Result::UnknownError;
    }
}

int ByAdapterStatus(uint8_t status, uint8_t targetStatus)
{
    switch (status) {
    case 0x09:
        return Result::Timeout;
    case 0x0B:
        return Result::SrbTimeout;
    case 0x0D:
        return Result::MessageRejected;
    case 0x0E:
        return Result::BusReset;
    case 0x0F:
        return Result::ParityError;
    case 0x10:
        return Result::RequestSenseFailed;
    case 0x11:
        return Result::SelectionTimeout;
    case 0x12:
        return Result::DataOverrun;
    case 0x13:
        return Result::UnexpectedBusFree;
    case 0x00:
        switch (targetStatus) {
        // Target status 0 is treated like 0x02: the request has already failed, so the sense data
        // is asked for the reason.
        case 0x00:
        case 0x02:
            return Result::CheckCondition;
        case 0x08:
            return Result::TargetBusy;
        case 0x18:
            return Result::ReservationConflict;
        case 0x28:
            return Result::QueueFull;
        default:
            return Result::UnknownError;
        }
    default:
        return Result::UnknownError;
    }
}

// Fixed-format sense (SPC-4 4.5.3), by its sense key.
int BySense(const uint8_t* sense)
{
    // Missing or cleared sense yields 0, so a failed request without sense data gets an empty
    // text.
    if (sense == nullptr || sense[0] == 0)
        return 0;
    if (sense[0] != 0x70 && sense[0] != 0x71)
        return Result::UnknownError;
    return SenseKeyToErrorCode(sense[2]);
}

}  // namespace

int DecodeSenseTextId(uint8_t requestStatus, uint8_t adapterStatus, uint8_t targetStatus, const uint8_t* sense)
{
    const int id =
            requestStatus == 0x04 ? ByAdapterStatus(adapterStatus, targetStatus) : ByRequestStatus(requestStatus);
    // CheckCondition serves as a marker here and is always replaced by the sense result. Statuses
    // 0x04, 0x00, 0x02 go on to the sense key, while 0x04, 0x09 give Timeout with the sense
    // unread.
    return id == Result::CheckCondition ? BySense(sense) : id;
}

KString DecodeSense(uint8_t requestStatus, uint8_t adapterStatus, uint8_t targetStatus, const uint8_t* sense,
                    LanguageManager* texts)
{
    const int id = DecodeSenseTextId(requestStatus, adapterStatus, targetStatus, sense);
    if (id == 0)
        return KString("");
    // The language manager has priority; the built-in table serves callers that pass none, and an
    // ID it lacks gives an empty text.
    if (texts != nullptr)
        return texts->GetTextString(id);
    const char* text = TextTable::Find(id);
    return KString(text != nullptr ? text : "");
}

}  // namespace DrvLib
