// The player library as the SDK loads it (dlopen of the built file): its
// PCM against mpg123 and sox, its play times against the PCM and ffprobe,
// the notifications, a stop while the callback blocks, and playing on the
// sound output through ALSA and through the silent sink.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/player/QlnPlayer.h"
#include "platform/player/tests/PlayerUnderTest.h"
#include "testing/support/AudioCorpus.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/ForkAlone.h"
#include "testing/support/Mp3Shapes.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace qlntest;
using namespace playertest;

// Each format at 44100 Hz decodes to exactly the PCM of the outside decoder,
// and its play time is that PCM's length. ffprobe's duration is exact for WAVE, FLAC and
// Ogg; for MP3 it counts the encoder's delay and padding, which gapless
// decoding (ours, mpg123's, ffmpeg's) leaves out: there the play time is
// below it by less than two MPEG frames.
TEST_F(PlayerTest, FilesDecodeToTheReferencePcmWithExactPlayTimes)
{
    const ToneSpec specs[] = {
            {"stereo.mp3", "libmp3lame", 44100, 2, 1.3}, {"mono.mp3", "libmp3lame", 44100, 1, 0.4},
            {"stereo.wav", "pcm_s16le", 44100, 2, 1.01}, {"mono.flac", "flac", 44100, 1, 0.7},
            {"stereo.ogg", "libvorbis", 44100, 2, 1.2},
    };
    for (const ToneSpec& spec : specs) {
        SCOPED_TRACE(spec.name);
        const std::string path = MakeTone(dir.Path(""), spec);
        ASSERT_FALSE(path.empty());
        Capture capture;
        Decode(path, capture);
        EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
        const std::string reference = ReferencePcm(path);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(reference.size(), capture.pcm.size());
        EXPECT_TRUE(reference == capture.pcm) << "the PCM differs";

        InfoBlock info;
        ASSERT_NE(0, Library().info(path.c_str(), info.bytes));
        const auto frames = info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES);
        EXPECT_EQ(capture.pcm.size() / 4, frames);
        EXPECT_DOUBLE_EQ(static_cast<double>(frames) / 44100.0, info.At<double>(QLN_MP3_INFO_SECONDS));
        EXPECT_EQ(frames / 44100, info.At<std::uint32_t>(QLN_MP3_INFO_WHOLE_SECONDS));
        EXPECT_EQ(static_cast<std::uint32_t>(spec.rate), info.At<std::uint32_t>(QLN_MP3_INFO_SOURCE_RATE));
        EXPECT_EQ(static_cast<std::uint32_t>(spec.channels), info.At<std::uint32_t>(QLN_MP3_INFO_SOURCE_CHANNELS));
        const double probed = ProbedDuration(path);
        const double seconds = info.At<double>(QLN_MP3_INFO_SECONDS);
        if (spec.codec == "libmp3lame") {
            EXPECT_LE(seconds, probed);
            EXPECT_GT(seconds, probed - 2.0 * 1152 / spec.rate);
        } else {
            EXPECT_NEAR(probed, seconds, 0.5e-6);
        }
    }
}

// An intact FLAC or Ogg FLAC file, as the flac program, sox and ffmpeg
// write it, is whole to every call: neither the information block nor the
// play says it is damaged or ends early, and the play is flac's PCM. (The
// GCC build read what the walk over the frames said of the file's end
// before the walk ran, and every such file ended early.)
TEST_F(PlayerTest, IntactFlacFilesOfEveryEncoderAreWhole)
{
    QLN_REQUIRE_TOOLS("flac");
    const std::string wave = MakeTone(dir.Path(""), {"tone.wav", "pcm_s16le", 44100, 2, 2.0});
    ASSERT_FALSE(wave.empty());
    const std::vector<std::string> ffmpeg{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "IN", "-c:a", "flac", "OUT"};
    const struct {
        const char* name;
        std::vector<std::string> make;
    } files[] = {
            {"flac.flac", {"flac", "-s", "-f", "-o", "OUT", "IN"}},
            {"flac.oga", {"flac", "-s", "-f", "--ogg", "-o", "OUT", "IN"}},
            {"sox.flac", {"sox", "IN", "OUT"}},
            {"ffmpeg.flac", ffmpeg},
            {"ffmpeg.oga", ffmpeg},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir.Path(file.name);
        std::vector<std::string> argv = file.make;
        for (std::string& word : argv)
            word = word == "IN" ? wave : word == "OUT" ? path : word;
        ASSERT_TRUE(RunToolOk(argv).Ok());
        Capture capture;
        InfoBlock info;
        ASSERT_TRUE(DecodeAndDescribe(path, capture, info));
        EXPECT_EQ(0u, info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE));
        EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
        EXPECT_TRUE(capture.pcm == FlacPcm(path, false).out) << "not flac's PCM";
    }
}

