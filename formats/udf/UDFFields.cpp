/*
 * Converts between in-memory values (times, KString text, identifiers) and the fixed-size fields
 * that UDF descriptors hold, in both directions. The text writers and the KString form of
 * MakeRegid share PutCharacters, which cuts text to the room given; the text decoders end in
 * DecodeCompressedUnicode, except RegidText, which reads plain bytes. Nothing here keeps state:
 * the encoders fill a record or a caller's buffer, and the decoders cut a stored length to its
 * field.
 */
#include "formats/udf/UDFFields.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/ByteOrder.h"

namespace FileSys::UDFLib {

TimestampField UDFTimestamp::FromTime(std::int64_t t)
{
    const time_t value = static_cast<time_t>(t);
    struct tm local {};
    struct tm utc {};
    localtime_r(&value, &local);
    gmtime_r(&value, &utc);
    // Both breakdowns read back as one kind of time: their difference is the
    // local time's distance from UTC.
    const std::int64_t offset = (MakeTimeUtc(&local) - MakeTimeUtc(&utc)) / 60;
    TimestampField s{};
    // Type 1 in the top 4 bits, the offset as 12-bit two's complement below: +120 minutes gives
    // 1078h, -300 gives 1ED4h.
    s.typeAndTimeZone = static_cast<std::uint16_t>(0x1000 | (static_cast<std::uint16_t>(offset) & 0x0FFF));
    s.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    s.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    s.day = static_cast<std::uint8_t>(local.tm_mday);
    s.hour = static_cast<std::uint8_t>(local.tm_hour);
    s.minute = static_cast<std::uint8_t>(local.tm_min);
    s.second = static_cast<std::uint8_t>(local.tm_sec);
    return s;
}

KTime UDFTimestamp::ToKTime(const TimestampField& s)
{
    // Type 1 with a time zone (ECMA-167 1/7.3.1): the fields are that zone's
    // local time, offset minutes east of UTC; otherwise they are taken as
    // local time here.
    const std::uint16_t typeAndZone = s.typeAndTimeZone.Get();
    std::int32_t offset = typeAndZone & 0x0FFF;
    // Sign-extends the 12 bits: ED4h is 3796, less 4096 makes -300.
    if (offset & 0x0800)
        offset -= 0x1000;
    if ((typeAndZone >> 12) == 1 && offset >= -1440 && offset <= 1440) {
        const KTime utc(s.year.Get(), s.month, s.day, s.hour, s.minute, s.second, 0, true);
        // -1 counts as a failed conversion and falls through to the local time reading. Otherwise
        // the offset is taken off: 12:00 at +120 is 10:00 UTC.
        if (utc.GetTime() != -1)
            return KTime(utc.GetTime() - std::int64_t{offset} * 60);
    }
    return KTime(s.year.Get(), s.month, s.day, s.hour, s.minute, s.second, -1, false);
}

Charspec MakeCS0()
{
    Charspec c{};
    static const char kText[] = "OSTA Compressed Unicode";
    std::memcpy(c.information, kText, sizeof kText - 1);
    return c;
}

namespace {

// Characters of text that fit in room bytes: whole UTF-16 characters (a
// surrogate pair is never split) with sixteenBit, else single bytes.
std::uint32_t PutCharacters(std::uint8_t* out, const KString& text, std::uint32_t room, bool sixteenBit)
{
    const std::u16string_view units = text.View();
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (!sixteenBit) {
            if (used + 1 > room)
                break;
            if (out != nullptr)
                out[used] = unit > 127 ? '_' : static_cast<std::uint8_t>(unit);
            used += 1;
            continue;
        }
        const bool pair = unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                          units[i + 1] < 0xE000;
        const std::uint32_t bytes = pair ? 4 : 2;
        if (used + bytes > room)
            break;
        if (out != nullptr) {
            // Escaped bytes of a name that was no UTF-8 have no character.
            const char16_t first = unit >= 0xDC80 && unit <= 0xDCFF ? u'_' : unit;
            StoreBE16(out + used, first);
            if (pair)
                StoreBE16(out + used + 2, units[i + 1]);
        }
        used += bytes;
        // Skips the low surrogate just written, which would otherwise be taken again as a
        // character of its own.
        i += pair ? 1 : 0;
    }
    return used;
}

}  // namespace

