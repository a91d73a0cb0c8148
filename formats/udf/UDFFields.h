// The basic fields of UDF descriptors (ECMA-167 part 1 as profiled by OSTA
// UDF 2.1), each with its encoder and its decoder: timestamps, the CS0
// character set specification, d-strings and the OSTA compressed Unicode of
// file identifiers, and entity identifiers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/udf/UDFLayout.h"
#include "foundation/KString.h"
#include "foundation/KTime.h"

namespace FileSys::UDFLib {

struct UDFTimestamp {
    // Local time of t with its distance from UTC in minutes, type 1
    // (ECMA-167 1/7.3.1); sub-second fields 0.
    static TimestampField FromTime(std::int64_t t);
    // The time the stamp stands for: the calendar fields in the stamp's own
    // time zone, or as local time when it names none; fractions ignored.
    static KTime ToKTime(const TimestampField& stamp);
};

// CS0, "OSTA Compressed Unicode" (OSTA UDF 2.1.2).
Charspec MakeCS0();

// A d-string of fieldLength bytes (ECMA-167 1/7.2.12, OSTA UDF 2.1.3):
// compression identifier 16 and UTF-16 big-endian with sixteenBit, else 8 and
// one byte per character (characters above 127 become '_'), as many whole
// characters as fit in fieldLength - 2 bytes, and the used length in the last
// byte. An empty text leaves the whole field zero, as OSTA UDF 2.1.3 requires.
void WriteDString(std::uint8_t* field, const KString& text, std::uint32_t fieldLength, bool sixteenBit);

// The bytes of an OSTA compressed unicode name (compression identifier and
// characters) of a file identifier; with out null only the length is
// answered.
std::uint32_t WriteCompressedName(std::uint8_t* out, const KString& name, bool sixteenBit);

// The characters of OSTA compressed Unicode (OSTA UDF 2.1.1): compression
// identifier 8 or 254 one byte per character, any other identifier 16-bit
// big-endian characters (an odd last byte is a high byte). length counts
// the identifier byte.
KString DecodeCompressedUnicode(const std::uint8_t* bytes, std::size_t length);

// A d-string of fieldLength bytes (ECMA-167 1/7.2.12): the characters of its
// used length, held in its last byte (cut to the field).
KString DecodeDString(const std::uint8_t* field, std::size_t fieldLength);

// An entity identifier with up to 23 bytes of text.
Regid MakeRegid(const char* identifier, std::uint8_t flags = 0);
// The text of an identifier held as a KString (the implementation
// identifier), ASCII, at most 23 bytes.
Regid MakeRegid(const KString& identifier);
// Suffix of a UDF identifier (OSTA UDF 2.1.5.3): the revision, then
// domainFlags for a domain identifier.
Regid MakeUdfRegid(const char* identifier, std::uint16_t revision, std::uint8_t flags = 0);
Regid MakeDomainRegid(std::uint16_t revision);
// The text of an entity identifier: its bytes up to the first zero byte.
KString RegidText(const Regid& regid);

}  // namespace FileSys::UDFLib
