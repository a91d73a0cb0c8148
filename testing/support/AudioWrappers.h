// Test support: the wrapper matrix, each audio format users burn inside each
// wrapper their files come in, made at test time with the encoders on the
// machine from the corpus's source (testing/support/AudioCorpus.h: a second
// of a sweep and noise, 44100 Hz, two channels), and the PCM that the
// format's reference decoder makes of each.
//
// The formats: MP3 (lame, with its Info frame), FLAC (flac), Ogg Vorbis
// (oggenc), Ogg FLAC (flac --ogg), WAVE and AIFF (sox), RF64 (ffmpeg). The
// wrappers: none; an ID3v2 tag before the audio; two (a file tagged twice);
// an APEv2 tag before, and one behind; an ID3v1 tag behind; random bytes
// before, and behind (a broken copy); 64 KiB of zeros behind (a download
// preallocated and cut short); the file of the next format joined behind it
// (cat), so that each format is followed once by another (Ogg Vorbis by Ogg
// FLAC: a chain whose second link is of another codec).
//
// A cell's reference: what the format's reference decoder (mpg123, flac,
// oggdec, ffmpeg) decodes of the cell, or, behind tags, ffmpeg where that
// one decodes nothing of the shape (flac of a file tagged twice). Bytes
// behind the audio hold no sound (the decoders decode false frames of
// junk, and oggdec nothing of a chain with an Ogg FLAC link): the reference
// of a wrapper behind is that of the audio alone. A tag is skipped by its
// size whatever follows it: where neither decoder reads the audio behind a
// tag (a WAVE file tagged twice), the reference is the untagged audio's.
// Where the format's reference decoder does not read the audio behind junk,
// the cell has none, whatever another decoder makes of it: every call
// refuses it (flac finds no native FLAC stream behind junk, where ffmpeg
// searches for one).
//
// QLN_AUDIO_CORPUS keeps the matrix as it keeps the corpus, so that two
// builds decode the same files (scripts/compare-audio).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/support/AudioCorpus.h"

namespace qlntest {

struct AudioWrapper {
    enum class Place { None, Before, Behind };
    std::string name;
    Place place = Place::None;
    bool tag = false;  // a tag, skipped by its size
};

struct WrappedFile {
    std::string name;     // "<format>.<wrapper>.<extension>"
    CorpusFile format;    // the audio wrapped
    AudioWrapper wrapper;
    CorpusFile next;      // the file joined behind (the wrapper "joined")
};

// The reference decoder's name, for what a test says.
inline const char* DecoderName(CorpusFile::Decoder decoder)
{
    using D = CorpusFile::Decoder;
    return decoder == D::Mpg123    ? "mpg123"
           : decoder == D::Flac    ? "flac"
           : decoder == D::Oggdec  ? "oggdec"
           : decoder == D::Opusdec ? "opusdec"
                                   : "ffmpeg";
}

// The formats, as the corpus makes its files.
inline std::vector<CorpusFile> WrappedFormats()
{
    using D = CorpusFile::Decoder;
    auto file = [](std::string name, std::vector<std::string> make, D decoder) {
        return CorpusFile{std::move(name), 44100, 2, "s16", std::move(make), decoder};
    };
    return {
            file("mp3.mp3", {"lame", "--quiet", "-V", "2", "IN", "OUT"}, D::Mpg123),
            file("flac.flac", {"flac", "-s", "-f", "-5", "-o", "OUT", "IN"}, D::Flac),
            file("vorbis.ogg", {"oggenc", "-Q", "-s", "1234", "-q", "3", "-o", "OUT", "IN"}, D::Oggdec),
            file("oggflac.oga", {"flac", "-s", "-f", "--ogg", "-5", "-o", "OUT", "IN"}, D::Flac),
            file("wave.wav", {"sox", "IN", "OUT"}, D::Ffmpeg),
            file("rf64.wav",
                 {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "IN", "-c:a", "pcm_s16le", "-rf64", "always", "OUT"},
                 D::Ffmpeg),
            file("aiff.aiff", {"sox", "IN", "OUT"}, D::Ffmpeg),
    };
}

inline std::vector<AudioWrapper> AudioWrappers()
{
    using P = AudioWrapper::Place;
    return {
            {"plain", P::None},         {"id3v2", P::Before, true},      {"two-id3v2", P::Before, true},
            {"ape-before", P::Before, true}, {"ape-behind", P::Behind, true}, {"id3v1", P::Behind, true},
            {"junk-before", P::Before},  {"junk-behind", P::Behind},       {"zeros-behind", P::Behind},
            {"joined", P::Behind},
    };
}

// Every format in every wrapper.
inline std::vector<WrappedFile> WrappedFiles()
{
    const std::vector<CorpusFile> formats = WrappedFormats();
    std::vector<WrappedFile> files;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const CorpusFile& format = formats[i];
        const std::size_t dot = format.name.find('.');
        for (const AudioWrapper& wrapper : AudioWrappers()) {
            files.push_back({format.name.substr(0, dot) + "." + wrapper.name + format.name.substr(dot), format, wrapper,
                             formats[(i + 1) % formats.size()]});
        }
    }
    return files;
}

