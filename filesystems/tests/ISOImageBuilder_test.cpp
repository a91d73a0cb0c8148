// The ISO 9660 builder's bytes: descriptors, dates, boot catalog, records of
// multi-extent files, record order and placement, path-table numbering.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "filesystems/image/DiscImage.h"
#include "filesystems/iso9660/ISODates.h"
#include "filesystems/iso9660/ISODirectoryTree.h"
#include "filesystems/iso9660/ISOImageBuilder.h"
#include "filesystems/iso9660/ISOSessionLayout.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/ISOJolAttribs.h"
#include "filesystems/tree/ISOSystemUseAttrib.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/filesystems/ISOTestSupport.h"
#include "testing/support/ScratchDir.h"

using namespace FileSys;
using namespace FileSys::ISOLib;

namespace {

// Every node carries the same time, 1577934245, which is 2020-01-02 03:04:05 UTC. The default
// source path names no real file, so a test can state any size without having the bytes on disk.
// The returned pointer is for later lookups and attributes; no test deletes it.
FileImpl* AddFile(Directory* dir, const char* name, std::uint64_t size, const char* source = "/nonexistent/source")
{
    FileImpl* f = NewFile(KString(source), FSTimes(1577934245, 1577934245, 1577934245), 0, size);
    dir->AddChild(KString(name), f);
    return f;
}

// Returns the new directory rather than the parent, so that calls can be nested: AddDir(AddDir(a,
// "A1"), "A11") builds two levels.
DirectoryImpl* AddDir(Directory* dir, const char* name)
{
    DirectoryImpl* d = NewDirectory(FSTimes(1577934245, 1577934245, 1577934245), 0);
    dir->AddChild(KString(name), d);
    return d;
}

// The callback that LayOutISOSession takes for the files' data. The item gets its size from the
// node, not from the file system, which is what lets the 5 GB test run without such a file.
IBurnItem* NoItem(File& file) { return new isotest::LocalFileItem(file.GetSourcePath().ToAnsi(), file.GetSize()); }

using isotest::SectorAt;

// One directory record as decoded from the image. extent and length describe the data the record
// points at, while lba and offset tell where the record itself lies.
struct Record {
    std::string id;
    std::uint32_t extent, length;
    std::uint8_t flags;
    std::vector<std::uint8_t> systemUse;
    std::uint32_t lba, offset;
};

// The records of a directory, read from the image.
std::vector<Record> ReadDirectory(FileSysImage& image, std::uint32_t extent, std::uint32_t bytes)
{
    std::vector<Record> out;
    // The length is rounded up to whole sectors: 2048 bytes give one sector, 2049 give two.
    for (std::uint32_t s = 0; s < (bytes + 2047) / 2048; ++s) {
        const SectorData sector = SectorAt(image, extent + s);
        const std::uint8_t* sec = sector.data();
        // A zero length byte ends the records of a sector, not of the directory. A record may not
        // cross a sector boundary, so the rest of the sector is zero and the next record starts at
        // the following sector. The bound is tested first, since a completely filled sector has no
        // zero byte.
        for (std::uint32_t at = 0; at < 2048 && sec[at] != 0; at += sec[at]) {
            const std::uint8_t* r = sec + at;
            EXPECT_LE(at + r[0], 2048u) << "record crosses a sector";
            EXPECT_EQ(r[0] % 2, 0) << "odd record length";
            // Offsets in a record: extent at 2 and data length at 10, both read from their
            // little-endian half, flags at 25, identifier length at 32 and identifier from 33. The
            // identifier is built with its length because those of "." and ".." are the single
            // bytes 0 and 1.
            Record rec{std::string(reinterpret_cast<const char*>(r + 33), r[32]),
                       LoadLE32(r + 2),
                       LoadLE32(r + 10),
                       r[25],
                       {},
                       extent + s,
                       at};
            // An identifier of even length is followed by a pad byte, so the system use field
            // starts at an even offset. "A.TXT" (5) gives 33 + 5 = 38, and "FIVE.BIN" (8) gives 33
            // + 8 + 1 = 42.
            const std::uint32_t su = 33 + r[32] + (r[32] % 2 == 0 ? 1 : 0);
            rec.systemUse.assign(r + su, r + r[0]);
            out.push_back(rec);
        }
    }
    return out;
}

// A tree with the image and layout made from it. Tests fill root first, call Lay once or more, and
// then read the sectors back; Pvd and Root have nothing to read before Lay.
struct Built {
    std::unique_ptr<DirectoryImpl> root{NewDirectory(FSTimes(1577934245, 1577934245, 1577934245), 0)};
    FileSysImage image;
    ISOSessionLayout layout;

