// Audio CDs written through the exported functions, as a host writes them:
// files of four formats burned track at once and disc at once to the
// emulated CD-R and to the BIN/CUE image recorder, checked with bchunk and
// sox against mpg123's and sox's decoding of the sources; CD-Text read back
// through the library and through libcdio; a file that no longer decodes
// failing the burn; the track list and property rules; play times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/session/Quillon.h"
#include "api/tests/DiscTestSupport.h"
#include "devices/cd/CDTextTrackInfo.h"
#include "devices/cd/CueSheetFile.h"
#include "devices/cd/ReadDiscCDText.h"
#include "devices/recorder/MMDevice.h"
#include "foundation/ResultCode.h"
#include "testing/support/AudioCorpus.h"
#include "testing/support/Mp3Shapes.h"
#include "testing/support/OpusMappings.h"

namespace {

using namespace disctest;
using qlntest::ToneSpec;

// Four sources at 44100 Hz (their decoding is then exact): the PCM mpg123
// or sox makes of each, and how a track holds it: exactly, but for the MPEG
// audio frame behind a damaged stretch (HoldsButTheFrameBehindDamage), or
// converted from other rates by another converter (as long as the timing
// said, and no louder).
struct Source {
    // Exact, or but the MPEG audio frame behind damage, or with frames the
    // reference lost to damage (silence there) kept (qlntest::WithFramesRecovered),
    // or converted from another rate.
    enum class Match { Exact, ButTheFrameBehindDamage, FramesTheReferenceLost, Converted };
    std::string path;
    std::string pcm;
    Match match = Match::Exact;
};

std::vector<Source> MakeSources(const ScratchDir& dir)
{
    const ToneSpec specs[] = {
            {"one.mp3", "libmp3lame", 44100, 2, 1.2, 440},
            {"two.flac", "flac", 44100, 1, 0.6, 550},
            {"three.ogg", "libvorbis", 44100, 2, 1.0, 660},
            {"four.wav", "pcm_s16le", 44100, 2, 4.5, 770},
    };
    std::vector<Source> sources;
    for (const ToneSpec& spec : specs) {
        const std::string path = qlntest::MakeTone(dir.Path(""), spec);
        sources.push_back({path, qlntest::ReferencePcm(path)});
    }
    return sources;
}

// The CD-Text the tests set: the disc and tracks 1 and 2 (tracks 3 and 4
// keep the builder's "Track n" titles).
struct Texts {
    std::map<int, CDTextTrackInfo> byTrack;
};

Texts SetTexts()
{
    Texts texts;
    AudioFileProperty disc = Property("");
    disc.Title = "Quillon Sampler";
    disc.Performer = "Various";
    disc.Message = "Written by a test";
    disc.ISRC = "0012345678905";
    EXPECT_EQ(0, SetAudioFileProperty(disc));
    texts.byTrack[0].title = KString("Quillon Sampler");
    texts.byTrack[0].performer = KString("Various");
    texts.byTrack[0].message = KString("Written by a test");

    AudioFileProperty one = Property("01");
    one.Title = "Premi\xC3\xA8re";  // Latin-1 text: one byte a character on the disc
    one.Performer = "\xC3\x84rtist";
    one.Composer = "Composer One";
    one.ISRC = "USQLN2400001";
    const int32_t indexes[] = {100};
    one.Indexes = indexes;
    one.IndexCount = 1;
    EXPECT_EQ(0, SetAudioFileProperty(one));
    texts.byTrack[1].title = KString::FromUtf8("Premi\xC3\xA8re");
    texts.byTrack[1].performer = KString::FromUtf8("\xC3\x84rtist");
    texts.byTrack[1].composer = KString("Composer One");

    AudioFileProperty two = Property("02");
    two.Title = "Second";
    two.Songwriter = "Writer Two";
    two.Arranger = "Arranger Two";
    two.Pause = 75;  // in sectors: one second
    two.PauseInSectors = 1;
    EXPECT_EQ(0, SetAudioFileProperty(two));
    texts.byTrack[2].title = KString("Second");
    texts.byTrack[2].songwriter = KString("Writer Two");
    texts.byTrack[2].arranger = KString("Arranger Two");
    texts.byTrack[3].title = KString("Track 3");
    texts.byTrack[4].title = KString("Track 4");
    return texts;
}

// "<track> <FIELD>=<text>" lines, as cdtext_dump prints libcdio's reading
// (in UTF-8).
std::vector<std::string> TextLines(const Texts& texts)
{
    std::vector<std::string> lines;
    for (const auto& [track, info] : texts.byTrack) {
        const std::pair<const char*, const KString*> fields[] = {
                {"TITLE", &info.title},       {"PERFORMER", &info.performer}, {"SONGWRITER", &info.songwriter},
                {"COMPOSER", &info.composer}, {"ARRANGER", &info.arranger},   {"MESSAGE", &info.message}};
        for (const auto& [name, value] : fields) {
            if (!value->IsEmpty())
                lines.push_back(std::to_string(track) + " " + name + "=" + value->ToUtf8());
        }
    }
    return lines;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class AudioProjectTest : public CDProjectTest {
protected:
    // A new audio project holding the sources as tracks 01-04.
    void MakeProject(const std::vector<Source>& sources, int writeMethod)
    {
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
        ASSERT_EQ(0, SetOptions(Options(writeMethod)));
        for (const Source& source : sources)
            ASSERT_EQ(0, AddSource(source.path));
    }

    // A new audio project written disc at once into the BIN/CUE image cue.
    void StartImageProject(const std::string& cue)
    {
        Start(true);
        UseImageRecorder(cue);
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
        ASSERT_EQ(0, SetOptions(Options(QLN_WRITE_DAO)));
    }

    Timing TimePlayAndAdd(const std::string& path) { return disctest::TimePlayAndAdd(*this, path); }

    // The file just added as the next track, timed: its whole seconds, its
    // track's size, and its PCM (pcm, the outside decoder's) kept for the
    // burn's check.
    void KeepTrack(const std::string& path, const std::string& pcm, const Timing& timing,
                   Source::Match match = Source::Match::Exact)
    {
        const auto frames = static_cast<std::size_t>(std::llround(timing.seconds * 44100));
        EXPECT_EQ(static_cast<int>(frames / 44100), timing.whole);
        kept_.push_back({path, match == Source::Match::Converted ? std::string(frames * 4, '\0') : pcm, match});
        if (match == Source::Match::Converted)
            converted_.push_back(pcm);
        leads_.push_back(match == Source::Match::Converted ? 0 : qlntest::LeadOverReference(path, frames * 4, pcm));
        FileInfo entry;
        char track[8];
        std::snprintf(track, sizeof track, "\\%02zu", kept_.size());  // the track's two digits
        ASSERT_EQ(0, GetFileEntry(track, &entry));
        EXPECT_EQ(std::max<std::size_t>(300, (frames + 587) / 588) * 2352, entry.size);
    }

    // Burns the project into the image cue, whose tracks (split by bchunk)
    // must hold the PCM kept: the burn's log.
    std::string BurnAndCheckTracks(const std::string& cue, const std::string& prefix)
    {
        EXPECT_EQ("", BurnAndWait());
        const std::string log = SavedLog();
        const std::vector<std::string> tracks = SplitWithBchunk(cue, prefix);
        EXPECT_EQ(kept_.size(), tracks.size());
        std::size_t converted = 0;
        for (std::size_t i = 0; i < tracks.size() && i < kept_.size(); ++i) {
            const std::string track = WavePcm(tracks[i]).substr(leads_[i]);
            const Source& source = kept_[i];
            SCOPED_TRACE(source.path);
            if (source.match == Source::Match::Exact) {
                ExpectTrackHolds(track, source.pcm, source.path);
                continue;
            }
            if (source.match == Source::Match::FramesTheReferenceLost) {
                ExpectTrackHolds(track, qlntest::WithFramesRecovered(source.pcm, track), source.path);
                continue;
            }
            EXPECT_GE(track.size(), source.pcm.size());
            if (track.size() < source.pcm.size())
                continue;
            EXPECT_EQ(std::string::npos, track.find_first_not_of('\0', source.pcm.size()))
                    << "more than silence follows";
            const std::string held = track.substr(0, source.pcm.size());
            if (source.match == Source::Match::ButTheFrameBehindDamage) {
                EXPECT_TRUE(qlntest::HoldsButTheFrameBehindDamage(held, source.pcm)) << "the track differs";
                continue;
            }
            const auto loudest = [](const std::string& pcm) {
                int peak = 0;
                for (const std::int16_t sample : qlntest::Samples(pcm))
                    peak = std::max(peak, std::abs(static_cast<int>(sample)));
                return peak;
            };
            EXPECT_LE(loudest(held), loudest(converted_.at(converted++)) * 21 / 20) << "louder than the tone: noise";
        }
        return log;
    }

    std::vector<Source> kept_;
    std::vector<std::string> converted_;  // the reference PCM of the Converted sources
    std::vector<std::size_t> leads_;      // of the PCM ahead of the reference

    // bchunk's tracks of the image hold the sources.
    void ExpectTracks(const std::string& cue, const std::vector<Source>& sources, const std::string& prefix)
    {
        const std::vector<std::string> tracks = SplitWithBchunk(cue, prefix);
        ASSERT_EQ(sources.size(), tracks.size());
        for (std::size_t i = 0; i < tracks.size(); ++i)
            ExpectTrackHolds(WavePcm(tracks[i]), sources[i].pcm, sources[i].path);
    }

    // The CD-Text of the emulated disc, through the library and libcdio.
    void ExpectDiscText(const Texts& texts)
    {
        std::unique_ptr<DrvLib::MMDevice> recorder(NewSDK::GetQuillon()->GetDeviceManager()->OpenBurnDevices());
        ASSERT_TRUE(recorder);
        std::vector<CDTextTrackInfo> read;
        ASSERT_EQ(0, ReadDiscCDText(recorder.get(), read));
        ASSERT_EQ(5u, read.size());
        for (const auto& [track, info] : texts.byTrack) {
            SCOPED_TRACE(track);
            const CDTextTrackInfo& got = read[static_cast<std::size_t>(track)];
            EXPECT_EQ(info.title.ToUtf8(), got.title.ToUtf8());
            EXPECT_EQ(info.performer.ToUtf8(), got.performer.ToUtf8());
            EXPECT_EQ(info.songwriter.ToUtf8(), got.songwriter.ToUtf8());
            EXPECT_EQ(info.composer.ToUtf8(), got.composer.ToUtf8());
            EXPECT_EQ(info.arranger.ToUtf8(), got.arranger.ToUtf8());
            EXPECT_EQ(info.message.ToUtf8(), got.message.ToUtf8());
        }
        const std::vector<std::uint8_t>& packs = drive->GetMedium()->cdText;
        const std::string file = dir.Write("packs.bin", std::string(packs.begin(), packs.end()));
        const qlntest::ToolRun dump = qlntest::RunTool({QLN_CDTEXT_DUMP, file});
        ASSERT_EQ(0, dump.status) << dump.Output();
        std::vector<std::string> expected = TextLines(texts);
        std::vector<std::string> got = Lines(dump.out);
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(expected, got);
    }
};

// Written to the emulated CD-R track at once, session at once and raw: every
// track holds its source; disc at once puts the pauses, index points, ISRC,
// catalogue number and CD-Text on the disc.
TEST_F(AudioProjectTest, TracksBurnedToACDRHoldTheirSources)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "sox", "bchunk");
    Start();
    const std::vector<Source> sources = MakeSources(dir);
    for (const int method : {QLN_WRITE_TAO, QLN_WRITE_DAO, QLN_WRITE_DAO96}) {
        SCOPED_TRACE(method);
        drive->InsertMedium(Testing::MediumKind::CdR);
        MakeProject(sources, method);
        const Texts texts = SetTexts();
        ASSERT_EQ("", BurnAndWait());
        EXPECT_FLOAT_EQ(100.0f, events.LastDecoderPercent());
        const auto decoded = events.Decoded();
        ASSERT_EQ(sources.size(), decoded.size());
        for (const auto& [file, code] : decoded)
            EXPECT_EQ(0, code) << file;

        const Testing::EmulatedMedium& medium = *drive->GetMedium();
        std::vector<Testing::MediumTrack> tracks;
        for (const Testing::MediumTrack& t : medium.GetTracks()) {
            if (!t.invisible)
                tracks.push_back(t);
        }
        ASSERT_EQ(4u, tracks.size());
        for (const Testing::MediumTrack& t : tracks)
            EXPECT_EQ(0, t.control & 0x04) << "track " << t.number << " is not audio";
        if (method != QLN_WRITE_TAO) {
            EXPECT_EQ("0012345678905", medium.mcn);
            EXPECT_EQ(2, tracks[0].control & 0x02) << "digital copy permitted";
        }
        // The emulated recorder reads no ISRC or index frames out of a raw
        // stream (the image recorder's test below checks them).
        if (method == QLN_WRITE_DAO) {
            EXPECT_EQ("USQLN2400001", tracks[0].isrc);
            EXPECT_EQ(std::vector<int32_t>{100}, tracks[0].indexes);
            EXPECT_EQ(75, tracks[1].pregap);
            EXPECT_EQ(150, tracks[2].pregap);
            // Each track: its sectors (at least four seconds) behind its pause.
            EXPECT_EQ(tracks[0].start + 300 + 75, tracks[1].start);
        }
        if (method == QLN_WRITE_DAO)
            ExpectDiscText(texts);
        ExpectTracks(ExportDisc("disc" + std::to_string(method)), sources, "m" + std::to_string(method) + "-");
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
        drive->RemoveMedium();
    }
}

