// The positions of formats/iso9660 read on an image xorriso writes (Rock
// Ridge, Joliet and an El Torito boot entry), against what isoinfo reports
// of it; and the entry header the builder writes, walked as a reader walks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "formats/iso9660/ISOLayout.h"
#include "foundation/ByteOrder.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

using namespace DrvLib::ISOLayout;

namespace {

using Bytes = std::vector<std::uint8_t>;

// isoinfo -d: "name: value" and "name is: value" lines, and every line,
// trimmed.
struct IsoinfoReport {
    // Keyed by the name without its " is"; a name that occurs twice keeps its last value.
    std::map<std::string, std::string> values;
    std::vector<std::string> lines;

    // A missing name throws std::out_of_range, which fails the test instead of comparing with an
    // empty text.
    const std::string& at(const std::string& key) const { return values.at(key); }
    // True when a line begins with the text; rfind with position 0 tries only the start of the
    // line.
    bool Has(const std::string& start) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
};

// Runs isoinfo and splits each line at its first colon. "Logical block size is: 2048" becomes the
// key "Logical block size" with the value "2048". A failed run is recorded but does not stop the
// parsing, so the caller gets a report in either case.
IsoinfoReport Isoinfo(const std::string& image)
{
    IsoinfoReport report;
    const qlntest::ToolRun run = qlntest::RunTool({"isoinfo", "-d", "-i", image});
    EXPECT_TRUE(run.Ok()) << run.Output();
    std::istringstream lines(run.out);
    for (std::string l; std::getline(lines, l);) {
        const std::size_t colon = l.find(':');
        // Without a colon the position is npos, so the whole line becomes the key and the value
        // stays empty.
        std::string key = l.substr(0, colon), value;
        if (colon != std::string::npos)
            value = l.substr(colon + 1);
        // A text of spaces alone ends up empty: the first erase removes it all, and on the empty
        // text npos + 1 wraps to 0 in the second.
        auto trim = [](std::string& s) {
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
        };
        std::string whole = l;
        trim(whole);
        report.lines.push_back(whole);
        trim(key);
        trim(value);
        if (key.size() > 3 && key.compare(key.size() - 3, 3, " is") == 0)
            key.resize(key.size() - 3);
        report.values[key] = value;
    }
    return report;
}

// A fixed-width text field without its trailing space padding, as isoinfo prints it. A field of
// spaces alone gives an empty text, since npos + 1 is 0.
std::string Field(const std::uint8_t* d, std::size_t offset, std::size_t width)
{
    std::string text(reinterpret_cast<const char*>(d + offset), width);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

TEST(ISOLayout, XorrisoImageReadsAsIsoinfoReportsIt)
{
    QLN_REQUIRE_TOOLS("xorriso", "isoinfo");
    ScratchDir scratch;
    const std::string source = scratch.Path("source");
    std::filesystem::create_directories(source + "/sub");
    qlntest::WriteFile(source + "/sub/a.txt", "layout\n");
    // One sector of 2048 bytes, which is the load size of 4 given below, counted in 512-byte
    // units.
    qlntest::WriteFile(source + "/boot.img", std::string(2048, '\0'));
    const std::string image = scratch.Path("layout.iso");
    ASSERT_TRUE(qlntest::RunToolOk({"xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-V", "LayoutVol", "-b",
                                    "boot.img", "-no-emul-boot", "-boot-load-size", "4", "-o", image, source})
                        .Ok());
    const Bytes bytes = qlntest::ReadFileBytes(image);
    const auto info = Isoinfo(image);
    // The pointers this returns, kept in the variables below, point into bytes, which therefore
    // has to live unchanged to the end of the test.
    auto sector = [&](std::uint32_t lba) { return bytes.data() + std::size_t{lba} * kSectorSize; };

    // The descriptors from sector 16 on: primary, boot record, Joliet, terminator.
    std::map<std::uint8_t, const std::uint8_t*> descriptors;
    // The terminator normally ends the loop; the limit of 8 keeps it from running on through the
    // image when there is none. The map is keyed by type, so a second descriptor of the same type
    // would replace the first.
    for (std::uint32_t lba = kFirstDescriptor; lba < kFirstDescriptor + 8; ++lba) {
        const std::uint8_t* d = sector(lba);
        ASSERT_TRUE(IsVolumeDescriptor(d)) << lba;
        // A boot record's system identifier starts at byte 7.
        const auto head = DescriptorHead(d[kDescType]);
        EXPECT_TRUE(std::equal(head.begin(), head.end() - (d[kDescType] == kBootRecord ? 1 : 0), d)) << lba;
        descriptors[d[kDescType]] = d;
        if (d[kDescType] == kSetTerminator)
            break;
    }
    const std::uint8_t* pvd = descriptors.at(kPrimaryDescriptor);
    EXPECT_FALSE(NamesEmptyMedium(pvd));
    EXPECT_EQ(Field(pvd, kDescVolumeId, kDescVolumeIdSize), info.at("Volume id"));
    EXPECT_EQ(Field(pvd, kDescPreparerId, kDescLongIdSize), info.at("Data preparer id"));
    // ECMA-119 stores these numbers in both byte orders, little-endian first, so the little-endian
    // load at the field's start reads them.
    EXPECT_EQ(std::to_string(LoadLE32(pvd + kDescVolumeSpaceSize)), info.at("Volume size"));
    EXPECT_EQ(std::to_string(LoadLE16(pvd + kDescBlockSize)), info.at("Logical block size"));
    EXPECT_EQ(std::to_string(LoadLE16(pvd + kDescVolumeSequence)), info.at("Volume set sequence number"));
    EXPECT_EQ(pvd[kDescStructureVersion], kFileStructureVersion);

    // The root record, its "." record and the SP and ER entries behind it.
    const DirectoryRecord root(pvd + kDescRootRecord, kRootRecordSize, 0);
    ASSERT_TRUE(root.IsValid());
    EXPECT_EQ(root.Length(), kRootRecordSize);
    EXPECT_TRUE(root.IsSelfOrParent());
    EXPECT_NE(root.Flags() & kFlagDirectory, 0);
    // The first record of a directory is its own ".", so its extent must lead back to the sector
    // it was read from.
    const DirectoryRecord self(sector(root.Extent()), kSectorSize, 0);
    ASSERT_TRUE(self.IsValid());
    EXPECT_EQ(self.Extent(), root.Extent());
    SystemUseEntries entries(self.SystemUse(), self.SystemUseLength());
    SystemUseEntries::Entry e;
    // SP has to come first in the system use area of the root's "." record; its check bytes tell a
    // reader that such entries are in use.
    ASSERT_TRUE(entries.Next(e));
    ASSERT_TRUE(e.Is("SP"));
    EXPECT_EQ(e.length, kSPEntrySize);
    EXPECT_TRUE(std::equal(e.bytes + kSPCheck, e.bytes + kSPCheck + 2, kSPCheckBytes));
    // The ER entry, in the record or in the continuation area a CE entry names.
    bool rockRidge = false;
    // Takes the walker by value, so it goes on behind the SP entry already read while entries
    // itself stays where it is. It sets rockRidge through the capture and returns the area a CE
    // entry names, or null when there is none.
    auto findER = [&](SystemUseEntries walk) {
        const std::uint8_t* continuation = nullptr;
        std::size_t continuationLength = 0;
        while (walk.Next(e)) {
            if (e.Is("ER")) {
                const std::string id(reinterpret_cast<const char*>(e.bytes + kERId), e.bytes[kERIdLength]);
                rockRidge = id == kRRIP1991AId || id == kRRIP112Id || id == kRRIP112ShortId;
            } else if (e.Is("CE") && e.length == kCEEntrySize) {
                // A CE entry gives a block, an offset in it and a length; the continuation starts
                // at block * sector size + offset.
                continuation = sector(LoadLE32(e.bytes + kCEBlock)) + LoadLE32(e.bytes + kCEOffset);
                continuationLength = LoadLE32(e.bytes + kCELength);
            }
        }
        return std::make_pair(continuation, continuationLength);
    };
    const auto [continuation, continuationLength] = findER(entries);
    // One continuation is followed, and only when the record itself held no known ER identifier.
    if (!rockRidge && continuation != nullptr)
        findER(SystemUseEntries(continuation, continuationLength));
    EXPECT_TRUE(rockRidge);
    EXPECT_TRUE(info.Has("Rock Ridge signatures version 1 found"));

    // The path table's first record is the root's (ECMA-119 9.4).
    const std::uint8_t* path = sector(LoadLE32(pvd + kDescTypeLPathTable));
    // The root's identifier is one byte long, and the root is its own parent, so its parent number
    // is 1.
    EXPECT_EQ(path[kPathIdLength], 1);
    EXPECT_EQ(LoadLE32(path + kPathExtent), root.Extent());
    EXPECT_EQ(LoadLE16(path + kPathParent), 1);
    EXPECT_EQ(path[kPathId], kSelfId);
    // The M table is a separate big-endian copy, so both its location and the extent inside it are
    // loaded big-endian.
    EXPECT_EQ(LoadBE32(sector(LoadBE32(pvd + kDescTypeMPathTable)) + kPathExtent), root.Extent());

    // Joliet names UCS-2 level 3.
    const std::uint8_t* joliet = descriptors.at(kSupplementaryDescriptor);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(joliet + kDescEscapeSequences), kJolietEscapeSize),
              kJolietEscapes[2]);
    EXPECT_TRUE(info.Has("Joliet with UCS level 3 found"));

