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

// The first packet on page, whole on it, as an Opus identification header
// (RFC 7845 5.1) that libopusfile takes (families 0 and 1), in *head when
// given: whether it is one.
bool OpusHeadOn(const ogg_page& page, ::OpusHead* head = nullptr)
{
    const long bytes = FirstPacketBytes(page);
    return bytes >= 0 && opus_head_parse(head, page.body, static_cast<std::size_t>(bytes)) == 0;
}

// The comment header libopusfile is handed in place of one that goes on
// past its first page (RFC 7845 5.2): "OpusTags", an empty vendor string,
// no comment. libopusfile decodes nothing by the comments.
constexpr unsigned char kEmptyTags[] = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0};

// Whether an audio packet that begins on a page with the bytes given there
// (all of it where it ends on the page) has a TOC sequence that gives it no
// length (RFC 6716 3.1: none, or more than 120 ms), which libopusfile
// leaves out without decoding it. A packet whose count byte lies on the
// next page is not judged.
bool HasNoLength(const unsigned char* packet, long bytes, bool whole)
{
    if (bytes == 0 || (!whole && bytes < 2 && (packet[0] & 3) == 3))
        return whole;
    return opus_packet_get_nb_samples(packet, static_cast<opus_int32>(whole ? bytes : std::min(bytes, 2L)),
                                      static_cast<opus_int32>(kOpusRate)) <= 0;
}