// A file cut short plays what decodes of it, to its finish, and its play time
// is that PCM's length; the PCM is the outside decoder's of the same file,
// and the information block and the play say that it ends early, and where.
// A file of which nothing decodes has no play time, and its play stops
// without starting.
TEST_F(PlayerTest, FilesCutShortPlayWhatDecodes)
{
    for (const CutTone& tone : CutTones()) {
        SCOPED_TRACE(tone.spec.name);
        const std::string path = MakeCutTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        Capture capture;
        InfoBlock info;
        const bool described = DecodeAndDescribe(path, capture, info);
        if (!tone.decodes) {
            EXPECT_FALSE(described);
            continue;
        }
        ASSERT_TRUE(described);
        const std::uint64_t frames = capture.pcm.size() / 4;
        EXPECT_EQ(frames, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
        // (A header's other length of a file cut short: LyingHeadersAreCheckedAgainstTheFrames.)
        EXPECT_EQ(tone.cut ? QLN_MP3_ENDS_EARLY : 0u, Damage(info));
        if (tone.cut) {
            EXPECT_EQ((std::vector<std::string>{"started", "ends early", "finished"}), capture.events);
            EXPECT_EQ(std::vector<int>{static_cast<int>(frames * 1000 / 44100)}, capture.milliseconds);
        } else {
            EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
        }
        const std::string reference = ReferencePcm(path);
        ASSERT_FALSE(reference.empty());
        const std::size_t lead = LeadOverReference(path, capture.pcm.size(), reference);
        EXPECT_TRUE(capture.pcm.compare(lead, std::string::npos, reference) == 0) << "the PCM differs";
    }
}

// A file damaged in its middle decodes past the damage as the format's
// reference decoder decodes it (mpg123 and libvorbisfile leave out what was
// lost, the flac program puts silence in its place, also of the pages cut
// out of an Ogg FLAC file, by its frames' sample numbers; of FLAC an intact
// frame behind the damage that flac loses is decoded), to its finish; its
// play time is that PCM's length, and the play and the information block
// say it is damaged, and where.
TEST_F(PlayerTest, DamagedFilesDecodeAsTheirReferenceDecoders)
{
    QLN_REQUIRE_TOOLS("flac");
    for (const DamagedTone& tone : DamagedTones()) {
        SCOPED_TRACE(tone.spec.name);
        const std::string path = MakeDamagedTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        Capture capture;
        Decode(path, capture);
        EXPECT_EQ((std::vector<std::string>{"started", "damaged", "finished"}), capture.events);
        ASSERT_EQ(1u, capture.milliseconds.size());
        EXPECT_NEAR(tone.spec.seconds / 2, capture.milliseconds[0] / 1000.0, tone.spec.seconds / 4);
        InfoBlock info;
        ASSERT_NE(0, Library().info(path.c_str(), info.bytes));
        EXPECT_EQ(capture.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
        const bool flac = tone.spec.codec == "flac";
        std::string reference = DamagedReferencePcm(path);
        ASSERT_FALSE(reference.empty());
        if (flac)
            reference = WithFramesRecovered(reference, capture.pcm);
        const std::size_t lead = LeadOverReference(path, capture.pcm.size(), reference);
        if (tone.spec.codec == "libmp3lame") {
            EXPECT_TRUE(HoldsButTheFrameBehindDamage(capture.pcm.substr(lead), reference)) << "the PCM differs";
        } else {
            EXPECT_TRUE(capture.pcm.compare(lead, std::string::npos, reference) == 0) << "the PCM differs";
        }
        // A few seconds at most are lost of MPEG audio and Ogg Vorbis; FLAC keeps its length.
        EXPECT_NEAR(tone.spec.seconds, info.At<double>(QLN_MP3_INFO_SECONDS), flac ? 0.0 : 3.0);
        EXPECT_EQ(QLN_MP3_DAMAGED, Damage(info));
        EXPECT_NEAR(tone.spec.seconds / 2, info.At<double>(QLN_MP3_INFO_DAMAGED_AT), tone.spec.seconds / 4);
        EXPECT_EQ(static_cast<int>(info.At<double>(QLN_MP3_INFO_DAMAGED_AT) * 1000), capture.milliseconds[0]);
        if (flac) {
            // The damage is where the silence for the lost frames begins.
            const std::size_t silence = capture.pcm.find(std::string(4 * 1000, '\0'));
            ASSERT_NE(std::string::npos, silence);
            EXPECT_NEAR(silence / 4 / 44100.0, info.At<double>(QLN_MP3_INFO_DAMAGED_AT), 0.001);
        }
    }
}

// A file whose header claims another length than its frames hold decodes
// as its format's reference decoder decodes it, whole (a FLAC total or an
// Ogg granule position that lies, two files joined, an empty WAVE data
// chunk with data behind it); its play time is that PCM's length, and the
// information block tells the header's claim. A WAVE header
// alone decodes to nothing and is refused.
TEST_F(PlayerTest, FilesWithLyingHeadersDecodeAsTheirReferenceDecoders)
{
    QLN_REQUIRE_TOOLS("flac", "oggdec", "oggenc");
    for (const LyingTone& tone : LyingTones()) {
        SCOPED_TRACE(tone.name);
        const std::string path = MakeLyingTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        Capture capture;
        InfoBlock info;
        const bool described = DecodeAndDescribe(path, capture, info);
        EXPECT_EQ(tone.decodes, described);
        if (!described)
            continue;
        const std::string reference = HeaderLieReferencePcm(path, tone);
        EXPECT_EQ(reference.size() / 4, capture.pcm.size() / 4);
        EXPECT_TRUE(reference == capture.pcm) << "the PCM differs";
        EXPECT_EQ(capture.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
        EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
        EXPECT_EQ(tone.claimed < 0 ? 0u : QLN_MP3_OTHER_LENGTH_CLAIMED, info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE));
        if (tone.claimed >= 0) {
            EXPECT_NEAR(tone.claimed, info.At<double>(QLN_MP3_INFO_CLAIMED_SECONDS), tone.claimed * 1e-9 + 1e-6);
        }
    }
}

// Of a file of more than two channels the front left and right are played,
// found by its format's channel order: Vorbis orders them left, centre,
// right, ...; FLAC and WAVE (by its channel mask) left, right, ....
TEST_F(PlayerTest, FilesOfMoreChannelsPlayTheirFrontLeftAndRight)
{
    for (const ChannelTone& tone : ChannelTones()) {
        SCOPED_TRACE(tone.name);
        const std::string path = MakeChannelTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        Capture capture;
        Decode(path, capture);
        EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
        const std::string reference = FrontChannelsPcm(path, tone);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(reference.size(), capture.pcm.size());
        EXPECT_TRUE(reference == capture.pcm) << "not the front left and right channels";
        InfoBlock info;
        ASSERT_NE(0, Library().info(path.c_str(), info.bytes));
        EXPECT_EQ(static_cast<std::uint32_t>(tone.channels), info.At<std::uint32_t>(QLN_MP3_INFO_SOURCE_CHANNELS));
    }
}

// A file's length is found once, and again for a file written over in
// place (the same inode and size): the length then is the new file's.
TEST_F(PlayerTest, AFileWrittenOverInPlaceIsMeasuredAgain)
{
    const std::string path = MakeTone(dir.Path(""), {"again.ogg", "libvorbis", 44100, 2, 10.0});
    ASSERT_FALSE(path.empty());
    InfoBlock before;
    ASSERT_NE(0, Library().info(path.c_str(), before.bytes));
    ASSERT_NE(0, Library().info(path.c_str(), before.bytes));
    EXPECT_DOUBLE_EQ(10.0, before.At<double>(QLN_MP3_INFO_SECONDS));
    std::string bytes = ScratchDir::ReadAll(path);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end(), '\0');
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), 0));
    close(fd);
    InfoBlock after;
    ASSERT_NE(0, Library().info(path.c_str(), after.bytes));
    EXPECT_LT(after.At<double>(QLN_MP3_INFO_SECONDS), 6.0);
    Capture capture;
    Decode(path, capture);
    EXPECT_EQ(capture.pcm.size() / 4, after.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
    EXPECT_EQ((std::vector<std::string>{"started", "ends early", "finished"}), capture.events);
}

