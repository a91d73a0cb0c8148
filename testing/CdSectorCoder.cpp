// CdSectorCoder: CD sector layouts, EDC/ECC and scrambling after ECMA-130.
#include "testing/CdSectorCoder.h"

#include <array>
#include <cstring>

namespace Testing {

namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

struct Tables {
    std::array<uint32_t, 256> edc{};
    std::array<uint8_t, 256> eccForward{};
    std::array<uint8_t, 256> eccBackward{};
    std::array<uint8_t, 2340> scrambler{};

    Tables()
    {
        // EDC: P(x) = (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), least significant bit first.
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t edcValue = i;
            for (int bit = 0; bit < 8; ++bit)
                edcValue = (edcValue >> 1) ^ ((edcValue & 1) ? 0xD8018001u : 0u);
            edc[i] = edcValue;
            // GF(2^8) with P(x) = x^8 + x^4 + x^3 + x^2 + 1 (ECMA-130 Annex A).
            uint32_t doubled = (i << 1) ^ ((i & 0x80) ? 0x11Du : 0u);
            eccForward[i] = static_cast<uint8_t>(doubled);
            eccBackward[i ^ doubled] = static_cast<uint8_t>(i);
        }
        // Scrambler: x^15 + x + 1, preset to 0001h (ECMA-130 Annex B).
        uint16_t shift = 1;
        for (uint8_t& value : scrambler) {
            uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                byte |= static_cast<uint8_t>((shift & 1) << bit);
                uint16_t feedback = static_cast<uint16_t>((shift ^ (shift >> 1)) & 1);
                shift = static_cast<uint16_t>((shift >> 1) | (feedback << 14));
            }
            value = byte;
        }
    }
};

const Tables& GetTables()
{
    static const Tables tables;
    return tables;
}

// One set of Reed-Solomon product code parities over the 2340 bytes from the
// header on (P: 86 columns of 24 bytes; Q: 52 diagonals of 43 bytes).
void ComputeEccBlock(const uint8_t* source, uint32_t majorCount, uint32_t minorCount, uint32_t majorMult,
                     uint32_t minorInc, uint8_t* dest)
{
    const Tables& t = GetTables();
    const uint32_t size = majorCount * minorCount;
    for (uint32_t major = 0; major < majorCount; ++major) {
        uint32_t index = (major >> 1) * majorMult + (major & 1);
        uint8_t eccA = 0;
        uint8_t eccB = 0;
        for (uint32_t minor = 0; minor < minorCount; ++minor) {
            uint8_t value = source[index];
            index += minorInc;
            if (index >= size)
                index -= size;
            eccA ^= value;
            eccB ^= value;
            eccA = t.eccForward[eccA];
        }
        eccA = t.eccBackward[t.eccForward[eccA] ^ eccB];
        dest[major] = eccA;
        dest[major + majorCount] = static_cast<uint8_t>(eccA ^ eccB);
    }
}

void ComputeEcc(uint8_t* sector)
{
    ComputeEccBlock(sector + 12, 86, 24, 2, 86, sector + 2076);
    ComputeEccBlock(sector + 12, 52, 43, 86, 88, sector + 2248);
}

void PutEdc(uint8_t* at, uint32_t edc)
{
    at[0] = static_cast<uint8_t>(edc);
    at[1] = static_cast<uint8_t>(edc >> 8);
    at[2] = static_cast<uint8_t>(edc >> 16);
    at[3] = static_cast<uint8_t>(edc >> 24);
}

void WriteHeader(int32_t lba, uint8_t mode, uint8_t* sector)
{
    std::memcpy(sector, kSync, sizeof kSync);
    uint8_t m = 0, s = 0, f = 0;
    CdSectorCoder::LbaToMsf(lba, m, s, f);
    sector[12] = CdSectorCoder::ToBcd(m);
    sector[13] = CdSectorCoder::ToBcd(s);
    sector[14] = CdSectorCoder::ToBcd(f);
    sector[15] = mode;
}

}  // namespace

void CdSectorCoder::LbaToMsf(int32_t lba, uint8_t& m, uint8_t& s, uint8_t& f)
{
    int64_t frames = static_cast<int64_t>(lba) + 150;
    if (frames < 0)
        frames += 450000;  // lead-in: 90:00:00 and up
    frames %= 450000;
    m = static_cast<uint8_t>(frames / 4500);
    s = static_cast<uint8_t>((frames / 75) % 60);
    f = static_cast<uint8_t>(frames % 75);
}