    // El Torito: the boot record and the catalog's two entries.
    const std::uint8_t* boot = descriptors.at(kBootRecord);
    // The width is that of the text without its terminating null. Field strips spaces only, so the
    // zero bytes that pad the rest of the field would otherwise stay in the result.
    EXPECT_EQ(Field(boot, kBootSystemId, sizeof kElToritoSystemId - 1), kElToritoSystemId);
    const std::uint32_t catalog = LoadLE32(boot + kBootCatalogPointer);
    EXPECT_TRUE(info.Has("El Torito VD version 1 found, boot catalog is in sector " + std::to_string(catalog)));
    const std::uint8_t* c = sector(catalog);
    EXPECT_EQ(c[kCatHeaderId], kValidationHeaderId);
    EXPECT_TRUE(std::equal(c + kCatKey, c + kCatKey + 2, kCatKeyBytes));
    // The validation entry holds a checksum word chosen so that its sixteen 16-bit words add up to
    // 0 modulo 65536; the cast drops the carry.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < kCatEntrySize; i += 2)
        sum = static_cast<std::uint16_t>(sum + LoadLE16(c + i));
    EXPECT_EQ(sum, 0);
    EXPECT_TRUE(info.Has("Key 55 AA"));
    EXPECT_EQ(c[kCatBootIndicator], kBootable);
    EXPECT_TRUE(info.Has("Bootid 88"));
    EXPECT_TRUE(info.Has("Boot media " + std::to_string(c[kCatMediaType]) + " "));
    EXPECT_TRUE(info.Has("Nsect " + std::to_string(LoadLE16(c + kCatSectorCount))));
    EXPECT_TRUE(info.Has("Sys type " + std::to_string(c[kCatSystemType])));
    char bootOffset[32];
    // isoinfo prints the same address in hexadecimal and in decimal: sector 33 reads "Bootoff 21
    // 33".
    std::snprintf(bootOffset, sizeof bootOffset, "Bootoff %X %u", LoadLE32(c + kCatLoadRba), LoadLE32(c + kCatLoadRba));
    EXPECT_TRUE(info.Has(bootOffset)) << bootOffset;
}