// How far apart two conversions of one signal are: the RMS of their
// difference over the RMS of the signal, at the best shift of at most eight
// samples (each converter has its own filter delay), leaving out the edges.
double RelativeDifference(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& theirs)
{
    const long edge = 2 * 256;
    const long count = static_cast<long>(std::min(ours.size(), theirs.size()));
    double best = 1e9;
    for (long shift = -16; shift <= 16; shift += 2) {  // whole frames of two samples
        double difference = 0;
        double signal = 0;
        for (long i = edge; i < count - edge; ++i) {
            const double a = ours[static_cast<std::size_t>(i)];
            const double b = theirs[static_cast<std::size_t>(i + shift)];
            difference += (a - b) * (a - b);
            signal += b * b;
        }
        if (signal > 0)
            best = std::min(best, std::sqrt(difference / signal));
    }
    return best;
}

// A file at another rate is converted to 44100 Hz: its length is the rounded
// 44100 Hz length (as sox, mpg123 and ffprobe give it), and it is the same
// signal as their conversions (each has its own filter, so the samples are
// not equal).
TEST_F(PlayerTest, OtherRatesAreConvertedTo44100Hz)
{
    for (const ToneSpec& spec :
         {ToneSpec{"low.wav", "pcm_s16le", 22050, 1, 0.9, 500}, ToneSpec{"high.flac", "flac", 48000, 2, 0.8, 700},
          ToneSpec{"high.mp3", "libmp3lame", 48000, 1, 1.1, 600}}) {
        SCOPED_TRACE(spec.name);
        const std::string path = MakeTone(dir.Path(""), spec);
        ASSERT_FALSE(path.empty());
        Capture capture;
        Decode(path, capture);
        const std::string reference = ReferencePcm(path);
        ASSERT_EQ(reference.size(), capture.pcm.size());
        InfoBlock info;
        ASSERT_NE(0, Library().info(path.c_str(), info.bytes));
        EXPECT_EQ(capture.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
        if (spec.codec != "libmp3lame") {
            EXPECT_NEAR(ProbedDuration(path) * 44100.0, capture.pcm.size() / 4.0, 0.5);
        }
        // sox's filter is as good as ours (about -74 dB apart); mpg123's
        // resampler trades quality for latency and shifts the phase.
        const double bound = spec.codec == "libmp3lame" ? 0.05 : 0.001;
        EXPECT_LT(RelativeDifference(Samples(capture.pcm), Samples(reference)), bound);
    }
}

// How far apart two conversions of one stretch of signal are: the RMS of their
// difference over the RMS of theirs, frames long from frame at, at the best
// shift of at most shift frames.
double AlignedDifference(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& theirs, std::size_t at,
                         std::size_t frames, long shift)
{
    double best = 1e9;
    for (long s = -shift; s <= shift; ++s) {
        double difference = 0;
        double signal = 0;
        for (std::size_t i = 2 * at; i < 2 * (at + frames); i += 3) {
            const long j = static_cast<long>(i) + 2 * s;
            if (i >= ours.size() || j < 0 || static_cast<std::size_t>(j) >= theirs.size())
                continue;
            const double b = theirs[static_cast<std::size_t>(j)];
            difference += (ours[i] - b) * (ours[i] - b);
            signal += b * b;
        }
        if (signal > 0)
            best = std::min(best, std::sqrt(difference / signal));
    }
    return best;
}

// An MP3 file whose Info frame counts other frames than it holds (cut at a
// frame boundary; a count of ten times or a tenth of its frames), with junk
// behind its audio (zeros, random bytes), joined of several rates (also
// changing back, and a stretch of four frames), tagged twice, with a gap
// behind its tag, or of free format, is measured and played as its
// reference decoder decodes it, the first time (measured) and again (its
// length kept): its frames win over the count and the information block
// says what the count claimed; the junk is no sound, and the play says
// where the audio ends; each stretch at another rate is converted as a file
// of that rate is (ffmpeg's length within one frame, its signal, no noise);
// the tags are skipped whole, the frames a picture holds too.
TEST_F(PlayerTest, LyingHeadersJunkAndJoinedRatesDecodeAsTheReferenceDecoders)
{
    QLN_REQUIRE_TOOLS("lame");
    for (const Mp3Shape& shape : Mp3Shapes()) {
        SCOPED_TRACE(shape.name);
        std::string reference;
        const std::string path = MakeMp3Shape(dir.Path(""), shape, &reference);
        ASSERT_FALSE(path.empty());
        InfoBlock info;
        ASSERT_NE(0, Library().info(path.c_str(), info.bytes));
        const auto claimed = QLN_MP3_OTHER_LENGTH_CLAIMED;
        EXPECT_EQ(shape.endsEarly ? QLN_MP3_ENDS_EARLY : 0u, Damage(info));
        EXPECT_EQ(shape.claimsOtherLength ? claimed : 0u, info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE) & claimed);
        if (shape.kind == Mp3Shape::Kind::CountTimesTen) {
            EXPECT_NEAR(60.3, info.At<double>(QLN_MP3_INFO_CLAIMED_SECONDS), 0.1);  // the count times 1152, trimmed
        }
        const auto frames = info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES);
        for (const char* round : {"a play after the measuring", "a play again"}) {
            SCOPED_TRACE(round);
            Capture capture;
            Decode(path, capture);
            EXPECT_EQ(shape.endsEarly ? (std::vector<std::string>{"started", "ends early", "finished"})
                                      : (std::vector<std::string>{"started", "finished"}),
                      capture.events);
            EXPECT_EQ(frames, capture.pcm.size() / 4);
            if (!shape.Converted()) {
                EXPECT_EQ(reference.size(), capture.pcm.size());
                EXPECT_TRUE(capture.pcm == reference) << "the PCM differs from mpg123's";
                continue;
            }
            EXPECT_NEAR(reference.size() / 4.0, capture.pcm.size() / 4.0, shape.LengthTolerance());
            const std::vector<std::int16_t> ours = Samples(capture.pcm);
            const std::vector<std::int16_t> theirs = Samples(reference);
            const auto loudest = [](const std::vector<std::int16_t>& samples) {
                int peak = 0;
                for (const std::int16_t sample : samples)
                    peak = std::max(peak, std::abs(static_cast<int>(sample)));
                return peak;
            };
            EXPECT_LE(loudest(ours), loudest(theirs) * 21 / 20) << "louder than the tone: noise";
            for (const StretchWindow& window : shape.windows) {
                EXPECT_LT(AlignedDifference(ours, theirs, window.at, 4000, window.shift), window.bound)
                        << "the stretch at frame " << window.at;
            }
        }
    }
}

