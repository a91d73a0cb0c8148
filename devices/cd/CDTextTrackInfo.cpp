/*
 * Maps pack types to the fields of a CD-Text record and converts texts to and from the single-byte
 * code. Both FieldOf overloads share one switch, so a new pack type is added in one place.
 */
#include "devices/cd/CDTextTrackInfo.h"

#include "foundation/KException.h"
#include "foundation/Utf8Codec.h"

KString& CDTextTrackInfo::FieldOf(uint8_t packType)
{
    return const_cast<KString&>(static_cast<const CDTextTrackInfo*>(this)->FieldOf(packType));
}

bool CDTextTrackInfo::IsEmpty() const
{
    // A field added to the struct must be added here too, or a record holding only that field
    // counts as empty.
    return arranger.IsEmpty() && composer.IsEmpty() && title.IsEmpty() && message.IsEmpty() && performer.IsEmpty() &&
           songwriter.IsEmpty();
}

const KString& CDTextTrackInfo::FieldOf(uint8_t packType) const
{
    switch (packType) {
    case 0x80:
        return title;
    case 0x81:
        return performer;
    case 0x82:
        return songwriter;
    case 0x83:
        return composer;
    case 0x84:
        return arranger;
    case 0x85:
        return message;
    default:
        throw KException(Result::GeneralError);
    }
}

std::string CDTextBytes(const KString& text)
{
    std::string bytes;
    bytes.reserve(text.View().size());
    for (const char16_t unit : text.View())
        bytes += static_cast<char>(unit <= 0xFF ? unit : u'?');
    return bytes;
}

KString CDTextOfBytes(const std::string& bytes)
{
    KString text(bytes.c_str());
    for (const char16_t unit : text.View()) {
        if (IsEscapedByte(unit)) {
            std::u16string units(bytes.begin(), bytes.end());
            // Where char is signed, byte E9h was widened to FFE9h; the mask brings it back to
            // 00E9h.
            for (char16_t& byte : units)
                byte &= 0xFF;
            return KString(units.c_str());
        }
    }
    return text;
}
