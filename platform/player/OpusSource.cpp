#include "OpusSource.h"

#include <ogg/ogg.h>
#include <opusfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "OggPages.h"
#include "OpusFraming.h"
#include "OpusHead.h"
#include "StopCheck.h"

namespace QlnPlayer {

namespace {

// Of a packet of the most channels (Opus's channel mapping 1, the most
// libopusfile takes, has 8 at most).
constexpr std::size_t kMostChannels = 8;

// Whether the first packet on page, whole on it, is an Opus identification
// header (RFC 7845 5.1), as libopusfile takes one.
bool OpusHeadOn(const ogg_page& page)
{
    const long bytes = FirstPacketBytes(page);
    return bytes >= 0 && opus_head_parse(nullptr, page.body, static_cast<std::size_t>(bytes)) == 0;
}

}  // namespace

// The file as libopusfile reads it: the Ogg pages from an offset up to an
// end that the page reader finds (junk and broken pages between them left
// out, as libogg leaves them out in libopusfile's own reading), one page at
// a time. libopusfile asks for more bytes only when it has taken every page
// handed to it before, so the last page handed is the one it works on: where
// it stops at a link it does not follow, that link is the last one begun.
class OpusPageFeed {
public:
    OpusPageFeed(int fd, off_t from, off_t end) : reader_(fd, from, end) {}

    // libopusfile's read: bytes of the page being handed, 0 behind the last.
    static int Read(void* feed, unsigned char* out, int bytes)
    {
        auto& self = *static_cast<OpusPageFeed*>(feed);
        if (self.handed_ == self.page_.size() && !self.NextPage())
            return 0;
        const std::size_t n = std::min(static_cast<std::size_t>(std::max(bytes, 0)), self.page_.size() - self.handed_);
        std::memcpy(out, self.page_.data() + self.handed_, n);
        self.handed_ += n;
        return static_cast<int>(n);
    }

    // Behind the last page handed.
    off_t End() const { return end_; }
    // What is read to find the same pages: End(), or behind a broken page's
    // claim before it.
    off_t ReadEnd() const { return std::max(end_, reader_.ClaimedTo()); }
    // Whether the last page handed of the Opus stream that libopusfile
    // decodes (the first among a link's first pages) ended the stream.
    bool StreamEnded() const { return ended_; }
    // The codec of the link begun last, by its first page.
    const SourceLength::Format& LinkCodec() const { return linkCodec_; }
    // Whether the pages end before a link of another codec under the serial
    // number of the stream decoded.
    bool Stopped() const { return stopped_; }

private:
    bool NextPage()
    {
        ogg_page page;
        off_t offset = 0;
        if (!reader_.Next(&page, &offset))
            return false;
        page_.assign(page.header, page.header + page.header_len);
        page_.insert(page_.end(), page.body, page.body + page.body_len);
        handed_ = 0;
        end_ = offset + page.header_len + page.body_len;
        // A link begins with its first pages, one per stream; libopusfile
        // decodes the first whose first packet is an Opus header.
        const bool first = ogg_page_bos(&page) != 0;
        const int serial = ogg_page_serialno(&page);
        if (first && !lastFirst_) {
            linkCodec_ = OggCodecOf(page);
            // A link of another codec written under the serial number of
            // the stream decoded, which libopusfile would decode as more of
            // that stream, ends the stream here (an Opus link it takes for
            // more of the stream is decoded as it decodes it).
            if (opusSerial_ == serial && !OpusHeadOn(page)) {
                stopped_ = true;
                return false;
            }
            opusSerial_.reset();
        }
        if (first && !opusSerial_ && OpusHeadOn(page))
            opusSerial_ = serial;
        if (opusSerial_ == serial)
            ended_ = ogg_page_eos(&page) != 0;
        lastFirst_ = first;
        return true;
    }

    OggPageReader reader_;
    std::vector<unsigned char> page_;
    std::size_t handed_ = 0;
    off_t end_ = 0;
    bool lastFirst_ = false;
    std::optional<int> opusSerial_;
    bool ended_ = false;
    bool stopped_ = false;
    SourceLength::Format linkCodec_;
};

namespace {

constexpr OpusFileCallbacks kFeedCallbacks = {&OpusPageFeed::Read, nullptr, nullptr, nullptr};

// What the count learns of the packets libopusfile hands to the decoder,
// none decoded: whether one since the last read is refused by the decoder
// (its framing does not fit its link's streams, OpusFraming.h), which then
// plays silence of its length, and whether any is not.
struct PacketCheck {
    OggOpusFile* file = nullptr;
    bool refused = false;
    bool anyDecodes = false;