// Entries written with their header are walked in order; the walk stops at
// ST and at an entry whose length runs past the area.
TEST(ISOLayout, EntryHeadersWalkAsWritten)
{
    // With the 7 bytes of an SP entry the area is 19 bytes: SP at 0-6, NM at 7-14 and ST at 15-18.
    // The bytes behind the headers stay zero, as the walk needs only the headers.
    Bytes area(4 + kSPEntrySize + 8, 0);
    PutEntryHeader(area.data(), "SP", kSPEntrySize);
    PutEntryHeader(area.data() + kSPEntrySize, "NM", 8);
    PutEntryHeader(area.data() + kSPEntrySize + 8, "ST", 4);
    SystemUseEntries entries(area.data(), area.size());
    SystemUseEntries::Entry e;
    ASSERT_TRUE(entries.Next(e));
    EXPECT_TRUE(e.Is("SP"));
    EXPECT_EQ(e.bytes[kEntryVersion], kEntryVersionOne);
    ASSERT_TRUE(entries.Next(e));
    EXPECT_TRUE(e.Is("NM"));
    EXPECT_EQ(e.offset, kSPEntrySize);
    EXPECT_FALSE(entries.Next(e));  // ST
    // The end is where ST starts, 7 + 8 = 15, not behind it.
    EXPECT_EQ(SystemUseEntries::EntriesEnd(area.data(), area.size(), 0), kSPEntrySize + 8);

    // NM now claims 7 + 200 = 207 bytes of a 19-byte area. The walk must still give the SP entry
    // before it and then stop.
    area[kSPEntrySize + kEntryLength] = 200;  // past the area
    SystemUseEntries damaged(area.data(), area.size());
    ASSERT_TRUE(damaged.Next(e));
    EXPECT_FALSE(damaged.Next(e));

    // The text alone, one byte into the system identifier, is enough to be recognised: the rest of
    // the sector is zero, without a descriptor's usual head.
    Bytes blank(kSectorSize, 0);
    std::memcpy(blank.data() + kDescSystemId + 1, "EMPTY MEDIA", 11);
    EXPECT_TRUE(NamesEmptyMedium(blank.data()));
}