// A file behind ID3v2 tags decodes as the content behind them names, from
// there: a WAVE, AIFF or Ogg Vorbis file as its reference decoder decodes
// the file untagged (never walked for MPEG frames, which a quiet WAVE's
// samples hold), a FLAC file too, behind two tags; a tag whose size bytes
// are not 7-bit (a tagger's fault) is skipped as libsndfile and libFLAC
// skip it. MPEG audio decodes as mpg123 decodes the file, behind such a tag
// as in a WAVE file (whole, or damaged: but for the frame behind the
// damage), also behind a tag whose size ends short inside its picture on
// the bytes "fLaC" or "OggS" (a tagger's fault): where neither libFLAC nor an
// Ogg decoder finds a stream there, the junk behind the tag is searched for
// MPEG frames, as mpg123 searches it (the file was refused). No decoder says
// a word on standard error (libsndfile's own libmpg123 would, of MPEG audio
// behind such a tag and in a damaged WAVE file).
TEST_F(PlayerTest, FilesBehindTagsDecodeAsTheirContent)
{
    const ToneSpec quietWave{"quiet.wav", "pcm_s16le", 44100, 2, 2.0, 440, 0.003};
    const ToneSpec quietAiff{"quiet.aiff", "pcm_s16be", 44100, 2, 2.0, 440, 0.003};
    const ToneSpec mp3InWave{"mp3.wav", "libmp3lame", 44100, 2, 2.0};
    enum class Before { Nothing, Tag, TwoTags, TagOfAnUnsafeSize, TagEndingOnFlac, TagEndingOnOgg };
    const struct {
        const char* name;
        ToneSpec tone;
        Before before;
        std::size_t damaged;  // bytes of noise in its middle
        std::uint32_t format;
    } files[] = {
            {"WAVE behind a tag", quietWave, Before::Tag, 0, 2},
            {"AIFF behind a tag", quietAiff, Before::Tag, 0, 5},
            {"Ogg Vorbis behind a tag", {"tone.ogg", "libvorbis", 44100, 2, 2.0}, Before::Tag, 0, 4},
            {"FLAC behind two tags", {"tone.flac", "flac", 44100, 2, 2.0}, Before::TwoTags, 0, 3},
            {"WAVE behind a tag of a size not 7-bit", quietWave, Before::TagOfAnUnsafeSize, 0, 2},
            {"MP3 behind a tag of a size not 7-bit",
             {"tone.mp3", "libmp3lame", 44100, 2, 2.0},
             Before::TagOfAnUnsafeSize,
             0,
             1},
            {"MP3 behind a tag whose size ends on \"fLaC\"",
             {"tone.mp3", "libmp3lame", 44100, 2, 2.0},
             Before::TagEndingOnFlac,
             0,
             1},
            {"MP3 behind a tag whose size ends on \"OggS\"",
             {"tone.mp3", "libmp3lame", 44100, 2, 2.0},
             Before::TagEndingOnOgg,
             0,
             1},
            {"MP3 in a WAVE file", mp3InWave, Before::Nothing, 0, 1},
            {"MP3 in a WAVE file, damaged", mp3InWave, Before::Nothing, 1000, 1},
    };
    int made = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string untagged = MakeDamagedTone(dir.Path(""), {file.tone, file.damaged, true});
        ASSERT_FALSE(untagged.empty());
        std::string bytes = ScratchDir::ReadAll(untagged);
        std::string tag = PictureTag("a picture");
        if (file.before == Before::TagEndingOnFlac || file.before == Before::TagEndingOnOgg) {
            const std::string signature = file.before == Before::TagEndingOnFlac ? "fLaC" : "OggS";
            tag = PictureTag(std::string(3000, 'p') + signature + std::string(3000, 'q'));
            const std::size_t size = tag.find(signature) - 10;
            for (int i = 0; i < 4; ++i)
                tag[6 + static_cast<std::size_t>(i)] = static_cast<char>(size >> (21 - 7 * i) & 0x7F);
        }
        if (file.before == Before::TagOfAnUnsafeSize)
            tag[9] = static_cast<char>(tag[9] | 0x80);
        if (file.before >= Before::TagOfAnUnsafeSize)
            bytes.erase(0, Id3v2TagBytes(bytes));  // ffmpeg's own tag of an MP3 file
        const std::string before = file.before == Before::Nothing   ? std::string()
                                   : file.before == Before::TwoTags ? tag + PictureTag("another")
                                                                    : tag;
        const std::string path = dir.Write(std::to_string(++made) + "-" + file.tone.name, before + bytes);
        Capture capture;
        InfoBlock info;
        ::testing::internal::CaptureStderr();
        const bool described = DecodeAndDescribe(path, capture, info);
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
        EXPECT_TRUE(described);
        if (!described)
            continue;
        EXPECT_EQ(file.format, info.At<std::uint32_t>(QLN_MP3_INFO_FORMAT));
        EXPECT_EQ(capture.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
        if (file.format != 1) {
            EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
            EXPECT_TRUE(capture.pcm == ReferencePcm(untagged)) << "not the PCM of the file untagged";
        } else {
            EXPECT_TRUE(HoldsButTheFrameBehindDamage(capture.pcm, Mpg123Pcm(path))) << "not mpg123's PCM";
        }
    }
}

