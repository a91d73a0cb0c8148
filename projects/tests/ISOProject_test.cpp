// The ISO 9660 project's layout rules: defaults, the compression and
// encryption record, the sector-0 tag, padding for session at once, the
// compressed layouts, the data limit of a compressed write, the cue sheet,
// and the refusals of Prepare and the task builders.
#include <cstring>
#include <functional>
#include <string>

#include "devices/cd/CueSheet.h"
#include "devices/media/MediumCapacity.h"
#include "engine/items/SizeOnDiscAttr.h"
#include "engine/jobs/TaskList.h"
#include "events/sink/CallBacks.h"
#include "filesystems/image/IBurnItem.h"
#include "foundation/ResultCode.h"
#include "projects/iso/ISOProject.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "projects/tests/DataTestSupport.h"

namespace {

using datatest::WriteFile;
using Testing::MediumKind;

// Fixture for one fresh project per test: a scratch directory supplies source files, and the
// helpers change one group of settings at a time. A test then calls Prepare for a drive and reads
// the resulting layout from the project's images, so nothing needs to be burned.
class ISOProjectTest : public ::testing::Test {
protected:
    // The constructor makes the one permitted ResetOptions call; a second one answers NotAllowed.
    // EXPECT_EQ is used because the ASSERT macros return from the function, which a constructor
    // does not allow.
    ISOProjectTest() : project(&sink) { EXPECT_EQ(project.ResetOptions(), 0); }

    // Creates a source file of size bytes and adds it under the root with the same name on disc.
    // The second argument of PatternBytes is the length of the name, so a.bin and b.bin are made
    // with the same value. A failing ASSERT leaves only this helper; the calling test goes on.
    void Add(const std::string& name, std::size_t size)
    {
        WriteFile(dir / name, qlntest::PatternBytes(size, static_cast<unsigned>(name.size())));
        ASSERT_EQ(project.AddFile(project.GetRoot(), KString((dir / name).c_str()), KString(name.c_str()), 0), 0);
    }

    // Reads the current options, lets the caller edit them and stores the whole record back.
    // Options the caller does not touch keep their values, so changes add up over a test and a
    // setting made earlier must be undone explicitly.
    void ChangeOptions(const std::function<void(ProjectOptions&)>& change)
    {
        ProjectOptions options;
        project.GetOptions(options);
        change(options);
        project.SetOptions(options);
    }

    // Sets compression, level and encryption in one record. The value 255 leaves a setting as it
    // is, while 0 and 1 switch it off and on. The password is passed along even when encryption is
    // off.
    void SetCompressEncrypt(std::uint8_t compress, std::int32_t level, std::uint8_t encrypt,
                            const char* password = "password")
    {
        CompressEncrypt record{};
        record.Compress = compress;
        record.CompressionLevel = level;
        record.Encrypt = encrypt;
        record.Password = password;
        ASSERT_EQ(project.SetCompressEncrypt(record), 0);
    }