    // first is the disc sector at which the session starts. Addresses in the image are absolute,
    // so they include it.
    void Lay(const ISOImageParams& p, std::uint32_t first = 0)
    {
        layout = LayOutISOSession(root.get(), p, first, image, NoItem);
    }
    SectorData pvd;
    // The primary volume descriptor, read again at each call.
    const std::uint8_t* Pvd()
    {
        // The sector is kept in a member so that the returned pointer stays usable after the call.
        // The next call, also one made through Root, fills the same member again.
        pvd = SectorAt(image, image.GetBegin() + 16);
        return pvd.data();
    }
    // The root's own directory record is embedded in the descriptor at offset 156, so its extent
    // is at 156 + 2 and its length at 156 + 10.
    std::vector<Record> Root() { return ReadDirectory(image, LoadLE32(Pvd() + 158), LoadLE32(Pvd() + 166)); }
};

TEST(ISOImageBuilder, DescriptorsAndPlacement)
{
    ScratchDir scratch;
    // 1474560 bytes are the size of a 1.44 MB floppy, exactly 720 sectors of 2048 bytes.
    const std::string boot = scratch.Write("boot.img", std::string(1474560, 'b'));
    struct {
        bool joliet, boot;
        std::uint32_t first;
        std::vector<std::uint8_t> types;  // descriptor types from S+16
    } cases[] = {
            {false, false, 0, {1, 255}},
            {true, false, 0, {1, 2, 255}},
            {true, true, 0, {1, 0, 2, 255}},
            {false, true, 3000, {1, 0, 255}},
    };
    for (const auto& c : cases) {
        Built b;  // an empty root
        ISOImageParams p;
        p.joliet = c.joliet;
        p.rockRidge = 1;
        p.bootable = c.boot;
        p.bootImagePath = boot.c_str();
        b.Lay(p, c.first);
        // d counts the terminator (type 255) too, so the first sector behind the descriptors is s
        // + 16 + d.
        const std::uint32_t s = c.first, d = static_cast<std::uint32_t>(c.types.size());
        EXPECT_EQ(b.layout.descriptors, d);
        for (std::uint32_t i = 0; i < d; ++i) {
            const SectorData v = SectorAt(b.image, s + 16 + i);
            EXPECT_EQ(v[0], c.types[i]);
            EXPECT_EQ(0, memcmp(v.data() + 1, "CD001", 5));
        }
        // Path tables: 10 bytes, one sector each, type M right after type L.
        const std::uint8_t* pvd = b.Pvd();
        // The tree has only its root, whose path table entry takes 8 fixed bytes, a one-byte
        // identifier and a pad byte.
        EXPECT_EQ(LoadLE32(pvd + 132), 10u);
        // With types {1, 255} the L table is at sector 18 and the M table at 19, and the root
        // directory follows at 20. Joliet adds a descriptor and two more tables, which moves the
        // root to 19 + 4 = 23.
        EXPECT_EQ(LoadLE32(pvd + 140), s + 16 + d);
        EXPECT_EQ(LoadBE32(pvd + 148), s + 17 + d);
        EXPECT_EQ(b.layout.pathTableSectors, c.joliet ? 4u : 2u);
        // The root: one sector at the start of the directory area.
        EXPECT_EQ(LoadLE32(pvd + 158), s + 16 + d + b.layout.pathTableSectors);
        EXPECT_EQ(LoadLE32(pvd + 166), 2048u);
        // One sector for the boot catalog and 720 for the boot image, both counted in the
        // directory area.
        const std::uint32_t bootSectors = c.boot ? 1 + 720 : 0;
        // The ISO root, its continuation sector (the ER entry) and the Joliet root.
        EXPECT_EQ(b.layout.directorySectors, (c.joliet ? 3u : 2u) + bootSectors);
        // Volume size counts from sector 0 of the disc.
        EXPECT_EQ(LoadLE32(pvd + 80), s + 16 + d + b.layout.pathTableSectors + b.layout.directorySectors);
        // Unlike the volume size, this count starts at the session. In the case starting at 3000
        // it is 16 + 3 + 2 + 723 = 744, while the volume size is 3744.
        EXPECT_EQ(b.image.HeadSectorCount(), 16 + d + b.layout.pathTableSectors + b.layout.directorySectors);
    }
}

TEST(ISOImageBuilder, VolumeTextsAndDates)
{
    Built b;
    ISOImageParams p;
    p.volumeLabel = "my Label x";
    p.joliet = 1;
    p.iso.publisherId = "Pub";
    // A date record that is no calendar time (the tree's filler for dates that
    // do not convert) is written as "not specified", never as digits.
    p.iso.creation.set = true;
    // The year byte counts from 1900, but month and day 0 and an hour of 255 rule it out as a
    // date. The bytes not listed are zero.
    const std::uint8_t filler[14] = {148, 0, 0, 255, 255, 255};
    memcpy(p.iso.creation.date, filler, 14);
    b.Lay(p);
    const std::uint8_t* pvd = b.Pvd();
    // The ISO 9660 label is put in capitals, its blanks become underscores, and the field is
    // filled to 32 bytes with blanks.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 40), 32), "MY_LABEL_X" + std::string(22, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 318), 3), "PUB");
    // An unspecified date is sixteen '0' characters and then a zone byte of binary 0, not a
    // seventeenth '0'. The fields at 847 and 864 (expiration and effective date) were never set
    // and must read the same.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 813), 17), std::string(16, '0') + '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 847), 17), std::string(16, '0') + '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 864), 17), std::string(16, '0') + '\0');
    // Without a boot record the Joliet descriptor comes directly after the primary one, at sector
    // 17.
    const SectorData sector = SectorAt(b.image, 17);
    const std::uint8_t* svd = sector.data();
    EXPECT_EQ(0, memcmp(svd + 88, "%/@", 3));
    // Joliet text is 16-bit big-endian and keeps case and blanks. The last pair checks that the
    // field is filled up with zero units instead of blanks.
    const std::uint8_t label[] = {0, 'm', 0, 'y', 0, ' ', 0, 'L', 0, 'a', 0, 'b', 0, 'e', 0, 'l', 0, ' ', 0, 'x', 0, 0};
    EXPECT_EQ(0, memcmp(svd + 40, label, sizeof label));
    EXPECT_EQ(0, memcmp(svd + 318, "\0P\0u\0b", 6));
}

TEST(ISOImageBuilder, VolumeDatesCarryTheirZone)
{
    const char* old = getenv("TZ");
    // The value is copied because setenv may invalidate the string getenv returned. Afterwards old
    // only tells whether TZ was set at all.
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    std::uint8_t out[17];
    // Year since 1900, month, day, hour, minute, second: 2024-06-30 23:59:58. The two digits that
    // end the expected text are hundredths of a second.
    const std::uint8_t record[14] = {124, 6, 30, 23, 59, 58};
    WriteVolumeDate(out, record);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), "2024063023595800");
    EXPECT_EQ(out[16], 22);  // +5:30 in quarter hours
    const std::uint8_t badMonth[14] = {124, 13, 1, 0, 0, 0};
    WriteVolumeDate(out, badMonth);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 17), std::string(16, '0') + '\0');
    // Recording dates: UTC fields with offset 0 by default, whatever the zone.
    std::uint8_t date[7];
    WriteRecordingDate(date, 1577934245, DateBase{});
    const std::uint8_t utc[7] = {120, 1, 2, 3, 4, 5, 0};
    EXPECT_EQ(0, memcmp(date, utc, 7));
    // 2^40 seconds lie some 34,800 years after 1970. The year is one byte counted from 1900, so it
    // ends at 1900 + 255 = 2155, and a later date is written as seven zero bytes instead of
    // wrapping.
    WriteRecordingDate(date, std::int64_t(1) << 40, DateBase{});  // year far past 2155
    EXPECT_EQ(0, memcmp(date, "\0\0\0\0\0\0\0", 7));
    // The zone belongs to the whole process, so it is put back for the tests that run later. A
    // variable that was not set is removed, since an empty TZ is not the same as none.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(ISOImageBuilder, BootCatalog)
{
    ScratchDir scratch;
    const std::string boot = scratch.Write("boot.img", std::string(3000, 'b'));
    struct {
        const char* id;
        std::uint8_t indicator;
        std::string expectedId;
        std::uint8_t expectedIndicator;
    } cases[] = {
            {"BS_NDEF", 255, "", 0x88},  // the record's "leave as is" values are no settings
            {"My boot disc", 1, "My boot disc", 0x88},
            {"Not bootable", 0, "Not bootable", 0x00},
    };
    for (const auto& c : cases) {
        Built b;
        ISOImageParams p;
        p.bootable = 1;
        p.bootImagePath = boot.c_str();
        // The field is cleared first because memcpy copies the identifier without its terminator.
        memset(p.bootOptions.identifier, 0, sizeof p.bootOptions.identifier);
        memcpy(p.bootOptions.identifier, c.id, strlen(c.id));
        p.bootOptions.bootIndicator = c.indicator;
        p.bootOptions.loadSegment = 0x1234;
        // El Torito counts the load size in 512-byte sectors: 3000 bytes need 6 of them.
        p.bootOptions.sectorCount = 6;
        p.bootOptions.mediaType = 0;
        b.Lay(p);
        // El Torito fixes the boot record at the sector after the primary descriptor, so it stays
        // at 17 and any Joliet descriptor comes behind it.
        const SectorData recordSector = SectorAt(b.image, 17);
        const std::uint8_t* record = recordSector.data();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 7), 23), "EL TORITO SPECIFICATION");
        const std::uint32_t catalogLba = LoadLE32(record + 71);
        const SectorData catalogSector = SectorAt(b.image, catalogLba);
        const std::uint8_t* catalog = catalogSector.data();
        // The first 32 bytes of the catalog are the validation entry. Its checksum word is chosen
        // so that all 16 little-endian words add up to 0 modulo 65536, hence the 16-bit sum.
        std::uint16_t sum = 0;
        for (int i = 0; i < 32; i += 2)
            sum = static_cast<std::uint16_t>(sum + (catalog[i] | catalog[i + 1] << 8));
        EXPECT_EQ(sum, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(catalog + 4)), c.expectedId);
        EXPECT_EQ(catalog[30], 0x55);
        EXPECT_EQ(catalog[31], 0xAA);
        // The default entry starts at byte 32: 0x88 marks it bootable and 0x00 not bootable. The
        // load segment follows at 34, the sector count at 38 and the image's first sector at 40.
        EXPECT_EQ(catalog[32], c.expectedIndicator);
        EXPECT_EQ(catalog[33], 0);
        EXPECT_EQ(catalog[34] | catalog[35] << 8, 0x1234);
        EXPECT_EQ(catalog[38] | catalog[39] << 8, 6);
        EXPECT_EQ(LoadLE32(catalog + 40), catalogLba + 1);
        // The image: two sectors, zero-filled behind the file's 3000 bytes.
        EXPECT_EQ(SectorAt(b.image, catalogLba + 1)[2047], 'b');
        // 3000 - 2048 = 952 bytes reach the second sector, so index 951 holds the last byte of the
        // file and 952 the first of the filling.
        EXPECT_EQ(SectorAt(b.image, catalogLba + 2)[951], 'b');
        EXPECT_EQ(SectorAt(b.image, catalogLba + 2)[952], 0);
    }
    // A boot image that cannot be read (missing, a folder, a named pipe,
    // which is not waited on) fails the layout.
    ASSERT_EQ(mkfifo(scratch.Path("pipe.img").c_str(), 0644), 0);
    for (const char* name : {"missing.img", "", "pipe.img"}) {
        SCOPED_TRACE(name);
        Built b;
        ISOImageParams p;
        p.bootable = 1;
        p.bootImagePath = scratch.Path(name).c_str();
        try {
            b.Lay(p);
            ADD_FAILURE() << "laid out without its boot image";
        } catch (const KException& e) {
            EXPECT_EQ(e.GetCode(), Result::FileNotOpened);
        }
    }
}

