// PcmSource: an audio file decoded to CD-DA PCM: 44100 Hz, two channels of
// signed 16-bit samples, interleaved, in host order (little-endian).
//
// A decoder delivers two channels at the file's own rate: 16-bit samples
// when that rate is 44100 Hz (taken as they are), else floating-point
// samples that libsoxr converts to 44100 Hz (high quality, rounded to 16
// bits without dither).
//
// Every source delivers exactly GetFrames() frames, so that the play time it
// reports is the PCM a play hands out: each decoder finds the length it
// decodes (SourceLength) without decoding the whole file where the format
// tells it, a converted stream is cut or padded to the rounded length, and a
// decoder that ends early fails the read.
//
// Damaged files decode as the format's reference decoder decodes them: MPEG
// audio resynchronises past junk (the frames lost are left out, as mpg123
// and ffmpeg leave them out), FLAC puts silence where frames are lost (as
// libFLAC, the flac program, does), Ogg Vorbis and Ogg Opus leave out the
// packets of a missing or broken page (as libvorbisfile, oggdec and sox,
// and libopusfile, do). The length
// says where the first damage is and whether the decodable part ends before
// the file does (a file cut short), so that a caller can say so. A length
// that a header of the file claims is checked against what decodes: where
// they differ, what decodes is the length, and the source says what the
// header claimed.
//
// A stream whose rate changes (MPEG audio files of other rates joined) is
// delivered as stretches, each converted from its own rate to 44100 Hz as a
// file of that rate is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound/SoundSink.h"

struct soxr;

namespace QlnPlayer {

// Other: Ogg Opus and the formats libsndfile reads but WAVE.
enum class SourceFormat : std::uint32_t { Mp3 = 1, Wave = 2, Flac = 3, Vorbis = 4, Other = 5 };

// A stretch of a stream at a rate of its own.
struct RateStretch {
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
    bool operator==(const RateStretch&) const = default;
};

// What a decoder found of a file: the frames it decodes (at the file's own
// rate), the first frame behind damage it decoded past (kWhole when none),
// whether the decodable part ends before the file's data does, and the
// frames a header of the file claims where that differs from the frames it
// decodes. A stream whose rate changes has its stretches at other rates
// behind the first frames (damagedAt and claimed stay in frames of the
// first rate). Where the stream goes on in a format the decoding does not
// follow (a chained Ogg Vorbis file whose next link has another rate or
// channel count, or is of another codec), it ends early there and says what
// comes (a codec's rate and channels 0 where they are not known). A decoder
// that bounds its reads keeps the end of what it reads (the last page of an
// Ogg file), so that the bytes behind it (zeros of a download cut short)
// are read once, when the file is measured.
struct SourceLength {
    static constexpr std::uint64_t kWhole = UINT64_MAX;
    struct Format {
        std::uint32_t rate = 0;
        std::uint32_t channels = 0;
        SourceFormat codec = SourceFormat::Other;
    };
    std::uint64_t frames = 0;
    std::uint64_t damagedAt = kWhole;
    bool endsEarly = false;
    std::optional<std::uint64_t> claimed;
    std::vector<RateStretch> laterStretches;
    std::optional<Format> changesTo;
    std::uint64_t readEnd = 0;  // the offset behind the last byte read (0: the file's end)
    // The format of the source that found it (PcmSource::Describe): a
    // length kept of a file is taken by that source alone. With it, the
    // rate and channels that source described, so that a measuring of the
    // file answers from the length kept, without opening a decoder.
    std::optional<SourceFormat> foundAs;
    std::uint32_t foundRate = 0;
    std::uint32_t foundChannels = 0;
};

// CD-DA PCM, as the sound output takes it.
constexpr std::uint32_t kOutputRate = Sound::kRate;
constexpr std::uint32_t kOutputChannels = Sound::kChannels;
constexpr std::uint32_t kOutputFrameBytes = Sound::kFrameBytes;

class PcmSource {
public:
    virtual ~PcmSource();
    PcmSource(const PcmSource&) = delete;
    PcmSource& operator=(const PcmSource&) = delete;

    // Up to count frames into out: the frames delivered, 0 at the end, -1
    // when the decoder fails (or ends before the promised length).
    long Read(std::int16_t* out, long count);

    std::uint64_t GetFrames() const { return frames_; }
    // The file's length as found (at its own rate), and where the first
    // damage is in frames of 44100 Hz (SourceLength::kWhole when none): as
    // the length says, or as the decoding found it since.
    const SourceLength& GetLength() const { return length_; }
    std::uint64_t GetDamagedAt() const;
    // The frames of 44100 Hz that a header claims where that differs from
    // GetFrames().
    std::optional<std::uint64_t> GetClaimedFrames() const;
    std::uint32_t GetSourceRate() const { return sourceRate_; }
    std::uint32_t GetSourceChannels() const { return sourceChannels_; }
    SourceFormat GetFormat() const { return format_; }

protected:
    PcmSource() = default;
    // The decoder found the file: its rate, channels, format and length at
    // its own rate. False when a rate cannot be converted, the length has
    // no count in frames of 44100 Hz, or it is one that a source of another
    // format found (the file is another decoder's).
    bool Describe(std::uint32_t rate, std::uint32_t channels, SourceFormat format, const SourceLength& length);
    // Whether the stretch being decoded is converted (DecodeFloats) rather
    // than taken as it is (DecodeSamples).
    bool NeedsConversion() const { return stretches_[stretch_].rate != kOutputRate; }
    // The decoding met damage before the frame at (of the file's rate).
    void NoteDamage(std::uint64_t at) { damagedAt_ = std::min(damagedAt_, at); }

