// CUE projects written through the exported functions: a cue sheet over a
// BIN with a data track, a BIN of audio, a WAVE and an MP3 file, with index-0
// pregaps, a generated PREGAP, a FILE whose data begins behind its start and
// extra index points. The written disc must have the track positions that
// cd-info (libcdio) reads from the input laid flat into one BIN (libcdio
// reads one data file per cue sheet), and bchunk's tracks of both must hold
// the same bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/session/Quillon.h"
#include "api/tests/DiscTestSupport.h"
#include "devices/cd/CueSheetFile.h"
#include "devices/recorder/MMDevice.h"
#include "foundation/ResultCode.h"
#include "testing/CdSectorCoder.h"
#include "testing/MediumImage.h"
#include "testing/support/CdPeers.h"
#include "testing/support/TestText.h"

namespace {

using namespace disctest;

// CD-DA PCM padded to whole sectors.
std::string Padded(std::string pcm)
{
    pcm.resize((pcm.size() + 2351) / 2352 * 2352, '\0');
    return pcm;
}

class CUEProjectTest : public CDProjectTest {
protected:
    // The input: its cue sheet, and the same disc laid flat into one BIN
    // with its own cue sheet (generated pregaps as silence behind INDEX 00).
    struct Input {
        std::string cue;
        std::string flatCue;
    };

    Input MakeInput()
    {
        // data.bin: 400 Mode 1 sectors of track 1.
        std::string data;
        std::vector<std::uint8_t> user(2048);
        std::uint8_t sector[2352];
        for (int lba = 0; lba < 400; ++lba) {
            for (std::size_t i = 0; i < user.size(); ++i)
                user[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(lba));
            Testing::CdSectorCoder::EncodeMode1(lba, user.data(), sector);
            data.append(reinterpret_cast<const char*>(sector), sizeof sector);
        }
        dir.Write("data.bin", data);
        // audio.bin: 850 sectors of CD-DA, tracks 2 and 3.
        const std::string tone = qlntest::MakeTone(dir.Path(""), {"tone.wav", "pcm_s16le", 44100, 2, 850.0 / 75});
        std::string audio = qlntest::ReferencePcm(tone);
        audio.resize(850 * 2352, '\0');
        dir.Write("audio.bin", audio);
        const std::string wave = qlntest::MakeTone(dir.Path(""), {"track4.wav", "pcm_s16le", 44100, 2, 5.3, 520});
        const std::string mp3 = qlntest::MakeTone(dir.Path(""), {"track5.mp3", "libmp3lame", 44100, 2, 9.2, 610});
        const std::string wavePcm = Padded(qlntest::ReferencePcm(wave));
        const std::string mp3Pcm = Padded(qlntest::ReferencePcm(mp3));

        Input input;
        input.cue = dir.Write("input.cue", "FILE \"data.bin\" BINARY\n"
                                           "  TRACK 01 MODE1/2352\n"
                                           "    INDEX 01 00:00:00\n"
                                           "FILE \"audio.bin\" BINARY\n"
                                           "  TRACK 02 AUDIO\n"
                                           "    INDEX 00 00:00:00\n"
                                           "    INDEX 01 00:02:00\n"
                                           "  TRACK 03 AUDIO\n"
                                           "    INDEX 01 00:07:00\n"
                                           "    INDEX 02 00:09:00\n"
                                           "FILE \"track4.wav\" WAVE\n"
                                           "  TRACK 04 AUDIO\n"
                                           "    PREGAP 00:01:00\n"
                                           "    INDEX 01 00:00:30\n"
                                           "    INDEX 02 00:02:10\n"
                                           "FILE \"track5.mp3\" MP3\n"
                                           "  TRACK 05 AUDIO\n"
                                           "    INDEX 00 00:00:00\n"
                                           "    INDEX 01 00:01:00\n"
                                           "  TRACK 06 AUDIO\n"
                                           "    INDEX 01 00:05:00\n");
        // Laid flat: data 0-399, audio.bin 400-1249, the generated pregap
        // 1250-1324, the WAVE from its sector 30, then the MP3.
        const std::int64_t wave0 = 1250;
        const std::int64_t mp30 = wave0 + 75 + static_cast<std::int64_t>(wavePcm.size() / 2352) - 30;
        dir.Write("flat.bin", data + audio + std::string(75 * 2352, '\0') + wavePcm.substr(30 * 2352) + mp3Pcm);
        const auto index = [](int number, std::int64_t frames) {
            return "    INDEX 0" + std::to_string(number) + " " + qlntest::Msf(frames) + "\n";
        };
        input.flatCue =
                dir.Write("flat.cue",
                          "FILE \"flat.bin\" BINARY\n  TRACK 01 MODE1/2352\n" + index(1, 0) + "  TRACK 02 AUDIO\n" +
                                  index(0, 400) + index(1, 550) + "  TRACK 03 AUDIO\n" + index(1, 925) +
                                  "  TRACK 04 AUDIO\n" + index(0, wave0) + index(1, wave0 + 75) + "  TRACK 05 AUDIO\n" +
                                  index(0, mp30) + index(1, mp30 + 75) + "  TRACK 06 AUDIO\n" + index(1, mp30 + 375));
        return input;
    }

