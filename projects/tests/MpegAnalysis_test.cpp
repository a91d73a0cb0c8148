// MPEG analysis: what the analyser reads of streams made by ffmpeg agrees
// with ffprobe; entry points come out of MPEG-1 and MPEG-2 streams; the
// Video CD and Super Video CD format rules; damaged input and the stop flag.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ByteOrder.h"
#include "foundation/ResultCode.h"
#include "projects/vcd/CMPEG2Analyzer.h"
#include "projects/vcd/MpegFormatRules.h"
#include "projects/vcd/VCDAttributes.h"
#include "testing/support/MpegFixtures.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using Projects::CheckVideoCDFormat;
using Projects::VCDAVFlags;
using qlntest::MpegKind;

struct Analysed {
    int result = -1;
    MpegStreamInfo info;
    std::vector<MSF> entryPoints;
    VCDAVFlags flags;
};

Analysed AnalyseFile(const std::string& path, bool whole = true, const std::atomic<bool>* stop = nullptr,
                     IAnalyzerCallback* callback = nullptr)
{
    Analysed out;
    CMPEG2Analyzer analyzer;
    out.result = analyzer.Analyse(KString(path.c_str()), out.info, stop, callback, whole ? &out.entryPoints : nullptr,
                                  whole ? &out.flags : nullptr);
    return out;
}

std::uint32_t Pictures(const MpegStreamInfo& info) { return info.iPictures + info.bPictures + info.pPictures; }

std::uint32_t PackOf(const MSF& point) { return point.minute * 4500u + point.second * 75u + point.frame; }

struct StreamCase {
    const char* name;
    MpegKind kind;
    bool mpeg2;
    bool videoCD;  // the disc kind that takes it
};

class MpegAnalysisTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(MpegAnalysisTest, AgreesWithFfprobe)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const StreamCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir / "a.mpg";
    ASSERT_TRUE(qlntest::MakeMpeg(path, c.kind, 1.6));
    const std::map<std::string, std::string> probe = qlntest::ProbeStream(path);

    const Analysed a = AnalyseFile(path);
    ASSERT_EQ(CMPEG2Analyzer::kScanned, a.result);
    EXPECT_EQ(std::stoul(probe.at("width")), a.info.horizontalSize);
    EXPECT_EQ(std::stoul(probe.at("height")), a.info.verticalSize);
    EXPECT_DOUBLE_EQ(qlntest::Ratio(probe.at("r_frame_rate")), a.info.frameRate);
    EXPECT_EQ(c.mpeg2, a.info.mpeg2);
    EXPECT_EQ(c.mpeg2 ? "mpeg2video" : "mpeg1video", probe.at("codec_name"));
    // MPEG-2 streams of ffmpeg's Super Video CD target are of variable rate:
    // the sequence header holds the maximum.
    const std::string rate = c.mpeg2 ? probe.at("max_bitrate") : probe.at("bit_rate");
    EXPECT_EQ(std::stoul(rate), a.info.bitRate);
    // Aspect ratio information: pel aspect 1:1 (MPEG-1), display aspect 4:3 or 16:9 (MPEG-2).
    const int aspect = !c.mpeg2 ? 1 : probe.at("display_aspect_ratio") == "16:9" ? 3 : 2;
    EXPECT_EQ(aspect, a.info.aspectRatio);
    EXPECT_EQ(std::stoul(probe.at("nb_read_frames")), Pictures(a.info));
    EXPECT_GT(a.info.iPictures, 0u);
    const auto seconds = static_cast<std::uint32_t>(Pictures(a.info) / a.info.frameRate);
    EXPECT_EQ(seconds, a.info.hours * 3600 + a.info.minutes * 60 + a.info.seconds);

    // Entry points: the first at least half a second in, then rising; each
    // names a pack the file has, a video pack.
    const std::uint64_t packs = qlntest::ReadFileBytes(path).size() / 2324;
    EXPECT_EQ(packs, a.info.packs);
    ASSERT_GE(a.entryPoints.size(), 2u);
    for (std::size_t i = 0; i < a.entryPoints.size(); ++i) {
        const std::uint32_t pack = PackOf(a.entryPoints[i]);
        EXPECT_LT(pack, packs);
        EXPECT_TRUE(a.flags.IsVideo(pack));
        if (i > 0) {
            EXPECT_GT(pack, PackOf(a.entryPoints[i - 1]));
        }
    }
    // Video CD streams begin with a system header pack for video and one
    // for audio; both kinds of pack follow.
    ASSERT_GE(a.flags.GetCount(), 4u);
    EXPECT_LE(a.flags.GetCount(), packs);
    EXPECT_TRUE(a.flags.IsVideo(0));
    EXPECT_FALSE(a.flags.IsVideo(2));

    // Only the first sequence header is read for the format: no pictures.
    const Analysed head = AnalyseFile(path, false);
    ASSERT_EQ(CMPEG2Analyzer::kScanned, head.result);
    EXPECT_EQ(a.info.horizontalSize, head.info.horizontalSize);
    EXPECT_EQ(0u, Pictures(head.info));

    EXPECT_EQ(0, CheckVideoCDFormat(a.info, !c.videoCD));
    EXPECT_EQ(Result::InvalidFileFormat, CheckVideoCDFormat(a.info, c.videoCD));
}