// A file that is no audio, an Ogg Vorbis file cut behind its first page
// (a download broken off), or a FLAC file whose STREAMINFO says a rate of 0
// starts a play that stops without starting; a file that cannot be opened
// starts none. None has a play time; the information block names the
// stream whose decoder refused it, where its content names one. (The cut
// Ogg file went on to libsndfile, which refused it too, but kept the
// Vorbis headers it had set up for it: a leak LeakSanitizer reports when
// the test ends.)
TEST_F(PlayerTest, UndecodableAndMissingFilesAreRefused)
{
    const std::string tone = MakeTone(dir.Path(""), {"tone.ogg", "libvorbis"});
    const std::string flacTone = MakeTone(dir.Path(""), {"tone.flac", "flac"});
    ASSERT_FALSE(tone.empty() || flacTone.empty());
    const std::string vorbis = ScratchDir::ReadAll(tone);
    std::string flac = ScratchDir::ReadAll(flacTone);
    flac[18] = flac[19] = 0;  // STREAMINFO's 20-bit rate (from byte 18) 0
    flac[20] = static_cast<char>(flac[20] & 0x0F);
    const struct {
        std::string path;
        std::string refusal;  // what the information block says its content names
    } refused[] = {
            {dir.Write("notes.mp3", std::string(20000, 'x')), ""},
            {dir.Write("cut.ogg", vorbis.substr(0, OggPages(vorbis).front().second)),
             "Ogg Vorbis, which libvorbisfile refuses"},
            {dir.Write("rate-0.flac", flac), "FLAC, which libFLAC refuses"},
    };
    InfoBlock info;
    for (const auto& [path, refusal] : refused) {
        SCOPED_TRACE(path);
        Capture capture;
        ::testing::internal::CaptureStderr();
        Decode(path, capture);
        // Neither libmpg123 nor libsndfile (with a libmpg123 of its own) says anything.
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
        EXPECT_EQ((std::vector<std::string>{"stopped"}), capture.events);
        EXPECT_TRUE(capture.pcm.empty());
        EXPECT_EQ(0, Library().info(path.c_str(), info.bytes));
        EXPECT_EQ(refusal, std::string(reinterpret_cast<const char*>(info.bytes + QLN_MP3_INFO_REFUSAL)));
    }

    Capture capture;
    int handle = 0;
    const std::string missing = dir.Path("missing.wav");
    EXPECT_EQ(0, Library().play(missing.c_str(), &capture, &handle, &Capture::Callback, 0));
    EXPECT_EQ(0, Library().info(missing.c_str(), info.bytes));
    EXPECT_EQ(0, Library().stop(12345));
    EXPECT_EQ(-1, Library().time(12345));
}