TEST(ISOImageBuilder, FilesOver2GBTakeSeveralExtents)
{
    Built b;
    // 0x7FFFF800 is 2 GiB less one sector, the largest whole-sector length used for an extent. Two
    // of them leave 1073745920 bytes of the 5 GB file for a third, while the second file fills two
    // extents exactly.
    const std::uint64_t fiveGB = 5368709120ull, twoExtents = 2 * 0x7FFFF800ull;
    AddFile(b.root.get(), "FIVE.BIN", fiveGB);
    AddFile(b.root.get(), "TWO.BIN", twoExtents);
    ISOImageParams p;
    p.iso.level = 3;
    b.Lay(p);
    const std::vector<Record> records = b.Root();
    // The records for "." and ".." come first, then three for FIVE.BIN and two for TWO.BIN.
    ASSERT_EQ(records.size(), 2u + 3 + 2);
    const std::uint32_t five = b.root->FindFile(KString("FIVE.BIN"))->GetLocation();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(records[2 + k].id, "FIVE.BIN");
        // A full extent is 0x7FFFF800 / 2048 = 0xFFFFF sectors, so the extents of a file lie
        // directly one behind the other.
        EXPECT_EQ(records[2 + k].extent, five + k * 0xFFFFFu);
        // Flag 0x80 says that another record of the same file follows; the last record must not
        // have it.
        EXPECT_EQ(records[2 + k].flags, k < 2 ? 0x80 : 0x00);
    }
    EXPECT_EQ(records[2].length, 0x7FFFF800u);
    EXPECT_EQ(records[4].length, fiveGB - 2 * 0x7FFFF800ull);
    EXPECT_EQ(records[5].length, 0x7FFFF800u);
    EXPECT_EQ(records[5].flags, 0x80);
    // The size is an exact multiple of the extent length, so the second extent is full and is also
    // the last. No empty third record may appear.
    EXPECT_EQ(records[6].length, 0x7FFFF800u);
    EXPECT_EQ(records[6].flags, 0x00);

    // Levels 1 and 2 refuse such a file: Result::FileTooBig (172).
    Built small;
    AddFile(small.root.get(), "BIG.BIN", 3ull << 30);
    try {
        small.Lay(ISOImageParams{});
        ADD_FAILURE() << "no exception";
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), Result::FileTooBig);
    }
}

