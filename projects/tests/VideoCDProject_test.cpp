// Video CD and Super Video CD projects without the analysis thread: analysed
// files placed as the thread places them, then the play-item operations
// (names, erasing and renumbering, key and time-out handlers), the disc
// layout of one track disc at once and track at once read sector by sector
// from the burn items, segment units, the playback-control lists and the
// refusals of Prepare.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/sink/CallBacks.h"
#include "filesystems/image/IBurnItem.h"
#include "filesystems/image/IReader.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ResultCode.h"
#include "projects/tests/DataTestSupport.h"
#include "projects/vcd/VCDAttributes.h"
#include "projects/vcd/VCDProjectBase.h"

namespace {

using Projects::VCDProjectBase;

// A raw sector is 12 sync bytes, 4 header bytes and 8 subheader bytes, with user data from byte
// 24; the offsets in the tests below count on this.
constexpr std::size_t kRaw = 2352;
// User bytes of a Mode 2 Form 2 sector, so a file of kForm2Data * n bytes fills exactly n MPEG
// sectors.
constexpr std::size_t kForm2Data = 2324;

// A project of the kind with its sector image in view.
template <class Kind>
class Exposed : public Kind {
public:
    using Kind::Kind;
    using Projects::DataProject::GetImage;
};

class VideoCDProjectTest : public ::testing::Test {
protected:
    // May be called again within one test: the assignment destroys the earlier project, so vcd and
    // image are set afresh, and nodes or attributes taken from the old project must not be used
    // afterwards.
    void Make(bool videoCD)
    {
        if (videoCD)
            project = std::make_unique<Exposed<Projects::VCDProject>>(&sink);
        else
            project = std::make_unique<Exposed<Projects::SVCDProject>>(&sink);
        vcd = static_cast<VCDProjectBase*>(project.get());
        // Exposed brings GetImage into view, so the base pointer is cast back to the kind just
        // made; the flag must choose the same kind as above.
        image = videoCD ? &static_cast<Exposed<Projects::VCDProject>*>(vcd)->GetImage()
                        : &static_cast<Exposed<Projects::SVCDProject>*>(vcd)->GetImage();
        ASSERT_EQ(0, vcd->ResetOptions());
    }

    // An analysed MPEG file of size bytes, placed as the analysis thread
    // places it; audio: packs marked as audio.
    void Place(const std::string& name, std::size_t size, bool segment = false, std::vector<std::size_t> audio = {})
    {
        const std::string path = dir / name;
        // The second argument is the length of the name, so a.mpg and b.mpg get the same one; the
        // tests tell files apart by source path, not by content.
        datatest::WriteFile(path, qlntest::PatternBytes(size, static_cast<unsigned>(name.size())));
        FileSys::File* node = FileSys::NewFile(KString(path.c_str()), FSTimes::Now(), 0, size);
        Projects::GetOrCreateVCDAttributes(node)->mpeg = 1;
        auto* flags = new Projects::VCDAVFlags;
        // Pack numbers count from 0: {1} marks the second pack, which the one-track test finds in
        // sector 481.
        for (std::size_t pack : audio)
            flags->Set(pack, false);
        node->SetAttribute(Projects::VCDAVFlags::Key(), flags);
        ASSERT_TRUE(vcd->AddAnalysedItem(node, segment).placed);
    }

    void SetWriteMethod(int method)
    {
        // The whole record is read first so that the other options keep their values.
        ProjectOptions options;
        vcd->GetOptions(options);
        options.WriteMethod = method;
        ASSERT_EQ(0, vcd->SetOptions(options));
    }

    // The sectors every burn item delivers, in item order.
    std::vector<std::uint8_t> ReadItems(std::size_t sectorSize)
    {
        std::vector<std::uint8_t> out;
        std::vector<std::uint8_t> buffer(64 * sectorSize);
        // The items are joined without regard to their positions. The tests index the result by
        // LBA + 150, which holds only while the items follow each other without a gap from the
        // first pregap on.
        for (const auto& item : image->GetItems()) {
            std::unique_ptr<IReader> reader(item->CreateReader(0));
            if (!reader)
                continue;
            EXPECT_EQ(sectorSize, reader->GetSectorSize()) << item->GetName().ToAnsi();
            for (;;) {
                const std::int32_t n = reader->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
                EXPECT_GE(n, 0);
                // Zero ends an item. A negative count has failed the expectation above and must
                // leave the loop too, since it would give the insert below an invalid range.
                if (n <= 0)
                    break;
                EXPECT_EQ(0u, n % sectorSize);
                out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            }
        }
        return out;
    }

