/*
 * Measures, checks and decodes descriptor bytes that were read from a disc. A caller can learn
 * from the first bytes how long a descriptor is, fetch the rest, test its tag and only then decode
 * its texts. The functions keep no state and work solely on the bytes they are given.
 */
#include "filesystems/udfread/UDFDescriptors.h"

#include <string>

#include "foundation/ByteOrder.h"
#include "foundation/Checksum.h"

namespace FileSys::UDFLib {

// The result may exceed the available bytes; it tells how much to read, not that the bytes are
// there. Sums are formed in 64 bits, so large 32-bit length fields do not wrap.
std::optional<std::uint64_t> DescriptorLength(const std::uint8_t* d, std::size_t available)
{
    if (available < 16)
        return std::nullopt;
    auto u16 = [&](std::size_t at) -> std::optional<std::uint64_t> {
        if (at + 2 > available)
            return std::nullopt;
        return LoadLE16(d + at);
    };
    auto u32 = [&](std::size_t at) -> std::optional<std::uint64_t> {
        if (at + 4 > available)
            return std::nullopt;
        return LoadLE32(d + at);
    };
    // Computes base + a * factor + b, or nothing if either field is out of reach. An identifier 7
    // with 3 extents gives 24 + 3 * 8 = 48.
    auto plus = [](std::uint64_t base, std::optional<std::uint64_t> a, std::uint64_t factor = 1,
                   std::optional<std::uint64_t> b = std::uint64_t{0}) -> std::optional<std::uint64_t> {
        if (!a || !b)
            return std::nullopt;
        return base + *a * factor + *b;
    };
    switch (LoadLE16(d)) {
    // A blank sector also has identifier 0 and measures 56 bytes; the tag test is what refuses it.
    case 0:  // sparing table (OSTA UDF 2.2.12)
        return plus(56, u16(48), 8);
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 256:
        return 512;
    case 6:
        return plus(440, u32(264));
    case 7:
        return plus(24, u32(20), 8);
    case 9:
        return plus(80, u32(72), 8, u32(76));
    case 257: {
        auto base = plus(38, u16(36), 1, available > 19 ? std::optional<std::uint64_t>(d[19]) : std::nullopt);
        if (!base)
            return std::nullopt;
        // File identifiers are padded to a multiple of 4: no implementation use and a 5-byte name
        // give 43, rounded up to 44.
        return (*base + 3) & ~std::uint64_t{3};
    }
    case 258:
    case 264:
        return plus(24, u32(20));
    case 259:
        return 52;
    case 260:
        return 36;
    case 261:
        return plus(176, u32(168), 1, u32(172));
    case 262:
        return 24;
    case 263:
        return plus(40, u32(36));
    case 266:
        return plus(216, u32(208), 1, u32(212));
    default:
        return std::nullopt;
    }
}

bool TagPassesAnywhere(const std::uint8_t* d, std::size_t length)
{
    if (length < 16)
        return false;
    // An all-zero tag would pass both sums, as its checksum, CRC and CRC length are all 0, so it
    // is refused explicitly. The checksum leaves out byte 4, where it is itself stored.
    bool zero = true;
    std::uint8_t sum = 0;
    for (int i = 0; i < 16; ++i) {
        zero = zero && d[i] == 0;
        if (i != 4)
            sum = static_cast<std::uint8_t>(sum + d[i]);
    }
    if (zero || sum != d[4])
        return false;
    const std::uint32_t crcLength = LoadLE16(d + 10);
    if (std::size_t{crcLength} + 16 > length)
        return false;
    return Crc16Update(0, d + 16, crcLength) == LoadLE16(d + 8);
}

bool TagPasses(const std::uint8_t* d, std::size_t length, std::uint32_t location)
{
    return length >= 16 && LoadLE32(d + 12) == location && TagPassesAnywhere(d, length);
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
            // The bytes 0x00 0x41 give "A"; a lone last 0x41 gives the character 0x4100.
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
    // The used length includes the compression identifier: in a 32-byte field a last byte of 9
    // means 8 one-byte characters, and 40 is cut to 31.
    std::size_t used = field[fieldLength - 1];
    if (used > fieldLength - 1)
        used = fieldLength - 1;
    return DecodeCompressedUnicode(field, used);
}

KString SafeNodeName(const KString& name)
{
    std::u16string text(name.View());
    bool dotsOnly = true;
    for (char16_t& c : text) {
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F)
            c = u'_';
        dotsOnly = dotsOnly && c == u'.';
    }
    // An empty name leaves dotsOnly true and so becomes "_"; ".." becomes "__", while "..." is an
    // ordinary name and stays.
    if (dotsOnly && text.size() <= 2)
        text.assign(text.empty() ? 1 : text.size(), u'_');
    return KString(std::u16string_view(text));
}

}  // namespace FileSys::UDFLib