// An ID3v2.3 tag of one title frame and 1 KiB of padding, as taggers write
// it (the size in four 7-bit bytes).
inline std::string Id3v2Tag(const std::string& title)
{
    const std::string text = '\0' + title;
    std::string body = "TIT2";
    for (int shift = 24; shift >= 0; shift -= 8)
        body += static_cast<char>(text.size() >> shift & 0xFF);
    body += std::string(2, '\0') + text + std::string(1024, '\0');
    std::string tag = "ID3";
    tag += std::string("\x03\x00\x00", 3);  // version 2.3, no flags
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += static_cast<char>(body.size() >> shift & 0x7F);
    return tag + body;
}

// Bytes of no format: a fixed sequence of pseudo-random bytes.
inline std::string JunkBytes(std::size_t size)
{
    std::string junk(size, '\0');
    std::uint32_t seed = 72;
    for (char& byte : junk) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return junk;
}

// The bytes of the cell of the audio (and the file joined behind it).
inline std::string WrappedBytes(const WrappedFile& file, const std::string& audio, const std::string& next)
{
    const std::string& name = file.wrapper.name;
    std::string id3v1 = "TAGA title";
    id3v1.resize(128, '\0');
    return name == "id3v2"          ? Id3v2Tag("A title") + audio
           : name == "two-id3v2"    ? Id3v2Tag("First") + Id3v2Tag("Second") + audio
           : name == "ape-before"   ? ApeTag() + audio
           : name == "ape-behind"   ? audio + ApeTag()
           : name == "id3v1"        ? audio + id3v1
           : name == "junk-before"  ? JunkBytes(3000) + audio
           : name == "junk-behind"  ? audio + JunkBytes(3000)
           : name == "zeros-behind" ? audio + std::string(64 << 10, '\0')
           : name == "joined"       ? audio + next
                                    : audio;
}

// Makes the cell in folder (once, the formats' files beside it): its path,
// or "" after a failure.
inline std::string MakeWrappedFile(const std::string& folder, const WrappedFile& file)
{
    const std::string path = folder + "/" + file.name;
    if (FileSize(path) > 0)
        return path;
    const std::string audio = MakeCorpusFile(folder, file.format);
    const std::string next = file.wrapper.name == "joined" ? MakeCorpusFile(folder, file.next) : audio;
    if (audio.empty() || next.empty())
        return std::string();
    WriteFile(path, WrappedBytes(file, ReadFileInto<std::string>(audio), ReadFileInto<std::string>(next)));
    return path;
}

// The references of the cells (see above), each decoder run once on each
// file.
class WrappedReferences {
public:
    explicit WrappedReferences(std::string folder) : folder_(std::move(folder)) {}

    // The reference of the cell at path: no PCM where every call must
    // refuse it. *decoder names the decoder it is of.
    CorpusReference Of(const WrappedFile& file, const std::string& path, std::string* decoder)
    {
        using D = CorpusFile::Decoder;
        const std::string audio = folder_ + "/" + file.format.name;
        *decoder = DecoderName(file.format.decoder);
        if (file.wrapper.place != AudioWrapper::Place::Before) {
            const CorpusReference& reference = By(file.format.decoder, file.format, audio);
            EXPECT_EQ(0, reference.run.status) << "no reference decoding of " << audio << "\n" << reference.run.err;
            return reference;
        }
        if (const CorpusReference& reference = By(file.format.decoder, file.format, path); !reference.pcm.empty())
            return reference;
        if (!file.wrapper.tag)
            return CorpusReference{};
        if (file.format.decoder != D::Ffmpeg) {
            *decoder = "ffmpeg";
            if (const CorpusReference& reference = By(D::Ffmpeg, file.format, path); !reference.pcm.empty())
                return reference;
        }
        *decoder = std::string(DecoderName(file.format.decoder)) + " of the untagged audio";
        return By(file.format.decoder, file.format, audio);
    }

private:
    const CorpusReference& By(CorpusFile::Decoder decoder, const CorpusFile& format, const std::string& path)
    {
        const auto key = std::make_pair(static_cast<int>(decoder), path);
        auto found = known_.find(key);
        if (found == known_.end())
            found = known_.emplace(key, ReferenceBy(decoder, format, path)).first;
        return found->second;
    }

    std::string folder_;
    std::map<std::pair<int, std::string>, CorpusReference> known_;
};

}  // namespace qlntest
