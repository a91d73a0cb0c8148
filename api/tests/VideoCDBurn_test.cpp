// Video CDs and Super Video CDs made through the exported functions as a host
// makes them: MPEG files analysed into tracks and segment play items,
// playback control attached, burned track at once and disc at once to the
// image recorder (BIN/CUE) and to an emulated CD-R. Each disc is checked with
// vcdimager's tools: vcd-info reads it without a warning, vcdxrip extracts
// MPEG files equal to the sources, and the control files agree with what
// vcdxbuild writes for the same input and playback control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/HostRig.h"
#include "foundation/ResultCode.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/support/MpegFixtures.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTracks = 9;    // CD tracks 2..10: track numbers of two digits
constexpr int kSegments = 2;  // segment play items
constexpr std::size_t kSectorSize = 2352;

// A disc kind with its sources.
struct DiscKind {
    bool videoCD;
    std::vector<std::string> tracks;
    std::vector<std::string> segments;
};

struct DiscBurn {
    bool recorder;  // the emulated CD-R, else the image recorder
    int method;
};

// The sources of both kinds, made once.
class VideoCDBurnTest : public apitest::HostTest {
protected:
    static void SetUpTestSuite()
    {
        if (!qlntest::HaveTool("ffmpeg"))
            return;
        sources_ = new ScratchDir;
        for (bool videoCD : {true, false}) {
            DiscKind& kind = videoCD ? vcd_ : svcd_;
            kind.videoCD = videoCD;
            const qlntest::MpegKind mpeg = videoCD ? qlntest::MpegKind::PalVcd : qlntest::MpegKind::PalSvcd;
            std::vector<qlntest::MpegOutput> outputs;
            for (int i = 0; i < kTracks + kSegments; ++i) {
                const std::string path = *sources_ / ((videoCD ? "v" : "s") + std::to_string(i) + ".mpg");
                // A different length for each: no two alike; one wide screen.
                const bool wide = i == 3 && !videoCD;
                outputs.push_back({path, wide ? qlntest::MpegKind::PalSvcdWide : mpeg, 0.3 + 0.04 * i});
                (i < kTracks ? kind.tracks : kind.segments).push_back(path);
            }
            qlntest::MakeMpegs(outputs);
        }
    }
    static void TearDownTestSuite()
    {
        delete sources_;
        sources_ = nullptr;
    }

    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("ffmpeg", "vcd-info", "vcdxrip", "vcdxbuild");
        QLN_REQUIRE_PYTHON_MODULES("crccheck");
    }

    // Adds path to the root and returns at once (the analysis runs).
    int StartAdding(const std::string& path, const char* destination = "\\")
    {
        return apitest::AddSource(path, destination, 0, "");
    }

    // With the image recorder offered, or with the emulated recorders alone;
    // the analyses of the MPEG files are heard.
    void Start(bool imageRecorder = true)
    {
        HostRig::Start(imageRecorder);
        events.RegisterVideoScans();
    }

    // Adds one MPEG file and waits for its analysis.
    int AddMpeg(const std::string& path, const char* destination)
    {
        const int started = StartAdding(path, destination);
        if (started != 0)
            return started;
        return events.WaitForScan();
    }

    // The project of the kind with every source and the playback control:
    // the first segment item is a menu whose keys 1..3 choose tracks 1..3
    // and which plays track 1 after 5 seconds; each track goes on to the
    // next (previous, next) and returns to the menu; the second segment
    // item's key 7 chooses the last track.
    void MakeProject(const DiscKind& kind, int writeMethod)
    {
        ASSERT_EQ(0, CreateProject(kind.videoCD ? QLN_PROJECT_VIDEO_CD : QLN_PROJECT_SUPER_VIDEO_CD, -1));
        for (const std::string& track : kind.tracks)
            ASSERT_EQ(0, AddMpeg(track, "\\"));
        for (const std::string& segment : kind.segments)
            ASSERT_EQ(0, AddMpeg(segment, "\\SEGMENT"));
        ASSERT_EQ(kTracks, GetMpegCount());
        for (int key = 1; key <= 3; ++key)
            ASSERT_EQ(0, SetVCDKeyHandler(1000, key, key - 1));
        ASSERT_EQ(0, SetVCDTimeOutHandler(1000, 5, 0));
        for (int j = 0; j < kTracks; ++j) {
            if (j > 0) {
                ASSERT_EQ(0, SetVCDKeyHandler(j, 103, j - 1));
            }
            if (j + 1 < kTracks) {
                ASSERT_EQ(0, SetVCDKeyHandler(j, 104, j + 1));
            }
            ASSERT_EQ(0, SetVCDKeyHandler(j, 102, 1000));
        }
        ASSERT_EQ(0, SetVCDKeyHandler(1001, 7, kTracks - 1));
        ProjectOptions options;
        ASSERT_EQ(0, GetOptions(&options));
        std::memset(options.VolumeLabel, 0, sizeof options.VolumeLabel);
        std::strcpy(options.VolumeLabel, "QLN_VIDEO");
        options.WriteMethod = writeMethod;
        options.EjectAfterBurn = 0;
        ASSERT_EQ(0, SetOptions(options));
    }

    void BurnAndCheck(const DiscKind& kind, const std::vector<DiscBurn>& burns);

    // Lead-in, program area and lead-out of the emulated disc, checked by the
    // raw sector checker (testing/tools/check_raw_cd.py): sync, headers,
    // EDC/ECC of every Form 1 and Form 2 sector, Q sub-channel, TOC.
    void CheckRawSectors(std::int32_t leadIn, const std::string& base)
    {
        const Testing::EmulatedMedium& medium = *drive->GetMedium();
        std::int32_t end = 0;
        for (const Testing::MediumTrack& t : medium.GetTracks())
            end = std::max(end, t.End());
        std::string error;
        ASSERT_TRUE(Testing::MediumImage::ExportRaw(medium, leadIn, end + 150, base + ".raw", &error)) << error;
        const qlntest::ToolRun report =
                qlntest::RunPythonFile(std::string(QLN_SOURCE_DIR) + "/testing/tools/check_raw_cd.py",
                                       {base + ".raw", std::to_string(leadIn)});
        EXPECT_NE(std::string::npos, report.out.find("\nok\n")) << report.Output();
        EXPECT_NE(std::string::npos, report.out.find("leadout " + std::to_string(end))) << report.Output();
    }

    // vcdxbuild's reference of the same input and playback control.
    std::string BuildReference(const DiscKind& kind)
    {
        std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE videocd PUBLIC \"-//GNU//DTD VideoCD//EN\" "
                          "\"http://www.gnu.org/software/vcdimager/videocd.dtd\">\n"
                          "<videocd xmlns=\"http://www.gnu.org/software/vcdimager/1.0/\" class=\"";
        xml += kind.videoCD ? "vcd\" version=\"2.0\">\n" : "svcd\" version=\"1.0\">\n";
        xml += "<info><album-id/><volume-count>1</volume-count><volume-number>1</volume-number>"
               "<restriction>0</restriction></info>\n"
               "<pvd><volume-id>QLN_VIDEO</volume-id><system-id>CD-RTOS CD-BRIDGE</system-id></pvd>\n";
        xml += "<segment-items>\n";
        for (std::size_t k = 0; k < kind.segments.size(); ++k)
            xml += "<segment-item src=\"" + kind.segments[k] + "\" id=\"item" + std::to_string(k) + "\"/>\n";
        xml += "</segment-items>\n<sequence-items>\n";
        for (std::size_t j = 0; j < kind.tracks.size(); ++j)
            xml += "<sequence-item src=\"" + kind.tracks[j] + "\" id=\"track" + std::to_string(j) + "\"/>\n";
        xml += "</sequence-items>\n<pbc>\n";
        auto ref = [&](const char* tag, const std::string& target) {
            return std::string("<") + tag + " ref=\"" + target + "\"/>";
        };
        auto lid = [&](std::int32_t item) {
            return item >= 1000 ? "lid-item" + std::to_string(item - 1000) : "lid-track" + std::to_string(item);
        };
        // Segment 0: keys 1..3, time-out after 5 seconds to track 0.
        xml += "<selection id=\"" + lid(1000) + "\"><bsn>1</bsn>" + ref("timeout", lid(0)) +
               "<wait>5</wait><loop jump-timing=\"immediate\">1</loop><play-item ref=\"item0\"/>";
        for (int key = 1; key <= 3; ++key)
            xml += ref("select", lid(key - 1));
        xml += "</selection>\n";
        // Segment 1: key 7 only, keys 1..6 without a target.
        xml += "<selection id=\"" + lid(1001) +
               "\"><bsn>7</bsn><wait>-1</wait><loop jump-timing=\"immediate\">1</loop><play-item ref=\"item1\"/>" +
               ref("select", lid(kTracks - 1)) + "</selection>\n";
        for (int j = 0; j < kTracks; ++j) {
            xml += "<selection id=\"" + lid(j) + "\"><bsn>1</bsn>";
            if (j > 0)
                xml += ref("prev", lid(j - 1));
            if (j + 1 < kTracks)
                xml += ref("next", lid(j + 1));
            xml += ref("return", lid(1000));
            xml += "<wait>-1</wait><loop jump-timing=\"immediate\">1</loop><play-item ref=\"track" + std::to_string(j) +
                   "\"/></selection>\n";
        }
        xml += "</pbc>\n</videocd>\n";
        const std::string xmlPath = dir / (kind.videoCD ? "ref-vcd.xml" : "ref-svcd.xml");
        qlntest::WriteFile(xmlPath, xml);
        const std::string base = dir / (kind.videoCD ? "ref-vcd" : "ref-svcd");
        qlntest::RunToolOkIn(dir.Path().string(), {"vcdxbuild", "-c", base + ".cue", "-b", base + ".bin", xmlPath});
        return base;
    }

    static inline ScratchDir* sources_ = nullptr;
    static inline DiscKind vcd_;
    static inline DiscKind svcd_;
};