// Written to the BIN/CUE image recorder, session at once, track at once and
// raw: the log tells of no failure (though "D" holds a blank CD-R) and,
// track at once, warns only that the CD-Text is left out; the BIN's tracks
// hold the sources; disc at once the cue sheet has the pauses,
// index points, ISRC and catalogue number, and session at once the CD-Text
// (titles, performers, songwriters) that libcdio and the library's cue
// reader read back.
TEST_F(AudioProjectTest, TracksBurnedToABinCueImageHoldTheirSources)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "sox", "bchunk", "cd-info");
    Start(true);
    const std::vector<Source> sources = MakeSources(dir);
    for (const int method : {QLN_WRITE_DAO, QLN_WRITE_TAO, QLN_WRITE_DAO96}) {
        SCOPED_TRACE(method);
        const std::string cue = dir.Path("image" + std::to_string(method) + ".cue");
        UseImageRecorder(cue);
        MakeProject(sources, method);
        SetTexts();
        ASSERT_EQ("", BurnAndWait());
        const std::vector<std::string> problems = LogProblems();
        if (method == QLN_WRITE_TAO) {
            ASSERT_EQ(1u, problems.size());
            EXPECT_NE(std::string::npos, problems[0].find("Warning: The CD-Text of the disc is left out"));
        } else {
            EXPECT_EQ(std::vector<std::string>{}, problems);
        }
        ExpectTracks(cue, sources, "i" + std::to_string(method) + "-");
        if (method == QLN_WRITE_TAO)
            continue;
        std::unique_ptr<ParsedCueSheet> sheet = ParseCueSheetFile(KString(cue.c_str()));
        ASSERT_EQ(1u, sheet->files.size());
        ASSERT_EQ(4u, sheet->files[0].tracks.size());
        const std::vector<ParsedCueTrack>& tracks = sheet->files[0].tracks;
        EXPECT_EQ("0012345678905", sheet->catalog.ToUtf8());
        EXPECT_EQ("USQLN2400001", tracks[0].isrc.ToUtf8());
        EXPECT_EQ(100, tracks[0].indexes.at(2).ToFrames() - tracks[0].indexes.at(1).ToFrames());
        EXPECT_EQ(75, tracks[1].indexes.at(1).ToFrames() - tracks[1].indexes.at(0).ToFrames());
        EXPECT_EQ(150, tracks[2].indexes.at(1).ToFrames() - tracks[2].indexes.at(0).ToFrames());
        if (method == QLN_WRITE_DAO96)
            continue;  // the lead-in with the CD-Text is not part of a raw image
        EXPECT_EQ(std::string("Quillon Sampler"), sheet->title.ToUtf8());
        EXPECT_EQ(std::string("Various"), sheet->performer.ToUtf8());
        EXPECT_EQ(std::string("Writer Two"), sheet->files[0].tracks[1].songwriter.ToUtf8());
        EXPECT_EQ(std::string("Premi\xC3\xA8re"), tracks[0].title.ToUtf8());
        EXPECT_EQ(std::string("\xC3\x84rtist"), tracks[0].performer.ToUtf8());
        // The texts are in the code of the disc's CD-Text, ISO-8859-1, which
        // libcdio takes a cue sheet's text for.
        const std::string text = ScratchDir::ReadAll(cue);
        EXPECT_NE(std::string::npos, text.find("TITLE \"Premi\xE8re\"\r\n")) << text;
        EXPECT_NE(std::string::npos, text.find("PERFORMER \"\xC4rtist\"\r\n")) << text;
        const qlntest::ToolRun run =
                qlntest::RunTool({"cd-info", "--no-header", "--no-device-info", "--no-cddb", "--cue-file", cue});
        ASSERT_EQ(0, run.status) << run.Output();
        const std::string& info = run.out;
        for (const char* line :
             {"TITLE: Quillon Sampler\n", "PERFORMER: Various\n", "TITLE: Premi\xC3\xA8re\n",
              "PERFORMER: \xC3\x84rtist\n", "TITLE: Second\n", "SONGWRITER: Writer Two\n", "TITLE: Track 4\n"})
            EXPECT_NE(std::string::npos, info.find(line)) << line << "\n" << info;
    }
}

