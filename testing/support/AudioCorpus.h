// Test support for audio: a corpus of everyday audio files, made at test
// time with the encoders on the machine (lame, flac, oggenc, opusenc, sox, ffmpeg) from a second or so of a sweep and
// noise, and the PCM each format's reference decoder makes of them (mpg123, flac -d, oggdec, opusdec, ffmpeg), as
// CD-DA: 44100 Hz, two channels (the front left and right, mono doubled), signed 16-bit little-endian. A file of
// another rate has its reference at its own rate, converted to 44100 Hz by sox (libsoxr, as the player converts,
// without dither): near the player's PCM, not equal.
//
// The shapes: MP3 CBR, VBR and ABR at the rates of MPEG-1, -2 and 2.5, mono,
// stereo and joint stereo, tagged with ID3v2 (a picture too), ID3v1 and
// APEv2, and without an Info frame; FLAC -0 to -8 at 8 to 24 bits and 8 to
// 192 kHz, tagged, with a picture, of 5.1 channels; Ogg Vorbis at qualities
// -1 to 10, of one, two and 5.1 channels; Ogg Opus of opusenc and ffmpeg,
// of one, two and 5.1 channels; WAVE of 8 to 32-bit integers and
// 32 and 64-bit floats, WAVE_FORMAT_EXTENSIBLE, RF64, with LIST and bext
// chunks; AIFF and AIFF-C.
//
// QLN_AUDIO_CORPUS names a folder to make the corpus in and keep (a corpus
// found there is taken as it is), so that two builds decode the same files.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace qlntest {

struct CorpusFile {
    enum class Decoder { Mpg123, Flac, Oggdec, Opusdec, Ffmpeg };
    std::string name;  // its extension is the container's
    int rate = 44100;  // of the source
    int channels = 2;
    std::string sample = "s16";     // the source's samples: u8, s16, s24, s32, f32, f64
    std::vector<std::string> make;  // the encoder's argv, "IN" the source WAVE, "OUT" the file
    Decoder decoder = Decoder::Ffmpeg;
    bool apeTag = false;  // an APEv2 tag appended
};

