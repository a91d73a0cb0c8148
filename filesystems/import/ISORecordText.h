// Texts and times of ISO 9660 structures read back from a disc: descriptor
// identifiers, file identifiers (ISO 9660 and Joliet), Rock Ridge names, and
// the recording dates of directory records and Rock Ridge time stamps.
//
// A name read from a disc becomes a tree node's name only after
// MakeSafeDiscName: it can then neither be empty, "." nor "..", nor carry a
// path separator or a control character into the tree or, later, into a
// local path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/KString.h"

namespace FileSys::ISOLib {

// A fixed-width descriptor field: every non-zero character in its place,
// blanks elsewhere, then trimmed at both ends. 8-bit fields are taken as
// UTF-8 (bytes that do not decode are kept as escape units); with ucs2 the
// field holds width / 2 big-endian UCS-2 units (Joliet, ECMA-119 8.5), and
// a surrogate without its partner becomes U+FFFD.
KString DecodeDescriptorText(const std::uint8_t* bytes, std::size_t width, bool ucs2);

// A file identifier: 8-bit text, or big-endian UTF-16 for Joliet (length / 2
// units, a surrogate without its partner as U+FFFD), without its version
// (';' and digits at the end, ECMA-119 7.5.1); any other ';' stays.
KString DecodeFileIdentifier(const std::uint8_t* id, std::size_t length, bool joliet);

// Replaces '/', '\' and control characters by '_'; false for a name that is
// empty, "." or "..".
bool MakeSafeDiscName(KString& name);

// ECMA-119 9.1.5: years since 1900, month, day, hour, minute, second and the
// offset from GMT in 15-minute units (-48 to 52). The time in seconds since
// 1970 UTC, or nothing when a field is out of range.
std::optional<std::int64_t> RecordingTimeOf(const std::uint8_t* date);
// ECMA-119 8.4.26.1: "YYYYMMDDhhmmsscc" and the GMT offset byte (the long
// form of Rock Ridge time stamps). Nothing for a date that is not specified
// or not valid.
std::optional<std::int64_t> LongDateTimeOf(const std::uint8_t* date);

// The time of a directory record without a valid date: 1970-01-02 00:00:00.
constexpr std::int64_t kNoRecordingTime = 86400;

}  // namespace FileSys::ISOLib
