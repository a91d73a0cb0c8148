// Media information of real images served by the emulated recorder through
// the pass-through transport, checked against outside tools: cd-info for CD
// layouts, isoinfo for the ISO 9660 volume end, udfinfo for the UDF
// partition end, libdiscid for the CD database identifier.
#include "devices/media/DiscIdentity.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/FreedbDiscId.h"
#include "devices/media/MediaInfo.h"
#include "devices/media/MediumCapacity.h"
#include "devices/media/VolumeEnd.h"
#include "devices/media/WriteParameters.h"
#include "devices/tests/TransportRig.h"
#include "foundation/ResultCode.h"
#include "testing/CdSectorCoder.h"
#include "testing/MediumImage.h"
#include "testing/support/CdPeers.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/TestText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace DrvLib;
using qlntest::RunTool;

namespace {

// One track of a generated BIN/CUE: its kind and where its indexes start.
struct CueTrack {
    const char* mode;  // "AUDIO", "MODE1/2352", "MODE2/2352" (Form 1 sectors)
    int32_t index0;    // -1: none
    int32_t index1;
};

// One test disc: what goes into the BIN and CUE, and the answers the library must give for it. The
// formats need one entry for each track, in track order, because the test indexes them alongside
// the tracks.
struct CdLayout {
    const char* name;
    std::vector<CueTrack> tracks;
    int32_t frames;            // length of the BIN
    int8_t kind;               // ClassifyDisc
    std::vector<int> formats;  // GetTrackFormat of each track
};

// Writes name.bin and name.cue; data tracks get real sector headers.
std::string WriteBinCue(const ScratchDir& dir, const CdLayout& layout)
{
    const std::string bin = dir.Path(std::string(layout.name) + ".bin");
    const std::string cuePath = dir.Path(std::string(layout.name) + ".cue");
    std::ofstream out(bin, std::ios::binary);
    std::ofstream cue(cuePath);
    // The CUE names the BIN without a folder, so both files must lie in the same directory.
    cue << "FILE \"" << layout.name << ".bin\" BINARY\n";
    std::vector<uint8_t> sector(2352), user(2048, 0x5A);
    const uint8_t subheader[4] = {0, 0, 0x08, 0};  // data, Form 1
    for (size_t t = 0; t < layout.tracks.size(); ++t) {
        const CueTrack& track = layout.tracks[t];
        cue << "  TRACK " << (t < 9 ? "0" : "") << t + 1 << " " << track.mode << "\n";
        if (track.index0 >= 0)
            cue << "    INDEX 00 " << qlntest::Msf(track.index0) << "\n";
        cue << "    INDEX 01 " << qlntest::Msf(track.index1) << "\n";
        // A track's sectors run up to INDEX 01 of the next track, so a pregap is written in the
        // mode of the track before it. In the mixed layout, sectors 1000 to 1149 are Mode 1
        // although the CUE lists them under audio track 2.
        const int32_t end = t + 1 < layout.tracks.size() ? layout.tracks[t + 1].index1 : layout.frames;
        for (int32_t lba = track.index1; lba < end; ++lba) {
            // An audio sector is filled with the low byte of its address, so neighbouring sectors
            // differ.
            if (std::string(track.mode) == "AUDIO")
                std::fill(sector.begin(), sector.end(), static_cast<uint8_t>(lba));
            else if (std::string(track.mode) == "MODE1/2352")
                Testing::CdSectorCoder::EncodeMode1(lba, user.data(), sector.data());
            else
                Testing::CdSectorCoder::EncodeMode2Form1(lba, subheader, user.data(), sector.data());
            // The sector goes to its absolute place in the BIN. Sectors before the first INDEX 01
            // are skipped over and read back as zeros; the audio layout has 70 of them. The
            // address is widened before the multiplication, so the byte offset is not limited to
            // 32 bits.
            out.seekp(static_cast<std::streamoff>(lba) * 2352);
            out.write(reinterpret_cast<const char*>(sector.data()), 2352);
        }
    }
    // Both streams are closed as the function returns, so the caller finds complete files on disk.
    return cuePath;
}

const std::vector<CdLayout>& CdLayouts()
{
    // Built once and shared, and other tests pick entries by position: the audio layout must stay
    // first and the mixed one second. In the formats, 0 stands for audio, 1 for Mode 1 and 3 for
    // Mode 2 Form 1.
    static const std::vector<CdLayout> layouts = {
            {"audio",
             {{"AUDIO", 0, 70}, {"AUDIO", -1, 2000}, {"AUDIO", 3900, 4000}},
             6000,
             DiscKind::kAudioCD,
             {0, 0, 0}},
            {"mixed",
             {{"MODE1/2352", -1, 0}, {"AUDIO", 1000, 1150}, {"AUDIO", -1, 2250}},
             3000,
             DiscKind::kMixedMode,
             {1, 0, 0}},
            {"mode1", {{"MODE1/2352", -1, 0}}, 1200, DiscKind::kCDMode1, {1}},
            {"mode2", {{"MODE2/2352", -1, 0}}, 900, DiscKind::kCDMode2, {3}},
    };
    return layouts;
}

TEST(MediaInfoOfImages, CDLayoutsAgreeWithCdInfo)
{
    QLN_REQUIRE_TOOLS("cd-info");
    ScratchDir dir;
    for (const CdLayout& layout : CdLayouts()) {
        SCOPED_TRACE(layout.name);
        const std::string cue = WriteBinCue(dir, layout);
        const std::vector<qlntest::CdInfoTrack> expected = qlntest::CdInfoTracks("--cue-file", cue);
        ASSERT_EQ(layout.tracks.size() + 1, expected.size());  // and the lead-out

        // Each layout gets its own recorder and device, so no medium or cached answer carries over
        // from the one before.
        qlntest::TransportRig rig(qlntest::Transport::PassThrough);
        std::string error;
        auto medium = Testing::MediumImage::LoadBinCue(cue, Testing::MediumKind::CdRom, &error);
        ASSERT_NE(nullptr, medium) << error;
        rig.recorder->InsertMedium(std::move(medium));
        MMDevice& d = *rig.device;

        MediaInfo info;
        ASSERT_EQ(0, GetMediaInfo(d, &info));
        EXPECT_EQ(1, info.firstTrack);
        EXPECT_EQ(static_cast<int>(layout.tracks.size()), info.lastTrack);
        EXPECT_EQ(1, info.lastSession);
        // Status 2 is a complete disc. The tests further down meet the other two: 0 for an empty
        // disc and 1 for one that can still be added to.
        EXPECT_EQ(2, info.discStatus);
        EXPECT_EQ(layout.kind, info.discKind);
        EXPECT_EQ(0u, info.freeSectors);  // a closed disc has no room, whatever its last track's size
        EXPECT_EQ(static_cast<int>(layout.tracks.size()), GetLastTrackNumber(d));
        EXPECT_EQ(1, GetSessionCount(d));

        std::vector<uint32_t> toc;
        ASSERT_EQ(0, ReadTOCEntries(d, &toc));
        // The TOC entries are bare start addresses with the lead-out last, so there is one more
        // than there are tracks.
        ASSERT_EQ(expected.size(), toc.size());
        for (size_t i = 0; i < layout.tracks.size(); ++i) {
            SCOPED_TRACE(i + 1);
            TrackInfo track;
            ASSERT_EQ(0, GetTrackInfo(d, static_cast<int16_t>(i + 1), &track, TrackInfoFlags::kMode));
            EXPECT_EQ(static_cast<uint32_t>(expected[i].lsn), track.startSector);
            // A track ends where the next entry starts, and the lead-out entry serves the last
            // track. Track 2 of the audio layout gets 4000 - 2000 = 2000 sectors, which includes
            // the pregap of track 3.
            EXPECT_EQ(static_cast<uint32_t>(expected[i + 1].lsn), track.startSector + track.size);
            EXPECT_EQ(expected[i].kind == "audio", track.mode == kTrackModeAudio);
            EXPECT_EQ(static_cast<uint32_t>(expected[i].lsn), toc[i]);
            int format = -1;
            EXPECT_EQ(0, GetTrackFormat(d, static_cast<int16_t>(i + 1), &format));
            EXPECT_EQ(layout.formats[i], format);
        }
        EXPECT_EQ(static_cast<uint32_t>(expected.back().lsn), toc.back());

        SessionInfo session;
        ASSERT_EQ(0, GetSessionInfo(d, 1, &session));
        EXPECT_EQ(1u, uint32_t(session.isLastSession));
        EXPECT_EQ(static_cast<uint32_t>(expected.front().lsn), uint32_t(session.startSector));
        EXPECT_EQ(1u, uint32_t(session.firstTrack));
        EXPECT_EQ(layout.tracks.size(), uint32_t(session.lastTrack));
        // The session is measured from the start of its first track, not from sector 0: 6000 - 70
        // = 5930 sectors in the audio layout.
        EXPECT_EQ(static_cast<uint32_t>(expected.back().lsn - expected.front().lsn), uint32_t(session.size));
        EXPECT_EQ(4, GetSessionInfo(d, 2, &session));  // the session after the last: empty
        // Only the number directly after the last session gives 4. Session 0 and numbers further
        // out give 2, so callers can tell an empty session from a wrong number.
        EXPECT_EQ(2, GetSessionInfo(d, 3, &session));
        EXPECT_EQ(2, GetSessionInfo(d, 0, &session));
    }
}

TEST(FreedbDiscId, AgreesWithLibdiscid)
{
    QLN_REQUIRE_PYTHON_MODULES("libdiscid");
    std::vector<std::pair<std::vector<uint32_t>, uint32_t>> tocs = {
            {{70, 20000, 40000}, 74855},  // first track not on a whole second
            {{0}, 1000},
            {{0, 14672, 27060, 42900, 58120, 70710}, 217470},
            {{32, 33, 34}, 35},      // tracks of one frame
            {{182, 30000}, 359849},  // a full 80-minute disc
    };
    std::vector<uint32_t> many;
    // 99 tracks are the most a CD can have. Their digit sums add up to far more than 255, so the
    // modulo in the top byte of the identifier takes part here.
    for (uint32_t i = 0; i < 99; ++i)
        many.push_back(i * 1234 + 11);
    tocs.emplace_back(many, 99 * 1234 + 500);
    for (const auto& [starts, leadOut] : tocs) {
        char id[16];
        // Eight digits with leading zeros are needed for the text comparison: the tracks at 32, 33
        // and 34 all start in second 2 and end in it, which gives 06000003.
        std::snprintf(id, sizeof(id), "%08x", FreedbDiscId(starts, leadOut));
        EXPECT_EQ(qlntest::LibdiscidFreedbId({starts.begin(), starts.end()}, leadOut, 150), id)
                << "first " << starts.front() << " lead-out " << leadOut;
    }
    // With 150 added, the tracks start in seconds 2, 268 and 535, whose digits sum to 2 + 16 + 13
    // = 31 = 0x1f. The lead-out is in second 1000, and 1000 - 2 = 998 = 0x03e6. The last byte is
    // the track count. Each address must be cut to whole seconds before the subtraction: (75005 -
    // 220) / 75 would give 997.
    EXPECT_EQ(0x1f03e603u, FreedbDiscId({70, 20000, 40000}, 74855));
}

TEST(FreedbDiscId, OfAnAudioCDInTheRecorder)
{
    QLN_REQUIRE_PYTHON_MODULES("libdiscid");
    ScratchDir dir;
    const CdLayout& audio = CdLayouts().front();
    const std::string cue = WriteBinCue(dir, audio);
    qlntest::TransportRig rig(qlntest::Transport::AspiVariant1);
    rig.recorder->InsertMedium(Testing::MediumImage::LoadBinCue(cue, Testing::MediumKind::CdRom));
    KString id;
    ASSERT_EQ(0, ComputeFreedbDiscId(*rig.device, &id));
    // The starts and the lead-out are those of the audio layout written out by hand, so a change
    // to that layout must be made here too.
    EXPECT_EQ(KString(qlntest::LibdiscidFreedbId({70, 2000, 4000}, 6000, 150).c_str()), id);
    EXPECT_EQ(KString("03"), id.Right(2));  // the number of tracks
}

// A loaded DVD/BD image in the recorder.
struct ImageRig {
    qlntest::TransportRig rig{qlntest::Transport::PassThrough};
    ImageRig(const std::string& path, Testing::MediumKind kind)
    {
        std::string error;
        auto medium = Testing::MediumImage::LoadIso(path, kind, &error);
        // The ASSERT macros return from the function and cannot be used in a constructor. A failed
        // load is therefore recorded with EXPECT and the recorder stays empty, so the queries that
        // follow fail as well instead of working on a null medium.
        EXPECT_NE(nullptr, medium) << error;
        if (medium)
            rig.recorder->InsertMedium(std::move(medium));
    }
    MMDevice& Device() { return *rig.device; }
};

TEST(MediaInfoOfImages, ISOVolumeEndIsTheVolumeSizeIsoinfoReads)
{
    QLN_REQUIRE_TOOLS("genisoimage", "isoinfo");
    ScratchDir dir;
    dir.MakeDir("files");
    dir.Write("files/a.txt", std::string(300000, 'a'));
    const std::string iso = dir.Path("x.iso");
    const qlntest::ToolRun made = RunTool({"genisoimage", "-quiet", "-R", "-J", "-o", iso, dir.Path("files")});
    ASSERT_EQ(0, made.status) << made.Output();
    // Room behind the volume, as on a rewritable disc that holds more.
    std::filesystem::resize_file(iso, std::filesystem::file_size(iso) + 2048 * 500);
    std::smatch m;
    // The match results point into this string, so it must stay alive until the number has been
    // taken out of them.
    const std::string text = RunTool({"isoinfo", "-d", "-i", iso}).out;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("Volume size is: (\\d+)"))) << text;
    const uint32_t expected = static_cast<uint32_t>(std::stoul(m[1]));

    ImageRig image(iso, Testing::MediumKind::DvdPlusRw);
    uint32_t end = 0;
    EXPECT_EQ(0, GetISOVolumeEnd(image.Device(), &end));
    // The image now goes on for 500 sectors behind the volume, so an answer taken from the size of
    // the medium would be 500 too high.
    EXPECT_EQ(expected, end);
    // Cleared so that the second query cannot pass on the value left by the first.
    end = 0;
    EXPECT_EQ(0, GetExistingVolumeEnd(image.Device(), &end));
    EXPECT_EQ(expected, end);
    EXPECT_FALSE(IsDiscBlank(image.Device()));
    uint32_t address = 0;
    // On this rewritable medium the next address is the end of the existing volume, so new data
    // would go directly behind it and not over it.
    EXPECT_EQ(0, GetNextWritableAddress(image.Device(), &address, nullptr));
    EXPECT_EQ(expected, address);
}

