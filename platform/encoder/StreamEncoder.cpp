/*
 * Pulls PCM from a queue a chunk at a time, hands it to LAME or libvorbis and writes the encoded
 * bytes to the caller's file, which stays open. The factory at the end refuses settings out of
 * range, so the two encoder classes index and cast them without checking again. An encoder object
 * keeps nothing but its settings: each encode sets up its own library state and releases it,
 * whatever the result. Both classes read through the same frame reader and take a chunk of zero
 * frames as the signal to flush what the library still holds.
 */
#include "StreamEncoder.h"

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace QlnEncoder {

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
// One 16-bit sample, two bytes, for each of the two channels.
constexpr std::size_t kFrameBytes = 4;
constexpr std::size_t kChunkFrames = 4096;

// Whole frames of the queue's PCM, chunk by chunk; a partial frame at the
// very end is dropped.
class FrameReader {
public:
    explicit FrameReader(ByteQueue& queue) : queue_(queue), bytes_(kChunkFrames * kFrameBytes) {}
    // The frames of the next chunk (0 at the end) in Samples().
    std::size_t Next()
    {
        // Bytes left over from the previous call already lie at the front of the buffer, so
        // reading goes on behind them.
        std::size_t filled = carried_;
        while (filled < bytes_.size()) {
            // A get may give fewer bytes than asked for, so it is repeated until the chunk is
            // full; 0 means the queue has ended.
            const std::size_t n = queue_.Get(bytes_.data() + filled, bytes_.size() - filled);
            if (n == 0)
                break;
            filled += n;
        }
        const std::size_t frames = filled / kFrameBytes;
        samples_.resize(frames * kChannels);
        // Low byte first: 0x34 0x12 becomes 0x1234, and 0xFF 0xFF becomes 65535, which the cast
        // turns into -1.
        for (std::size_t i = 0; i < samples_.size(); ++i)
            samples_[i] = static_cast<std::int16_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8));
        // A full chunk of 16384 bytes divides evenly, so something is carried only at the end of
        // the data: 10 last bytes give 2 frames and carry 2. The next call gets nothing more,
        // finds 0 frames and drops those 2.
        carried_ = filled - frames * kFrameBytes;
        std::memmove(bytes_.data(), bytes_.data() + frames * kFrameBytes, carried_);
        if (frames == 0)
            carried_ = 0;
        return frames;
    }
    // Valid until the next call of Next, which may resize the vector.
    std::int16_t* Samples() { return samples_.data(); }

private:
    ByteQueue& queue_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::int16_t> samples_;
    std::size_t carried_ = 0;
};

// A short count is a failure. An empty write succeeds, which matters because LAME often takes a
// chunk in without giving any bytes yet.
bool WriteAll(std::FILE* file, const void* data, std::size_t length)
{
    return length == 0 || std::fwrite(data, 1, length, file) == length;
}

void Silent(const char*, va_list) {}

class Mp3Encoder : public StreamEncoder {
public:
    explicit Mp3Encoder(const WbxEncoderSettings& s) : settings_(s) {}