// A file that no longer decodes when the burn reads it fails the burn (it is
// not written as silence); so does a file that became shorter.
TEST_F(AudioProjectTest, AFileThatNoLongerDecodesFailsTheBurn)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    Start();
    const std::string path = qlntest::MakeTone(dir.Path(""), {"gone.mp3", "libmp3lame", 44100, 2, 1.0});
    const std::string shorter = qlntest::MakeTone(dir.Path(""), {"shorter.wav", "pcm_s16le", 44100, 2, 6.0});
    for (const int method : {QLN_WRITE_TAO, QLN_WRITE_DAO}) {
        SCOPED_TRACE(method);
        drive->InsertMedium(Testing::MediumKind::CdR);
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
        ASSERT_EQ(0, SetOptions(Options(method)));
        ASSERT_EQ(0, AddSource(path));
        ASSERT_EQ(0, AddSource(shorter));
        const std::string saved = ScratchDir::ReadAll(path);
        const std::string savedLonger = ScratchDir::ReadAll(shorter);
        qlntest::WriteFile(path, std::string(50000, 'x'));
        EXPECT_EQ("The file has an invalid format.", BurnAndWait());
        bool failed = false;
        for (const auto& [file, code] : events.Decoded())
            failed = failed || (file == path && code != 0);
        EXPECT_TRUE(failed);

        // The first file back, the second cut to its first half.
        drive->InsertMedium(Testing::MediumKind::CdR);
        qlntest::WriteFile(path, saved);
        qlntest::MakeTone(dir.Path(""), {"shorter.wav", "pcm_s16le", 44100, 2, 3.0});
        EXPECT_EQ("The file has an invalid format.", BurnAndWait());
        qlntest::WriteFile(shorter, savedLonger);
    }
}