// mkudffs image; swapped: the partition descriptor and the one two places
// behind it trade sectors in both sequences (tag locations and checksums
// mended), so that it is no longer the third descriptor.
std::string MakeUdfImage(const ScratchDir& dir, const char* mediaType, bool swapped)
{
    const std::string path = dir.Path(std::string("udf-") + mediaType + (swapped ? "-swapped" : "") + ".img");
    {
        // Creates the file, or empties one left from an earlier call with the same arguments,
        // because resize_file needs an existing file. The stream is a temporary and is closed
        // again at the end of the statement.
        std::ofstream(path, std::ios::binary);
    }
    std::filesystem::resize_file(path, 30u << 20);
    qlntest::RunToolOk({"mkudffs", std::string("--media-type=") + mediaType, "--blocksize=2048", path});
    if (!swapped)
        return path;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t anchor[2048];
    // Sector 256 holds the UDF anchor, which tells where the descriptor sequences start.
    f.seekg(256 * 2048);
    f.read(reinterpret_cast<char*>(anchor), 2048);
    // The anchor has two extents of eight bytes, at 16 for the main sequence and at 24 for the
    // reserve one. Each is a length followed by a little-endian start sector, hence the + 4. Both
    // sequences are changed alike, so it does not matter which of them a reader takes.
    for (size_t at : {16, 24}) {
        const uint32_t location = anchor[at + 4] | anchor[at + 5] << 8 | anchor[at + 6] << 16 | anchor[at + 7] << 24;
        uint8_t a[2048], b[2048];
        f.seekg((location + 2) * 2048);
        f.read(reinterpret_cast<char*>(a), 2048);
        f.seekg((location + 4) * 2048);
        f.read(reinterpret_cast<char*>(b), 2048);
        // If the third descriptor were of another type, the swap would move the wrong one and the
        // swapped cases would prove nothing.
        EXPECT_EQ(5, a[0]);  // mkudffs writes the partition descriptor third
        // Writes a descriptor to a new sector and mends its tag. Bytes 12 to 15 must name the
        // sector it now lies in. Byte 4 is the sum of the other 15 tag bytes modulo 256, and it is
        // set to 0 first so that the loop can run over all 16. The CRC in the tag covers the bytes
        // behind the tag, which do not change.
        const auto put = [&f](uint8_t* d, uint32_t sector) {
            d[12] = static_cast<uint8_t>(sector);
            d[13] = static_cast<uint8_t>(sector >> 8);
            d[14] = static_cast<uint8_t>(sector >> 16);
            d[15] = static_cast<uint8_t>(sector >> 24);
            d[4] = 0;
            uint8_t sum = 0;
            for (int i = 0; i < 16; ++i)
                sum = static_cast<uint8_t>(sum + d[i]);
            d[4] = sum;
            // A file stream needs a seek between reading and writing, so this one also serves the
            // switch from the reads above.
            f.seekp(static_cast<std::streamoff>(sector) * 2048);
            f.write(reinterpret_cast<const char*>(d), 2048);
        };
        put(a, location + 4);
        put(b, location + 2);
    }
    return path;
}