INSTANTIATE_TEST_SUITE_P(Streams, MpegAnalysisTest,
                         ::testing::Values(StreamCase{"PalVcd", MpegKind::PalVcd, false, true},
                                           StreamCase{"NtscVcd", MpegKind::NtscVcd, false, true},
                                           StreamCase{"PalSvcd", MpegKind::PalSvcd, true, false},
                                           StreamCase{"PalSvcdWide", MpegKind::PalSvcdWide, true, false},
                                           StreamCase{"NtscSvcd", MpegKind::NtscSvcd, true, false}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(MpegAnalysis, AStreamNeitherDiscTakesIsRefused)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    ScratchDir dir;
    const std::string path = dir / "dvd.mpg";
    ASSERT_TRUE(qlntest::MakeMpeg(path, MpegKind::PalDvd, 0.5));
    const Analysed a = AnalyseFile(path, false);
    ASSERT_EQ(CMPEG2Analyzer::kScanned, a.result);
    EXPECT_EQ(720u, a.info.horizontalSize);
    EXPECT_EQ(Result::InvalidFileFormat, CheckVideoCDFormat(a.info, false));
    EXPECT_EQ(Result::InvalidFileFormat, CheckVideoCDFormat(a.info, true));
}

// The format rules, case by case.
TEST(MpegFormatRules, Table)
{
    struct Case {
        const char* what;
        std::uint32_t width, height;
        double rate;
        std::uint32_t bitRate;
        std::uint8_t aspect, vbv;
        bool svcd;
        int expected;
    };
    constexpr int kRefused = Result::InvalidFileFormat;
    const double film = 24000.0 / 1001.0;
    const double ntsc = 30000.0 / 1001.0;
    const Case cases[] = {
            {"PAL Video CD", 352, 288, 25.0, 1150000, 1, 20, false, 0},
            {"PAL Video CD on a Super Video CD", 352, 288, 25.0, 1150000, 1, 20, true, kRefused},
            {"NTSC Video CD", 352, 240, ntsc, 1150000, 1, 20, false, 0},
            {"352x240 at 30.0", 352, 240, 30.0, 1150000, 1, 20, false, kRefused},
            {"352x240 film", 352, 240, film, 1150000, 1, 20, false, 0},
            {"352x288 film", 352, 288, film, 1150000, 1, 20, false, 0},
            {"352x288 at 29.97", 352, 288, ntsc, 1150000, 1, 20, false, kRefused},
            {"2.5 Mbit/s Video CD", 352, 288, 25.0, 2500000, 1, 20, false, kRefused},
            {"2151929 bit/s", 352, 288, 25.0, 2151929, 1, 20, false, 0},
            {"2151930 bit/s", 352, 288, 25.0, 2151930, 1, 20, false, kRefused},
            {"variable rate code", 352, 288, 25.0, 0x3FFFF * 400, 1, 20, false, 0},
            {"352x200 passes", 352, 200, 25.0, 1150000, 1, 20, false, 0},
            {"352x576 on a Video CD", 352, 576, 25.0, 1150000, 1, 20, false, kRefused},
            {"width 480 on a Video CD", 480, 288, 25.0, 1150000, 1, 20, false, kRefused},
            {"Super Video CD 4:3", 480, 576, 25.0, 2516000, 2, 112, true, 0},
            {"Super Video CD 16:9", 480, 576, 25.0, 2516000, 3, 112, true, 0},
            {"Super Video CD 2.21:1", 480, 576, 25.0, 2516000, 4, 112, true, kRefused},
            {"Super Video CD square pixels", 480, 576, 25.0, 2516000, 1, 112, true, kRefused},
            {"Super Video CD VBV 200", 480, 576, 25.0, 2516000, 2, 200, true, kRefused},
            {"Super Video CD 480x288", 480, 288, 25.0, 2516000, 2, 112, true, kRefused},
            {"Super Video CD 480x240", 480, 240, ntsc, 2516000, 2, 112, true, kRefused},
            {"Super Video CD 480x480", 480, 480, ntsc, 2516000, 2, 112, true, 0},
            {"Super Video CD of width 352", 352, 576, 25.0, 2516000, 2, 112, true, kRefused},
            // A forbidden or reserved frame-rate code leaves no frame rate
            // (and no play time): refused whatever the size.
            {"no frame rate, Video CD", 352, 200, 0.0, 1150000, 1, 20, false, kRefused},
            {"no frame rate, Super Video CD", 480, 576, 0.0, 2516000, 2, 112, true, kRefused},
    };
    for (const Case& c : cases) {
        MpegStreamInfo info;
        info.horizontalSize = c.width;
        info.verticalSize = c.height;
        info.frameRate = c.rate;
        info.bitRate = c.bitRate;
        info.aspectRatio = c.aspect;
        info.vbvBufferSize = c.vbv;
        EXPECT_EQ(c.expected, CheckVideoCDFormat(info, c.svcd)) << c.what;
    }
    for (std::uint32_t code = 0; code < 16; ++code)
        EXPECT_EQ(code >= 1 && code <= 8, MpegFrameRate(code) > 0.0) << code;
    EXPECT_DOUBLE_EQ(23.976, Projects::RoundToDecimals(film, 3));
    EXPECT_DOUBLE_EQ(29.97, Projects::RoundToDecimals(ntsc, 2));
    EXPECT_DOUBLE_EQ(-0.5, Projects::RoundToDecimals(-0.45, 1));
}

TEST(MpegFormatRules, ScanRecord)
{
    MpegStreamInfo info;
    info.horizontalSize = 480;
    info.verticalSize = 576;
    info.bitRate = 2516000;
    info.frameRate = 25.0;
    for (const auto& [aspect, code] :
         std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0, 4}, {9, 4}}) {
        info.aspectRatio = static_cast<std::uint8_t>(aspect);
        const VideoScanInfo record = Projects::MeasuredScanInfo(info);
        EXPECT_EQ(code, record.aspectCode) << aspect;
        EXPECT_EQ(1, record.formatFlag);
        EXPECT_EQ(480, record.width);
        EXPECT_EQ(-1, record.playTime);
    }
    const VideoScanInfo none = Projects::UnmeasuredScanInfo();
    EXPECT_EQ(0, none.formatFlag);
    EXPECT_EQ(-1, none.width);
    EXPECT_EQ(-1.0, none.frameRate);
}