    std::string Name(FileSys::Directory* directory, std::size_t index)
    {
        return directory->GetChild(index)->GetName().ToAnsi();
    }
    std::string Source(FileSys::Directory* directory, std::size_t index)
    {
        // Names change when items are renumbered, so the last part of the source path shows which
        // file stands behind a name. Without a slash, npos + 1 wraps to 0 and the whole path is
        // returned.
        const std::string path = directory->GetChild(index)->AsFile()->GetSourcePath().ToAnsi();
        return path.substr(path.rfind('/') + 1);
    }
    FileSys::File* Control(const char* name) { return vcd->GetControlDirectory()->FindFile(KString(name)); }

    // Members are destroyed in reverse order: the project goes first, while the sink it was given
    // and the scratch directory still exist.
    ScratchDir dir;
    CallBacks sink;
    std::unique_ptr<Projects::IProject> project;
    VCDProjectBase* vcd = nullptr;
    FileSysImage* image = nullptr;
};

// Packs two decimal digits into one byte, as sector headers hold them: 24 becomes 2 << 4 | 4 =
// 0x24. Right for 0 to 99.
std::uint8_t Bcd(unsigned v) { return static_cast<std::uint8_t>((v / 10) << 4 | v % 10); }

TEST_F(VideoCDProjectTest, NamesErasingAndRenumbering)
{
    for (bool videoCD : {true, false}) {
        SCOPED_TRACE(videoCD ? "Video CD" : "Super Video CD");
        Make(videoCD);
        EXPECT_EQ(0u, vcd->GetSize());
        // An MPEG file goes to the root or to SEGMENT, and must open.
        datatest::WriteFile(dir / "x.mpg", qlntest::PatternBytes(100, 1));
        // The file exists, so the refusal comes from the target directory; the next call has an
        // allowed directory but no file.
        EXPECT_EQ(Result::NotAllowed,
                  vcd->AddFile(vcd->GetControlDirectory(), KString((dir / "x.mpg").c_str()), KString(), 0));
        EXPECT_EQ(Result::FileNotOpened,
                  vcd->AddFile(vcd->GetRoot(), KString((dir / "missing.mpg").c_str()), KString(), 0));
        Place("a.mpg", 1000);
        Place("b.mpg", 2000);
        Place("c.mpg", 3000);
        Place("s1.mpg", 100, true);
        Place("s2.mpg", 200, true);
        FileSys::Directory* tracks = vcd->GetTrackDirectory();
        FileSys::Directory* segments = vcd->GetSegmentDirectory();
        ASSERT_NE(nullptr, tracks);
        EXPECT_EQ(videoCD ? "MPEGAV" : "MPEG2", tracks->GetName().ToAnsi());
        const std::string extension = videoCD ? "DAT" : "MPG";
        EXPECT_EQ("AVSEQ02." + extension, Name(tracks, 1));
        // Five files are placed but only the three tracks are counted. Segments are addressed from
        // 1000 on.
        EXPECT_EQ(3, vcd->GetMpegCount());

        // Track c (item 2) goes on to b (1); segment 2 (1001) returns to a
        // (0); a chooses c with key 1 and b with key 2.
        ASSERT_EQ(0, vcd->SetKeyHandler(2, 103, 1));
        ASSERT_EQ(0, vcd->SetKeyHandler(1001, 102, 0));
        ASSERT_EQ(0, vcd->SetKeyHandler(0, 1, 2));
        ASSERT_EQ(0, vcd->SetKeyHandler(0, 2, 1));

        // Erasing track 0 moves b from 1 to 0 and c from 2 to 1, so the previous target of c must
        // drop from 1 to 0. Segment numbers stay, and the return target of 1001 pointed at the
        // erased track.
        ASSERT_EQ(0, vcd->EraseMpegByIndex(0));
        ASSERT_EQ(2, vcd->GetMpegCount());
        EXPECT_EQ("AVSEQ01." + extension, Name(tracks, 0));
        EXPECT_EQ("b.mpg", Source(tracks, 0));
        EXPECT_EQ("AVSEQ02." + extension, Name(tracks, 1));
        EXPECT_EQ("c.mpg", Source(tracks, 1));
        EXPECT_EQ(Result::NotAllowed, vcd->EraseMpegByIndex(3));
        EXPECT_EQ(Result::NotAllowed, vcd->EraseMpegByIndex(-1));
        // The targets follow their items; a target on the erased item is gone.
        EXPECT_EQ(0, Projects::FindVCDAttributes(vcd->ResolveItem(1))->previousTarget);
        EXPECT_EQ(Projects::VCDAttributes::kNoTarget,
                  Projects::FindVCDAttributes(vcd->ResolveItem(1001))->returnTarget);

        // Segments close up in the same way: s2 becomes item 1000 and takes the first name, so
        // 1001 no longer exists.
        ASSERT_EQ(0, vcd->EraseMpegByIndex(1000));
        ASSERT_EQ(1u, segments->GetChildCount());
        EXPECT_EQ("ITEM0001.DAT", Name(segments, 0));
        EXPECT_EQ("s2.mpg", Source(segments, 0));
        EXPECT_EQ(Result::NotAllowed, vcd->EraseMpegByIndex(1001));
    }
}

TEST_F(VideoCDProjectTest, KeyAndTimeOutHandlers)
{
    Make(true);
    Place("a.mpg", 1000);
    Place("s.mpg", 100, true);
    // Only items 0 and 1000 exist here. The refused rows try keys 0, 100 and 105, a target that
    // does not exist and items that do not exist; the accepted rows link the track and the segment
    // both ways.
    const struct {
        int item, key, target, result;
    } cases[] = {
            {0, 0, 1000, Result::BadParameter},
            {0, 100, 1000, Result::BadParameter},
            {0, 105, 1000, Result::BadParameter},
            {0, 5, 1, Result::BadParameter},
            {1, 5, 0, Result::BadParameter},
            {1001, 5, 0, Result::BadParameter},
            {-1, 5, 0, Result::BadParameter},
            {0, 99, 1000, 0},
            {0, 104, 1000, 0},
            {1000, 1, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, vcd->SetKeyHandler(c.item, c.key, c.target)) << c.item << " " << c.key << " " << c.target;
    // Setting the same key twice is allowed, and the later target replaces the earlier one.
    ASSERT_EQ(0, vcd->SetKeyHandler(0, 5, 0));
    ASSERT_EQ(0, vcd->SetKeyHandler(0, 5, 1000));
    const Projects::VCDAttributes* a = Projects::FindVCDAttributes(vcd->ResolveItem(0));
    EXPECT_EQ(1000, a->selections.at(5));
    EXPECT_EQ(1000, a->nextTarget);

    EXPECT_EQ(Result::BadParameter, vcd->SetTimeOutHandler(0, 5, 2000));
    EXPECT_EQ(Result::BadParameter, vcd->SetTimeOutHandler(3, 5, 0));
    // The time is kept in its encoded form, so 70 seconds reads back as 61.
    ASSERT_EQ(0, vcd->SetTimeOutHandler(0, 70, 1000));
    EXPECT_EQ(61, a->waitTime);
    EXPECT_EQ(1000, a->timeOutTarget);

    // Up to 60 the code is the number of seconds; beyond that it is 60 + (s - 60) / 10, rounded
    // down: 61 gives 60, 70 gives 61, 2000 gives 254. Longer times and -1 end at 0xFE, while
    // 0xFFFF gives 0xFF, which means no limit.
    const int seconds[][2] = {{0, 0},      {60, 60},     {61, 60},   {70, 61},
                              {2000, 254}, {2001, 0xFE}, {-1, 0xFE}, {0xFFFF, 0xFF}};
    for (const auto& s : seconds)
        EXPECT_EQ(s[1], Projects::EncodePsdWaitTime(s[0])) << s[0];
}

// One track of 1000 sectors, no segments, no other files: the layout and
// the sectors of the burn items.
TEST_F(VideoCDProjectTest, OneTrackDiscAtOnceAndTrackAtOnce)
{
    Make(true);
    Place("a.mpg", kForm2Data * 1000, false, {1});

    SetWriteMethod(QLN_WRITE_DAO);
    ASSERT_EQ(0, vcd->Prepare(nullptr));
    // 150 sectors of first pregap, 300 of track 1, 150 of pregap before the MPEG track and its
    // 1075 sectors make 1675.
    EXPECT_EQ(1675u, vcd->GetDiscSectorCount());
    EXPECT_EQ(1675u * kRaw, vcd->GetSize());
    ASSERT_EQ(2u, vcd->GetTrackList().size());
    EXPECT_EQ(300u, vcd->GetTrackList()[0].sectors);
    // 30 sectors of front margin, the 1000 of the file and 45 behind them.
    EXPECT_EQ(1075u, vcd->GetTrackList()[1].sectors);
    EXPECT_EQ(150u, Control("INFO.VCD")->GetLocation());
    EXPECT_EQ(151u, Control("ENTRIES.VCD")->GetLocation());
    EXPECT_EQ(152u, Control("LOT.VCD")->GetLocation());
    EXPECT_EQ(184u, Control("PSD.VCD")->GetLocation());
    // One list without keys takes 24 bytes and the end list 8.
    EXPECT_EQ(32u, Control("PSD.VCD")->GetSize());
    EXPECT_EQ(450u, vcd->ResolveItem(0)->GetLocation());

    // From the pregap of track 1 (-150) to the end of the MPEG track.
    const std::vector<std::uint8_t> disc = ReadItems(kRaw);
    ASSERT_EQ(1675u * kRaw, disc.size());
    // The stream starts at LBA -150, so LBA 0 is its sector 150.
    auto sector = [&](std::size_t lba) { return disc.data() + (lba + 150) * kRaw; };
    // Covers both ends of each region. LBA 450 has t = 600, time 00:08:00, the same that ENTRIES
    // names below; the last sector, 1524, has t = 1674, time 00:22:24.
    for (std::size_t lba : {0u, 16u, 150u, 449u, 450u, 481u, 1524u}) {
        const std::size_t t = lba + 150;
        EXPECT_EQ(Bcd(t / 4500), sector(lba)[12]) << lba;
        EXPECT_EQ(Bcd(t / 75 % 60), sector(lba)[13]) << lba;
        EXPECT_EQ(Bcd(t % 75), sector(lba)[14]) << lba;
        EXPECT_EQ(2, sector(lba)[15]) << lba;
    }
    // Byte 18 is the XA submode: 0x08 data, 0x01 end of record, 0x80 end of file. For MPEG sectors
    // 0x20 is Form 2, 0x40 real time, 0x02 video and 0x04 audio, so a video pack reads 0x62 and an
    // audio pack 0x64.
    EXPECT_EQ(0x09, sector(16)[18]);
    EXPECT_EQ(0x89, sector(17)[18]);
    EXPECT_EQ(0x88, sector(150)[18]);                                         // INFO's only sector
    EXPECT_EQ(0, std::memcmp(sector(151) + 24 + 12, "\x02\x00\x08\x00", 4));  // ENTRIES: track 2 at 00:08:00
    EXPECT_EQ(0x60, sector(450)[18]);                                         // front margin
    EXPECT_EQ(0x62, sector(480)[18]);                                         // video pack
    EXPECT_EQ(0x0F, sector(480)[19]);
    EXPECT_EQ(0x64, sector(481)[18]);  // audio pack
    EXPECT_EQ(0x7F, sector(481)[19]);
    // The four subheader bytes are stored twice in a row, and both copies must agree.
    EXPECT_EQ(0, std::memcmp(sector(480) + 16, sector(480) + 20, 4));

    // Track at once puts the MPEG track two sectors later, at 452, and the disc count leaves out
    // the first pregap: 452 + 1075 = 1527. The 2332 bytes are the 8 of the subheader and the 2324
    // of Form 2 data.
    SetWriteMethod(QLN_WRITE_TAO);
    ASSERT_EQ(0, vcd->Prepare(nullptr));
    EXPECT_EQ(452u, vcd->ResolveItem(0)->GetLocation());
    EXPECT_EQ(1527u, vcd->GetDiscSectorCount());
    // Track 1 and the MPEG track without the recorder's pregap, 2332 bytes
    // a sector.
    EXPECT_EQ((300u + 1075u) * 2332u, ReadItems(2332).size());
}

TEST_F(VideoCDProjectTest, SegmentUnitsListsAndRefusals)
{
    Make(true);
    EXPECT_EQ(Result::NotAllowed, vcd->Prepare(nullptr)) << "no MPEG track";
    Place("a.mpg", kForm2Data * 10);
    // One sector more than a unit of 150, so the segment needs a second unit.
    Place("s.mpg", kForm2Data * 151, true);
    ASSERT_EQ(0, vcd->SetKeyHandler(0, 2, 1000));
    ASSERT_EQ(0, vcd->SetKeyHandler(0, 5, 0));
    SetWriteMethod(QLN_WRITE_DAO);
    ASSERT_EQ(0, vcd->Prepare(nullptr));
    const std::vector<std::uint8_t> disc = ReadItems(kRaw);
    // INFO.VCD stands at LBA 150, the stream begins 150 sectors earlier, and 24 skips to the user
    // data.
    const std::uint8_t* info = disc.data() + (150 + 150) * kRaw + 24;
    EXPECT_EQ(0, std::memcmp(info + 54, "\x00\x02\x18\x18\x00", 5)) << "two segment units";
    const FileSys::File* segment = vcd->ResolveItem(1000);
    EXPECT_EQ(0u, segment->GetLocation() % 75);
    // Two units of 150 sectors run exactly to the end of track 1, although the file fills only 151
    // of them.
    EXPECT_EQ(segment->GetLocation() + 300, vcd->GetTrackList()[0].sectors);

    // Lists: the segment (24 bytes, rounded from 20), then the track with
    // keys 2..5 (28 bytes, rounded to 32), then the end list.
    const std::uint8_t* psd = disc.data() + (184 + 150) * kRaw + 24;
    EXPECT_EQ(24u + 32u + 8u, Control("PSD.VCD")->GetSize());
    const std::uint8_t* track = psd + 24;
    // Byte 2 is the number of keys, 4, and byte 3 the first key, 2. memcmp with a length is needed
    // because the expected bytes contain zeros.
    EXPECT_EQ(0, std::memcmp(track, "\x18\x00\x04\x02\x00\x02", 6));
    EXPECT_EQ(0, std::memcmp(track + 6, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 12))
            << "no previous, next, return, default or time-out; wait for ever; one loop";
    // List offsets count in units of 8 bytes: the segment's list is at 0, and the track's own list
    // at byte 24 is offset 3. The gap between keys 2 and 5 has to be filled, since a key is found
    // by its place in the row.
    EXPECT_EQ(0, std::memcmp(track + 18, "\x00\x02\x00\x00\xFF\xFF\xFF\xFF\x00\x03", 10))
            << "play item 2; key 2 the segment's list, keys 3 and 4 none, key 5 its own list";
    // The end list follows at 24 + 32 = 56.
    EXPECT_EQ(0x1F, psd[56]);

    ASSERT_EQ(0, vcd->ClearAll());
    // A CD has at most 99 tracks and track 1 holds the file system, so 98 MPEG tracks is the
    // limit. Placing 99 succeeds; Prepare is what refuses.
    for (int i = 0; i < 99; ++i)
        Place("t" + std::to_string(i) + ".mpg", 1);
    EXPECT_EQ(Result::GeneralError, vcd->Prepare(nullptr)) << "99 MPEG tracks";
    ASSERT_EQ(0, vcd->EraseMpegByIndex(98));
    EXPECT_EQ(0, vcd->Prepare(nullptr)) << "98 MPEG tracks";
}

}  // namespace
