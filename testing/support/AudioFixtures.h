// Test support for audio: short test files made with ffmpeg at test time
// (damaged, cut short, with lying headers, of more channels), and the PCM
// the outside decoders make of them (mpg123 for MPEG audio, sox for the
// rest, the flac program for damaged FLAC, oggdec and ffmpeg for lying
// headers), as CD-DA: 44100 Hz, two channels, signed 16-bit little-endian.
// The tests that use them require ffmpeg, mpg123, sox, flac, oggdec (and
// ffprobe) with QLN_REQUIRE_TOOLS.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace qlntest {

struct ToneSpec {
    std::string name;   // file name, its extension chooses the container
    std::string codec;  // ffmpeg audio codec: libmp3lame, pcm_s16le, flac, libvorbis
    int rate = 44100;
    int channels = 2;
    double seconds = 1.0;
    int frequency = 440;
    double volume = 1.0;  // of each tone, at most 1/8 of full scale
};

// Writes a sine tone (a second tone on the right channel so that the
// channels differ) as folder/spec.name; its path, or "" after a failure.
inline std::string MakeTone(const std::string& folder, const ToneSpec& spec)
{
    const std::string path = folder + "/" + spec.name;
    auto sine = [&](int frequency) {
        return "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(spec.rate) +
               ":duration=" + std::to_string(spec.seconds) +
               (spec.volume != 1.0 ? ",volume=" + std::to_string(spec.volume) : std::string());
    };
    std::vector<std::string> argv{"ffmpeg",
                                  "-nostdin",
                                  "-v",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  sine(spec.frequency),
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  sine(spec.frequency * 3 / 2)};
    if (spec.channels == 1)
        argv.insert(argv.end(), {"-map", "0:a", "-ac", "1"});
    else
        argv.insert(argv.end(), {"-filter_complex", "amerge=inputs=2", "-ac", "2"});
    argv.insert(argv.end(), {"-c:a", spec.codec, path});
    const ToolRun run = RunTool(argv);
    EXPECT_EQ(0, run.status) << "ffmpeg could not write " << path << "\n" << run.err;
    return run.Ok() ? path : std::string();
}

// A PNG file as opusenc reads one: its signature, an IHDR chunk (64 x 64,
// 8-bit RGB) and the length and type of an IDAT chunk, whose bytes of
// image data (imageBytes) nobody decodes.
inline std::string CoverPng(std::size_t imageBytes)
{
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x40\0\0\0\x40\x08\x02\0\0\0\x25\x0b\xe6\x89"
                       "\0\xc6\x5d\x40IDAT",
                       41) +
           std::string(imageBytes + 4, '\0');
}

// A tone of each format (Ogg FLAC too, .oga) whole and cut to its first
// half, as a copy or a download broken off leaves it. Of the 3-second Ogg Vorbis tone's first half
// only the headers and part of the first audio page are left: nothing of it
// decodes; of the 10-second one's, four pages.
struct CutTone {
    ToneSpec spec;
    bool cut = false;
    bool decodes = true;
};

inline std::vector<CutTone> CutTones()
{
    return {
            {{"whole.ogg", "libvorbis", 44100, 2, 3.0}, false, true},
            {{"half.ogg", "libvorbis", 44100, 2, 3.0}, true, false},
            {{"half-of-10s.ogg", "libvorbis", 44100, 2, 10.0}, true, true},
            {{"whole.mp3", "libmp3lame", 44100, 2, 3.0}, false, true},
            {{"half.mp3", "libmp3lame", 44100, 2, 3.0}, true, true},
            {{"whole.flac", "flac", 44100, 2, 3.0}, false, true},
            {{"half.flac", "flac", 44100, 2, 3.0}, true, true},
            {{"whole.oga", "flac", 44100, 2, 3.0}, false, true},
            {{"half.oga", "flac", 44100, 2, 3.0}, true, true},
            {{"whole.wav", "pcm_s16le", 44100, 2, 3.0}, false, true},
            {{"half.wav", "pcm_s16le", 44100, 2, 3.0}, true, true},
    };
}

// Writes the tone as folder/spec.name, cut to its first half when asked; its
// path, or "" after a failure.
inline std::string MakeCutTone(const std::string& folder, const CutTone& tone)
{
    const std::string path = MakeTone(folder, tone.spec);
    if (!path.empty() && tone.cut)
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    return path;
}