TEST(ISOImageBuilder, RecordsInIdentifierOrderWhateverTheTreeOrder)
{
    Built b;
    // "a-b.txt" and "a_b.txt" both become A_B.TXT in ISO 9660, because the hyphen is replaced by
    // an underscore. One of them therefore needs a number.
    for (const char* name : {"b.txt", "a-b.txt", "a_b.txt", "A.TXT", "zeta", "alpha"})
        AddFile(b.root.get(), name, 1);
    AddDir(b.root.get(), "mid");
    // The project arranges its children in its own order.
    b.root->Sort([](const FSObject* x, const FSObject* y) { return y->GetName().CompareNoCase(x->GetName()) < 0; });
    ISOImageParams p;
    p.joliet = 1;
    b.Lay(p);
    std::vector<std::string> ids;
    for (const Record& r : b.Root())
        ids.push_back(r.id);
    // ECMA-119 9.3: names padded with blanks, then extensions.
    EXPECT_EQ(ids, (std::vector<std::string>{std::string(1, '\0'), std::string(1, '\1'), "A.TXT", "ALPHA", "A_B.TXT",
                                             "A_B0.TXT", "B.TXT", "MID", "ZETA"}));
    // Which of the two files gets the number is left open; the names only have to differ and be
    // these two.
    const KString dash = GetISOName(b.root->FindFile(KString("a-b.txt")));
    const KString underscore = GetISOName(b.root->FindFile(KString("a_b.txt")));
    EXPECT_TRUE((dash == "A_B.TXT" && underscore == "A_B0.TXT") || (dash == "A_B0.TXT" && underscore == "A_B.TXT"));
    // Joliet keeps both names.
    EXPECT_EQ(GetJolietName(b.root->FindFile(KString("a_b.txt"))), "a_b.txt");
}

