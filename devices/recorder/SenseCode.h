// SenseCode: the sense key byte, ASC and ASCQ of a failed drive command, its
// text for the log, and the library result code it stands for. The one place
// where sense data becomes a result code: by (ASC, ASCQ) for the recorders'
// failures, by sense key alone for the transports' own reports.
#pragma once

#include "foundation/KString.h"

#include <cstdint>

class SenseCode {
public:
    SenseCode() = default;
    SenseCode(uint8_t key, uint8_t asc, uint8_t ascq) : key(key), asc(asc), ascq(ascq) {}
    // From fixed-format sense data (SPC-4 4.5.3): bytes 2, 12 and 13. The
    // buffer is the 32-byte sense buffer of a device.
    explicit SenseCode(const uint8_t* sense);

    // "KK/AA/QQ" in upper-case hexadecimal, for instance "05/24/00".
    KString ToText() const;

    uint8_t key = 0;   // the whole of byte 2 (sense key in bits 0-3)
    uint8_t asc = 0;   // byte 12
    uint8_t ascq = 0;  // byte 13
};

// The library result code of a sense pair (ASC, ASCQ); the key is not looked
// at. A pair the table does not know gives Result::GeneralError; all zero
// gives Result::SenseNoAdditionalSenseInformation.
int SenseToErrorCode(const SenseCode& sense);

// The library result code of the sense key alone, from byte 2 of fixed-format
// sense data (SPC-4 4.5.3, 4.5.6): for NO SENSE the FILEMARK, EOM and ILI bits
// name the condition; the vendor-specific key 9h and the obsolete key Ch give
// Result::CheckCondition.
int SenseKeyToErrorCode(uint8_t byte2);

namespace DrvLib {

class MMDevice;

// The result code of the recorder's last sense data: SenseToErrorCode of its
// SenseCode. Asked after a recorder operation answered false.
int LastSenseResult(MMDevice& device);

}  // namespace DrvLib