// A chained Ogg Vorbis file plays its links up to the first that the
// decoding does not follow: one that differs from the first link in
// channels or rate (one decode cannot deliver both as one stream), one of
// another codec (an Ogg FLAC or Opus link), or a stream written again under
// the serial number before with other headers (which libvorbisfile, oggdec
// and sox would decode by the first link's: too fast at another rate, noise
// with other codebooks). It plays the PCM of the links before it, as oggdec
// decodes them alone, with the play and the information block saying that
// the decoding ends early, and the information block naming the codec, rate
// and channels it changes to where it knows them (not for the codebooks). A
// chain of alike links plays whole (one file written twice under one serial
// number too: FilesWithLyingHeadersDecodeAsTheirReferenceDecoders). A chain
// of Ogg FLAC links plays alike, as flac decodes each link alone: whole
// while the links are of the first's rate and channels, else up to the
// first that is not, or that is of another codec (where it was refused).
TEST_F(PlayerTest, ChainedOggLinksPlayUpToALinkThatDiffers)
{
    QLN_REQUIRE_TOOLS("oggdec", "oggenc", "flac");
    const ToneSpec first{"first.ogg", "libvorbis", 44100, 2, 1.0};
    const ToneSpec alike{"alike.ogg", "libvorbis", 44100, 2, 1.0, 550};
    const ToneSpec mono{"mono.ogg", "libvorbis", 44100, 1, 1.0};
    const ToneSpec slower{"slower.ogg", "libvorbis", 22050, 2, 1.0};
    const ToneSpec flac{"flac.oga", "flac", 44100, 2, 1.0};
    const ToneSpec opus{"opus.opus", "libopus", 48000, 2, 1.0};
    const ToneSpec flacAlike{"alike.oga", "flac", 44100, 2, 1.0, 550};
    const ToneSpec flacSlower{"slower.oga", "flac", 22050, 2, 1.0};
    // Of other codebooks: oggenc's at quality 9, from the tone as WAVE.
    const ToneSpec finer{"finer.ogg", "oggenc -q 9", 44100, 2, 1.0};
    const auto MakeLink = [&](const ToneSpec& spec) {
        if (!spec.codec.starts_with("oggenc"))
            return MakeTone(dir.Path(""), spec);
        const std::string wave = MakeTone(dir.Path(""), {"finer.wav", "pcm_s16le", spec.rate, spec.channels});
        std::vector<std::string> argv = Words(spec.codec);
        argv.insert(argv.end(), {"-Q", "-o", dir.Path(spec.name), wave});
        return !wave.empty() && RunToolOk(argv).Ok() ? dir.Path(spec.name) : std::string();
    };
    const struct {
        const char* name;
        std::vector<ToneSpec> links;
        std::size_t played;      // the links played
        bool oneSerial = false;  // every link under one serial number
        // Of the link where the decoding ends: its format where another
        // (3 FLAC, 5 another codec), its rate and channels where named.
        std::uint32_t changedFormat = 0;
        bool named = true;
    } chains[] = {
            {"alike", {first, alike}, 2},
            {"channels", {first, mono}, 1},
            {"rates", {first, slower}, 1},
            {"alike, then channels, then alike", {first, alike, mono, first}, 2},
            {"an Ogg FLAC link between", {first, flac, first}, 1, false, 3},
            {"an Opus link between", {first, opus, first}, 1, false, 5},
            {"one serial number, then another rate", {first, slower}, 1, true},
            {"one serial number, then other codebooks", {first, finer, first}, 1, true, 0, false},
            {"Ogg FLAC links alike", {flac, flacAlike, flac}, 3},
            {"Ogg FLAC, then a Vorbis link", {flac, first, flac}, 1, false, 4},
            {"Ogg FLAC, then another rate", {flac, flacSlower}, 1},
    };
    // Each link's path and what oggdec decodes of it alone, made once.
    std::map<std::string, std::pair<std::string, std::string>> made;
    for (const auto& chain : chains) {
        SCOPED_TRACE(chain.name);
        // Each link decodes as it does alone (a new decoder starts at each);
        // oggdec writes only the last link of a chain of two streams.
        std::string bytes;
        std::string reference;
        for (std::size_t i = 0; i < chain.links.size(); ++i) {
            auto& [link, decoded] = made[chain.links[i].name];
            if (link.empty())
                link = MakeLink(chain.links[i]);
            ASSERT_FALSE(link.empty());
            bytes += chain.oneSerial ? WithSerial(ScratchDir::ReadAll(link), 7) : ScratchDir::ReadAll(link);
            if (i < chain.played && decoded.empty())
                decoded = chain.links[i].codec == "flac" ? ReferencePcm(link)
                                                         : RunToolOk({"oggdec", "-Q", "-R", "-o", "-", link}).out;
            if (i < chain.played)
                reference += decoded;
        }
        const std::string path = dir.Write("chain.ogg", bytes);
        Capture capture;
        Decode(path, capture);
        InfoBlock info;
        ASSERT_NE(0, Library().info(path.c_str(), info.bytes));
        EXPECT_TRUE(reference == capture.pcm) << "not the PCM of the links before the change";
        EXPECT_EQ(capture.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
        const bool changes = chain.played < chain.links.size();
        EXPECT_EQ(changes ? QLN_MP3_ENDS_EARLY | (chain.named ? QLN_MP3_FORMAT_CHANGES : 0u) : 0u,
                  info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE));
        if (changes) {
            const ToneSpec& next = chain.links[chain.played];
            const bool known = chain.named && chain.changedFormat != 5;
            EXPECT_EQ(known ? static_cast<std::uint32_t>(next.rate) : 0u,
                      info.At<std::uint32_t>(QLN_MP3_INFO_CHANGED_RATE));
            EXPECT_EQ(known ? static_cast<std::uint32_t>(next.channels) : 0u,
                      info.At<std::uint32_t>(QLN_MP3_INFO_CHANGED_CHANNELS));
            EXPECT_EQ(chain.changedFormat, info.At<std::uint32_t>(QLN_MP3_INFO_CHANGED_FORMAT));
            EXPECT_EQ((std::vector<std::string>{"started", "ends early", "finished"}), capture.events);
        } else {
            EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
        }
        EXPECT_EQ(0, unlink(path.c_str()));
    }
}