    // A CUE project of the cue sheet burned with the write method; the error
    // text of BurnDone.
    std::string BurnCueSheet(const std::string& cue, int writeMethod)
    {
        EXPECT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
        EXPECT_EQ(0, SetOptions(Options(writeMethod)));
        EXPECT_EQ(0, AddSource(cue));
        return BurnAndWait();
    }

    // Our disc's tracks equal the flat input's, position and bytes.
    void ExpectDiscEqualsInput(const std::string& cue, const Input& input, const std::string& prefix)
    {
        const std::vector<qlntest::CdInfoTrack> expected = qlntest::CdInfoTracks("--cue-file", input.flatCue);
        ASSERT_EQ(7u, expected.size());
        EXPECT_EQ(expected, qlntest::CdInfoTracks("--cue-file", cue));
        const std::vector<std::string> ours = SplitWithBchunk(cue, prefix);
        const std::vector<std::string> theirs = SplitWithBchunk(input.flatCue, "flat-" + prefix);
        ASSERT_EQ(6u, theirs.size());
        ASSERT_EQ(theirs.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i)
            EXPECT_TRUE(ScratchDir::ReadAll(ours[i]) == ScratchDir::ReadAll(theirs[i])) << "track " << i + 1;
    }
};

TEST_F(CUEProjectTest, ACueSheetOfSeveralFilesIsWrittenAsItDescribesTheDisc)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "sox", "cd-info", "bchunk");
    const Input input = MakeInput();
    // Session at once and raw to the emulated CD-R.
    Start();
    for (const int method : {QLN_WRITE_DAO, QLN_WRITE_DAO96}) {
        SCOPED_TRACE(method);
        drive->InsertMedium(Testing::MediumKind::CdR);
        ASSERT_EQ("", BurnCueSheet(input.cue, method));
        ExpectDiscEqualsInput(ExportDisc("disc" + std::to_string(method)), input, "d" + std::to_string(method) + "-");
    }
    // Session at once to a BIN/CUE image.
    ASSERT_EQ(0, DeInitialize());
    Start(true);
    const std::string cue = dir.Path("image.cue");
    UseImageRecorder(cue);
    ASSERT_EQ("", BurnCueSheet(input.cue, QLN_WRITE_DAO));
    ExpectAnHonestLog();  // though the CD in "D" holds audio tracks
    ExpectDiscEqualsInput(cue, input, "i-");
}