    int Encode(ByteQueue& queue, std::FILE* file) override
    {
        lame_t lame = lame_init();
        if (lame == nullptr)
            return WBX_ENCODER_FAILED;
        // LAME's reports would go to standard error: they are dropped.
        lame_set_errorf(lame, &Silent);
        lame_set_debugf(lame, &Silent);
        lame_set_msgf(lame, &Silent);
        // Run returns from many places without releasing anything; the handle is closed here for
        // all of them.
        const int result = Run(lame, queue, file);
        lame_close(lame);
        return result;
    }

private:
    int Run(lame_t lame, ByteQueue& queue, std::FILE* file)
    {
        static constexpr MPEG_mode kModes[] = {JOINT_STEREO, STEREO, MONO};
        lame_set_in_samplerate(lame, kRate);
        lame_set_num_channels(lame, kChannels);
        // Set explicitly because LAME may otherwise choose a lower output rate for a low bit rate.
        lame_set_out_samplerate(lame, kRate);
        lame_set_brate(lame, settings_.setting1 == 0 ? 128 : static_cast<int>(settings_.setting1));
        // The index stays inside the table because the factory refuses a setting2 above 2.
        lame_set_mode(lame, kModes[settings_.setting2]);
        lame_set_quality(lame, static_cast<int>(settings_.setting3));
        lame_set_bWriteVbrTag(lame, 1);
        if (lame_init_params(lame) < 0)
            return WBX_ENCODER_FAILED;
        FrameReader reader(queue);
        // LAME's worst case for one call, 1.25 bytes a sample plus 7200: 5120 + 7200 = 12320 bytes
        // for a chunk of 4096 frames.
        std::vector<unsigned char> out(kChunkFrames * 5 / 4 + 7200);
        for (;;) {
            const std::size_t frames = reader.Next();
            if (frames == 0)
                break;
            const int n = lame_encode_buffer_interleaved(lame, reader.Samples(), static_cast<int>(frames), out.data(),
                                                         static_cast<int>(out.size()));
            if (n < 0)
                return WBX_ENCODER_FAILED;
            if (!WriteAll(file, out.data(), static_cast<std::size_t>(n)))
                return WBX_WRITE_FAILED;
        }
        // Gives the last frames, which LAME held back while waiting for more samples.
        const int n = lame_encode_flush(lame, out.data(), static_cast<int>(out.size()));
        if (n < 0)
            return WBX_ENCODER_FAILED;
        if (!WriteAll(file, out.data(), static_cast<std::size_t>(n)))
            return WBX_WRITE_FAILED;
        // The information frame (its place was kept as the first frame)
        // with the encoder's delay and padding.
        const std::size_t tag = lame_get_lametag_frame(lame, out.data(), out.size());
        // LAME answers 0 when it has no such frame, and the size needed, with nothing copied, when
        // the buffer is too small; neither may be written.
        if (tag > 0 && tag <= out.size()) {
            if (std::fseek(file, 0, SEEK_SET) != 0 || !WriteAll(file, out.data(), tag) ||
                std::fseek(file, 0, SEEK_END) != 0)
                return WBX_WRITE_FAILED;
        }
        return WBX_OK;
    }

    WbxEncoderSettings settings_;
};

class VorbisEncoder : public StreamEncoder {
public:
    explicit VorbisEncoder(const WbxEncoderSettings& s) : settings_(s) {}

    int Encode(ByteQueue& queue, std::FILE* file) override
    {
        vorbis_info info;
        vorbis_info_init(&info);
        // Bit rates go to libvorbis in bits per second, 128 becoming 128000, with -1 leaving
        // maximum and minimum open. Quality is a fraction, 5 becoming 0.5.
        const int setup = settings_.setting1 != 0
                                  ? vorbis_encode_init(&info, kChannels, kRate, -1,
                                                       static_cast<long>(settings_.setting1) * 1000, -1)
                                  : vorbis_encode_init_vbr(&info, kChannels, kRate,
                                                           static_cast<float>(settings_.setting2) / 10.0f);
        int result = WBX_ENCODER_FAILED;
        if (setup == 0)
            result = Run(info, queue, file);
        // Comes after Run because the analysis state there points into info; it is also needed
        // when the setup failed.
        vorbis_info_clear(&info);
        return result;
    }

private:
    struct Streams {
        vorbis_comment comment;
        vorbis_dsp_state dsp;
        vorbis_block block;
        ogg_stream_state ogg;
    };

    static bool WritePages(ogg_stream_state& ogg, std::FILE* file, bool flush)
    {
        ogg_page page;
        // Without flush, pages come out only once enough data has gathered; with it, the remainder
        // is forced out as a short page. A page points into the stream's own memory, so it is
        // written before the next one is asked for.
        while ((flush ? ogg_stream_flush(&ogg, &page) : ogg_stream_pageout(&ogg, &page)) != 0) {
            if (!WriteAll(file, page.header, static_cast<std::size_t>(page.header_len)) ||
                !WriteAll(file, page.body, static_cast<std::size_t>(page.body_len)))
                return false;
        }
        return true;
    }

    // Analyses what was handed to the encoder and writes the full pages.
    static int Drain(Streams& s, std::FILE* file)
    {
        while (vorbis_analysis_blockout(&s.dsp, &s.block) == 1) {
            if (vorbis_analysis(&s.block, nullptr) != 0 || vorbis_bitrate_addblock(&s.block) != 0)
                return WBX_ENCODER_FAILED;
            ogg_packet packet;
            // Finished packets come from the bitrate manager, not from the analysis call, which is
            // why that one is given no packet.
            while (vorbis_bitrate_flushpacket(&s.dsp, &packet) == 1) {
                if (ogg_stream_packetin(&s.ogg, &packet) != 0)
                    return WBX_ENCODER_FAILED;
                if (!WritePages(s.ogg, file, false))
                    return WBX_WRITE_FAILED;
            }
        }
        return WBX_OK;
    }