uint32_t UdfinfoPartitionEnd(const std::string& image)
{
    const std::string text = RunTool({"udfinfo", image}).out;
    std::smatch m;
    // The partition's start plus its length is the first block behind it; a start of 257 with 1000
    // blocks would give 1257. The image is made with 2048-byte blocks, so the result can be
    // compared with sector addresses. 0 means that no such line was found, and the caller checks
    // for it.
    if (!std::regex_search(text, m, std::regex("start=(\\d+), blocks=(\\d+), type=PSPACE")))
        return 0;
    return static_cast<uint32_t>(std::stoul(m[1]) + std::stoul(m[2]));
}

TEST(MediaInfoOfImages, UDFPartitionEndIsThePartitionUdfinfoReads)
{
    QLN_REQUIRE_TOOLS("mkudffs", "udfinfo");
    ScratchDir dir;
    // The swapped rows hold only if the partition descriptor is found by its type and not by its
    // place in the sequence. The media types cover DVD+RW, DVD-RAM and BD-RE.
    const struct {
        const char* mediaType;
        bool swapped;
        Testing::MediumKind kind;
    } cases[] = {
            {"dvdrw", false, Testing::MediumKind::DvdPlusRw}, {"dvdrw", true, Testing::MediumKind::DvdPlusRw},
            {"dvdram", true, Testing::MediumKind::DvdRam},    {"bdr", false, Testing::MediumKind::BdRe},
            {"bdr", true, Testing::MediumKind::BdRe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mediaType) + (c.swapped ? " swapped" : ""));
        const std::string image = MakeUdfImage(dir, c.mediaType, c.swapped);
        const uint32_t expected = UdfinfoPartitionEnd(image);
        ASSERT_NE(0u, expected);
        ImageRig rig(image, c.kind);
        uint32_t end = 0;
        EXPECT_EQ(0, GetUDFPartitionEnd(rig.Device(), &end));
        EXPECT_EQ(expected, end);
        uint32_t existing = 0;
        EXPECT_EQ(0, GetExistingVolumeEnd(rig.Device(), &existing));
        EXPECT_EQ(expected, existing);
        // The image has no ISO 9660 volume, so the ISO query must refuse it. The end that
        // GetExistingVolumeEnd gave can then only come from the UDF partition.
        EXPECT_EQ(Result::BadRequest, GetISOVolumeEnd(rig.Device(), &existing));
    }
    // Only rewritable media are asked.
    ImageRig writeOnce(MakeUdfImage(dir, "dvdrw", false), Testing::MediumKind::DvdR);
    uint32_t end = 0;
    EXPECT_EQ(Result::BadRequest, GetUDFPartitionEnd(writeOnce.Device(), &end));
}