// A CD+G disc: an audio track from one BIN, then a CD+G track from a BIN of
// 2448-byte sectors (CD-DA samples and 96 bytes of R-W sub-channel of a
// known pattern). Session at once and raw to the emulated CD-R, its R-W come
// back from the disc equal to the input (P and Q the recorder's: the raw
// sector checker reads the disc's Q channel); session at once to a BIN/CUE
// image, the BIN holds them (every audio track CDG, 2448 bytes a sector)
// and the image-file drive reads them back. (libcdio's cd-info, cuetools'
// cueprint, cdrdao and bchunk know no CDG track mode: none reads such a
// cue sheet.)
TEST_F(CUEProjectTest, CDGTracksKeepTheirSubchannel)
{
    QLN_REQUIRE_TOOLS("python3");
    std::string audio(300 * 2352, '\0'), karaoke, rw;
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<char>(i * 7 / 3);
    for (std::size_t k = 0; k < 400; ++k) {
        std::string sector(2448, '\0');
        for (std::size_t i = 0; i < 2352; ++i)
            sector[i] = static_cast<char>(k + i * 5);
        // Four packs of 24 six-bit symbols: a CD+G command (09h, Memory
        // Preset) and then a pattern of the sector and the symbol.
        for (std::size_t i = 0; i < 96; ++i)
            sector[2352 + i] = static_cast<char>(i % 24 == 0 ? 0x09 : i % 24 == 1 ? 0x01 : (k * 11 + i) & 0x3F);
        rw += sector.substr(2352);
        karaoke += sector;
    }
    dir.Write("audio.bin", audio);
    dir.Write("karaoke.bin", karaoke);
    const std::string input = dir.Write("karaoke.cue", "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                                       "    INDEX 01 00:00:00\n"
                                                       "FILE \"karaoke.bin\" BINARY\n  TRACK 02 CDG\n"
                                                       "    INDEX 01 00:00:00\n");
    // The R-W bits of the sub-channel of sectors 300-699 of a device.
    auto readRW = [](DrvLib::MMDevice& device, std::string* main) {
        std::string got;
        std::vector<std::uint8_t> sector(2448);
        for (std::uint32_t lba = 300; lba < 700; ++lba) {
            DrvLib::CommandBuffer buffer(sector.data(), 2448);
            EXPECT_TRUE(device.ReadCD(lba, 1, 0xF8, 1, &buffer)) << lba;
            for (std::size_t i = 2352; i < 2448; ++i)
                got += static_cast<char>(sector[i] & 0x3F);
            if (main != nullptr)
                main->append(reinterpret_cast<const char*>(sector.data()), 2352);
        }
        return got;
    };

    Start();
    for (const int method : {QLN_WRITE_DAO, QLN_WRITE_DAO96}) {
        SCOPED_TRACE(method);
        drive->InsertMedium(Testing::MediumKind::CdR);
        ASSERT_EQ("", BurnCueSheet(input, method));
        std::unique_ptr<DrvLib::MMDevice> recorder(NewSDK::GetQuillon()->GetDeviceManager()->OpenBurnDevices());
        ASSERT_TRUE(recorder);
        std::string main;
        EXPECT_TRUE(readRW(*recorder, &main) == rw);
        std::string samples;
        for (std::size_t k = 0; k < 400; ++k)
            samples += karaoke.substr(k * 2448, 2352);
        EXPECT_TRUE(main == samples);
        const std::string raw = dir.Path("disc" + std::to_string(method) + ".raw");
        ASSERT_TRUE(Testing::MediumImage::ExportRaw(*drive->GetMedium(), 300, 700, raw));
        const qlntest::ToolRun check =
                qlntest::RunPythonFile(std::string(QLN_SOURCE_DIR) + "/testing/tools/check_raw_cd.py", {raw, "300"});
        EXPECT_NE(std::string::npos, check.out.find("\nok\n")) << check.Output();
        EXPECT_NE(std::string::npos, check.out.find("track 2 control 0 start 300")) << check.Output();
    }

    ASSERT_EQ(0, DeInitialize());
    Start(true);
    const std::string cue = dir.Path("image.cue");
    UseImageRecorder(cue);
    ASSERT_EQ("", BurnCueSheet(input, QLN_WRITE_DAO));
    const std::string bin = ScratchDir::ReadAll(dir.Path("image.bin"));
    ASSERT_EQ(700u * 2448, bin.size());
    std::string stored;
    for (std::size_t k = 300; k < 700; ++k)
        stored += bin.substr(k * 2448 + 2352, 96);
    EXPECT_TRUE(stored == rw);
    const auto sheet = ParseCueSheetFile(KString(cue.c_str()));
    ASSERT_EQ(2u, sheet->files.at(0).tracks.size());
    EXPECT_EQ(CueTrackType::kCdg, sheet->files[0].tracks[0].type);
    EXPECT_EQ(CueTrackType::kCdg, sheet->files[0].tracks[1].type);
    EXPECT_EQ(300, sheet->files[0].tracks[1].indexes.at(1).ToFrames());

    // The image as a drive: the R-W and the samples where they were written.
    ASSERT_EQ(0, SetReadDevice('>'));
    ASSERT_EQ(0, SetImageFilePath(cue.c_str()));
    std::unique_ptr<DrvLib::MMDevice> image(NewSDK::GetQuillon()->GetDeviceManager()->OpenReadDevice());
    ASSERT_TRUE(image);
    EXPECT_TRUE(readRW(*image, nullptr) == rw);
}