TEST(ISOImageBuilder, LaidOutIdentifiersStayWhenTheNodeIsRenamed)
{
    // A Joliet identifier equal to the node's name is not stored twice; a
    // rename after the layout must not change what the layout named.
    Built b;
    AddFile(b.root.get(), "plain.txt", 1);
    AddFile(b.root.get(), "two", 1);
    ISOImageParams p;
    p.joliet = 1;
    p.iso.level = 4;  // ISO 9660 names as given where the level allows
    b.Lay(p);
    FSObject* plain = b.root->FindFile(KString("plain.txt"));
    FSObject* two = b.root->FindFile(KString("two"));
    // Taken before the renames, as it is compared with the name read after them.
    const KString isoTwo = GetISOName(two);
    EXPECT_EQ(GetJolietName(plain), "plain.txt");
    plain->SetName(KString("renamed.txt"));
    two->SetName(KString("other"));
    EXPECT_EQ(GetJolietName(plain), "plain.txt");
    EXPECT_EQ(GetJolietName(two), "two");
    EXPECT_EQ(GetISOName(two), isoTwo);
    // A clone must carry the laid-out identifier along, and renaming the clone must not change it
    // either.
    std::unique_ptr<FSObject> copy(plain->Clone());
    copy->SetName(KString("copy.txt"));
    EXPECT_EQ(GetJolietName(copy.get()), "plain.txt");
}