void WriteDString(std::uint8_t* field, const KString& text, std::uint32_t fieldLength, bool sixteenBit)
{
    // Nothing is written here, so the caller must pass a field already zeroed. Bytes behind a
    // shorter text are not cleared either.
    if (text.IsEmpty())
        return;
    field[0] = sixteenBit ? 16 : 8;
    // fieldLength must be at least 2: one byte for the compression identifier, one for the length.
    // A 32-byte field holds 30 single-byte characters or 15 UTF-16 units.
    const std::uint32_t used = PutCharacters(field + 1, text, fieldLength - 2, sixteenBit);
    // The count includes the compression identifier: "AB" stores 3, or 5 with sixteenBit.
    field[fieldLength - 1] = static_cast<std::uint8_t>(used + 1);
}

std::uint32_t WriteCompressedName(std::uint8_t* out, const KString& name, bool sixteenBit)
{
    if (out != nullptr)
        out[0] = sixteenBit ? 16 : 8;
    // 254 bytes and the compression identifier make 255, the most the 8-bit identifierLength can
    // hold. The limit is the same with out null, so a measured length matches the later write.
    return 1 + PutCharacters(out != nullptr ? out + 1 : nullptr, name, 254, sixteenBit);
}

Regid MakeRegid(const char* identifier, std::uint8_t flags)
{
    Regid r{};
    r.flags = flags;
    // A text of 23 bytes or more fills the field and leaves no terminating zero.
    std::memcpy(r.identifier, identifier, std::min<std::size_t>(std::strlen(identifier), sizeof r.identifier));
    return r;
}

Regid MakeRegid(const KString& identifier)
{
    Regid r{};
    PutCharacters(r.identifier, identifier, sizeof r.identifier, false);
    return r;
}

Regid MakeUdfRegid(const char* identifier, std::uint16_t revision, std::uint8_t flags)
{
    Regid r = MakeRegid(identifier, flags);
    // Little-endian, as UdfRevisionOf reads it: 0250h is stored as 50h 02h.
    StoreLE16(r.suffix, revision);
    return r;
}

Regid MakeDomainRegid(std::uint16_t revision)
{
    // Domain flags: hard and soft write protection (OSTA UDF 2.1.5.3).
    Regid r = MakeUdfRegid("*OSTA UDF Compliant", revision);
    r.suffix[2] = 3;
    return r;
}

KString DecodeCompressedUnicode(const std::uint8_t* bytes, std::size_t length)
{
    if (length == 0)
        return KString();
    std::u16string text;
    const std::uint8_t code = bytes[0];
    if (code == 8 || code == 254) {
        for (std::size_t i = 1; i < length; ++i)
            text.push_back(static_cast<char16_t>(bytes[i]));
    } else {
        for (std::size_t i = 1; i < length; i += 2) {
            const std::uint16_t high = bytes[i];
            const std::uint16_t low = i + 1 < length ? bytes[i + 1] : 0;
            text.push_back(static_cast<char16_t>(high << 8 | low));
        }
    }
    return KString(std::u16string_view(text));
}

KString DecodeDString(const std::uint8_t* field, std::size_t fieldLength)
{
    if (fieldLength < 2)
        return KString();
    std::size_t used = field[fieldLength - 1];
    // Keeps the length byte itself out of the text: a stored 200 in a 32-byte field becomes 31. A
    // zeroed field gives 0 and decodes as empty.
    if (used > fieldLength - 1)
        used = fieldLength - 1;
    return DecodeCompressedUnicode(field, used);
}

KString RegidText(const Regid& regid)
{
    const char* text = reinterpret_cast<const char*>(regid.identifier);
    // strnlen, because a full 23-byte identifier has no zero byte and the suffix follows it
    // directly.
    return KString::FromUtf8(text, strnlen(text, sizeof regid.identifier));
}

}  // namespace FileSys::UDFLib
