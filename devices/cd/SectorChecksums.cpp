#include "devices/cd/SectorChecksums.h"

#include <array>
#include <cstring>

#include "formats/cd/SectorForms.h"

namespace {

// ---- EDC ------------------------------------------------------------------

constexpr uint32_t kEdcPolynomialReflected = 0xD8018001u;

constexpr std::array<uint32_t, 256> MakeEdcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ kEdcPolynomialReflected : crc >> 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kEdcTable = MakeEdcTable();

// ---- GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1, primitive element alpha = 2 --

struct GaloisField {
    std::array<uint8_t, 256> exp{};  // alpha^i, i = 0..254 (255 repeats 0)
    std::array<uint8_t, 256> log{};  // log[alpha^i] = i; log[0] unused
};

constexpr GaloisField MakeGaloisField()
{
    GaloisField gf{};
    unsigned value = 1;
    for (unsigned i = 0; i < 255; ++i) {
        gf.exp[i] = static_cast<uint8_t>(value);
        gf.log[value] = static_cast<uint8_t>(i);
        value <<= 1;
        if (value & 0x100)
            value ^= 0x11D;
    }
    gf.exp[255] = gf.exp[0];
    return gf;
}

constexpr GaloisField kGF = MakeGaloisField();

uint8_t Multiply(uint8_t a, unsigned logB)
{
    if (a == 0)
        return 0;
    return kGF.exp[(kGF.log[a] + logB) % 255];
}

// 1 / (alpha + 1) as a logarithm: alpha + 1 = 3.
constexpr unsigned kLogInverseAlphaPlusOne = (255 - kGF.log[3]) % 255;

// A Reed-Solomon code word v[0..n-1] of ECMA-130 Annex A whose last two
// symbols are parity, satisfying sum v[i] = 0 and sum alpha^(n-1-i) v[i] = 0.
// Given S0 and S1 of the n-2 data symbols, the parity is
// p0 = (S0 + S1) / (alpha + 1) and p1 = S0 + p0.
struct Parity {
    uint8_t s0 = 0;
    uint8_t s1 = 0;

    void Add(uint8_t symbol, unsigned weight) { s0 ^= symbol, s1 ^= Multiply(symbol, weight); }
    uint8_t P0() const { return Multiply(static_cast<uint8_t>(s0 ^ s1), kLogInverseAlphaPlusOne); }
    uint8_t P1() const { return static_cast<uint8_t>(s0 ^ P0()); }
};

// The sector from its header on is read as 16-bit words; the two bytes of a
// word belong to two independent planes (the even and the odd bytes).
constexpr int kPColumns = 43;  // P: 43 vectors of 24 data words + 2 parity
constexpr int kPRows = 24;
constexpr int kQDiagonals = 26;  // Q: 26 vectors of 43 data words + 2 parity
constexpr int kQLength = 43;
constexpr int kQWords = 1118;  // words covered by Q (header to end of P)
// Where the parity lies, counted from the header as the vectors are.
constexpr int kPParityOffset = DrvLib::kMode1Layout.PParityOffset() - DrvLib::CdSector::kHeaderOffset;
constexpr int kQParityOffset = DrvLib::kMode1Layout.QParityOffset() - DrvLib::CdSector::kHeaderOffset;
static_assert(kPParityOffset == 2 * kPColumns * kPRows && DrvLib::kMode1Layout.pParity == 2 * 2 * kPColumns);
static_assert(kQParityOffset == 2 * kQWords && DrvLib::kMode1Layout.qParity == 2 * 2 * kQDiagonals);

}  // namespace

uint32_t ComputeEDC(const uint8_t* data, int first, int last)
{
    uint32_t crc = 0;
    for (int i = first; i <= last; ++i)
        crc = (crc >> 8) ^ kEdcTable[(crc ^ data[i]) & 0xFF];
    return crc;
}

void ComputeECCP(uint8_t* header)
{
    std::memset(header + kPParityOffset, 0, 2 * 2 * kPColumns);
    for (int plane = 0; plane < 2; ++plane) {
        for (int column = 0; column < kPColumns; ++column) {
            Parity parity;
            for (int row = 0; row < kPRows; ++row) {
                const int word = column + kPColumns * row;
                parity.Add(header[2 * word + plane], static_cast<unsigned>(kPRows + 1 - row));
            }
            header[2 * (kPColumns * kPRows + column) + plane] = parity.P0();
            header[2 * (kPColumns * (kPRows + 1) + column) + plane] = parity.P1();
        }
    }
}

void ComputeECCQ(uint8_t* header)
{
    std::memset(header + kQParityOffset, 0, 2 * 2 * kQDiagonals);
    for (int plane = 0; plane < 2; ++plane) {
        for (int diagonal = 0; diagonal < kQDiagonals; ++diagonal) {
            Parity parity;
            for (int k = 0; k < kQLength; ++k) {
                const int word = (kQLength * diagonal + (kQLength + 1) * k) % kQWords;
                parity.Add(header[2 * word + plane], static_cast<unsigned>(kQLength + 1 - k));
            }
            header[2 * (kQWords + diagonal) + plane] = parity.P0();
            header[2 * (kQWords + kQDiagonals + diagonal) + plane] = parity.P1();
        }
    }
}