    static int Run(vorbis_info& info, ByteQueue& queue, std::FILE* file)
    {
        Streams s;
        vorbis_comment_init(&s.comment);
        vorbis_comment_add_tag(&s.comment, "ENCODER", "QlnEncLib");
        vorbis_analysis_init(&s.dsp, &info);
        vorbis_block_init(&s.dsp, &s.block);
        std::random_device seed;
        // The random serial number tells this logical stream from others it may later be chained
        // or multiplexed with.
        ogg_stream_init(&s.ogg, static_cast<int>(seed()));
        const int result = Stream(s, queue, file);
        // Released in the reverse order of the setup, since the block refers to the analysis
        // state.
        ogg_stream_clear(&s.ogg);
        vorbis_block_clear(&s.block);
        vorbis_dsp_clear(&s.dsp);
        vorbis_comment_clear(&s.comment);
        return result;
    }

    static int Stream(Streams& s, ByteQueue& queue, std::FILE* file)
    {
        ogg_packet header, comments, codebooks;
        if (vorbis_analysis_headerout(&s.dsp, &s.comment, &header, &comments, &codebooks) != 0)
            return WBX_ENCODER_FAILED;
        ogg_stream_packetin(&s.ogg, &header);
        ogg_stream_packetin(&s.ogg, &comments);
        ogg_stream_packetin(&s.ogg, &codebooks);
        // The audio data start on a page of their own (Vorbis I 4.2).
        if (!WritePages(s.ogg, file, true))
            return WBX_WRITE_FAILED;
        FrameReader reader(queue);
        for (;;) {
            const std::size_t frames = reader.Next();
            if (frames == 0) {
                // Zero samples tell libvorbis that the data has ended, so the Drain below still
                // has to run once more to collect the last packets before the loop is left.
                vorbis_analysis_wrote(&s.dsp, 0);
            } else {
                float** planes = vorbis_analysis_buffer(&s.dsp, static_cast<int>(frames));
                const std::int16_t* samples = reader.Samples();
                for (std::size_t i = 0; i < frames; ++i) {
                    // Scales to -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5.
                    planes[0][i] = samples[2 * i] / 32768.0f;
                    planes[1][i] = samples[2 * i + 1] / 32768.0f;
                }
                vorbis_analysis_wrote(&s.dsp, static_cast<int>(frames));
            }
            if (const int result = Drain(s, file))
                return result;
            if (frames == 0)
                break;
        }
        return WritePages(s.ogg, file, true) ? WBX_OK : WBX_WRITE_FAILED;
    }

    WbxEncoderSettings settings_;
};

}  // namespace

std::unique_ptr<StreamEncoder> MakeStreamEncoder(int format, const WbxEncoderSettings& settings)
{
    switch (format) {
    case WBX_FORMAT_MP3:
        // 0 passes as the default bit rate, while 1 to 7 are refused. The fields are unsigned, so
        // a negative number from a caller arrives as a huge one and fails the upper limits.
        if (settings.setting1 > 320 || (settings.setting1 != 0 && settings.setting1 < 8) || settings.setting2 > 2 ||
            settings.setting3 > 9)
            return nullptr;
        return std::make_unique<Mp3Encoder>(settings);
    case WBX_FORMAT_OGG_VORBIS: {
        if (settings.setting1 == 0 && settings.setting2 > 10)
            return nullptr;
        // A bit rate the encoder has no mode for is refused here, not at the save.
        vorbis_info info;
        vorbis_info_init(&info);
        // Only the choice of a mode is tried, on a temporary info that is cleared either way;
        // Encode does the full setup again for itself.
        const int setup = settings.setting1 != 0
                                  ? vorbis_encode_setup_managed(&info, kChannels, kRate, -1,
                                                                static_cast<long>(settings.setting1) * 1000, -1)
                                  : 0;
        vorbis_info_clear(&info);
        if (setup != 0)
            return nullptr;
        return std::make_unique<VorbisEncoder>(settings);
    }
    default:
        return nullptr;
    }
}

}  // namespace QlnEncoder