struct BlankCase {
    Testing::MediumKind kind;
    uint8_t discStatus;
    int8_t discKind;
    uint32_t capacity;  // 0: from the medium's profile
    bool blank;
};

TEST(MediaInfoOfBlankMedia, StateCapacityAndSpace)
{
    // In the DVD-RAM row status 1 makes IsDiscNotEmpty answer true while IsDiscBlank answers true
    // as well. The two are not opposites, and code that needs one must not negate the other.
    const BlankCase cases[] = {
            {Testing::MediumKind::CdR, 0, DiscKind::kUnknown, 359849, true},  // ATIP 79:59:74 less 150
            {Testing::MediumKind::CdRw, 0, DiscKind::kUnknown, 359849, true},
            {Testing::MediumKind::DvdR, 0, DiscKind::kUnknown, 0, true},
            {Testing::MediumKind::DvdPlusR, 0, DiscKind::kUnknown, 0, true},
            {Testing::MediumKind::BdR, 0, DiscKind::kUnknown, 0, true},
            {Testing::MediumKind::DvdRam, 1, DiscKind::kDVD, 0, true},
    };
    for (const BlankCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        qlntest::TransportRig rig(qlntest::Transport::PassThrough);
        rig.recorder->InsertMedium(c.kind);
        const uint32_t capacity = c.capacity != 0 ? c.capacity : Testing::MediumProfile::Get(c.kind).capacity;
        MediaInfo info;
        ASSERT_EQ(0, GetMediaInfo(*rig.device, &info));
        EXPECT_EQ(c.discStatus, info.discStatus);
        EXPECT_EQ(c.discKind, info.discKind);
        EXPECT_EQ(capacity, info.capacity);
        EXPECT_EQ(capacity, info.freeSectors);
        EXPECT_EQ(0u, info.nextWritableSector);
        EXPECT_EQ(2048, info.blockSize);
        EXPECT_EQ(c.blank, IsDiscBlank(*rig.device));
        // Starts as true so that, in the rows with status 0, a call that leaves it untouched is
        // noticed. The address below starts at 99 for the same reason, since 0 is the right
        // answer.
        bool notEmpty = true;
        EXPECT_EQ(0, IsDiscNotEmpty(*rig.device, &notEmpty));
        EXPECT_EQ(c.discStatus != 0, notEmpty);
        EXPECT_EQ(Result::GeneralError, IsDiscNotEmpty(*rig.device, nullptr));
        uint32_t address = 99;
        EXPECT_EQ(0, GetNextWritableAddress(*rig.device, &address, nullptr));
        EXPECT_EQ(0u, address);
    }
}

