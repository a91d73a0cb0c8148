// ISOSessionInfo: the internal ISO 9660 volume settings (descriptor texts,
// naming rules, volume dates), and their conversion from and to the host's
// ISOInfoEx record.
#pragma once

#include <cstdint>

#include "filesystems/tree/FSTimes.h"
#include "foundation/KString.h"
#include "records/ISOInfoEx.h"

// The host record spells its date records out as 14-byte fields.
static_assert(sizeof(ISOInfoEx::creationDate) == kDateRecordSize);

// Text of a host record field that means "leave the setting as it is".
inline constexpr const char* kNotDefinedText = "BS_NDEF";
// Flag byte of a host record that means "leave the setting as it is".
constexpr std::uint8_t kNotDefinedFlag = 255;

class ISOSessionInfo {
public:
    struct DatedSlot {
        bool set = false;
        std::uint8_t date[kDateRecordSize] = {};
    };

    // Defaults; the four dates hold the current local time, not set.
    ISOSessionInfo();

    // Applies a host record: texts unless "BS_NDEF", flags unless 255, the
    // level when it is 1-4; the four dates always.
    void FromISOInfoEx(const ISOInfoEx& record);
    // Writes every setting into the record (texts cut to their field widths,
    // flags as 0 or 1).
    void ToISOInfoEx(ISOInfoEx& record) const;

    KString abstractFileId;
    KString applicationId;
    KString bibliographicFileId;
    KString copyrightFileId;
    KString dataPreparerId;
    KString publisherId;
    KString volumeSetId;
    KString systemId;
    bool addVersion = false;      // append ";1" to ISO 9660 file names
    int level = 1;                // interchange level 1-3, 4 for the Romeo rules
    bool relaxedDepth = false;    // directories deeper than eight levels allowed
    bool allowLowerCase = false;  // lower-case letters in ISO 9660 names
    bool longNames = false;       // ISO 9660 names up to 207 characters
    bool longJoliet = false;      // Joliet names up to 103 characters instead of 64
    DatedSlot creation;
    DatedSlot modification;
    DatedSlot expiration;
    DatedSlot effective;
};