TEST(ISOImageBuilder, DirectoriesSpanSectorsWithoutSplittingRecords)
{
    Built b;
    DirectoryImpl* big = AddDir(b.root.get(), "big");
    for (int i = 0; i < 60; ++i)
        AddFile(big, ("FILE" + std::to_string(i) + ".TXT").c_str(), 1);
    ISOImageParams p;
    p.rockRidge = 1;
    b.Lay(p);
    const auto* attrs = big->GetAttributeAs<ISOJolAttribs>(AttrKeys::ISOAttributes);
    // Guards the purpose of the test: with a single sector there would be no boundary for a record
    // to cross.
    ASSERT_GT(attrs->sectors, 1);
    const std::vector<Record> records = b.Root();
    // The root has one child, so the last record is that of "big". records is a named vector
    // because this reference points into it.
    const Record& dir = records.back();
    EXPECT_EQ(dir.id, "BIG");
    EXPECT_EQ(dir.length, static_cast<std::uint32_t>(attrs->sectors) * 2048);
    // 60 files and the "." and ".." entries. ReadDirectory also checks each record against the end
    // of its sector.
    EXPECT_EQ(ReadDirectory(b.image, dir.extent, dir.length).size(), 62u);
}

TEST(ISOImageBuilder, PathTableNumbersLevelByLevel)
{
    Built b;
    DirectoryImpl* a = AddDir(b.root.get(), "A");
    DirectoryImpl* bb = AddDir(b.root.get(), "B");
    // Directories are added out of order on purpose: B2 before A2, and A2 before A1. The table
    // must sort by level, then by the parent's number, then by identifier.
    AddDir(bb, "B2");
    AddDir(a, "A2");
    AddDir(AddDir(a, "A1"), "A11");
    b.Lay(ISOImageParams{});
    const SectorData tableSector = SectorAt(b.image, LoadLE32(b.Pvd() + 140));
    const std::uint8_t* table = tableSector.data();
    std::vector<std::pair<std::string, int>> entries;  // identifier, parent
    // An entry is 8 bytes, the identifier and a pad byte if that is odd: "A1" takes 10 bytes and
    // "A11" takes 12. The parent's number is at offset 6.
    for (std::uint32_t at = 0; at < LoadLE32(b.Pvd() + 132);) {
        const std::uint8_t n = table[at];
        entries.emplace_back(std::string(reinterpret_cast<const char*>(table + at + 8), n),
                             table[at + 6] | table[at + 7] << 8);
        at += 8 + n + n % 2;
    }
    // Numbers are positions in the table counted from 1, and the root is its own parent. A11 names
    // parent 4 because A1 is the fourth entry.
    EXPECT_EQ(entries,
              (std::vector<std::pair<std::string, int>>{
                      {std::string(1, '\0'), 1}, {"A", 1}, {"B", 1}, {"A1", 2}, {"A2", 2}, {"B2", 3}, {"A11", 4}}));
    auto number = [](Directory* d) { return d->GetAttributeAs<ISOJolAttribs>(AttrKeys::ISOAttributes)->number; };
    EXPECT_EQ(number(a), 2);
    EXPECT_EQ(number(bb), 3);
}