// A cue sheet that cannot be read answers its code at the call, and the log
// gives the code's text with the command or field it fails on, in the host's
// wording where the host's text asks for the same argument; GetText of the
// bare code keeps its placeholder.
TEST_F(CUEProjectTest, TheLogNamesTheCommandOrFieldACueSheetFailsOn)
{
    Start();
    dir.Write("a.bin", std::string(100 * 2352, '\1'));
    const std::string head = "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n";
    struct Case {
        const char* name;
        std::string text;
        int code;
        const char* logged;
    } cases[] = {
            {"unknown command", head + "    BOGUS 1\n", Result::InvalidCueCommand, "Invalid command \"BOGUS\""},
            {"token count", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO 2\n", Result::InvalidCueCommand,
             "Invalid command \"TRACK\""},
            {"file type", "FILE \"a.bin\" TAPE\n", Result::InvalidCueCommand, "Invalid command \"TAPE\""},
            {"index time", head + "    INDEX 01 00:61:00\n", Result::InvalidCueCommand, "Invalid command \"00:61:00\""},
            {"track mode", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIOX\n", Result::InvalidCueField,
             "Invalid field \"AUDIOX\" in parameter list"},
            {"pregap", head + "    PREGAP 1:00\n", Result::InvalidCueField, "Invalid field \"1:00\" in parameter list"},
    };
    const std::string log = dir.Path("log.txt");
    auto logHolds = [&](const std::string& line) {
        std::remove(log.c_str());
        EXPECT_EQ(0, SaveLogToFile(log.c_str()));
        return ScratchDir::ReadAll(log).find(line) != std::string::npos;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
        const std::string cue = dir.Write(std::string(c.name) + ".cue", c.text);
        EXPECT_EQ(c.code, AddSource(cue));
        EXPECT_TRUE(logHolds("Error: the cue file cannot be read: " + cue + ": " + c.logged + "\r\n"));
    }
    char text[64] = {};
    int length = sizeof text;
    // The host is given the code's text as it is, its directive included;
    // the log names the command.
    ASSERT_EQ(0, GetText(Result::InvalidCueCommand, text, &length));
    EXPECT_STREQ("Invalid command \"%hs\"", text);

    // The host's wording of 160 asks for the same text; its 158 asks for a
    // number, so the library's own 158 is used.
    ASSERT_EQ(0, SetGetTextEventCallback(
                         [](int id, char* buffer, int* size, void*) -> int {
                             const char* own = id == Result::InvalidCueCommand ? "Unbekannter Befehl \"%hs\""
                                               : id == Result::InvalidCueField ? "Feld %d"
                                                                               : nullptr;
                             if (own == nullptr)
                                 return Result::UnknownTextId;
                             const int needed = static_cast<int>(std::strlen(own));
                             const bool fits = buffer != nullptr && *size > needed;
                             if (fits)
                                 std::memcpy(buffer, own, static_cast<std::size_t>(needed) + 1);
                             *size = needed;
                             return fits ? 0 : Result::BufferTooSmall;
                         },
                         nullptr));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
    const std::string bogus = dir.Path(std::string(cases[0].name) + ".cue");
    EXPECT_EQ(Result::InvalidCueCommand, AddSource(bogus));
    EXPECT_TRUE(logHolds(bogus + ": Unbekannter Befehl \"BOGUS\"\r\n"));
    const std::string mode = dir.Path(std::string(cases[4].name) + ".cue");
    EXPECT_EQ(Result::InvalidCueField, AddSource(mode));
    EXPECT_TRUE(logHolds(mode + ": Invalid field \"AUDIOX\" in parameter list\r\n"));
    ASSERT_EQ(0, SetGetTextEventCallback(nullptr, nullptr));
}