// A tone of each format with a stretch in its middle damaged, as a bad
// sector or a broken transfer leaves it: zeroed, overwritten with noise, or
// of an Ogg file whole pages cut out.
struct DamagedTone {
    ToneSpec spec;
    std::size_t bytes = 0;  // damaged, from the middle of the file
    bool noise = false;     // random bytes, else zeros
    std::size_t pages = 0;  // of an Ogg file: cut out from its middle page on
};

inline std::vector<DamagedTone> DamagedTones()
{
    return {
            {{"zeros.mp3", "libmp3lame", 44100, 2, 20.0}, 4096, false},
            {{"noise.mp3", "libmp3lame", 44100, 2, 20.0}, 1000, true},
            {{"zeros.flac", "flac", 44100, 2, 10.0}, 30000, false},
            {{"noise.flac", "flac", 44100, 2, 10.0}, 1000, true},
            {{"noise.oga", "flac", 44100, 2, 10.0}, 1000, true},
            {{"lost-pages.oga", "flac", 44100, 2, 10.0}, 0, false, 2},
            {{"zeros.ogg", "libvorbis", 44100, 2, 10.0}, 4000, false},
    };
}

inline std::vector<std::pair<std::size_t, std::size_t>> OggPages(const std::string& bytes);

// Writes the tone as folder/spec.name, damaged; its path, or "" after a
// failure.
inline std::string MakeDamagedTone(const std::string& folder, const DamagedTone& tone)
{
    const std::string path = MakeTone(folder, tone.spec);
    if (path.empty())
        return path;
    std::string bytes = ScratchDir::ReadAll(path);
    if (tone.pages != 0) {
        const auto pages = OggPages(bytes);
        const std::size_t from = pages.at(pages.size() / 2).first;
        bytes.erase(from, pages.at(pages.size() / 2 + tone.pages).first - from);
    }
    std::uint32_t seed = 54;
    for (std::size_t i = 0; i < tone.bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[bytes.size() / 2 + i] = tone.noise ? static_cast<char>(seed >> 24) : '\0';
    }
    WriteFile(path, bytes);
    return path;
}

// The CD-DA PCM that mpg123 (resynchronising past junk of any length)
// decodes the file to, as MPEG audio whatever else it holds.
inline std::string Mpg123Pcm(const std::string& path)
{
    const ToolRun run =
            RunTool({"mpg123", "-q", "--resync-limit", "-1", "-s", "--stereo", "-r", "44100", "-e", "s16", path});
    EXPECT_EQ(0, run.status) << "no reference decoding of " << path << "\n" << run.err;
    return run.out;
}

// The PCM of a FLAC or Ogg FLAC file of 44100 Hz, two channels and 16 bits
// (whose raw samples are CD-DA) by the flac program, decoding through
// errors when asked.
inline ToolRun FlacPcm(const std::string& path, bool throughErrors)
{
    std::vector<std::string> argv{"flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed"};
    if (throughErrors)
        argv.push_back("-F");
    argv.push_back(path);
    return RunTool(argv);
}

// The CD-DA PCM that mpg123 (for .mp3: Mpg123Pcm), flac (for Ogg FLAC,
// .oga: FlacPcm) or sox (else) decodes the file to.
inline std::string ReferencePcm(const std::string& path)
{
    const auto endsWith = [&](const std::string& extension) { return path.ends_with(extension); };
    if (endsWith(".mp3"))
        return Mpg123Pcm(path);
    const ToolRun run = endsWith(".oga") ? FlacPcm(path, false)
                                         : RunTool({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c",
                                                    "2", "-r", "44100", "-L", "-"});
    EXPECT_EQ(0, run.status) << "no reference decoding of " << path << "\n" << run.err;
    return run.out;
}

// The PCM of a damaged file by the format's reference decoder: for FLAC
// and Ogg FLAC the flac program decoding through errors, else
// ReferencePcm.
inline std::string DamagedReferencePcm(const std::string& path)
{
    if (!path.ends_with(".flac") && !path.ends_with(".oga"))
        return ReferencePcm(path);
    const ToolRun run = FlacPcm(path, true);
    EXPECT_FALSE(run.out.empty()) << "no reference decoding of " << path << "\n" << run.err;
    return run.out;
}