// An Ogg file of two Vorbis streams multiplexed (their first pages first,
// then their pages by granule position) plays the first, as libvorbisfile
// reading it as a stream decodes it: the PCM oggdec decodes of the first
// alone (oggdec, which seeks, writes nothing of the file where the shorter
// is the first). It is timed as it plays, whichever stream is the longer.
TEST_F(PlayerTest, AMultiplexedOggFilePlaysItsFirstVorbisStream)
{
    QLN_REQUIRE_TOOLS("oggdec");
    const std::string longer = MakeTone(dir.Path(""), {"longer.ogg", "libvorbis", 44100, 2, 2.0});
    const std::string shorter = MakeTone(dir.Path(""), {"shorter.ogg", "libvorbis", 44100, 2, 0.5, 550});
    ASSERT_FALSE(longer.empty() || shorter.empty());
    const auto Multiplexed = [](const std::string& first, const std::string& second) {
        std::vector<std::string> pages[2];
        for (int i = 0; i < 2; ++i) {
            const std::string bytes = ScratchDir::ReadAll(i == 0 ? first : second);
            for (const auto& [at, size] : OggPages(bytes))
                pages[i].push_back(bytes.substr(at, size));
        }
        std::string bytes = pages[0][0] + pages[1][0];
        const auto granule = [](const std::string& page) {
            return static_cast<std::int64_t>(LittleEndianAt(page, 6, 8));
        };
        for (std::size_t i = 1, j = 1; i < pages[0].size() || j < pages[1].size();) {
            const bool fromFirst =
                    j == pages[1].size() || (i < pages[0].size() && granule(pages[0][i]) <= granule(pages[1][j]));
            bytes += fromFirst ? pages[0][i++] : pages[1][j++];
        }
        return bytes;
    };
    for (const bool longerFirst : {true, false}) {
        SCOPED_TRACE(longerFirst ? "the longer first" : "the shorter first");
        const std::string path =
                dir.Write("multiplexed.ogg", longerFirst ? Multiplexed(longer, shorter) : Multiplexed(shorter, longer));
        Capture capture;
        InfoBlock info;
        ASSERT_TRUE(DecodeAndDescribe(path, capture, info));
        EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
        EXPECT_EQ(capture.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
        EXPECT_EQ(0u, info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE));
        const std::string& first = longerFirst ? longer : shorter;
        EXPECT_TRUE(RunToolOk({"oggdec", "-Q", "-R", "-o", "-", first}).out == capture.pcm) << "not the first's PCM";
        EXPECT_NEAR(longerFirst ? 2.0 : 0.5, info.At<double>(QLN_MP3_INFO_SECONDS), 1e-9);
    }
}