TEST(ISOImageBuilder, NestingAndDirectoryCountLimits)
{
    // Nine nested directories below the root make ten levels, where ISO 9660 allows eight.
    Built deep;
    Directory* d = deep.root.get();
    for (int i = 0; i < 9; ++i)
        d = AddDir(d, ("D" + std::to_string(i)).c_str());
    try {
        deep.Lay(ISOImageParams{});
        ADD_FAILURE() << "no exception";
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), Result::NestingTooDeep);
    }
    ISOImageParams relaxed;
    // The same tree is laid out again, so the refused attempt must leave it usable.
    relaxed.iso.relaxedDepth = true;
    EXPECT_NO_THROW(deep.Lay(relaxed));

    // Path-table directory numbers are 16-bit: one directory too many fails
    // the build instead of wrapping the numbers.
    Built wide;
    // 1 + 256 + 256 * 256 = 65793 directories, above the 65535 that a 16-bit number can hold.
    for (int i = 0; i < 256; ++i) {
        DirectoryImpl* sub = AddDir(wide.root.get(), ("D" + std::to_string(i)).c_str());
        for (int j = 0; j < 256; ++j)
            AddDir(sub, ("E" + std::to_string(j)).c_str());
    }
    try {
        wide.Lay(ISOImageParams{});
        ADD_FAILURE() << "no exception";
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), Result::GeneralError);
    }
}

TEST(ISOImageBuilder, ContinuationPiecesStayWholeAndRecordsKeepXABytes)
{
    Built b;
    ISOImageParams p;
    p.rockRidge = 1;
    // Reserves the first 14 bytes of the system use field of the records for XA data, so Rock
    // Ridge entries start behind them.
    p.xaLength = 14;
    // Names whose NM entries (5 + 127 bytes) leave the record: 16 pieces do not fit
    // one continuation sector, so the 16th starts the next one.
    DirectoryImpl* dir = AddDir(b.root.get(), "d");
    // Each name has 120 + 3 + 4 = 127 characters, so its NM entry takes 132 bytes. Fifteen take
    // 1980 bytes of a sector; a sixteenth would end at 2112, past 2048.
    for (int i = 0; i < 16; ++i) {
        std::string name = std::string(120, 'n') + std::to_string(100 + i) + ".txt";
        AddFile(dir, name.c_str(), 1);
    }
    FileImpl* xa = AddFile(dir, "xa.dat", 1);
    const std::uint8_t xaBytes[14] = {0, 0, 0, 0, 0x0D, 0x55, 'X', 'A', 7, 0, 0, 0, 0, 0};
    xa->SetAttribute(AttrKeys::ISOSystemUseAttributes, new ISOSystemUseAttrib(xaBytes, 14));
    b.Lay(p);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ces;
    // Copied, not bound to a reference, because the vector that Root returns is gone after this
    // statement.
    const Record d = b.Root().back();
    ASSERT_EQ(d.id, "D");
    for (const Record& r : ReadDirectory(b.image, d.extent, d.length)) {
        if (r.id == "XA.DAT") {
            EXPECT_EQ(0, memcmp(r.systemUse.data(), xaBytes, 14));
        }
        // The walk starts behind the XA bytes and steps by each entry's length byte; a zero length
        // ends it, as it would never advance. Only CE entries for 132 bytes are kept, which are
        // those of the long names. Byte 27 is the lowest byte of the big-endian length.
        for (size_t at = 14; at + 4 <= r.systemUse.size() && r.systemUse[at + 2] != 0; at += r.systemUse[at + 2])
            if (r.systemUse[at] == 'C' && r.systemUse[at + 1] == 'E' && r.systemUse[at + 27] == 132)
                ces.emplace_back(LoadLE32(&r.systemUse[at + 4]), LoadLE32(&r.systemUse[at + 12]));
    }
    ASSERT_EQ(ces.size(), 16u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(ces[i].first, ces[0].first);
        EXPECT_EQ(ces[i].second, ces[0].second + 132u * static_cast<std::uint32_t>(i));
    }
    // The piece that did not fit was moved whole to the start of the next sector instead of being
    // split.
    EXPECT_EQ(ces[15].first, ces[0].first + 1);
    EXPECT_EQ(ces[15].second, 0u);
}