// A sequence header (ISO/IEC 11172-2 2.4.2.3) of the given fields.
std::vector<std::uint8_t> SequenceHeader(std::uint32_t width, std::uint32_t height, std::uint32_t aspect,
                                         std::uint32_t rateCode, std::uint32_t bitRate)
{
    std::vector<std::uint8_t> b{0, 0, 1, 0xB3};
    const std::uint64_t fields = (std::uint64_t{width} << 52) | (std::uint64_t{height} << 40) |
                                 (std::uint64_t{aspect} << 36) | (std::uint64_t{rateCode} << 32) |
                                 (std::uint64_t{bitRate} << 14) | (1u << 13) | (20u << 3);
    for (int i = 7; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(fields >> (8 * i)));
    return b;
}

// A bare video elementary stream, damaged streams and streams of no MPEG:
// the analyser reads what is there and ends.
TEST(MpegAnalysis, ElementaryAndDamagedStreams)
{
    ScratchDir dir;
    auto analyse = [&](const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir / "x.mpg";
        qlntest::WriteFile(path, bytes.data(), bytes.size());
        return AnalyseFile(path);
    };
    // An elementary stream: header, three pictures (I, P, B) with a field
    // pair that counts as one frame.
    std::vector<std::uint8_t> es = SequenceHeader(352, 288, 1, 3, 2875);
    for (std::uint8_t type : {1, 2, 3}) {
        const std::vector<std::uint8_t> picture{0, 0, 1, 0, 0, static_cast<std::uint8_t>(type << 3), 0, 0};
        es.insert(es.end(), picture.begin(), picture.end());
    }
    Analysed a = analyse(es);
    ASSERT_EQ(CMPEG2Analyzer::kScanned, a.result);
    EXPECT_EQ(352u, a.info.horizontalSize);
    EXPECT_EQ(288u, a.info.verticalSize);
    EXPECT_EQ(1150000u, a.info.bitRate);
    EXPECT_EQ(1u, a.info.iPictures);
    EXPECT_EQ(1u, a.info.pPictures);
    EXPECT_EQ(1u, a.info.bPictures);
    EXPECT_EQ(0u, a.info.packs);
    EXPECT_TRUE(a.entryPoints.empty());

    // Field pictures: two picture headers with a picture coding extension
    // (ISO/IEC 13818-2 6.2.3.1, picture_structure 1 and 2) are one frame.
    std::vector<std::uint8_t> fields = SequenceHeader(480, 576, 2, 3, 6290);
    for (std::uint8_t structure : {1, 2}) {
        const std::vector<std::uint8_t> picture{
                0, 0, 1, 0, 0, 1 << 3, 0, 0, 0, 0, 1, 0xB5, 0x8F, 0xFF, static_cast<std::uint8_t>(0xF0 | structure), 0};
        fields.insert(fields.end(), picture.begin(), picture.end());
    }
    a = analyse(fields);
    EXPECT_EQ(1u, a.info.iPictures);

    // No sequence header: nothing measured.
    a = analyse(std::vector<std::uint8_t>(5000, 0x47));
    EXPECT_EQ(CMPEG2Analyzer::kScanned, a.result);
    EXPECT_EQ(0u, a.info.horizontalSize);
    EXPECT_EQ(Result::InvalidFileFormat, CheckVideoCDFormat(a.info, false));

    // A forbidden frame-rate code and a stream cut inside its header.
    a = analyse(SequenceHeader(352, 288, 1, 0, 2875));
    EXPECT_EQ(0.0, a.info.frameRate);
    EXPECT_EQ(0u, a.info.seconds);
    std::vector<std::uint8_t> cut = SequenceHeader(352, 288, 1, 3, 2875);
    cut.resize(6);
    a = analyse(cut);
    EXPECT_EQ(CMPEG2Analyzer::kScanned, a.result);
    a = analyse({});
    EXPECT_EQ(CMPEG2Analyzer::kScanned, a.result);

    // Packs whose packets claim more bytes than the file holds.
    std::vector<std::uint8_t> ps{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1, 0, 0, 1, 0xE0, 0xFF, 0xFF, 0x0F};
    const std::vector<std::uint8_t> header = SequenceHeader(352, 288, 1, 3, 2875);
    ps.insert(ps.end(), header.begin(), header.end());
    a = analyse(ps);
    EXPECT_EQ(1u, a.info.packs);
    EXPECT_EQ(352u, a.info.horizontalSize);

    CMPEG2Analyzer analyzer;
    MpegStreamInfo info;
    EXPECT_EQ(CMPEG2Analyzer::kCannotOpen,
              analyzer.Analyse(KString((dir / "missing.mpg").c_str()), info, nullptr, nullptr, nullptr, nullptr));
}