// The lines of log that hold text.
std::size_t CountLines(const std::string& log, const std::string& text)
{
    std::size_t lines = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++lines;
    return lines;
}

// A file cut short is timed, played and added alike, as the PCM that decodes
// of it: as long as the outside decoder's, and burned, its track holds that
// PCM. The four calls and the burn log a warning naming the file and the
// point where its decoding stops. A file of which nothing decodes is refused
// by all four calls with Result::InvalidFileFormat (15) and a log line
// naming it, and the stream its content names (an Ogg Vorbis file cut
// behind its headers: the line named none).
TEST_F(AudioProjectTest, FilesCutShortAreTimedPlayedAndAddedAlike)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "sox", "bchunk");
    const std::string cue = dir.Path("cut.cue");
    StartImageProject(cue);
    std::vector<bool> cut;
    for (const qlntest::CutTone& tone : qlntest::CutTones()) {
        SCOPED_TRACE(tone.spec.name);
        const std::string path = qlntest::MakeCutTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        const Timing timing = TimePlayAndAdd(path);
        if (!tone.decodes) {
            EXPECT_THAT(timing.codes, ::testing::Each(Result::InvalidFileFormat));
            EXPECT_EQ(0.0, timing.seconds);
            EXPECT_EQ(0, timing.whole);
            // The Ogg Vorbis file's line names its stream, which libvorbisfile refuses.
            const std::string what = tone.spec.codec == "libvorbis" ? " (Ogg Vorbis, which libvorbisfile refuses)" : "";
            EXPECT_EQ(4u,
                      CountLines(timing.log, "Error: the audio file cannot be decoded" + what + ": " + path + "\r\n"))
                    << timing.log;
            continue;
        }
        EXPECT_THAT(timing.codes, ::testing::Each(0));
        EXPECT_EQ(std::string::npos, timing.log.find("cannot be decoded")) << timing.log;
        const long long hundredths = std::llround(timing.seconds * 100);
        char at[32];
        std::snprintf(at, sizeof at, "%lld:%02lld.%02lld", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
        const std::string warning =
                std::string("Warning: the audio file stops decoding at ") + at + ", before its end: " + path + "\r\n";
        EXPECT_EQ(tone.cut ? 4u : 0u, CountLines(timing.log, warning)) << timing.log;
        cut.push_back(tone.cut);
        KeepTrack(path, qlntest::ReferencePcm(path), timing);
    }
    const std::string log = BurnAndCheckTracks(cue, "cut-");
    for (std::size_t i = 0; i < kept_.size(); ++i)
        EXPECT_EQ(cut[i] ? 1u : 0u, CountLines(log, ", before its end: " + kept_[i].path + "\r\n")) << log;
}

// A file damaged in its middle is timed, played, added and burned alike, as
// the format's reference decoder decodes it (past the damage: MPEG audio and
// Ogg Vorbis leave out what was lost, FLAC has silence in its place), and
// the burn succeeds with its tracks holding that PCM. The log names each
// file and where it is damaged: each of the four calls and the burn.
TEST_F(AudioProjectTest, DamagedFilesAreTimedPlayedAddedAndBurnedAlike)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "sox", "flac", "bchunk");
    const std::string cue = dir.Path("damaged.cue");
    StartImageProject(cue);
    for (const qlntest::DamagedTone& tone : qlntest::DamagedTones()) {
        SCOPED_TRACE(tone.spec.name);
        const std::string path = qlntest::MakeDamagedTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        const Timing timing = TimePlayAndAdd(path);
        EXPECT_THAT(timing.codes, ::testing::Each(0));
        EXPECT_EQ(4u, CountLines(timing.log, "Warning: the audio file is damaged at 0:")) << timing.log;
        const Source::Match match = tone.spec.codec == "libmp3lame" ? Source::Match::ButTheFrameBehindDamage
                                    : tone.spec.codec == "flac"     ? Source::Match::FramesTheReferenceLost
                                                                    : Source::Match::Exact;
        KeepTrack(path, qlntest::DamagedReferencePcm(path), timing, match);
    }
    const std::string log = BurnAndCheckTracks(cue, "damaged-");
    for (const Source& source : kept_)
        EXPECT_EQ(1u, CountLines(log, "the decoding goes on behind it: " + source.path)) << log;
}