// The user data of count Form 1 sectors of a BIN of 2352-byte sectors from sector.
std::vector<std::uint8_t> Form1Data(const std::vector<std::uint8_t>& bin, std::size_t sector, std::size_t count)
{
    std::vector<std::uint8_t> data;
    for (std::size_t s = sector; s < sector + count && (s + 1) * kSectorSize <= bin.size(); ++s)
        data.insert(data.end(), bin.begin() + s * kSectorSize + 24, bin.begin() + s * kSectorSize + 24 + 2048);
    return data;
}

std::uint16_t BE16(const std::vector<std::uint8_t>& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

// The first sector of each track (INDEX 01) of a cue sheet of one BIN.
std::vector<std::uint32_t> TrackStarts(const std::string& cue)
{
    const std::vector<std::uint8_t> text = qlntest::ReadFileBytes(cue);
    const std::string sheet(text.begin(), text.end());
    std::vector<std::uint32_t> starts;
    for (std::size_t at = sheet.find("INDEX 01 "); at != std::string::npos; at = sheet.find("INDEX 01 ", at + 1)) {
        unsigned m = 0, s = 0, f = 0;
        std::sscanf(sheet.c_str() + at + 9, "%u:%u:%u", &m, &s, &f);
        starts.push_back(m * 4500 + s * 75 + f);
    }
    return starts;
}

// One selection list as a player sees it: targets as list numbers.
struct SelectionList {
    std::uint16_t playItem = 0;
    std::uint8_t bsn = 0;
    std::uint8_t wait = 0;
    std::uint8_t loop = 0;
    std::vector<int> targets;  // previous, next, return, default, time-out, then the selections; 0 none

    bool operator==(const SelectionList&) const = default;
};

// The lists of a disc's LOT and PSD (selection lists, plain or extended:
// their common fields), by list number.
std::vector<SelectionList> ReadLists(const std::vector<std::uint8_t>& lot, const std::vector<std::uint8_t>& psd,
                                     std::uint16_t lists)
{
    std::map<std::size_t, int> lidAt;
    for (std::uint16_t lid = 1; lid <= lists; ++lid)
        lidAt[BE16(lot, 2 * lid)] = lid;
    auto target = [&](std::uint16_t offset) { return offset == 0xFFFF ? 0 : lidAt.count(offset) ? lidAt[offset] : -1; };
    std::vector<SelectionList> out;
    for (std::uint16_t lid = 1; lid <= lists; ++lid) {
        const std::size_t at = BE16(lot, 2 * lid) * 8u;
        SelectionList list;
        if (at + 20 > psd.size() || psd[at] != 0x18 || BE16(psd, at + 4) != lid) {
            ADD_FAILURE() << "no selection list for list " << lid;
            out.push_back(list);
            continue;
        }
        list.bsn = psd[at + 3];
        list.wait = psd[at + 16];
        list.loop = psd[at + 17];
        list.playItem = BE16(psd, at + 18);
        for (std::size_t field = 6; field <= 14; field += 2)
            list.targets.push_back(target(BE16(psd, at + field)));
        for (std::size_t k = 0; k < psd[at + 2]; ++k)
            list.targets.push_back(target(BE16(psd, at + 20 + 2 * k)));
        out.push_back(list);
    }
    return out;
}

// Compares the control files of our disc with vcdxbuild's for the same input
// and playback control. Where the two differ by design, the difference is
// named and checked:
//  - INFO byte 43: for a Video CD vcdimager sets the extended-PBC flag, as it
//    also writes EXT/LOT_X and EXT/PSD_X; we write no extended PBC;
//  - INFO's segment contents: we mark every segment unit 18h, vcdimager
//    describes the stream it found (audio and motion video);
//  - ENTRIES: each entry is the start of its own disc's track (vcdimager's
//    first track is longer by its EXT files);
//  - the PSD ends with an end list (8 bytes more in INFO's PSD size), and the
//    bytes that align each list to 8 are FFh where vcdimager writes 00h; a
//    Super Video CD's lists are plain selection lists where vcdimager writes
//    them with selection areas: there the lists are compared field by field.
void CompareControlFiles(const std::string& ours, const std::string& reference, bool videoCD)
{
    const std::vector<std::uint8_t> a = qlntest::ReadFileBytes(ours + ".bin");
    const std::vector<std::uint8_t> b = qlntest::ReadFileBytes(reference + ".bin");
    ASSERT_GT(a.size(), 200 * kSectorSize);
    ASSERT_GT(b.size(), 200 * kSectorSize);

    std::vector<std::uint8_t> infoA = Form1Data(a, 150, 1);
    std::vector<std::uint8_t> infoB = Form1Data(b, 150, 1);
    EXPECT_EQ(std::string(videoCD ? "VIDEO_CD" : "SUPERVCD"), std::string(infoA.begin(), infoA.begin() + 8));
    EXPECT_EQ(0, infoA[43]);
    EXPECT_EQ(videoCD ? 0x80 : 0, infoB[43] & 0x80) << "extended PBC";
    const std::uint32_t psdA = (BE16(infoA, 44) << 16) | BE16(infoA, 46);
    const std::uint32_t psdB = (BE16(infoB, 44) << 16) | BE16(infoB, 46);
    if (videoCD) {
        EXPECT_EQ(psdB + 8, psdA);
    }
    const std::uint16_t units = BE16(infoA, 54);
    EXPECT_EQ(units, BE16(infoB, 54));
    for (std::size_t u = 0; u < units; ++u) {
        EXPECT_EQ(0x18, infoA[56 + u]);
        infoA[56 + u] = infoB[56 + u];
    }
    infoA[43] = infoB[43];
    for (std::size_t i = 44; i < 48; ++i)
        infoA[i] = infoB[i];
    EXPECT_EQ(infoB, infoA) << "INFO";

    const std::vector<std::uint8_t> entriesA = Form1Data(a, 151, 1);
    const std::vector<std::uint8_t> entriesB = Form1Data(b, 151, 1);
    EXPECT_TRUE(std::equal(entriesA.begin(), entriesA.begin() + 12, entriesB.begin())) << "ENTRIES header";
    const std::vector<std::uint32_t> startsA = TrackStarts(ours + ".cue");
    const std::vector<std::uint32_t> startsB = TrackStarts(reference + ".cue");
    const std::uint16_t entries = BE16(entriesA, 10);
    ASSERT_EQ(startsA.size(), entries + 1u);
    ASSERT_EQ(startsB.size(), entries + 1u);
    auto bcd = [](unsigned v) { return static_cast<std::uint8_t>((v / 10) << 4 | v % 10); };
    for (std::size_t j = 0; j < entries; ++j) {
        EXPECT_EQ(entriesB[12 + 4 * j], entriesA[12 + 4 * j]) << "track number of entry " << j;
        for (const auto& [entry, start] :
             {std::make_pair(&entriesA, startsA[j + 1]), std::make_pair(&entriesB, startsB[j + 1])}) {
            const unsigned t = start + 150;
            EXPECT_EQ(bcd(t / 4500), (*entry)[13 + 4 * j]);
            EXPECT_EQ(bcd(t / 75 % 60), (*entry)[14 + 4 * j]);
            EXPECT_EQ(bcd(t % 75), (*entry)[15 + 4 * j]);
        }
    }

    const std::vector<std::uint8_t> lotA = Form1Data(a, 152, 32);
    const std::vector<std::uint8_t> lotB = Form1Data(b, 152, 32);
    std::vector<std::uint8_t> psdPartA = Form1Data(a, 184, (psdA + 2047) / 2048);
    const std::vector<std::uint8_t> psdPartB = Form1Data(b, 184, (psdB + 2047) / 2048);
    ASSERT_GE(psdPartA.size(), psdA);
    const std::uint16_t lists = BE16(infoA, 52);
    EXPECT_EQ(ReadLists(lotB, psdPartB, lists), ReadLists(lotA, psdPartA, lists)) << "PSD";
    const std::vector<std::uint8_t> end{0x1F, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(end.begin(), end.end(), psdPartA.begin() + psdA - 8)) << "end list";
    if (!videoCD)
        return;
    EXPECT_EQ(lotB, lotA) << "LOT";
    for (std::size_t lid = 1; lid <= lists; ++lid) {
        const std::size_t at = BE16(lotA, 2 * lid) * 8u;
        const std::size_t used = 20 + 2 * psdPartA[at + 2];
        for (std::size_t i = at + used; i % 8 != 0; ++i) {
            EXPECT_EQ(0xFF, psdPartA[i]);
            psdPartA[i] = psdPartB[i];
        }
    }
    EXPECT_TRUE(std::equal(psdPartB.begin(), psdPartB.begin() + psdB, psdPartA.begin())) << "PSD bytes";
}

// The sub-headers of the MPEG tracks' data sectors agree with vcdimager's:
// a video or an audio submode for each pack and, on a Video CD, the same file
// number, channel and coding information. Named differences:
//  - vcdimager marks the last data sector with end of record (masked);
//  - a pack that repeats the system header in front of an audio packet (the
//    Super Video CD streams of ffmpeg do so every 40 packs) is a video sector
//    for vcdimager and an audio sector for us: its only elementary data are
//    audio;
//  - for a Super Video CD vcdimager writes no track margins, file number 1
//    in every track and coding information 80h; we keep the Video CD's
//    margins, file numbers and coding.
void CompareTrackSectors(const std::string& ours, const std::string& reference, const DiscKind& kind)
{
    const std::vector<std::uint8_t> a = qlntest::ReadFileBytes(ours + ".bin");
    const std::vector<std::uint8_t> b = qlntest::ReadFileBytes(reference + ".bin");
    const std::vector<std::uint32_t> startsA = TrackStarts(ours + ".cue");
    const std::vector<std::uint32_t> startsB = TrackStarts(reference + ".cue");
    ASSERT_EQ(kind.tracks.size() + 1, startsA.size());
    ASSERT_EQ(startsA.size(), startsB.size());
    const std::size_t marginB = kind.videoCD ? 30 : 0;
    constexpr std::uint8_t kSystemHeader[4] = {0, 0, 1, 0xBB};
    constexpr std::uint8_t kAudio = 0x64;
    constexpr std::uint8_t kVideo = 0x62;
    for (std::size_t j = 0; j < kind.tracks.size(); ++j) {
        const std::vector<std::uint8_t> source = qlntest::ReadFileBytes(kind.tracks[j]);
        const std::size_t sectors = (source.size() + 2323) / 2324;
        std::vector<std::size_t> differing;
        for (std::size_t k = 0; k < sectors; ++k) {
            const std::size_t at = (startsA[j + 1] + 30 + k) * kSectorSize + 16;
            const std::size_t bt = (startsB[j + 1] + marginB + k) * kSectorSize + 16;
            ASSERT_LE(at + 8, a.size());
            ASSERT_LE(bt + 8, b.size());
            const std::uint8_t submodeA = a[at + 2] & 0x7E;
            const std::uint8_t submodeB = b[bt + 2] & 0x7E;
            if (k > 0 && submodeA == kAudio && submodeB == kVideo) {
                const auto pack = source.begin() + static_cast<std::ptrdiff_t>(k * 2324);
                const auto packEnd =
                        source.begin() + static_cast<std::ptrdiff_t>(std::min(source.size(), (k + 1) * 2324));
                if (std::search(pack, packEnd, kSystemHeader, kSystemHeader + 4) != packEnd) {
                    continue;
                }
            }
            bool same = submodeA == submodeB;
            if (kind.videoCD)
                same = same && a[at] == b[bt] && a[at + 1] == b[bt + 1] && a[at + 3] == b[bt + 3];
            if (!same)
                differing.push_back(k);
        }
        EXPECT_TRUE(differing.empty()) << "track " << j + 1 << ": " << differing.size() << " of " << sectors
                                       << " data sectors differ, the first " << differing.front();
    }
}

// A BIN/CUE of 2336-byte sectors (track at once to the image recorder) as
// one of 2352-byte sectors: libcdio 2.1 misplaces the sectors of MODE2/2336
// images. Sync and header (ECMA-130) are put in front of each sector.
std::string ToRawImage(const std::string& cue)
{
    const std::string raw = cue.substr(0, cue.size() - 4) + "-raw";
    const char* script = R"PY(
import re, sys
cue, out = sys.argv[1], sys.argv[2]
text = open(cue).read()
name = re.search(r'FILE "([^"]+)"', text).group(1)
import os
data = open(os.path.join(os.path.dirname(cue), name), 'rb').read()
bcd = lambda v: (v // 10) << 4 | v % 10
with open(out + '.bin', 'wb') as f:
    for n in range(len(data) // 2336):
        t = n + 150
        f.write(b'\x00' + b'\xff' * 10 + b'\x00' + bytes([bcd(t // 4500), bcd(t // 75 % 60), bcd(t % 75), 2]))
        f.write(data[n * 2336:(n + 1) * 2336])
text = text.replace(name, os.path.basename(out) + '.bin').replace('MODE2/2336', 'MODE2/2352')
open(out + '.cue', 'w').write(text)
)PY";
    qlntest::RunPython(script, {cue, raw});
    return raw + ".cue";
}

// Checks a written disc with vcdimager's tools.
void CheckDisc(const std::string& cue, const DiscKind& kind, const std::string& work)
{
    const qlntest::ToolRun info = qlntest::RunToolOk({"vcd-info", "--no-banner", "--cue-file", cue});
    EXPECT_EQ(std::string::npos, info.Output().find("WARN")) << info.Output();
    EXPECT_EQ(std::string::npos, info.Output().find("ERROR")) << info.Output();
    EXPECT_NE(std::string::npos, info.out.find(kind.videoCD ? "VCD 2.0 detected" : "SVCD detected")) << info.out;

    fs::create_directories(work);
    const qlntest::ToolRun rip = qlntest::RunToolOkIn(work, {"vcdxrip", "--cue-file", cue});
    EXPECT_EQ(std::string::npos, rip.Output().find("WARN")) << rip.Output();
    for (std::size_t j = 0; j < kind.tracks.size(); ++j) {
        char name[32];
        std::snprintf(name, sizeof name, "avseq%02zu.mpg", j + 1);
        EXPECT_EQ(qlntest::ReadFileBytes(kind.tracks[j]), qlntest::ReadFileBytes((fs::path(work) / name).string()))
                << name;
    }
    for (std::size_t k = 0; k < kind.segments.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "item%04zu.mpg", k + 1);
        EXPECT_EQ(qlntest::ReadFileBytes(kind.segments[k]), qlntest::ReadFileBytes((fs::path(work) / name).string()))
                << name;
    }
}

// Burns the kind's project as each burn says and checks every disc.
void VideoCDBurnTest::BurnAndCheck(const DiscKind& kind, const std::vector<DiscBurn>& burns)
{
    const std::string reference = BuildReference(kind);
    int n = 0;
    for (const DiscBurn& burn : burns) {
        const std::string base = dir / ("disc" + std::to_string(++n));
        SCOPED_TRACE(base + (burn.recorder ? " CD-R" : " image") + " method " + std::to_string(burn.method));
        std::int32_t leadIn = 0;
        if (burn.recorder) {
            drive->InsertMedium(Testing::MediumKind::CdR);
            leadIn = drive->GetMedium()->GetNextLeadIn();
        }
        Start(!burn.recorder);
        if (!burn.recorder) {
            ASSERT_EQ(0, SetBurnDevice('#'));
            ASSERT_EQ(0, SetImageFilePath((base + ".bin").c_str()));
        }
        MakeProject(kind, burn.method);
        BurnProject();
        if (!burn.recorder)
            ExpectAnHonestLog();
        std::string cue = base + ".cue";
        if (burn.recorder) {
            std::string error;
            ASSERT_TRUE(Testing::MediumImage::ExportBinCue(*drive->GetMedium(), base + ".bin", cue, &error)) << error;
        } else if (burn.method == QLN_WRITE_TAO) {
            cue = ToRawImage(cue);
        }
        CheckDisc(cue, kind, base + "-rip");
        CompareControlFiles(cue.substr(0, cue.size() - 4), reference, kind.videoCD);
        CompareTrackSectors(cue.substr(0, cue.size() - 4), reference, kind);
        if (burn.recorder && burn.method == QLN_WRITE_DAO96)
            CheckRawSectors(leadIn, base);
        if (burn.recorder)
            drive->RemoveMedium();
        ASSERT_EQ(0, DeInitialize());
    }
}

// Each kind to the image recorder and to an emulated CD-R, track at once and
// disc at once (session at once, and raw with sub-channel once).
TEST_F(VideoCDBurnTest, VideoCDs)
{
    BurnAndCheck(vcd_,
                 {{false, QLN_WRITE_TAO}, {false, QLN_WRITE_DAO}, {true, QLN_WRITE_TAO}, {true, QLN_WRITE_DAO96}});
}

TEST_F(VideoCDBurnTest, SuperVideoCDs)
{
    BurnAndCheck(svcd_, {{false, QLN_WRITE_TAO}, {false, QLN_WRITE_DAO}, {true, QLN_WRITE_TAO}, {true, QLN_WRITE_DAO}});
}

// What the host hears of an analysis: a Video CD stream refused by a Super
// Video CD project with what was measured, a wrong folder and a missing file
// refused at once (no VideoScanDone), and an analysis stopped by the host; while one runs, no
// second one starts and the project cannot be prepared.
TEST_F(VideoCDBurnTest, AnalysisOutcomes)
{
    Start();
    ASSERT_EQ(0, SetBurnDevice('#'));
    ASSERT_EQ(0, SetImageFilePath((dir / "outcomes.bin").c_str()));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_SUPER_VIDEO_CD, -1));
    VideoScanInfo record;
    ASSERT_EQ(0, StartAdding(vcd_.tracks[0]));
    EXPECT_EQ(Result::InvalidFileFormat, events.WaitForScan(&record));
    EXPECT_EQ(1, record.formatFlag);
    EXPECT_EQ(352, record.width);
    EXPECT_EQ(288, record.height);
    EXPECT_EQ(1150000, record.bitRate);
    EXPECT_EQ(25.0, record.frameRate);
    EXPECT_EQ(0, record.aspectCode);  // aspect ratio information 1: square pixels
    EXPECT_EQ(-1, record.playTime);
    EXPECT_EQ(0, GetMpegCount());

    EXPECT_EQ(Result::NotAllowed, StartAdding(svcd_.tracks[0], "\\SVCD"));
    // The session refuses a source path that names no file before the
    // project sees it.
    EXPECT_EQ(Result::BadParameter, StartAdding(dir / "missing.mpg"));

    // A long stream (about 20 MB): the first one's packs 400 times over.
    const std::vector<std::uint8_t> one = qlntest::ReadFileBytes(svcd_.tracks[0]);
    std::vector<std::uint8_t> many;
    for (int i = 0; i < 400; ++i)
        many.insert(many.end(), one.begin(), one.end());
    const std::string longPath = dir / "long.mpg";
    qlntest::WriteFile(longPath, many.data(), many.size());
    ASSERT_EQ(0, StartAdding(longPath));
    EXPECT_EQ(Result::NotAllowed, StartAdding(svcd_.tracks[1]));
    EXPECT_EQ(Result::NotAllowed, Prepare());
    EXPECT_EQ(0, StopMpegAction());
    EXPECT_EQ(Result::AbortedByUser, events.WaitForScan());
    EXPECT_EQ(Result::NotAllowed, StopMpegAction());
    EXPECT_EQ(0, GetMpegCount());

    ASSERT_EQ(0, AddMpeg(svcd_.tracks[1], "\\"));
    EXPECT_EQ(1, GetMpegCount());
    EXPECT_EQ(Result::BadParameter, SetVCDKeyHandler(0, 1, 1));
    EXPECT_EQ(0, SetVCDKeyHandler(0, 1, 0));
    ASSERT_EQ(0, DeInitialize());
}

}  // namespace
