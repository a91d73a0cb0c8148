// CdSectorCoder: CD sector layouts after ECMA-130; EDC, ECC and scrambling
// are those of the recorder layer's RawSector.
#include "testing/CdSectorCoder.h"

#include <cstring>

#include "devices/cd/MSF.h"
#include "devices/cd/RawSector.h"
#include "devices/cd/SectorChecksums.h"

namespace Testing {

namespace {

// Builds raw 2352-byte CD sectors from user data and reads their layout back. The encoders lay
// down sync pattern, address and mode through WriteHeader, then copy the payload behind them.
// Except for formless Mode 2, a RawSector over the same buffer then completes the sector, so
// header and payload must be in place before that call. On the reading side, GetUserData relies on
// GetMode, which in turn needs the sync pattern. No state is kept between calls; the caller owns
// the buffers.
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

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
    // LBA 0 lies 150 frames into the time scale, so it becomes 00:02:00. LBA -151 gives -1, wraps
    // to 449999 and becomes 99:59:74.
    int64_t frames = static_cast<int64_t>(lba) + 150;
    if (frames < 0)
        frames += 450000;  // lead-in: 90:00:00 and up
    // 450000 frames are 100 minutes, so the minute stays within the two digits ToBcd can hold.
    frames %= 450000;
    m = static_cast<uint8_t>(frames / 4500);
    s = static_cast<uint8_t>((frames / 75) % 60);
    f = static_cast<uint8_t>(frames % 75);
}

int32_t CdSectorCoder::MsfToLba(uint8_t m, uint8_t s, uint8_t f)
{
    int32_t frames = m * 4500 + s * 75 + f;
    // Undoes the wrap of LbaToMsf: 99:59:74 is 449999 - 450150 = -151. Times from 90:00:00 up
    // therefore come back as negative addresses.
    return m >= 90 ? frames - 450150 : frames - 150;
}

uint32_t CdSectorCoder::ComputeEdc(const uint8_t* data, size_t n)
{
    return ComputeEDC(data, 0, static_cast<int>(n) - 1);
}

void CdSectorCoder::EncodeMode1(int32_t lba, const uint8_t* user2048, uint8_t* sector)
{
    WriteHeader(lba, 1, sector);
    std::memcpy(sector + 16, user2048, kUserSize);
    RawSector(sector).MakeMode1(MSF(), false, true);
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
    // Both copies of the submode lose the form bit, whatever the caller passed (0x28 becomes
    // 0x08), so that IsForm2 agrees with the layout. This must precede MakeMode2Form1, because the
    // EDC covers the sub-header.
    sector[18] &= static_cast<uint8_t>(~0x20);
    sector[22] &= static_cast<uint8_t>(~0x20);
    std::memcpy(sector + 24, user2048, kUserSize);
    // The header takes no part in the ECC of Mode 2 Form 1 (ECMA-130 14.5.2).
    RawSector(sector).MakeMode2Form1(MSF(), false, true);
}

void CdSectorCoder::EncodeMode2Form2(int32_t lba, const uint8_t* subheader, const uint8_t* user2324, uint8_t* sector)
{
    WriteHeader(lba, 2, sector);
    std::memcpy(sector + 16, subheader, 4);
    std::memcpy(sector + 20, subheader, 4);
    sector[18] |= 0x20;
    sector[22] |= 0x20;
    std::memcpy(sector + 24, user2324, 2324);
    RawSector(sector).MakeMode2Form2(MSF(), false, true);
}

void CdSectorCoder::EncodeMode2Formless(int32_t lba, const uint8_t* data2336, uint8_t* sector)
{
    WriteHeader(lba, 2, sector);
    std::memcpy(sector + 16, data2336, 2336);
}

void CdSectorCoder::EncodeMode2FromSubheader(int32_t lba, const uint8_t* data2336, uint8_t* sector)
{
    // Only the first four sub-header bytes are used; the encoder writes the second copy from them.
    // User data start at byte 8, and whatever follows them in the input is not read.
    if (data2336[2] & 0x20)
        EncodeMode2Form2(lba, data2336, data2336 + 8, sector);
    else
        EncodeMode2Form1(lba, data2336, data2336 + 8, sector);
}

bool CdSectorCoder::HasSync(const uint8_t* sector) { return std::memcmp(sector, kSync, sizeof kSync) == 0; }

int CdSectorCoder::GetMode(const uint8_t* sector)
{
    if (!HasSync(sector))
        return -1;
    // The mode byte is among those Scramble changes, so a scrambled sector must be unscrambled
    // before this is meaningful.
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
    // Modes 0 and 3 end here as well as sectors without sync; offset and size are left untouched.
    default:
        return false;
    }
}

void CdSectorCoder::Scramble(uint8_t* sector) { RawSector(sector).Scramble(); }

}  // namespace Testing