    // The decoder's next frames, two channels at the rate of the stretch
    // being decoded: 16-bit samples at 44100 Hz, else floating point (full
    // scale 1.0). Never more than the stretch holds are asked for. The
    // frames delivered, 0 at its end, -1 on an error.
    virtual long DecodeSamples(std::int16_t* out, long count) = 0;
    virtual long DecodeFloats(float* out, long count) = 0;
    // The most frames a decoder that buffers what it decodes takes per call.
    static constexpr long kDecodeChunkFrames = 4096;

private:
    struct Stretch {
        std::uint32_t rate;
        std::uint64_t input;   // frames at its rate
        std::uint64_t output;  // frames of 44100 Hz
    };

    long Convert(std::int16_t* out, long count);
    // Moves on to the next stretch (its resampler made when it converts).
    bool NextStretch();

    std::uint64_t frames_ = 0;
    std::uint64_t delivered_ = 0;
    SourceLength length_;
    std::uint64_t damagedAt_ = SourceLength::kWhole;  // the first damage met, at the file's rate
    std::uint32_t sourceRate_ = 0;
    std::uint32_t sourceChannels_ = 0;
    SourceFormat format_ = SourceFormat::Other;
    std::vector<Stretch> stretches_{{0, 0, 0}};
    std::size_t stretch_ = 0;
    std::uint64_t stretchDelivered_ = 0;  // frames of 44100 Hz of the current stretch
    std::uint64_t inputRead_ = 0;         // of the current stretch
    soxr* resampler_ = nullptr;
    bool inputEnded_ = false;
    std::vector<float> input_;  // decoded, not yet converted
};

// Where a file's front left and right channels lie among the channels of
// its frames, by its format's channel order (mono: both the one channel).
struct FrontChannels {
    int count = 2;  // channels of a frame
    int left = 0;
    int right = 1;

    // The first two channels (front left and right in WAVE's and FLAC's
    // orders, and where a format says nothing).
    static FrontChannels FirstTwo(int channels) { return {channels, 0, channels == 1 ? 0 : 1}; }
    // By Vorbis's order (Vorbis I specification 4.3.9, which Opus's channel
    // mapping 1 takes): 3 and 5 to 8 channels are front left, centre, front
    // right, ...; 1, 2 and 4 begin as the first two.
    static FrontChannels VorbisOrder(int channels)
    {
        FrontChannels front = FirstTwo(channels);
        if (channels == 3 || (channels >= 5 && channels <= 8))
            front.right = 2;
        return front;
    }
};

// Two channels of frames interleaved of front.count channels, into out:
// the front left and right channels (mono doubled). The frames.
template <typename T>
long ToStereo(const T* in, long frames, const FrontChannels& front, T* out)
{
    for (long i = 0; i < frames; ++i) {
        const T* frame = in + static_cast<std::ptrdiff_t>(i) * front.count;
        out[2 * i] = frame[front.left];
        out[2 * i + 1] = frame[front.right];
    }
    return frames;
}

// Decoded frames, of the two channels ToStereo keeps of a decoder's frames,
// waiting to be handed out in turn (a decoder that delivers more frames at
// a time than it is asked for).
class PendingStereo {
public:
    bool Empty() const { return at_ == samples_.size(); }
    // The frames frames of front.count channels at in, in place of any left.
    void Take(const float* in, long frames, const FrontChannels& front)
    {
        samples_.resize(2 * static_cast<std::size_t>(frames));
        ToStereo(in, frames, front, samples_.data());
        at_ = 0;
    }
    // Up to count of the frames waiting into out: the frames handed out.
    long Give(float* out, long count);

private:
    std::vector<float> samples_;
    std::size_t at_ = 0;  // samples handed out
};

// Whether path names a regular file this process can read. Opened without
// waiting: a named pipe or a device is never waited on.
bool IsReadableRegularFile(const char* path);

// The file decoded: libmpg123 for MPEG audio, libFLAC for FLAC,
// libvorbisfile for Ogg Vorbis, libopusfile for Ogg Opus (libopus's
// multistream decoder for the channel mappings libopusfile does not take),
// libsndfile for the other formats it knows.
// Null when none decodes the file or it is not a readable regular file (the
// decoders would wait on a named pipe, or read a device without end); then
// *refusal (where not null) says, in words for the log, what stream the
// file's content names that its decoder refused ("Ogg Opus of channel
// mapping family 3 ..."), empty where it names none. The length of a file
// is found once (LengthCache.h): a file opened again as it was takes the
// length found before. A source opened to be measured (Purpose::Measuring,
// GetMp3Info) is one whose length, rate, channels and damage are asked,
// never its PCM (its Read fails): a file whose length was found before is
// then not read at all, and a decoder opens as little of a file as it
// needs for its length.
enum class Purpose { Decoding, Measuring };
std::unique_ptr<PcmSource> OpenPcmSource(const char* path, std::string* refusal = nullptr,
                                         Purpose purpose = Purpose::Decoding);

// Frames of 44100 Hz for frames of rate, rounded to the nearest.
std::uint64_t ResampledLength(std::uint64_t frames, std::uint32_t rate);

}  // namespace QlnPlayer
