#include "devices/transport/AspiDecodeSense.h"

#include "events/texts/LanguageManager.h"
#include "events/texts/TextTable.h"

namespace DrvLib {

namespace {

constexpr int kUnknownError = 101;
constexpr int kCheckCondition = 117;

int ByRequestStatus(uint8_t status)
{
    switch (status) {
    case 0x00:
    case 0x01:
        return 0;
    case 0x02:
    case 0x03:
        return 138;  // aborted
    case 0x80:
        return 3;
    case 0x81:
        return 102;
    case 0x82:
        return 103;
    case 0xE0:
        return 104;
    case 0xE1:
        return 105;
    case 0xE5:
        return 106;
    case 0xE6:
        return 107;
    default:
        return kUnknownError;
    }
}

int ByAdapterStatus(uint8_t status, uint8_t targetStatus)
{
    switch (status) {
    case 0x09:
        return 108;
    case 0x0B:
        return 109;
    case 0x0D:
        return 110;
    case 0x0E:
        return 111;
    case 0x0F:
        return 112;
    case 0x10:
        return 113;
    case 0x11:
        return 114;
    case 0x12:
        return 115;
    case 0x13:
        return 116;
    case 0x00:
        switch (targetStatus) {
        case 0x00:
        case 0x02:
            return kCheckCondition;
        case 0x08:
            return 118;
        case 0x18:
            return 119;
        case 0x28:
            return 120;
        default:
            return kUnknownError;
        }
    default:
        return kUnknownError;
    }
}

// Fixed-format sense (SPC-4 4.5.3): by sense key; 9 and 12 keep "Check condition".
int BySense(const uint8_t* sense)
{
    if (sense == nullptr || sense[0] == 0)
        return 0;
    if (sense[0] != 0x70 && sense[0] != 0x71)
        return kUnknownError;
    const uint8_t byte2 = sense[2];
    switch (byte2 & 0x0F) {
    case 0x0:
        if (byte2 & 0x80)
            return 134;  // FILEMARK
        if (byte2 & 0x40)
            return 123;  // EOM
        if (byte2 & 0x20)
            return 136;  // ILI
        return 200;
    case 0x1:
        return 121;
    case 0x2:
        return 122;
    case 0x3:
        return 123;
    case 0x4:
        return 124;
    case 0x5:
        return 3;
    case 0x6:
        return 126;
    case 0x7:
        return 127;
    case 0x8:
        return 128;
    case 0xA:
        return 129;
    case 0xB:
        return 130;
    case 0xD:
        return 131;
    case 0xE:
        return 132;
    case 0xF:
        return 133;
    default:
        return kCheckCondition;
    }
}

}  // namespace

int DecodeSenseTextId(uint8_t requestStatus, uint8_t adapterStatus, uint8_t targetStatus, const uint8_t* sense)
{
    const int id =
            requestStatus == 0x04 ? ByAdapterStatus(adapterStatus, targetStatus) : ByRequestStatus(requestStatus);
    return id == kCheckCondition ? BySense(sense) : id;
}

KString DecodeSense(uint8_t requestStatus, uint8_t adapterStatus, uint8_t targetStatus, const uint8_t* sense,
                    LanguageManager* texts)
{
    const int id = DecodeSenseTextId(requestStatus, adapterStatus, targetStatus, sense);
    if (id == 0)
        return KString("");
    if (texts != nullptr)
        return texts->GetTextString(id);
    const char* text = TextTable::Find(id);
    return KString(text != nullptr ? text : "");
}

}  // namespace DrvLib