int32_t CdSectorCoder::MsfToLba(uint8_t m, uint8_t s, uint8_t f)
{
    int32_t frames = m * 4500 + s * 75 + f;
    return m >= 90 ? frames - 450150 : frames - 150;
}

uint32_t CdSectorCoder::ComputeEdc(const uint8_t* data, size_t n)
{
    const Tables& t = GetTables();
    uint32_t edc = 0;
    for (size_t i = 0; i < n; ++i)
        edc = (edc >> 8) ^ t.edc[(edc ^ data[i]) & 0xFF];
    return edc;
}

void CdSectorCoder::EncodeMode1(int32_t lba, const uint8_t* user2048, uint8_t* sector)
{
    WriteHeader(lba, 1, sector);
    std::memcpy(sector + 16, user2048, kUserSize);
    PutEdc(sector + 2064, ComputeEdc(sector, 2064));
    std::memset(sector + 2068, 0, 8);
    ComputeEcc(sector);
}

void CdSectorCoder::EncodeZeroMode1(int32_t lba, uint8_t* sector)
{
    static const uint8_t zeros[kUserSize] = {};
    EncodeMode1(lba, zeros, sector);
}

void CdSectorCoder::EncodeMode2Form1(int32_t lba, const uint8_t* subheader, const uint8_t* user2048, uint8_t* sector)
{
    WriteHeader(lba, 2, sector);
    std::memcpy(sector + 16, subheader, 4);
    std::memcpy(sector + 20, subheader, 4);
    sector[18] &= static_cast<uint8_t>(~0x20);
    sector[22] &= static_cast<uint8_t>(~0x20);
    std::memcpy(sector + 24, user2048, kUserSize);
    PutEdc(sector + 2072, ComputeEdc(sector + 16, 2056));
    // The header takes no part in the ECC of Mode 2 Form 1 (ECMA-130 14.5.2).
    uint8_t header[4];
    std::memcpy(header, sector + 12, 4);
    std::memset(sector + 12, 0, 4);
    ComputeEcc(sector);
    std::memcpy(sector + 12, header, 4);
}

void CdSectorCoder::EncodeMode2Form2(int32_t lba, const uint8_t* subheader, const uint8_t* user2324, uint8_t* sector)
{
    WriteHeader(lba, 2, sector);
    std::memcpy(sector + 16, subheader, 4);
    std::memcpy(sector + 20, subheader, 4);
    sector[18] |= 0x20;
    sector[22] |= 0x20;
    std::memcpy(sector + 24, user2324, 2324);
    PutEdc(sector + 2348, ComputeEdc(sector + 16, 2332));
}

void CdSectorCoder::EncodeMode2Formless(int32_t lba, const uint8_t* data2336, uint8_t* sector)
{
    WriteHeader(lba, 2, sector);
    std::memcpy(sector + 16, data2336, 2336);
}

void CdSectorCoder::EncodeMode2FromSubheader(int32_t lba, const uint8_t* data2336, uint8_t* sector)
{
    if (data2336[2] & 0x20)
        EncodeMode2Form2(lba, data2336, data2336 + 8, sector);
    else
        EncodeMode2Form1(lba, data2336, data2336 + 8, sector);
}

bool CdSectorCoder::HasSync(const uint8_t* sector)
{
    return std::memcmp(sector, kSync, sizeof kSync) == 0;
}

int CdSectorCoder::GetMode(const uint8_t* sector)
{
    if (!HasSync(sector))
        return -1;
    return sector[15] & 0x03;
}

bool CdSectorCoder::GetUserData(const uint8_t* sector, size_t& offset, size_t& size)
{
    switch (GetMode(sector)) {
    case 1:
        offset = 16;
        size = kUserSize;
        return true;
    case 2:
        offset = 24;
        size = IsForm2(sector) ? 2324 : kUserSize;
        return true;
    default:
        return false;
    }
}

void CdSectorCoder::Scramble(uint8_t* sector)
{
    const Tables& t = GetTables();
    for (size_t i = 0; i < t.scrambler.size(); ++i)
        sector[12 + i] ^= t.scrambler[i];
}

}  // namespace Testing
