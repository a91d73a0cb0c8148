/*
 * Plays a chained Ogg Opus stream through libopus's multistream decoder in two walks over its
 * packets. The first decodes nothing and adds up the frames that will play; the second, begun
 * afresh by Open over the same range, feeds DecodeFloats. Both treat damaged and trimmed packets
 * alike, so the frame positions they note agree. BeginLink must run before a link's first packet
 * is decoded, since it sets the decoder, the channel choice and the buffer size together.
 */
#include "OpusMultistreamSource.h"

#include <opus/opus_multistream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "OggOpusPackets.h"
#include "OpusHead.h"
#include "StopCheck.h"

namespace QlnPlayer {

namespace {

constexpr int kAmbisonics = 2;

// The two channels played of a link of head's channel mapping.
FrontChannels FrontOf(const OpusHead& head)
{
    if (head.family == 1)
        return FrontChannels::VorbisOrder(head.channels);
    if (head.family == kAmbisonics)
        return {head.channels, 0, 0};
    return FrontChannels::FirstTwo(head.channels);
}

// The length of the stream whose first page is at start: the samples its
// packets play, none decoded (frames 0 where its first link is none this
// source takes).
SourceLength CountPackets(int fd, off_t start)
{
    struct stat status {};
    OggOpusPackets packets(fd, start, fstat(fd, &status) == 0 ? status.st_size : 0);
    SourceLength length;
    if (!packets.Begin() || packets.Head().family <= 1)
        return length;
    OpusPacket packet;
    while (packets.Next(&packet)) {
        // Noted before the packet's own frames are added, so the damage lies where the packet
        // would begin; the minimum keeps the earliest.
        if (packet.afterLoss || !packet.framed)
            length.damagedAt = std::min(length.damagedAt, length.frames);
        if (packet.framed)
            length.frames += static_cast<std::uint64_t>(packet.keepTo - packet.keepFrom);
    }
    length.endsEarly = packets.CutShort();
    length.changesTo = packets.ChangesTo();
    length.readEnd = static_cast<std::uint64_t>(packets.ReadEnd());
    return length;
}

}  // namespace

OpusMultistreamSource::OpusMultistreamSource(int descriptor) : descriptor_(descriptor) {}

OpusMultistreamSource::~OpusMultistreamSource()
{
    if (decoder_ != nullptr)
        opus_multistream_decoder_destroy(decoder_);
    close(descriptor_);
}

std::unique_ptr<PcmSource> OpusMultistreamSource::Open(int fd, const SourceLength* known, off_t start)
{
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    // From here the source owns the copied descriptor, and its destructor closes it on every early
    // return below.
    std::unique_ptr<OpusMultistreamSource> source(new OpusMultistreamSource(own));
    const SourceLength length = known != nullptr ? *known : CountPackets(own, start);
    if (length.frames == 0 || StopRequested())
        return nullptr;
    source->packets_ = std::make_unique<OggOpusPackets>(own, start, static_cast<off_t>(length.readEnd));
    if (!source->packets_->Begin() ||
        !source->Describe(kOpusRate, static_cast<std::uint32_t>(source->packets_->Head().channels), SourceFormat::Other,
                          length))
        return nullptr;
    return source;
}

void OpusMultistreamSource::BeginLink(const OpusHead& head)
{
    if (decoder_ != nullptr)
        opus_multistream_decoder_destroy(decoder_);
    int error = OPUS_OK;
    decoder_ = opus_multistream_decoder_create(static_cast<opus_int32>(kOpusRate), head.channels, head.streams,
                                               head.coupled, head.mapping.data(), &error);
    if (decoder_ != nullptr && error != OPUS_OK) {
        opus_multistream_decoder_destroy(decoder_);
        decoder_ = nullptr;
    }
    // The gain belongs to the decoder, so each new one must be given its link's own.
    if (decoder_ != nullptr)
        opus_multistream_decoder_ctl(decoder_, OPUS_SET_GAIN(head.gain));
    front_ = FrontOf(head);
    // Sized even where no decoder was made, as silence is written here too: 4 channels need 4 *
    // 5760 = 23040 floats.
    decoded_.resize(static_cast<std::size_t>(head.channels) * kLongestOpusPacketFrames);
}

long OpusMultistreamSource::DecodeFloats(float* out, long count)
{
    while (pending_.Empty()) {
        OpusPacket packet;
        if (!packets_->Next(&packet))
            return 0;
        // Done ahead of the framing check: a link whose first packet is left out would otherwise
        // be decoded with the previous link's decoder.
        if (packet.linkBegins)
            BeginLink(packets_->Head());
        if (packet.afterLoss || !packet.framed)
            NoteDamage(decodedFrames_);
        if (!packet.framed)
            continue;  // refused by the decoder: left out, as ffmpeg leaves it out
        // Without a decoder, -1 never equals the packet's samples, so the silence below takes its
        // place and the timing holds.
        const int got = decoder_ == nullptr ? -1
                                            : opus_multistream_decode_float(decoder_, packet.data,
                                                                            static_cast<opus_int32>(packet.bytes),
                                                                            decoded_.data(), packet.samples, 0);
        if (got != packet.samples) {
            std::fill_n(decoded_.begin(), static_cast<std::size_t>(packet.samples) * front_.count, 0.0F);
            NoteDamage(decodedFrames_);
        }
        // Trimmed only after decoding, because the decoder's state carries over to later packets.
        // With keepFrom 312 and keepTo 960, 648 frames play; of 4 channels, they begin at float
        // 1248.
        const int kept = packet.keepTo - packet.keepFrom;
        if (kept <= 0)
            continue;
        pending_.Take(decoded_.data() + static_cast<std::ptrdiff_t>(packet.keepFrom) * front_.count, kept, front_);
        decodedFrames_ += static_cast<std::uint64_t>(kept);
    }
    return pending_.Give(out, count);
}

}  // namespace QlnPlayer