// Whether an audio packet that begins on page has no length (HasNoLength).
bool BeginsPacketOfNoLength(const ogg_page& page)
{
    const int segments = page.header[26];
    long at = 0;
    int segment = 0;
    if (ogg_page_continued(&page) != 0) {
        // The end of a packet begun on a page before.
        for (; segment < segments; ++segment) {
            at += page.header[27 + segment];
            if (page.header[27 + segment] < 255) {
                ++segment;
                break;
            }
        }
    }
    while (segment < segments) {
        const long begin = at;
        bool whole = false;
        for (; segment < segments && !whole; ++segment) {
            at += page.header[27 + segment];
            whole = page.header[27 + segment] < 255;
        }
        if (at <= page.body_len && HasNoLength(page.body + begin, at - begin, whole))
            return true;
    }
    return false;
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
    // Whether a page handed since the last call began an audio packet that
    // has no length (HasNoLength), which libopusfile leaves out unseen.
    bool TakeLengthless() { return std::exchange(lengthless_, false); }

private:
    // Where the pages of the stream decoded are within its link's comment
    // header.
    enum class Tags { Before, Passing, Behind };

    bool NextPage()
    {
        for (;;) {
            ogg_page page;
            off_t offset = 0;
            if (!reader_.Next(&page, &offset))
                return false;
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
            if (first && !opusSerial_ && OpusHeadOn(page)) {
                opusSerial_ = serial;
                tags_ = Tags::Before;
                renumber_ = 0;
            }
            lastFirst_ = first;
            if (opusSerial_ == serial) {
                ended_ = ogg_page_eos(&page) != 0;
                if (!first && !Hand(page))
                    continue;  // a page of a long comment header, passed over
            }
            page_.assign(page.header, page.header + page.header_len);
            page_.insert(page_.end(), page.body, page.body + page.body_len);
            handed_ = 0;
            return true;
        }
    }

    // A page of the stream decoded behind its first: false where it is
    // passed over. A comment header that goes on past its first page is
    // passed over, without being held, up to the page it ends on, which is
    // handed with the empty header (kEmptyTags) in its place and the number
    // of its first page, the pages behind it renumbered to follow it:
    // libopusfile would hold the whole header, its buffer grown page by
    // page. Where a page of it is missing (a hole in the numbers, or a page
    // that begins no continuation), the pages are handed as they are, and
    // libopusfile finds the header broken, as it would.
    bool Hand(ogg_page& page)
    {
        const long pageNumber = ogg_page_pageno(&page);
        switch (tags_) {
        case Tags::Before:
            tags_ = Tags::Behind;
            if (FirstPacketBytes(page) >= 0 || page.body_len < 8 || std::memcmp(page.body, "OpusTags", 8) != 0)
                return true;  // whole on its page, or no comment header: handed as it is
            tags_ = Tags::Passing;
            tagsFirst_ = pageNumber;
            tagsLast_ = pageNumber;
            return false;
        case Tags::Passing: {
            if (ogg_page_continued(&page) == 0 || pageNumber != tagsLast_ + 1) {
                tags_ = Tags::Behind;
                return true;
            }
            tagsLast_ = pageNumber;
            const long tail = FirstPacketBytes(page);
            if (tail < 0)
                return false;
            tags_ = Tags::Behind;
            // The lacing values of the header's end give way to the empty
            // header's one; what follows it on the page stays.
            int segment = 0;
            while (page.header[27 + segment] == 255)
                ++segment;
            ++segment;
            header_.assign(page.header, page.header + 27);
            header_[5] = static_cast<unsigned char>(header_[5] & ~1);  // begins with a packet of its own
            header_.push_back(sizeof kEmptyTags);
            header_.insert(header_.end(), page.header + 27 + segment, page.header + 27 + page.header[26]);
            header_[26] = static_cast<unsigned char>(header_.size() - 27);
            body_.assign(std::begin(kEmptyTags), std::end(kEmptyTags));
            body_.insert(body_.end(), page.body + tail, page.body + page.body_len);
            page.header = header_.data();
            page.header_len = static_cast<long>(header_.size());
            page.body = body_.data();
            page.body_len = static_cast<long>(body_.size());
            renumber_ = tagsLast_ - tagsFirst_;
            break;
        }
        case Tags::Behind:
            if (page.body_len > 0 && BeginsPacketOfNoLength(page))
                lengthless_ = true;
            if (renumber_ == 0)
                return true;
            header_.assign(page.header, page.header + page.header_len);
            page.header = header_.data();
            break;
        }
        const auto number = static_cast<std::uint32_t>(pageNumber - renumber_);
        for (int i = 0; i < 4; ++i)
            page.header[18 + i] = static_cast<unsigned char>(number >> (8 * i));
        ogg_page_checksum_set(&page);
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
    Tags tags_ = Tags::Before;
    long tagsFirst_ = 0;  // the numbers of the comment header's first page and the last passed over
    long tagsLast_ = 0;
    long renumber_ = 0;  // subtracted from the numbers of the link's pages behind the header
    bool lengthless_ = false;
    std::vector<unsigned char> header_;  // of a page handed otherwise than read
    std::vector<unsigned char> body_;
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
        // decoding notes it; so is one of no length, left out, on the pages
        // libopusfile took for the read.
        if (got == OP_HOLE || std::exchange(check.refused, false) || feed.TakeLengthless())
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

std::string OpusSource::Refusal(int fd, off_t start)
{
    struct stat status {};
    OpusPageFeed feed(fd, start, fstat(fd, &status) == 0 ? status.st_size : 0);
    int error = 0;
    if (OggOpusFile* file = op_open_callbacks(&feed, &kFeedCallbacks, nullptr, 0, &error)) {
        op_free(file);
        return std::string();
    }
    // Of a stream read from its start (not seekable), the only timestamp
    // libopusfile checks on opening is the first audio page's.
    if (error == OP_EBADTIMESTAMP)
        return "the packets that end on its first audio page play longer than the page's granule position";
    return std::string();
}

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
    // Among the first link's first pages, the first whose header
    // libopusfile takes begins the stream it decodes: that header gives the
    // channels the decoding begins with.
    ogg_page page;
    off_t at = -1;
    ::OpusHead head;
    OggPageReader first(fd, start, start + kOggPageSearch);
    bool found = false;
    while (!found && first.Next(&page, &at) && ogg_page_bos(&page) != 0)
        found = OpusHeadOn(page, &head);
    if (!found)
        return nullptr;
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    std::unique_ptr<OpusSource> source(new OpusSource(own));
    const SourceLength length = known != nullptr ? *known : Count(own, start);
    source->start_ = start;
    source->end_ = static_cast<off_t>(length.readEnd);
    if (length.frames == 0 || StopRequested() ||
        !source->Describe(kOpusRate, static_cast<std::uint32_t>(head.channel_count), SourceFormat::Other, length))
        return nullptr;
    return source;
}

long OpusSource::DecodeFloats(float* out, long count)
{
    // libopusfile is opened for the first PCM asked for: a source only
    // measured never reads the file twice.
    if (file_ == nullptr && !OpenFile(start_, end_))
        return -1;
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