// The stop flag: set on entry nothing is read; set during the scan the scan
// ends at the next start code.
TEST(MpegAnalysis, StopFlag)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    ScratchDir dir;
    const std::string path = dir / "a.mpg";
    ASSERT_TRUE(qlntest::MakeMpeg(path, MpegKind::PalVcd, 1.6));

    std::atomic<bool> stop{true};
    EXPECT_EQ(CMPEG2Analyzer::kStopped, AnalyseFile(path, true, &stop).result);

    struct StopAfter : IAnalyzerCallback {
        std::atomic<bool>* stop;
        std::uint32_t blocks = 0;
        std::uint32_t total = 0;
        void OnProgress(std::uint32_t read, std::uint32_t all) override
        {
            blocks = read;
            total = all;
            if (read >= 10)
                stop->store(true);
        }
    } callback;
    callback.stop = &stop;
    stop.store(false);
    const Analysed a = AnalyseFile(path, true, &stop, &callback);
    EXPECT_EQ(CMPEG2Analyzer::kScanned, a.result);
    EXPECT_EQ(10u, callback.blocks);
    EXPECT_EQ(qlntest::ReadFileBytes(path).size() / 2324, callback.total);
    EXPECT_LT(a.info.packs, callback.total);

    // A search for a start code that never comes (a file of zeros) ends at
    // the stop too, within the block it was in.
    const std::string zeros = dir / "zeros.mpg";
    qlntest::WriteFile(zeros, std::string(2324 * 1000, '\0'));
    for (const bool full : {false, true}) {
        stop.store(false);
        EXPECT_EQ(CMPEG2Analyzer::kScanned, AnalyseFile(zeros, full, &stop, &callback).result);
        EXPECT_EQ(10u, callback.blocks);
    }
}

}  // namespace