TEST(MediaInfoOfBlankMedia, NoMediumIsError23)
{
    qlntest::TransportRig rig(qlntest::Transport::Minimal);
    MediaInfo info;
    EXPECT_EQ(Result::NoMedium, GetMediaInfo(*rig.device, &info));
    EXPECT_EQ(nullptr, CreateDiscID(*rig.device));
    // The identifier stays unknown.
    KString id;
    EXPECT_EQ(Result::NoMedium, ComputeFreedbDiscId(*rig.device, &id));
    // The text is set even though the call fails, so a caller that goes on without an identifier
    // still has eight digits to show.
    EXPECT_EQ(KString("00000000"), id);
}

TEST(MediaInfoOfRecordedMedia, TracksWrittenThroughTheCommandLayer)
{
    // The minimal transport waits for the closing without sleeping.
    qlntest::TransportRig rig(qlntest::Transport::Minimal);
    rig.recorder->InsertMedium(Testing::MediumKind::DvdR);
    MMDevice& d = *rig.device;
    // Incremental writing with the session left open for another (page 05h).
    ASSERT_TRUE(SetupWriteParameters(d, false, true, true, MediumType::kDVDR, 8, KString(""), KString("")));
    std::vector<uint8_t> data(2048 * 64, 0x33);
    CommandBuffer buffer(data.data(), static_cast<uint32_t>(data.size()));
    ASSERT_TRUE(d.Write10(0, 64, &buffer));
    // The track has to be closed before its session can be, and each close runs on in the drive,
    // so the test waits for the drive to be ready before it sends the next command.
    ASSERT_TRUE(d.CloseTrackDVD(1, 1));
    ASSERT_TRUE(d.WaitForReady(60000, 1000));
    ASSERT_TRUE(d.CloseTrackDVD(2, 0));  // close the session; the disc stays appendable
    ASSERT_TRUE(d.WaitForReady(60000, 1000));

    MediaInfo info;
    ASSERT_EQ(0, GetMediaInfo(d, &info));
    EXPECT_EQ(1, info.discStatus);
    EXPECT_EQ(DiscKind::kDVD, info.discKind);
    EXPECT_EQ(1, info.lastSession);
    EXPECT_EQ(1, info.lastTrack);
    TrackInfo track;
    ASSERT_EQ(0, GetTrackInfo(d, 1, &track, TrackInfoFlags::kMode));
    EXPECT_EQ(0u, track.startSector);
    EXPECT_EQ(64u, track.size);
    EXPECT_EQ(kTrackModeData, track.mode);
    // The invisible track after the last one may be asked, not the one after it.
    ASSERT_EQ(0, GetTrackInfo(d, 2, &track, 0));
    // The invisible track begins where writing can go on, so its start and the next writable
    // address must agree.
    EXPECT_EQ(info.nextWritableSector, track.startSector);
    EXPECT_EQ(2, GetTrackInfo(d, 3, &track, 0));
    EXPECT_EQ(2, GetTrackInfo(d, 0, &track, 0));

    uint32_t address = 0;
    EXPECT_EQ(0, GetNextWritableAddress(d, &address, nullptr));
    EXPECT_EQ(info.nextWritableSector, address);
    EXPECT_GT(address, 64u);  // after the border
    EXPECT_FALSE(IsDiscBlank(d));

    // CreateDiscID hands over ownership, so each result goes into a unique_ptr. Two identifiers
    // read from the same unchanged disc must be equal, and a null one is unequal rather than an
    // error.
    std::unique_ptr<IDiscID> id(CreateDiscID(d));
    ASSERT_NE(nullptr, id);
    std::unique_ptr<IDiscID> same(CreateDiscID(d));
    EXPECT_TRUE(id->Compare(same.get()));
    EXPECT_FALSE(id->Compare(nullptr));
}

