// CdSubchannel: Q frames and the raw P-W interleave; the Q CRC is the
// recorder layer's.
#include "testing/CdSubchannel.h"

#include "testing/CdSectorCoder.h"

#include <cstring>

#include "devices/cd/SubchannelCRC.h"

namespace Testing {

namespace {

// Builds 12-byte Q frames, decodes ISRC frames, and converts between a frame and the 96-byte raw
// form. Each Make method starts from a zeroed frame, puts control and ADR in byte 0, fills bytes 1
// to 9 and calls SetCrc last, since the CRC covers the first ten bytes. A frame changed afterwards
// needs SetCrc again. Interleave and ExtractQ move the bits without looking at the CRC.
void PutMsf(int32_t frames, uint8_t* at)
{
    // A pregap counts down to index 1, so only the distance is stored: -150 becomes 00:02:00.
    if (frames < 0)
        frames = -frames;
    at[0] = CdSectorCoder::ToBcd(static_cast<unsigned>(frames / 4500 % 100));
    at[1] = CdSectorCoder::ToBcd(static_cast<unsigned>(frames / 75 % 60));
    at[2] = CdSectorCoder::ToBcd(static_cast<unsigned>(frames % 75));
}

void PutAbsolute(int32_t lba, uint8_t* at)
{
    uint8_t m = 0, s = 0, f = 0;
    CdSectorCoder::LbaToMsf(lba, m, s, f);
    at[0] = CdSectorCoder::ToBcd(m);
    at[1] = CdSectorCoder::ToBcd(s);
    at[2] = CdSectorCoder::ToBcd(f);
}

// Six-bit ISRC character code (IEC 60908 17.5.2): '0'-'9' = 0-9, 'A'-'Z' = 17-42.
uint8_t IsrcCode(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint8_t>(c - 'A' + 17);
    // Other characters, lower-case letters included, are encoded like '0'.
    return 0;
}

}  // namespace

QFrame CdSubchannel::MakePosition(uint8_t control, uint8_t track, uint8_t index, int32_t relative, int32_t lba)
{
    QFrame q{};
    q[0] = static_cast<uint8_t>(control << 4 | 1);
    // The lead-out number is stored as it is; ToBcd(0xAA) would overflow the byte and give 0x10.
    q[1] = track == 0xAA ? 0xAA : CdSectorCoder::ToBcd(track);
    q[2] = CdSectorCoder::ToBcd(index);
    PutMsf(relative, &q[3]);
    PutAbsolute(lba, &q[7]);
    SetCrc(q);
    return q;
}

QFrame CdSubchannel::MakeMcn(uint8_t control, const std::string& mcn, int32_t lba)
{
    QFrame q{};
    q[0] = static_cast<uint8_t>(control << 4 | 2);
    // Two digits share a byte, the first in the high half: "49" gives 0x49. The thirteenth digit
    // fills the high half of byte 7, and digits missing from a short number stay 0.
    for (size_t i = 0; i < 13 && i < mcn.size(); ++i) {
        uint8_t digit = static_cast<uint8_t>((mcn[i] - '0') & 0x0F);
        q[1 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    uint8_t m = 0, s = 0, f = 0;
    CdSectorCoder::LbaToMsf(lba, m, s, f);
    // Only the frame part of the address is kept, as the number takes up the room of minutes and
    // seconds.
    q[9] = CdSectorCoder::ToBcd(f);
    SetCrc(q);
    return q;
}

QFrame CdSubchannel::MakeIsrc(uint8_t control, const std::string& isrc, int32_t lba)
{
    QFrame q{};
    q[0] = static_cast<uint8_t>(control << 4 | 3);
    // With any other length the ISRC bytes stay zero, but the frame still gets its address and a
    // valid CRC.
    if (isrc.size() == 12) {
        // Five 6-bit codes, two zero bits, then seven BCD digits (IEC 60908 17.5.2).
        uint64_t bits = 0;
        for (int i = 0; i < 5; ++i)
            bits = bits << 6 | IsrcCode(isrc[i]);
        bits <<= 2;
        for (int i = 5; i < 12; ++i)
            bits = bits << 4 | static_cast<uint64_t>((isrc[i] - '0') & 0x0F);
        bits <<= 4;  // 32 + 28 + 4 = 64 bits
        for (int i = 0; i < 8; ++i)
            q[1 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    }
    uint8_t m = 0, s = 0, f = 0;
    CdSectorCoder::LbaToMsf(lba, m, s, f);
    q[9] = CdSectorCoder::ToBcd(f);
    SetCrc(q);
    return q;
}

std::string CdSubchannel::IsrcOf(const QFrame& q)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | q[1 + i];
    std::string isrc;
    for (int i = 0; i < 5; ++i) {
        // Mirrors the packing in MakeIsrc: the five codes start at bits 58, 52, 46, 40 and 34, the
        // seven digits at bits 28 down to 4. Code 17 gives 'A'.
        const auto code = static_cast<unsigned>((bits >> (58 - 6 * i)) & 0x3F);
        isrc += code < 10 ? static_cast<char>('0' + code) : static_cast<char>('A' + code - 17);
    }
    for (int i = 0; i < 7; ++i)
        isrc += static_cast<char>('0' + ((bits >> (28 - 4 * i)) & 0x0F));
    return isrc;
}

QFrame CdSubchannel::MakeLeadIn(uint8_t control, uint8_t point, uint8_t pm, uint8_t ps, uint8_t pf, int32_t lba)
{
    QFrame q{};
    q[0] = static_cast<uint8_t>(control << 4 | 1);
    q[1] = 0;
    q[2] = point;
    PutAbsolute(lba, &q[3]);
    // The point and its time are stored without conversion, so the caller passes them already in
    // BCD where the frame needs it.
    q[7] = pm;
    q[8] = ps;
    q[9] = pf;
    SetCrc(q);
    return q;
}

uint16_t CdSubchannel::ComputeCrc(const uint8_t* q10) { return SubchannelCRC(q10, 10); }

void CdSubchannel::SetCrc(QFrame& q) { StoreSubchannelCRC(q.data(), 10); }

bool CdSubchannel::HasValidCrc(const QFrame& q) { return CheckSubchannelCRC(q.data(), 10); }

void CdSubchannel::Interleave(bool pFlag, const QFrame& q, uint8_t* raw96)
{
    for (int i = 0; i < 96; ++i) {
        // Bits go out most significant first: raw byte 10 carries bit 5 of q[1].
        uint8_t qBit = (q[i / 8] >> (7 - i % 8)) & 1;
        raw96[i] = static_cast<uint8_t>((pFlag ? 0x80 : 0) | qBit << 6);
    }
}

QFrame CdSubchannel::ExtractQ(const uint8_t* raw96)
{
    QFrame q{};
    for (int i = 0; i < 96; ++i) {
        // Only bit 6 matters, so P and R-W content has no effect on the result.
        if (raw96[i] & 0x40)
            q[i / 8] |= static_cast<uint8_t>(1 << (7 - i % 8));
    }
    return q;
}

void CdSubchannel::FormatQ(const QFrame& q, uint8_t* out16)
{
    std::memcpy(out16, q.data(), q.size());
    std::memset(out16 + 12, 0, 4);
}

}  // namespace Testing