// Ogg Opus of the channel mapping families libopusfile does not open (255,
// 2) is timed, played, added and burned alike, whole (3 s), with no
// warning; one whose header its decoder refuses (family 3, a mapping table
// beyond its streams, streams no packet holds) is refused by all four
// calls with Result::InvalidFileFormat (15), and each logs why. One with a
// packet whose framing lies, which the decoder refuses, is damaged there,
// as ffmpeg decodes it (the packet left out): each of the four calls and
// the burn say so. (The first went to the MPEG walk: of 16 channels, a
// burn of silence with a warning. The last two were timed whole, and
// burned as silence, or with silence in place of the packet, without a
// word.)
TEST_F(AudioProjectTest, OpusOfEveryChannelMappingIsTimedPlayedAddedAndBurnedAlike)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "sox", "bchunk");
    const std::string cue = dir.Path("mappings.cue");
    StartImageProject(cue);
    std::vector<bool> damaged;
    for (const qlntest::OpusMappingTone& tone : qlntest::OpusMappingTones()) {
        SCOPED_TRACE(tone.name);
        const std::string path = qlntest::MakeOpusMappingTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        const Timing timing = TimePlayAndAdd(path);
        if (!tone.Decodes()) {
            using Header = qlntest::OpusMappingTone::Header;
            EXPECT_THAT(timing.codes, ::testing::Each(Result::InvalidFileFormat));
            const std::string why = tone.header == Header::Family3
                                            ? "channel mapping family 3 (ambisonics through a demixing matrix)"
                                    : tone.header == Header::StreamsBeyondPackets
                                            ? "its packets do not fit the 255 streams its identification header names"
                                            : "identification header is broken";
            EXPECT_EQ(4u, CountLines(timing.log, "Error: the audio file cannot be decoded (Ogg Opus ")) << timing.log;
            EXPECT_EQ(4u, CountLines(timing.log, why)) << timing.log;
            continue;
        }
        EXPECT_THAT(timing.codes, ::testing::Each(0));
        EXPECT_NEAR(tone.Damaged() ? 2.98 : 3.0, timing.seconds, 1e-9);  // a packet of 20 ms left out
        EXPECT_EQ(tone.Damaged() ? 4u : 0u, CountLines(timing.log, "Warning: the audio file is damaged at 0:"))
                << timing.log;
        EXPECT_EQ(tone.Damaged() ? 4u : 0u, CountLines(timing.log, "Warning")) << timing.log;
        damaged.push_back(tone.Damaged());
        KeepTrack(path, qlntest::OpusMappingReferencePcm(path, tone), timing, Source::Match::Converted);
    }
    const std::string log = BurnAndCheckTracks(cue, "mappings-");
    for (std::size_t i = 0; i < kept_.size(); ++i)
        EXPECT_EQ(damaged[i] ? 1u : 0u, CountLines(log, "the decoding goes on behind it: " + kept_[i].path + "\r\n"))
                << log;
    EXPECT_EQ(static_cast<std::size_t>(std::count(damaged.begin(), damaged.end(), true)), CountLines(log, "Warning"))
            << log;
}

// An MP3 file whose Info frame counts other frames than it holds (cut at a
// frame boundary, ten times or a tenth of its frames), with junk behind its
// audio, joined of several rates (also changing back), tagged twice, with a
// gap behind its tag, or of free format is timed, played, added and burned
// alike, as its reference decoder decodes it: its frames win over the count
// (each call's log says what the header claimed), the junk is no sound
// (each call says where the audio ends), each stretch at another rate is
// converted (ffmpeg's length within one frame, no noise), the tags are
// skipped whole; the burn succeeds with its tracks holding that PCM.
TEST_F(AudioProjectTest, LyingJunkTailedAndJoinedMp3FilesAreTimedPlayedAddedAndBurnedAlike)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "lame", "bchunk");
    const std::string cue = dir.Path("shapes.cue");
    StartImageProject(cue);
    for (const qlntest::Mp3Shape& shape : qlntest::Mp3Shapes()) {
        SCOPED_TRACE(shape.name);
        std::string reference;
        const std::string path = qlntest::MakeMp3Shape(dir.Path(""), shape, &reference);
        ASSERT_FALSE(path.empty());
        const Timing timing = TimePlayAndAdd(path);
        EXPECT_THAT(timing.codes, ::testing::Each(0));
        EXPECT_EQ(shape.claimsOtherLength ? 4u : 0u,
                  CountLines(timing.log, "Warning: the audio file's header claims a length of "))
                << timing.log;
        EXPECT_EQ(shape.endsEarly ? 4u : 0u, CountLines(timing.log, ", before its end: " + path)) << timing.log;
        const bool converted = shape.Converted();
        if (converted) {
            EXPECT_NEAR(reference.size() / 4.0, timing.seconds * 44100, shape.LengthTolerance());
        } else {
            EXPECT_EQ(reference.size() / 4, static_cast<std::size_t>(std::llround(timing.seconds * 44100)));
        }
        KeepTrack(path, reference, timing, converted ? Source::Match::Converted : Source::Match::Exact);
    }
    BurnAndCheckTracks(cue, "shapes-");
}

// A file whose header claims another length than its frames hold is timed,
// played, added and burned as its frames decode (as its format's reference
// decoder decodes them: a FLAC total or an Ogg granule position that lies,
// two files joined, an empty WAVE data chunk with data behind it), and each
// of the four calls logs the claim beside that length. A WAVE
// header alone is refused by all four with Result::InvalidFileFormat (15).
// A file of more than two channels is burned as its front left and right.
TEST_F(AudioProjectTest, FilesWithLyingHeadersAreTimedPlayedAddedAndBurnedAsTheirFrames)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "sox", "flac", "oggenc", "oggdec", "bchunk");
    const std::string cue = dir.Path("lying.cue");
    StartImageProject(cue);
    for (const qlntest::LyingTone& tone : qlntest::LyingTones()) {
        if (!tone.burned)
            continue;
        SCOPED_TRACE(tone.name);
        const std::string path = qlntest::MakeLyingTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        const Timing timing = TimePlayAndAdd(path);
        if (!tone.decodes) {
            EXPECT_THAT(timing.codes, ::testing::Each(Result::InvalidFileFormat));
            EXPECT_EQ(4u, CountLines(timing.log, "Error: the audio file cannot be decoded: " + path + "\r\n"))
                    << timing.log;
            continue;
        }
        EXPECT_THAT(timing.codes, ::testing::Each(0));
        const std::string reference = qlntest::HeaderLieReferencePcm(path, tone);
        EXPECT_EQ(reference.size() / 4, static_cast<std::size_t>(std::llround(timing.seconds * 44100)));
        EXPECT_EQ(tone.claimed >= 0 ? 4u : 0u,
                  CountLines(timing.log, "Warning: the audio file's header claims a length of "))
                << timing.log;
        KeepTrack(path, reference, timing);
    }
    const qlntest::ChannelTone surround = qlntest::ChannelTones().front();
    const std::string path = qlntest::MakeChannelTone(dir.Path(""), surround);
    ASSERT_FALSE(path.empty());
    const Timing timing = TimePlayAndAdd(path);
    EXPECT_THAT(timing.codes, ::testing::Each(0));
    KeepTrack(path, qlntest::FrontChannelsPcm(path, surround), timing);

    BurnAndCheckTracks(cue, "lying-");
}

