/*
 * Builds a disc in memory with the sector layout of Mount Rainier. Make places the user sectors
 * through PhysicalOf, adds the two table signatures behind them and describes the whole as one
 * closed track.
 */
#include "testing/MountRainierDisc.h"

#include <algorithm>
#include <cstring>

#include "testing/CdSectorCoder.h"

namespace Testing {

namespace {

constexpr int32_t kUserBlocks = 4352;
constexpr int32_t kSpareBlocks = 256;
constexpr int32_t kFirstUser = 1280;
constexpr int32_t kTail = 512;  // after the last packet: room for the tables

}  // namespace

int32_t MountRainierDisc::PhysicalOf(int32_t logical)
{
    // The integer division counts the full areas before the sector: 4351 maps to 4351 + 1280 =
    // 5631, but 4352 to 4352 + 256 + 1280 = 5888.
    return logical + logical / kUserBlocks * kSpareBlocks + kFirstUser;
}

std::unique_ptr<EmulatedMedium> MountRainierDisc::Make(const std::vector<uint8_t>& user, MediumKind kind,
                                                       bool withTables)
{
    auto medium = std::make_unique<EmulatedMedium>(kind);
    // A CD keeps raw Mode 1 sectors (ECMA-130 14.3).
    uint8_t raw[CdSectorCoder::kRawSize];
    const auto store = [&](int32_t lba, const uint8_t* user2048) {
        if (medium->IsCd()) {
            CdSectorCoder::EncodeMode1(lba, user2048, raw);
            medium->Sectors().Write(lba, raw);
        } else {
            medium->Sectors().Write(lba, user2048);
        }
    };
    // Rounds up, so 2049 bytes make two sectors.
    const auto sectors = static_cast<int32_t>((user.size() + 2047) / 2048);
    uint8_t sector[2048];
    for (int32_t i = 0; i < sectors; ++i) {
        std::memset(sector, 0, sizeof sector);
        const size_t at = size_t(i) * 2048;
        std::memcpy(sector, user.data() + at, std::min<size_t>(2048, user.size() - at));
        store(PhysicalOf(i), sector);
    }
    // One past the last sector. One user sector gives 1281 + 512 = 1793, which puts SIP at 1761
    // and the defect table at 1505, both behind the user data.
    const int32_t end = PhysicalOf(sectors) + kTail;
    const auto table = [&](int32_t lba, const char* signature) {
        std::memset(sector, 0, sizeof sector);
        std::memcpy(sector, signature, 3);
        store(lba, sector);
    };
    table(end - 32, "SIP");
    table(end - 288, withTables ? "SDT" : "XDT");

    MediumTrack track;
    track.number = 1;
    track.session = 1;
    track.start = 0;
    track.size = end;
    MediumSession session;
    session.number = 1;
    session.leadOutStart = end;
    medium->SetClosedLayout({track}, {session});
    medium->mountRainier = withTables;
    return medium;
}

}  // namespace Testing
