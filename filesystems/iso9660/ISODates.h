// The two date forms of ISO 9660: the 7-byte recording date of directory
// records and Rock Ridge time stamps (ECMA-119 9.1.5) and the 17-byte digit
// date of volume descriptors (ECMA-119 8.4.26.1). Every writer checks its
// input, so a date that does not fit is written as "not specified" instead
// of overrunning its field.
#pragma once

#include <cstdint>

#include "formats/iso9660/ISOLayout.h"

namespace FileSys::ISOLib {

constexpr int kRecordingDateSize = static_cast<int>(DrvLib::ISOLayout::kRecDateSize);
constexpr int kVolumeDateSize = static_cast<int>(DrvLib::ISOLayout::kLongDateSize);

// How a builder breaks times down: in UTC with offset byte 0 (the default),
// or in local time with the given offset byte. One setting serves the
// directory records and the Rock Ridge stamps alike.
struct DateBase {
    bool local = false;
    std::uint8_t offset = 0;  // GMT offset in 15-minute units, as recorded
};

// Years since 1900 (0-255), month, day, hour, minute, second and the offset
// byte; all seven bytes 0 (not specified) when the time has no calendar form
// in 1900-2155.
void WriteRecordingDate(std::uint8_t out[kRecordingDateSize], std::int64_t time, const DateBase& base);

// "YYYYMMDDhhmmss00" and the GMT offset of that local time from the first six
// bytes of a date record (years since 1900, month, day, hour, minute, second,
// as local time). A record that is not a calendar time, and a null record,
// give sixteen '0' digits and offset 0 (ECMA-119 8.4.26.1: not specified).
void WriteVolumeDate(std::uint8_t out[kVolumeDateSize], const std::uint8_t* dateRecord);

}  // namespace FileSys::ISOLib