    static int Check(void* context, OpusMSDecoder*, void*, const ogg_packet* packet, int samples, int, int, int link)
    {
        auto& self = *static_cast<PacketCheck*>(context);
        const ::OpusHead* head = op_head(self.file, link);  // libopusfile's
        const bool decodes = head != nullptr && OpusPacketSamples(packet->packet, static_cast<long>(packet->bytes),
                                                                  head->stream_count) == samples;
        self.refused = self.refused || !decodes;
        self.anyDecodes = self.anyDecodes || decodes;
        return 0;
    }
};

// The length of the Opus stream whose first page is at start: what
// libopusfile delivers of it, every packet timed and none decoded (frames
// 0 where it finds no Opus stream there, or no packet of it decodes).
SourceLength Count(int fd, off_t start)
{
    struct stat status {};
    const off_t size = fstat(fd, &status) == 0 ? status.st_size : 0;
    OpusPageFeed feed(fd, start, size);
    PacketCheck check;
    check.file = op_open_callbacks(&feed, &kFeedCallbacks, nullptr, 0, nullptr);
    OggOpusFile* file = check.file;
    SourceLength length;
    if (file == nullptr)
        return length;
    op_set_decode_callback(file, &PacketCheck::Check, &check);
    std::vector<float> pcm(kMostChannels * kLongestOpusPacketFrames);
    int got = 0;
    while ((got = op_read_float(file, pcm.data(), static_cast<int>(pcm.size()), nullptr)) != 0) {
        // A packet refused is damage where the read's frames begin, as the
        // decoding notes it.
        if (got == OP_HOLE || std::exchange(check.refused, false))
            length.damagedAt = std::min(length.damagedAt, length.frames);
        if (got == OP_HOLE)
            continue;
        if (got < 0)
            break;  // a link libopusfile does not follow
        length.frames += static_cast<std::uint64_t>(got);
    }
    op_free(file);
    if (!check.anyDecodes)
        length.frames = 0;
    length.endsEarly = got < 0 || feed.Stopped() || !feed.StreamEnded() || feed.End() < size;
    // A link of no Opus stream is named where its codec is known (Vorbis,
    // FLAC): another codec than those is the format of this one.
    if ((got == OP_ENOTFORMAT || feed.Stopped()) && feed.LinkCodec().codec != SourceFormat::Other)
        length.changesTo = feed.LinkCodec();
    length.readEnd = static_cast<std::uint64_t>(feed.ReadEnd());
    return length;
}

}  // namespace

OpusSource::OpusSource(int descriptor) : descriptor_(descriptor), decoded_(kMostChannels * kLongestOpusPacketFrames) {}

OpusSource::~OpusSource()
{
    if (file_ != nullptr)
        op_free(file_);
    close(descriptor_);
}

bool OpusSource::OpenFile(off_t start, off_t end)
{
    feed_ = std::make_unique<OpusPageFeed>(descriptor_, start, end);
    file_ = op_open_callbacks(feed_.get(), &kFeedCallbacks, nullptr, 0, nullptr);
    if (file_ == nullptr)
        return false;
    const op_decode_cb_func decode = [](void* context, OpusMSDecoder* decoder, void* pcm, const ogg_packet* packet,
                                        int samples, int channels, int format, int) {
        auto& self = *static_cast<OpusSource*>(context);
        const bool floats = format == OP_DEC_FORMAT_FLOAT;
        const auto bytes = static_cast<opus_int32>(packet->bytes);
        const int got = floats ? opus_multistream_decode_float(decoder, packet->packet, bytes, static_cast<float*>(pcm),
                                                               samples, 0)
                               : opus_multistream_decode(decoder, packet->packet, bytes, static_cast<opus_int16*>(pcm),
                                                         samples, 0);
        if (got != samples) {
            std::memset(pcm, 0,
                        static_cast<std::size_t>(samples) * static_cast<std::size_t>(channels) *
                                (floats ? sizeof(float) : sizeof(opus_int16)));
            self.NoteDamage(self.decodedFrames_);
        }
        return 0;
    };
    op_set_decode_callback(file_, decode, this);
    return true;
}

std::unique_ptr<PcmSource> OpusSource::Open(int fd, const SourceLength* known, off_t start)
{
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    std::unique_ptr<OpusSource> source(new OpusSource(own));
    const SourceLength length = known != nullptr ? *known : Count(own, start);
    if (length.frames == 0 || StopRequested() || !source->OpenFile(start, static_cast<off_t>(length.readEnd)) ||
        !source->Describe(kOpusRate, static_cast<std::uint32_t>(op_channel_count(source->file_, -1)),
                          SourceFormat::Other, length))
        return nullptr;
    return source;
}

long OpusSource::DecodeFloats(float* out, long count)
{
    while (pending_.Empty()) {
        const int got = op_read_float(file_, decoded_.data(), static_cast<int>(decoded_.size()), nullptr);
        if (got == OP_HOLE)
            continue;  // what was lost is left out
        if (got <= 0)
            return got == 0 ? 0 : -1;
        // The link's channel count holds for what one read delivers.
        pending_.Take(decoded_.data(), got, FrontChannels::VorbisOrder(op_channel_count(file_, -1)));
        decodedFrames_ += static_cast<std::uint64_t>(got);
    }
    return pending_.Give(out, count);
}

}  // namespace QlnPlayer
