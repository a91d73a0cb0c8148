// The image-file drive over images of every format it reads: generated ones
// (testing/devices/image_fixtures.py), ISO images from xorriso and BIN/CUE
// images from vcdimager and cdrdao's toc2cue, read back through Read10 and
// ReadCD and compared with their source bytes, with the table of contents
// compared with cd-info's where it reads the format.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "devices/cd/CueSheetFile.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/image/ImageLayoutCache.h"
#include "devices/image/VDImageDevice.h"
#include "devices/media/DiscStructure.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/devices/ImageFixtures.h"
#include "testing/devices/SensePair.h"
#include "testing/support/CdPeers.h"
#include "testing/support/ScratchDir.h"

using namespace DrvLib;
using namespace qlntest;

namespace {

std::unique_ptr<VDImageDevice> Open(const std::string& path)
{
    return std::make_unique<VDImageDevice>(KString(path.c_str()), true);
}

int OpenError(const std::string& path)
{
    try {
        Open(path);
    } catch (const KException& e) {
        return e.GetCode();
    }
    return 0;
}

// Every sector of the track through Read10 (runs of 27) or ReadCD (runs of 13).
std::vector<uint8_t> ReadTrack(MMDevice& d, int32_t start, int32_t size, bool raw)
{
    std::vector<uint8_t> out;
    const uint32_t sector = raw ? 2352 : 2048;
    const int32_t run = raw ? 13 : 27;
    for (int32_t at = start; at < start + size; at += run) {
        const int32_t n = std::min(run, start + size - at);
        std::vector<uint8_t> buffer(size_t(n) * sector);
        CommandBuffer b(buffer.data(), static_cast<uint32_t>(buffer.size()));
        const bool ok =
                raw ? d.ReadCD(uint32_t(at), uint32_t(n), 0xF8, 0, &b) : d.Read10(uint32_t(at), uint16_t(n), &b);
        EXPECT_TRUE(ok) << (raw ? "ReadCD " : "Read10 ") << at;
        if (!ok)
            return out;
        out.insert(out.end(), buffer.begin(), buffer.end());
    }
    return out;
}

// The disc answers what the generator laid out, sector for sector.
void ExpectDrive(MMDevice& d, const std::string& dir)
{
    const FixtureLayout expected = ReadFixtureLayout(dir);
    ASSERT_FALSE(expected.tracks.empty());
    uint8_t info[kDiscInformationSize];
    ASSERT_TRUE(d.ReadDiscInformation(info));
    EXPECT_EQ(info[2], 0x0E);
    EXPECT_EQ(info[4], expected.sessions.size());
    EXPECT_EQ(info[5], expected.sessions.back().first);
    EXPECT_EQ(info[6], expected.sessions.back().second);
    std::vector<uint8_t> user, raw;
    for (size_t i = 0; i < expected.tracks.size(); ++i) {
        const FixtureTrack& t = expected.tracks[i];
        uint8_t record[kTrackInformationSize];
        ASSERT_TRUE(d.ReadTrackInformation(uint32_t(i + 1), record, 1));
        EXPECT_EQ(LoadHost32(record + 8), uint32_t(t.start)) << "track " << i + 1;
        EXPECT_EQ(LoadHost32(record + 24), uint32_t(t.size)) << "track " << i + 1;
        EXPECT_EQ(record[3], t.session) << "track " << i + 1;
        // The control nibble's data bit (a cue sheet's FLAGS set the others).
        EXPECT_EQ(record[5] & 0x04, t.audio ? 0 : 4) << "track " << i + 1;
        const std::vector<uint8_t> u = ReadTrack(d, t.start, t.size, false);
        const std::vector<uint8_t> r = ReadTrack(d, t.start, t.size, true);
        user.insert(user.end(), u.begin(), u.end());
        raw.insert(raw.end(), r.begin(), r.end());
    }
    EXPECT_TRUE(user == ReadFileBytes(dir + "/user.bin")) << "Read10 differs from the source";
    EXPECT_TRUE(raw == ReadFileBytes(dir + "/raw.bin")) << "ReadCD differs from the source";
    // The table of contents: every track start and the lead-out.
    std::vector<uint32_t> toc;
    ASSERT_EQ(ReadTOCEntries(d, &toc), 0);
    std::vector<uint32_t> starts;
    for (const FixtureTrack& t : expected.tracks)
        starts.push_back(uint32_t(t.start));
    starts.push_back(uint32_t(expected.tracks.back().start + expected.tracks.back().size));
    EXPECT_EQ(toc, starts);
    if (auto* drive = dynamic_cast<VDImageDevice*>(&d)) {
        for (const auto& [track, positions] : expected.indexes) {
            std::vector<int32_t> got;
            EXPECT_EQ(drive->GetIndexPositions(uint32_t(track), got), 0);
            EXPECT_EQ(got, positions) << "indexes of track " << track;
        }
    }
}

struct Format {
    const char* fixture;
    const char* image;
    uint8_t medium;
};

class GeneratedImage : public ::testing::TestWithParam<Format> {};

TEST_P(GeneratedImage, ReadsBackAsTheDiscItDescribes)
{
    ScratchDir scratch;
    const std::string dir = scratch.Path("fixture");
    ASSERT_TRUE(MakeFixture(GetParam().fixture, dir));
    // The factory opens an existing file as the drive, whatever the medium asked.
    std::unique_ptr<MMDevice> d(CreateImageDevice(KString((dir + "/" + GetParam().image).c_str()), true,
                                                  MediumType(MediumType::kDVDPlusRW), nullptr));
    ASSERT_NE(dynamic_cast<VDImageDevice*>(d.get()), nullptr);
    EXPECT_EQ(d->GetMediumType().GetCode(), GetParam().medium);
    ExpectDrive(*d, dir);
}

INSTANTIATE_TEST_SUITE_P(
        Formats, GeneratedImage,
        ::testing::Values(
                Format{"bincue", "disc.bin", MediumType::kCDR}, Format{"bincue", "disc.cue", MediumType::kCDR},
                Format{"bincue-split", "disc.cue", MediumType::kCDR}, Format{"ccd", "disc.img", MediumType::kCDR},
                Format{"nrg-dao", "disc.nrg", MediumType::kCDR}, Format{"nrg-tao", "disc.nrg", MediumType::kCDR},
                Format{"nrg-v1", "disc.nrg", MediumType::kCDR}, Format{"nrg-multi", "disc.nrg", MediumType::kCDR},
                Format{"cdi", "disc.cdi", MediumType::kCDR}, Format{"mds", "disc.mdf", MediumType::kCDR},
                Format{"mds-dvd", "disc.mdf", MediumType::kCDR}, Format{"pdi", "disc.pdi", MediumType::kCDR},
                Format{"pdi-scrambled", "disc.pdi", MediumType::kCDR}, Format{"pdi-2048", "disc.pdi", MediumType::kCDR},
                Format{"gi", "disc.gi", MediumType::kCDR}, Format{"b5i", "disc.b5i", MediumType::kCDR},
                Format{"b5i-2352", "disc.b5i", MediumType::kCDR}, Format{"b6i-2048", "disc.b6i", MediumType::kCDR},
                Format{"dmg", "disc.dmg", MediumType::kCDR}),
        [](const auto& info) {
            std::string name = std::string(info.param.fixture) + "_" + info.param.image;
            std::replace(name.begin(), name.end(), '-', '_');
            std::replace(name.begin(), name.end(), '.', '_');
            return name;
        });

std::map<int, uint32_t> DriveTracks(MMDevice& d)
{
    std::vector<uint32_t> toc;
    EXPECT_EQ(ReadTOCEntries(d, &toc), 0);
    std::map<int, uint32_t> tracks;
    for (size_t i = 0; i < toc.size(); ++i)
        tracks[i + 1 == toc.size() ? 170 : int(i + 1)] = toc[i];
    return tracks;
}

TEST(ImageFileDrive, TableOfContentsAgreesWithCdInfo)
{
    QLN_REQUIRE_TOOLS("cd-info", "toc2cue");
    ScratchDir scratch;
    ASSERT_TRUE(MakeFixture("nrg-dao", scratch.Path("nrg")));
    EXPECT_EQ(DriveTracks(*Open(scratch.Path("nrg/disc.nrg"))),
              qlntest::CdInfoStarts<uint32_t>("--nrg-file", scratch.Path("nrg/disc.nrg")));

    // cdrdao's toc2cue over a BIN with a data track and audio with a pregap.
    const std::string dir = scratch.Path("toc");
    ASSERT_TRUE(MakeFixture("bincue", dir));
    std::filesystem::remove(dir + "/disc.cue");
    scratch.Write("toc/t.toc", "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"disc.bin\" 00:04:00\nTRACK AUDIO\n"
                               "FILE \"disc.bin\" #705600 0 00:09:00\nSTART 00:02:00\nINDEX 00:04:00\n"
                               "TRACK AUDIO\nFILE \"disc.bin\" #2293200 0 00:05:25\n");
    ASSERT_TRUE(RunToolOkIn(dir, {"toc2cue", "t.toc", "disc.cue"}).Ok());
    std::unique_ptr<VDImageDevice> d = Open(dir + "/disc.bin");
    const std::map<int, uint32_t> expected{{1, 0}, {2, 450}, {3, 975}, {170, 1375}};
    EXPECT_EQ(DriveTracks(*d), expected);
    EXPECT_EQ(qlntest::CdInfoStarts<uint32_t>("--cue-file", dir + "/disc.cue"), expected);
    std::vector<int32_t> indexes;
    EXPECT_EQ(d->GetIndexPositions(2, indexes), 0);
    EXPECT_EQ(indexes, (std::vector<int32_t>{300, 450}));
    const std::vector<uint8_t> bin = ReadFileBytes(dir + "/disc.bin");
    const std::vector<uint8_t> raw = ReadTrack(*d, 0, 1375, true);
    EXPECT_TRUE(raw == bin);
}

// An ISO image from xorriso, plain and wrapped in 2352- and 2336-byte raw
// sectors, reads back equal to the ISO; whole sectors composed from the
// plain image equal the Mode 1 raw image.
TEST(ImageFileDrive, XorrisoImageAndItsRawWrappings)
{
    QLN_REQUIRE_TOOLS("xorriso", "cd-info");
    ScratchDir scratch;
    std::filesystem::create_directories(scratch.Path("tree/sub"));
    scratch.Write("tree/a.txt", std::string(5000, 'a'));
    scratch.Write("tree/sub/b.bin", std::string(70000, 'b'));
    const std::string iso = scratch.Path("x.iso");
    ASSERT_TRUE(RunToolOk({"xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-o", iso, scratch.Path("tree")}).Ok());
    const std::vector<uint8_t> source = ReadFileBytes(iso);
    const int32_t sectors = int32_t(source.size() / 2048);

    // The extension is compared without regard to case.
    std::filesystem::copy_file(iso, scratch.Path("X.ISO"));
    std::unique_ptr<VDImageDevice> plain = Open(scratch.Path("X.ISO"));
    EXPECT_TRUE(ReadTrack(*plain, 0, sectors, false) == source);
    const std::vector<uint8_t> composed = ReadTrack(*plain, 0, sectors, true);
    for (const char* form : {"iso-2352-mode1", "iso-2352-mode2", "iso-2336"}) {
        SCOPED_TRACE(form);
        const std::string dir = scratch.Path(form);
        ASSERT_TRUE(MakeFixture(form, dir, iso));
        std::unique_ptr<VDImageDevice> wrapped = Open(dir + "/disc.iso");
        EXPECT_EQ(DriveTracks(*wrapped), DriveTracks(*plain));
        EXPECT_TRUE(ReadTrack(*wrapped, 0, sectors, false) == source);
        if (std::string(form) != "iso-2352-mode1")
            continue;
        EXPECT_TRUE(composed == ReadFileBytes(dir + "/disc.iso"));
        // cd-info over a cue sheet naming the raw image as one MODE1/2352
        // track (it reads the data of x.cue from x.bin).
        std::filesystem::copy_file(dir + "/disc.iso", scratch.Path("x.bin"));
        scratch.Write("x.cue", "FILE \"x.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
        EXPECT_EQ(DriveTracks(*plain), qlntest::CdInfoStarts<uint32_t>("--cue-file", scratch.Path("x.cue")));
    }
}

// A Video CD from vcdimager: two MODE2/2352 tracks whose sectors come back
// as they are in the BIN, with cd-info's table of contents.
TEST(ImageFileDrive, VcdimagerBinCue)
{
    QLN_REQUIRE_TOOLS("vcdimager", "ffmpeg", "cd-info");
    ScratchDir scratch;
    const std::string dir = scratch.Path().string();
    ASSERT_TRUE(RunToolOkIn(dir, Words("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=d=1:s=352x288 "
                                       "-target pal-vcd t.mpg"))
                        .Ok());
    ASSERT_TRUE(RunToolOkIn(dir, Words("vcdimager -t vcd2 -c v.cue -b v.bin t.mpg")).Ok());
    std::unique_ptr<VDImageDevice> d = Open(scratch.Path("v.bin"));
    const std::map<int, uint32_t> tracks = DriveTracks(*d);
    EXPECT_EQ(tracks, qlntest::CdInfoStarts<uint32_t>("--cue-file", scratch.Path("v.cue")));
    const std::vector<uint8_t> bin = ReadFileBytes(scratch.Path("v.bin"));
    const uint32_t end = tracks.at(170);
    EXPECT_TRUE(ReadTrack(*d, 0, int32_t(end), true) == bin);
    std::vector<uint8_t> sector(2048);
    CommandBuffer b(sector.data(), 2048);
    ASSERT_TRUE(d->Read10(16, 1, &b));
    EXPECT_EQ(std::string(sector.begin() + 1, sector.begin() + 6), "CD001");
    EXPECT_EQ(d->GetMediumType().GetCode(), MediumType::kCDR);
}

// Damaged or foreign files fail to open with the result codes of the drive.
TEST(ImageFileDrive, RefusesWhatItCannotRead)
{
    ScratchDir scratch;
    ASSERT_TRUE(MakeFixture("nrg-dao", scratch.Path("n")));
    ASSERT_TRUE(MakeFixture("ccd", scratch.Path("c")));
    ASSERT_TRUE(MakeFixture("cdi", scratch.Path("i")));
    ASSERT_TRUE(MakeFixture("mds", scratch.Path("m")));
    ASSERT_TRUE(MakeFixture("bincue", scratch.Path("b")));
    auto cut = [&](const std::string& path, size_t keep) {
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        bytes.resize(keep);
        scratch.Write(path.substr(scratch.Path("").size()), std::string(bytes.begin(), bytes.end()));
    };
    auto edit = [&](const std::string& path, const std::string& from, const std::string& to) {
        std::string text = ScratchDir::ReadAll(path);
        text.replace(text.find(from), from.size(), to);
        scratch.Write(path.substr(scratch.Path("").size()), text);
    };
    scratch.Write("plain.txt", "not an image");
    scratch.Write("noext", std::string(4096, 0));
    EXPECT_EQ(OpenError(scratch.Path("plain.txt")), 15);
    EXPECT_EQ(OpenError(scratch.Path("noext")), 15);
    EXPECT_EQ(OpenError(scratch.Path("missing.iso")), 16);
    scratch.Write("tiny.iso", "7 bytes");
    EXPECT_EQ(OpenError(scratch.Path("tiny.iso")), 15);
    scratch.Write("plain.pdi", std::string(40000, 0));
    EXPECT_EQ(OpenError(scratch.Path("plain.pdi")), 15);

    // Truncated data: the descriptors promise more sectors than the file has.
    const std::string img = scratch.Path("c/disc.img");
    cut(img, ReadFileBytes(img).size() - 2352);
    EXPECT_EQ(OpenError(img), 15);
    const std::string mdf = scratch.Path("m/disc.mdf");
    cut(mdf, ReadFileBytes(mdf).size() - 100);
    EXPECT_EQ(OpenError(mdf), 15);
    // Descriptors cut short, or pointing outside the file.
    const std::string nrg = scratch.Path("n/disc.nrg");
    std::vector<uint8_t> bytes = ReadFileBytes(nrg);
    cut(nrg, bytes.size() - 13);
    EXPECT_EQ(OpenError(nrg), 15);
    const std::string cdi = scratch.Path("i/disc.cdi");
    cut(cdi, ReadFileBytes(cdi).size() - 30);
    EXPECT_EQ(OpenError(cdi), 15);
    // A cue sheet's own errors reach the caller with the parser's codes.
    const std::string cue = scratch.Path("b/disc.cue");
    const std::string good = ScratchDir::ReadAll(cue);
    edit(cue, "INDEX 02", "INDEX 04");
    EXPECT_EQ(OpenError(scratch.Path("b/disc.bin")), 158);
    scratch.Write("b/disc.cue", good);
    edit(cue, "disc.bin", "other.bin");
    EXPECT_EQ(OpenError(scratch.Path("b/disc.bin")), 18);
    scratch.Write("b/disc.cue", good);
    edit(cue, "INDEX 01 00:13:00", "INDEX 01 00:05:00");  // track 3 before track 2
    EXPECT_EQ(OpenError(scratch.Path("b/disc.bin")), 158);
    scratch.Write("b/disc.cue", good);
    edit(cue, "MODE1/2352", "MODE9/2352");
    EXPECT_EQ(OpenError(scratch.Path("b/disc.bin")), 158);
    scratch.Write("b/disc.cue", good);
    edit(cue, "\"Last one\"", "\"Last one");
    EXPECT_EQ(OpenError(scratch.Path("b/disc.bin")), 157);
    // A BIN without its cue sheet is one probed track.
    std::filesystem::remove(cue);
    std::unique_ptr<VDImageDevice> probed = Open(scratch.Path("b/disc.bin"));
    ASSERT_EQ(probed->GetLayout().tracks.size(), 1u);
    EXPECT_EQ(probed->GetLayout().tracks[0].leadingBytes, 16);
    EXPECT_EQ(probed->GetLayout().tracks[0].size, 1375);
}

// A cue sheet names its data files: one or several, with names of their own,
// relative to its folder (a name that leaves the folder is the sheet's
// author's choice). The drive opens for the BIN path the host names when
// only the cue sheet beside it is there, agrees with cdrdao's reading, reads
// a pregap a file holds in front of its track there, and refuses a FILE
// that is no regular file.
TEST(ImageFileDrive, ACueSheetNamesItsDataFiles)
{
    QLN_REQUIRE_TOOLS("cdrdao");
    ScratchDir scratch;
    const std::string dir = scratch.Path("split");
    ASSERT_TRUE(MakeFixture("bincue-split", dir));
    std::unique_ptr<MMDevice> d(
            CreateImageDevice(KString((dir + "/disc.bin").c_str()), true, MediumType(MediumType::kCDR), nullptr));
    ASSERT_NE(dynamic_cast<VDImageDevice*>(d.get()), nullptr);
    ExpectDrive(*d, dir);
    // The 150 frames in front of track 2's INDEX 01 in its file.
    const std::vector<uint8_t> file = ReadFileBytes(dir + "/audio/t2.bin");
    const std::vector<uint8_t> held = ReadTrack(*d, 300, 150, true);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), file.begin()) && held.size() == 150u * 2352);
    // Opened again, the drive takes the kept description and reads from the
    // same data files.
    const uint64_t stored = ImageLayoutCache::Instance().StoredCount();
    std::unique_ptr<MMDevice> again(
            CreateImageDevice(KString((dir + "/disc.bin").c_str()), true, MediumType(MediumType::kCDR), nullptr));
    EXPECT_EQ(ReadTrack(*again, 300, 150, true), held);
    EXPECT_EQ(ImageLayoutCache::Instance().StoredCount(), stored);

    // cdrdao takes no byte-order mark: it reads a copy without one.
    const std::string text = ScratchDir::ReadAll(dir + "/disc.cue");
    ASSERT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0);
    scratch.Write("split/plain.cue", text.substr(3));
    const std::string toc = RunToolOkIn(dir, {"cdrdao", "show-toc", "plain.cue"}).Output();
    std::map<int, uint32_t> starts;
    const std::regex row(R"(START\s+\d\d:\d\d:\d\d\(\s*(\d+)\))");
    int number = 0;
    for (auto it = std::sregex_iterator(toc.begin(), toc.end(), row); it != std::sregex_iterator(); ++it)
        starts[++number] = uint32_t(std::stoul((*it)[1]));
    std::map<int, uint32_t> ours = DriveTracks(*d);
    ours.erase(170);
    EXPECT_EQ(ours, starts) << toc;

    // A sheet in another folder reaching the files through "..".
    std::string moved = text.substr(3);
    for (const char* name : {"data 1.bin", "audio/t2.bin", "last.bin"}) {
        const size_t at = moved.find(name);
        moved.replace(at, std::strlen(name), std::string("../") + name);
    }
    scratch.Write("split/sheets/moved.cue", moved);
    std::unique_ptr<VDImageDevice> other = Open(dir + "/sheets/moved.cue");
    EXPECT_EQ(DriveTracks(*other), DriveTracks(*d));

    // A FILE that names a folder or a named pipe is not found; a sheet that
    // names itself holds no sectors.
    std::string folder = text.substr(3);
    folder.replace(folder.find("last.bin"), 8, "audio");
    scratch.Write("split/folder.cue", folder);
    EXPECT_EQ(OpenError(dir + "/folder.cue"), 18);
    ASSERT_EQ(mkfifo((dir + "/pipe.bin").c_str(), 0600), 0);
    std::string pipe = text.substr(3);
    pipe.replace(pipe.find("last.bin"), 8, "pipe.bin");
    scratch.Write("split/pipe.cue", pipe);
    EXPECT_EQ(OpenError(dir + "/pipe.cue"), 18);
    scratch.Write("split/self.cue", "FILE \"self.cue\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    EXPECT_EQ(OpenError(dir + "/self.cue"), 15);
}