// Files with zeros or a hole behind their audio (a download preallocated
// and cut short) are timed, played, added and burned as their audio; a
// chained Ogg Vorbis file whose next link has another rate or channel count
// (also under the serial number of the link before), or is of another codec
// (an Ogg FLAC link between two Vorbis links), as its links before it, each
// of the four calls logging the change: from what, to what, and where the
// decoding stops. A quiet WAVE or AIFF file and an Ogg Vorbis file behind an
// ID3v2 tag burn as the file untagged (the MPEG walk found "frames" in the
// quiet samples, and refused the Ogg file).
TEST_F(AudioProjectTest, FilesWithZerosOrAnotherFormatBehindTheirAudioBurnTheirAudio)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "sox", "bchunk");
    const std::string cue = dir.Path("tails.cue");
    StartImageProject(cue);
    const ToneSpec first{"first.ogg", "libvorbis", 44100, 2, 1.0};
    const ToneSpec slower{"slower.ogg", "libvorbis", 22050, 2, 1.0};
    const ToneSpec mono{"mono.ogg", "libvorbis", 44100, 1, 1.0};
    const ToneSpec flac{"flac.oga", "flac", 44100, 2, 1.0};
    const char* const toFlac = "from Ogg Vorbis, 44100 Hz, 2 channels to FLAC, 44100 Hz, 2 channels at 0:01.00";
    const std::string tag = qlntest::PictureTag("a picture");
    const struct {
        ToneSpec tone;
        std::int64_t zeros;  // written behind
        std::int64_t hole;   // behind them, unwritten
        std::vector<ToneSpec> next;
        const char* change;
        bool oneSerial = false;   // the links under one serial number
        std::string before = {};  // bytes before the audio
    } files[] = {
            {{"zeros.ogg", "libvorbis"}, 4 << 20, 0, {}, nullptr},
            {{"hole.ogg", "libvorbis"}, 0, std::int64_t{1} << 30, {}, nullptr},
            {{"hole.flac", "flac"}, 0, std::int64_t{1} << 30, {}, nullptr},
            {{"zeros.wav", "pcm_s16le"}, 4 << 20, 0, {}, nullptr},
            {{"hole.mp3", "libmp3lame"}, 0, std::int64_t{1} << 30, {}, nullptr},
            {first, 0, 0, {slower}, "from 44100 Hz, 2 channels to 22050 Hz, 2 channels at 0:01.00"},
            {first, 0, 0, {mono}, "from 44100 Hz, 2 channels to 44100 Hz, 1 channel at 0:01.00"},
            {first, 0, 0, {slower}, "from 44100 Hz, 2 channels to 22050 Hz, 2 channels at 0:01.00", true},
            {first, 0, 0, {flac, first}, toFlac},
            {{"tagged.wav", "pcm_s16le", 44100, 2, 1.0, 440, 0.003}, 0, 0, {}, nullptr, false, tag},
            {{"tagged.aiff", "pcm_s16be", 44100, 2, 1.0, 440, 0.003}, 0, 0, {}, nullptr, false, tag},
            {{"tagged.ogg", "libvorbis"}, 0, 0, {}, nullptr, false, tag},
    };
    int made = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(!file.next.empty() ? file.next.front().name : file.tone.name);
        const std::string audio = qlntest::MakeTone(dir.Path(""), file.tone);
        ASSERT_FALSE(audio.empty());
        const std::string reference = qlntest::ReferencePcm(audio);
        std::string bytes =
                file.before + ScratchDir::ReadAll(audio) + std::string(static_cast<std::size_t>(file.zeros), '\0');
        for (const ToneSpec& next : file.next) {
            const std::string link = qlntest::MakeTone(dir.Path(""), next);
            ASSERT_FALSE(link.empty());
            bytes += ScratchDir::ReadAll(link);
        }
        if (file.oneSerial)
            bytes = qlntest::WithSerial(bytes, 7);
        const std::string path = dir.Write(std::to_string(++made) + "-" + file.tone.name, bytes);
        ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(bytes.size()) + file.hole));
        const Timing timing = TimePlayAndAdd(path);
        EXPECT_THAT(timing.codes, ::testing::Each(0));
        EXPECT_EQ(reference.size() / 4, static_cast<std::size_t>(std::llround(timing.seconds * 44100)));
        const std::string change = file.change != nullptr ? file.change : "";
        EXPECT_EQ(file.change != nullptr ? 4u : 0u,
                  CountLines(timing.log, "Warning: the audio file changes " + change +
                                                 ", where its decoding stops: " + path + "\r\n"))
                << timing.log;
        KeepTrack(path, reference, timing);
    }
    BurnAndCheckTracks(cue, "tails-");
}

// Everyday files (testing/support/AudioCorpus.h: MP3, FLAC, Ogg Vorbis,
// WAVE and AIFF as their encoders write them; the player's tests decode the
// whole corpus, these are a few of each kind) are timed, played and added
// without a word in the log, and burned disc at once into a BIN/CUE image
// whose tracks hold their reference decoders' PCM (exactly at 44100 Hz; of
// other rates as long as timed, and no louder).
TEST_F(AudioProjectTest, EverydayFilesAreTimedAddedAndBurnedAsTheirReferenceDecoders)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "lame", "mpg123", "sox", "flac", "oggenc", "oggdec", "bchunk");
    const std::string cue = dir.Path("corpus.cue");
    StartImageProject(cue);
    const std::string folder = qlntest::CorpusFolder(dir.Path(""));
    const std::set<std::string> burned{"vbr2-44k-joint.mp3",
                                       "abr96-22k-mono.mp3",
                                       "id3v2-only.mp3",
                                       "ape.mp3",
                                       "level8.flac",
                                       "24bit-96k.flac",
                                       "q-1.ogg",
                                       "5.1-q4.ogg",
                                       "q5-48k.ogg",
                                       "f32.wav",
                                       "extensible-5.1.wav",
                                       "rf64.wav",
                                       "s24-48k.aiff"};
    for (const qlntest::CorpusFile& file : qlntest::CorpusFiles()) {
        if (burned.count(file.name) == 0)
            continue;
        SCOPED_TRACE(file.name);
        const std::string path = qlntest::MakeCorpusFile(folder, file);
        ASSERT_FALSE(path.empty());
        const Timing timing = TimePlayAndAdd(path);
        EXPECT_THAT(timing.codes, ::testing::Each(0));
        EXPECT_EQ(std::string::npos, timing.log.find("audio file")) << timing.log;
        const qlntest::CorpusReference reference = qlntest::ReferenceOf(file, path);
        KeepTrack(path, qlntest::ReferenceAt44100(reference), timing,
                  reference.rate == 44100 ? Source::Match::Exact : Source::Match::Converted);
    }
    BurnAndCheckTracks(cue, "corpus-");
}