// The reference PCM of a damaged file as the player library may decode it:
// where the reference holds silence for frames it lost (the flac program
// loses a whole frame behind damage at times), ours may hold that frame.
// The reference with ours' frames taken wherever it is silent.
inline std::string WithFramesRecovered(const std::string& reference, const std::string& ours)
{
    std::string merged = reference;
    for (std::size_t at = 0; at + 4 <= merged.size() && at + 4 <= ours.size(); at += 4) {
        if (merged.compare(at, 4, std::string(4, '\0')) == 0)
            merged.replace(at, 4, ours, at, 4);
    }
    return merged;
}

// The bytes by which the player library's PCM of path, bytes long, runs
// ahead of the outside decoder's (ReferencePcm): none, but for an MP3 file
// cut short the encoder's delay, less than two MPEG frames (libmpg123 trims
// it only from a file as long as its LAME tag says; mpg123 always). The
// test fails when they differ otherwise.
inline std::size_t LeadOverReference(const std::string& path, std::size_t bytes, const std::string& reference)
{
    const bool mpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".mp3") == 0;
    EXPECT_GE(bytes, reference.size()) << path;
    const std::size_t lead = bytes > reference.size() ? bytes - reference.size() : 0;
    EXPECT_LT(lead, mpeg ? 2u * 1152u * 4u : 1u) << path;
    return lead;
}

// Whether pcm holds reference (CD-DA bytes, as long) but for at most one
// MPEG audio frame of samples (1152 frames) from where they first differ: the
// frame behind a damaged stretch, whose bit reservoir lay in the stretch,
// which mpg123 decodes from what is left in its buffers and the player
// library decodes anew (to silence).
inline bool HoldsButTheFrameBehindDamage(const std::string& pcm, const std::string& reference)
{
    if (pcm.size() != reference.size())
        return false;
    const auto differs = std::mismatch(reference.begin(), reference.end(), pcm.begin());
    const auto from = static_cast<std::size_t>(differs.first - reference.begin()) / 4 * 4;
    const std::size_t to = std::min(reference.size(), from + 1152u * 4u);
    return pcm.compare(to, std::string::npos, reference, to, std::string::npos) == 0;
}

// ffprobe's duration of the file in seconds (-1 when it cannot tell).
inline double ProbedDuration(const std::string& path)
{
    const ToolRun run = RunTool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    EXPECT_EQ(0, run.status) << "ffprobe failed on " << path << "\n" << run.err;
    return run.Ok() && !run.out.empty() ? std::stod(run.out) : -1.0;
}

// The samples of CD-DA PCM bytes.
inline std::vector<std::int16_t> Samples(const std::string& pcm)
{
    std::vector<std::int16_t> samples(pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) |
                                               (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8));
    return samples;
}

// CD-DA PCM of tones made here: left and right channels at their own
// frequencies and levels, frames long.
inline std::string TonePcm(std::size_t frames, double leftHz = 440.0, double rightHz = 660.0)
{
    std::string pcm(frames * 4, '\0');
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const auto left = static_cast<std::int16_t>(12000.0 * std::sin(2 * M_PI * leftHz * t));
        const auto right = static_cast<std::int16_t>(8000.0 * std::sin(2 * M_PI * rightHz * t));
        for (int k = 0; k < 2; ++k) {
            pcm[4 * i + k] = static_cast<char>((static_cast<std::uint16_t>(left) >> (8 * k)) & 0xFF);
            pcm[4 * i + 2 + k] = static_cast<char>((static_cast<std::uint16_t>(right) >> (8 * k)) & 0xFF);
        }
    }
    return pcm;
}

// The normalised correlation of two CD-DA PCM streams over their common
// length, decoded starting lag frames later than source (1: the same
// signal; near 0: unrelated, or shifted by a byte).
inline double Correlation(const std::string& source, const std::string& decoded, std::size_t lag = 0)
{
    const std::vector<std::int16_t> a = Samples(source);
    const std::vector<std::int16_t> b = Samples(decoded);
    const std::size_t offset = lag * 2;
    if (b.size() <= offset)
        return 0.0;
    const std::size_t n = std::min(a.size(), b.size() - offset);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += static_cast<double>(a[i]) * b[i + offset];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i + offset]) * b[i + offset];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// A file whose header claims another length than its frames hold (or that
