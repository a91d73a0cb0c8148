#include "filesystems/udf/UDFPrimitives.h"

#include <ctime>

#include "foundation/Checksum.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

std::uint16_t UDFDescriptorTag::SetCRC(std::uint8_t* descriptor, std::uint32_t size)
{
    const std::uint32_t length = size - 16;
    const std::uint16_t crc = Crc16Update(0, descriptor + 16, length);
    StoreLE16(descriptor + 8, crc);
    StoreLE16(descriptor + 10, static_cast<std::uint16_t>(length));
    return crc;
}

void UDFDescriptorTag::SetChecksum(std::uint8_t* descriptor)
{
    descriptor[4] = 0;
    std::uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        sum = static_cast<std::uint8_t>(sum + descriptor[i]);
    descriptor[4] = sum;
}

void UDFDescriptorTag::Finish(std::uint8_t* descriptor, std::uint32_t size, std::uint16_t identifier,
                              std::uint16_t version, std::uint32_t location)
{
    StoreLE16(descriptor, identifier);
    StoreLE16(descriptor + 2, version);
    descriptor[5] = 0;
    StoreLE16(descriptor + 6, 1);
    StoreLE32(descriptor + 12, location);
    SetCRC(descriptor, size);
    SetChecksum(descriptor);
}

void WriteDescriptor(IImage& image, std::uint32_t sector, const void* descriptor, std::uint32_t size,
                     std::uint16_t identifier, std::uint16_t version, std::uint32_t location)
{
    if (size < 16 || size > kBlockSize)
        throw KException(Result::GeneralError, KString());
    SectorPtr buffer = MakeSector();
    std::memcpy(buffer->data(), descriptor, size);
    UDFDescriptorTag::Finish(buffer->data(), size, identifier, version, location);
    image.Write(sector, std::move(buffer), false);
}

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
    if (offset & 0x0800)
        offset -= 0x1000;
    if ((typeAndZone >> 12) == 1 && offset >= -1440 && offset <= 1440) {
        const KTime utc(s.year.Get(), s.month, s.day, s.hour, s.minute, s.second, 0, true);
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
        i += pair ? 1 : 0;
    }
    return used;
}

}  // namespace

void WriteDString(std::uint8_t* field, const KString& text, std::uint32_t fieldLength, bool sixteenBit)
{
    if (text.IsEmpty())
        return;
    field[0] = sixteenBit ? 16 : 8;
    const std::uint32_t used = PutCharacters(field + 1, text, fieldLength - 2, sixteenBit);
    field[fieldLength - 1] = static_cast<std::uint8_t>(used + 1);
}

std::uint32_t WriteCompressedName(std::uint8_t* out, const KString& name, bool sixteenBit)
{
    if (out != nullptr)
        out[0] = sixteenBit ? 16 : 8;
    return 1 + PutCharacters(out != nullptr ? out + 1 : nullptr, name, 254, sixteenBit);
}

Regid MakeRegid(const char* identifier, std::uint8_t flags)
{
    Regid r{};
    r.flags = flags;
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

Type2MapHead MakeType2MapHead(const char* identifier, std::uint16_t revision)
{
    Type2MapHead head{};
    head.type = 2;
    head.length = 64;
    head.partitionTypeIdentifier = MakeUdfRegid(identifier, revision);
    head.volumeSequenceNumber = 1;
    head.partitionNumber = 0;
    return head;
}

std::uint32_t PutPartitionMap(std::uint8_t* buffer, std::uint32_t capacity, const void* map, std::uint32_t size)
{
    if (capacity < size)
        throw KException(Result::GeneralError, KString());
    std::memcpy(buffer, map, size);
    return size;
}

KString MakeImplementationId(const char applicationName[23])
{
    std::size_t n = 0;
    while (n < 23 && applicationName[n] != 0)
        ++n;
    if (n == 0)
        return KString("*Quillon    ");
    return KString("*") + KString(applicationName, static_cast<int>(n));
}

namespace {

ImplementationUseAttributeHead MakeAttributeHead(std::uint32_t length, std::uint32_t useLength, const char* identifier,
                                                 std::uint16_t revision)
{
    ImplementationUseAttributeHead h{};
    h.attributeType = 2048;
    h.attributeSubtype = 1;
    h.attributeLength = length;
    h.implementationUseLength = useLength;
    h.implementationIdentifier = MakeUdfRegid(identifier, revision);
    // OSTA UDF 3.3.4.5.1: the sum of the 48 bytes in front of the checksum.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&h);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < offsetof(ImplementationUseAttributeHead, headerChecksum); ++i)
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
    h.headerChecksum = sum;
    return h;
}

}  // namespace

std::uint32_t WriteExtendedAttributes(std::uint8_t* buffer, std::uint32_t room, std::uint32_t tagLocation,
                                      std::uint16_t revision)
{
    if (room < kExtendedAttributesSize)
        throw KException(Result::GeneralError, KString());
    ExtendedAttributeHeader header{};
    header.implementationAttributesLocation = sizeof header;
    // From UDF 2.00 there are no application attributes (ECMA-167 4/14.10.1).
    header.applicationAttributesLocation = revision < 0x0200 ? kExtendedAttributesSize : 0xFFFFFFFFu;
    FreeEASpaceAttribute free{};
    free.head = MakeAttributeHead(sizeof free, 4, "*UDF FreeEASpace", revision);
    CgmsInfoAttribute cgms{};
    cgms.head = MakeAttributeHead(sizeof cgms, 8, "*UDF DVD CGMS Info", revision);
    std::uint32_t at = PutRecord(buffer, 0, header);
    at = PutRecord(buffer, at, free);
    at = PutRecord(buffer, at, cgms);
    static_assert(sizeof header + sizeof free + sizeof cgms == kExtendedAttributesSize);
    UDFDescriptorTag::Finish(buffer, sizeof header, kTagExtendedAttributeHeader, DescriptorVersion(revision),
                             tagLocation);
    return at;
}

}  // namespace FileSys::UDFLib