// Reads at and past the edges of the disc, and the records of a drive that
// nothing may write to.
TEST(ImageFileDrive, EdgesOfTheDisc)
{
    ScratchDir scratch;
    ASSERT_TRUE(MakeFixture("ccd", scratch.Path("c")));
    std::unique_ptr<VDImageDevice> d = Open(scratch.Path("c/disc.img"));
    std::vector<uint8_t> buffer(32 * 2352, 0xEE);
    CommandBuffer b(buffer.data(), 32 * 2048);
    // 10 sectors before the end of the last track: zeros and 20h/00h.
    EXPECT_FALSE(d->Read10(11700 + 200 - 10, 32, &b));
    EXPECT_EQ(qlntest::SensePair(*d), std::make_pair(0x20, 0));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 32 * 2048, [](uint8_t v) { return v == 0; }));
    // Between the sessions no track holds the address.
    EXPECT_FALSE(d->Read10(5000, 1, &b));
    CommandBuffer raw(buffer.data(), 2352);
    EXPECT_FALSE(d->ReadCD(5000, 1, 0xF8, 0, &raw));
    EXPECT_EQ(qlntest::SensePair(*d), std::make_pair(0x21, 0));
    EXPECT_FALSE(d->ReadCD(0, 2, 0xF8, 0, &raw));  // no room for the second sector
    EXPECT_EQ(qlntest::SensePair(*d), std::make_pair(0x24, 0));
    EXPECT_FALSE(d->ReadCD(0, 1, 0x40, 0, &raw));
    EXPECT_EQ(d->GetSenseData()[2], 0x05);
    CommandBuffer user(buffer.data(), 2048);
    ASSERT_TRUE(d->ReadCD(0, 1, 0x10, 0, &user));
    EXPECT_EQ(user.transferred, 2048u);
    // Multisession addresses are kept; the capacity ends with the last session.
    uint32_t last = 0, block = 0;
    ASSERT_TRUE(d->ReadCapacity(&last, &block));
    EXPECT_EQ(last, 11899u);
    EXPECT_EQ(block, 2048u);
    uint8_t toc[12] = {};
    CommandBuffer t(toc, sizeof toc);
    ASSERT_TRUE(d->ReadTOC(1, &t, 0, false, 0));
    EXPECT_EQ(toc[3], 2);
    EXPECT_EQ(toc[6], 2);
    EXPECT_EQ(LoadBE32(toc + 8), 11700u);
    // Read-only: the image survives every attempt to change it.
    const std::vector<uint8_t> before = ReadFileBytes(scratch.Path("c/disc.img"));
    EXPECT_FALSE(d->Write10(0, 1, &b));
    EXPECT_FALSE(d->Blank(1));
    EXPECT_TRUE(d->TestUnitReady(1000));
    EXPECT_TRUE(ReadFileBytes(scratch.Path("c/disc.img")) == before);
    int count = 0;
    EXPECT_EQ(d->GetIndexCount(0, count), 1);
    EXPECT_EQ(d->GetIndexCount(3, count), 1);
    EXPECT_EQ(d->GetIndexCount(2, count), 0);
    EXPECT_EQ(count, 2);
}

// A sparse ISO image over 4 GiB: a DVD whose last sectors read back.
TEST(ImageFileDrive, ImagesOver4GiB)
{
    ScratchDir scratch;
    const std::string path = scratch.Path("big.iso");
    const uint64_t sectors = (5ull << 30) / 2048;
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<char> tail(2048, 'z');
        out.seekp(std::streamoff((sectors - 1) * 2048));
        out.write(tail.data(), 2048);
    }
    std::unique_ptr<VDImageDevice> d = Open(path);
    EXPECT_EQ(d->GetMediumType().GetCode(), MediumType::kDVDR);
    uint32_t last = 0;
    ASSERT_TRUE(d->ReadCapacity(&last, nullptr));
    EXPECT_EQ(last, sectors - 1);
    std::vector<uint8_t> buffer(2 * 2048);
    CommandBuffer b(buffer.data(), 2048);
    ASSERT_TRUE(d->Read10(uint32_t(sectors - 1), 1, &b));
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_FALSE(d->Read10(uint32_t(sectors - 1), 2, &b));
}

}  // namespace