// holds nothing), made from a 3-second tone of its format, two channels at
// 44100 Hz: the lies of encoders stopped early, broken tools and joined
// files. Each decodes as its format's reference decoder decodes it
// (HeaderLieReferencePcm).
enum class HeaderLie {
    FlacTotalATenth,      // STREAMINFO's total a tenth of the samples
    FlacJoined,           // two files joined with cat
    FlacStreamed,         // encoded to a pipe: no total, no frame sizes
    OggGranuleTenTimes,   // the last page's granule position ten times the samples
    OggGranuleFar,        // 9,000,000 seconds
    OggGranuleHuge,       // 2^62
    OggGranuleOneSecond,  // 1 second
    OggGranuleShort,      // 2 seconds short
    OggWrittenTwice,      // one file written twice: one serial number
    WaveHeaderOnly,       // the header and no data
    WaveDataSizeZero,     // the data chunk says 0 bytes, 3 seconds follow
    WaveDataSizeAll,      // the data chunk says 0xFFFFFFFF
};

struct LyingTone {
    std::string name;  // its extension names the format
    HeaderLie lie;
    double claimed = -1;  // the seconds its header claims where they differ (negative: none)
    bool decodes = true;
    bool burned = false;  // one of each kind, burned through the exports as well
};

inline std::vector<LyingTone> LyingTones()
{
    return {
            {"tenth.flac", HeaderLie::FlacTotalATenth, 0.3, true, true},
            {"joined.flac", HeaderLie::FlacJoined, 3.0, true, true},
            {"streamed.flac", HeaderLie::FlacStreamed},
            {"ten-times.ogg", HeaderLie::OggGranuleTenTimes, 30.0},
            {"far.ogg", HeaderLie::OggGranuleFar, 9e6, true, true},
            {"huge.ogg", HeaderLie::OggGranuleHuge, 4611686018427387904.0 / 44100},
            {"one-second.ogg", HeaderLie::OggGranuleOneSecond, 1.0, true, true},
            {"short.ogg", HeaderLie::OggGranuleShort, 1.0},
            {"twice.ogg", HeaderLie::OggWrittenTwice, 3.0, true, true},
            {"header-only.wav", HeaderLie::WaveHeaderOnly, -1, false, true},
            {"data-zero.wav", HeaderLie::WaveDataSizeZero, 0.0, true, true},
            {"data-all.wav", HeaderLie::WaveDataSizeAll},
    };
}

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, initial value 0,
// most significant bit first, over the page with its checksum field zero
// (RFC 3533 6).
inline std::uint32_t OggChecksum(const std::string& page)
{
    static const std::array<std::uint32_t, 256> kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            std::uint32_t crc = byte << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
            table[byte] = crc;
        }
        return table;
    }();
    std::uint32_t crc = 0;
    for (const char c : page)
        crc = crc << 8 ^ kTable[(crc >> 24 ^ static_cast<std::uint8_t>(c)) & 0xFF];
    return crc;
}