    // Members are destroyed in reverse order: the project goes first, while the sink it was given
    // by pointer still exists, and the scratch directory with the source files goes last.
    ScratchDir dir;
    CallBacks sink;
    Projects::ISOProject project;
};

// The first n bytes of the sector at lba; empty for a hole.
std::string SectorText(const IImage& image, std::uint32_t lba, std::size_t n)
{
    // The buffer holds one sector, so n must not exceed its size; nothing here checks that.
    SectorData sector;
    if (!image.ReadSector(lba, sector.data()))
        return std::string();
    // The length is given explicitly because the bytes may contain zeros, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(sector.data()), n);
}

TEST_F(ISOProjectTest, DefaultsAreAppliedOnce)
{
    EXPECT_EQ(project.ResetOptions(), Result::NotAllowed);
    ProjectOptions options;
    project.GetOptions(options);
    EXPECT_STREQ(options.VolumeLabel, "New");
    EXPECT_EQ(options.Joliet, 1);
    EXPECT_EQ(options.RockRidge, 0);
    // The unary plus passes the value of the field, not a reference to the field itself, to the
    // macro.
    EXPECT_EQ(+options.CacheSize, 8388608);
    BootInfoEx boot;
    ASSERT_EQ(project.GetBootInfoEx(boot), 0);
    EXPECT_STREQ(boot.identifier, "Quillon Ltd");
    EXPECT_EQ(boot.bootIndicator, 1);
    EXPECT_EQ(+boot.loadSegment, 0x07C0);
    EXPECT_EQ(+boot.mediaType, 0);
    ISOInfoEx info;
    ASSERT_EQ(project.GetISOInfoEx(info), 0);
    // The trailing blanks belong to the defaults, and the two fields do not have the same number
    // of them, so the comparison is made on the full strings.
    EXPECT_EQ(std::string(info.dataPreparerId), "Quillon    ");
    EXPECT_EQ(std::string(info.publisherId), "Quillon     ");
    EXPECT_EQ(project.GetProjectType(), QLN_PROJECT_ISO);
    EXPECT_EQ(project.GetOptionMask(), 0x1FF);
    // The code is printed as an int on failure, because a std::uint8_t would be streamed as a
    // character.
    for (std::uint8_t code : {1, 2, 5, 10, 11, 18, 19})
        EXPECT_EQ(project.IsMediumSupported(MediumType(code)), 1) << int(code);
    EXPECT_EQ(project.IsMediumSupported(MediumType(MediumType::kHDDVDR)), 0);
}

TEST_F(ISOProjectTest, TheCompressionRecordClampsTheLevelAndHidesThePassword)
{
    // The rows run in order on the same project, and the third depends on the second. Levels are
    // clamped to 0 to 9: 12 is stored as 9 and -3 as 0. In the third row the level 7 is ignored,
    // so the 0 stored by the row before is still there and compression is still on.
    const struct {
        std::uint8_t compress;
        std::int32_t level;
        std::uint8_t encrypt;
        bool compressed;
        std::int32_t storedLevel;
        bool encrypted;
    } cases[] = {
            {1, 12, 255, true, 9, false},
            {1, -3, 255, true, 0, false},
            {255, 7, 1, true, 0, true},  // 255 leaves compression and its level alone
            {0, 4, 0, false, 4, false},
    };
    for (const auto& c : cases) {
        SetCompressEncrypt(c.compress, c.level, c.encrypt);
        CompressEncrypt record{};
        // Starts out non-null, so that the null check below proves that the getter overwrites the
        // pointer and does not just leave it alone.
        record.Password = "not null";
        ASSERT_EQ(project.GetCompressEncrypt(record), 0);
        EXPECT_EQ(record.Compress, c.compressed ? 1 : 0);
        EXPECT_EQ(+record.CompressionLevel, c.storedLevel);
        EXPECT_EQ(record.Encrypt, c.encrypted ? 1 : 0);
        EXPECT_TRUE(record.Password == nullptr);
        // The image's medium type follows the compression setting alone: encryption without
        // compression does not occur in the table, but switching compression off brings back the
        // CD-RW type.
        EXPECT_EQ(project.GetImageMediumType().GetCode(), c.compressed ? MediumType::kDVDPlusRW : MediumType::kCDRW);
    }
}

TEST_F(ISOProjectTest, TheSectorZeroTagMarksCompressedAndEncryptedSessions)
{
    Add("a.txt", 100);
    // The tag is eight bytes: six fixed letters, then 'e' or zero for encryption, then 'c' or zero
    // for compression. The zeros are part of it, so encryption alone gives an 'e' followed by a
    // zero.
    const struct {
        std::uint8_t compress;
        std::uint8_t encrypt;
        const char* tag;  // empty: no tag in either image
    } cases[] = {
            {0, 1, "QLNSDKe\0"},
            {1, 0, "QLNSDK\0c"},
            {1, 1, "QLNSDKec"},
            {0, 0, ""},
    };
    datatest::Rig rig(MediumKind::DvdPlusR);
    for (const auto& c : cases) {
        // The trace number shows both settings as digits: 10 is compression only, 1 encryption
        // only, 11 both.
        SCOPED_TRACE(c.compress * 10 + c.encrypt);
        SetCompressEncrypt(c.compress, 5, c.encrypt);
        ASSERT_EQ(project.Prepare(rig.device.get()), 0);
        // The tag goes with the file data: into the compression image when
        // the files are compressed.
        const FileSysImage& tagged = c.compress ? project.GetCompressionImage() : project.GetMainImage();
        // Eight bytes are taken from the literal whatever zeros it contains. The empty literal is
        // shorter than that, so it must be given length 0; it then matches the empty string
        // SectorText returns for a hole, meaning that sector 0 is not written at all.
        EXPECT_EQ(SectorText(tagged.GetHead(), 0, 8), std::string(c.tag, std::strlen(c.tag) == 0 ? 0 : 8));
        // Without a tag there is no sector 0 to look at. With one, the remaining 2040 bytes must
        // be zero.
        if (tagged.GetHead().HasSector(0)) {
            EXPECT_EQ(SectorText(tagged.GetHead(), 0, 2048).substr(8), std::string(2040, '\0'));
        }
    }
}

TEST_F(ISOProjectTest, SessionAtOnceIsPaddedToTheShortestTrack)
{
    Add("a.bin", 100 * 2048);
    datatest::Rig rig(MediumKind::CdR);
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    const std::uint32_t plain = project.GetSessionSize();
    // Keeps the later numbers apart: below 285, even the 15 padding sectors do not reach 300, and
    // 290 - plain further down cannot wrap around in unsigned arithmetic.
    ASSERT_LT(plain, 285u);
    EXPECT_EQ(project.GetMainImage().TailSectorCount(), 0u);

    ChangeOptions([](ProjectOptions& o) { o.PadDataTracks = 1; });
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    EXPECT_EQ(project.GetSessionSize(), plain + 15);

    // Padding is switched off again, so that the growth to 300 sectors (four seconds at 75 sectors
    // a second) comes from the write method alone.
    ChangeOptions([](ProjectOptions& o) {
        o.PadDataTracks = 0;
        o.WriteMethod = 1;
    });
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    EXPECT_EQ(project.GetSessionSize(), 300u);
    // The two-second pregap in front is the disc-at-once write's, not the image's.
    const BurnItemList& items = project.GetMainImage().GetItems();
    ASSERT_GE(items.GetCount(), 1u);
    EXPECT_EQ(items.GetItem(0)->GetName(), "file system");

    // 290 sectors: the 10 missing ones are fewer than the padding of 15.
    Add("b.bin", (290 - plain) * 2048);
    // The write method is still 1 from the previous change. The larger of the two paddings
    // applies, not their sum: 290 + 15 = 305, rather than 300 or 315.
    ChangeOptions([](ProjectOptions& o) { o.PadDataTracks = 1; });
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    EXPECT_EQ(project.GetMainImage().TailSectorCount(), 15u);
    EXPECT_EQ(project.GetSessionSize(), 305u);
}

TEST_F(ISOProjectTest, ACompressedSessionOnCDRLeavesRoomForTheStructures)
{
    Add("a.bin", 5000);
    Add("b.bin", 70000);
    SetCompressEncrypt(1, 5, 0);
    datatest::Rig rig(MediumKind::CdR);
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    const FileSysImage& data = project.GetCompressionImage();
    EXPECT_EQ(data.GetBegin(), 0u);
    // The first 32 sectors are kept free for the structures. The files follow in whole sectors:
    // a.bin with 5000 bytes takes 3 and sits at 32, b.bin with 70000 bytes takes 35 and sits at
    // 35, and the session ends at 70.
    EXPECT_EQ(data.HeadSectorCount(), 32u);
    auto* first = project.GetRoot()->FindFile(KString(u"a.bin"));
    auto* second = project.GetRoot()->FindFile(KString(u"b.bin"));
    EXPECT_EQ(first->GetLocation(), 32u);
    EXPECT_EQ(second->GetLocation(), 35u);
    EXPECT_EQ(project.GetSessionSize(), 32u + 3 + 35);
    // The layout above counts the source sizes, while the item itself reports its sector count as
    // unknown.
    EXPECT_EQ(data.GetItems().GetItem(1)->GetSectorCount(), IBurnItem::kUnknownSectorCount);
}

TEST_F(ISOProjectTest, ACompressedSessionOnARewritableDVDPutsTheFilesOnA32SectorBoundary)
{
    Add("a.bin", 5000);
    SetCompressEncrypt(1, 5, 0);
    datatest::Rig rig(MediumKind::DvdPlusRw);
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    const FileSysImage& data = project.GetCompressionImage();
    // Only the multiple of 32 is fixed here, not the head's size; the file must start directly
    // behind the head.
    EXPECT_EQ(data.HeadSectorCount() % 32, 0u);
    EXPECT_EQ(project.GetRoot()->FindFile(KString(u"a.bin"))->GetLocation(), data.GetBegin() + data.HeadSectorCount());
    // The structures were laid out in front of the files.
    ASSERT_TRUE(data.GetHead().HasSector(16));
    // Sector 16 holds the first volume descriptor of an ISO 9660 volume: type 1, then CD001. The
    // literal is split because the hex escape would otherwise swallow the characters after it,
    // which are all hex digits.
    EXPECT_EQ(SectorText(data.GetHead(), 16, 6), std::string("\x01"
                                                                       "CD001",
                                                                       6));
}

// A later session copies its first 32 sectors over the disc's first ones;
// on such media no file of a session starts inside them.
TEST_F(ISOProjectTest, FilesOnAnOverwritableMediumStartBehindTheRewrittenSectors)
{
    Add("a.bin", 5000);
    for (MediumKind kind : {MediumKind::DvdPlusRw, MediumKind::CdR}) {
        // The rig lives for one pass of the loop, so the previous one is gone before the next is
        // made.
        datatest::Rig rig(kind);
        ASSERT_EQ(project.Prepare(rig.device.get()), 0);
        const std::uint32_t location = project.GetRoot()->FindFile(KString(u"a.bin"))->GetLocation();
        if (kind == MediumKind::DvdPlusRw)
            EXPECT_EQ(location, 32u);
        else
            EXPECT_LT(location, 32u);
        // The 5000 bytes fill 3 sectors and nothing follows the file, so the session ends right
        // behind it.
        EXPECT_EQ(project.GetSessionSize(), location + 3);
    }
}

// Reads an item to its end as the burn would see it, placed at sector 100. A return of zero or
// less ends the loop, so a read error looks like a short result.
std::string ReadItem(IBurnItem& item)
{
    std::unique_ptr<IReader> reader(item.CreateReader(100));
    std::string bytes;
    char buffer[2048];
    for (std::int32_t n; (n = reader->Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

TEST_F(ISOProjectTest, AnEncryptedFileRangeEncryptsTheBytesOfItsRange)
{
    // The same 5000 bytes are offered twice: as a range at offset 3000 of a larger file, and as a
    // file of their own. Both must give the same output, which fails if the range's offset or
    // length is lost on the way to the encryption.
    const std::string bytes = qlntest::PatternBytes(10000, 9);
    WriteFile(dir / "whole", bytes);
    WriteFile(dir / "range", bytes.substr(3000, 5000));
    FileSys::Directory* root = project.GetRoot();
    ASSERT_EQ(project.AddFilePart(root, KString((dir / "whole").c_str()), KString(u"part"), 0, 3000, 5000), 0);
    ASSERT_EQ(project.AddFile(root, KString((dir / "range").c_str()), KString(u"range"), 0), 0);
    for (std::uint8_t compress : {0, 1}) {
        SetCompressEncrypt(compress, 5, 1);
        std::unique_ptr<IBurnItem> part(project.CreateFileItem(root->FindFile(KString(u"part"))));
        std::unique_ptr<IBurnItem> range(project.CreateFileItem(root->FindFile(KString(u"range"))));
        const std::string fromPart = ReadItem(*part);
        EXPECT_EQ(fromPart, ReadItem(*range));
        // Without this check, the comparison above would also succeed if nothing were encrypted.
        EXPECT_NE(fromPart.substr(0, 100), bytes.substr(3000, 100));
        // Creating the reader for sector 100 also records that sector as the file's location.
        EXPECT_EQ(root->FindFile(KString(u"part"))->GetLocation(), 100u);
    }
}

TEST_F(ISOProjectTest, SizesOnDiscAreSwitchedInAndBack)
{
    Add("a.bin", 10000);
    Add("b.bin", 3000);
    FileSys::File* a = project.GetRoot()->FindFile(KString(u"a.bin"));
    FileSys::File* b = project.GetRoot()->FindFile(KString(u"b.bin"));
    // The locations are set by hand because this test never calls Prepare.
    a->SetLocation(500);
    b->SetLocation(600);
    GetOrCreateSizeOnDiscAttr(a)->SetSize(4100);  // written; b never was
    // With false, the tree takes on the sizes on disc, and the answer is their total in sectors:
    // 4100 bytes need 3, and b.bin, which has no such size, adds none. The source size of a.bin
    // alone would have needed 5.
    EXPECT_EQ(project.MeasureSizesOnDisc(project.GetRoot(), false), 3u);
    EXPECT_EQ(a->GetSize(), 4100u);
    EXPECT_EQ(a->GetLocation(), 500u);
    EXPECT_EQ(b->GetSize(), 0u);
    EXPECT_EQ(b->GetLocation(), 0u);
    // With true, the source sizes come back and the attributes are removed, so a later pass does
    // not find old values.
    project.MeasureSizesOnDisc(project.GetRoot(), true);
    EXPECT_EQ(a->GetSize(), 10000u);
    EXPECT_EQ(b->GetSize(), 3000u);
    EXPECT_EQ(a->GetAttribute(FileSys::AttrKeys::SizeOnDiscAttr), nullptr);
    EXPECT_EQ(b->GetAttribute(FileSys::AttrKeys::SizeOnDiscAttr), nullptr);
}

TEST_F(ISOProjectTest, TheDataOfACompressedWriteStopsBeforeTheStructuresRoom)
{
    // The limits are written for the nominal capacity. On the two write-once media the start
    // sector 40 and the room for structures are subtracted: 300000 - 40 - 13652 = 286308 on the
    // CD-R. On the rewritable DVD nothing is subtracted, and the limit lies one past the capacity.
    const struct {
        MediumKind kind;
        std::uint32_t capacity;
        std::uint32_t limit;
    } cases[] = {
            {MediumKind::CdR, 300000, 300000 - 40 - 13652},
            {MediumKind::DvdPlusR, 2000000, 2000000 - 40 - 64},
            {MediumKind::DvdPlusRw, 2000000, 2000001},
    };
    for (const auto& c : cases) {
        datatest::Rig rig(c.kind, c.capacity);
        const std::uint32_t capacity = DrvLib::GetMediumCapacity(*rig.device);
        SCOPED_TRACE(capacity);
        // The capacity reported by the drive may differ from the one asked for, so the expected
        // limit is shifted by the difference. The subtraction may wrap in unsigned arithmetic;
        // adding the capacity wraps it back.
        EXPECT_EQ(project.LastSectorLimit(rig.device.get(), 40), c.limit - c.capacity + capacity);
    }
}

TEST_F(ISOProjectTest, TheCueSheetOfADataSession)
{
    CueSheet sheet;
    Projects::ISOProject::BuildSessionCueSheet(sheet, 0, 300, 1);
    // Four entries of eight bytes. The last three bytes of an entry hold minute, second and frame,
    // counted from 150 frames before LBA 0.
    ASSERT_EQ(sheet.GetDataSize(), 32);
    const std::uint8_t expected[32] = {
            0x41, 0x00, 0x00, 0x01, 0, 0, 0, 0,  // lead-in
            0x41, 0x01, 0x00, 0x10, 0, 0, 0, 0,  // pregap of track 1 at 00:00:00
            0x41, 0x01, 0x01, 0x10, 0, 0, 2, 0,  // track 1 at 00:02:00 (LBA 0)
            0x41, 0xAA, 0x01, 0x14, 0, 0, 6, 0,  // lead-out at 00:06:00 (LBA 300)
    };
    EXPECT_EQ(std::memcmp(sheet.GetData(), expected, 32), 0);

    // The same sheet is filled again, and entry 2 must now be track 2, so a build replaces the
    // earlier entries instead of appending to them.
    Projects::ISOProject::BuildSessionCueSheet(sheet, 11400, 1000, 2);
    const CueSheetEntry* start = sheet.GetEntry(2);
    EXPECT_EQ(start->GetTrack(), 2);
    EXPECT_EQ(start->GetMSF().minute, 2);  // 11550 frames: 02:34:00
    EXPECT_EQ(start->GetMSF().second, 34);
    // The lead-out follows the session: 11400 + 1000 sectors, plus the 150 frames of offset.
    EXPECT_EQ(sheet.GetEntry(3)->GetMSF().ToFrames(), 12550);
}

// Track at once, the CD recorder ends the session's track with two run-out
// sectors, which the CD-R must hold too: a session of N sectors needs a
// capacity (the last possible start of the lead-out) of N + 2. Disc at once
// it has none, and N fit.
TEST_F(ISOProjectTest, ASessionWrittenTrackAtOnceOntoACDNeedsRoomForItsRunOut)
{
    // With 400 sectors of data the session is already longer than the 300 of the shortest track,
    // so disc at once adds no padding and the same size holds for both write methods.
    Add("a.bin", 400 * 2048);
    ChangeOptions([](ProjectOptions& o) { o.WriteMethod = QLN_WRITE_TAO; });
    std::uint32_t sectors = 0;
    {
        // A roomy disc, used only to learn the session's size, from which the tight capacities
        // below are derived. The scope ends the rig before the next one is created.
        datatest::Rig rig(MediumKind::CdR, 1000);
        ASSERT_EQ(project.Prepare(rig.device.get()), 0);
        sectors = project.GetSessionSize();
    }
    const struct {
        std::uint32_t capacity;
        int writeMethod;
        int result;
    } cases[] = {
            {sectors + 1, QLN_WRITE_TAO, Result::TooMuchDataForMode},
            {sectors + 2, QLN_WRITE_TAO, 0},
            {sectors, QLN_WRITE_DAO, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        datatest::Rig rig(MediumKind::CdR, c.capacity);
        ChangeOptions([&](ProjectOptions& o) { o.WriteMethod = c.writeMethod; });
        EXPECT_EQ(project.Prepare(rig.device.get()), c.result);
        // The size stays available after a refusal too, so it can be compared with the capacity.
        EXPECT_EQ(project.GetSessionSize(), sectors);
    }
}

TEST_F(ISOProjectTest, RefusalsOfPrepareAndTheBuilders)
{
    datatest::Rig rig(MediumKind::CdR, 200);
    EXPECT_EQ(project.Prepare(rig.device.get()), Result::NotAllowed) << "empty tree";
    EXPECT_EQ(project.GetSize(), 0u);

    Add("big.bin", 300 * 2048);
    EXPECT_EQ(project.Prepare(rig.device.get()), Result::TooMuchDataForMode);
    TaskList* list = nullptr;
    // A failed Prepare leaves no layout that a task list could be built from.
    EXPECT_EQ(project.CreateTaskList(rig.device.get(), &list), Result::NotAllowed);

    ScratchDir other;
    // A second project is needed, because the first now holds a file too large for this disc.
    Projects::ISOProject small(&sink);
    small.ResetOptions();
    WriteFile(other / "s", "s");
    ASSERT_EQ(small.AddFile(small.GetRoot(), KString((other / "s").c_str()), KString(u"s"), 0), 0);
    ASSERT_EQ(small.Prepare(rig.device.get()), 0);
    EXPECT_EQ(small.GetSize(), std::uint64_t{small.GetSessionSize()} * 2048);
    // Volume settings and compression change the layout.
    ISOInfoEx info;
    small.GetISOInfoEx(info);
    // The record is written back unchanged; setting it is enough to make the layout invalid, and
    // Prepare must run again.
    small.SetISOInfoEx(info);
    EXPECT_EQ(small.CreateTaskList(rig.device.get(), &list), Result::NotAllowed);
    ASSERT_EQ(small.Prepare(rig.device.get()), 0);
    CompressEncrypt record{};
    record.Compress = 1;
    record.CompressionLevel = 5;
    record.Encrypt = 255;
    small.SetCompressEncrypt(record);
    EXPECT_EQ(small.CreateTaskList(rig.device.get(), &list), Result::NotAllowed);
    EXPECT_EQ(small.CreateDAOTasks(rig.device.get(), &list, Projects::WriteParams()), Result::NotAllowed)
            << "no session at once for compressed data";
    // Prepared again first, so that the refusal below can only come from setting the boot
    // information.
    ASSERT_EQ(small.Prepare(rig.device.get()), 0);
    BootInfoEx boot;
    small.GetBootInfoEx(boot);
    small.SetBootInfoEx(boot);
    EXPECT_EQ(small.CreateTaskList(rig.device.get(), &list), Result::NotAllowed);

    // Encryption without a password that gives a key is refused before burning.
    record.Compress = 255;
    record.Encrypt = 1;
    record.Password = "";
    // Compression stays on through the 255. The setter's answer is not looked at: the missing key
    // is expected to show up in Prepare.
    small.SetCompressEncrypt(record);
    EXPECT_EQ(small.Prepare(rig.device.get()), Result::EmptyPassword);
    record.Password = "\xff";  // not text: no key either
    small.SetCompressEncrypt(record);
    EXPECT_EQ(small.Prepare(rig.device.get()), Result::EmptyPassword);
    delete list;
}

TEST_F(ISOProjectTest, SessionAtOnceIsForCDsOnly)
{
    Add("a.bin", 5000);
    datatest::Rig dvd(MediumKind::DvdPlusR);  // one rig at a time: the scan lists every backend
    TaskList* list = nullptr;
    EXPECT_EQ(project.CreateDAOTasks(dvd.device.get(), &list, Projects::WriteParams()), Result::NotAllowed);
    delete list;
}

TEST_F(ISOProjectTest, ATrackAtOnceBurnHasOneWriteTaskAndACompressedOneThree)
{
    Add("a.bin", 5000);
    datatest::Rig rig(MediumKind::CdR);
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    TaskList* list = nullptr;
    ASSERT_EQ(project.CreateTaskList(rig.device.get(), &list), 0);
    EXPECT_EQ(list->GetTaskCount(), 1u);
    EXPECT_NE(list->GetVerifier(), nullptr);  // run only when verification is asked for

    SetCompressEncrypt(1, 5, 0);
    // Changing the compression has dropped the earlier layout, so a new Prepare must come before
    // the next task list.
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    ASSERT_EQ(project.CreateTaskList(rig.device.get(), &list), 0);
    EXPECT_EQ(list->GetTaskCount(), 3u);  // data, relocation, structures
    delete list;
}

}  // namespace