// StopPlayMp3 while the callback blocks waits for the callback to return,
// then ends the play: no data after it, "stopped" last, the thread gone.
TEST_F(PlayerTest, AStopWhileTheCallbackBlocksEndsThePlay)
{
    const std::string path = MakeTone(dir.Path(""), {"long.wav", "pcm_s16le", 44100, 2, 3.0});
    ASSERT_FALSE(path.empty());
    struct Blocker : Capture {
        std::atomic<bool> release{false};
        std::atomic<int> blocked{0};
        static int Callback(void* context, int type, std::uintptr_t kind, int value)
        {
            auto* self = static_cast<Blocker*>(context);
            Capture::Callback(context, type, kind, value);
            if (type == QLN_PLAY_DATA && self->blocked.fetch_add(1) == 0) {
                while (!self->release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return 0;
        }
    } blocker;
    Player& player = Library();
    int handle = 0;
    ASSERT_NE(0, player.play(path.c_str(), &blocker, &handle, &Blocker::Callback, 0));
    while (blocker.blocked.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        EXPECT_NE(0, player.stop(handle));
        stopped.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(stopped.load()) << "the stop returned while the callback still ran";
    blocker.release.store(true);
    stopper.join();
    EXPECT_EQ(1, player.wait(handle, 0));
    EXPECT_EQ((std::vector<std::string>{"started", "stopped"}), blocker.events);
    EXPECT_EQ(1, blocker.blocked.load());
    EXPECT_LT(blocker.pcm.size(), 3u * 44100 * 4);
    EXPECT_NE(0, player.free(handle));
    EXPECT_EQ(-1, player.time(handle));
}

// Runs body in a child process whose ALSA configuration is the file config
// (ALSA reads its configuration once per process) and whose standard error
// goes to the file errors when one is named; the child's exit status.
int InChildWithAlsaConfig(const std::string& config, int (*body)(const std::string&), const std::string& argument,
                          const std::string& errors = std::string())
{
    const pid_t child = qlntest::ForkAlone();
    if (child == 0) {
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        if (!errors.empty()) {
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0)
                _exit(99);
        }
        _exit(body(argument));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Plays path on the sound output to its end: 0, or the step that failed.
int PlayToTheEnd(const std::string& path)
{
    Player& player = Library();
    int handle = 0;
    const auto start = std::chrono::steady_clock::now();
    if (player.play(path.c_str(), nullptr, &handle, nullptr, 1) == 0)
        return 1;
    if (player.wait(handle, 20000) != 1)
        return 2;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int ms = player.time(handle);
    player.free(handle);
    if (ms < 990 || ms > 1000)
        return 3;
    // The silent sink keeps real time; the file plugin plays at once.
    if (path.find("realtime") != std::string::npos && seconds < 0.9)
        return 4;
    return 0;
}

// Playing stops at once when asked.
int StopEarly(const std::string& path)
{
    Player& player = Library();
    int handle = 0;
    if (player.play(path.c_str(), nullptr, &handle, nullptr, 1) == 0)
        return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    player.stop(handle);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    player.free(handle);
    return seconds < 0.3 ? 0 : 2;
}

// With ALSA's default device a file plugin, what is played is the file's PCM.
TEST_F(PlayerTest, PlayingGoesThroughAlsa)
{
    const std::string path = MakeTone(dir.Path(""), {"one.flac", "flac", 44100, 2, 1.0});
    ASSERT_FALSE(path.empty());
    const std::string played = dir.Path("played.raw");
    const std::string config = dir.Write("asound.conf", "pcm.null { type null }\n"
                                                        "pcm.!default { type file slave.pcm \"null\" file \"" +
                                                                played + "\" format \"raw\" }\n");
    EXPECT_EQ(0, InChildWithAlsaConfig(config, &PlayToTheEnd, path));
    EXPECT_TRUE(ScratchDir::ReadAll(played) == ReferencePcm(path)) << "ALSA was not given the file's PCM";
}

// Without a usable sound device the silent sink plays in real time, and a
// stop ends it at once; ALSA's complaint about the missing device does not
// reach standard error.
TEST_F(PlayerTest, WithoutADeviceTheSilentSinkKeepsRealTime)
{
    const std::string path = MakeTone(dir.Path(""), {"realtime.wav", "pcm_s16le", 44100, 2, 1.0});
    ASSERT_FALSE(path.empty());
    const std::string config = dir.Write("empty.conf", "");
    const std::string errors = dir.Path("errors.txt");
    EXPECT_EQ(0, InChildWithAlsaConfig(config, &PlayToTheEnd, path, errors));
    EXPECT_EQ("", ScratchDir::ReadAll(errors));
    EXPECT_EQ(0, InChildWithAlsaConfig(config, &StopEarly, path));
}

}  // namespace