// Cue sheets that cannot be burned are refused when they are set or laid out,
// and a write that finds a FILE shorter than its sheet fails.
TEST_F(CUEProjectTest, BrokenCueSheetsAreRefused)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    Start();
    dir.Write("a.bin", std::string(100 * 2352, '\1'));
    const std::string wave = qlntest::MakeTone(dir.Path(""), {"a.wav", "pcm_s16le", 44100, 2, 2.0});
    struct Case {
        const char* name;
        std::string text;
        int atSet;
        int atPrepare;
    } cases[] = {
            {"no index 1", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n", Result::CorruptCueFile,
             0},
            {"two modes in a FILE",
             "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
             "  TRACK 02 AUDIO\n    INDEX 01 00:00:40\n",
             Result::CorruptCueFile, 0},
            {"pre-emphasis", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    FLAGS PRE\n    INDEX 01 00:00:00\n",
             Result::CorruptCueFile, 0},
            {"copy flag on data",
             "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    FLAGS DCP\n    INDEX 01 00:00:00\n",
             Result::CorruptCueFile, 0},
            {"falling index",
             "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:50\n  TRACK 02 AUDIO\n    INDEX 01 "
             "00:00:10\n",
             Result::InvalidCueField, 0},
            {"index 2 before index 1",
             "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:50\n    INDEX 02 00:00:20\n", 0,
             Result::CorruptCueFile},
            {"index past the end", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:01:25\n", 0,
             Result::CorruptCueFile},
            {"index at the end of a WAVE", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:02:00\n", 0,
             Result::CorruptCueFile},
            {"CD+G from a WAVE", "FILE \"a.wav\" WAVE\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n", Result::CorruptCueFile,
             0},
            {"missing BIN", "FILE \"none.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
             Result::BinFileNotFound, 0},
            {"missing cue file", "", Result::BadParameter, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
        const std::string cue = c.text.empty() ? dir.Path("absent.cue") : dir.Write("case.cue", c.text);
        ASSERT_EQ(c.atSet, AddSource(cue));
        if (c.atSet == 0) {
            EXPECT_EQ(c.atPrepare, Prepare());
        }
    }

    // A BIN whose length changes between Prepare and Burn is not written.
    drive->InsertMedium(Testing::MediumKind::CdR);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
    dir.Write("b.bin", std::string(400 * 2352, '\1'));
    ASSERT_EQ(0, AddSource(dir.Write("ok.cue", "FILE \"b.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n")));
    ASSERT_EQ(0, Prepare());
    dir.Write("b.bin", std::string(350 * 2352, '\1'));
    EXPECT_EQ(Result::NotAllowed, Burn());

    // Track at once is not offered.
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
    ASSERT_EQ(0, AddSource(dir.Write("ok.cue", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n")));
    ASSERT_EQ(0, SetOptions(Options(QLN_WRITE_TAO)));
    drive->InsertMedium(Testing::MediumKind::CdR);
    ASSERT_EQ(0, Prepare());
    EXPECT_EQ(Result::NotAllowed, Burn());
}

// A BIN longer than a CD can address is refused when the project is laid
// out, whatever its length in 32 bits: sector counts are never cut short and
// never overflow (sparse files of up to 2^32+1 sectors).
TEST_F(CUEProjectTest, BinsLongerThanACDAreRefused)
{
    Start();
    const std::string cue =
            dir.Write("long.cue", "FILE \"long.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    const std::string bin = dir.Write("long.bin", "");
    struct Case {
        std::uint64_t sectors;
        int atPrepare;
    } cases[] = {
            {300000, 0},                           // fits the emulated CD-R
            {449850, Result::TooMuchDataForMode},  // with the two-second pregap past 99:59:74
            {(1ull << 31) - 1, Result::TooMuchDataForMode},
            {(1ull << 32) + 1, Result::TooMuchDataForMode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        ASSERT_EQ(0, truncate(bin.c_str(), static_cast<off_t>(c.sectors * 2352)));
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
        ASSERT_EQ(0, AddSource(cue));
        EXPECT_EQ(c.atPrepare, Prepare());
    }
}

}  // namespace