// The track list: numbering, removal, the 99-track limit, and files that are
// not audio.
TEST_F(AudioProjectTest, TracksAreNumberedInOrder)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    Start();
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
    const std::string tone = qlntest::MakeTone(dir.Path(""), {"t.wav", "pcm_s16le", 44100, 1, 0.2});
    const std::string text = dir.Write("notes.mp3", std::string(20000, 'x'));
    EXPECT_EQ(Result::InvalidFileFormat, AddSource(text));
    FileInfo entry;
    EXPECT_NE(0, GetFileEntry("\\01", &entry));
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(0, AddSource(tone)) << i;
    EXPECT_EQ(Result::TooMuchDataForMode, AddSource(tone));
    ASSERT_EQ(0, GetFileEntry("\\99", &entry));
    EXPECT_EQ(705600u, entry.size) << "a short file is a four-second track";

    // Removing 02 moves 03 up to 02.
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir.Path("copy" + std::to_string(i) + ".wav"));
        std::filesystem::copy_file(tone, paths.back());
        ASSERT_EQ(0, AddSource(paths.back()));
    }
    RemoveFileParams remove;
    std::memset(&remove, 0, sizeof remove);
    remove.Name = "02";
    remove.Folder = "\\";
    ASSERT_EQ(0, RemoveFile(remove));
    const char* names[] = {"\\01", "\\02", "\\03"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, GetFileEntry(names[i], &entry)) << names[i];
        EXPECT_EQ(paths[i == 0 ? 0 : i + 1], std::string(entry.sourcePath)) << names[i];
    }
    EXPECT_NE(0, GetFileEntry("\\04", &entry));
}

// CD-Text is written in single-byte ISO-8859-1, the only character code of
// the CD-Text written here: a character it cannot hold is written as '?'
// with a warning naming the text. Asked for in double-byte characters,
// which no character code written here holds, such a text is refused with
// 143 and the cause in the log: at Prepare, before any job, and at Burn when
// the request came after the Prepare; Latin-1 text asked for so is written
// single-byte (CDTextBuilder's test).
TEST_F(AudioProjectTest, CDTextOutsideLatin1IsWarnedOfOrRefused)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    const std::string cue = dir.Path("text.cue");
    StartImageProject(cue);
    ASSERT_EQ(0, AddSource(qlntest::MakeTone(dir.Path(""), {"t.wav", "pcm_s16le", 44100, 2, 0.2})));
    AudioFileProperty one = Property("01");
    const std::string title = "02 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // "02" and three ideographs
    one.Title = title.c_str();
    ASSERT_EQ(0, SetAudioFileProperty(one));
    const std::string warning = "Warning: The CD-Text title \"" + title +
                                "\" of track 01 holds characters outside ISO-8859-1: each is written as '?'";
    const std::string refusal = "Error: The CD-Text title \"" + title +
                                "\" of track 01 holds characters outside ISO-8859-1, and double-byte CD-Text is "
                                "not supported";

    ASSERT_EQ(0, SetWriteCDTextInUnicode(0));
    ClearProcessLog();
    EXPECT_EQ(0, Prepare());
    std::string log = SavedLog();
    EXPECT_NE(std::string::npos, log.find(warning)) << log;
    // Double-byte text asked for after the Prepare: Burn refuses it.
    ASSERT_EQ(0, SetWriteCDTextInUnicode(1));
    EXPECT_EQ(Result::NotSupported, Burn());
    log = SavedLog();
    EXPECT_NE(std::string::npos, log.find("double-byte text is not supported")) << log;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("text.bin")));
    // And Prepare refuses it, naming the text.
    EXPECT_EQ(Result::NotSupported, Prepare());
    log = SavedLog();
    EXPECT_NE(std::string::npos, log.find(refusal)) << log;
    EXPECT_EQ(std::string::npos, log.find("Warning: The CD-Text")) << log;

    // Single-byte: the disc is written, '?' for each ideograph.
    ASSERT_EQ(0, SetWriteCDTextInUnicode(0));
    EXPECT_EQ("", BurnAndWait());
    EXPECT_NE(std::string::npos, SavedLog().find(warning));
    EXPECT_NE(std::string::npos, ScratchDir::ReadAll(cue).find("TITLE \"02 ???\""));

    // A mixed-mode disc's audio tracks are checked alike (its first audio
    // track is the disc's track 02).
    UseImageRecorder(dir.Path("mixed.cue"));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_MIXED_MODE, -1));
    ASSERT_EQ(0, SetOptions(Options(QLN_WRITE_DAO)));
    ASSERT_EQ(0, AddSource(dir.Write("readme.txt", "mixed\n"), "\\data"));
    ASSERT_EQ(0, AddSource(dir.Path("t.wav"), "\\audio"));
    ASSERT_EQ(0, SetAudioFileProperty(one));
    ASSERT_EQ(0, SetWriteCDTextInUnicode(1));
    EXPECT_EQ(Result::NotSupported, Prepare());
    EXPECT_NE(std::string::npos, SavedLog().find("\" of track 02 holds characters outside ISO-8859-1, and"));
}