// The little-endian bytes of value, size bytes, written into bytes at at.
inline void PutLittleEndian(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The little-endian number of size bytes at at of bytes.
inline std::uint64_t LittleEndianAt(const std::string& bytes, std::size_t at, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Where the pages of an Ogg file's bytes lie, up to the first bytes that
// are no page: each page's offset and size.
inline std::vector<std::pair<std::size_t, std::size_t>> OggPages(const std::string& bytes)
{
    std::vector<std::pair<std::size_t, std::size_t>> pages;
    for (std::size_t at = 0; at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0;) {
        const auto segments = static_cast<std::uint8_t>(bytes[at + 26]);
        std::size_t size = 27 + segments;
        for (std::size_t i = 0; i < segments && at + 27 + i < bytes.size(); ++i)
            size += static_cast<std::uint8_t>(bytes[at + 27 + i]);
        pages.emplace_back(at, size);
        at += size;
    }
    return pages;
}

// The checksum of the Ogg page of size bytes at at made anew.
inline void RechecksumOggPage(std::string& bytes, std::size_t at, std::size_t size)
{
    PutLittleEndian(bytes, at + 22, 0, 4);
    PutLittleEndian(bytes, at + 22, OggChecksum(bytes.substr(at, size)), 4);
}

// An Ogg file's bytes with its last page's granule position set (the
// page's checksum made anew).
inline std::string WithLastGranule(std::string bytes, std::int64_t granule)
{
    const auto [last, size] = OggPages(bytes).back();
    PutLittleEndian(bytes, last + 6, static_cast<std::uint64_t>(granule), 8);
    RechecksumOggPage(bytes, last, size);
    return bytes;
}

// An Ogg file's bytes with the serial number of every page set (as an
// encoder told the number writes it; the checksums made anew).
inline std::string WithSerial(std::string bytes, std::uint32_t serial)
{
    for (const auto& [at, size] : OggPages(bytes)) {
        PutLittleEndian(bytes, at + 14, serial, 4);
        RechecksumOggPage(bytes, at, size);
    }
    return bytes;
}

// count copies of an Ogg file one behind the other, as cat joins them,
// each under a serial number of its own (1, 2, ...): a chain of alike links.
inline std::string OggChainOf(const std::string& link, int count)
{
    std::string chain;
    chain.reserve(link.size() * static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        chain += WithSerial(link, static_cast<std::uint32_t>(i));
    return chain;
}

// Where a RIFF WAVE file's data chunk's size lies (the chunks walked from
// the first behind "WAVE").
inline std::size_t WaveDataSizeAt(const std::string& bytes)
{
    std::size_t at = 12;
    while (at + 8 <= bytes.size() && bytes.compare(at, 4, "data") != 0) {
        const std::uint64_t size = LittleEndianAt(bytes, at + 4, 4);
        at += 8 + size + (size & 1);
    }
    EXPECT_LT(at + 8, bytes.size()) << "no data chunk";
    return at + 4;
}

// Writes the tone folder/tone.name with its lie; its path, or "" after a
// failure.
inline std::string MakeLyingTone(const std::string& folder, const LyingTone& tone)
{
    constexpr std::int64_t kFrames = 3 * 44100;
    const std::string path = folder + "/" + tone.name;
    const std::string extension = tone.name.substr(tone.name.rfind('.'));
    // Encoded from CD-DA PCM by the formats' own encoders, sox for WAVE (a
    // FLAC stream to a pipe, where the encoder cannot go back to its
    // header), once for each kind in a test program.
    const bool streamed = tone.lie == HeaderLie::FlacStreamed;
    static std::map<std::string, std::string> encoded;
    std::string& base = encoded[extension + (streamed ? " streamed" : "")];
    if (base.empty()) {
        const std::vector<std::string> raw{"--force-raw-format", "--endian=little", "--sign=signed",
                                           "--channels=2",       "--bps=16",        "--sample-rate=44100"};
        const std::string out = folder + "/encoded" + extension;
        std::vector<std::string> argv;
        if (extension == ".flac") {
            argv = {"flac", "-s", "-f"};
            argv.insert(argv.end(), raw.begin(), raw.end());
            if (streamed)
                argv.insert(argv.end(), {"-c", "-"});
            else
                argv.insert(argv.end(), {"-o", out, "-"});
        } else if (extension == ".ogg") {
            argv = {"oggenc", "-Q", "-r", "-B", "16", "-C", "2", "-R", "44100", "-o", out, "-"};
        } else {
            argv = {"sox", "-t", "raw", "-r", "44100", "-e", "signed-integer", "-b", "16", "-c", "2", "-L", "-", out};
        }
        const ToolRun run = RunTool(argv, TonePcm(kFrames));
        EXPECT_EQ(0, run.status) << CommandLine(argv) << "\n" << run.err;
        if (!run.Ok())
            return std::string();
        base = streamed ? run.out : ScratchDir::ReadAll(out);
    }
    std::string bytes = base;
    // STREAMINFO's 36-bit total ends at byte 25 (RFC 9639 8.2).
    const std::size_t dataSize = extension == ".wav" ? WaveDataSizeAt(bytes) : 0;
    switch (tone.lie) {
    case HeaderLie::FlacTotalATenth: {
        std::uint64_t field = 0;
        for (int i = 18; i < 26; ++i)
            field = field << 8 | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
        field = (field & ~((std::uint64_t{1} << 36) - 1)) | static_cast<std::uint64_t>(kFrames / 10);
        for (int i = 25; i >= 18; --i, field >>= 8)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(field & 0xFF);
        break;
    }
    case HeaderLie::FlacJoined:
    case HeaderLie::OggWrittenTwice:
        bytes += bytes;
        break;
    case HeaderLie::OggGranuleTenTimes:
        bytes = WithLastGranule(bytes, kFrames * 10);
        break;
    case HeaderLie::OggGranuleFar:
        bytes = WithLastGranule(bytes, std::int64_t{9000000} * 44100);
        break;
    case HeaderLie::OggGranuleHuge:
        bytes = WithLastGranule(bytes, std::int64_t{1} << 62);
        break;
    case HeaderLie::OggGranuleOneSecond:
        bytes = WithLastGranule(bytes, 44100);
        break;
    case HeaderLie::OggGranuleShort:
        bytes = WithLastGranule(bytes, kFrames - 2 * 44100);
        break;
    case HeaderLie::WaveHeaderOnly:
        bytes.resize(dataSize + 4);
        PutLittleEndian(bytes, 4, bytes.size() - 8, 4);
        PutLittleEndian(bytes, dataSize, 0, 4);
        break;
    case HeaderLie::WaveDataSizeZero:
        PutLittleEndian(bytes, dataSize, 0, 4);
        break;
    case HeaderLie::WaveDataSizeAll:
        PutLittleEndian(bytes, dataSize, 0xFFFFFFFFu, 4);
        break;
    case HeaderLie::FlacStreamed:
        break;
    }
    WriteFile(path, bytes);
    return path;
}

// The CD-DA PCM that the format's reference decoder makes of the tone (a
// file of 44100 Hz and two channels): the flac program decoding through
// errors, oggdec (which decodes every packet whatever the granule positions
// say), sox for WAVE, ffmpeg for an empty data chunk (which it reads to the
// file's end, where sox reads nothing).
inline std::string HeaderLieReferencePcm(const std::string& path, const LyingTone& tone)
{
    const std::string extension = path.substr(path.rfind('.'));
    if (extension == ".wav" && tone.lie != HeaderLie::WaveDataSizeZero)
        return ReferencePcm(path);
    const ToolRun run = extension == ".flac"  ? RunTool({"flac", "-d", "-F", "-s", "-c", "--force-raw-format",
                                                         "--endian=little", "--sign=signed", path})
                        : extension == ".ogg" ? RunTool({"oggdec", "-Q", "-R", "-o", "-", path})
                                              : RunTool({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"});
    EXPECT_FALSE(run.out.empty()) << "no reference decoding of " << path << "\n" << run.err;
    return run.out;
}

// A tone of channels channels (each its own frequency), written by sox as
// WAVE (WAVE_FORMAT_EXTENSIBLE, the channel mask of the count: 5.1 front
// left, right, centre, LFE, back left, right), and encoded from it by flac
// (which keeps that order) or oggenc (which puts Vorbis's in place); and
// where sox finds its front left and right channels in the file's order.
struct ChannelTone {
    std::string name;  // its extension names the format
    int channels = 6;
    std::string front;  // sox's remix of the front left and right
};

inline std::vector<ChannelTone> ChannelTones()
{
    return {
            {"surround.ogg", 6, "1 3"},  // Vorbis: left, centre, right, ...
            {"three.ogg", 3, "1 3"},
            {"surround.flac", 6, "1 2"},
            {"surround.wav", 6, "1 2"},
    };
}

// Writes the tone as folder/tone.name; its path, or "" after a failure.
inline std::string MakeChannelTone(const std::string& folder, const ChannelTone& tone)
{
    const std::string path = folder + "/" + tone.name;
    const std::string extension = tone.name.substr(tone.name.rfind('.'));
    const std::string wave = extension == ".wav" ? path : path + ".wav";
    std::vector<std::string> argv{"sox", "-n",    "-r", "44100", "-b", "16", "-c", std::to_string(tone.channels),
                                  wave,  "synth", "1"};
    for (int i = 0; i < tone.channels; ++i)
        argv.insert(argv.end(), {"sine", std::to_string(300 + 110 * i)});
    ToolRun run = RunTool(argv);
    if (run.Ok() && extension == ".flac")
        run = RunTool({"flac", "-s", "-f", "-o", path, wave});
    else if (run.Ok() && extension == ".ogg")
        run = RunTool({"oggenc", "-Q", "-o", path, wave});
    EXPECT_EQ(0, run.status) << "could not write " << path << "\n" << run.err;
    return run.Ok() ? path : std::string();
}

// The CD-DA PCM of the tone's front left and right channels, as sox decodes them.
inline std::string FrontChannelsPcm(const std::string& path, const ChannelTone& tone)
{
    std::vector<std::string> argv{"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-", "remix"};
    for (const std::string& channel : Words(tone.front))
        argv.push_back(channel);
    const ToolRun run = RunTool(argv);
    EXPECT_EQ(0, run.status) << "no reference decoding of " << path << "\n" << run.err;
    return run.out;
}

}  // namespace qlntest