// The words of head, then of middle, then of tail.
inline std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& middle,
                                       const std::vector<std::string>& tail)
{
    head.insert(head.end(), middle.begin(), middle.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

inline std::vector<CorpusFile> CorpusFiles()
{
    using D = CorpusFile::Decoder;
    using Options = std::vector<std::string>;
    auto mp3 = [](std::string name, int rate, int channels, const Options& options, bool ape = false) {
        const Options argv =
                Joined({"lame", "--quiet", "--resample", std::to_string(rate / 1000.0)}, options, {"IN", "OUT"});
        return CorpusFile{std::move(name), rate, channels, "s16", argv, D::Mpg123, ape};
    };
    auto flac = [](std::string name, int rate, int channels, std::string sample, std::string level,
                   const Options& more = {}) {
        const Options argv = Joined({"flac", "-s", "-f", level}, more, {"-o", "OUT", "IN"});
        return CorpusFile{std::move(name), rate, channels, std::move(sample), argv, D::Flac};
    };
    auto ogg = [](std::string name, int rate, int channels, std::string quality, const Options& more = {}) {
        const Options argv = Joined({"oggenc", "-Q", "-s", "1234", "-q", quality}, more, {"-o", "OUT", "IN"});
        return CorpusFile{std::move(name), rate, channels, "s16", argv, D::Oggdec};
    };
    // Opus always decodes at 48 kHz: of a source at that rate.
    auto opus = [](std::string name, int channels, const Options& options) {
        return CorpusFile{std::move(name), 48000, channels, "s16", options, D::Opusdec};
    };
    // WAVE and AIFF as sox writes them (WAVE_FORMAT_EXTENSIBLE for more
    // than 16 bits or 2 channels), or as ffmpeg does.
    auto sox = [](std::string name, int rate, int channels, std::string sample, const Options& options = {}) {
        return CorpusFile{std::move(name), rate, channels, std::move(sample), Joined({"sox", "IN"}, options, {"OUT"}),
                          D::Ffmpeg};
    };
    auto ffmpeg = [](std::string name, int rate, int channels, std::string sample, const Options& options) {
        const Options argv = Joined({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "IN"}, options, {"OUT"});
        return CorpusFile{std::move(name), rate, channels, std::move(sample), argv, D::Ffmpeg};
    };
    return {
            mp3("cbr128-44k-stereo.mp3", 44100, 2, {"-b", "128", "-m", "s"}),
            mp3("cbr320-48k-joint.mp3", 48000, 2, {"-b", "320", "-m", "j"}),
            mp3("vbr2-44k-joint.mp3", 44100, 2, {"-V", "2"}),
            mp3("vbr6-32k-stereo.mp3", 32000, 2, {"-V", "6", "-m", "s"}),
            mp3("abr96-22k-mono.mp3", 22050, 1, {"--abr", "96", "-m", "m"}),
            mp3("cbr64-24k-joint.mp3", 24000, 2, {"-b", "64", "-m", "j"}),
            mp3("cbr32-16k-mono.mp3", 16000, 1, {"-b", "32", "-m", "m"}),
            mp3("cbr16-8k-mono.mp3", 8000, 1, {"-b", "16", "-m", "m"}),
            mp3("vbr4-11k-stereo.mp3", 11025, 2, {"-V", "4", "-m", "s"}),
            mp3("abr48-12k-joint.mp3", 12000, 2, {"--abr", "48", "-m", "j"}),
            mp3("id3v2-id3v1.mp3", 44100, 2, {"-b", "192", "--add-id3v2", "--tt", "A title", "--ta", "An artist"}),
            mp3("id3v2-only.mp3", 44100, 2, {"-V", "0", "--id3v2-only", "--tt", "A title", "--pad-id3v2-size", "4096"}),
            mp3("ape.mp3", 44100, 2, {"-V", "3"}, true),
            mp3("no-info-frame.mp3", 44100, 2, {"-b", "160", "-t"}),
            flac("level0.flac", 44100, 2, "s16", "-0"),
            flac("level3.flac", 44100, 2, "s16", "-3"),
            flac("level5.flac", 44100, 2, "s16", "-5"),
            flac("level8.flac", 44100, 2, "s16", "-8"),
            flac("level8-exhaustive.flac", 44100, 1, "s16", "-8", {"-e", "-p"}),
            flac("8bit-8k-mono.flac", 8000, 1, "u8", "-5"),
            flac("16bit-22k-mono.flac", 22050, 1, "s16", "-5"),
            flac("24bit-48k.flac", 48000, 2, "s24", "-5"),
            flac("24bit-96k.flac", 96000, 2, "s24", "-8"),
            flac("24bit-192k.flac", 192000, 2, "s24", "-2"),
            flac("24bit-44k.flac", 44100, 2, "s24", "-6"),
            flac("tagged.flac", 44100, 2, "s16", "-5", {"-T", "TITLE=A title", "-T", "ARTIST=An artist"}),
            flac("5.1-48k.flac", 48000, 6, "s16", "-5"),
            ogg("q-1.ogg", 44100, 2, "-1"),
            ogg("q0.ogg", 44100, 2, "0"),
            ogg("q3.ogg", 44100, 2, "3"),
            ogg("q6.ogg", 44100, 2, "6"),
            ogg("q10.ogg", 44100, 2, "10"),
            ogg("q5-48k.ogg", 48000, 2, "5"),
            ogg("q2-22k-mono.ogg", 22050, 1, "2"),
            ogg("5.1-q4.ogg", 44100, 6, "4"),
            ogg("tagged.ogg", 44100, 2, "4", {"-t", "A title", "-a", "An artist"}),
            opus("96k.opus", 2, {"opusenc", "--quiet", "--bitrate", "96", "IN", "OUT"}),
            opus("24k-mono.opus", 1, {"opusenc", "--quiet", "--bitrate", "24", "IN", "OUT"}),
            opus("5.1.opus", 6, {"opusenc", "--quiet", "IN", "OUT"}),
            opus("ffmpeg.opus", 2, {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "IN", "-c:a", "libopus", "OUT"}),
            sox("s16.wav", 44100, 2, "s16"),
            sox("u8-22k-mono.wav", 22050, 1, "u8"),
            sox("s24-48k.wav", 48000, 2, "s24"),
            sox("s24-44k.wav", 44100, 2, "s24"),
            sox("s32.wav", 44100, 2, "s32"),
            sox("f32.wav", 44100, 2, "f32"),
            sox("f64-96k.wav", 96000, 2, "f64"),
            sox("extensible-5.1.wav", 48000, 6, "s16"),
            sox("extensible-5.1-44k.wav", 44100, 6, "s16"),
            ffmpeg("rf64.wav", 44100, 2, "s16", {"-c:a", "pcm_s16le", "-rf64", "always"}),
            ffmpeg("list-bext.wav", 44100, 2, "s16",
                   {"-c:a", "pcm_s16le", "-write_bext", "1", "-metadata", "title=A title"}),
            sox("s16.aiff", 44100, 2, "s16"),
            sox("s24-48k.aiff", 48000, 2, "s24"),
            sox("s16-mono.aifc", 44100, 1, "s16", {"-t", "aifc"}),
    };
}

// An APEv2 tag with a header, one item and the footer (APEv2: "APETAGEX",
// version 2000, the size of the items and the footer, the item count, the
// flags: bit 31 a header is there, bit 29 this is the header); without the
// header where withHeader is false, as many taggers write a tag at a file's
// end.
inline std::string ApeTag(bool withHeader = true)
{
    const std::string key = "Title";
    const std::string value = "A title";
    std::string item(8, '\0');
    item[0] = static_cast<char>(value.size());
    item += key + '\0' + value;
    auto part = [&](bool header) {
        std::string bytes = "APETAGEX";
        const std::uint32_t fields[] = {2000, static_cast<std::uint32_t>(item.size() + 32), 1,
                                        (withHeader ? 1u << 31 : 0u) | (header ? 1u << 29 : 0u)};
        for (const std::uint32_t field : fields) {
            for (int i = 0; i < 4; ++i)
                bytes += static_cast<char>(field >> (8 * i) & 0xFF);
        }
        return bytes + std::string(8, '\0');
    };
    return (withHeader ? part(true) : std::string()) + item + part(false);
}

// The folder the corpus is made in: QLN_AUDIO_CORPUS, else folder.
inline std::string CorpusFolder(const std::string& folder)
{
    const char* kept = std::getenv("QLN_AUDIO_CORPUS");
    if (kept == nullptr || *kept == '\0')
        return folder;
    mkdir(kept, 0755);
    return kept;
}

// The source of the files of a rate, channel count and sample format: a
// sweep on the first channel, noise on the next, then tones; 1 s at half
// scale. Made once per folder.
inline std::string CorpusSource(const std::string& folder, const CorpusFile& file)
{
    const std::string path = folder + "/source-" + std::to_string(file.rate) + "-" + std::to_string(file.channels) +
                             "-" + file.sample + ".wav";
    if (FileSize(path) > 0)
        return path;
    std::vector<std::string> argv{
            "sox", "-R", "-n", "-r", std::to_string(file.rate), "-c", std::to_string(file.channels)};
    const std::map<std::string, std::vector<std::string>> samples{{"u8", {"-b", "8", "-e", "unsigned-integer"}},
                                                                  {"s16", {"-b", "16"}},
                                                                  {"s24", {"-b", "24"}},
                                                                  {"s32", {"-b", "32"}},
                                                                  {"f32", {"-b", "32", "-e", "floating-point"}},
                                                                  {"f64", {"-b", "64", "-e", "floating-point"}}};
    const std::vector<std::string>& encoding = samples.at(file.sample);
    argv.insert(argv.end(), encoding.begin(), encoding.end());
    argv.insert(argv.end(), {path, "synth", "1", "sine", "200-6000"});
    if (file.channels > 1)
        argv.push_back("pinknoise");
    for (int channel = 2; channel < file.channels; ++channel)
        argv.insert(argv.end(), {"sine", std::to_string(300 + 150 * channel)});
    argv.insert(argv.end(), {"vol", "0.5"});
    const ToolRun run = RunTool(argv);
    EXPECT_EQ(0, run.status) << "sox could not write " << path << "\n" << run.err;
    return path;
}

// Makes the file in folder (once): its path, or "" after a failure.
inline std::string MakeCorpusFile(const std::string& folder, const CorpusFile& file)
{
    const std::string path = folder + "/" + file.name;
    if (FileSize(path) > 0)
        return path;
    const std::string source = CorpusSource(folder, file);
    std::vector<std::string> argv = file.make;
    for (std::string& word : argv)
        word = word == "IN" ? source : word == "OUT" ? path : word;
    const ToolRun run = RunTool(argv);
    EXPECT_EQ(0, run.status) << CommandLine(argv) << "\n" << run.err;
    if (!run.Ok())
        return std::string();
    if (file.apeTag)
        WriteFile(path, ReadFileInto<std::string>(path) + ApeTag());
    return path;
}

// The PCM the file's reference decoder makes of it: its front left and
// right (mono doubled) as 16-bit samples at its own rate (samples of more
// bits cut to their top 16, as the player takes them), and that rate.
struct CorpusReference {
    std::string pcm;
    int rate = 44100;
    ToolRun run;  // the decoder's
};

// The PCM decoder makes of the file at path, a file of the format of file
// (whose decoder need not be decoder): empty where it decodes nothing.
inline CorpusReference ReferenceBy(CorpusFile::Decoder decoder, const CorpusFile& file, const std::string& path)
{
    using D = CorpusFile::Decoder;
    ToolRun run;
    int bytesPerSample = 2;
    switch (decoder) {
    case D::Mpg123:
        run = RunTool({"mpg123", "-q", "-s", "-e", "s16", path});
        break;
    case D::Flac:
        run = RunTool({"flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed", path});
        bytesPerSample = file.sample == "u8" ? 1 : file.sample == "s24" ? 3 : 2;
        break;
    case D::Oggdec:
        run = RunTool({"oggdec", "-Q", "-R", "-o", "-", path});
        break;
    case D::Opusdec:
        run = RunTool({"opusdec", "--quiet", "--rate", "48000", "--no-dither", path, "-"});
        break;
    case D::Ffmpeg:
        run = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-c:a", "pcm_s16le", "-"});
        break;
    }
    // Vorbis orders 5.1 as front left, centre, front right, ... (and so does
    // Opus); the others as front left, front right, ....
    const bool vorbisOrder = decoder == D::Oggdec || decoder == D::Opusdec;
    const int right = file.channels == 1 ? 0 : vorbisOrder && file.channels == 6 ? 2 : 1;
    const std::size_t frame = static_cast<std::size_t>(file.channels * bytesPerSample);
    CorpusReference reference;
    reference.rate = file.rate;
    const std::size_t frames = run.out.size() / frame;
    reference.pcm.resize(frames * 4);
    auto sampleAt = [&](std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(run.out.data() + at);
        switch (bytesPerSample) {
        case 1:
            return static_cast<std::int16_t>(static_cast<std::int8_t>(p[0]) * 256);
        case 3:
            return static_cast<std::int16_t>(p[1] | p[2] << 8);  // the top 16 of 24 bits
        default:
            return static_cast<std::int16_t>(p[0] | p[1] << 8);
        }
    };
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int16_t l = sampleAt(i * frame);
        const std::int16_t r = sampleAt(i * frame + static_cast<std::size_t>(right * bytesPerSample));
        reference.pcm[4 * i] = static_cast<char>(l & 0xFF);
        reference.pcm[4 * i + 1] = static_cast<char>(l >> 8 & 0xFF);
        reference.pcm[4 * i + 2] = static_cast<char>(r & 0xFF);
        reference.pcm[4 * i + 3] = static_cast<char>(r >> 8 & 0xFF);
    }
    reference.run = std::move(run);
    return reference;
}

inline CorpusReference ReferenceOf(const CorpusFile& file, const std::string& path)
{
    CorpusReference reference = ReferenceBy(file.decoder, file, path);
    EXPECT_EQ(0, reference.run.status) << "no reference decoding of " << path << "\n" << reference.run.err;
    return reference;
}

// The reference converted to 44100 Hz by sox (libsoxr, very high quality,
// no dither).
inline std::string ReferenceAt44100(const CorpusReference& reference)
{
    if (reference.rate == 44100)
        return reference.pcm;
    const ToolRun run = RunTool({"sox",  "-D",
                                 "-t",   "raw",
                                 "-r",   std::to_string(reference.rate),
                                 "-e",   "signed-integer",
                                 "-b",   "16",
                                 "-c",   "2",
                                 "-L",   "-",
                                 "-t",   "raw",
                                 "-r",   "44100",
                                 "-e",   "signed-integer",
                                 "-b",   "16",
                                 "-c",   "2",
                                 "-L",   "-",
                                 "rate", "-h"},
                                reference.pcm);
    EXPECT_EQ(0, run.status) << run.err;
    return run.out;
}

// The root mean square of the difference of two 16-bit PCMs over their
// common length, against that of the second: 0 for equal PCM.
inline double RelativeRmsDifference(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size()) / 2;
    double difference = 0;
    double power = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::int16_t x = 0;
        std::int16_t y = 0;
        std::memcpy(&x, a.data() + 2 * i, 2);
        std::memcpy(&y, b.data() + 2 * i, 2);
        const double d = static_cast<double>(x) - static_cast<double>(y);
        difference += d * d;
        power += static_cast<double>(y) * static_cast<double>(y);
    }
    return power == 0 ? (difference == 0 ? 0 : 1) : std::sqrt(difference / power);
}

}  // namespace qlntest