// A disc longer than the medium is refused at Prepare with 145 ("Too much
// data for this mode"), the log giving both sizes, before any job: 90
// minutes onto the image recorder's CD, whose times reach 89:59:74 (disc at
// once or track at once), 75 minutes onto a CD-R of 74 minutes; 75 minutes
// fit a CD-R of 80 minutes and the image recorder.
TEST_F(AudioProjectTest, ADiscLongerThanTheMediumIsRefusedAtPrepare)
{
    const std::string quarter = dir.Path("quarter.wav");
    WriteSilentWave(quarter, 15 * 60 * 44100);
    Start(true);
    const struct {
        const char* name;
        bool image;
        std::uint32_t capacity;  // of the CD-R, sectors
        int tracks;              // of 15 minutes
        int writeMethod;
        int result;
    } cases[] = {
            {"90 minutes onto the image recorder", true, 0, 6, QLN_WRITE_DAO, Result::TooMuchDataForMode},
            {"90 minutes onto the image recorder track at once", true, 0, 6, QLN_WRITE_TAO, Result::TooMuchDataForMode},
            {"75 minutes onto the image recorder", true, 0, 5, QLN_WRITE_DAO, 0},
            {"75 minutes onto a CD-R of 74 minutes", false, 74 * 60 * 75 - 150, 5, QLN_WRITE_DAO,
             Result::TooMuchDataForMode},
            {"75 minutes onto a CD-R of 80 minutes", false, 0, 5, QLN_WRITE_DAO, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.image) {
            UseImageRecorder(dir.Path("long.cue"));
        } else {
            drive->InsertMedium(Testing::MediumKind::CdR, c.capacity);
            ASSERT_EQ(0, SetBurnDevice('D'));
        }
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
        ASSERT_EQ(0, SetOptions(Options(c.writeMethod)));
        for (int i = 0; i < c.tracks; ++i)
            ASSERT_EQ(0, AddSource(quarter));
        ClearProcessLog();
        EXPECT_EQ(c.result, Prepare());
        const std::string log = SavedLog();
        if (c.result != 0) {
            EXPECT_TRUE(std::regex_search(
                    log, std::regex("Error: Too much data for this mode: the disc takes \\d+ sectors, the medium "
                                    "holds \\d+")))
                    << log;
            EXPECT_NE(0, Burn());
        }
        EXPECT_FALSE(std::filesystem::exists(dir.Path("long.bin")));
    }
}

// SetAudioFileProperty's rules, through the export.
TEST_F(AudioProjectTest, PropertiesAreChecked)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    Start();
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
    const std::string tone = qlntest::MakeTone(dir.Path(""), {"t.wav", "pcm_s16le", 44100, 2, 10.001});
    ASSERT_EQ(0, AddSource(tone));
    FileInfo entry;
    ASSERT_EQ(0, GetFileEntry("\\01", &entry));
    EXPECT_EQ(751u * 2352u, entry.size) << "10.001 seconds take 751 sectors";

    std::vector<int32_t> many(99);
    for (int i = 0; i < 99; ++i)
        many[static_cast<std::size_t>(i)] = i + 1;
    const int32_t twice[] = {10, 10};
    const int32_t atEnd[] = {751};
    const int32_t last[] = {750};
    struct Case {
        const char* name;
        const char* file;
        const char* code;
        const int32_t* indexes;
        int32_t count;
        int32_t pause;
        int expected;
    } cases[] = {
            {"unknown track", "07", "", nullptr, 0, 2, Result::InvalidDestinationPath},
            {"the disc", "", "", nullptr, 0, 2, 0},
            {"the disc by backslash", "\\", "", nullptr, 0, 2, 0},
            {"99 indexes", "01", "", many.data(), 99, 2, Result::TooManyAudioIndexes},
            {"repeated index", "01", "", twice, 2, 2, Result::InvalidAudioIndex},
            {"index at the end", "01", "", atEnd, 1, 2, Result::InvalidAudioIndex},
            {"last index", "01", "", last, 1, 2, 0},
            {"indexes of the disc", "", "", last, 1, 2, Result::InvalidAudioIndex},
            {"bad ISRC", "01", "US-QLN-24-00001", nullptr, 0, 2, Result::InvalidIsrc},
            {"bad UPC", "", "12345", nullptr, 0, 2, Result::InvalidUpcEan},
            {"negative pause", "01", "", nullptr, 0, -1, Result::BadParameter},
    };
    for (const Case& c : cases) {
        AudioFileProperty property = Property(c.file);
        property.ISRC = c.code;
        property.Indexes = c.indexes;
        property.IndexCount = c.count;
        property.Pause = c.pause;
        EXPECT_EQ(c.expected, SetAudioFileProperty(property)) << c.name;
    }
    std::uint8_t unicode = 7;
    EXPECT_EQ(0, SetWriteCDTextInUnicode(1));
    EXPECT_EQ(0, GetWriteCDTextInUnicode(&unicode));
    EXPECT_EQ(1, unicode);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
    EXPECT_EQ(Result::NotAllowedForBurner, SetAudioFileProperty(Property("01")));
    EXPECT_EQ(Result::NotAllowedForBurner, GetWriteCDTextInUnicode(&unicode));
    EXPECT_EQ(0, unicode);
}

// GetPlayTime and GetPrecisePlayTime give the decoded length.
TEST_F(AudioProjectTest, PlayTimesAreExact)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    Start();
    const std::string wav = qlntest::MakeTone(dir.Path(""), {"t.wav", "pcm_s16le", 44100, 2, 2.5});
    const std::string flac = qlntest::MakeTone(dir.Path(""), {"t.flac", "flac", 22050, 1, 1.25});
    double seconds = 0;
    int whole = 0;
    EXPECT_EQ(0, GetPrecisePlayTime(wav.c_str(), &seconds));
    EXPECT_DOUBLE_EQ(2.5, seconds);
    EXPECT_EQ(0, GetPlayTime(wav.c_str(), &whole));
    EXPECT_EQ(2, whole);
    EXPECT_EQ(0, GetPrecisePlayTime(flac.c_str(), &seconds));
    EXPECT_NEAR(qlntest::ProbedDuration(flac), seconds, 1.0 / 44100);
    const std::string text = dir.Write("notes.ogg", "not audio");
    EXPECT_EQ(Result::InvalidFileFormat, GetPrecisePlayTime(text.c_str(), &seconds));
    EXPECT_EQ(0.0, seconds);
    EXPECT_EQ(Result::BadParameter, GetPlayTime(nullptr, &whole));
    EXPECT_EQ(Result::BadParameter, GetPrecisePlayTime(wav.c_str(), nullptr));
}

}  // namespace
