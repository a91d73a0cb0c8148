// Bounds of the on-disc views that the readers of existing discs use: a
// directory record must lie whole in its sector, a system-use entry whole in
// its area; and the entry search and the Rock Ridge announcement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/content/SystemUseReader.h"
#include "formats/iso9660/ISOLayout.h"

namespace {

using namespace DrvLib::ISOLayout;
using DrvLib::SystemUseReader;

// A directory record of the given length with an identifier of idLength
// bytes, at offset of a zeroed sector.
std::vector<std::uint8_t> SectorWithRecord(std::size_t offset, std::uint8_t length, std::uint8_t idLength)
{
    std::vector<std::uint8_t> sector(kSectorSize, 0);
    sector[offset] = length;
    // Only the two length bytes are set; the rest of the record stays zero.
    sector[offset + kRecIdLength] = idLength;
    return sector;
}

// The fixed part takes 33 bytes, and an even identifier length adds a pad byte. Length 40 with 4
// identifier bytes leaves 40 - 33 - 4 - 1 = 2 bytes of system use. With length 37 there is no room
// for the pad, yet the record is valid with 0 left. An identifier of 8 would need 41 of 40 bytes
// and is refused.
TEST(DirectoryRecordTest, ValidOnlyWhenWholeInsideItsSector)
{
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t length, idLength;
        bool valid;
        std::size_t systemUse;
    } cases[] = {
            {"plain, odd identifier", 0, 40, 5, true, 2},
            {"even identifier takes a pad byte", 0, 40, 4, true, 2},
            {"identifier filling the record", 0, 38, 5, true, 0},
            {"pad byte missing", 0, 37, 4, true, 0},
            {"identifier longer than the record", 0, 40, 8, false, 0},
            {"length below the fixed part", 0, 32, 0, false, 0},
            {"runs past the sector", 2020, 40, 1, false, 0},
            {"ends exactly at the sector's end", 2008, 40, 1, true, 6},
            {"fixed part does not fit", 2030, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> sector(kSectorSize, 0);
        sector[c.offset] = c.length;
        // For the record at 2030 the identifier length would lie at 2062, behind the 2048-byte
        // sector, so it is not written.
        if (c.offset + kRecIdLength < kSectorSize)
            sector[c.offset + kRecIdLength] = c.idLength;
        const DirectoryRecord record(sector.data(), sector.size(), c.offset);
        EXPECT_EQ(record.IsValid(), c.valid);
        if (record.IsValid()) {
            EXPECT_EQ(record.SystemUseLength(), c.systemUse);
        }
    }
    EXPECT_FALSE(DirectoryRecord(nullptr, 0, 0).IsValid());
    // The temporary vector lives until the end of the statement, so its pointer stays good. The
    // 40-byte record is refused because the given size is 30.
    EXPECT_FALSE(DirectoryRecord(SectorWithRecord(0, 40, 1).data(), 30, 0).IsValid());
}

// Builds a system-use entry: two signature bytes, the length with its 4-byte header counted in,
// version 1, then the body. The length is one byte, so a body may have at most 251 bytes.
std::vector<std::uint8_t> Entry(const char* signature, std::vector<std::uint8_t> body)
{
    std::vector<std::uint8_t> e(4 + body.size());
    e[0] = std::uint8_t(signature[0]);
    e[1] = std::uint8_t(signature[1]);
    e[2] = std::uint8_t(e.size());
    e[3] = 1;
    std::copy(body.begin(), body.end(), e.begin() + 4);
    return e;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The body starts with the identifier's length, two zero lengths for description and source, and
// the extension version. "RRIP_1991A" gives 4 + 4 + 10 = 18 bytes, with the identifier length at
// byte 4 of the entry.
std::vector<std::uint8_t> ER(const std::string& id)
{
    std::vector<std::uint8_t> body = {std::uint8_t(id.size()), 0, 0, 1};
    body.insert(body.end(), id.begin(), id.end());
    return Entry("ER", body);
}

TEST(SystemUseEntriesTest, SearchStopsAtDamageAndTerminator)
{
    const auto px = Entry("PX", std::vector<std::uint8_t>(32, 0));
    const auto nm = Entry("NM", {0, 'a', 'b'});
    const auto st = Entry("ST", {});
    const auto area = Join({px, nm});
    // The answer is an offset into the area: NM follows the 36 bytes of PX. An offset of 0 is a
    // match, and -1 means not found.
    EXPECT_EQ(SystemUseReader::FindSUSPEntry(SystemUseReader::kNM, area.data(), area.size()), int(px.size()));
    EXPECT_EQ(SystemUseReader::FindSUSPEntry(SystemUseReader::kPX, area.data(), area.size()), 0);
    EXPECT_EQ(SystemUseReader::FindSUSPEntry(SystemUseReader::kTF, area.data(), area.size()), -1);
    EXPECT_EQ(SystemUseReader::FindSUSPEntry(SystemUseReader::kNM, nullptr, 10), 0);

    // Behind a terminator, a zero length or an entry longer than the area,
    // nothing is found.
    const auto terminated = Join({st, nm});
    EXPECT_EQ(SystemUseReader::FindSUSPEntry(SystemUseReader::kNM, terminated.data(), terminated.size()), -1);
    auto zero = Join({px, nm});
    // Byte 2 is the length of PX; at zero it gives no step to the next entry, so NM behind it is
    // not reached.
    zero[2] = 0;
    EXPECT_EQ(SystemUseReader::FindSUSPEntry(SystemUseReader::kNM, zero.data(), zero.size()), -1);
    // NM gives its length as 7 but only 6 bytes are left, so it is not reported even though its
    // signature is readable.
    EXPECT_EQ(SystemUseReader::FindSUSPEntry(SystemUseReader::kNM, area.data(), area.size() - 1), -1);
}

TEST(SystemUseEntriesTest, EveryKindBySignature)
{
    const char* signatures[] = {"PX", "PN", "SL", "NM", "CL", "PL", "RE", "TF",
                                "SF", "CE", "PD", "SP", "ST", "ER", "ES"};
    // The kinds are numbered from 1 in the order of this list, so reordering either side breaks
    // the match.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(SystemUseReader::KindOf(reinterpret_cast<const std::uint8_t*>(signatures[i])), i + 1);
    EXPECT_EQ(SystemUseReader::KindOf(reinterpret_cast<const std::uint8_t*>("RR")), SystemUseReader::kOther);
}

TEST(SystemUseEntriesTest, RockRidgeIsAnnouncedByItsExtensionIdentifiers)
{
    struct Case {
        std::string id;
        bool rockRidge;
    } cases[] = {
            {"RRIP_1991A", true}, {"IEEE_P1282", true}, {"IEEE_1282", true}, {"AAIP_0200", false}, {"RRIP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The AAIP entry comes first, so the search has to go on past an ER entry that names
        // another extension.
        const auto area = Join({Entry("SP", {0xBE, 0xEF, 0}), ER("AAIP_0200"), ER(c.id)});
        EXPECT_EQ(SystemUseReader::AnnouncesRockRidge(area.data(), area.size()), c.rockRidge);
    }
    // An identifier length past the entry is cut to the entry.
    auto damaged = ER("RRIP_1991A");
    // The entry has room for 10 identifier bytes, so a length of 200 is cut to 10 and the name
    // still matches.
    damaged[4] = 200;
    EXPECT_TRUE(SystemUseReader::AnnouncesRockRidge(damaged.data(), damaged.size()));
    damaged.resize(damaged.size() - 1);
    // The entry length is lowered with the area to keep the entry whole; the identifier is then
    // cut to "RRIP_1991", which is not a known name.
    damaged[2] = static_cast<std::uint8_t>(damaged.size());
    EXPECT_FALSE(SystemUseReader::AnnouncesRockRidge(damaged.data(), damaged.size()));
}

}  // namespace