TEST(MediaInfoOfRecordedMedia, TrackFromTheTOCWhenTrackInformationIsNotSupported)
{
    ScratchDir dir;
    // Entry 1 is the mixed layout, with tracks at 0, 1150 and 2250 and the lead-out at 3000.
    const std::string cue = WriteBinCue(dir, CdLayouts()[1]);
    qlntest::TransportRig rig(qlntest::Transport::PassThrough);
    rig.recorder->InsertMedium(Testing::MediumImage::LoadBinCue(cue, Testing::MediumKind::CdRom));
    // Every READ TRACK INFORMATION command (52h) is answered with illegal request, invalid command
    // code. GetTrackInfo must then build its answer from the TOC, where a track's size is the
    // distance to the next entry: 3000 - 2250 = 750 for track 3.
    const Testing::Fault unsupported = Testing::Fault::Always(0x52, {0x05, 0x20, 0x00});
    rig.recorder->InjectFault(unsupported);
    TrackInfo track;
    ASSERT_EQ(0, GetTrackInfo(*rig.device, 3, &track, TrackInfoFlags::kMode));
    EXPECT_EQ(3, track.trackNumber);
    EXPECT_EQ(3, track.sessionNumber);  // the TOC has no session numbers
    EXPECT_EQ(2250u, track.startSector);
    EXPECT_EQ(750u, track.size);  // up to the lead-out
    EXPECT_EQ(kTrackModeAudio, track.mode);
    ASSERT_EQ(0, GetTrackInfo(*rig.device, 1, &track, TrackInfoFlags::kMode));
    EXPECT_EQ(kTrackModeData, track.mode);
    // Runs from 0 to INDEX 01 of track 2, so the pregap from 1000 to 1149 counts as part of track
    // 1.
    EXPECT_EQ(1150u, track.size);
    // The lead-out's descriptor is no track: the complete disc has none
    // after its last.
    EXPECT_EQ(2, GetTrackInfo(*rig.device, 4, &track, TrackInfoFlags::kMode));
    int format = -1;
    EXPECT_EQ(2, GetTrackFormat(*rig.device, 4, &format));
    rig.recorder->ClearFaults();
    // With the command working again the answer is the same, so a caller cannot tell from the
    // result which of the two ways was taken.
    EXPECT_EQ(2, GetTrackInfo(*rig.device, 4, &track, TrackInfoFlags::kMode));
}

}  // namespace