// Directories made when they are read are the bytes written at once: read in
// an order that keeps switching directories, with continuation areas, a
// directory over several sectors, XA bytes, in both trees.
TEST(ISODirectoryTree, DirectoriesMadeOnReadAreTheDirectoriesWritten)
{
    std::unique_ptr<DirectoryImpl> root(NewDirectory(FSTimes(1577934245, 1577934245, 1577934245), 0));
    DirectoryImpl* longNames = AddDir(root.get(), "long");
    // 20 names of 132 bytes need 2640 bytes of continuation area, so it spans more than one
    // sector.
    for (int i = 0; i < 20; ++i)
        AddFile(longNames, (std::string(120, 'n') + std::to_string(100 + i) + ".txt").c_str(), 1);
    DirectoryImpl* big = AddDir(AddDir(root.get(), "a"), "big");
    for (int i = 0; i < 80; ++i)
        AddFile(big, ("file" + std::to_string(i) + ".txt").c_str(), 3000);
    for (int i = 0; i < 5; ++i)
        AddFile(AddDir(root.get(), ("d" + std::to_string(i)).c_str()), "x", 1);
    ISOImageParams p;
    p.rockRidge = 1;
    p.joliet = 1;
    p.xaLength = 14;
    ISOImageBuilder naming(root.get(), p);  // names every node

    // Not zero, so that an index within the source cannot be mistaken for a sector address on the
    // disc.
    const std::uint32_t area = 40;
    const std::int64_t writeTime = 1700000000;
    ISODirectoryTree::Settings isoTree;
    isoTree.rockRidge = true;
    isoTree.xaLength = 14;
    ISODirectoryTree::Settings jolietTree;
    jolietTree.joliet = true;
    for (const auto& settings : {isoTree, jolietTree}) {
        SCOPED_TRACE(settings.joliet ? "Joliet" : "ISO 9660");
        ISODirectoryTree written(root.get(), settings);
        const std::uint32_t sectors = written.AllocateDirectories();
        DiscImage stored;
        written.WriteDirectories(stored, area, writeTime);

        // A second tree over the same nodes and settings. It allocates only after the first has
        // written its directories, and must arrive at the same size.
        auto tree = std::make_unique<ISODirectoryTree>(root.get(), settings);
        ASSERT_EQ(tree->AllocateDirectories(), sectors);
        // The source takes over the tree, so tree is null from here on and its allocation has to
        // be done before.
        std::unique_ptr<ISectorSource> source =
                ISODirectoryTree::MakeDirectorySource(std::move(tree), area, writeTime);
        ASSERT_EQ(source->SectorCount(), sectors);
        ASSERT_GT(sectors, 8u);
        SectorData made;
        for (std::uint32_t k = 0; k < 2 * sectors; ++k) {
            // Steps of 7 wrap around the area, so neighbouring sectors are not read in turn and
            // directories have to be made again. With 10 sectors the order is 0, 7, 4, 1, 8, 5, 2,
            // 9, 6, 3, and then the same once more. Each sector is reached as long as the count is
            // no multiple of 7.
            const std::uint32_t i = k * 7 % sectors;
            ASSERT_TRUE(stored.HasSector(area + i));
            source->ReadSector(i, made.data());
            EXPECT_TRUE(made == SectorAt(stored, area + i)) << "sector " << i;
        }
        // The valid indexes end at sectors - 1; the first one past the end must throw.
        EXPECT_THROW(source->ReadSector(sectors, made.data()), KException);
    }
}

}  // namespace
